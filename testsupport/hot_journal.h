// For tests: a record-manager file left as a process leaves it that dies in the middle of
// a transaction that has already written to the file: beside it a rollback journal that
// is hot, which the next program to write the file plays back.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "recman/recman.h"

namespace testsupport {

// Inserts count records (record(i) for i from 0) into the file at path in one
// transaction, in a child process that then dies before End; enough of them that the
// record manager has to write into the file itself (and so make its journal hot) before
// the commit. True when the journal is there and hot (its first byte is not zero).
inline bool make_hot_journal(const std::string& path, const std::function<std::string(int)>& record,
                             int count = 6000) {
  pid_t child = ::fork();
  if (child == 0) {
    recman::Engine engine;
    std::uint8_t position[recman::kPositionBlockSize] = {};
    std::string name = path;
    std::uint16_t length = 0;
    if (engine.call(recman::kOpen, position, nullptr, &length, name.data(), 0) != 0) ::_exit(1);
    if (engine.call(recman::kBeginTransaction, nullptr, nullptr, nullptr, nullptr, 0) != 0)
      ::_exit(2);
    std::uint8_t key[255] = {};
    for (int i = 0; i < count; ++i) {
      std::string data = record(i);
      length = static_cast<std::uint16_t>(data.size());
      if (engine.call(recman::kInsert, position, data.data(), &length, key, 0) != 0) ::_exit(3);
    }
    ::_exit(0);  // no End Transaction, no close: the process is gone
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return false;
  std::FILE* journal = std::fopen((path + "-journal").c_str(), "rb");
  if (journal == nullptr) return false;
  const int first = std::fgetc(journal);
  std::fclose(journal);
  return first > 0;
}

}  // namespace testsupport
