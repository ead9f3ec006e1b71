/*
 * Gathers a copy's bytes in memory, writes them to a QSaveFile in batches, and finally lets that
 * file replace the target. restart() opens it, passOn() feeds it record by record, and complete()
 * rewrites a WAV header before committing. Whether file_ is set steers the rest: without it
 * passOn() discards its bytes and commit() succeeds with nothing done. After a failed batch or
 * header the file stays open until drop() removes it.
 */
#include "device/RecordingOutput.h"

#include <QDir>
#include <QSaveFile>

#include "device/StreamFile.h"

RecordingOutput::RecordingOutput() = default;

RecordingOutput::~RecordingOutput() { drop(); }

void RecordingOutput::drop() {
  if (file_) file_->cancelWriting();
  file_.reset();  // removes the temporary file
  pending_.clear();
  size_ = 0;
}

bool RecordingOutput::restart(const QString& file, QString* reason) {
  drop();
  target_ = file;
  file_ = std::make_unique<QSaveFile>(file);
  // Unbuffered: the batches are our own, and a full disk shows at the write that meets it,
  // with its reason (see StreamFile.h).
  if (file_->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
    // Fewer than 65536 bytes are pending before each passOn(), so a stream of up to 65536 more
    // fits without reallocating.
    pending_.reserve(2 * kBatchBytes);
    return true;
  }
  *reason = file_->errorString();
  drop();
  return false;
}

bool RecordingOutput::passOn(recorder::FileStream& bytes, QString* reason) {
  bool written = true;
  if (file_) {
    bytes.forEachChunk([this](const std::uint8_t* data, std::size_t n) {
      const auto* from = reinterpret_cast<const char*>(data);
      pending_.insert(pending_.end(), from, from + n);
      return true;
    });
    size_ += bytes.size();
    if (pending_.size() >= kBatchBytes) written = writePending(reason);
  }
  // Emptied even without a file or after a failed write, so the next record starts on an empty
  // stream.
  bytes.truncate(0);
  return written;
}

bool RecordingOutput::writePending(QString* reason) {
  const bool written = writeWhole(*file_, pending_.data(), static_cast<qint64>(pending_.size()));
  pending_.clear();
  if (!written) *reason = file_->errorString();
  return written;
}

bool RecordingOutput::rewriteWavHeader(
    const std::array<std::uint8_t, recorder::kWavHeaderSize>& header, QString* reason) {
  if (!file_) {
    reason->clear();
    return false;
  }
  const auto size = static_cast<qint64>(header.size());
  // Pending bytes must go out before the seek: written after it, they would land at the front of
  // the file instead of its end.
  if (writePending(reason) && file_->seek(0) &&
      writeWhole(*file_, reinterpret_cast<const char*>(header.data()), size))
    return true;
  *reason = file_->errorString();
  return false;
}

bool RecordingOutput::commit(QString* reason) {
  if (!file_) return true;
  // A WAV file's pending bytes went out with its header, so this writes a HEX file's last partial
  // batch.
  const bool committed =
      writePending(reason) && commitWhole(*file_, static_cast<qint64>(size_), reason);
  if (!committed) file_->cancelWriting();
  file_.reset();
  size_ = 0;
  return committed;
}

bool RecordingOutput::complete(const recorder::RecordingCopy& copy, QString* text) {
  QString reason;
  if (copy.writesWav()) {
    auto header = recorder::wavHeader(copy.RecordingFlags, copy.FileUnits);
    // size_ counts the bytes really passed on, whereas FileUnits is what the device announced.
    if (!recorder::completeWavHeader(header, size_)) {
      *text = recordingTooLongText(copy);
      return false;
    }
    if (!rewriteWavHeader(header, &reason)) {
      *text = fileNotWrittenText(target_, reason);
      return false;
    }
  }
  if (commit(&reason)) return true;
  *text = fileNotWrittenText(target_, reason);
  return false;
}

QString recordingTooLongText(const recorder::RecordingCopy& copy) {
  if (copy.drawsImage())
    return QStringLiteral(
        "The screen recording is longer than the screen (800 columns at most); "
        "the copy was stopped.");
  return copy.writesWav()
             ? QStringLiteral("The recording is too long for a WAV file (4 GiB at most).")
             : QStringLiteral("The recording is too long for a HEX file (4 GiB at most).");
}

QString fileNotWrittenText(const QString& file, const QString& reason) {
  return QStringLiteral("The file \"%1\" could not be written: %2")
      .arg(QDir::toNativeSeparators(file), reason);
}
