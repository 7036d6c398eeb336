// For the crash model: the judgement of a host after a run left alone, as the kill test
// makes it. Every mail file met its fate exactly once (posted once and gone, deleted
// unposted, or left under its own name; never posted and there too); the messages have
// their texts and gateway records, consecutive numbers, and the counters fit them;
// every record-manager file checks out; the inbound directory holds the files left and
// nothing else, and the host directory no journal, mark or half-made file; the run's
// screen has no line of failure.
#pragma once

#include <sqlite3.h>

#include <dirent.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "import/host_records.h"
#include "recman/check.h"
#include "recman/recman.h"
#include "testsupport/crash_model.h"
#include "testsupport/file_bytes.h"
#include "testsupport/host_files.h"
#include "testsupport/mail_ledger.h"

namespace ledger {

inline std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
  }
  return names;
}

// True when SQLite will never play back the rollback journal at path: its header was
// never written (its first byte zero), or the super-journal it names is gone (its commit
// over several files went through). SQLite deletes such a journal when it next opens the
// journal's file; a run that has no mail to import opens only the claims file.
inline bool journal_is_dead(const fs::path& path) {
  static const unsigned char kMagic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
  std::string bytes = testsupport::read_file(path);
  if (bytes.empty() || bytes[0] == 0) return true;
  if (bytes.size() < 16 || std::memcmp(bytes.data() + bytes.size() - 8, kMagic, 8) != 0)
    return false;
  const auto* tail = reinterpret_cast<const unsigned char*>(bytes.data() + bytes.size() - 16);
  std::size_t length =
      static_cast<std::size_t>(tail[0]) << 24 | tail[1] << 16 | tail[2] << 8 | tail[3];
  if (length == 0 || length > bytes.size() - 16) return false;
  std::string super = bytes.substr(bytes.size() - 16 - length, length);
  super.resize(std::strlen(super.c_str()));
  return !super.empty() && !fs::exists(super);
}

// What the record manager leaves only when a process dies or the power fails, and
// removes when it next opens a file beside it.
inline bool record_manager_leftover(const std::string& name) {
  return name.ends_with("-journal") || name.starts_with(".recman-") ||
         name.find(".new-") != std::string::npos;
}

inline void judge_messages(const Ledger& ledger, recman::Engine& engine, const fs::path& dir,
                           std::map<std::string, int>* postings, crash::Verdict* v) {
  using crash::Verdict;
  std::vector<std::vector<std::uint8_t>> messages, gateways, variables;
  for (auto [file, length, out] : {std::tuple{"GALMSG.DAT", host::kMessageLength, &messages},
                                   std::tuple{"GALMHS.DAT", host::kGatewayLength, &gateways},
                                   std::tuple{"BBSVBL.DAT", host::kVariablesLength, &variables}}) {
    std::int16_t status =
        testsupport::read_host_records(engine, (dir / file).string(), length, *out);
    if (status != recman::kEndOfFile)
      v->add(&Verdict::damaged, std::string(file) + " reads with status " + std::to_string(status));
  }
  // Records shorter than their fields (as only a damaged file gives them) are damage.
  auto too_short = [v](const char* file, std::vector<std::vector<std::uint8_t>>& records,
                       std::size_t least) {
    std::erase_if(records, [&](const std::vector<std::uint8_t>& r) {
      if (r.size() >= least) return false;
      v->add(&Verdict::damaged,
             std::string(file) + " gives a record of " + std::to_string(r.size()) + " bytes");
      return true;
    });
  };
  too_short("GALMSG.DAT", messages, host::kMsgText);
  too_short("GALMHS.DAT", gateways, host::kGwSender + host::kGwSenderWidth);
  std::map<std::uint32_t, std::string> senders;
  for (const auto& g : gateways)
    senders[host::get_le32(g.data(), host::kGwNumber)] =
        field(g.data(), host::kGwSender, host::kGwSenderWidth);
  std::uint32_t highest = kBaseLast, posted = 0;
  for (const auto& r : messages) {
    std::uint32_t number = host::get_le32(r.data(), host::kMsgNumber);
    if (number <= kBaseLast) continue;
    ++posted;
    highest = std::max(highest, number);
    std::string subject = field(r.data(), host::kMsgSubject, host::kMsgFieldWidth);
    std::string name = "C" + subject.substr(std::min<std::size_t>(4, subject.size()));
    name.insert(1, 8 - std::min<std::size_t>(8, name.size()), '0');
    auto mail = ledger.mail().find(name);
    if (mail == ledger.mail().end()) {
      v->add(&Verdict::damaged, "message " + std::to_string(number) + " of no mail file");
      continue;
    }
    ++(*postings)[name];
    std::string text(reinterpret_cast<const char*>(r.data()) + host::kMsgText,
                     r.size() - host::kMsgText);
    text.resize(std::strlen(text.c_str()));
    if (mail->second.fate != Fate::post ||
        field(r.data(), host::kMsgFromUser, 30) != mail->second.from ||
        field(r.data(), host::kMsgDestination, 30) != mail->second.destination ||
        text != mail->second.text) {
      v->add(&Verdict::damaged, "message " + std::to_string(number) + " is not " + name + "'s");
    }
    auto sender = senders.find(number);
    if (sender == senders.end() || sender->second != mail->second.from)
      v->add(&Verdict::damaged, "message " + std::to_string(number) + " has no gateway record");
  }
  if (senders.size() != posted)
    v->add(&Verdict::damaged, std::to_string(senders.size()) + " gateway records for " +
                                  std::to_string(posted) + " messages");
  if (highest - kBaseLast != posted) v->add(&Verdict::damaged, "the message numbers have gaps");
  if (variables.size() != 1 || variables[0].size() != host::kVariablesLength) {
    v->add(&Verdict::damaged, "BBSVBL.DAT does not hold the one variables record");
    return;
  }
  std::vector<std::uint8_t> rest = variables[0];
  if (host::get_le32(rest.data(), host::kVblLastMessage) != highest ||
      host::get_le16(rest.data(), host::kVblMessageCount) !=
          static_cast<std::uint16_t>(kBaseCount + posted)) {
    v->add(&Verdict::damaged,
           "the counters do not fit the " + std::to_string(posted) + " messages posted");
  }
  host::put_le32(rest.data(), host::kVblLastMessage, kBaseLast);
  host::put_le16(rest.data(), host::kVblMessageCount, kBaseCount);
  if (rest != base_variables()) v->add(&Verdict::damaged, "other bytes of BBSVBL.DAT changed");
}

