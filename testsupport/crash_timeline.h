// For the crash model (testsupport/CRASH_MODEL.md): a recorded run replayed event by event
// onto its base, keeping at each point what is durable and what is not, and the states a
// power cut at that point may leave on the disk. The rules, as POSIX and Linux (ext4)
// give them:
// - what a sync made durable stays: a file's data as of its last sync, a directory's
//   entries as of its last fsync;
// - each write since the file's last sync is kept whole, torn (each 512-byte sector of it
//   new or old) or lost; so is a truncation, which is never torn;
// - the creates, links, renames and unlinks in a directory since its last fsync are kept
//   or lost, each on its own or as a prefix of them in their order;
// - nothing else changes: a file's bytes outside what was written stay as they were.
#pragma once

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "testsupport/crash_disk.h"
#include "testsupport/crash_log.h"

namespace crash {

inline constexpr std::size_t kSectorSize = 512;

namespace timeline_detail {

inline void write_into(std::string& content, std::uint64_t offset, const char* data,
                       std::size_t size) {
  if (content.size() < offset + size) content.resize(offset + size, '\0');
  content.replace(offset, size, data, size);
}

// One change to a file, kept (1), torn (2) or lost (0).
inline void apply_file_change(std::string& content, const Event& e, int fate,
                              std::mt19937_64* random) {
  if (fate == 0) return;
  if (e.op == Op::kTruncate) {
    content.resize(e.offset, '\0');
    return;
  }
  if (fate == 1) {
    write_into(content, e.offset, e.data.data(), e.data.size());
    return;
  }
  // Torn: each sector that the write touches, new or old.
  for (std::uint64_t at = e.offset; at < e.offset + e.data.size();) {
    std::uint64_t end =
        std::min<std::uint64_t>((at / kSectorSize + 1) * kSectorSize, e.offset + e.data.size());
    if ((*random)() & 1) write_into(content, at, e.data.data() + (at - e.offset), end - at);
    at = end;
  }
}

// One change to a directory's entries; one that no longer fits (its name is gone or is
// another file's) is passed over, as it is when an earlier change it follows was lost.
inline void apply_entry_change(std::map<std::string, std::uint32_t>& entries, const Event& e) {
  auto named = entries.find(e.name);
  const bool fits = named != entries.end() && named->second == e.inode;
  switch (e.op) {
    case Op::kCreate:
      entries[e.name] = e.inode;
      break;
    case Op::kLink:
      if (fits) entries[e.name2] = e.inode;
      break;
    case Op::kRename:
      if (fits) {
        entries.erase(named);
        entries[e.name2] = e.inode;
      }
      break;
    case Op::kUnlink:
      if (fits) entries.erase(named);
      break;
    default:
      break;
  }
}

// Which of n changes a power cut keeps: all, none, a prefix, each on its own, all but
// one, or one alone. rule says which it was.
inline std::vector<bool> choose(std::size_t n, std::mt19937_64& random, std::string* rule) {
  std::vector<bool> kept(n, true);
  switch (random() % 6) {
    case 0:
      *rule = "all kept";
      break;
    case 1:
      kept.assign(n, false);
      *rule = "all lost";
      break;
    case 2: {
      std::size_t prefix = random() % (n + 1);
      for (std::size_t i = prefix; i < n; ++i) kept[i] = false;
      *rule = "the first " + std::to_string(prefix) + " of " + std::to_string(n) + " kept";
      break;
    }
    case 3:
      for (std::size_t i = 0; i < n; ++i) kept[i] = random() & 1;
      *rule = "each of " + std::to_string(n) + " kept or lost on its own";
      break;
    case 4: {
      std::size_t lost = random() % n;
      kept[lost] = false;
      *rule = "number " + std::to_string(lost + 1) + " of " + std::to_string(n) + " lost";
      break;
    }
    default: {
      std::size_t alone = random() % n;
      kept.assign(n, false);
      kept[alone] = true;
      *rule = "number " + std::to_string(alone + 1) + " of " + std::to_string(n) + " kept alone";
      break;
    }
  }
  return kept;
}

}  // namespace timeline_detail

// The kinds of state built at a cut: what a killed process leaves (every change made, as
// the page cache holds it), only what is durable, or a random mix under the rules above.
enum class CutKind { kKill, kDurable, kPower };

class Timeline {
 public:
  explicit Timeline(const Disk& base)
      : now_(base), durable_dirs_(base.dirs), durable_files_(base.files) {}

