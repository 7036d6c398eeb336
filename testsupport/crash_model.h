// For tests: the crash model (testsupport/CRASH_MODEL.md). A run of a program is recorded
// once, change by change; then at many points of it (the cuts) the states that a power
// cut there may leave are built on the disk, at the same root, and a judge runs the next
// run on each and says what it found: mail lost or posted twice, files damaged, files
// left behind. A state is judged once however many cuts leave it.
#pragma once

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "testsupport/crash_disk.h"
#include "testsupport/crash_log.h"
#include "testsupport/crash_recorder.h"
#include "testsupport/crash_timeline.h"
#include "testsupport/file_bytes.h"

namespace crash {

struct Recording {
  Disk base;                  // the tree before the run, all of it durable
  std::vector<Event> events;  // what the run did, in order
  std::string fault;          // why the recording cannot be used; empty when it can
};

// Starts the program in a child process of its own, calls prepare there before the
// program's first file call, and waits for it.
using Runner = std::function<void(void (*prepare)())>;

// For a Runner: runs body in a child process whose directory is root, after prepare, and
// waits for it; the child exits with body's status. True when it exited with 0.
inline bool run_child(const std::string& root, void (*prepare)(),
                      const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(root.c_str()) != 0) ::_exit(120);
    prepare();
    ::_exit(body());
  }
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// Records one run at root (an absolute path). The recording is checked: nothing the
// recorder could not model, and its events replayed onto the base give the tree the
// run left.
inline Recording record(const std::string& root, const Runner& runner) {
  Recording out;
  std::uint32_t next_inode = 1;
  if (!read_disk(root, &out.base, &next_inode, &out.fault)) return out;
  std::error_code ec;
  std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
  std::string log_path = (ec ? std::filesystem::path("/tmp") : tmp) / "pelrix-crash-log-XXXXXX";
  int log_fd = ::mkstemp(log_path.data());
  if (log_fd < 0) {
    out.fault = "no log file";
    return out;
  }
  prepare_recording(root, out.base, log_fd);
  runner(install_recorder);
  recorder_detail::state.recording = false;
  ::close(log_fd);
  std::string bytes = testsupport::read_file(log_path);
  ::unlink(log_path.c_str());
  if (!read_events(bytes, &out.events)) out.fault = "the log ends in the middle of an event";
  Timeline replay(out.base);
  for (const Event& e : out.events) {
    if (e.op == Op::kFault) out.fault = e.name;
    std::string why;
    if (out.fault.empty() && !replay.apply(e, &why)) out.fault = why;
  }
  if (!out.fault.empty()) return out;
  Disk after;
  std::uint32_t unused = 1;
  if (!read_disk(root, &after, &unused, &out.fault)) return out;
  std::string diff = difference(replay.now(), after);
  if (!diff.empty()) out.fault = "the log does not give the tree the run left: " + diff;
  return out;
}

// The seconds a judge's next run may take before SIGALRM ends it, so that a run that
// never ends (a walk that goes round a damaged file) is judged, not waited for.
inline constexpr unsigned kNextRunSeconds = 60;

// For a judge's next run, in its child process: the layers without syncs, and the alarm.
inline void prepare_next_run() {
  install_without_syncs();
  ::alarm(kNextRunSeconds);
}

// What the next run found on one state.
struct Verdict {
  int lost = 0;        // a mail file (or a committed record) gone without being posted
  int duplicated = 0;  // posted twice, or posted and still there
  int damaged = 0;     // a file that does not check out, counters that do not fit, ...
  int strays = 0;      // something left behind that the run should have removed
  int waiting = 0;     // left behind as documented, for a later run to remove
  std::vector<std::string> notes;

  bool sound() const { return lost + duplicated + damaged + strays == 0; }
  void add(int Verdict::*kind, const std::string& note) {
    ++(this->*kind);
    notes.push_back(note);
  }
};

// The next run on the state at root, judged; milestones are those the recorded run
// reached before the cut.
using Judge = std::function<Verdict(const std::string& root, const std::set<std::string>&)>;

// Over many states: how many were judged and how many of them the judge faulted, and its
// findings summed (a mail file lost counts once in each state that lost it).
struct Figures {
  long cuts = 0, states = 0, failed = 0;
  long lost = 0, duplicated = 0, damaged = 0, strays = 0, waiting = 0;
  std::vector<std::string> failures;  // the first few, in full

  void add(const Figures& f) {
    cuts += f.cuts, states += f.states, failed += f.failed;
    lost += f.lost, duplicated += f.duplicated, damaged += f.damaged, strays += f.strays;
    waiting += f.waiting;
    for (const std::string& s : f.failures)
      if (failures.size() < 10) failures.push_back(s);
  }
  std::string line() const {
    return std::to_string(cuts) + " cuts, " + std::to_string(states) + " states, " +
           std::to_string(failed) + " of them faulted: " + std::to_string(lost) + " lost, " +
           std::to_string(duplicated) + " duplicated, " + std::to_string(damaged) + " damaged, " +
           std::to_string(strays) + " left behind (" + std::to_string(waiting) +
           " left to wait, as documented)";
  }
};

