// The device's wire format: every frame, command and record the program exchanges with it.
// All multi-byte fields are least significant byte first. Device-to-program traffic is framed
// (a 32-bit length word counting itself, then the payload); program-to-device commands are
// plain bytes without a length prefix.
#pragma once

#include <cstddef>
#include <cstdint>

namespace wire {

// ---- Little-endian fields -------------------------------------------------------------------
inline std::uint16_t readLe16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t readLe32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void writeLe16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void writeLe32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

// ---- Frames (device -> program) ---------------------------------------------------------------
// offset 0: u32 length L, counts the whole frame including itself; offset 4: L-4 payload bytes.
inline constexpr std::size_t kFrameHeaderSize = 4;
inline constexpr std::size_t kMinPayload = 4;     // one 32-bit record
inline constexpr std::size_t kMaxPayload = 8200;  // larger length words are taken as garbage

// ---- Connection defaults (the form's TCPC component) ------------------------------------------
inline constexpr const char* kDefaultHost = "192.168.4.1";
inline constexpr std::uint16_t kDefaultPort = 55555;
inline constexpr int kConnectTimeoutMs = 1500;
inline constexpr int kReadTimeoutMs = 1000;

// ---- Commands (program -> device), first byte ------------------------------------------------
inline constexpr std::uint8_t kCmdProbe = 85;  // 1 byte "U": synchronisation probe and keep-alive
inline constexpr std::uint8_t kCmdIdentify = 18;          // 1 byte: identification request
inline constexpr std::uint8_t kCmdAnnounceSoftware = 12;  // 5 bytes: 12, u32 file size
inline constexpr std::uint8_t kCmdAnnounceLan = 9;        // 5 bytes: 9, u32 file size
// Upload blocks start with a header byte 0x80 | (sequence & 0x7F):
//   software name block   5 bytes: header (0x81..0x83), 4 name-field bytes
//   software data block 320 bytes: 64 groups of [header, 4 file bytes]
//   LAN-driver block    257 bytes: header, 256 file bytes (0xFF padded)
inline constexpr std::size_t kAnnounceSize = 5;
inline constexpr std::size_t kNameBlockSize = 5;
inline constexpr std::size_t kNameFieldSize = 12;
inline constexpr std::size_t kSoftwareGroups = 64;
inline constexpr std::size_t kSoftwareGroupSize = 5;
inline constexpr std::size_t kSoftwareBlockSize = kSoftwareGroups * kSoftwareGroupSize;  // 320
inline constexpr std::size_t kLanBlockSize = 257;
inline constexpr std::size_t kFileBytesPerBlock = 256;

inline constexpr std::size_t kNameBlocks = 3;           // sequence 1..3 carry the name field
inline constexpr std::size_t kNameFieldOffset = 2;      // name field: 2 filler bytes, 10 chars
inline constexpr std::uint8_t kBlockHeaderFlag = 0x80;  // header = flag | (sequence & mask)
inline constexpr std::uint8_t kBlockSequenceMask = 0x7F;
inline constexpr std::uint8_t kUploadPadByte = 0xFF;  // fills bytes past the file's end

inline constexpr std::uint8_t kCmdScan = 8;  // 10 bytes: 8, u16 X, u16 Y, u16 W, u16 H, 0
inline constexpr std::size_t kScanRequestSize = 10;
inline constexpr std::uint8_t kScanAck = 0;         // one zero byte per column received
inline constexpr std::uint8_t kCmdScanCancel = 10;  // 1 byte
inline constexpr std::uint8_t kCmdRecorder = 13;    // 5 bytes: 13, sub-command, row, 2 filler
inline constexpr std::uint8_t kCmdSlotRead = 16;
inline constexpr std::uint8_t kCmdSlotWrite = 17;  // 260 bytes: slot, 0, 0, 256 record bytes

// ---- Memory slots -----------------------------------------------------------------------------
// The slot table: 63 records of 256 bytes back to back, slot n (from 1) at byte (n - 1) * 256.
inline constexpr std::size_t kSlotRecordSize = 256;
inline constexpr std::uint32_t kSlotCount = 63;
inline constexpr std::size_t kSlotTableSize = kSlotCount * kSlotRecordSize;  // 16128
// Read request as built: 16, slot, 0, 0, 0 (the window sends its first byte only).
inline constexpr std::size_t kSlotReadRequestSize = 5;
// Write (and clear) command: 17, slot, 0, 0, then the 256 record bytes (all zero to clear).
inline constexpr std::size_t kSlotWriteSize = 260;
inline constexpr std::size_t kSlotWriteRecordOffset = 4;
// Slot block (code 16 in the low 8 bits of its word): u32 slot number at 4, the record at 8.
// It is the last record of its payload.
inline constexpr std::size_t kSlotBlockSlotOffset = 4;
inline constexpr std::size_t kSlotBlockRecordOffset = 8;
inline constexpr std::size_t kSlotBlockSize = kSlotBlockRecordOffset + kSlotRecordSize;  // 264

// ---- Response records (general treatment: low 8 bits of the first word) ----------------------
inline constexpr std::uint8_t kRecAccepted = 0;    // 4 bytes
inline constexpr std::uint8_t kRecNoOp = 2;        // 4 bytes
inline constexpr std::uint8_t kRecSoftware = 85;   // 4 bytes: device software answered
inline constexpr std::uint8_t kRecFactory = 90;    // 4 bytes: factory image answered
inline constexpr std::uint8_t kRecSlotBlock = 16;  // rest of payload: slot number, 256-byte record
// 8 bytes: byte 1 LAN-driver version; bytes 4-5 u16 model; bytes 6-7 s16 software version
inline constexpr std::uint8_t kRecIdentification = 18;
inline constexpr std::size_t kIdentificationSize = 8;
inline constexpr std::uint8_t kRecSkipWord = 192;  // 8 bytes, second word unused
// Device error codes 1..6 arrive as general records with those codes.

// ---- Display scan payloads --------------------------------------------------------------------
// 4 bytes: status (byte 0; 0 = accepted). Otherwise a column: u16 index, H pixel bytes, filler
// up to E = H + 2 rounded up to a multiple of 4.
inline constexpr std::size_t kScanStatusSize = 4;
inline constexpr std::size_t kScanColumnHeader = 2;

// ---- Recorder commands (5 bytes: code, sub-command, row, 2 filler bytes) ---------------------
inline constexpr std::size_t kRecorderCommandSize = 5;
inline constexpr std::uint8_t kRecorderStart = 13;  // first byte of the first request
inline constexpr std::uint8_t kRecorderNext = 0;    // first byte of every later request
inline constexpr std::uint8_t kRecorderList = 1;    // sub-command: list entries
inline constexpr std::uint8_t kRecorderCopy = 2;    // sub-command: copy recording n (byte 2)
inline constexpr std::uint8_t kRecorderFiller = 0;

// ---- Recorder records (low 16 bits of the first word; the high 16 bits are a parameter) --------
inline constexpr std::uint16_t kRecRecorderAccepted = 0;  // 4 bytes, no treatment
inline constexpr std::uint16_t kRecGripMove = 2;          // 4 bytes: parameter moves S_Grip right
inline constexpr std::uint16_t kRecEndOfList = 6;    // 4 bytes: end of the list, or no file to copy
inline constexpr std::uint16_t kRecListEntry = 269;  // 0x010D, 32 bytes: word, 28-byte name
inline constexpr std::uint16_t kRecFileHeader = 525;  // 0x020D, 8 bytes (below)
inline constexpr std::uint16_t kRecFileData = 781;    // 0x030D, 4100 bytes (below)
inline constexpr std::size_t kRecorderWordSize = 4;
inline constexpr std::size_t kListEntrySize = 32;
inline constexpr std::size_t kListNameSize = 28;  // Windows-1252 text, ends at a zero byte
// File header: offset 2 unused byte, offset 3 recording flags, offset 4 u32 length in units.
inline constexpr std::size_t kFileHeaderSize = 8;
inline constexpr std::size_t kFileHeaderFlags = 3;
inline constexpr std::size_t kFileHeaderUnits = 4;
// File data: offset 2 u16 sequence (position in units, modulo 65536), offset 4 the data.
inline constexpr std::size_t kFileDataSize = 4100;
inline constexpr std::size_t kFileDataSequence = 2;
inline constexpr std::size_t kFileDataOffset = 4;
inline constexpr std::size_t kFileDataBytes = 4096;
inline constexpr std::size_t kRecorderUnitBytes = 256;  // lengths and sequences count these
inline constexpr std::uint32_t kUnitsPerDataRecord = 16;

// Recording flags (byte 3 of the file header)
inline constexpr std::uint8_t kFlagTwoHalves = 0x01;      // audio: 2 blocks; screen: 128 pad bytes
inline constexpr std::uint8_t kFlagSixteenBlocks = 0x04;  // audio: 16 blocks; screen: 32 per column
inline constexpr std::uint8_t kFlagScreen = 0x20;         // screen recording, else audio
inline constexpr int kFlagRateShift = 6;                  // rate code r = flags >> 6

}  // namespace wire
