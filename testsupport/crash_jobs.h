// For the crash model's long mode (testsupport/CRASH_MODEL.md): rounds of recording and
// cutting shared by several processes at once, their figures added up.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/crash_model.h"
#include "testsupport/temp_dir.h"

namespace crash {

namespace model_detail {

inline void put_text(int fd, const std::string& text) {
  std::string out = std::to_string(text.size()) + "\n" + text;
  for (std::size_t at = 0; at < out.size();) {
    ssize_t n = ::write(fd, out.data() + at, out.size() - at);
    if (n <= 0) return;
    at += static_cast<std::size_t>(n);
  }
}

inline bool get_text(const std::string& in, std::size_t& at, std::string* text) {
  std::size_t end = in.find('\n', at);
  if (end == std::string::npos) return false;
  std::size_t n = std::strtoul(in.c_str() + at, nullptr, 10);
  if (in.size() - end - 1 < n) return false;
  *text = in.substr(end + 1, n);
  at = end + 1 + n;
  return true;
}

}  // namespace model_detail

// Runs work in jobs child processes at once, each given its number (0 to jobs - 1), and
// adds up the figures they give back; with one job, in this process. A job that fails
// its test's checks or dies counts as a state damaged.
inline Figures in_parallel(int jobs, const std::function<Figures(int job)>& work) {
  if (jobs <= 1) return work(0);
  std::fflush(stdout);  // the children would write out what the buffer holds again
  std::vector<std::pair<pid_t, int>> children;
  for (int job = 0; job < jobs; ++job) {
    int fds[2];
    if (::pipe(fds) != 0) break;
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      Figures f = work(job);
      if (testing::Test::HasFailure()) {
        ++f.damaged, ++f.failed;
        f.failures.push_back("job " + std::to_string(job) + " failed a check (see its output)");
      }
      std::string numbers;
      for (long n :
           {f.cuts, f.states, f.failed, f.lost, f.duplicated, f.damaged, f.strays, f.waiting})
        numbers += std::to_string(n) + " ";
      model_detail::put_text(fds[1], numbers);
      for (const std::string& failure : f.failures) model_detail::put_text(fds[1], failure);
      std::fflush(stdout);
      ::_exit(0);
    }
    ::close(fds[1]);
    children.emplace_back(pid, fds[0]);
  }
  Figures total;
  for (auto [pid, fd] : children) {
    std::string bytes;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
      bytes.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    int status = 0;
    ::waitpid(pid, &status, 0);
    Figures f;
    std::size_t at = 0;
    std::string text;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        !model_detail::get_text(bytes, at, &text)) {
      ++total.damaged, ++total.failed;
      total.failures.push_back("a job died (status " + std::to_string(status) + ")");
      continue;
    }
    long* fields[] = {&f.cuts,       &f.states,  &f.failed, &f.lost,
                      &f.duplicated, &f.damaged, &f.strays, &f.waiting};
    const char* p = text.c_str();
    for (long* field : fields) *field = std::strtol(p, const_cast<char**>(&p), 10);
    while (model_detail::get_text(bytes, at, &text)) f.failures.push_back(text);
    total.add(f);
  }
  return total;
}

// One round of a power-cut test: record a run in root, cut it, and add what the judge
// found to figures. seed chooses the round's cuts; keep is PELRIX_POWER_CUT_KEEP or empty.
using Round = std::function<void(const std::string& root, std::uint64_t seed,
                                 const std::string& keep, Figures* figures)>;

// The frame every power-cut test shares: rounds, each in a fresh directory named from
// prefix, until PELRIX_POWER_CUTS cuts (kDefaultCuts) are made by PELRIX_POWER_CUT_JOBS
// processes, seeded from PELRIX_POWER_CUT_SEED or a random seed, which is printed so that
// a failure can be run again; prints the figures and each failure, and checks that every
// cut asked for was made and that no state lost, doubled, damaged or left anything.
inline Figures cut_rounds(const char* prefix, const Round& round) {
  long cuts = number_from_environment("PELRIX_POWER_CUTS", kDefaultCuts);
  int jobs = static_cast<int>(number_from_environment("PELRIX_POWER_CUT_JOBS", 1));
  const char* keep_set = std::getenv("PELRIX_POWER_CUT_KEEP");
  const std::string keep = keep_set != nullptr ? keep_set : "";
  std::uint64_t seed = static_cast<std::uint64_t>(
      number_from_environment("PELRIX_POWER_CUT_SEED", std::random_device{}()));
  std::printf("seed %llu\n", static_cast<unsigned long long>(seed));
  std::fflush(stdout);  // before the runs' child processes inherit the buffer
  Figures figures = in_parallel(jobs, [&](int job) {
    Figures mine;
    for (std::uint64_t r = 0; mine.cuts < (cuts + jobs - 1) / jobs; ++r) {
      testsupport::TempDir dir(prefix);
      round(std::filesystem::canonical(dir.path()).string(),
            seed + static_cast<std::uint64_t>(job) * 100003 + r, keep, &mine);
      if (testing::Test::HasFatalFailure()) break;
    }
    return mine;
  });
  std::printf("power cuts: %s\n", figures.line().c_str());
  for (const std::string& failure : figures.failures) std::printf("  %s\n", failure.c_str());
  EXPECT_GE(figures.cuts, cuts);
  EXPECT_EQ(figures.lost, 0);
  EXPECT_EQ(figures.duplicated, 0);
  EXPECT_EQ(figures.damaged, 0);
  EXPECT_EQ(figures.strays, 0);
  return figures;
}

}  // namespace crash
