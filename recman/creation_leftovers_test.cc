// Which files under Create's temporary names a sweep removes: every state a power cut can
// leave of what Create writes goes, with its journal; a whole database of another
// program, and a file someone holds, stay.
#include "recman/creation_leftovers.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "recman/recman.h"
#include "testsupport/recman_calls.h"
#include "testsupport/sqlite_shim.h"

namespace recman {
namespace {

using testsupport::names_in;

std::string bytes_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A rollback journal's header as SQLite writes it once the journal is synced: the magic,
// no page records, the file's size in pages before the transaction, sector and page size.
std::string hot_journal(std::uint32_t pages_before) {
  std::string j(512, '\0');
  const unsigned char magic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
  j.replace(0, 8, reinterpret_cast<const char*>(magic), 8);
  auto put = [&j](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
      j[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
  };
  put(12, 0x1234abcd);
  put(16, pages_before);
  put(20, 512);
  put(24, 4096);
  return j;
}

// What Create writes for a file of the common layout, whole.
std::string common_file(const test::ScratchDir& dir) {
  Settings common;
  common.create_layout = FileLayout::kCommon;
  Engine e(common);
  EXPECT_EQ(test::create(e, dir.file("SRC.DAT"), test::file_spec(14, {{{1, 4}}, {{5, 10}}})),
            kSuccess);
  std::string bytes = bytes_of(dir.file("SRC.db"));
  std::remove(dir.file("SRC.db").c_str());
  return bytes;
}

// A complete SQLite database of another program.
std::string foreign_database(const test::ScratchDir& dir) {
  const std::string path = dir.file("notes.sqlite");
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db,
                         "CREATE TABLE notes(id INTEGER PRIMARY KEY, text TEXT);"
                         "INSERT INTO notes(text) VALUES('call the post office')",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  std::string bytes = bytes_of(path);
  std::remove(path.c_str());
  return bytes;
}

// Another process that holds a lock on the file at path until destroyed: SQLite's reserved
// lock (a POSIX lock on its byte), as another program's writer takes it.
class SqliteLockHolder {
 public:
  explicit SqliteLockHolder(const std::string& path) {
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    EXPECT_EQ(pipe(release_), 0);
    pid_ = fork();
    if (pid_ == 0) {
      close(release_[1]);
      int fd = open(path.c_str(), O_RDWR);
      struct flock lock {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      lock.l_start = 0x40000001;
      lock.l_len = 1;
      char c = fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0 ? 'L' : 'x';
      if (::write(ready[1], &c, 1) != 1 || read(release_[0], &c, 1) < 0) _exit(1);
      _exit(0);
    }
    close(ready[1]);
    char c = 0;
    EXPECT_EQ(read(ready[0], &c, 1), 1);
    EXPECT_EQ(c, 'L');
    close(ready[0]);
  }
  ~SqliteLockHolder() {
    close(release_[1]);
    waitpid(pid_, nullptr, 0);
    close(release_[0]);
  }

 private:
  int release_[2] = {-1, -1};
  pid_t pid_ = -1;
};

enum class Hold { kNobody, kCreate, kSqlite };

TEST(CreationLeftovers, TornCreatesGoAndOtherProgramsDatabasesStay) {
  test::ScratchDir dir;
  const std::string whole = common_file(dir);
  ASSERT_GT(whole.size(), 8192u);
  std::string torn_first_page = whole;  // the header sector kept, the rest of page 1 lost
  std::fill(torn_first_page.begin() + 512, torn_first_page.begin() + 4096, '\0');
  const std::string foreign = foreign_database(dir);

  struct Case {
    const char* what;
    std::string bytes;
    std::string journal;  // none when empty
    Hold hold;
    bool goes;
  } cases[] = {
      {"a first page torn to its header sector", torn_first_page, hot_journal(0), Hold::kNobody,
       true},
      {"a first page torn to its header sector, the file short", whole.substr(0, 512), "",
       Hold::kNobody, true},
      {"a zero page", std::string(4096, '\0'), hot_journal(0), Hold::kNobody, true},
      {"a file short of its first page", whole.substr(0, 1024), "", Hold::kNobody, true},
      {"later pages torn, the first whole", whole.substr(0, 4096) + std::string(4096, '\0'),
       hot_journal(0), Hold::kNobody, true},
      {"another program's complete database", foreign, "", Hold::kNobody, false},
      {"another program's database, a hot journal of its pages beside it", foreign, hot_journal(2),
       Hold::kNobody, false},
      {"another program's database torn like a first page, with a headless journal",
       foreign.substr(0, 512) + std::string(foreign.size() - 512, '\0'), std::string(512, '\0'),
       Hold::kNobody, false},
      {"a live Create's file under its lock", torn_first_page, hot_journal(0), Hold::kCreate,
       false},
      {"a torn file that another program's SQLite holds", torn_first_page, hot_journal(0),
       Hold::kSqlite, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "MSG.db.new-1a2b3c";
    const std::string path = dir.file(name);
    write(path, c.bytes);
    if (!c.journal.empty()) write(path + "-journal", c.journal);
    int create_lock = -1;
    std::unique_ptr<SqliteLockHolder> holder;
    if (c.hold == Hold::kCreate) {
      create_lock = open(path.c_str(), O_RDONLY);
      ASSERT_EQ(flock(create_lock, LOCK_EX), 0);
    } else if (c.hold == Hold::kSqlite) {
      holder = std::make_unique<SqliteLockHolder>(path);
    }
    std::vector<std::string> journals;
    if (!c.journal.empty()) journals.push_back(name + "-journal");
    remove_dead_creations(dir.path(), {name}, journals);
    holder.reset();
    if (create_lock >= 0) close(create_lock);

    std::vector<std::string> expected;
    if (!c.goes) {
      expected.push_back(name);
      if (!c.journal.empty()) expected.push_back(name + "-journal");
    }
    EXPECT_EQ(names_in(dir.path()), expected);
    std::remove((path + "-journal").c_str());
    std::remove(path.c_str());
  }
}

}  // namespace
}  // namespace recman
