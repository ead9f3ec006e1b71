// The Recorder's one exchange, which the list and the copy share: a request, its answer record,
// a decision on it, the next request, until the decision ends it. The answer records are routed
// as the Recorder page routes them.
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "device/DeviceOperation.h"
#include "link/Wire.h"

// A Recorder request: the first of an exchange starts with 13, every later one with 0; then the
// sub-command (list or copy), the row (one byte) and two filler bytes.
std::array<std::uint8_t, wire::kRecorderCommandSize> recorderRequest(std::uint8_t subCommand,
                                                                     int row);

class RecorderExchange : public DeviceOperation {
  Q_OBJECT
 public:
  using DeviceOperation::DeviceOperation;

 protected:
  // Nothing: send the next request. An outcome: the exchange ends with it.
  using Decision = std::optional<Outcome>;

  // Sends the first request, and the next one whenever decide() asks for it after an answer.
  // An answer is awaited while DeviceState is `awaiting` (set before each request) and Busy is
  // 1. A wait that ends without an answer, and an unlisted record (Busy 0), end the exchange
  // with noAnswerText, unless the link was lost or the operation cancelled.
  Outcome requestRecords(DeviceChannel& channel, std::uint8_t subCommand, int row,
                         std::int32_t awaiting, const QString& noAnswerText,
                         const std::function<Decision()>& decide);

  // What each operation does with the records it takes. A list entry leaves DeviceState 0
  // behind; after a file record DeviceState is the operation's to set.
  virtual void listEntry(const std::uint8_t*) {}
  virtual void fileHeader(const std::uint8_t*) {}
  virtual void fileData(const std::uint8_t*) {}
  // Runs behind each request, while its answer travels: work on the last answer that need not
  // hold up the next request. An outcome ends the exchange at once, with that request unanswered.
  virtual Decision behindRequest() { return std::nullopt; }

  bool recorderTabShown() const final { return true; }
  std::size_t recorderRecord(const std::uint8_t* record, std::size_t remaining) final;
};
