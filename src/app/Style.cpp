/*
 * Puts the Fusion style under the sheet read from the program's resources; if the sheet can't be
 * opened, neither is changed.
 */
#include "app/Style.h"

#include <QApplication>
#include <QFile>
#include <QStyleFactory>

#include "app/Prompts.h"

bool applySkyStyle(QApplication& app, Prompts& prompts) {
  // Resources linked in from a static library aren't registered without this.
  Q_INIT_RESOURCE(sky);
  QFile sheet(QStringLiteral(":/styles/Sky.qss"));
  if (!sheet.open(QIODevice::ReadOnly)) {
    prompts.information(
        nullptr, QStringLiteral("The style \"Sky\" could not be applied: ") + sheet.errorString());
    return false;
  }
  if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) app.setStyle(fusion);
  app.setStyleSheet(QString::fromUtf8(sheet.readAll()));
  return true;
}
