#include "app/Widgets.h"

#include <QPainter>

ShapeWidget::ShapeWidget(Kind kind, QColor brush, QWidget* parent)
    : QWidget(parent), kind_(kind), brush_(brush) {}

void ShapeWidget::setBrushColor(const QColor& colour) {
  brush_ = colour;
  update();
}

void ShapeWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, kind_ == Kind::Circle);
  painter.setPen(Qt::black);
  painter.setBrush(brush_);
  const QRect area = rect().adjusted(0, 0, -1, -1);
  if (kind_ == Kind::Circle) {
    painter.drawEllipse(area);
  } else {
    painter.drawRect(area);
  }
}

void ShapeWidget::mouseReleaseEvent(QMouseEvent*) { emit mouseReleased(); }

ImageView::ImageView(QSize bitmapSize, QImage::Format format, QWidget* parent)
    : QWidget(parent), bitmap_(bitmapSize, format) {
  bitmap_.fill(Qt::black);
}

void ImageView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawImage(QPoint(0, 0), bitmap_, rect());
}

ThrottledUpdate::ThrottledUpdate(int intervalMs) {
  timer_.setSingleShot(true);
  timer_.setInterval(intervalMs);
  QObject::connect(&timer_, &QTimer::timeout, [this] { flush(); });
}

void ThrottledUpdate::post(std::function<void()> update) {
  pending_ = std::move(update);
  if (!timer_.isActive()) timer_.start();
}

void ThrottledUpdate::flush() {
  timer_.stop();
  if (!pending_) return;
  const auto update = std::move(pending_);
  pending_ = nullptr;
  update();
}
