#pragma once

#include <QImage>
#include <QWidget>

namespace ridgemark::shell {

// An image control: shows its picture from the top-left corner, unscaled. The picture can
// be loaded from a bitmap file, drawn into and saved again.
class ImageBox : public QWidget {
    Q_OBJECT

public:
    explicit ImageBox(QWidget* parent = nullptr);

    const QImage& picture() const { return picture_; }
    void setPicture(QImage picture);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage picture_;
};

}  // namespace ridgemark::shell
