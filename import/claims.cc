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

// A mark ('r') or a batch's tag ('b') at the start of text, followed by a dot.
bool is_tag(const char* text, char letter) {
  if (text[0] != letter) return false;
  for (std::size_t i = 1; i < kMarkLength; ++i) {
    const char c = text[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return text[kMarkLength] == '.';
}

// What follows the prefix of a claim name: the mark and the tag, each when there.
struct ClaimParts {
  const char* mark = nullptr;
  const char* tag = nullptr;
  const char* name = nullptr;
};

ClaimParts parts_of(const char* claim) {
  ClaimParts parts;
  const std::size_t prefix = sizeof kClaimPrefix - 1;
  if (std::strncmp(claim, kClaimPrefix, prefix) != 0) return parts;
  const char* rest = claim + prefix;
  // A DOS name is never nine characters before a dot: a mark or a tag is never a name.
  if (std::strlen(rest) > kMarkLength && is_tag(rest, 'r')) {
    parts.mark = rest;
    rest += kMarkLength + 1;
    if (std::strlen(rest) > kMarkLength && is_tag(rest, 'b')) {
      parts.tag = rest;
      rest += kMarkLength + 1;
    }
  }
  if (*rest == 0 || std::strpbrk(rest, "\\/") != nullptr) return ClaimParts{};
  parts.name = rest;
  return parts;
}

}  // namespace

const char* entry_name(const char* path) {
  const char* name = path;
  for (const char* p = path; *p != 0; ++p) {
    if (*p == '\\' || *p == '/') name = p + 1;
  }
  return name;
}

std::string batch_tag(std::uint32_t number) {
  char tag[kMarkLength + 1];
  std::snprintf(tag, sizeof tag, "b%08x", static_cast<unsigned>(number));
  return tag;
}

bool claim_path_of(const char* mail_path, const char* run, const std::string& tag, char* claim_path,
                   std::size_t size) {
  const char* name = entry_name(mail_path);
  const std::string directory(mail_path, name);
  const std::string path = directory + kClaimPrefix + run + "." + tag + "." + name;
  if (path.size() + 1 > size || path.size() + 1 > kClaimRecordLength || *name == 0) return false;
  std::memcpy(claim_path, path.c_str(), path.size() + 1);
  return true;
}

const char* claimed_name(const char* name) {
  return parts_of(name).name;
}

std::string claim_mark(const char* name) {
  const ClaimParts parts = parts_of(name);
  return parts.mark != nullptr ? std::string(parts.mark, kMarkLength) : "";
}

std::string claim_batch(const char* name) {
  const ClaimParts parts = parts_of(name);
  return parts.tag != nullptr ? std::string(parts.tag, kMarkLength) : "";
}

bool ClaimRecords::committed(const std::string& claim) const {
  const ClaimParts parts = parts_of(claim.c_str());
  if (parts.tag == nullptr) return false;
  const std::string batch =
      std::string(parts.mark, kMarkLength) + "." + std::string(parts.tag, kMarkLength);
  return batches.count(batch) > 0 && backs.count(claim) == 0;
}

BtvFile* claims_open() {
  if (!platform::entry_exists(kClaimsFile)) create_claims_file();
  return btv_open(kClaimsFile, kClaimRecordLength);
}

ClaimRecords claims_read(BtvFile* claims) {
  ClaimRecords found;
  std::uint8_t record[kClaimRecordLength + 1] = {};
  btv_select(claims);
  auto after = [](const std::string& text, const char* prefix) -> const char* {
    const std::size_t n = std::strlen(prefix);
    return text.compare(0, n, prefix) == 0 ? text.c_str() + n : nullptr;
  };
  for (std::int16_t op = kBtvGetFirst; btv_obtain(record, nullptr, 0, op); op = kBtvGetNext) {
    record[kClaimRecordLength] = 0;
    const std::string text(reinterpret_cast<const char*>(record));
    if (const char* run = after(text, kRunPrefix)) {
      const std::string rest = run;
      const std::size_t blank = rest.find(' ');
      found.runs[rest.substr(0, blank)] = blank == std::string::npos ? "" : rest.substr(blank + 1);
    } else if (const char* batch = after(text, kBatchPrefix)) {
      found.batches.insert(batch);
    } else if (const char* back = after(text, kBackPrefix)) {
      found.backs.insert(back);
    } else {
      found.claims.push_back(text);
    }
  }
  return found;
}

std::string run_record(const std::string& run, const std::string& dir) {
  return kRunPrefix + run + " " + dir;
}

std::string batch_record(const std::string& run, const std::string& tag) {
  return kBatchPrefix + run + "." + tag;
}

std::string back_record(const std::string& claim_name) {
  return kBackPrefix + claim_name;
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

void claims_add(BtvFile* claims, const std::string& record) {
  btv_select(claims);
  // A record already there says the same.
  btv_insert(record_of(record));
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
