#pragma once

#include "progress/CyBevels.h"
#include "progress/TColor.h"

#include <QWidget>

namespace ridgemark::progress {

// A gauge of separate items in one horizontal row: the items up to the position are on, the
// rest off. Its values are floating-point; positions are rounded to whole numbers and kept
// within Min..Max; a value that is not a number is ignored. It is read-only: the mouse does
// not move it.
//
// The picture depends only on how many items are lit, so a change of position is drawn at
// once (before any further window messages are handled) when that number changes, and
// costs nothing more otherwise.
class TcySimpleGauge : public QWidget {
    Q_OBJECT

public:
    explicit TcySimpleGauge(QWidget* AOwner);

    double Min() const { return min_; }
    void SetMin(double value);
    double Max() const { return max_; }
    void SetMax(double value);
    double Position() const { return position_; }
    void SetPosition(double value);
    double Step() const { return step_; }
    void SetStep(double value) { step_ = value; }
    // Position + Step, but not beyond Max for a positive step nor below Min otherwise.
    void StepIt();

    int ItemsCount() const { return itemsCount_; }
    void SetItemsCount(int value);
    // The lit items: floor(ItemsCount * (Position - Min) / (Max - Min)), within
    // 0..ItemsCount; none when Max is not above Min.
    int LitItemsCount() const { return lit_; }

    TColor Color() const { return color_; }
    void SetColor(TColor value) { changeLook(color_, value); }
    TColor ItemOnBrushColor() const { return itemOnBrush_; }
    void SetItemOnBrushColor(TColor value) { changeLook(itemOnBrush_, value); }
    TColor ItemOnPenColor() const { return itemOnPen_; }
    void SetItemOnPenColor(TColor value) { changeLook(itemOnPen_, value); }
    TColor ItemOffBrushColor() const { return itemOffBrush_; }
    void SetItemOffBrushColor(TColor value) { changeLook(itemOffBrush_, value); }
    TColor ItemOffPenColor() const { return itemOffPen_; }
    void SetItemOffPenColor(TColor value) { changeLook(itemOffPen_, value); }
    // Where the gradient of an item has its own colour, in per cent of its height.
    int DegradeBalance() const { return degradeBalance_; }
    void SetDegradeBalance(int value) { changeLook(degradeBalance_, value); }
    const TcyBevels& Bevels() const { return bevels_; }
    void SetBevels(const TcyBevels& bevels) { changeLook(bevels_, bevels); }
    bool ReadOnly() const { return true; }
    void SetBounds(int left, int top, int width, int height) { setGeometry(left, top, width, height); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Applies a new range or position; draws at once if the number of lit items changed.
    void changeValues(double min, double max, double position);
    int countLitItems() const;
    void drawItem(QPainter& painter, const QRect& item, bool on) const;
    // Stores a setting that changes only the look and schedules a repaint.
    template <typename T>
    void changeLook(T& setting, const T& value)
    {
        setting = value;
        update();
    }

    double min_ = 0;
    double max_ = 100;
    double position_ = 0;
    double step_ = 10;
    int itemsCount_ = 10;
    int itemsSpacing_ = 1;
    TColor color_ = clWindow;
    TColor itemOnBrush_ = clGreen;
    TColor itemOnPen_ = clBlack;
    TColor itemOffBrush_ = clGray;
    TColor itemOffPen_ = clBlack;
    int degradeBalance_ = 50;
    TcyBevels bevels_{TcyBevel{}};
    int lit_ = 0;
};

}  // namespace ridgemark::progress
