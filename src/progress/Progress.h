#pragma once

#include "progress/Bevel.h"
#include "progress/CyLabel.h"
#include "progress/Label3D.h"
#include "progress/SimpleGauge.h"

#include <QWidget>

namespace ridgemark::progress {

// The progress window of a scan over the stored fingerprints: a borderless window above all
// others, centred on the screen when shown, with a heading, a segmented gauge and a counter.
// It takes no input and only shows what its user sets. Created hidden; shown without being
// modal; closing only hides it.
class TfProgress : public QWidget {
    Q_OBJECT

public:
    explicit TfProgress(QWidget* AOwner);
    ~TfProgress() override;

    // Its controls, from back to front.
    TBevel* Bevel1 = nullptr;
    TmyLabel3D* myLabel3D1 = nullptr;
    TcySimpleGauge* pb1 = nullptr;
    TcyLabel* cyLabel1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
};

// The progress window of the scan under way; null until a user stores the window it made.
// Freeing that window empties it.
extern TfProgress* fProgress;

}  // namespace ridgemark::progress
