/*
 * Builds the fixed-size Info dialog entirely in its constructor. The helper line makes a text
 * label at a given position and returns it, so that the caller can still move it. The controls are
 * children of the dialog and are deleted with it; pressing OK closes it through accept.
 */
#include "window/Info.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

namespace {
QLabel* line(const QString& text, QWidget* parent, int left, int top, int pointSize, bool bold) {
  auto* l = new QLabel(text, parent);
  QFont f = l->font();
  f.setPointSize(pointSize);
  f.setBold(bold);
  l->setFont(f);
  // The dialog belongs to the window, whose sheet gives every control 8 points: a sheet of the
  // line's own is what keeps its size.
  l->setStyleSheet(QStringLiteral("QLabel { font-size: %1pt; font-weight: %2; }")
                       .arg(pointSize)
                       .arg(bold ? QStringLiteral("bold") : QStringLiteral("normal")));
  // Measured after the font and the sheet are set, since the fitted size depends on both.
  l->move(left, top);
  l->adjustSize();
  return l;
}
}  // namespace

TDLG_Info::TDLG_Info(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Info"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(299, 248);
  line(QStringLiteral("Interfaceprogramm für VIV71/72"), this, 40, 16, 10, true);
  auto* icon = new QLabel(this);
  icon->setPixmap(QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32));
  icon->setGeometry(32, 56, 32, 32);
  // The maker's name and address.
  const char* address[] = {"Field Radio Tools", "Workshop and Service", "Harbour Road 7",
                           "12345 Sample Town", "Sampleland"};
  // The five lines start at 52, 70, 88, 106 and 124, which leaves top at 142 and puts the bold
  // line below them at 146.
  int top = 52;
  for (const char* text : address) {
    line(QString::fromUtf8(text), this, 80, top, 10, false);
    top += 18;
  }
  auto* web = line(QStringLiteral("www.fieldradiotools.example"), this, 0, top + 4, 10, true);
  // Centring needs the label's fitted width, so it is created at 0 first and moved here.
  web->move((width() - web->width()) / 2, web->y());
  line(QStringLiteral("Version 1.7"), this, 106, 168, 8, false);
  Button1 = new QPushButton(QStringLiteral("OK"), this);
  Button1->setGeometry(106, 200, 75, 25);
  Button1->setDefault(true);
  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
}
