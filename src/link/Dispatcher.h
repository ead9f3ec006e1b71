// Walks a received payload record by record and routes each record to its treatment.
#pragma once

#include <cstddef>
#include <cstdint>

// What the walk needs from the window; implemented by the main window.
class DispatchTarget {
 public:
  virtual ~DispatchTarget() = default;
  // Routing is decided anew for every record.
  virtual bool recorderTabShown() const = 0;
  virtual bool scanActive() const = 0;
  // Treats one Recorder record (at least 4 bytes remain); returns the bytes it occupies, or 0
  // when the walk ends.
  virtual std::size_t recorderRecord(const std::uint8_t* record, std::size_t remaining) = 0;
  // Takes the payload from the current record to its end.
  virtual void scanPayload(const std::uint8_t* data, std::size_t size) = 0;
  // A memory-slot block: the rest of the payload.
  virtual void slotBlock(const std::uint8_t* data, std::size_t size) = 0;
  // An 8-byte identification record.
  virtual void identification(const std::uint8_t* record) = 0;
  virtual void setDeviceState(std::int32_t state) = 0;
  virtual void clearBusy() = 0;
  // The connection the running operation started on is gone (not a record; never from
  // dispatchPayload).
  virtual void connectionLost() {}
};

void dispatchPayload(const std::uint8_t* data, std::size_t size, DispatchTarget& target);
