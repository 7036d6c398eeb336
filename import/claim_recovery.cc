// Start-up recovery: the claims an interrupted run left behind are finished before the
// walk, so that every mail file is posted once and none is hidden under a claim name.
#include <algorithm>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "console/output.h"
#include "import/claims.h"
#include "platform/dir_changes.h"
#include "platform/dir_listing.h"
#include "platform/dos_path.h"
#include "platform/files.h"
#include "util/text.h"

namespace {

constexpr std::int16_t kGetFirst = 12;
constexpr std::int16_t kGetNext = 6;

// The record of every claim that a committed batch left.
std::vector<std::string> committed_claims(BtvFile* claims) {
  std::vector<std::string> paths;
  std::uint8_t record[kClaimRecordLength + 1] = {};
  btv_select(claims);
  for (std::int16_t op = kGetFirst; btv_obtain(record, nullptr, 0, op); op = kGetNext) {
    record[kClaimRecordLength] = 0;
    paths.emplace_back(reinterpret_cast<const char*>(record));
  }
  return paths;
}

// The part of the mail paths before each file's name, as the run builds them: the
// search pattern up to its first "*", then up to its last separator ("MHS\IN\").
std::string mail_directory_of(const char* pattern) {
  std::size_t end = 0;
  for (std::size_t i = 0; pattern[i] != 0 && pattern[i] != '*'; ++i) {
    if (pattern[i] == '\\' || pattern[i] == '/') end = i + 1;
  }
  return std::string(pattern, end);
}

// The claim names in the mail directory (read once: a directory of many mail files is
// not read again for each claim).
std::set<std::string> claims_in(const std::string& directory) {
  std::set<std::string> names;
  std::optional<std::string> host = platform::map_dos_path(directory);
  if (!host) return names;
  if (auto entries = platform::list_directory(*host)) {
    for (const platform::DirEntry& entry : *entries) {
      if (entry.kind == platform::EntryKind::regular && claimed_name(entry.name.c_str()))
        names.insert(entry.name);
    }
  }
  return names;
}

}  // namespace

void recover_claims(const char* search_pattern) {
  std::int32_t finished = 0;
  std::int32_t given_back = 0;
  std::string mail_directory = mail_directory_of(search_pattern);
  std::string directory = mail_directory.empty() ? "." : mail_directory;
  std::set<std::string> unrecorded = claims_in(directory);

  // Claims of committed batches: delete the files still there. A record goes once its
  // file is gone; one whose file cannot be deleted stays for the next run, and so does
  // the claim, which is never given back.
  BtvFile* claims = nullptr;
  std::vector<std::string> done;
  if (platform::entry_exists(kClaimsFile)) {
    claims = claims_open();
    for (const std::string& path : committed_claims(claims)) {
      std::size_t cut = path.find_last_of("\\/");
      std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
      bool here = path.compare(0, cut + 1, mail_directory) == 0;
      bool there = claimed_name(name.c_str()) != nullptr &&
                   (here ? unrecorded.count(name) > 0 : platform::entry_exists(path.c_str()));
      if (here) unrecorded.erase(name);
      if (there) {
        if (!platform::file_delete(path.c_str())) continue;
        ++finished;
      }
      done.push_back(path);
    }
  }

  // Claims without a record: their batch never committed, nothing of them was posted.
  for (const std::string& claim : unrecorded) {
    std::string original = mail_directory + claimed_name(claim.c_str());
    if (platform::rename_new((mail_directory + claim).c_str(), original.c_str())) {
      ++given_back;
    } else {
      con_printf("\nCould not give back file: %s!\n", original.c_str());
    }
  }

  if (finished > 0 || given_back > 0) platform::sync_directory(directory.c_str());
  if (!done.empty()) {
    btv_begin();
    for (const std::string& path : done) claims_remove(claims, path.c_str());
    btv_end();
  }
  if (claims != nullptr) btv_close(claims);
  if (finished > 0 || given_back > 0) {
    con_printf("\nInterrupted run: %s claimed mail files finished, ", long_to_text(finished));
    con_printf("%s given back.\n", long_to_text(given_back));
  }
}
