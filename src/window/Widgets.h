// Small controls the form needs that Qt has no exact counterpart for.
#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QStringList>
#include <QTabWidget>
#include <QWidget>

class QAbstractButton;
class QLabel;
class QTableWidget;

// A filled rectangle or circle (the form's shape control).
// One that takes the focus (the frame-colour square) is a button for screen readers.
class ShapeWidget : public QWidget {
  Q_OBJECT
 public:
  enum class Kind { Rectangle, Circle };
  ShapeWidget(Kind kind, QColor brush, QWidget* parent);
  QColor brushColor() const { return brush_; }
  void setBrushColor(const QColor& colour);

 signals:
  void mouseReleased();

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  // Space or Enter act as a click where the shape takes the focus (the frame-colour square).
  void keyPressEvent(QKeyEvent* event) override;

 private:
  static void installAccessibility();
  Kind kind_;
  QColor brush_;
};

// Shows the top-left part of a fixed-size bitmap, as large as the control is.
class ImageView : public QWidget {
  Q_OBJECT
 public:
  ImageView(QSize bitmapSize, QImage::Format format, QWidget* parent);
  QImage& bitmap() { return bitmap_; }
  const QImage& bitmap() const { return bitmap_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QImage bitmap_;
};

// Narrows a button's, check box's or radio button's caption font until the caption fits the
// control's designed width: the form was laid out for a narrower face than most systems have.
void fitCaption(QAbstractButton* button);
// The same for a label that shows each of captions in turn: the widest of them fits.
void fitCaption(QLabel* label, const QStringList& captions);
// The room a caption has, and what it needs, in the current style.
int captionRoom(const QAbstractButton* button);
int captionNeed(const QAbstractButton* button);
// Narrows a grid's font until the widest text of each column (by index) fits the column.
void fitGridFont(QTableWidget* grid, const QStringList& widest);

// Makes a check box an indicator: it shows a state that only the program sets and takes no mouse
// or keyboard input, yet is drawn as a normal check box (the form disables its group box for
// this, which greys the caption out here).
void makeIndicator(QAbstractButton* box);

// Where a window of the wanted size goes on a screen's available area: centred, made smaller
// where it does not fit, and never with its frame (the title bar) outside the area. frame: the
// window manager's decoration around the client area.
QRect fitOnScreen(QSize wanted, const QRect& available, const QMargins& frame);

// The program's icon (the handheld radio of the desktop entry's icon), drawn at the sizes a
// window manager asks for; Qt here has no SVG reader.
QIcon programIcon();

// Screen readers see the tab of a hidden page as invisible, not as one they can go to. Installed
// before the first tab bar exists: Qt keeps the interface it made first for a widget.
void installPageTabsAccessibility();

// The page control: Ctrl+Tab, Ctrl+Shift+Tab, Ctrl+PgDown and Ctrl+PgUp step through the pages
// that are shown only, from anywhere in its window; a hidden page is never reached from the
// keyboard.
class PageControl : public QTabWidget {
  Q_OBJECT
 public:
  explicit PageControl(QWidget* parent);
  // The next (+1) or previous (-1) page that is shown.
  void step(int direction);
  // The controls of page go on the widget returned, which scrolls inside the page when the page
  // is smaller than they need.
  static QWidget* scrollingContent(QWidget* page);
  // Each page's content needs the room its controls take, no more.
  void fitContentToControls();
};

// The form's client area: the controls keep their designed places; the page control shrinks
// with the window below its designed size, so that the tabs stay in view and only the pages
// scroll, and never grows beyond it.
class FormClient : public QWidget {
  Q_OBJECT
 public:
  FormClient(QSize designed, QWidget* parent = nullptr);
  // The page control, at its designed place already.
  void setPageControl(QWidget* pages);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QSize designed_;
  QWidget* pages_ = nullptr;
  QRect pagesDesigned_;
};

// Tab goes through a page's controls as they are laid out: column by column (columns start at
// the x positions given, the first at 0), in each row by row, left to right. A grid or list
// passes Tab on (its cells are reached with the arrow keys).
void orderTabsByLayout(QWidget* page, const QList<int>& columnStarts = {});
