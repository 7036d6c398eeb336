// Start-up recovery: the claims an interrupted run left behind are finished before the
// walk, so that every mail file is posted once and none is hidden under a claim name.
#include <algorithm>
#include <cstring>
#include <optional>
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

std::string host_path(const std::string& dos_name) {
  return platform::map_dos_path(dos_name).value_or(std::string());
}

}  // namespace

void recover_claims(const char* search_pattern) {
  std::int32_t finished = 0;
  std::int32_t given_back = 0;
  std::string mail_directory = mail_directory_of(search_pattern);
  std::string directory = mail_directory.empty() ? "." : mail_directory;

  // Claims of committed batches: delete the files still there. A record goes once its
  // file is gone; one whose file cannot be deleted stays for the next run, and so does
  // the claim, which is never given back.
  BtvFile* claims = nullptr;
  std::vector<std::string> done;
  std::vector<std::string> kept;  // host paths
  if (platform::entry_exists(kClaimsFile)) {
    claims = claims_open();
    for (const std::string& path : committed_claims(claims)) {
      const char* name = path.c_str();
      if (const char* cut = std::strrchr(name, '\\')) name = cut + 1;
      bool ours = claimed_name(name) != nullptr;
      if (ours && platform::entry_exists(path.c_str())) {
        if (!platform::file_delete(path.c_str())) {
          kept.push_back(host_path(path));
          continue;
        }
        ++finished;
      }
      done.push_back(path);
    }
  }

  // Claims without a record: their batch never committed, nothing of them was posted.
  std::string host_directory = host_path(directory);
  if (std::optional<std::vector<platform::DirEntry>> entries =
          host_directory.empty() ? std::nullopt : platform::list_directory(host_directory)) {
    for (const platform::DirEntry& entry : *entries) {
      const char* name = claimed_name(entry.name.c_str());
      if (name == nullptr || entry.kind != platform::EntryKind::regular) continue;
      std::string claim = mail_directory + entry.name;
      if (std::find(kept.begin(), kept.end(), host_path(claim)) != kept.end()) continue;
      std::string original = mail_directory + name;
      if (platform::rename_new(claim.c_str(), original.c_str())) {
        ++given_back;
      } else {
        con_printf("\nCould not give back file: %s!\n", original.c_str());
      }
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
