// Statuses a caller absorbs or reports: record lengths (22), files that cannot be used
// (12, 30, 46), other users (85, 88), and transactions over several files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "recman/recman.h"
#include "testsupport/recman_calls.h"

namespace recman {
namespace {

using test::Block;

// These operations belong to the Engine and not to one file, so they get no position block,
// buffers or key.
std::int16_t transaction(Engine& e, int op) {
  return e.call(op, nullptr, nullptr, nullptr, nullptr, 0);
}

// The count is read from bytes 6 to 9 of the Stat data, lowest byte first: 02 00 00 00 is 2
// records.
std::uint32_t record_count(Block& b) {
  std::uint8_t stat[kStatDataLength];
  EXPECT_EQ(b.op(kStat, stat, sizeof stat), kSuccess);
  return static_cast<std::uint32_t>(stat[6] | (stat[7] << 8) | (stat[8] << 16) | (stat[9] << 24));
}

TEST(RecordLength, VariableRecordsAndShortAreas) {
  test::ScratchDir dir;
  Engine e;
  std::string path = dir.file("GALMSG.DAT");
  // The message file: a fixed part of 215 bytes, records up to 32983 bytes.
  ASSERT_EQ(test::create(e, path, test::file_spec(215, {{{1, 4, 0, kInteger}}}, kVariableLength)),
            kSuccess);
  Block b{e};
  ASSERT_EQ(b.open(path), kSuccess);
  // 32983 is the fixed part of 215 bytes plus 32768 bytes of variable part.
  std::string big(32983, 'x');
  // A running alphabet makes a lost or shifted piece show up in the comparison, which a string of
  // equal letters would hide unless its length changed.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  // The key is the four-byte integer at the start of the record, so the pattern is overwritten
  // there with the value 1.
  big.replace(0, 4, test::le(1, 4));
  ASSERT_EQ(b.insert(big), kSuccess);
  ASSERT_EQ(b.insert(test::le(2, 4) + std::string(211, 'f')), kSuccess);  // the fixed part only

  std::string record;
  ASSERT_EQ(b.get(kGetEqual, 0, test::le(1, 4), &record, 40000), kSuccess);
  EXPECT_EQ(record, big);
  // Too small an area: as much as fits, with its length, and 22; the record is current.
  ASSERT_EQ(b.get(kGetEqual, 0, test::le(1, 4), &record, 1000), kDataBufferLength);
  EXPECT_EQ(b.length, 1000);
  EXPECT_EQ(record, big.substr(0, 1000));
  // Going on to record 2 proves that the read that gave 22 did set the position. It also makes
  // record 2 current for the update below.
  EXPECT_EQ(b.get(kGetNext, 0, {}, &record), kSuccess);
  EXPECT_EQ(record.size(), 215u);
  // Insert or update shorter than the fixed part writes nothing.
  std::string shorter = test::le(3, 4) + std::string(100, 's');
  EXPECT_EQ(b.insert(shorter), kDataBufferLength);
  // Record 2 is current here, so the refusal comes from the length, 104 bytes against 215, and not
  // from a missing position.
  EXPECT_EQ(b.update(shorter), kDataBufferLength);
  EXPECT_EQ(record_count(b), 2u);
  // Record 2 is read back to show that the refused update did not shorten it.
  EXPECT_EQ(b.get(kGetEqual, 0, test::le(2, 4), &record), kSuccess);
  EXPECT_EQ(record.size(), 215u);
}

TEST(RecordLength, BlankTruncationDropsTrailingBlanksOfTheVariablePart) {
  test::ScratchDir dir;
  Engine e;
  std::string path = dir.file("TRUNC.DAT");
  ASSERT_EQ(
      test::create(e, path, test::file_spec(4, {{{1, 4}}}, kVariableLength | kBlankTruncation)),
      kSuccess);
  Block b{e};
  ASSERT_EQ(b.open(path), kSuccess);
  // Of these 11 bytes the last 3 are trailing blanks and go. The two blanks after "k1" stay,
  // because they lie inside the fixed part and text follows them.
  ASSERT_EQ(b.insert("k1  text   "), kSuccess);
  // All 8 bytes after the fixed part are blank, so cutting stops at 4 bytes and leaves the key
  // whole.
  ASSERT_EQ(b.insert("k2          "), kSuccess);
  std::string record;
  ASSERT_EQ(b.get(kGetEqual, 0, "k1  ", &record), kSuccess);
  EXPECT_EQ(record, "k1  text");
  ASSERT_EQ(b.get(kGetEqual, 0, "k2  ", &record), kSuccess);
  EXPECT_EQ(record, "k2  ");  // never shorter than the fixed part
}

TEST(Files, ThatCannotBeOpened) {
  test::ScratchDir dir;
  Engine e;
  Block b{e};
  EXPECT_EQ(b.open(dir.file("MISSING.DAT")), kFileNotFound);
  EXPECT_EQ(b.open(""), kInvalidFileName);
  std::ofstream(dir.file("TEXT.DAT")) << "This is not a database, just some text that is long "
                                         "enough to hold an SQLite header and more.";
  EXPECT_EQ(b.open(dir.file("TEXT.DAT")), kNotRecordManagerFile);
  // SQLite itself takes a file of zero bytes for a new, empty database, so the engine has to turn
  // it down by other means.
  std::ofstream(dir.file("EMPTY.DAT")).flush();
  EXPECT_EQ(b.open(dir.file("EMPTY.DAT")), kNotRecordManagerFile);
  // A sound SQLite database with a table called record, but without the engine's mark: a familiar
  // table name must not be enough.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(dir.file("OTHER.DB").c_str(), &db), SQLITE_OK);
  sqlite3_exec(db, "CREATE TABLE record(position INTEGER PRIMARY KEY, data BLOB)", nullptr, nullptr,
               nullptr);
  sqlite3_close(db);
  EXPECT_EQ(b.open(dir.file("OTHER.DB")), kNotRecordManagerFile);
  // The failed opens left nothing attached: ten files still fit, the eleventh does not.
  auto spec = test::file_spec(4, {{{1, 4}}});
  // One block more than the limit, so that the last pass of the loop meets the full table.
  // Creating that last file still succeeds; only its open is refused.
  std::vector<Block> blocks(kMaxOpenFiles + 1, Block{e});
  for (int i = 0; i <= kMaxOpenFiles; ++i) {
    std::string name = dir.file("F" + std::to_string(i) + ".DAT");
    ASSERT_EQ(test::create(e, name, spec), kSuccess);
    EXPECT_EQ(blocks[static_cast<std::size_t>(i)].open(name),
              i < kMaxOpenFiles ? kSuccess : kFileTableFull);
  }
  // A block the engine never filled, or one closed, is not open.
  std::uint8_t stranger[kPositionBlockSize] = {'R', 'c', 'P', 'B'};
  std::uint16_t length = 0;
  // The block was filled by the test and not by an Open, so its contents must not be accepted as
  // those of an open file.
  EXPECT_EQ(e.call(kGetFirst, stranger, nullptr, &length, nullptr, 0), kFileNotOpen);
  ASSERT_EQ(blocks[0].close(), kSuccess);
  // The first close must leave the block marked as no longer open, so a second one is an error and
  // not a repeated success.
  EXPECT_EQ(blocks[0].close(), kFileNotOpen);
}

// Statuses 2 and 25 stand for many failures; the reason line says which one it was.
TEST(Files, BroadStatusesComeWithWhatFailed) {
  test::ScratchDir dir;
  Engine e;
  std::string path = dir.file("CUT.DAT");
  ASSERT_EQ(test::create(e, path, test::file_spec(400, {{{1, 4, 0, kUnsignedBinary}}})), kSuccess);
  {
    Block b{e};
    ASSERT_EQ(b.open(path), kSuccess);
    // 200 records of 400 bytes make 80000 bytes of data, so cutting the file in half is sure to
    // take away pages that a full walk needs.
    for (std::uint32_t i = 0; i < 200; ++i) {
      ASSERT_EQ(b.insert(test::le(i, 4) + std::string(396, static_cast<char>('a' + i % 26))),
                kSuccess);
    }
  }
  // Cut off in the middle, as a copy that ran out of room leaves it.
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(std::filesystem::file_size(path) / 2)), 0);
  Block b{e};
  std::int16_t status = b.open(path);
  // The damage may show at the open or only at a later read, so the walk goes on until some call
  // fails. Reaching the end of the file would be the wrong result here.
  for (int op = kGetFirst; status == kSuccess; op = kGetNext) status = b.get(op, 0);
  EXPECT_EQ(status, kIoError);
  EXPECT_EQ(e.last_reason(), "file cut off or damaged");
  // The next call starts with no reason of its own.
  EXPECT_EQ(b.open(dir.file("NONE.DAT")), kFileNotFound);
  // The reason of the damaged file must be gone by now: this failure has none, and the old words
  // would mislead.
  EXPECT_EQ(e.last_reason(), "");

