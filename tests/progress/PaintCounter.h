#pragma once

#include <QEvent>
#include <QObject>

namespace ridgemark::progress::testing {

// Counts the paint events that reach the widgets it filters.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

}  // namespace ridgemark::progress::testing
