// Opening, closing and selecting files, key sizing, and the presence test.
#include <cstring>
#include <vector>

#include "db/btv_layer.h"
#include "testsupport/btv_fixture.h"

namespace {

using btv_test::kSegmented;
using btv_test::LayerTest;
using btv_test::Segment;

// Stat data as the record manager returns it, for the key sizing alone.
std::vector<std::uint8_t> stat_data(std::uint16_t keys, const std::vector<Segment>& segments) {
  std::vector<std::uint8_t> bytes(kBtvStatLength, 0);
  btv_test::put_word(bytes, 4, keys);
  for (std::size_t i = 0; i < segments.size(); ++i) {
    btv_test::put_word(bytes, 16 + 16 * i + 2, segments[i].length);
    btv_test::put_word(bytes, 16 + 16 * i + 4, segments[i].flags);
  }
  return bytes;
}

struct SizingCase {
  const char* what;
  std::uint16_t keys;
  std::vector<Segment> segments;
  std::vector<std::int16_t> lengths;  // the first entries of key_lengths
  std::uint16_t buffer_size;
};

TEST(KeySizing, SumsSegmentsAndTakesTheLongestKey) {
  std::vector<Segment> twenty_four(24, Segment{1, 3, 0});
  twenty_four[7].length = 9;
  std::vector<Segment> thirty(30, Segment{1, 2, 0});
  const SizingCase cases[] = {
      {"no keys", 0, {}, {0, 0}, 1},
      {"one key", 1, {{1, 4, 0}}, {4, 0}, 5},
      {"segmented key first", 2, {{1, 4, kSegmented}, {9, 6, 0}, {5, 2, 0}}, {10, 2, 0}, 11},
      {"longest key last",
       2,
       {{1, 2, 0}, {3, 5, kSegmented}, {9, 1, kSegmented}, {12, 7, 0}},
       {2, 13, 0},
       14},
      {"24 keys", 24, twenty_four, {3, 3, 3, 3, 3, 3, 3, 9, 3}, 10},
      {"more keys than key_lengths holds", 30, thirty, {2, 2}, 3},
      // 0x60 at offset 5 is the file version; the segment block after the one key is not
      // a key (as the bytes of an ACS would not be).
      {"a file version beside the key count", 0x6001, {{1, 4, 0}, {1, 9, 0}}, {4, 0}, 5},
  };
  for (const SizingCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> stat = stat_data(c.keys, c.segments);
    std::int16_t lengths[kBtvMaxKeys + 4];
    for (std::int16_t& l : lengths) l = -7;
    EXPECT_EQ(btv_size_keys(stat.data(), lengths), c.buffer_size);
    for (std::size_t k = 0; k < c.lengths.size(); ++k) EXPECT_EQ(lengths[k], c.lengths[k]);
    for (int k = kBtvMaxKeys; k < kBtvMaxKeys + 4; ++k) EXPECT_EQ(lengths[k], -7);
  }
}

TEST_F(LayerTest, OpenSizesSegmentedKeysFromTheFileAndReadsByThem) {
  btv_test::create_file("SEG.DAT", 20, {{1, 4, kSegmented}, {11, 6, 0}, {5, 2, 0}});
  BtvFile* file = open_file("SEG.DAT", 20);
  EXPECT_EQ(current_file, file);
  EXPECT_EQ(selection_stack[0], file);
  EXPECT_EQ(file->key_lengths[0], 10);
  EXPECT_EQ(file->key_lengths[1], 2);
  EXPECT_EQ(file->record_length, 20);

  std::vector<std::uint8_t> rec = btv_test::record(20, "ABCDxy....uvwxyz");
  ASSERT_EQ(btv_insert(rec.data()), 1);
  // The key value of key 0 is bytes 1-4 followed by bytes 11-16.
  const char key[] = "ABCDuvwxyz";
  std::vector<std::uint8_t> got(20, 0);
  btv_get(got.data(), key, 0, 5);
  EXPECT_EQ(got, rec);
  EXPECT_EQ(btv_data_length(), 20);
}

TEST_F(LayerTest, AFileWithoutKeysWorksWithItsOneByteKeyBuffer) {
  // Under the address sanitizer, a key area larger than its 1 byte would be caught here.
  btv_test::create_file("PLAIN.DAT", 8, {});
  BtvFile* file = open_file("PLAIN.DAT", 8);
  for (std::int16_t length : file->key_lengths) EXPECT_EQ(length, 0);
  std::vector<std::uint8_t> rec = btv_test::record(8, "plain");
  btv_insert_strict(rec.data());
  std::vector<std::uint8_t> got(8, 0);
  EXPECT_EQ(btv_step(got.data(), 33), 1);  // Step First
  EXPECT_EQ(got, rec);
  EXPECT_EQ(btv_record_count(), 1);
}

TEST_F(LayerTest, OpenFailureNamesTheFileAsGiven) {
  EXPECT_FATAL(btv_open("missing.dat", 10), "BTRIEVE OPEN ERROR 12 ON FILE \"missing.dat\"");
}

// A caller that reports a file it cannot open gets nothing and the status, and the
// program goes on with no file current; one that opens works as any other.
TEST_F(LayerTest, TryOpenGivesTheStatusInsteadOfEnding) {
  EXPECT_EQ(btv_try_open("missing.dat", 10), nullptr);
  EXPECT_EQ(btv_status, 12);
  EXPECT_EQ(current_file, nullptr);
  btv_test::create_file("A.DAT", 8, {{1, 4, 0}});
  btv_set_open_mode(kBtvOpenReadOnly);
  BtvFile* a = btv_try_open("A.DAT", 8);
  btv_set_open_mode(0);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(current_file, a);
  EXPECT_EQ(a->key_lengths[0], 4);
  std::vector<std::uint8_t> got(8, 0);
  EXPECT_EQ(btv_step(got.data(), 33), 0);  // an empty file, read-only: no record
  btv_close(a);
}

// Standard error (not a terminal here) gets the message with the status in words and the
// host path tried; the log keeps the message alone.
TEST_F(LayerTest, FailuresAreExplainedOnStandardError) {
  btv_test::prepare_death_test();
  EXPECT_EXIT(
      {
        btv_test::quiet_fatal_screen();
        btv_open("missing.dat", 10);
      },
      ::testing::ExitedWithCode(90),
      "^BTRIEVE OPEN ERROR 12 ON FILE \"missing\\.dat\" \\(status 12: file not found: "
      "/[^ ]*/pelrix_db_[^/ ]*/missing\\.dat\\)\n$");
  EXPECT_EQ(btv_test::child_messages(),
            std::vector<std::string>{"BTRIEVE OPEN ERROR 12 ON FILE \"missing.dat\""});

  btv_test::prepare_death_test();
  EXPECT_EXIT(
      {
        btv_test::quiet_fatal_screen();
        btv_open("C:\\HOST\\X.DAT", 10);
      },
      ::testing::ExitedWithCode(90),
      "\\(status 11: invalid file name: no host path for C:\\\\HOST\\\\X\\.DAT\\)\n$");
  btv_test::child_messages();

  btv_test::create_file("A.DAT", 8, {{1, 4, 0}});
  BtvFile* a = open_file("A.DAT", 8);
  btv_test::prepare_death_test();
  EXPECT_EXIT(
      {
        btv_test::quiet_fatal_screen();
        std::memset(a->position, 0, sizeof a->position);
        btv_close(a);
      },
      ::testing::ExitedWithCode(90),
      "^BTRIEVE CLOSE ERROR 3 ON FILE \"A\\.DAT\" \\(status 3: file not open: /[^ "
      "]*/A\\.DAT\\)\n$");
  btv_test::child_messages();
}

TEST_F(LayerTest, WithoutTheRecordManagerTheFirstOpenAsksForIt) {
  // The file does not exist: had the Open reached the record manager, the message would
  // be an OPEN error.
  EXPECT_FATAL(
      {
        platform::set_record_manager_present(false);
        btv_open("NONE.DAT", 10);
      },
      "Run BTRIEVE /P:2048 first, before running this program!");
}

TEST_F(LayerTest, OnceAbsenceIsReportedCallsReturnAtOnce) {
  platform::set_record_manager_present(false);
  btrieve_absent = true;
  btv_status = 77;
  last_data_length = 33;
  int calls = platform::record_manager_calls();
  std::uint8_t data[4];
  EXPECT_EQ(btv_call(12, data, nullptr, 0, 4), 0);
  EXPECT_EQ(platform::record_manager_calls(), calls);
  EXPECT_EQ(btv_status, 77);
  EXPECT_EQ(last_data_length, 33);
}

TEST_F(LayerTest, PresenceIsTestedOnlyUntilItPasses) {
  btv_test::create_file("ONE.DAT", 8, {{1, 4, 0}});
  EXPECT_TRUE(btrieve_present);
  platform::set_record_manager_present(false);
  BtvFile* file = open_file("ONE.DAT", 8);
  EXPECT_EQ(current_file, file);
}

TEST_F(LayerTest, EleventhSelectDropsTheFirstAndRestoreRepeatsTheLast) {
  BtvFile files[11];
  for (BtvFile& f : files) btv_select(&f);
  EXPECT_EQ(current_file, &files[10]);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(selection_stack[i], &files[10 - i]) << i;

  btv_restore();
  EXPECT_EQ(current_file, &files[9]);
  EXPECT_EQ(selection_stack[8], &files[1]);
  EXPECT_EQ(selection_stack[9], &files[1]);
}

TEST_F(LayerTest, SelectingTheCurrentFilePushesItAgain) {
  BtvFile a, b;
  btv_select(&a);
  btv_select(&b);
  btv_select(&b);
  btv_restore();
  EXPECT_EQ(current_file, &b);
  btv_restore();
  EXPECT_EQ(current_file, &a);
}

TEST_F(LayerTest, CloseOfNullDoesNothing) {
  int calls = platform::record_manager_calls();
  btv_close(nullptr);
  EXPECT_EQ(platform::record_manager_calls(), calls);
  EXPECT_EQ(current_file, nullptr);
}

TEST_F(LayerTest, CloseReleasesTheFileAndTakesItOffTheSelectionStack) {
  btv_test::create_file("A.DAT", 8, {{1, 4, 0}});
  btv_test::create_file("B.DAT", 8, {{1, 4, 0}});
  BtvFile* a = open_file("A.DAT", 8);
  BtvFile* b = open_file("B.DAT", 8);
  btv_select(a);
  close_file(b);
  EXPECT_EQ(current_file, nullptr);
  for (BtvFile* entry : selection_stack) EXPECT_NE(entry, b);
  btv_restore();  // a was selected twice: the older entry is left
  EXPECT_EQ(current_file, a);
  EXPECT_EQ(btv_record_count(), 0);
  // The closed file can be opened again: the record manager let go of it.
  BtvFile* again = open_file("B.DAT", 8);
  EXPECT_EQ(btv_record_count(), 0);
  EXPECT_EQ(current_file, again);
}

TEST_F(LayerTest, FailedCreateAndCloseNameTheirFile) {
  btv_test::create_file("A.DAT", 8, {{1, 4, 0}});
  // The scratch record takes the new file's name for the message (-1: keep an existing file).
  EXPECT_FATAL(btv_test::create_file("A.DAT", 8, {{1, 4, 0}}, 0, -1),
               "BTRIEVE CREATE ERROR 59 ON FILE \"A.DAT\"");
  BtvFile* a = open_file("A.DAT", 8);
  EXPECT_FATAL(
      {
        std::memset(a->position, 0, sizeof a->position);  // a block the manager never filled
        btv_close(a);
      },
      "BTRIEVE CLOSE ERROR 3 ON FILE \"A.DAT\"");
}

TEST_F(LayerTest, StatLeavesAsMuchAsTheOwnBufferHoldsInIt) {
  // Stat data of two keys is 48 bytes; the file's own buffer holds 20.
  btv_test::create_file("S.DAT", 20, {{1, 4, 0}, {5, 2, btv_test::kDuplicates}});
  BtvFile* file = open_file("S.DAT", 20);
  btv_stat(665);
  EXPECT_EQ(btv_status, 0);
  EXPECT_EQ(btv_data_length(), 20);
  EXPECT_EQ(btv_word(file->data_buffer), 20);      // record length
  EXPECT_EQ(btv_word(file->data_buffer + 4), 2);   // keys
  EXPECT_EQ(btv_word(file->data_buffer + 18), 4);  // length of the first segment
  EXPECT_EQ(file->data_buffer[19], 0);             // the end mark of the short area
}

}  // namespace
