// "Update Software": the kind of upload, the Start button's checks and the block-by-block
// upload with the erase-wait ticker.
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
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
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "app/DeviceWait.h"
#include "app/Main_eng.h"
#include "firmware/BlockBuilder.h"
#include "firmware/FirmwareVersion.h"

namespace {

QString refusalText(std::int32_t state) {
  switch (state) {
    case 1:
      return QStringLiteral("NACK_TX_Port: Data can not be sent to external task!");
    case 2:
      return QStringLiteral("NACK_TX_Queue: Data can not be sent to external task!");
    case 3:
      return QStringLiteral("NACK_TX_Memory: Data can not be sent to external task!");
    case 4:
      return QStringLiteral("NACK_RX_Queue: Configuration can not be saved!");
    case 5:
      return QStringLiteral("NACK_RX_Time: Timeout at transfer!");
    case 6:
      return QStringLiteral("NACK_RX_Data: Data failure at transfer!");
    default:
      return QStringLiteral("Exception caused by device driver!");
  }
}

// Reads the whole file; on failure says why in *error. The size must fit the 32-bit
// announcement.
std::optional<QByteArray> loadFirmwareFile(const QString& path, QString* error) {
  QFile file(path);
  const qint64 size = QFileInfo(path).size();
  if (size > static_cast<qint64>(std::numeric_limits<std::uint32_t>::max())) {
    *error = QStringLiteral("The file \"%1\" is 4 GiB or larger and cannot be uploaded.")
                 .arg(QFileInfo(path).fileName());
    return std::nullopt;
  }
  const auto unreadable = [&]() -> std::optional<QByteArray> {
    *error = QStringLiteral("The file \"%1\" cannot be read: %2")
                 .arg(QFileInfo(path).fileName(), file.errorString());
    return std::nullopt;
  };
  if (!file.open(QIODevice::ReadOnly)) return unreadable();
  QByteArray contents = file.readAll();
  if (file.error() != QFileDevice::NoError) return unreadable();
  return contents;
}

}  // namespace

void TFMain::RB_VozoreClick() {
  OD_App.defaultExt = QStringLiteral("*.Zqp");
  OD_App.filter = QStringLiteral("Vozore Software *.Zqp|*.Zqp");
}

void TFMain::RB_LANClick() {
  OD_App.defaultExt = QStringLiteral("*.Bin");
  OD_App.filter = QStringLiteral("LAN Driver *.Bin|*.Bin");
}

void TFMain::B_StartClick() {
  const QString& FirmwarePath = upload.FirmwarePath;
  if (LB_Applikation->count() < 1 || FirmwarePath.isEmpty() || !QFileInfo::exists(FirmwarePath) ||
      !CB_WLAN->isChecked()) {
    report(QStringLiteral("No connection or file available!"));
    return;
  }
  QString error;
  const std::optional<QByteArray> contents = loadFirmwareFile(FirmwarePath, &error);
  if (!contents) {
    report(error);
    return;
  }
  // The name comes from the dialog's current file, which another page may have changed since.
  const QFileInfo chosen(OD_App.fileName);
  const QByteArray name = chosen.fileName().toLocal8Bit();
  const QByteArray extension =
      chosen.fileName().contains('.') ? ("." + chosen.suffix()).toLocal8Bit() : QByteArray();
  const std::string_view extensionView(extension.constData(), extension.size());
  StatusText = QStringLiteral("No Target selected!");

  firmware::UploadKind kind;
  if (RB_Vozore->isChecked()) {
    kind = firmware::UploadKind::Software;
    if (!firmware::isSoftwareExtension(extensionView)) {
      report(QStringLiteral("No  *.ZQP File!"));
      return;
    }
    const QByteArray ident = EWLANDevice->text().toLatin1();
    const firmware::SoftwareCheck check =
        firmware::checkSoftwareFile(std::string_view(name.constData(), name.size()),
                                    std::string_view(ident.constData(), ident.size()));
    if (!check.error.empty()) {
      report(QString::fromStdString(check.error));
      return;
    }
    for (const std::string& question : check.questions) {
      if (!prompts_->confirmation(this, QString::fromStdString(question))) return;
    }
  } else if (RB_LAN->isChecked()) {
    kind = firmware::UploadKind::Lan;
    if (!firmware::isLanExtension(extensionView)) {
      report(QStringLiteral("No  *.BIN File!"));
      return;
    }
  } else {
    report(StatusText);
    return;
  }

  // ---- The upload ----
  const std::span<const std::uint8_t> file(
      reinterpret_cast<const std::uint8_t*>(contents->constData()),
      static_cast<std::size_t>(contents->size()));
  firmware::BlockSequencer blocks(kind, file, std::string_view(name.constData(), name.size()));
  const auto announce = firmware::announcement(kind, static_cast<std::uint32_t>(file.size()));

  // Ends before the closing report, whose box runs an event loop of its own.
  auto wait = std::make_unique<DeviceWait>(*this);
  const auto answerAwaited = [this] { return DeviceState == -1 && Busy == 1; };
  Busy = 1;
  upload.running = true;
  StatusText = QStringLiteral("File cannot be loaded into ZAQ!");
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
    L_Send->setText(QStringLiteral("Clearing memory:"));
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
          if (written.bytesSentCaption) L_Send->setText(QStringLiteral("Bytes sent:"));
        } else {
          Busy = 0;
          StatusText = QStringLiteral("File transfer finished successfully!");
        }
        DeviceState = -1;
        restartTimer(Timer, 5000);
        SendCommand(block.data(), static_cast<int>(length));
      } else {
        Busy = 0;
        StatusText = refusalText(DeviceState);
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
