// Small controls the form needs that Qt has no exact counterpart for.
#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

class QAbstractButton;
class QTableWidget;

// A filled rectangle or circle (the form's shape control).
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

 private:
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
// The room a caption has, and what it needs, in the current style.
int captionRoom(const QAbstractButton* button);
int captionNeed(const QAbstractButton* button);
// Narrows a grid's font until the widest text of each column (by index) fits the column.
void fitGridFont(QTableWidget* grid, const QStringList& widest);

// Makes a check box an indicator: it shows a state that only the program sets and takes no mouse
// or keyboard input, yet is drawn as a normal check box (the form disables its group box for
// this, which greys the caption out here).
void makeIndicator(QAbstractButton* box);
