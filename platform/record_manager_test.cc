// The record manager behind the parameter block: DOS names mapped for Open and Create,
// the status written through the block, and the presence seam.
#include "platform/record_manager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

#include "testsupport/temp_dir.h"

namespace {

class RecordManagerTest : public testsupport::InTempDir {
 protected:
  RecordManagerTest() : InTempDir("pelrix_rm_") {}

  // One call through the block, as the layer builds it.
  std::uint16_t call(std::uint16_t operation, void* data, std::uint16_t& length, const char* key,
                     std::int8_t key_number = 0) {
    std::uint16_t status = 0xFFFF;
    platform::BtrieveParams p{};
    p.data = data;
    p.data_length = length;
    p.position_38 = position_ + 38;
    p.position = position_;
    p.operation = operation;
    p.key = const_cast<char*>(key);
    p.key_length = 255;
    p.key_number = static_cast<std::uint8_t>(key_number);
    p.status = &status;
    p.interface_id = 0x6176;
    platform::record_manager_call(p);
    length = p.data_length;
    return status;
  }

  std::uint16_t create(const char* name) {
    // 8-byte records, one key of 4 bytes at position 1.
    std::uint8_t spec[32] = {8, 0, 0, 2, 1, 0};
    spec[16] = 1;
    spec[18] = 4;
    std::uint16_t length = sizeof spec;
    return call(14, spec, length, name);
  }

  std::uint8_t position_[128] = {};
};

TEST_F(RecordManagerTest, OpenFindsTheFileWhateverTheCaseOfItsDosName) {
  ASSERT_EQ(create("MAIL.DAT"), 0);
  EXPECT_TRUE(std::filesystem::exists("MAIL.DAT"));
  std::uint16_t length = 8;
  ASSERT_EQ(call(0, nullptr, length, "mail.dat"), 0);

  std::uint8_t rec[8] = {'A', 'B', 'C', 'D', 1, 2, 3, 4};
  std::uint8_t key[4] = {};
  length = 8;
  EXPECT_EQ(call(2, rec, length, reinterpret_cast<char*>(key)), 0);
  length = 0;
  EXPECT_EQ(call(1, nullptr, length, nullptr), 0);
}

TEST_F(RecordManagerTest, NamesThatGiveNoHostPathAreInvalidFileNames) {
  std::uint16_t length = 8;
  EXPECT_EQ(call(0, nullptr, length, "C:\\BBS\\MAIL.DAT"), 11);
  EXPECT_EQ(create("C:MAIL.DAT"), 11);
  std::string too_long(300, 'A');
  EXPECT_EQ(call(0, nullptr, length, too_long.c_str()), 11);
}

TEST_F(RecordManagerTest, TheNameEndsAtABlank) {
  ASSERT_EQ(create("SHORT.DAT trailing words"), 0);
  EXPECT_TRUE(std::filesystem::exists("SHORT.DAT"));
}

}  // namespace