// What SQLite's integrity check finds wrong with the database at path (read only).
inline std::vector<std::string> integrity_faults(const fs::path& path) {
  std::vector<std::string> faults;
  sqlite3* db = nullptr;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) != SQLITE_OK) {
    faults.push_back(std::string("cannot be checked: ") + sqlite3_errmsg(db));
  } else {
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      const std::string line = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      if (line != "ok") faults.push_back(line);
    }
    if (rc != SQLITE_DONE) faults.push_back(std::string("check failed: ") + sqlite3_errmsg(db));
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return faults;
}

// Judges the host at dir after a run left alone, whose screen rows are given.
inline crash::Verdict judge_host(const Ledger& ledger, const fs::path& dir,
                                 const std::vector<std::string>& rows) {
  using crash::Verdict;
  Verdict v;
  if (rows.empty()) v.add(&Verdict::damaged, "the run did not end");
  if (fs::exists(dir / "CATASTRO.TXT")) {
    std::string log = testsupport::read_file(dir / "CATASTRO.TXT").substr(0, 120);
    v.add(&Verdict::damaged, "a fatal error: " + log.substr(0, log.find_first_of("\r\n")));
  }
  for (const std::string& row : rows) {
    if (row.find("Could not") != std::string::npos)
      v.add(&Verdict::damaged,
            "the run says \"" + row.substr(0, row.find_last_not_of(' ') + 1) + "\"");
  }
  // What is left, read before the record manager opens a file here and sweeps.
  std::set<std::string> inbound;
  for (const std::string& name : names_in(dir / "MHS" / "IN")) {
    auto mail = ledger.mail().find(name);
    if (mail == ledger.mail().end()) v.add(&Verdict::strays, "MHS/IN holds " + name);
    inbound.insert(name);
  }
  std::vector<std::string> host_names = names_in(dir);
  std::set<std::string> present(host_names.begin(), host_names.end());
  bool hot_journals = false;
  for (const std::string& name : host_names)
    hot_journals = hot_journals || (name.ends_with("-journal") && !journal_is_dead(dir / name));
  for (const std::string& name : host_names) {
    if (!record_manager_leftover(name)) continue;
    // A super-journal whose mark is gone (the power took the mark's entry and kept its
    // own) and that no journal names: the record manager removes it only once it is ten
    // minutes old, as it must a super-journal of a connection older than marks.
    std::size_t mj = name.find("-mj");
    const bool unmarked_super = name.starts_with(".recman-") && mj != std::string::npos &&
                                !present.count(name.substr(0, mj));
    if ((unmarked_super && !hot_journals) ||
        (name.ends_with("-journal") && journal_is_dead(dir / name))) {
      ++v.waiting;
      continue;
    }
    v.add(&Verdict::strays, "the host directory holds " + name);
  }

  std::map<std::string, int> postings;
  {
    recman::Engine engine;
    judge_messages(ledger, engine, dir, &postings, &v);
  }
  for (const auto& [name, mail] : ledger.mail()) {
    int times = postings.count(name) ? postings[name] : 0;
    bool there = inbound.count(name) > 0;
    if (times > 1 || (times == 1 && there)) {
      v.add(&Verdict::duplicated,
            name + (times > 1 ? " is posted " + std::to_string(times) + " times"
                              : " is posted and still there"));
    } else if (mail.fate == Fate::leave ? !there
                                        : times == 0 && !there && mail.fate == Fate::post) {
      v.add(&Verdict::lost, name + " is lost");
    } else if (mail.fate != Fate::leave && there) {
      v.add(&Verdict::damaged, name + " was not imported");
    }
  }
  for (const std::string& name : names_in(dir)) {
    // A file of the common layout: SQLite's own check of the database.
    if (name.ends_with(".db")) {
      for (const std::string& fault : integrity_faults(dir / name))
        v.add(&Verdict::damaged, name + ": " + fault);
      continue;
    }
    if (!name.ends_with(".DAT")) continue;
    recman::CheckResult check = recman::check_file((dir / name).string());
    if (check.status != recman::kSuccess)
      v.add(&Verdict::damaged, name + " cannot be checked: status " + std::to_string(check.status));
    for (const std::string& fault : check.faults) v.add(&Verdict::damaged, name + ": " + fault);
  }
  // What was left to wait goes once the files are opened (as above).
  for (const std::string& name : names_in(dir)) {
    if (name.ends_with("-journal"))
      v.add(&Verdict::strays, name + " stays after its file was opened");
  }
  return v;
}

}  // namespace ledger
