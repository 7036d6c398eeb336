// Blocks from get_memory, and the out-of-memory path when the heap refuses one.

#include "fatal/memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "testsupport/fatal_child.h"

namespace {

using fatal_test::ChildDirectory;
using fatal_test::Outcome;

TEST(GetMemory, ServesTheLargestBlockAndFreesIt) {
  auto* block = static_cast<unsigned char*>(get_memory(65535));
  ASSERT_NE(block, nullptr);
  std::memset(block, 0xA5, 65535);  // the whole block is ours (the sanitizers check)
  EXPECT_EQ(block[65534], 0xA5);
  free_memory(block);
  free_memory(nullptr);
}

TEST(GetMemory, ClearedRefusalRefusesNothing) {
  refuse_memory_request(1);
  refuse_memory_request(0);
  void* block = get_memory(16);
  EXPECT_NE(block, nullptr);
  free_memory(block);
}

void* g_kept = nullptr;  // the first buffer, still held when the second is refused

struct RefusalCase {
  const char* name;
  void (*run)();
};

// Test output names the case rather than dumping its bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) {
  *os << c.name;
}

const RefusalCase kRefusals[] = {
    {"zero_bytes", [] { get_memory(0); }},
    {"second_record_buffer",
     [] {
       refuse_memory_request(2);
       g_kept = get_memory(32983);
       std::memset(g_kept, 0, 32983);
       get_memory(32983);
     }},
};

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, EndsThroughTheOutOfMemoryScreenWithOneLogLine) {
  ChildDirectory dir;
  fatal_test::ChildSetup setup;
  setup.keys = {' '};
  const Outcome out = dir.run(GetParam().run, setup);

  EXPECT_EQ(out.status, 90);
  EXPECT_EQ(ChildDirectory::read(dir.log_path()),
            "01-MAR-93 13:45:36 There is not enough memory to continue.\r\n");
  ASSERT_TRUE(out.dumped);
  EXPECT_EQ(out.screen.text(11), fatal_test::window_row("There is not enough memory to continue."));
  EXPECT_EQ(out.screen.takes, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, Refusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