  // A file cannot be made below something that is not a directory.
  std::ofstream(dir.file("PLAIN")) << "x";
  // The status tells only that the creation failed. The reason has to carry the system's own words
  // for a path that leads through a plain file.
  EXPECT_EQ(test::create(e, dir.file("PLAIN") + "/NEW.DAT", test::file_spec(4, {{{1, 4}}})),
            kCreateIoError);
  EXPECT_EQ(e.last_reason(), "not a directory");
}

TEST(Files, ReadOnlyModeRefusesWrites) {
  test::ScratchDir dir;
  Engine e;
  std::string path = dir.file("RO.DAT");
  ASSERT_EQ(test::create(e, path, test::file_spec(4, {{{1, 4, kModifiable}}})), kSuccess);
  // Both blocks belong to one Engine and one file, so the test shows that read-only mode holds for
  // the block and does not spread to the writer.
  Block writer{e}, reader{e};
  ASSERT_EQ(writer.open(path), kSuccess);
  ASSERT_EQ(writer.insert("aaaa"), kSuccess);
  ASSERT_EQ(reader.open(path, kOpenReadOnly), kSuccess);
  EXPECT_EQ(reader.insert("bbbb"), kAccessDenied);
  // Reading works in this mode, and it gives the reader a current record, so the two refusals
  // below cannot come from a missing position.
  ASSERT_EQ(reader.get(kGetFirst, 0), kSuccess);
  EXPECT_EQ(reader.update("cccc"), kAccessDenied);
  EXPECT_EQ(reader.op(kDelete, nullptr, 0), kAccessDenied);
}

