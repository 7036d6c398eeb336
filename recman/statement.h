// A prepared statement in use, for the layouts' SQL: its parameters bound and its columns
// read with the types the engine uses, and reset when it goes out of scope, so that no
// read stays open and holds the file's shared lock between calls.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <utility>

namespace recman {

class Statement {
 public:
  explicit Statement(sqlite3_stmt* st) : st_(st) {}
  ~Statement() {
    if (st_) sqlite3_reset(st_);
  }
  Statement(Statement&& other) noexcept : st_(std::exchange(other.st_, nullptr)) {}
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement& operator=(Statement&&) = delete;

  bool ok() const { return st_ != nullptr; }
  sqlite3_stmt* get() const { return st_; }
  void bind(int i, std::int64_t v) { sqlite3_bind_int64(st_, i, v); }
  void bind(int i, const std::string& blob) {
    sqlite3_bind_blob(st_, i, blob.data(), static_cast<int>(blob.size()), SQLITE_STATIC);
  }
  void bind(int i, std::string&&) = delete;  // SQLite reads the bytes at step time
  void bind_null(int i) { sqlite3_bind_null(st_, i); }
  void bind(int i, const std::uint8_t* p, std::size_t n) {
    sqlite3_bind_blob(st_, i, n ? p : reinterpret_cast<const std::uint8_t*>(""),
                      static_cast<int>(n), SQLITE_STATIC);
  }
  int step() { return sqlite3_step(st_); }
  std::int64_t integer(int column) const { return sqlite3_column_int64(st_, column); }
  bool null(int column) const { return sqlite3_column_type(st_, column) == SQLITE_NULL; }
  std::string blob(int column) const {
    std::string out;
    blob(column, &out);
    return out;
  }
  // The same into *out, whose buffer it reuses.
  void blob(int column, std::string* out) const {
    const void* p = sqlite3_column_blob(st_, column);
    if (p == nullptr) {
      out->clear();
      return;
    }
    out->assign(static_cast<const char*>(p),
                static_cast<std::size_t>(sqlite3_column_bytes(st_, column)));
  }

 private:
  sqlite3_stmt* st_;
};

}  // namespace recman
