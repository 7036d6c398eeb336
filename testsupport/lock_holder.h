// For tests: another process that holds an SQLite file as an engine of the common layout
// does while it is idle after a read (a read transaction left open) or while it writes
// (the write lock), until told to let go; asked meanwhile, it reads the file through a
// new connection that does not wait, or writes and commits through its own.
#pragma once

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

namespace testsupport {

inline constexpr const char* kHoldForReading = "BEGIN; SELECT COUNT(*) FROM data_t";
inline constexpr const char* kHoldForWriting = "BEGIN IMMEDIATE";

// Another process that holds the file at path with SQL of its own (a read transaction, or
// the write lock), as the other engine does, until told to let go. Asked, it reads the
// file through a second connection that does not wait, or writes through its own.
class Holder {
 public:
  Holder(const std::string& path, const char* take) {
    int to[2], from[2];
    EXPECT_EQ(pipe(to), 0);
    EXPECT_EQ(pipe(from), 0);
    pid_ = fork();
    if (pid_ == 0) {
      close(to[1]);
      close(from[0]);
      serve(path, take, to[0], from[1]);
    }
    close(to[0]);
    close(from[1]);
    to_ = to[1];
    from_ = from[0];
    EXPECT_EQ(answer(), 'L') << "the holder could not take the file";
  }
  ~Holder() {
    ask('q');
    int status = 0;
    waitpid(pid_, &status, 0);
    close(to_);
    close(from_);
  }
  // True when a new reader of the other process reads the file at once.
  bool reads() { return ask('r') == '1'; }
  // True when the holder's own transaction writes a record and commits.
  bool writes() { return ask('w') == '1'; }

 private:
  char ask(char what) {
    EXPECT_EQ(write(to_, &what, 1), 1);
    return answer();
  }
  char answer() {
    char c = 0;
    return read(from_, &c, 1) == 1 ? c : '?';
  }
  [[noreturn]] static void serve(const std::string& path, const char* take, int in, int out) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    char ok = sqlite3_exec(db, take, nullptr, nullptr, nullptr) == SQLITE_OK ? 'L' : 'F';
    (void)!write(out, &ok, 1);
    char c;
    while (read(in, &c, 1) == 1 && c != 'q') {
      char reply = '0';
      if (c == 'r') {
        sqlite3* other = nullptr;
        sqlite3_open(path.c_str(), &other);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(other, "SELECT COUNT(*) FROM data_t", -1, &st, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
          reply = '1';
        sqlite3_finalize(st);
        sqlite3_close(other);
      } else if (c == 'w') {
        if (sqlite3_exec(db,
                         "INSERT INTO data_t(id, data, key_0) VALUES(1000, x'e8030000', 1000);"
                         " COMMIT",
                         nullptr, nullptr, nullptr) == SQLITE_OK)
          reply = '1';
      }
      (void)!write(out, &reply, 1);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    _exit(0);
  }
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
};

}  // namespace testsupport
