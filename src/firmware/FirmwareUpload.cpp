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
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "app/Main_eng.h"
#include "app/Widgets.h"
#include "firmware/BlockBuilder.h"
#include "firmware/FirmwareVersion.h"
#include "link/ReThread.h"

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

// Hands the upload the device's answers one at a time. The device may answer 90, some 85 and a
// 0 in one burst, and one pass of the event loop delivers every payload that is queued: the
// upload would see only the last of them and take the 0 after the announcement for a refusal.
// So while the upload is not waiting, answers are held back in arrival order, and each wait
// takes the next held one before it sleeps for new ones.
class AnswerGate : public QObject {
 public:
  explicit AnswerGate(TFMain& form) : form_(form) { form_.RxWindow->installEventFilter(this); }
  AnswerGate(const AnswerGate&) = delete;
  AnswerGate& operator=(const AnswerGate&) = delete;
  // What is still held once the upload has ended is treated as it would have been without it.
  ~AnswerGate() override {
    form_.RxWindow->removeEventFilter(this);
    while (!held_.empty()) deliverNext();
  }

  // The upload's wait: while DeviceState is -1 and Busy is set, and the window stays open.
  void wait() {
    while (waiting() && !form_.Closing.load()) {
      if (held_.empty()) {
        form_.pumpWhile([this] { return waiting() && held_.empty(); });
        continue;
      }
      deliverNext();
    }
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != RxDataEvent::kType) return false;
    if (held_.empty() && waiting()) return false;
    held_.push_back(static_cast<RxDataEvent*>(event)->payload());
    return true;
  }

 private:
  bool waiting() const { return form_.DeviceState == -1 && form_.Busy == 1; }
  void deliverNext() {
    const std::vector<std::uint8_t> payload = std::move(held_.front());
    held_.pop_front();
    form_.RxWndProc(payload.data(), payload.size());
  }

  TFMain& form_;
  std::deque<std::vector<std::uint8_t>> held_;
};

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
  auto gate = std::make_unique<AnswerGate>(*this);
  Busy = 1;
  StatusText = QStringLiteral("File cannot be loaded into ZAQ!");
  L_Bytes->setText(QStringLiteral("0"));
  DeviceState = -1;
  restartTimer(Timer, 5000);
  B_Start->setEnabled(false);
  B_Sync->setEnabled(false);
  PC_main->setEnabled(false);
  processPendingOnce();

  // A window that closes meanwhile gets nothing more sent: its link is already going down, and a
  // failed send would put up a message box while the window goes away.
  if (!Closing.load()) SendCommand(announce.data(), static_cast<int>(announce.size()));
  gate->wait();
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
  ThrottledUpdate progress;

  std::array<std::uint8_t, wire::kSoftwareBlockSize> block{};
  while (Busy == 1 && !Closing.load()) {
    gate->wait();
    Timer->stop();
    Timer2->stop();
    if (Closing.load()) break;
    if (DeviceState != -1 && Busy == 1) {
      if (DeviceState == wire::kRecSoftware) {
        progress.flush();
        L_Bytes->setText(QString::number(L_Bytes->text().toLongLong() + 1));
        restartTimer(Timer, 5000);
        DeviceState = -1;
      } else if (DeviceState == wire::kRecAccepted) {
        const std::uint64_t sent = blocks.bytesSent();
        const std::uint64_t size = blocks.fileSize();
        // An empty file is complete at once; the bar shows full rather than dividing by zero.
        const std::uint64_t position =
            size == 0 ? PB_Sent->maximum() : PB_Sent->maximum() * sent / size;
        const int bar = static_cast<int>(std::min<std::uint64_t>(position, PB_Sent->maximum()));
        progress.post([this, sent, bar] {
          L_Bytes->setText(QString::number(sent));
          PB_Sent->setValue(bar);
        });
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
        progress.flush();
        L_Bytes->setText(QStringLiteral("0"));
      }
    }
    processPendingOnce();
  }

  Timer2->stop();
  progress.flush();
  gate.reset();
  report(StatusText);
  B_Start->setEnabled(true);
  B_Sync->setEnabled(true);
  PC_main->setEnabled(true);
}

void TFMain::Timer2Timer() {
  const long long ticks = L_Bytes->text().toLongLong();
  L_Bytes->setText(QString::number(ticks + 1));
  Timer->stop();
  if (ticks < 119) {
    restartTimer(Timer, 5000);  // the device is silent while it clears its memory
  } else {
    Timer2->stop();
    DeviceState = 4;
    Busy = 0;
  }
}
