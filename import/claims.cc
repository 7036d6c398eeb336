// Claim names, the claim rename, and the records of the claims file.
#include "import/claims.h"

#include <cstring>

#include "import/host_records.h"
#include "util/text.h"

namespace {

constexpr std::int16_t kGetEqual = 5;
constexpr std::uint16_t kClaimsPageSize = 4096;

std::uint8_t claim_record[kClaimRecordLength];

// The record of a claim path, zero-filled; also the key value of its Get Equal.
std::uint8_t* record_of(const char* claim_path) {
  std::memset(claim_record, 0, sizeof claim_record);
  copy_field(host::text_at(claim_record, 0), claim_path, kClaimRecordLength);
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

}  // namespace

const char* entry_name(const char* path) {
  const char* name = path;
  for (const char* p = path; *p != 0; ++p) {
    if (*p == '\\' || *p == '/') name = p + 1;
  }
  return name;
}

bool claim_path_of(const char* mail_path, char* claim_path, std::size_t size) {
  const char* name = entry_name(mail_path);
  std::size_t directory = static_cast<std::size_t>(name - mail_path);
  std::size_t prefix = sizeof kClaimPrefix - 1;
  std::size_t length = directory + prefix + std::strlen(name);
  if (length + 1 > size || length + 1 > kClaimRecordLength || *name == 0) return false;
  std::memcpy(claim_path, mail_path, directory);
  std::memcpy(claim_path + directory, kClaimPrefix, prefix);
  std::strcpy(claim_path + directory + prefix, name);
  return true;
}

const char* claimed_name(const char* name) {
  std::size_t prefix = sizeof kClaimPrefix - 1;
  if (std::strncmp(name, kClaimPrefix, prefix) != 0 || name[prefix] == 0) return nullptr;
  if (std::strpbrk(name + prefix, "\\/") != nullptr) return nullptr;
  return name + prefix;
}

bool claim_file(platform::OpenDirectory* directory, const char* mail_path, const char* claim_path) {
  return platform::directory_rename_new(directory, entry_name(mail_path), entry_name(claim_path));
}

BtvFile* claims_open() {
  if (!platform::entry_exists(kClaimsFile)) create_claims_file();
  return btv_open(kClaimsFile, kClaimRecordLength);
}

void claims_add(BtvFile* claims, const char* claim_path) {
  btv_select(claims);
  // A record already there says the same: the claim belongs to a committed batch.
  btv_insert(record_of(claim_path));
}

void claims_remove(BtvFile* claims, const char* claim_path) {
  btv_select(claims);
  if (btv_obtain(nullptr, record_of(claim_path), 0, kGetEqual)) btv_delete();
}
