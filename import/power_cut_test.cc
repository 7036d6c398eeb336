// Power cuts anywhere in pelrix's runs, through the crash model (testsupport/
// CRASH_MODEL.md): each round records a host's first run (which makes the claims file),
// a later run with more mail, and the recovery from a state that a cut of one of them
// left; cuts each at many points; and judges every state a cut may leave by the run
// that follows, as the kill test judges a host. PELRIX_POWER_CUTS sets the number of
// cuts (1,000 by default, 250 under the address sanitizer), PELRIX_POWER_CUT_JOBS the
// processes that share them, PELRIX_POWER_CUT_SEED the first seed and
// PELRIX_POWER_CUT_KEEP a directory where failing states are kept.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "import/batch.h"
#include "import/claims.h"
#include "testsupport/crash_jobs.h"
#include "testsupport/crash_model.h"
#include "testsupport/import_run_fixture.h"
#include "testsupport/mail_judge.h"
#include "testsupport/mail_ledger.h"
#include "testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Files per batch in the recorded runs, so that a short run has several batches.
constexpr int kFilesPerBatch = 4;
// Cuts of each round, by run: the first, the later one, the recovery.
constexpr std::size_t kFirstRunCuts = 150, kLaterRunCuts = 100, kRecoveryCuts = 100;

// A run of pelrix in the host at root, in a child process.
crash::Runner pelrix_at(const std::string& root) {
  return [root](void (*prepare)()) { test_run::run(root, 0, prepare); };
}

crash::Judge judge_of(const ledger::Ledger& mail) {
  return [&mail](const std::string& root, const std::set<std::string>&) {
    test_run::Result next = test_run::run(root, 0, crash::prepare_next_run);
    return ledger::judge_host(mail, root, next.rows);
  };
}

// The mail directory's names that are no mail file's own: the claims.
std::set<std::string> claims_in(const crash::Disk& disk, const ledger::Ledger& mail) {
  std::set<std::string> claims;
  auto inbound = disk.dirs.find("MHS/IN");
  if (inbound == disk.dirs.end()) return claims;
  for (const auto& [name, inode] : inbound->second)
    if (!mail.mail().count(name)) claims.insert(name);
  return claims;
}

// How many of the claims in the state have a record, as a run would find them: the state
// is put at root and its claims file read.
std::size_t committed_claims(const crash::Disk& state, const std::set<std::string>& claims,
                             const std::string& root) {
  if (!crash::write_disk(state, root) || !fs::exists(fs::path(root) / kClaimsFile)) return 0;
  recman::Engine engine;
  std::vector<std::vector<std::uint8_t>> records;
  testsupport::read_host_records(engine, (fs::path(root) / kClaimsFile).string(),
                                 kClaimRecordLength, records);
  std::size_t committed = 0;
  for (const auto& r : records) {
    if (r.size() < kClaimRecordLength) continue;  // damage, which the judge counts
    std::string path = ledger::field(r.data(), 0, kClaimRecordLength);
    committed += claims.count(path.substr(path.find_last_of('\\') + 1));
  }
  return committed;
}

// A state that a cut of the recording leaves with claims in it, to recover from: mostly
// one with claims of a committed batch, which recovery finishes; the final tree when no
// state has claims.
crash::Disk state_with_claims(const crash::Recording& rec, const ledger::Ledger& mail,
                              const std::string& root, std::mt19937_64& random) {
  crash::Timeline timeline(rec.base);
  std::vector<crash::Disk> candidates;
  for (const crash::Event& e : rec.events) {
    std::string unused;
    timeline.apply(e, &unused);
    if (random() % 4 != 0) continue;
    auto kind = random() % 3 == 0 ? crash::CutKind::kKill : crash::CutKind::kPower;
    crash::Disk state = timeline.after_cut(kind, random(), &unused);
    if (!claims_in(state, mail).empty()) candidates.push_back(std::move(state));
  }
  if (candidates.empty()) return timeline.now();
  std::shuffle(candidates.begin(), candidates.end(), random);
  if (random() % 4 != 0) {
    for (std::size_t i = 0; i < candidates.size() && i < 40; ++i) {
      if (committed_claims(candidates[i], claims_in(candidates[i], mail), root) > 0)
        return candidates[i];
    }
  }
  return candidates.front();
}

// One round on a fresh host at root (its files in the common layout when common); adds
// its figures.
void round(const std::string& root, std::uint64_t seed, const std::string& keep, bool common,
           crash::Figures* figures) {
  std::mt19937 random(static_cast<std::uint32_t>(seed));
  std::mt19937_64 choices(seed);
  ledger::Ledger first;
  ASSERT_TRUE(ledger::make_host(root, common));
  ASSERT_TRUE(first.add_mail(root, 6 + static_cast<int>(random() % 8), random));
  crash::CutPlan plan;
  plan.aged = {"MHS/IN"};
  plan.keep = keep;

  crash::Recording first_run = crash::record(root, pelrix_at(root));
  ASSERT_EQ(first_run.fault, "");
  plan.cuts = kFirstRunCuts;
  plan.seed = choices();
  std::string tag = "seed " + std::to_string(seed) + ", ";
  figures->add(crash::cut(tag + "first run", first_run, root, plan, judge_of(first)));

  // The host as the first run left it, with more mail.
  crash::Timeline whole(first_run.base);
  for (const crash::Event& e : first_run.events) {
    std::string unused;
    whole.apply(e, &unused);
  }
  ASSERT_TRUE(crash::write_disk(whole.now(), root, plan.aged));
  ledger::Ledger later = first;
  ASSERT_TRUE(later.add_mail(root, 4 + static_cast<int>(random() % 8), random));
  crash::Recording later_run = crash::record(root, pelrix_at(root));
  ASSERT_EQ(later_run.fault, "");
  plan.cuts = kLaterRunCuts;
  plan.seed = choices();
  figures->add(crash::cut(tag + "later run", later_run, root, plan, judge_of(later)));

  // The recovery from what a cut of one of them left, itself cut.
  bool from_first = choices() % 2 == 0;
  const ledger::Ledger& mail = from_first ? first : later;
  crash::Disk interrupted =
      state_with_claims(from_first ? first_run : later_run, mail, root, choices);
  ASSERT_TRUE(crash::write_disk(interrupted, root, plan.aged));
  crash::Recording recovery = crash::record(root, pelrix_at(root));
  ASSERT_EQ(recovery.fault, "");
  plan.cuts = kRecoveryCuts;
  plan.seed = choices();
  figures->add(crash::cut(tag + "recovery", recovery, root, plan, judge_of(mail)));
}

void power_cuts(bool common) {
  batch_set_limits(kFilesPerBatch, 1u << 30);
  crash::cut_rounds(
      "pelrix-power-cut-",
      [common](const std::string& root, std::uint64_t seed, const std::string& keep,
               crash::Figures* figures) { round(root, seed, keep, common, figures); });
  batch_set_limits(kBatchFiles, kBatchMillis);
}

TEST(PowerCut, EveryMailFileIsPostedOnceWhereverThePowerFails) {
  power_cuts(false);
}

// The host's files in the common layout, written in one transaction with the claims file
// of recman's own.
TEST(PowerCut, EveryMailFileIsPostedOnceOnAHostOfTheCommonLayout) {
  power_cuts(true);
}

}  // namespace
