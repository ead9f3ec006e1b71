/*
 * Checks a chosen firmware file and sends it to the device block by block. planUpload reads the
 * file, picks the upload kind from its software flag, and refuses the file or collects questions
 * about it. UploadOperation then announces the size, waits while the device clears its memory, and
 * lets each answer decide the next step: count it, send a block, finish or fail. DeviceState holds
 * the latest answer and Busy tells whether the exchange still runs; a change in either ends a
 * wait. The progress members are updated along the way and read by currentProgress.
 */
#include "device/UploadOperation.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <limits>
#include <span>
#include <string_view>
#include <utility>

#include "device/DeviceChannel.h"
#include "device/InputFile.h"
#include "firmware/FirmwareVersion.h"
#include "link/Verdicts.h"
#include "link/Wire.h"

namespace {

// While the device clears its memory it may stay silent: every half second without an answer
// is a tick on the figure, and the 120th gives up.
constexpr int kTickMs = 500;
constexpr std::int64_t kLastTick = 119;

// Borrows the bytes without copying them, so the array must outlive the view.
std::string_view view(const QByteArray& bytes) {
  return std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace

QString uploadUnavailableText() { return QStringLiteral("No connection or file available!"); }
QString uploadFinishedText() { return QStringLiteral("File transfer finished successfully!"); }
QString uploadFailedText() { return QStringLiteral("File cannot be loaded into ZAQ!"); }
QString clearingMemoryCaption() { return QStringLiteral("Clearing memory:"); }
QString bytesSentCaption() { return QStringLiteral("Bytes sent:"); }

QString uploadRefusalText(std::int32_t state) {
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

// An empty error means the contents are the whole file, which may itself be empty; on a failure
// the contents stay empty and error holds the text to show.
UploadPlan readUploadFile(const QString& path) {
  UploadPlan plan;
  const QString name = QFileInfo(path).fileName();
  inputfile::Read file =
      inputfile::read(path, inputfile::kLargestFirmware, inputfile::Beyond::Refuse);
  switch (file.status) {
    case inputfile::Read::Status::Read:
      plan.contents = std::move(file.bytes);
      break;
    case inputfile::Read::Status::Missing:
      plan.error = uploadUnavailableText();
      break;
    case inputfile::Read::Status::TooLarge:
      plan.error = inputfile::firmwareTooLargeText(name, file.size);
      break;
    case inputfile::Read::Status::NotRegular:
    case inputfile::Read::Status::Unreadable:
      plan.error = QStringLiteral("The file \"%1\" cannot be read: %2").arg(name, file.reason);
      break;
  }
  return plan;
}

UploadPlan planUpload(const QString& path, const QString& dialogName, bool software,
                      const QString& identification) {
  UploadPlan plan = readUploadFile(path);
  // Drops the bytes already read, so that a refused plan never carries contents that could be
  // sent.
  const auto refuse = [&plan](const QString& error) {
    plan.error = error;
    plan.contents.clear();
    return plan;
  };
  if (!plan.error.isEmpty()) return plan;
  // The name comes from the dialog's current file, which another page may have changed since.
  const QFileInfo chosen(dialogName);
  plan.name = chosen.fileName().toLocal8Bit();
  // suffix() leaves out the dot and takes what follows the last one: "a.b.ZQP" gives ".ZQP". A
  // name without a dot gives an empty extension instead of a lone ".".
  const QByteArray extension =
      chosen.fileName().contains('.') ? ("." + chosen.suffix()).toLocal8Bit() : QByteArray();

  if (!software) {
    plan.kind = firmware::UploadKind::Lan;
    if (!firmware::isLanExtension(view(extension)))
      return refuse(QStringLiteral("No  *.BIN File!"));
    return plan;
  }
  plan.kind = firmware::UploadKind::Software;
  if (!firmware::isSoftwareExtension(view(extension))) {
    return refuse(QStringLiteral("No  *.ZQP File!"));
  }
  // The Latin-1 copy of the identification lives only until this statement ends, so the result
  // must not point into it.
  const firmware::SoftwareCheck check =
      firmware::checkSoftwareFile(view(plan.name), view(identification.toLatin1()));
  if (!check.error.empty()) return refuse(QString::fromStdString(check.error));
  for (const std::string& question : check.questions) {
    plan.questions << QString::fromStdString(question);
  }
  return plan;
}

UploadOperation::UploadOperation(firmware::UploadKind kind, QByteArray contents, QByteArray name,
                                 QObject* parent)
    : DeviceOperation(parent),
      kind_(kind),
      contents_(std::move(contents)),
      name_(std::move(name)) {}

// done is not always a byte count: it holds ticks during the clearing and includes busy answers
// between blocks, while total stays the file size.
Progress UploadOperation::currentProgress() const {
  Progress p;
  p.done = shown_;
  p.total = contents_.size();
  p.percent = bar_;
  p.text = caption_;
  return p;
}

// transfer returns from many places; the report here passes on the last figures whichever way it
// ended.
Outcome UploadOperation::run(DeviceChannel& channel) {
  const Outcome outcome = transfer(channel);
  reportProgress(true);
  return outcome;
}

Outcome UploadOperation::transfer(DeviceChannel& channel) {
  shown_ = 0;
  bar_ = -1;
  caption_.clear();
  // The constructor takes any bytes, so the limit is checked here too, before the size is narrowed
  // to 32 bits for the announcement.
  if (contents_.size() > inputfile::kLargestFirmware) {
    return {Outcome::Ending::Failed,
            inputfile::firmwareTooLargeText(QString::fromLocal8Bit(name_), contents_.size())};
  }
  const std::span<const std::uint8_t> file(
      reinterpret_cast<const std::uint8_t*>(contents_.constData()),
      static_cast<std::size_t>(contents_.size()));
  firmware::BlockSequencer blocks(kind_, file, view(name_));
  const auto announce = firmware::announcement(kind_, static_cast<std::uint32_t>(file.size()));
  const auto answerAwaited = [this] {
    return DeviceState == verdict::kAwaitingAnswer && Busy == verdict::kWaiting;
  };

  // Failure is the preset: leaving the loop by any way but the finished branch reports this text.
  status_ = uploadFailedText();
  // Both are reset before the announcement goes out; a value left from an earlier exchange would
  // end the wait at once.
  Busy = verdict::kWaiting;
  DeviceState = verdict::kAwaitingAnswer;
  reportProgress();
  DeviceChannel::Wait wait = channel.exchange(announce, answerAwaited);
  bar_ = 0;
  if (wait != DeviceChannel::Answered) return endedBy(wait, timeoutText());
  // The upload goes on only when the factory image answers; it clears its memory first.
  if (DeviceState == wire::kRecFactory) {
    caption_ = clearingMemoryCaption();
    DeviceState = verdict::kAwaitingAnswer;
    reportProgress();
    wait = waitForClearing(channel);
    if (wait != DeviceChannel::Answered) return endedBy(wait, timeoutText());
  } else {
    DeviceState = verdict::kUploadNotTaken;
  }

  std::array<std::uint8_t, wire::kSoftwareBlockSize> block{};
  while (Busy == verdict::kWaiting) {
    // Skipped on the first pass when the clearing has already brought an answer, or when the
    // announcement was not taken.
    if (DeviceState == verdict::kAwaitingAnswer) {
      wait = channel.waitWhile(answerAwaited);
      if (wait != DeviceChannel::Answered) return endedBy(wait, timeoutText());
      if (Busy != verdict::kWaiting) break;
    }
    if (DeviceState == wire::kRecSoftware) {
      // The device is busy: the figure counts its answers on top of the bytes sent.
      ++shown_;
      reportProgress();
      channel.rearm();
      DeviceState = verdict::kAwaitingAnswer;
    } else if (DeviceState == wire::kRecAccepted) {
      // Read before nextInto, so the figures leave out the block about to be sent.
      const std::uint64_t sent = blocks.bytesSent();
      const std::uint64_t size = blocks.fileSize();
      // An empty file is complete at once; the bar shows full rather than dividing by zero.
      bar_ = static_cast<int>(std::min<std::uint64_t>(size == 0 ? 100 : 100 * sent / size, 100));
      // Replaces the figure rather than adding to it: 1000 bytes sent and three busy answers show
      // 1003 until the next accepted answer sets the byte count again.
      shown_ = static_cast<std::int64_t>(sent);
      std::size_t length = 0;
      if (!blocks.finished()) {
        const auto written = blocks.nextInto(block);
        length = written.length;
        if (written.bytesSentCaption) caption_ = bytesSentCaption();
      } else {
        // Reached on the accepted answer after the last block; length stays 0, so nothing more is
        // sent and the loop ends.
        Busy = verdict::kDone;
        status_ = uploadFinishedText();
      }
      reportProgress();
      // Set before the send, since resetting it afterwards could overwrite an answer that had
      // already come.
      DeviceState = verdict::kAwaitingAnswer;
      channel.rearm();
      if (length > 0 && !channel.send({block.data(), length})) {
        return endedBy(channel.sendFailure(), timeoutText());
      }
    } else {
      shown_ = 0;
      return {Outcome::Ending::Failed, uploadRefusalText(DeviceState)};
    }
  }
  // The text doubles as the success mark, so both places must use uploadFinishedText().
  if (status_ == uploadFinishedText()) return {Outcome::Ending::Done, status_};
  return {Outcome::Ending::Failed, status_};
}

DeviceChannel::Wait UploadOperation::waitForClearing(DeviceChannel& channel) {
  const auto answerAwaited = [this] {
    return DeviceState == verdict::kAwaitingAnswer && Busy == verdict::kWaiting;
  };
  for (;;) {
    channel.rearm(kTickMs);
    const DeviceChannel::Wait wait = channel.waitWhile(answerAwaited);
    // Only a time-out counts as a tick; an answer, a cancel or a lost link goes straight back to
    // transfer.
    if (wait != DeviceChannel::TimedOut) {
      // The device's first answer ends the ticks; from then on it answers within the time-out.
      channel.rearm();
      return wait;
    }
    // The count before the increment is compared: the first silent tick gives 0 and shows 1, the
    // 120th gives 119 and gives up after 120 * 500 ms, one minute.
    const std::int64_t ticks = shown_++;
    reportProgress();
    if (ticks >= kLastTick) {
      // Giving up is returned as Answered, so transfer does not end with the time-out text; with
      // Busy done its loop is skipped and the preset failure text is reported.
      DeviceState = verdict::kUploadClearingEndless;
      Busy = verdict::kDone;
      return DeviceChannel::Answered;
    }
  }
}
