// "Update Software": the kind of upload, the Start button's checks and the block-by-block
// upload with the erase-wait ticker.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>

#include "app/DeviceWait.h"
#include "app/Main_eng.h"
#include "device/UploadOperation.h"
#include "firmware/BlockBuilder.h"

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
      kindChosen ? planUpload(upload.FirmwarePath, OD_App.fileName, software, EWLANDevice->text())
                 : readUploadFile(upload.FirmwarePath);
  if (!plan.error.isEmpty()) {
    report(plan.error);
    return;
  }
  if (!kindChosen) {
    report(QStringLiteral("No Target selected!"));
    return;
  }
  for (const QString& question : plan.questions) {
    if (!prompts_->confirmation(this, question)) return;
  }
  const firmware::UploadKind kind = plan.kind;
  const QByteArray& name = plan.name;

  // ---- The upload ----
  const std::span<const std::uint8_t> file(
      reinterpret_cast<const std::uint8_t*>(plan.contents.constData()),
      static_cast<std::size_t>(plan.contents.size()));
  firmware::BlockSequencer blocks(kind, file, std::string_view(name.constData(), name.size()));
  const auto announce = firmware::announcement(kind, static_cast<std::uint32_t>(file.size()));

  // Ends before the closing report, whose box runs an event loop of its own.
  auto wait = std::make_unique<DeviceWait>(*this);
  const auto answerAwaited = [this] { return DeviceState == -1 && Busy == 1; };
  Busy = 1;
  upload.running = true;
  StatusText = uploadFailedText();
  upload.shownCount = 0;
  upload.show(L_Bytes, nullptr, 0);
  DeviceState = -1;
  restartTimer(Timer, 5000);
  B_Start->setEnabled(false);
  B_Sync->setEnabled(false);
  PC_main->setEnabled(false);
  processPendingOnce();

  // A window that closes meanwhile gets nothing more sent: its link is already going down, and a
  // failed send would put up a message box while the window goes away.
  if (!Closing.load()) SendCommand(announce.data(), static_cast<int>(announce.size()));
  wait->until(answerAwaited);
  Timer->stop();
  if (DeviceState == wire::kRecFactory && !Closing.load()) {
    L_Send->setText(clearingMemoryCaption());
    DeviceState = -1;
    Timer2->setInterval(500);
    Timer2->start();
    SendCommand(nullptr, 0);
  } else {
    DeviceState = 4;
  }
  PB_Sent->setValue(0);
  int bar = 0;

  std::array<std::uint8_t, wire::kSoftwareBlockSize> block{};
  while (Busy == 1) {
    const bool open = wait->until(answerAwaited);
    Timer->stop();
    Timer2->stop();
    if (!open) break;
    if (DeviceState != -1 && Busy == 1) {
      if (DeviceState == wire::kRecSoftware) {
        // The device is busy: the figure counts its answers on top of the bytes sent.
        ++upload.shownCount;
        upload.show(L_Bytes, PB_Sent, bar);
        restartTimer(Timer, 5000);
        DeviceState = -1;
      } else if (DeviceState == wire::kRecAccepted) {
        const std::uint64_t sent = blocks.bytesSent();
        const std::uint64_t size = blocks.fileSize();
        // An empty file is complete at once; the bar shows full rather than dividing by zero.
        const std::uint64_t position =
            size == 0 ? PB_Sent->maximum() : PB_Sent->maximum() * sent / size;
        bar = static_cast<int>(std::min<std::uint64_t>(position, PB_Sent->maximum()));
        upload.shownCount = static_cast<std::int64_t>(sent);
        upload.showSoon(L_Bytes, PB_Sent, bar);
        std::size_t length = 0;
        if (!blocks.finished()) {
          const auto written = blocks.nextInto(block);
          length = written.length;
          if (written.bytesSentCaption) L_Send->setText(bytesSentCaption());
        } else {
          Busy = 0;
          StatusText = uploadFinishedText();
        }
        DeviceState = -1;
        restartTimer(Timer, 5000);
        SendCommand(block.data(), static_cast<int>(length));
      } else {
        Busy = 0;
        StatusText = uploadRefusalText(DeviceState);
        upload.shownCount = 0;
        upload.show(L_Bytes, nullptr, 0);
      }
    }
  }

  Timer2->stop();
  upload.running = false;
  upload.flush();
  wait.reset();
  report(StatusText);
  B_Start->setEnabled(true);
  B_Sync->setEnabled(true);
  PC_main->setEnabled(true);
}

void TFMain::Timer2Timer() {
  const std::int64_t ticks = upload.shownCount;
  ++upload.shownCount;
  upload.show(L_Bytes, nullptr, 0);
  Timer->stop();
  if (ticks < 119) {
    restartTimer(Timer, 5000);  // the device is silent while it clears its memory
  } else {
    Timer2->stop();
    DeviceState = 4;
    Busy = 0;
  }
}
