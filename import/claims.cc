// Claim names, run marks, and the records of the claims file.
#include "import/claims.h"

#include <cstdio>
#include <cstring>
#include <random>

#include "import/host_records.h"
#include "platform/dir_changes.h"
#include "util/text.h"

namespace {

constexpr std::uint16_t kClaimsPageSize = 4096;

std::uint8_t claim_record[kClaimRecordLength];
char mark[kMarkLength + 1] = "";
std::vector<std::string> forgotten;

// The record of a text (a claim path or a run's record), zero-filled; also the key value
// of its Get Equal.
std::uint8_t* record_of(const std::string& text) {
  std::memset(claim_record, 0, sizeof claim_record);
  copy_field(host::text_at(claim_record, 0), text.c_str(), kClaimRecordLength);
  return claim_record;
}

void create_claims_file() {
  // One key: the whole record, a zero-terminated string, unique.
  std::uint8_t spec[32] = {};
  host::put_le16(spec, 0, kClaimRecordLength);
  host::put_le16(spec, 2, kClaimsPageSize);
  host::put_le16(spec, 4, 1);
  std::uint8_t* key = spec + 16;
  host::put_le16(key, 0, 1);
  host::put_le16(key, 2, kClaimRecordLength);
  host::put_le16(key, 4, host::kKeyExtended);
  key[10] = host::kTypeZstring;
  // Key number -1: never over an existing file, whose records would be lost.
  btv_create(kClaimsFile, spec, sizeof spec, -1);
}

bool is_mark(const char* text) {
  if (text[0] != 'r') return false;
  for (std::size_t i = 1; i < kMarkLength; ++i) {
    const char c = text[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

const char* entry_name(const char* path) {
  const char* name = path;
  for (const char* p = path; *p != 0; ++p) {
    if (*p == '\\' || *p == '/') name = p + 1;
  }
  return name;
}

bool claim_path_of(const char* mail_path, const char* run, char* claim_path, std::size_t size) {
  const char* name = entry_name(mail_path);
  const std::string directory(mail_path, name);
  const std::string path = directory + kClaimPrefix + run + "." + name;
  if (path.size() + 1 > size || path.size() + 1 > kClaimRecordLength || *name == 0) return false;
  std::memcpy(claim_path, path.c_str(), path.size() + 1);
  return true;
}

const char* claimed_name(const char* name) {
  const std::size_t prefix = sizeof kClaimPrefix - 1;
  if (std::strncmp(name, kClaimPrefix, prefix) != 0) return nullptr;
  const char* rest = name + prefix;
  if (std::strlen(rest) > kMarkLength && is_mark(rest) && rest[kMarkLength] == '.')
    rest += kMarkLength + 1;
  if (*rest == 0 || std::strpbrk(rest, "\\/") != nullptr) return nullptr;
  return rest;
}

std::string claim_mark(const char* name) {
  const char* original = claimed_name(name);
  if (original == nullptr) return "";
  const char* rest = name + sizeof kClaimPrefix - 1;
  return original == rest ? "" : std::string(rest, kMarkLength);
}

BtvFile* claims_open() {
  if (!platform::entry_exists(kClaimsFile)) create_claims_file();
  return btv_open(kClaimsFile, kClaimRecordLength);
}

ClaimRecords claims_read(BtvFile* claims) {
  ClaimRecords found;
  std::uint8_t record[kClaimRecordLength + 1] = {};
  btv_select(claims);
  const std::size_t run_prefix = sizeof kRunPrefix - 1;
  for (std::int16_t op = kBtvGetFirst; btv_obtain(record, nullptr, 0, op); op = kBtvGetNext) {
    record[kClaimRecordLength] = 0;
    const std::string text(reinterpret_cast<const char*>(record));
    if (text.compare(0, run_prefix, kRunPrefix) == 0) {
      const std::string rest = text.substr(run_prefix);
      const std::size_t blank = rest.find(' ');
      found.runs[rest.substr(0, blank)] = blank == std::string::npos ? "" : rest.substr(blank + 1);
    } else {
      found.claims.push_back(text);
    }
  }
  return found;
}

std::string run_record(const std::string& run, const std::string& dir) {
  return kRunPrefix + run + " " + dir;
}

void claims_begin_run(BtvFile* claims, const char* dir) {
  std::random_device random;
  btv_begin();
  btv_select(claims);
  // A duplicate is a mark some run here still has: take another.
  do {
    std::snprintf(mark, sizeof mark, "r%08x", static_cast<unsigned>(random()));
  } while (!btv_insert(record_of(run_record(mark, dir))));
  btv_end();
}

const char* run_mark() {
  return mark;
}

void claims_add(BtvFile* claims, const char* claim_path) {
  btv_select(claims);
  // A record already there says the same: the claim belongs to a committed batch.
  btv_insert(record_of(claim_path));
}

void claims_forget(const std::string& record) {
  forgotten.push_back(record);
}

bool claims_forgetting() {
  return !forgotten.empty();
}

void claims_remove_forgotten(BtvFile* claims) {
  btv_select(claims);
  for (const std::string& text : forgotten) {
    if (btv_obtain(nullptr, record_of(text), 0, kBtvGetEqual)) btv_delete();
  }
}

void claims_forgotten_gone() {
  forgotten.clear();
}

void claims_remove_forgotten_now(BtvFile* claims) {
  if (forgotten.empty()) return;
  btv_begin();
  claims_remove_forgotten(claims);
  btv_end();
  claims_forgotten_gone();
}
