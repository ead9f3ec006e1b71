// Small controls the form needs that Qt has no exact counterpart for.
#pragma once

#include <QColor>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <functional>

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

// Puts a progress display on screen at most every intervalMs. A progress bar repaints at once
// when its value changes, which costs more than a whole block or column exchange on a fast
// link, and nobody reads thousands of figures a second. The latest update wins; flush() shows
// it at once (before a count is read back, and at the end).
class ThrottledUpdate {
 public:
  explicit ThrottledUpdate(int intervalMs = 40);
  void post(std::function<void()> update);
  void flush();

 private:
  QTimer timer_;
  std::function<void()> pending_;
};