struct CutPlan {
  std::size_t cuts = 100;      // cut points at most; every point when the run has fewer
  std::uint64_t seed = 1;      // chooses the points and the power cuts' states
  int power_states = 2;        // random power-cut states at each point, besides the two fixed
  std::set<std::string> aged;  // directories whose files are written an hour old
  std::string keep;            // where failing states are kept for inspection ("": not)
};

// The points of a run of n events to cut at: all n + 1 when there are no more than
// cuts, else cuts of them at random, in order.
inline std::vector<std::size_t> cut_points(std::size_t n, std::size_t cuts,
                                           std::mt19937_64& random) {
  std::vector<std::size_t> points(n + 1);
  for (std::size_t i = 0; i <= n; ++i) points[i] = i;
  if (points.size() <= cuts) return points;
  std::shuffle(points.begin(), points.end(), random);
  points.resize(cuts);
  std::sort(points.begin(), points.end());
  return points;
}

// Cuts the recording at the plan's points and judges each state a cut leaves, built at
// root (where the run was recorded: journals name their files by absolute paths).
inline Figures cut(const std::string& scenario, const Recording& rec, const std::string& root,
                   const CutPlan& plan, const Judge& judge) {
  Figures figures;
  std::mt19937_64 random(plan.seed);
  std::vector<std::size_t> points = cut_points(rec.events.size(), plan.cuts, random);
  Timeline timeline(rec.base);
  std::set<std::string> milestones;
  std::set<std::uint64_t> judged;
  std::size_t applied = 0;
  int kept = 0;
  for (std::size_t point : points) {
    for (; applied < point; ++applied) {
      const Event& e = rec.events[applied];
      if (e.op == Op::kMilestone) milestones.insert(e.name);
      std::string unused;
      timeline.apply(e, &unused);
    }
    ++figures.cuts;
    // The milestones reached grow along the run: their number tells them.
    const std::uint64_t milestone_mark = milestones.size() * 0x9E3779B97F4A7C15ull;
    for (int s = 0; s < 2 + plan.power_states; ++s) {
      CutKind kind = s == 0 ? CutKind::kKill : s == 1 ? CutKind::kDurable : CutKind::kPower;
      std::uint64_t seed = random();
      std::string choices;
      Disk state = timeline.after_cut(kind, seed, &choices);
      if (!judged.insert(fingerprint(state) ^ milestone_mark).second) continue;
      ++figures.states;
      if (!write_disk(state, root, plan.aged)) {
        figures.failures.push_back("the state could not be written at " + root);
        ++figures.damaged;
        continue;
      }
      Verdict v = judge(root, milestones);
      figures.lost += v.lost, figures.duplicated += v.duplicated;
      figures.damaged += v.damaged, figures.strays += v.strays, figures.waiting += v.waiting;
      if (!v.sound()) ++figures.failed;
      if (v.sound() || figures.failures.size() >= 10) continue;
      std::string at = point == 0
                           ? "before the first change"
                           : "after " + describe(rec.events[point - 1],
                                                 timeline.path_of(rec.events[point - 1].inode));
      std::string text = scenario + ", cut " + std::to_string(point) + " of " +
                         std::to_string(rec.events.size()) + " (" + at + "), " +
                         (kind == CutKind::kKill      ? "as a kill leaves it"
                          : kind == CutKind::kDurable ? "only what was synced"
                                                      : "a power cut: " + choices) +
                         "\n   ";
      for (const std::string& note : v.notes) text += " " + note + ";";
      if (!plan.keep.empty() && kept < 3) {
        std::string copy =
            plan.keep + "/" + scenario + "-cut" + std::to_string(point) + "-" + std::to_string(s);
        if (::mkdir(copy.c_str(), 0755) == 0 && write_disk(state, copy, plan.aged)) {
          text += "\n    the state is kept in " + copy;
          ++kept;
        }
      }
      figures.failures.push_back(text);
    }
  }
  return figures;
}

// The cuts a test makes unless told otherwise: 1,000, and 250 in a build with the address
// sanitizer, where each process the model forks costs about ten times as much (its
// quarantine of freed memory is copied with it); the plain build's suite makes them all.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr long kDefaultCuts = 250;
#else
inline constexpr long kDefaultCuts = 1000;
#endif

// The number in an environment variable, or fallback when it is not set.
inline long number_from_environment(const char* name, long fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != 0 ? std::strtol(text, nullptr, 10) : fallback;
}

}  // namespace crash
