// The host BBS's records as PELRIX reads and writes them: byte arrays with fixed
// offsets, little-endian numbers, and the key layouts of the three host files.
//
// Host files, all in the host directory (record-manager files):
//   GALMSG.DAT  messages. Variable-length records, 215 bytes of fields, 32983 at most
//               (215 + 32768 text). Page size 4096.
//     key 0  message number: offset 0, 4 bytes, unsigned binary, unique.
//     key 1  to-user: offset 4, 30 bytes, zstring, case-insensitive, duplicates.
//     key 2  destination: offset 64, 30 bytes, zstring, case-insensitive, duplicates,
//            segmented; then the message number: offset 0, 4 bytes, unsigned binary,
//            duplicates. Its key value is 34 bytes.
//   GALMHS.DAT  the MHS gateway's record of each imported message. Fixed 338 bytes.
//     key 0  message number: offset 0, 4 bytes, unsigned binary, unique.
//   BBSVBL.DAT  the host's variables. Fixed 1300 bytes; PELRIX uses the record "key".
//     key 0  offset 0, 8 bytes, zstring, unique.
// Offsets here are 0-based; a record-manager key position is the offset + 1.
#pragma once

#include <cstdint>

namespace host {

// Record lengths, as the files are opened.
inline constexpr std::uint16_t kMessageLength = 32983;
inline constexpr std::uint16_t kGatewayLength = 338;
inline constexpr std::uint16_t kVariablesLength = 1300;

// MessageRecord (GALMSG.DAT).
inline constexpr int kMessageFixedLength = 215;
inline constexpr int kMsgNumber = 0;         // 32-bit
inline constexpr int kMsgToUser = 4;         // text 30
inline constexpr int kMsgFromUser = 34;      // text 30
inline constexpr int kMsgDestination = 64;   // text 30
inline constexpr int kMsgSubject = 94;       // text 30
inline constexpr int kMsgDate = 202;         // DOS packed date
inline constexpr int kMsgTime = 204;         // DOS packed time
inline constexpr int kMsgWord206 = 206;      // written as 0
inline constexpr int kMsgWord208 = 208;      // written as 0x0200
inline constexpr int kMsgText = 215;         // message text
inline constexpr int kMsgFieldWidth = 30;    // width of the four text fields
inline constexpr int kMsgTextLimit = 16384;  // text bytes read from a mail file
inline constexpr int kDestinationKey = 2;
inline constexpr int kDestinationKeyLength = 34;

// GatewayRecord (GALMHS.DAT).
inline constexpr int kGwNumber = 0;  // 32-bit
inline constexpr int kGwSender = 4;  // text 256
inline constexpr int kGwSenderWidth = 256;

// VariablesRecord (BBSVBL.DAT).
inline constexpr int kVblKey = 0;  // zstring 8, the value "key"
inline constexpr int kVblKeyLength = 8;
inline constexpr int kVblLastMessage = 450;   // 32-bit, number of the last message
inline constexpr int kVblMessageCount = 456;  // 16-bit, wraps at 65536

// Little-endian access to a record's bytes.
inline std::uint16_t get_le16(const std::uint8_t* record, int offset) {
  return static_cast<std::uint16_t>(record[offset] | (record[offset + 1] << 8));
}
inline std::uint32_t get_le32(const std::uint8_t* record, int offset) {
  return static_cast<std::uint32_t>(record[offset]) |
         static_cast<std::uint32_t>(record[offset + 1]) << 8 |
         static_cast<std::uint32_t>(record[offset + 2]) << 16 |
         static_cast<std::uint32_t>(record[offset + 3]) << 24;
}
inline void put_le16(std::uint8_t* record, int offset, std::uint16_t value) {
  record[offset] = static_cast<std::uint8_t>(value & 0xFF);
  record[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}
inline void put_le32(std::uint8_t* record, int offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) record[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A text field of a record, for the text helpers (which take char).
inline char* text_at(std::uint8_t* record, int offset) {
  return reinterpret_cast<char*>(record + offset);
}
inline const char* text_at(const std::uint8_t* record, int offset) {
  return reinterpret_cast<const char*>(record + offset);
}

// Key segments of the host files, in the record manager's Create layout.
struct KeySegment {
  std::uint16_t position;  // 1-based
  std::uint16_t length;
  std::uint16_t flags;
  std::uint8_t type;  // extended type
};

inline constexpr std::uint16_t kKeyDuplicates = 0x001;
inline constexpr std::uint16_t kKeyModifiable = 0x002;
inline constexpr std::uint16_t kKeySegmented = 0x010;
inline constexpr std::uint16_t kKeyExtended = 0x100;
inline constexpr std::uint16_t kKeyNoCase = 0x400;
inline constexpr std::uint8_t kTypeZstring = 11;
inline constexpr std::uint8_t kTypeUnsigned = 14;

inline constexpr KeySegment kMessageKeys[] = {
    {1, 4, kKeyExtended, kTypeUnsigned},
    {5, 30, kKeyDuplicates | kKeyModifiable | kKeyExtended | kKeyNoCase, kTypeZstring},
    {65, 30, kKeyDuplicates | kKeyModifiable | kKeySegmented | kKeyExtended | kKeyNoCase,
     kTypeZstring},
    {1, 4, kKeyDuplicates | kKeyModifiable | kKeyExtended, kTypeUnsigned},
};
inline constexpr int kMessageKeyCount = 3;
inline constexpr KeySegment kGatewayKeys[] = {{1, 4, kKeyExtended, kTypeUnsigned}};
inline constexpr KeySegment kVariablesKeys[] = {{1, 8, kKeyExtended, kTypeZstring}};

}  // namespace host
