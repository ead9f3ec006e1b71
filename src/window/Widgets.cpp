/*
 * Paints the form's own shapes and bitmap, fits captions and windows into the room they have, and
 * steps and scrolls the pages. The fitting functions read real widths, so they need the controls'
 * final sizes and style first. Mouse, keyboard and screen reader all end in the same ShapeWidget
 * signal. Pages are built with scrollingContent, filled, and then measured by
 * fitContentToControls; FormClient shrinks the page control on each resize, which is what makes
 * those pages scroll.
 */
#include "window/Widgets.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>

ShapeWidget::ShapeWidget(Kind kind, QColor brush, QWidget* parent)
    : QWidget(parent), kind_(kind), brush_(brush) {
  // The factory has to be in place before anything asks for this shape's interface, because Qt
  // keeps the first one it makes for a widget.
  installAccessibility();
}

void ShapeWidget::setBrushColor(const QColor& colour) {
  brush_ = colour;
  update();
}

void ShapeWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, kind_ == Kind::Circle);
  painter.setPen(Qt::black);
  painter.setBrush(brush_);
  // A one-pixel outline reaches one pixel past the rectangle's width and height. For a 20 by 20
  // shape this draws pixels 0 to 19; without the -1 the right and bottom edges would be cut off.
  const QRect area = rect().adjusted(0, 0, -1, -1);
  if (kind_ == Kind::Circle) {
    painter.drawEllipse(area);
  } else {
    painter.drawRect(area);
  }
  if (hasFocus()) {
    // A dotted frame inside the shape shows where the keyboard is, whatever the brush.
    QPen dotted(brush_.lightness() < 128 ? Qt::white : Qt::black, 1, Qt::DotLine);
    painter.setPen(dotted);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(area.adjusted(2, 2, -2, -2));
  }
}

void ShapeWidget::mouseReleaseEvent(QMouseEvent*) { emit mouseReleased(); }

void ShapeWidget::keyPressEvent(QKeyEvent* event) {
  // Accepting the key keeps it from going on to the parent. Other keys go to QWidget, which passes
  // them up.
  if (focusPolicy() != Qt::NoFocus &&
      (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return ||
       event->key() == Qt::Key_Enter)) {
    event->accept();
    emit mouseReleased();
    return;
  }
  QWidget::keyPressEvent(event);
}

void orderTabsByLayout(QWidget* page, const QList<int>& columnStarts) {
  QList<QWidget*> stops;
  // isHidden() tells of a control hidden itself, not of one whose page is not on show, so a page
  // can be ordered while another is in front.
  for (QWidget* w : page->findChildren<QWidget*>()) {
    // Popups (a combo box's list) are windows of their own and no tab stop of the page.
    if ((w->focusPolicy() & Qt::TabFocus) && !w->isHidden() && !w->focusProxy() &&
        w->window() == page->window())
      stops << w;
    // A grid of 768 cells would otherwise keep the Tab key from cell to cell.
    if (auto* view = qobject_cast<QAbstractItemView*>(w)) view->setTabKeyNavigation(false);
  }
  // Rows of the form: controls whose tops lie within a few pixels count as one row.
  const auto place = [page](const QWidget* w) { return w->mapTo(page, QPoint(0, 0)); };
  // Counts the starts at or left of the control: with starts 0 and 300, x = 20 gives 1 and x = 310
  // gives 2. Without starts every control gives 0, and the page is one column.
  const auto column = [&](const QPoint& p) {
    return std::count_if(columnStarts.begin(), columnStarts.end(),
                         [&](int x) { return x <= p.x(); });
  };
  std::stable_sort(stops.begin(), stops.end(), [&](const QWidget* a, const QWidget* b) {
    const QPoint pa = place(a);
    const QPoint pb = place(b);
    if (column(pa) != column(pb)) return column(pa) < column(pb);
    if (std::abs(pa.y() - pb.y()) > 6) return pa.y() < pb.y();
    return pa.x() < pb.x();
  });
  // Each call puts the second control right after the first, so the pairs must run from front to
  // back.
  for (qsizetype i = 1; i < stops.size(); ++i) QWidget::setTabOrder(stops[i - 1], stops[i]);
}

ImageView::ImageView(QSize bitmapSize, QImage::Format format, QWidget* parent)
    : QWidget(parent), bitmap_(bitmapSize, format) {
  // A new QImage holds uninitialised pixels, which would show until the first drawing. Whoever
  // draws through bitmap() must also call update(), as nothing here notices the change.
  bitmap_.fill(Qt::black);
}

void ImageView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawImage(QPoint(0, 0), bitmap_, rect());
}

