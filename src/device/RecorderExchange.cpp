/*
 * Runs a recorder transfer in lockstep, one request and one wait per round. requestRecords sends
 * the command and waits on DeviceState and Busy; recorderRecord sorts an incoming record and may
 * change either, which ends the wait. The decide callback then returns an outcome or lets the next
 * request go out.
 */
#include "device/RecorderExchange.h"

#include "device/DeviceChannel.h"
#include "recorder/RecorderRecord.h"

namespace {
constexpr std::int32_t kEntryArrived = 0;
}  // namespace

std::array<std::uint8_t, wire::kRecorderCommandSize> recorderRequest(std::uint8_t subCommand,
                                                                     int row) {
  // Only the low byte of row is sent: row 300 goes out as 44.
  return {wire::kRecorderStart, subCommand, static_cast<std::uint8_t>(row & 0xFF),
          wire::kRecorderFiller, wire::kRecorderFiller};
}

Outcome RecorderExchange::requestRecords(DeviceChannel& channel, std::uint8_t subCommand, int row,
                                         std::int32_t awaiting, const QString& noAnswerText,
                                         const std::function<Decision()>& decide) {
  auto request = recorderRequest(subCommand, row);
  const std::function<bool()> waiting = [this, awaiting] {
    return DeviceState == awaiting && Busy == 1;
  };
  Busy = 1;
  for (;;) {
    // Set before the send, so that it cannot overwrite the state an early answer leaves.
    DeviceState = awaiting;
    channel.rearm();
    if (!channel.send(request)) return endedBy(channel.sendFailure(), noAnswerText);
    if (Decision behind = behindRequest()) return *behind;
    const DeviceChannel::Wait wait = channel.waitWhile(waiting);
    if (wait != DeviceChannel::Answered) return endedBy(wait, noAnswerText);
    // An unlisted record clears Busy, which ends the wait as a failure whatever DeviceState says.
    if (Busy != 1) return {Outcome::Ending::Failed, noAnswerText};
    if (Decision decision = decide()) return *decision;
    // Later rounds repeat the same sub-command and row.
    request[0] = wire::kRecorderNext;
  }
}

std::size_t RecorderExchange::recorderRecord(const std::uint8_t* record, std::size_t remaining) {
  using Kind = recorder::RecorderRecordKind;
  const recorder::RecorderRecord r = recorder::parseRecorderRecord(record, remaining);
  switch (r.kind) {
    case Kind::EndOfList:
      DeviceState = wire::kRecEndOfList;
      break;
    case Kind::ListEntry:
      listEntry(record);
      DeviceState = kEntryArrived;
      break;
    case Kind::FileHeader:
      // No state is set here: the wait goes on unless fileHeader itself changes DeviceState or
      // Busy.
      fileHeader(record);
      break;
    case Kind::FileData:
      fileData(record);
      break;
    case Kind::Unlisted:
      Busy = 0;
      break;
    case Kind::Ignored:
    case Kind::GripMove:   // the live view's, not a transfer's
    case Kind::Truncated:  // claims more bytes than its payload holds: dropped unread
      break;
  }
  return r.length;
}
