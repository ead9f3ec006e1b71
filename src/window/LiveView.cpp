// "ZAQ35E": the level steps and the list of the PC's audio outputs.
#include <QComboBox>
#include <QLineEdit>

#include "window/Main_eng.h"

namespace {

// Steps the level shown in E_Ebene; the bounds are compared as texts, as the form does.
void stepLevel(TFMain& f, const QString& bound, int step) {
  const QString text = f.E_Ebene->text();
  if (text == bound) return;
  bool ok = false;
  const int level = text.toInt(&ok);
  if (!ok) {
    f.report(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return;
  }
  f.E_Ebene->setText(QString::number(level + step));
}

}  // namespace

void TFMain::B_MinusClick() { stepLevel(*this, QStringLiteral("1"), -1); }

void TFMain::B_PLusClick() { stepLevel(*this, QStringLiteral("16"), +1); }

void TFMain::B_AudioClick() {
  CB_Audio->clear();
  CB_Audio->addItem(QStringLiteral("kein Audio-Device"));
  const QStringList names = audioOutputs ? audioOutputs() : audioOutputNames();
  for (const QString& name : names) CB_Audio->addItem(name);
  CB_Audio->setCurrentIndex(static_cast<int>(names.size()));
}
