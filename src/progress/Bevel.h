#pragma once

#include <QWidget>

namespace ridgemark::progress {

enum class TBevelShape { bsBox, bsFrame };
enum class TBevelStyle { bsLowered, bsRaised };

// A bevel: a one-pixel three-dimensional box drawn on its parent, lowered (button shadow on
// the top and left, button highlight on the right and bottom) or raised. A frame is a
// lowered or raised groove of two such boxes.
class TBevel : public QWidget {
    Q_OBJECT

public:
    explicit TBevel(QWidget* AOwner);

    TBevelShape Shape() const { return shape_; }
    void SetShape(TBevelShape shape);
    TBevelStyle Style() const { return style_; }
    void SetStyle(TBevelStyle style);
    void SetBounds(int left, int top, int width, int height) { setGeometry(left, top, width, height); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TBevelShape shape_ = TBevelShape::bsBox;
    TBevelStyle style_ = TBevelStyle::bsLowered;
};

}  // namespace ridgemark::progress
