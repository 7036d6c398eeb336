// Power cuts anywhere in `recman create` and `recman load`, in recman's layout and the
// common one, through the crash model (testsupport/CRASH_MODEL.md). After every state a
// cut may leave, the next user of the file finds it whole: not there (or made again by a
// new Create) before Create returned, there after; holding the records from before the
// load or all of them, never some, and all of them once the load said it was done;
// `recman check` clean; nothing left beside it. PELRIX_POWER_CUTS sets the number of cuts
// (1,000 by default, 250 under the address sanitizer), PELRIX_POWER_CUT_JOBS the processes
// that share them, PELRIX_POWER_CUT_SEED the first seed and PELRIX_POWER_CUT_KEEP a
// directory where failing states are kept.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recman/check.h"
#include "recman/recman.h"
#include "testsupport/crash_jobs.h"
#include "testsupport/crash_model.h"
#include "testsupport/host_files.h"
#include "testsupport/temp_dir.h"
#include "testsupport/utility_fixture.h"
#include "tools/commands.h"

namespace {

namespace fs = std::filesystem;
using recman_tools::test::record;
using recman_tools::test::sequential;
using recman_tools::test::some_records;

int utility(const std::vector<std::string>& args) {
  return recman_tools::test::run_quietly(args);
}

// The records of the file in the order of key 0; the status of the walk (9 when whole).
std::int16_t records_of(const std::string& path, std::vector<std::string>* out) {
  recman::Engine engine;
  std::vector<std::vector<std::uint8_t>> bytes;
  std::int16_t status = testsupport::read_host_records(engine, path, 16000, bytes);
  for (const auto& b : bytes) out->emplace_back(b.begin(), b.end());
  return status;
}

// The records sorted as key 0 (the id, unsigned little-endian) gives them.
std::vector<std::string> in_key_order(std::vector<std::string> records) {
  auto id = [](const std::string& r) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
      v = v << 8 | static_cast<unsigned char>(r[static_cast<std::size_t>(i)]);
    return v;
  };
  std::sort(records.begin(), records.end(),
            [&](const std::string& a, const std::string& b) { return id(a) < id(b); });
  return records;
}

struct Load {
  std::vector<std::string> before, after;  // the file's records before and after the load
  bool creates = false;                    // the run makes the file first
  bool common = false;                     // in the common layout: FILE.db for FILE.DAT
  bool loads = true;                       // a load follows the Create
  // The name the file lies under, and the utility's Create of it.
  std::string file() const { return common ? "FILE.db" : "FILE.DAT"; }
  std::vector<std::string> create(const std::string& dir) const {
    std::vector<std::string> args{"create"};
    if (common) args.insert(args.end(), {"--layout", "common"});
    args.insert(args.end(), {dir + "FILE.DAT", dir + "file.des"});
    return args;
  }
};

crash::Runner utility_at(const std::string& root, const Load& load) {
  return [root, load](void (*prepare)()) {
    EXPECT_TRUE(crash::run_child(root, prepare, [&] {
      if (load.creates) {
        if (utility(load.create("")) != 0) return 1;
        crash::milestone("created");
      }
      if (load.loads) {
        if (utility({"load", "in.seq", "FILE.DAT"}) != 0) return 2;
        crash::milestone("loaded");
      }
      return 0;
    })) << "the recorded run failed";
  };
}

crash::Verdict judge(const Load& load, const std::string& root,
                     const std::set<std::string>& reached) {
  using crash::Verdict;
  Verdict v;
  const std::string name = load.file();
  const std::string file = root + "/" + name;
  if (!fs::exists(file)) {
    if (!load.creates || reached.count("created")) v.add(&Verdict::lost, name + " is gone");
    // The next user makes it again, over what the Create that died left.
    if (utility(load.create(root + "/")) != 0)
      v.add(&Verdict::damaged, name + " cannot be made again");
  } else {
    std::vector<std::string> records;
    std::int16_t status = records_of(file, &records);
    if (status != recman::kEndOfFile) {
      v.add(&Verdict::damaged, name + " reads with status " + std::to_string(status));
    } else if (records == load.after) {
    } else if (records == load.before) {
      if (reached.count("loaded")) v.add(&Verdict::lost, "the load that returned is gone");
    } else {
      v.add(&Verdict::damaged, name + " holds " + std::to_string(records.size()) +
                                   " records, neither the " + std::to_string(load.before.size()) +
                                   " before nor the " + std::to_string(load.after.size()) +
                                   " after the load");
    }
    recman::CheckResult check = recman::check_file(file);
    for (const std::string& fault : check.faults) v.add(&Verdict::damaged, name + ": " + fault);
  }
  for (const auto& entry : fs::directory_iterator(root)) {
    std::string other = entry.path().filename().string();
    if (other != name && other != "file.des" && other != "in.seq")
      v.add(&Verdict::strays, "left beside the file: " + other);
  }
  return v;
}

// The rounds, by seed: in recman's layout a create and load and a load into a file with
// records; in the common layout these two and a plain create.
Load load_of_round(std::uint64_t seed) {
  Load load;
  switch (seed % 5) {
    case 0:
      load.creates = true;
      break;
    case 1:
      break;
    case 2:
      load.creates = load.common = true;
      break;
    case 3:
      load.common = true;
      break;
    default:
      load.creates = load.common = true, load.loads = false;
  }
  return load;
}

std::string round_name(const Load& load) {
  std::string name = !load.creates ? "load" : load.loads ? "create and load" : "create";
  return load.common ? name + " (common layout)" : name;
}

// One recorded run of the utility on a fresh directory at root, cut; adds its figures.
void round(const std::string& root, std::uint64_t seed, const std::string& keep,
           crash::Figures* figures) {
  std::mt19937 random(static_cast<std::uint32_t>(seed));
  ASSERT_TRUE(testsupport::write_file(root + "/file.des", recman_tools::test::kDescription));
  Load load = load_of_round(seed);
  if (!load.creates) {
    load.before = some_records(1, 20 + static_cast<int>(random() % 20), random);
    ASSERT_TRUE(testsupport::write_file(root + "/in.seq", sequential(load.before)));
    ASSERT_EQ(utility(load.create(root + "/")), 0);
    ASSERT_EQ(utility({"load", root + "/in.seq", root + "/FILE.DAT"}), 0);
    load.before = in_key_order(load.before);
  }
  std::vector<std::string> more = some_records(1000, 10 + static_cast<int>(random() % 30), random);
  ASSERT_TRUE(testsupport::write_file(root + "/in.seq", sequential(more)));
  load.after = load.before;
  if (load.loads) load.after.insert(load.after.end(), more.begin(), more.end());
  load.after = in_key_order(load.after);

  crash::Recording run = crash::record(root, utility_at(root, load));
  ASSERT_EQ(run.fault, "");
  crash::CutPlan plan;
  plan.cuts = 250;
  plan.seed = seed;
  plan.power_states = 4;
  plan.keep = keep;
  figures->add(crash::cut(round_name(load) + ", seed " + std::to_string(seed), run, root, plan,
                          [&load](const std::string& at, const std::set<std::string>& reached) {
                            return judge(load, at, reached);
                          }));
}

TEST(PowerCut, CreateAndLoadLeaveTheFileWholeWhereverThePowerFails) {
  crash::cut_rounds("pelrix-power-cut-",
                    [](const std::string& root, std::uint64_t seed, const std::string& keep,
                       crash::Figures* figures) { round(root, seed, keep, figures); });
}

}  // namespace