TEST(Files, ReadOnlyFilesRefuseWrites) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes to read-only files";
  test::ScratchDir dir;
  Engine e;
  std::string path = dir.file("RO.DAT");
  ASSERT_EQ(test::create(e, path, test::file_spec(4, {{{1, 4, kModifiable}}})), kSuccess);
  Block writer{e};
  ASSERT_EQ(writer.open(path), kSuccess);
  ASSERT_EQ(writer.insert("aaaa"), kSuccess);
  // The file is closed before its permissions change, so the open below meets the read-only file
  // afresh.
  ASSERT_EQ(writer.close(), kSuccess);
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  Block b{e};
  // A normal open of a file that cannot be written succeeds. The refusal comes only with the first
  // write.
  ASSERT_EQ(b.open(path), kSuccess);
  ASSERT_EQ(b.get(kGetFirst, 0), kSuccess);  // reading still works
  EXPECT_EQ(b.insert("dddd"), kAccessDenied);
  ASSERT_EQ(chmod(path.c_str(), 0000), 0);
  Block none{e};
  // Refused even though b still has the same file open in this Engine: access is checked for this
  // open too.
  EXPECT_EQ(none.open(path), kAccessDenied);
}

// A child process that opens the file, begins a transaction, inserts, then waits for a
// byte on the pipe before it ends the transaction.
class OtherProcess {
 public:
  // One pipe carries the child's start status to the parent, the other the parent's signal to
  // finish. The constructor returns only after the child has reported, so from then on the test
  // can count on the child holding the file.
  OtherProcess(const std::string& path, bool exclusive) {
    int to_child[2], from_child[2];
    EXPECT_EQ(pipe(to_child), 0);
    EXPECT_EQ(pipe(from_child), 0);
    pid_ = fork();
    // The child makes an Engine of its own, because an SQLite connection must not be carried over
    // a fork.
    if (pid_ == 0) {
      ::close(to_child[1]);
      ::close(from_child[0]);
      int code = 0;
      {
        Engine e(Settings{.busy_timeout_ms = 200});
        Block b{e};
        code = b.open(path, exclusive ? kOpenExclusive : kOpenNormal);
        if (code == 0 && !exclusive) code = transaction(e, kBeginTransaction);
        if (code == 0 && !exclusive) code = b.insert("CHLD");
        // Sent on failure as well, so the parent never waits in vain for a child that could not
        // open the file.
        char byte = static_cast<char>(code);
        if (write(from_child[1], &byte, 1) != 1) code = 100;
        // Blocks until finish writes its byte. If the parent goes away first, the read returns 0
        // and the child ends with 101 instead of hanging.
        if (read(to_child[0], &byte, 1) != 1) code = 101;
        if (code == 0 && !exclusive) code = transaction(e, kEndTransaction);
      }
      // The Engine has been destroyed by the end of the block above, so the file is released.
      // _exit then leaves out the exit handlers and buffered output that the child inherited from
      // the test program.
      _exit(code);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    to_child_ = to_child[1];
    // Preset to a failure, so a read that brings nothing is not taken for a good start. EXPECT is
    // used because gtest's ASSERT macros cannot be used in a constructor.
    char byte = 1;
    EXPECT_EQ(read(from_child[0], &byte, 1), 1);
    EXPECT_EQ(byte, 0) << "the child could not start";
    ::close(from_child[0]);
  }
  // Lets the child finish; its exit status.
  int finish() {
    char byte = 0;
    EXPECT_EQ(write(to_child_, &byte, 1), 1);
    ::close(to_child_);
    int status = 0;
    waitpid(pid_, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = 0;
  int to_child_ = -1;
};

TEST(OtherUsers, AWriterHoldingTheFileGives85AndReadersSeeOnlyWhatIsCommitted) {
  test::ScratchDir dir;
  std::string path = dir.file("SHARED.DAT");
  // A short busy timeout, so that each call expected to meet a lock gives up after 200 ms.
  Engine e(Settings{.busy_timeout_ms = 200});
  ASSERT_EQ(test::create(e, path, test::file_spec(4, {{{1, 4}}})), kSuccess);
  Block b{e};
  ASSERT_EQ(b.open(path), kSuccess);
  ASSERT_EQ(b.insert("MINE"), kSuccess);

  OtherProcess child(path, false);
  // The child's open transaction holds the write lock, so this insert waits for the timeout and
  // then gives 85, while the reads below go through.
  EXPECT_EQ(b.insert("WAIT"), kFileInUse);
  EXPECT_EQ(b.get(kGetEqual, 0, "CHLD"), kKeyNotFound);  // not committed yet
  EXPECT_EQ(record_count(b), 1u);
  // Waits for the child's exit, so its transaction has been ended before the next read looks for
  // the record.
  EXPECT_EQ(child.finish(), 0);
  EXPECT_EQ(b.get(kGetEqual, 0, "CHLD"), kSuccess);
  // The same value goes in now, which also shows that the failed attempt left nothing behind: a
  // leftover would make this a duplicate.
  EXPECT_EQ(b.insert("WAIT"), kSuccess);
}

TEST(OtherUsers, ExclusiveOpenKeepsEveryoneElseOut) {
  test::ScratchDir dir;
  std::string path = dir.file("EXCL.DAT");
  Engine e(Settings{.busy_timeout_ms = 200});
  ASSERT_EQ(test::create(e, path, test::file_spec(4, {{{1, 4}}})), kSuccess);
  {
    Block first{e}, second{e};
    ASSERT_EQ(first.open(path, kOpenExclusive), kSuccess);
    // Inside one Engine the clash of modes gives 88. Another Engine, like third below, gets 85 for
    // the same file.
    EXPECT_EQ(second.open(path), kIncompatibleOpenMode);
    ASSERT_EQ(first.insert("AAAA"), kSuccess);
    Engine other(Settings{.busy_timeout_ms = 200});
    Block third{other};
    EXPECT_EQ(third.open(path), kFileInUse);
    ASSERT_EQ(first.close(), kSuccess);
    EXPECT_EQ(third.open(path), kSuccess);
    ASSERT_EQ(third.close(), kSuccess);
    // Works only because third was closed just before: an exclusive open needs the file free of
    // every other user.
    EXPECT_EQ(second.open(path, kOpenExclusive), kSuccess);
    ASSERT_EQ(second.close(), kSuccess);
  }
  // The same once more with a real second process, since two Engines in one process might share
  // state that separate processes do not.
  OtherProcess child(path, true);
  Block b{e};
  EXPECT_EQ(b.open(path), kFileInUse);
  EXPECT_EQ(child.finish(), 0);
  EXPECT_EQ(b.open(path), kSuccess);
}

TEST(Transactions, CoverEveryOpenFile) {
  test::ScratchDir dir;
  Engine e;
  auto spec = test::file_spec(4, {{{1, 4}}});
  std::string a = dir.file("A.DAT"), c = dir.file("C.DAT");
  ASSERT_EQ(test::create(e, a, spec), kSuccess);
  ASSERT_EQ(test::create(e, c, spec), kSuccess);
  Block ba{e}, bc{e};
  ASSERT_EQ(ba.open(a), kSuccess);
  ASSERT_EQ(bc.open(c), kSuccess);
  // End and Abort without a Begin are errors, not calls without effect.
  EXPECT_EQ(transaction(e, kEndTransaction), kNoTransaction);
  EXPECT_EQ(transaction(e, kAbortTransaction), kNoTransaction);

  ASSERT_EQ(transaction(e, kBeginTransaction), kSuccess);
  EXPECT_EQ(transaction(e, kBeginTransaction), kTransactionActive);
  ASSERT_EQ(ba.insert("1111"), kSuccess);
  ASSERT_EQ(bc.insert("2222"), kSuccess);
  EXPECT_EQ(ba.insert("1111"), kDuplicateKey);  // fails alone; the transaction goes on
  ASSERT_EQ(transaction(e, kAbortTransaction), kSuccess);
  // Both files are back to no records, so one abort undid the work in each of them.
  EXPECT_EQ(record_count(ba), 0u);
  EXPECT_EQ(record_count(bc), 0u);

  // Begin with 1000 added to its number starts a transaction just as well, and the plain End
  // closes it.
  ASSERT_EQ(transaction(e, 1000 + kBeginTransaction), kSuccess);
  ASSERT_EQ(ba.insert("3333"), kSuccess);
  ASSERT_EQ(bc.insert("4444"), kSuccess);
  ASSERT_EQ(bc.close(), kSuccess);  // closing inside keeps the work
  ASSERT_EQ(transaction(e, kEndTransaction), kSuccess);
  // A second Engine sees only what has been committed, so finding both records proves that End
  // wrote both files, including the one closed earlier.
  Engine other;
  Block oa{other}, oc{other};
  ASSERT_EQ(oa.open(a), kSuccess);
  ASSERT_EQ(oc.open(c), kSuccess);
  EXPECT_EQ(oa.get(kGetEqual, 0, "3333"), kSuccess);
  EXPECT_EQ(oc.get(kGetEqual, 0, "4444"), kSuccess);
}

TEST(Transactions, DyingBeforeEndKeepsNothing) {
  test::ScratchDir dir;
  Engine e;
  auto spec = test::file_spec(4, {{{1, 4}}});
  std::string a = dir.file("A.DAT"), c = dir.file("C.DAT");
  ASSERT_EQ(test::create(e, a, spec), kSuccess);
  ASSERT_EQ(test::create(e, c, spec), kSuccess);
  pid_t pid = fork();
  if (pid == 0) {
    Engine child;
    Block ca{child}, cc{child};
    // Any status other than 0 ends the child with 1, and a failed insert with 2, so the parent can
    // tell where it stopped.
    if (ca.open(a) || cc.open(c) || transaction(child, kBeginTransaction)) _exit(1);
    if (ca.insert("1111") || cc.insert("2222")) _exit(2);
    _exit(0);  // no End, no destructor
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // Makes sure that the child got as far as both inserts. Otherwise the empty files below would
  // prove nothing.
  ASSERT_EQ(WEXITSTATUS(status), 0);
  Block ba{e}, bc{e};
  ASSERT_EQ(ba.open(a), kSuccess);
  ASSERT_EQ(bc.open(c), kSuccess);
  EXPECT_EQ(record_count(ba), 0u);
  EXPECT_EQ(record_count(bc), 0u);
  // Get First on a file without records gives end of file, not "key value not found".
  EXPECT_EQ(ba.get(kGetFirst, 0), kEndOfFile);
}

TEST(Engine, VersionAndResetAndKeyAreas) {
  test::ScratchDir dir;
  Engine e;
  std::uint8_t version[kVersionDataLength];
  // The length goes in as the size of the area and comes back as the number of bytes filled.
  std::uint16_t length = sizeof version;
  ASSERT_EQ(e.call(kVersion, nullptr, version, &length, nullptr, 0), kSuccess);
  EXPECT_EQ(length, kVersionDataLength);
  EXPECT_EQ(version[0], 6);
  std::string path = dir.file("K.DAT");
  ASSERT_EQ(test::create(e, path, test::file_spec(8, {{{1, 8}}})), kSuccess);
  Block b{e};
  ASSERT_EQ(b.open(path), kSuccess);
  ASSERT_EQ(b.insert("12345678"), kSuccess);
  // The file has one key, number 0, so 1 is already out of range. A negative number, which Insert
  // accepts, is an error for Get.
  EXPECT_EQ(b.get(kGetFirst, 1), kInvalidKeyNumber);
  EXPECT_EQ(b.get(kGetFirst, -1), kInvalidKeyNumber);
  // Half the length of the 8-byte key. The data area is big enough, so only the key area can cause
  // the refusal.
  char key[4];
  char data[8];
  length = 8;
  EXPECT_EQ(e.call(kGetFirst, b.pos, data, &length, key, 0, sizeof key), kKeyBufferTooShort);
  ASSERT_EQ(transaction(e, kBeginTransaction), kSuccess);
  ASSERT_EQ(b.insert("87654321"), kSuccess);
  ASSERT_EQ(e.call(kReset, nullptr, nullptr, nullptr, nullptr, 0), kSuccess);
  // Reset closed the file, so the old position block is useless and the file has to be opened
  // again.
  EXPECT_EQ(b.get(kGetFirst, 0), kFileNotOpen);
  EXPECT_EQ(transaction(e, kEndTransaction), kNoTransaction);
  ASSERT_EQ(b.open(path), kSuccess);
  EXPECT_EQ(record_count(b), 1u);  // Reset aborted the transaction
}

// Stop and Reset: every file of the Engine closed, its transaction aborted, and the
// Engine ready for more.
struct EndCase {
  const char* name;
  int operation;
  // The files are taken in order: 1 means that A.DAT stays open and C.DAT is closed before the
  // operation.
  int files_open;    // of A.DAT and C.DAT
  bool transaction;  // begun, with an insert into each open file
};

const EndCase kEndCases[] = {
    {"Stop with nothing open", kStop, 0, false},
    {"Stop with two files open", kStop, 2, false},
    {"Stop inside a transaction", kStop, 2, true},
    {"Reset inside a transaction", kReset, 2, true},
    {"Stop inside a transaction on one file", kStop, 1, true},
};

TEST(Engine, StopAndResetCloseEveryFileAndAbortTheTransaction) {
  for (const EndCase& c : kEndCases) {
    SCOPED_TRACE(c.name);
    test::ScratchDir dir;
    Engine e;
    const std::string paths[] = {dir.file("A.DAT"), dir.file("C.DAT")};
    std::vector<Block> blocks(2, Block{e});
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(test::create(e, paths[i], test::file_spec(4, {{{1, 4}}})), kSuccess);
      ASSERT_EQ(blocks[static_cast<std::size_t>(i)].open(paths[i]), kSuccess);
      // Written outside any transaction, so it must survive the operation in every case, unlike
      // "lost".
      ASSERT_EQ(blocks[static_cast<std::size_t>(i)].insert("kept"), kSuccess);
      if (i >= c.files_open) {
        ASSERT_EQ(blocks[static_cast<std::size_t>(i)].close(), kSuccess);
      }
    }
    if (c.transaction) {
      ASSERT_EQ(transaction(e, kBeginTransaction), kSuccess);
      for (int i = 0; i < c.files_open; ++i)
        ASSERT_EQ(blocks[static_cast<std::size_t>(i)].insert("lost"), kSuccess);
    }
    std::uint16_t length = 0;
    EXPECT_EQ(e.call(c.operation, nullptr, nullptr, &length, nullptr, 0), kSuccess);
    // An End that finds no transaction shows that the operation ended it, and the search for
    // "lost" below shows that it was aborted and not committed.
    EXPECT_EQ(transaction(e, kEndTransaction), kNoTransaction);
    for (int i = 0; i < 2; ++i) {
      Block& b = blocks[static_cast<std::size_t>(i)];
      EXPECT_EQ(b.get(kGetFirst, 0), kFileNotOpen) << i;
      // Closed for good: another Engine gets the file to itself.
      Engine other;
      Block alone{other};
      // An exclusive open succeeds only if the first Engine holds the file no longer, so it shows
      // more than the status of the old block does.
      ASSERT_EQ(alone.open(paths[i], kOpenExclusive), kSuccess) << i;
      EXPECT_EQ(alone.get(kGetEqual, 0, "kept"), kSuccess) << i;
      EXPECT_EQ(alone.get(kGetEqual, 0, "lost"), kKeyNotFound) << i;
      // The exclusive hold has to go before the first Engine can open the file again.
      ASSERT_EQ(alone.close(), kSuccess);
      // And this Engine serves the next call as before.
      ASSERT_EQ(b.open(paths[i]), kSuccess) << i;
      EXPECT_EQ(b.insert("more"), kSuccess) << i;
    }
  }
}

}  // namespace
}  // namespace recman

namespace recman {
namespace {

TEST(OtherUsers, ARecordChangedSinceItWasReadGives80) {
  test::ScratchDir dir;
  Engine e;
  std::string path = dir.file("CONFLICT.DAT");
  // The key covers only the first two bytes, so the updates below change the data behind it and
  // never touch the key, which is not modifiable.
  ASSERT_EQ(test::create(e, path, test::file_spec(4, {{{1, 2}}})), kSuccess);
  // Two blocks of one Engine play the two users: each remembers for itself what it read.
  Block mine{e}, theirs{e};
  ASSERT_EQ(mine.open(path), kSuccess);
  ASSERT_EQ(theirs.open(path), kSuccess);
  ASSERT_EQ(mine.insert("k1aa"), kSuccess);
  ASSERT_EQ(mine.insert("k2aa"), kSuccess);
  ASSERT_EQ(mine.get(kGetEqual, 0, "k1"), kSuccess);
  ASSERT_EQ(theirs.get(kGetEqual, 0, "k1"), kSuccess);
  ASSERT_EQ(theirs.update("k1bb"), kSuccess);
  // This block still has the hash of "k1aa" while the file now holds "k1bb", so the update is
  // refused and their change is kept.
  EXPECT_EQ(mine.update("k1cc"), kConflict);
  ASSERT_EQ(mine.get(kGetEqual, 0, "k1"), kSuccess);  // read again, then it may
  EXPECT_EQ(mine.update("k1cc"), kSuccess);
  ASSERT_EQ(mine.get(kGetEqual, 0, "k2"), kSuccess);
  ASSERT_EQ(theirs.get(kGetEqual, 0, "k2"), kSuccess);
  ASSERT_EQ(theirs.op(kDelete, nullptr, 0), kSuccess);
  // This time the record is gone altogether. That gives the same status as a changed record, not a
  // success for work already done.
  EXPECT_EQ(mine.op(kDelete, nullptr, 0), kConflict);
}

}  // namespace
}  // namespace recman