// Must measure the same thing as captionNeed: the text alone for a push button, the whole control
// for other buttons. Change both together.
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
  // A style sheet's font arrives when the control is polished; unpolished, the loop would start
  // from the wrong font.
  button->ensurePolished();
  QFont f = button->font();
  // The font is set in each round because the measuring functions read it from the control. A
  // caption of 100 pixels in a room of 84 fails at 100, 95, 90 and 85 percent and fits at 80, if
  // the face scales evenly. When nothing fits, 50 percent stays. Starting at 100 lets a later call
  // widen the font again.
  for (int stretch = 100; stretch >= 50; stretch -= 5) {
    f.setStretch(stretch);
    button->setFont(f);
    if (captionNeed(button) <= captionRoom(button)) return;
  }
}

void fitCaption(QLabel* label, const QStringList& captions) {
  label->ensurePolished();
  QFont f = label->font();
  // Measures with a copy of the font and sets it once, after the loop. With no captions the first
  // round already fits.
  for (int stretch = 100; stretch >= 50; stretch -= 5) {
    f.setStretch(stretch);
    const QFontMetrics metrics(f);
    const bool fits = std::all_of(captions.begin(), captions.end(), [&](const QString& c) {
      return metrics.horizontalAdvance(c) <= label->contentsRect().width();
    });
    if (fits) break;
  }
  label->setFont(f);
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
    // Entry c belongs to column c; surplus entries or columns are ignored. The grid has one font,
    // so a single tight column narrows them all. With a focus margin of 2, margin is 6 and a
    // column of 40 leaves 34 for text.
    for (int c = 0; c < widest.size() && c < grid->columnCount(); ++c) {
      if (metrics.horizontalAdvance(widest[c]) + margin > grid->columnWidth(c)) fits = false;
    }
    if (fits) break;
  }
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
        // True ends the event before the box sees it. Painting and the rest pass, and setChecked()
        // still works because it is a call and not an event.
        return true;
      default:
        return false;
    }
  }
};
}  // namespace

void makeIndicator(QAbstractButton* box) {
  // The box is the filter's parent, so the filter is deleted with it.
  box->installEventFilter(new InputSwallower(box));
  box->setFocusPolicy(Qt::NoFocus);
}

QRect fitOnScreen(QSize wanted, const QRect& available, const QMargins& frame) {
  // On a 1024 by 768 area with a frame of 4 left, right and below and 30 above, 1016 by 734
  // remain; a wanted 1200 by 600 becomes 1016 by 600.
  const QRect inner = available.marginsRemoved(frame);
  QRect r(QPoint(), wanted.boundedTo(inner.size()));
  r.moveCenter(inner.center());
  if (r.left() < inner.left()) r.moveLeft(inner.left());
  if (r.top() < inner.top()) r.moveTop(inner.top());
  return r;
}

QIcon programIcon() {
  QIcon icon;
  for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The drawing below uses a 128 by 128 grid: at size 32 the factor is 0.25 and the body's width
    // of 68 becomes 17 pixels. Later shapes cover earlier ones, so the body comes before the
    // display and the keys.
    p.scale(size / 128.0, size / 128.0);
    p.setPen(Qt::NoPen);
    const auto box = [&p](qreal x, qreal y, qreal w, qreal h, qreal r, QColor c) {
      p.setBrush(c);
      p.drawRoundedRect(QRectF(x, y, w, h), r, r);
    };
    const QColor body(0x2b, 0x2f, 0x36);
    box(39, 6, 9, 36, 4.5, body);
    box(72, 16, 14, 14, 3, body);
    box(30, 26, 68, 98, 12, body);
    box(38, 36, 52, 26, 3, QColor(0x8f, 0xd3, 0xa8));
    box(42, 41, 30, 4, 2, QColor(0x6f, 0x8f, 0x7f));
    box(42, 50, 20, 4, 2, QColor(0x6f, 0x8f, 0x7f));
    for (const int y : {70, 78, 86}) box(40, y, 48, 4, 2, QColor(0x5c, 0x64, 0x70));
    p.setBrush(QColor(0xd8, 0xdc, 0xe2));
    for (const int x : {46, 64, 82}) p.drawEllipse(QPointF(x, 104), 5, 5);
    box(24, 52, 6, 22, 2, QColor(0x4a, 0x51, 0x5c));
    // Painting has to end before the icon takes the pixmap.
    p.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

namespace {
// Before the tab widget's constructor makes its tab bar.
QWidget* withPageTabsAccessibility(QWidget* parent) {
  installPageTabsAccessibility();
  return parent;
}
}  // namespace

// The constructor's body would be too late for the installation, as the base class has its tab bar
// by then.
PageControl::PageControl(QWidget* parent) : QTabWidget(withPageTabsAccessibility(parent)) {
  // Shortcuts of the window, not keys of the control: they work wherever the focus is, also
  // where it is nowhere yet (right after start, after a click on a page's background).
  const auto add = [this](QKeySequence keys, int direction) {
    auto* shortcut = new QShortcut(keys, this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, [this, direction] { step(direction); });
  };
  add(QKeySequence(Qt::CTRL | Qt::Key_Tab), 1);
  add(QKeySequence(Qt::CTRL | Qt::Key_PageDown), 1);
  // Qt reports Shift+Tab as Key_Backtab, not as Key_Tab with Shift.
  add(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), -1);
  add(QKeySequence(Qt::CTRL | Qt::Key_PageUp), -1);
}

