// Every message box, question, file dialog and colour dialog of the program goes through this
// seam, so tests can script the answers and read every text in order.
#pragma once

#include <QColor>
#include <QString>

class QDialog;
class QWidget;

// The state a form keeps for one file dialog. The filter uses the form's notation,
// "description|pattern|description|pattern".
struct FileDialogState {
  QString defaultExt;
  QString filter;
  QString fileName;  // the last file chosen
};

// "Bitmap *.BMP|*.BMP" -> "Bitmap *.BMP (*.BMP)"; pairs joined with ";;".
QString toQtFilter(const QString& formFilter);

class Prompts {
 public:
  virtual ~Prompts() = default;
  // An information box with one OK button.
  virtual void information(QWidget* parent, const QString& text) = 0;
  // A confirmation box with Yes and No; true for Yes.
  virtual bool confirmation(QWidget* parent, const QString& text) = 0;
  // File dialogs; true when the user confirmed, with dialog.fileName set.
  virtual bool openFile(QWidget* parent, FileDialogState& dialog) = 0;
  virtual bool saveFile(QWidget* parent, FileDialogState& dialog) = 0;
  // Colour dialog; true when the user confirmed, with colour set.
  virtual bool chooseColor(QWidget* parent, QColor& colour) = 0;
  // A modal dialog of the program's own (the Info dialog).
  virtual void showModal(QDialog& dialog) = 0;
};

// The real dialogs.
class QtPrompts : public Prompts {
 public:
  void information(QWidget* parent, const QString& text) override;
  bool confirmation(QWidget* parent, const QString& text) override;
  bool openFile(QWidget* parent, FileDialogState& dialog) override;
  bool saveFile(QWidget* parent, FileDialogState& dialog) override;
  bool chooseColor(QWidget* parent, QColor& colour) override;
  void showModal(QDialog& dialog) override;
};
