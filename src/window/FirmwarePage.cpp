// "Update Software": the kind of upload, the Start button's checks, then the upload.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include "device/UploadOperation.h"
#include "window/Main_eng.h"
#include "window/ProgressBar.h"

// Only the file dialog's settings change here; a file already chosen stays in OD_App and
// FirmwarePath.
void TFMain::RB_VozoreClick() {
  OD_App.defaultExt = QStringLiteral("*.Zqp");
  OD_App.filter = QStringLiteral("Vozore Software *.Zqp|*.Zqp");
}

void TFMain::RB_LANClick() {
  OD_App.defaultExt = QStringLiteral("*.Bin");
  OD_App.filter = QStringLiteral("LAN Driver *.Bin|*.Bin");
}

void TFMain::B_StartClick() {
  if (LB_Applikation->count() < 1 || !CB_WLAN->isChecked()) {
    report(uploadUnavailableText());
    return;
  }
  // Without a kind chosen the file is still read first: a file that cannot be read says so.
  const bool software = RB_Vozore->isChecked();
  const bool kindChosen = software || RB_LAN->isChecked();
  const UploadPlan plan =
      kindChosen ? planUpload(FirmwarePath, OD_App.fileName, software, EWLANDevice->text())
                 : readUploadFile(FirmwarePath);
  if (!plan.error.isEmpty()) {
    report(plan.error);
    return;
  }
  if (!kindChosen) {
    report(QStringLiteral("No Target selected!"));
    return;
  }
  // One refused question ends the click before any control is disabled or the upload starts, so
  // nothing has to be restored.
  for (const QString& question : plan.questions) {
    if (!prompts_->confirmation(this, question)) return;
  }

  UploadOperation upload(plan.kind, plan.contents, plan.name);
  uploadRunning_ = true;
  L_Bytes->setText(QStringLiteral("0"));
  B_Start->setEnabled(false);
  B_Sync->setEnabled(false);
  // Locking the whole tab widget keeps the buttons of the other pages from starting something else
  // during the upload.
  PC_main->setEnabled(false);
  PB_Sent->setValue(0);
  const Outcome outcome = runOperation(upload, [this](const Progress& p) {
    if (!p.text.isEmpty()) L_Send->setText(p.text);
    L_Bytes->setText(QString::number(p.done));
    // A negative percent leaves the bar where it is, while the byte count is still updated.
    if (p.percent >= 0) moveProgressBar(PB_Sent, p.percent);
  });
  // No return lies between the locking and this point, so the controls come back whatever the
  // outcome; an early exit added in between would have to restore them too.
  uploadRunning_ = false;
  report(outcome.text);
  B_Start->setEnabled(true);
  B_Sync->setEnabled(true);
  PC_main->setEnabled(true);
}