void PageControl::step(int direction) {
  int index = currentIndex();
  for (int tried = 0; tried < count(); ++tried) {
    // Adding count() keeps the remainder from going negative: with 5 pages, -1 from page 0 gives
    // 4. The loop ends after one full round, and with no pages it never divides.
    index = (index + direction + count()) % count();
    if (isTabVisible(index) && isTabEnabled(index)) {
      setCurrentIndex(index);
      return;
    }
  }
}

QWidget* PageControl::scrollingContent(QWidget* page) {
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* scroller = new QScrollArea(page);
  scroller->setFrameShape(QFrame::NoFrame);
  // The content fills the viewport but does not go below its minimum size; under that the scroll
  // bars appear.
  scroller->setWidgetResizable(true);
  // No tab stop of its own: it would be one with nothing visibly focused.
  scroller->setFocusPolicy(Qt::NoFocus);
  layout->addWidget(scroller);
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("skyPage"));
  scroller->setWidget(content);
  return content;
}

void PageControl::fitContentToControls() {
  for (QScrollArea* scroller : findChildren<QScrollArea*>()) {
    QWidget* content = scroller->widget();
    // Takes only scrollers whose page lies directly in the tab widget's stack; a scroll area
    // deeper inside a page keeps its size.
    if (!content || scroller->parentWidget()->parentWidget() != findChild<QStackedWidget*>())
      continue;
    const QRect used = content->childrenRect();
    // right() is the last pixel used, so +1 would just do and +2 leaves one spare: a control at x
    // = 10, 100 wide, ends at 109 and asks for 111.
    content->setMinimumSize(used.right() + 2, used.bottom() + 2);
  }
}

FormClient::FormClient(QSize designed, QWidget* parent) : QWidget(parent), designed_(designed) {
  setMinimumSize(320, 240);
}

void FormClient::setPageControl(QWidget* pages) {
  pages_ = pages;
  pagesDesigned_ = pages->geometry();
}

void FormClient::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (!pages_) return;
  // The margins right and below the page control as designed stay as long as there is room.
  const int right = designed_.width() - pagesDesigned_.right() - 1;
  const int below = designed_.height() - pagesDesigned_.bottom() - 1;
  // With a form designed 800 wide and pages at 10, 780 wide, the right margin is 10. A width of
  // 600 leaves room for 580; a width of 1000 leaves 980, which is capped at 780.
  const QSize room(width() - pagesDesigned_.left() - right,
                   height() - pagesDesigned_.top() - below);
  // The lower limit comes last, so it holds even when the room is negative.
  pages_->resize(room.boundedTo(pagesDesigned_.size()).expandedTo(QSize(100, 80)));
}

namespace {

// The frame-colour square as screen readers see it: a button that can be pressed.
class ShapeButtonAccessible : public QAccessibleWidget {
 public:
  explicit ShapeButtonAccessible(ShapeWidget* shape) : QAccessibleWidget(shape) {}
  QAccessible::Role role() const override {
    return widget()->focusPolicy() != Qt::NoFocus ? QAccessible::Button : QAccessible::Graphic;
  }
  QStringList actionNames() const override {
    if (widget()->focusPolicy() == Qt::NoFocus) return {};
    return {pressAction(), setFocusAction()};
  }
  void doAction(const QString& name) override {
    if (name == pressAction() && widget()->focusPolicy() != Qt::NoFocus) {
      // The cast holds because shapeAccessible makes this interface for ShapeWidget objects only.
      emit static_cast<ShapeWidget*>(widget())->mouseReleased();
      return;
    }
    QAccessibleWidget::doAction(name);
  }
};

// Qt offers an object's class name and then its base classes' names; null leaves the object to
// other factories.
QAccessibleInterface* shapeAccessible(const QString& className, QObject* object) {
  if (className == QLatin1String("ShapeWidget") && object && object->isWidgetType())
    return new ShapeButtonAccessible(static_cast<ShapeWidget*>(object));
  return nullptr;
}

}  // namespace

void ShapeWidget::installAccessibility() {
  // The static's initialiser runs once per process, so the factory is not added again with each
  // new shape.
  static const bool installed = [] {
    QAccessible::installFactory(shapeAccessible);
    return true;
  }();
  (void)installed;
}
