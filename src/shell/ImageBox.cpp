#include "shell/ImageBox.h"

#include <QPainter>

namespace ridgemark::shell {

ImageBox::ImageBox(QWidget* parent) : QWidget(parent) {}

void ImageBox::setPicture(QImage picture)
{
    picture_ = std::move(picture);
    update();
}

void ImageBox::paintEvent(QPaintEvent*)
{
    if (picture_.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), picture_);
}

}  // namespace ridgemark::shell
