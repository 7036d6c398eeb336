// The forum lookup, and its second look when the first finds no forum of the name.
#include "import/forum_lookup.h"

#include <cstring>
#include <string>

#include "import/import_run.h"
#include "util/text.h"

namespace {

constexpr int kNameSize = 30;

// As the host's case-insensitive key orders names: up to the first zero byte, a-z taken
// as A-Z.
int compare_ignoring_case(const char* a, const char* b) {
  auto fold = [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u >= 'a' && u <= 'z' ? u - 'a' + 'A' : u;
  };
  for (; *a != 0 && fold(*a) == fold(*b); ++a, ++b) {
  }
  return fold(*a) - fold(*b);
}

// The name of the forum at the front of the key area that the last read left.
std::string name_in_key() {
  const char* key = reinterpret_cast<const char*>(current_file->key_buffer);
  return std::string(key, strnlen(key, kNameSize));
}

// Each forum once, in the order of key 2 however the file compares it: from the first
// message, then past every message of the forum read (the name's 30 bytes, then the
// highest message number), or past every message without a forum (whose key a file of
// the common layout holds as NULL, first in the key's order). Keeps the forum that the
// case-insensitive key would find at or after name: the least of those not below it.
ForumFound second_look(const char* name, char* found) {
  std::uint8_t key[host::kDestinationKeyLength];
  bool any = false;
  std::string best;
  std::int16_t op = kBtvGetFirst + kBtvKeyOnly;
  while (btv_query(op == kBtvGetFirst + kBtvKeyOnly ? nullptr : key, host::kDestinationKey, op)) {
    const std::string forum = name_in_key();
    if (compare_ignoring_case(forum.c_str(), name) >= 0 &&
        (!any || compare_ignoring_case(forum.c_str(), best.c_str()) < 0)) {
      best = forum;
      any = true;
    }
    std::memset(key, 0, sizeof key);
    if (forum.empty()) {
      key[0] = 1;  // the least forum name: past the messages without one
      op = kBtvGetGreaterOrEqual + kBtvKeyOnly;
    } else {
      std::memcpy(key, current_file->key_buffer, kNameSize);
      std::memset(key + kNameSize, 0xFF, sizeof key - kNameSize);
      op = kBtvGetGreater + kBtvKeyOnly;
    }
  }
  if (!any) return ForumFound::none;
  std::memset(found, 0, kNameSize + 1);
  std::memcpy(found, best.data(), best.size());
  return compare_ignoring_case(best.c_str(), name) == 0 ? ForumFound::same : ForumFound::other;
}

}  // namespace

ForumFound find_forum(const char* name, char* found) {
  ImportRun& run = import_run;
  btv_select(run.message_file);
  copy_field(run.header.key_area, name, kNameSize);
  if (btv_obtain(run.lookup_buffer, run.header.key_area, host::kDestinationKey,
                 kBtvGetGreaterOrEqual)) {
    std::memcpy(found, run.lookup_buffer + host::kMsgDestination, kNameSize);
    found[kNameSize] = 0;
    if (same_text(found, name)) return ForumFound::same;
  }
  return second_look(name, found);
}
