// For tests that interrupt runs (the crash model): a host directory with messages of its
// own, and mail files of every fate written into its inbound directory, with what must
// become of each (judged in mail_judge.h).
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "import/host_records.h"
#include "recman/recman.h"
#include "testsupport/file_bytes.h"
#include "testsupport/host_files.h"

namespace ledger {

namespace fs = std::filesystem;

inline constexpr std::uint32_t kBaseLast = 103;     // messages 101 to 103 are in the base
inline constexpr std::uint16_t kBaseCount = 65533;  // the 16-bit counter wraps in a round

// What becomes of a mail file: posted, deleted without posting (no destination at or
// after its own), or left for the BBS (an Attachment line).
enum class Fate { post, drop, leave };

struct Mail {
  Fate fate;
  std::string subject;  // unique; tells the message
  std::string from;
  std::string destination;  // as stored in the base
  std::string text;         // the message text the file must give
};

inline std::string field(const std::uint8_t* record, int offset, int width) {
  std::string text;
  for (int i = 0; i < width && record[offset + i] != 0; ++i)
    text += static_cast<char>(record[offset + i]);
  return text;
}

inline std::vector<std::uint8_t> base_message(std::uint32_t number, const char* destination) {
  std::vector<std::uint8_t> r(host::kMsgText + 32, 0);
  host::put_le32(r.data(), host::kMsgNumber, number);
  std::strcpy(host::text_at(r.data(), host::kMsgToUser), "** ALL **");
  std::strcpy(host::text_at(r.data(), host::kMsgFromUser), "SYSOP");
  std::strcpy(host::text_at(r.data(), host::kMsgDestination), destination);
  std::strcpy(host::text_at(r.data(), host::kMsgSubject), "Forum opened");
  std::strcpy(host::text_at(r.data(), host::kMsgText), "This forum is open.\r");
  return r;
}

// The variables record of a fresh host: the counters and a pattern in the other bytes.
inline std::vector<std::uint8_t> base_variables() {
  std::vector<std::uint8_t> vbl(host::kVariablesLength, 0);
  std::strcpy(host::text_at(vbl.data(), host::kVblKey), "key");
  host::put_le32(vbl.data(), host::kVblLastMessage, kBaseLast);
  host::put_le16(vbl.data(), host::kVblMessageCount, kBaseCount);
  for (std::size_t i = 460; i < vbl.size(); ++i) vbl[i] = static_cast<std::uint8_t>(i);
  return vbl;
}

inline bool insert_all(recman::Engine& engine, const std::string& path,
                       std::vector<std::vector<std::uint8_t>> records) {
  std::uint8_t position[recman::kPositionBlockSize] = {};
  std::vector<char> key(path.begin(), path.end());
  key.resize(256, '\0');
  std::uint16_t length = 0;
  if (engine.call(recman::kOpen, position, nullptr, &length, key.data(), 0) != 0) return false;
  bool ok = true;
  for (auto& r : records) {
    length = static_cast<std::uint16_t>(r.size());
    ok = ok && engine.call(recman::kInsert, position, r.data(), &length, key.data(), 0) == 0;
  }
  engine.call(recman::kClose, position, nullptr, &length, nullptr, 0);
  return ok;
}

// A fresh host in dir (which exists): the option files, the three host files with three
// forums' messages and the variables record, an empty inbound directory MHS/IN. The
// host files are recman's own, or with common in the common SQLite layout (FILE.db).
inline bool make_host(const fs::path& dir, bool common = false) {
  fs::create_directories(dir / "MHS" / "IN");
  if (!testsupport::write_file(dir / "GALMS.MSG",
                               "Gateway\r\nGTWNME {MHSGATE}\r\nInbound\r\nINMSG {MHS\\IN}\r\n") ||
      !testsupport::write_file(dir / "BBSMAJOR.MSG", "Size limit\r\nOUTBSZ {bytes 60000}\r\n"))
    return false;
  recman::Engine engine;
  const bool made = common ? testsupport::create_common_host_files(dir.string())
                           : testsupport::create_host_files(engine, dir.string()) == 0;
  return made && insert_all(engine, (dir / "BBSVBL.DAT").string(), {base_variables()}) &&
         insert_all(engine, (dir / "GALMSG.DAT").string(),
                    {base_message(101, "/GENERAL"), base_message(102, "/SYSOPS"),
                     base_message(103, "/TECH")});
}

// The mail files of a host and what must become of them.
class Ledger {
 public:
  // Adds count mail files to the inbound directory of the host at dir, of every fate, a
  // few long, each modified an hour ago (long past any settle time).
  bool add_mail(const fs::path& dir, int count, std::mt19937& random) {
    static const char* const kAddresses[][2] = {
        {"{/GENERAL}", "/GENERAL"}, {"{/sysops}", "/SYSOPS"}, {"{MBBS: /Tech}", "/TECH"}};
    for (int i = 0; i < count; ++i) {
      int n = next_++;
      char name[16], subject[32];
      std::snprintf(name, sizeof name, "C%07d", n);
      std::snprintf(subject, sizeof subject, "Cut %05d", n);
      Mail mail;
      mail.subject = subject;
      mail.from = "SENDER " + std::to_string(n % 17);
      int kind = static_cast<int>(random() % 10);
      mail.fate = kind == 0 ? Fate::leave : kind == 1 ? Fate::drop : Fate::post;
      const auto& address = kAddresses[random() % 3];
      mail.destination = mail.fate == Fate::drop ? "" : address[1];
      std::string file = "SMF-70\r\nTo: x@MHSGATE ";
      file += mail.fate == Fate::drop ? "{/ZZZ}" : address[0];
      file += "\r\nFrom: " + mail.from + "\r\nSubject: " + mail.subject + "\r\n";
      if (mail.fate == Fate::leave) file += "Attachment: A.ZIP\r\n";
      file += "\r\n";
      std::string body;
      int lines = random() % 8 == 0 ? 400 : 1 + static_cast<int>(random() % 20);
      for (int l = 0; l < lines; ++l)
        body += "Line " + std::to_string(l) + " of mail " + std::to_string(n) + "\r\n";
      file += body;
      // The text as posted: at most 16384 bytes, CR to blank and LF to CR.
      body.resize(std::min<std::size_t>(body.size(), host::kMsgTextLimit));
      for (char& c : body) c = c == '\r' ? ' ' : c == '\n' ? '\r' : c;
      mail.text = body;
      fs::path path = dir / "MHS" / "IN" / name;
      if (!testsupport::write_file(path, file)) return false;
      const timespec back[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
      ::utimensat(AT_FDCWD, path.c_str(), back, 0);
      mail_[name] = mail;
    }
    return true;
  }

  const std::map<std::string, Mail>& mail() const { return mail_; }

 private:
  std::map<std::string, Mail> mail_;
  int next_ = 1;
};

}  // namespace ledger
