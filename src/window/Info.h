// Help > Info.
#pragma once

#include <QDialog>

class QPushButton;

class TDLG_Info : public QDialog {
  Q_OBJECT
 public:
  explicit TDLG_Info(QWidget* parent = nullptr);
  // Created in the constructor as a child of the dialog.
  QPushButton* Button1;
};
