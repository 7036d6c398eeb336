// For tests: a host directory made from nothing (the three host files through the record
// manager, a variables record, message records for /GENERAL and /SYSOPS, the option
// files and an inbound directory), and reading its records back.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "import/host_records.h"
#include "recman/recman.h"
#include "testsupport/file_bytes.h"
#include "testsupport/host_files.h"
#include "testsupport/mail_file.h"
#include "testsupport/temp_dir.h"

namespace test_host {

struct Record {
  std::vector<std::uint8_t> bytes;  // as long as the record manager gave it

  std::uint32_t number() const { return host::get_le32(bytes.data(), 0); }
  std::string text(int offset) const { return std::string(host::text_at(bytes.data(), offset)); }
};

// One open record-manager file of the test process.
class HostFile {
 public:
  HostFile(recman::Engine& engine, const std::string& path) : engine_(engine) {
    std::string name = path;
    std::uint16_t length = 0;
    status_ = engine_.call(recman::kOpen, position_, nullptr, &length, name.data(), 0);
  }
  ~HostFile() {
    std::uint16_t length = 0;
    if (status_ == 0) engine_.call(recman::kClose, position_, nullptr, &length, nullptr, 0);
  }
  std::int16_t open_status() const { return status_; }

  std::int16_t insert(const std::vector<std::uint8_t>& record) {
    std::vector<std::uint8_t> data = record;
    std::uint8_t key[255] = {};
    auto length = static_cast<std::uint16_t>(data.size());
    return engine_.call(recman::kInsert, position_, data.data(), &length, key, 0);
  }

  // Get Equal on key 0 with the key value in a 255-byte area; data is resized to the
  // record's length.
  std::int16_t get_equal(std::vector<std::uint8_t>& data, const char* key_value) {
    char key[255] = {};
    std::strncpy(key, key_value, sizeof key - 1);
    data.resize(host::kMessageLength);
    auto length = static_cast<std::uint16_t>(data.size());
    std::int16_t status = engine_.call(recman::kGetEqual, position_, data.data(), &length, key, 0);
    data.resize(status == 0 ? length : 0);
    return status;
  }

  // Update of the record last read.
  std::int16_t update(const std::vector<std::uint8_t>& record) {
    std::vector<std::uint8_t> data = record;
    std::uint8_t key[255] = {};
    auto length = static_cast<std::uint16_t>(data.size());
    return engine_.call(recman::kUpdate, position_, data.data(), &length, key, 0);
  }

 private:
  recman::Engine& engine_;
  std::uint8_t position_[recman::kPositionBlockSize] = {};
  std::int16_t status_ = -1;
};

// A message record's fixed part with a number and a destination.
inline std::vector<std::uint8_t> message_record(std::uint32_t number, const char* destination) {
  std::vector<std::uint8_t> record(host::kMessageFixedLength, 0);
  host::put_le32(record.data(), host::kMsgNumber, number);
  std::strncpy(host::text_at(record.data(), host::kMsgDestination), destination, 29);
  return record;
}

inline std::vector<std::uint8_t> variables_record(std::uint32_t last_message,
                                                  std::uint16_t message_count) {
  std::vector<std::uint8_t> record(host::kVariablesLength, 0);
  std::memcpy(record.data(), "key", 3);
  for (std::size_t i = 8; i < record.size(); ++i) record[i] = static_cast<std::uint8_t>(i * 7);
  host::put_le32(record.data(), host::kVblLastMessage, last_message);
  host::put_le16(record.data(), host::kVblMessageCount, message_count);
  return record;
}

inline void write_text(const std::filesystem::path& path, const std::string& text) {
  testsupport::write_file(path, text);
}

// A mail file, settled: dated back past the run's settle time.
inline void write_mail(const std::filesystem::path& path, const std::string& text) {
  testsupport::write_mail(path, text);
}

// The layout of the host's files: recman's own (FILE.DAT), or the common SQLite layout of
// another engine (FILE.db beside where FILE.DAT would be).
enum class Layout { own, common };

// The three host files in dir: message records 1 and 2 for /GENERAL and /SYSOPS (and
// none else), the variables record with the two counters (unless without_variables).
// Returns false when the record manager refused a step.
inline bool create_host(const std::filesystem::path& dir, std::uint32_t last_message,
                        std::uint16_t message_count, bool without_variables = false,
                        Layout layout = Layout::own) {
  recman::Engine engine;
  if (layout == Layout::common) {
    if (!testsupport::create_common_host_files(dir.string())) return false;
  } else if (testsupport::create_host_files(engine, dir.string()) != 0) {
    return false;
  }
  HostFile messages(engine, (dir / "GALMSG.DAT").string());
  if (messages.insert(message_record(1, "/GENERAL")) != 0) return false;
  if (messages.insert(message_record(2, "/SYSOPS")) != 0) return false;
  if (!without_variables) {
    HostFile variables(engine, (dir / "BBSVBL.DAT").string());
    if (variables.insert(variables_record(last_message, message_count)) != 0) return false;
  }
  return true;
}

// GALMS.MSG with GTWNME and INMSG, BBSMAJOR.MSG with OUTBSZ; an empty value leaves the
// option out of its file.
inline void write_options(const std::filesystem::path& dir, const std::string& gateway,
                          const std::string& inbound, const std::string& size_limit) {
  std::string galms = "Gateway options\r\n";
  if (!gateway.empty()) galms += "GTWNME {" + gateway + "}\r\n";
  if (!inbound.empty()) galms += "INMSG {" + inbound + "}\r\n";
  write_text(dir / "GALMS.MSG", galms);
  write_text(dir / "BBSMAJOR.MSG", size_limit.empty()
                                       ? std::string("nothing\r\n")
                                       : "Largest mail file OUTBSZ {" + size_limit + "}\r\n");
}

// A temporary host directory with the host files, the option files and the inbound
// directory MHS/IN (INMSG is MHS\IN); removed with everything in it at the end.
class HostDir {
 public:
  explicit HostDir(std::uint32_t last_message = 100, std::uint16_t message_count = 7,
                   Layout layout = Layout::own)
      : temp_("pelrix_host_") {
    if (path().empty()) return;
    std::filesystem::create_directories(inbound());
    ok_ = create_host(path(), last_message, message_count, false, layout);
    write_options(path(), "MHS", "MHS\\IN", "100000");
  }

  bool ok() const { return ok_; }
  const std::filesystem::path& path() const { return temp_.path(); }
  std::filesystem::path inbound() const { return path() / "MHS" / "IN"; }

  // A mail file in the inbound directory, dated back past the run's settle time.
  void add_mail(const std::string& name, const std::string& content) const {
    write_mail(inbound() / name, content);
  }
  bool has_mail(const std::string& name) const { return std::filesystem::exists(inbound() / name); }

  std::vector<Record> messages() const { return records("GALMSG.DAT"); }
  std::vector<Record> gateways() const { return records("GALMHS.DAT"); }
  Record variables() const {
    std::vector<Record> all = records("BBSVBL.DAT");
    return all.empty() ? Record{} : all.front();
  }

  std::vector<Record> records(const std::string& file) const {
    recman::Engine engine;
    std::vector<std::vector<std::uint8_t>> bytes;
    testsupport::read_host_records(engine, (path() / file).string(), host::kMessageLength, bytes);
    std::vector<Record> all;
    for (std::vector<std::uint8_t>& b : bytes) all.push_back({std::move(b)});
    return all;
  }

 private:
  testsupport::TempDir temp_;
  bool ok_ = false;
};

}  // namespace test_host