  // One more event of the run; the event must outlive the timeline. False (with the
  // reason) for an event the model cannot take (a directory it does not know).
  bool apply(const Event& e, std::string* fault) {
    namespace d = timeline_detail;
    switch (e.op) {
      case Op::kCreate:
      case Op::kLink:
      case Op::kRename:
      case Op::kUnlink: {
        auto dir = now_.dirs.find(e.dir);
        if (dir == now_.dirs.end()) {
          *fault = "a change in the unknown directory " + e.dir;
          return false;
        }
        if (e.op == Op::kCreate) now_.files[e.inode];
        d::apply_entry_change(dir->second, e);
        pending_dirs_[e.dir].push_back(&e);
        break;
      }
      case Op::kWrite:
        d::write_into(now_.files[e.inode], e.offset, e.data.data(), e.data.size());
        pending_files_[e.inode].push_back(&e);
        break;
      case Op::kTruncate:
        now_.files[e.inode].resize(e.offset, '\0');
        pending_files_[e.inode].push_back(&e);
        break;
      case Op::kSyncFile:
        durable_files_[e.inode] = now_.files[e.inode];
        pending_files_.erase(e.inode);
        break;
      case Op::kSyncDir:
        if (!now_.dirs.count(e.dir)) {
          *fault = "a sync of the unknown directory " + e.dir;
          return false;
        }
        durable_dirs_[e.dir] = now_.dirs[e.dir];
        pending_dirs_.erase(e.dir);
        break;
      default:
        break;
    }
    return true;
  }

  // The disk as the run has made it so far: what a kill leaves.
  const Disk& now() const { return now_; }

  // A state a power cut leaves: kDurable keeps nothing that was not synced, kPower
  // chooses with the seed; what was chosen is said in choices.
  Disk after_cut(CutKind kind, std::uint64_t seed, std::string* choices) const {
    namespace d = timeline_detail;
    if (kind == CutKind::kKill) return now_;
    std::mt19937_64 random(seed);
    Disk out;
    for (const auto& [dir, entries] : now_.dirs) {
      auto durable = durable_dirs_.find(dir);
      std::map<std::string, std::uint32_t>& kept = out.dirs[dir];
      if (durable != durable_dirs_.end()) kept = durable->second;
      auto pending = pending_dirs_.find(dir);
      if (pending == pending_dirs_.end() || pending->second.empty()) continue;
      const std::vector<const Event*>& changes = pending->second;
      std::string rule = "all lost";
      std::vector<bool> keep(changes.size(), false);
      if (kind == CutKind::kPower) keep = d::choose(changes.size(), random, &rule);
      for (std::size_t i = 0; i < changes.size(); ++i) {
        if (keep[i]) d::apply_entry_change(kept, *changes[i]);
      }
      *choices += (dir.empty() ? std::string(".") : dir) + ": " + rule + "; ";
    }
    for (const auto& [dir, entries] : out.dirs) {
      for (const auto& [name, inode] : entries) {
        if (out.files.count(inode)) continue;
        std::string& content = out.files[inode];
        auto durable = durable_files_.find(inode);
        if (durable != durable_files_.end()) content = durable->second;
        auto pending = pending_files_.find(inode);
        if (pending == pending_files_.end() || pending->second.empty()) continue;
        const std::vector<const Event*>& changes = pending->second;
        std::string rule = "all lost";
        int whole = 0;  // all of them lost, or kept, or each on its own (-1)
        if (kind == CutKind::kPower) {
          std::uint64_t pick = random() % 4;
          whole = pick == 0 ? 0 : pick == 1 ? 1 : -1;
          rule = whole == 0 ? "all lost" : whole == 1 ? "all kept" : "each kept, torn or lost";
          if (pick == 3) {
            // The first of them kept, in order, the rest lost.
            std::size_t prefix = random() % (changes.size() + 1);
            for (std::size_t i = 0; i < changes.size(); ++i)
              d::apply_file_change(content, *changes[i], i < prefix ? 1 : 0, &random);
            *choices += join(dir, name) + ": the first " + std::to_string(prefix) + " of " +
                        std::to_string(changes.size()) + " changes kept; ";
            continue;
          }
        }
        for (const Event* change : changes) {
          int fate = whole >= 0 ? whole : static_cast<int>(random() % 3);
          d::apply_file_change(content, *change, fate, &random);
        }
        *choices +=
            join(dir, name) + ": " + std::to_string(changes.size()) + " changes " + rule + "; ";
      }
    }
    return out;
  }

  // Whether anything done is not yet durable.
  bool pending() const { return !pending_files_.empty() || !pending_dirs_.empty(); }

  // A name the inode has now, for reports; "inode N" when it has none.
  std::string path_of(std::uint32_t inode) const {
    for (const auto& [dir, entries] : now_.dirs)
      for (const auto& [name, i] : entries)
        if (i == inode) return join(dir, name);
    return "inode " + std::to_string(inode);
  }

 private:
  Disk now_;
  std::map<std::string, std::map<std::string, std::uint32_t>> durable_dirs_;
  std::map<std::uint32_t, std::string> durable_files_;
  std::map<std::uint32_t, std::vector<const Event*>> pending_files_;
  std::map<std::string, std::vector<const Event*>> pending_dirs_;
};

}  // namespace crash
