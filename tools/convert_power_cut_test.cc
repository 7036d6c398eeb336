// Power cuts anywhere in `recman convert`, into each layout, through the crash model
// (testsupport/CRASH_MODEL.md), in the shape of utility_power_cut_test.cc. After every
// state a cut may leave, the next user finds the source as it was and the new file either
// as it was before the convert (not there, or the file --replace was replacing) or whole,
// every record at its position, and whole once the convert said it was done; `recman
// check` clean on both; nothing left beside them once a file of the directory is opened.
// PELRIX_POWER_CUTS, PELRIX_POWER_CUT_JOBS, PELRIX_POWER_CUT_SEED and PELRIX_POWER_CUT_KEEP
// as there.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "recman/check.h"
#include "recman/recman.h"
#include "testsupport/classic_samples.h"
#include "testsupport/crash_jobs.h"
#include "testsupport/crash_model.h"
#include "testsupport/temp_dir.h"
#include "testsupport/utility_fixture.h"
#include "tools/bytes.h"
#include "tools/commands.h"
#include "tools/engine_file.h"

namespace {

namespace fs = std::filesystem;
using recman_tools::test::record;
using recman_tools::test::sequential;
using recman_tools::test::some_records;

int utility(const std::vector<std::string>& args) {
  return recman_tools::test::run_quietly(args);
}

// Each record of the file in physical order, after its position ("7:" and its bytes);
// empty with *status set when the file cannot be read to its end.
std::vector<std::string> physical(const std::string& path, std::int16_t* status) {
  recman::Engine engine;
  recman_tools::EngineFile f;
  std::string error;
  std::vector<std::string> out;
  *status = 0;
  if (!recman_tools::open_file(f, engine, path, recman::kOpenNormal, error)) {
    *status = -1;
    return out;
  }
  std::string data(recman_tools::kMaxRecord, '\0');
  std::uint8_t key[recman_tools::kKeyArea] = {};
  for (int op = recman::kStepFirst;; op = recman::kStepNext) {
    std::uint16_t length = recman_tools::kMaxRecord;
    std::int16_t s = engine.call(op, f.position, data.data(), &length, key, 0);
    if (s == recman::kEndOfFile) break;
    std::uint8_t at[4] = {};
    std::uint16_t four = 4;
    if (s == 0) s = engine.call(recman::kGetPosition, f.position, at, &four, key, 0);
    if (s != 0) {
      *status = s;
      out.clear();
      break;
    }
    const std::uint32_t position = recman_tools::get32(at);
    out.push_back(std::to_string(position) + ":" + data.substr(0, length));
  }
  recman_tools::close_file(f, error);
  return out;
}

// Deletes the record at the n-th step of the file, so that the positions have a gap.
void delete_nth(const std::string& path, int n) {
  recman::Engine engine;
  recman_tools::EngineFile f;
  std::string error;
  ASSERT_TRUE(recman_tools::open_file(f, engine, path, recman::kOpenNormal, error)) << error;
  std::string data(recman_tools::kMaxRecord, '\0');
  std::uint8_t key[recman_tools::kKeyArea] = {};
  for (int i = 0; i <= n; ++i) {
    std::uint16_t length = recman_tools::kMaxRecord;
    ASSERT_EQ(engine.call(i == 0 ? recman::kStepFirst : recman::kStepNext, f.position, data.data(),
                          &length, key, 0),
              0);
  }
  std::uint16_t none = 0;
  ASSERT_EQ(engine.call(recman::kDelete, f.position, nullptr, &none, key, 0), 0);
  recman_tools::close_file(f, error);
}

struct Round {
  std::string source, target;  // names in the root
  std::vector<std::string> args;
  std::vector<std::string> records, before;  // the source's; the target's before (if any)
  bool target_there = false;
  std::string classic;  // a classic source: its bytes, which no reader can change
};

crash::Runner convert_at(const std::string& root, const std::vector<std::string>& args) {
  return [root, args](void (*prepare)()) {
    EXPECT_TRUE(crash::run_child(root, prepare, [&] {
      if (utility(args) != 0) return 1;
      crash::milestone("converted");
      return 0;
    })) << "the recorded run failed";
  };
}

crash::Verdict judge(const Round& r, const std::string& root,
                     const std::set<std::string>& reached) {
  using crash::Verdict;
  Verdict v;
  // The source first: opening it is what removes a convert's leftovers beside it. A
  // classic source is read by no engine: the next user runs the convert again when it
  // left no file.
  std::int16_t status = 0;
  const std::string target = root + "/" + r.target;
  if (!r.classic.empty()) {
    if (testsupport::read_file(root + "/" + r.source) != r.classic)
      v.add(&Verdict::damaged, r.source + " is not as it was");
    if (!fs::exists(target) && !reached.count("converted") &&
        utility({"convert", root + "/" + r.source, target, "--layout", "common"}) != 0)
      v.add(&Verdict::damaged, "the convert cannot be run again");
  } else {
    if (physical(root + "/" + r.source, &status) != r.records || status != 0)
      v.add(&Verdict::damaged,
            r.source + " is not as it was (status " + std::to_string(status) + ")");
    for (const std::string& fault : recman::check_file(root + "/" + r.source).faults)
      v.add(&Verdict::damaged, r.source + ": " + fault);
  }
  if (!fs::exists(target)) {
    if (r.target_there || reached.count("converted")) v.add(&Verdict::lost, r.target + " is gone");
  } else {
    std::vector<std::string> now = physical(target, &status);
    if (status != 0) {
      v.add(&Verdict::damaged, r.target + " reads with status " + std::to_string(status));
    } else if (now == r.records) {
    } else if (r.target_there && now == r.before) {
      if (reached.count("converted")) v.add(&Verdict::lost, "the convert that returned is gone");
    } else {
      v.add(&Verdict::damaged, r.target + " holds " + std::to_string(now.size()) +
                                   " records, neither the file before nor the " +
                                   std::to_string(r.records.size()) + " converted");
    }
    for (const std::string& fault : recman::check_file(target).faults)
      v.add(&Verdict::damaged, r.target + ": " + fault);
  }
  for (const auto& entry : fs::directory_iterator(root)) {
    std::string name = entry.path().filename().string();
    if (name != r.source && name != r.target && name != "file.des")
      v.add(&Verdict::strays, "left beside the files: " + name);
  }
  return v;
}

// One recorded convert on a fresh directory at root, cut; adds its figures. By the seed:
// recman's layout into the common one, the common one into recman's, recman's into the
// common one over a file of that layout that --replace replaces, and a classic file into
// the common layout beside it.
void round(const std::string& root, std::uint64_t seed, const std::string& keep,
           crash::Figures* figures) {
  std::mt19937 random(static_cast<std::uint32_t>(seed));
  ASSERT_TRUE(testsupport::write_file(root + "/file.des", recman_tools::test::kDescription));
  const int kind = static_cast<int>(seed % 4);
  auto in = [&](const std::string& name) { return root + "/" + name; };
  std::vector<std::string> records = some_records(1, 10 + static_cast<int>(random() % 30), random);
  ASSERT_TRUE(testsupport::write_file(in("in.seq"), sequential(records)));
  ASSERT_EQ(utility({"create", in("MSG.DAT"), in("file.des")}), 0);
  ASSERT_EQ(utility({"load", in("in.seq"), in("MSG.DAT")}), 0);
  delete_nth(in("MSG.DAT"), static_cast<int>(random() % records.size()));
  Round r;
  r.source = "MSG.DAT";
  r.target = "NEW.db";
  r.args = {"convert", "MSG.DAT", "NEW.DAT", "--layout", "common"};
  if (kind == 1) {
    ASSERT_EQ(utility({"convert", in("MSG.DAT"), in("OLD.DAT"), "--layout", "common"}), 0);
    fs::remove(in("MSG.DAT"));
    r.source = "OLD.db";
    r.target = "NEW.DAT";
    r.args = {"convert", "OLD.db", "NEW.DAT"};
  } else if (kind == 2) {
    ASSERT_EQ(utility({"create", in("NEW.DAT"), in("file.des"), "--layout", "common"}), 0);
    ASSERT_TRUE(testsupport::write_file(
        in("in.seq"), sequential(some_records(500, 1 + static_cast<int>(random() % 5), random))));
    ASSERT_EQ(utility({"load", in("in.seq"), in("NEW.db")}), 0);
    std::int16_t status = 0;
    r.before = physical(in("NEW.db"), &status);
    r.target_there = true;
    r.args.push_back("--replace");
  }
  fs::remove(in("in.seq"));
  std::int16_t status = 0;
  r.records = physical(in(r.source), &status);
  ASSERT_EQ(status, 0);
  if (kind == 3) {
    fs::remove(in("MSG.DAT"));
    r.classic = testsupport::classic::sample_a();
    ASSERT_TRUE(testsupport::write_file(in("A.DAT"), r.classic));
    r.source = "A.DAT";
    r.target = "A.db";
    r.args = {"convert", "A.DAT", "A.db", "--layout", "common"};
    r.records.clear();
    std::uint32_t position = 0;
    for (const std::string& bytes : testsupport::classic::sample_a_records())
      r.records.push_back(std::to_string(++position) + ":" + bytes);
  }

  crash::Recording run = crash::record(root, convert_at(root, r.args));
  ASSERT_EQ(run.fault, "");
  crash::CutPlan plan;
  plan.cuts = 250;
  plan.seed = seed;
  plan.power_states = 4;
  plan.keep = keep;
  const char* names[] = {"into the common layout", "into recman's layout",
                         "into the common layout over a file", "of a classic file"};
  figures->add(crash::cut(std::string("convert ") + names[kind] + ", seed " + std::to_string(seed),
                          run, root, plan,
                          [&r](const std::string& at, const std::set<std::string>& reached) {
                            return judge(r, at, reached);
                          }));
}

TEST(PowerCut, ConvertLeavesTheOldStateOrTheWholeNewFileWhereverThePowerFails) {
  crash::cut_rounds("pelrix-convert-cut-",
                    [](const std::string& root, std::uint64_t seed, const std::string& keep,
                       crash::Figures* figures) { round(root, seed, keep, figures); });
}

}  // namespace
