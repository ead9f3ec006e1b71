#include "app/Widgets.h"

#include <QAbstractButton>
#include <QEvent>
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

void fitCaption(QAbstractButton* button) {
  QFont f = button->font();
  f.setStretch(QFont::Unstretched);
  for (int stretch = 100; stretch >= 50; stretch -= 5) {
    f.setStretch(stretch);
    button->setFont(f);
    if (button->sizeHint().width() <= button->width()) return;
  }
}

namespace {
class InputSwallower : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::Shortcut:
        return true;
      default:
        return false;
    }
  }
};
}  // namespace

void makeIndicator(QAbstractButton* box) {
  box->installEventFilter(new InputSwallower(box));
  box->setFocusPolicy(Qt::NoFocus);
}
