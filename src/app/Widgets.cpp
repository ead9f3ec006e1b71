/*
 * Paints the form's shapes and bitmap, and adapts stock Qt controls to it. Captions and grid texts
 * are narrowed through the font's stretch, in steps of 5 from 100 down to 50, until they fit. The
 * fit is measured once from the current style, text and size, so these must be set first.
 */
#include "app/Widgets.h"

#include <QAbstractButton>
#include <QEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTableWidget>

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
  // A one-pixel outline reaches one pixel past its rectangle: in a 100 by 50 widget, 99 by 49
  // keeps the right and bottom edges visible.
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
  // A new QImage has uninitialised pixels.
  bitmap_.fill(Qt::black);
}

void ImageView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawImage(QPoint(0, 0), bitmap_, rect());
}

// Must measure the same thing as captionNeed: text alone for a push button, otherwise the whole
// control with its indicator.
int captionRoom(const QAbstractButton* button) {
  if (const auto* push = qobject_cast<const QPushButton*>(button)) {
    // The room inside the frame and padding the current style (and style sheet) gives the text.
    QStyleOptionButton option;
    option.initFrom(push);
    option.text = push->text();
    option.rect = push->rect();
    return push->style()->subElementRect(QStyle::SE_PushButtonContents, &option, push).width();
  }
  return button->width();
}

int captionNeed(const QAbstractButton* button) {
  if (qobject_cast<const QPushButton*>(button)) {
    return button->fontMetrics().horizontalAdvance(button->text());
  }
  return button->sizeHint().width();  // check boxes and radio buttons: indicator, gap, text
}

void fitCaption(QAbstractButton* button) {
  button->ensurePolished();
  QFont f = button->font();
  for (int stretch = 100; stretch >= 50; stretch -= 5) {
    f.setStretch(stretch);
    // Set before measuring, since both measurements read the button's own font. A caption 120 wide
    // at 100, in a room of 100, ends near 80; one that never fits stays at 50.
    button->setFont(f);
    if (captionNeed(button) <= captionRoom(button)) return;
  }
}

void fitGridFont(QTableWidget* grid, const QStringList& widest) {
  grid->ensurePolished();
  QFont f = grid->font();
  // An item view leaves a focus-frame margin and one pixel on each side of a cell's text.
  const int margin =
      2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1);
  for (int stretch = 100; stretch >= 50; stretch -= 5) {
    f.setStretch(stretch);
    const QFontMetrics metrics(f);
    bool fits = true;
    for (int c = 0; c < widest.size() && c < grid->columnCount(); ++c) {
      if (metrics.horizontalAdvance(widest[c]) + margin > grid->columnWidth(c)) fits = false;
    }
    if (fits) break;
  }
  // Set once, after the loop; the trials use only a local font. If no stretch fits, 50 is applied.
  grid->setFont(f);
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
        // True stops the event before the box sees it; painting and the rest pass through.
        return true;
      default:
        return false;
    }
  }
};
}  // namespace

void makeIndicator(QAbstractButton* box) {
  // The box is the filter's parent and deletes it.
  box->installEventFilter(new InputSwallower(box));
  box->setFocusPolicy(Qt::NoFocus);
}
