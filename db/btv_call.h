// The parameter block of the record-manager call and the one place that issues it.
// Every operation of the Btrieve file layer reaches the record manager through btv_call.
#pragma once

#include <cstdint>
#include <string>

#include "db/btrieve.h"
#include "platform/record_manager.h"

// Built afresh on the stack for each call: data area and length, the two pointers into
// the current file's position block, operation, key area, key length 255, key number
// byte, pointer to btv_status, interface identifier. On this 64-bit build the pointers
// are native pointers; order and meaning of the fields are those of the DOS block.
using BtvParams = platform::BtrieveParams;

inline constexpr std::uint16_t kBtvInterfaceId = 0x6176;
inline constexpr std::uint8_t kBtvKeyAreaLength = 255;

// Btrieve status codes the layer acts on.
inline constexpr std::uint16_t kBtvKeyNotFound = 4;
inline constexpr std::uint16_t kBtvDuplicateKey = 5;
inline constexpr std::uint16_t kBtvEndOfFile = 9;
inline constexpr std::uint16_t kBtvNoTransaction = 39;
inline constexpr std::uint16_t kBtvDataBufferShort = 22;

// Operation codes the layer issues itself.
inline constexpr std::int16_t kBtvOpen = 0;
inline constexpr std::int16_t kBtvClose = 1;
inline constexpr std::int16_t kBtvInsert = 2;
inline constexpr std::int16_t kBtvUpdate = 3;
inline constexpr std::int16_t kBtvDelete = 4;
inline constexpr std::int16_t kBtvCreate = 14;
inline constexpr std::int16_t kBtvStat = 15;
inline constexpr std::int16_t kBtvBeginTransaction = 19;
inline constexpr std::int16_t kBtvEndTransaction = 20;
inline constexpr std::int16_t kBtvAbortTransaction = 21;
inline constexpr std::int16_t kBtvGetPosition = 22;
inline constexpr std::int16_t kBtvGetDirect = 23;
inline constexpr std::int16_t kBtvStepNext = 24;
inline constexpr std::int16_t kBtvKeyOnlyBias = 50;

// Gives the fatal handler what explains the failure of the last call on the file of that
// DOS name, for its line on standard error: btv_status in words and the host path tried.
void btv_explain_failure(const char* name);
// The same words, for a caller that keeps them.
std::string btv_failure_text(const char* name);

// Keeps what explains the failure of the last call on the current file (for
// btv_held_explanation) and gives its status.
std::uint16_t btv_hold_refusal(std::uint16_t status);
