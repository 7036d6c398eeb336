// What a Create leaves when its process dies: the file it was laying out under its
// temporary name, with its journal. Opening a file beside it removes them, and never a
// live Create's file or a file of another name.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>

#include <fstream>

#include "recman/recman.h"
#include "testsupport/recman_calls.h"
#include "testsupport/sqlite_shim.h"

namespace recman {
namespace {

using test::Block;
using testsupport::install_shim;
using testsupport::kWrite;
using testsupport::names_in;
using testsupport::shim;
using testsupport::wait_for;

// A Create in a child: NEW.DAT in dir (NEW.db in the common layout), the shim armed for
// the Create only. Through `report` it writes the number of calls the Create made; its
// exit status is Create's.
[[noreturn]] void create_child(const std::string& dir, int report, FileLayout layout) {
  install_shim();
  Settings settings;
  settings.create_layout = layout;
  Engine e(settings);
  shim.armed = true;
  std::int16_t status = test::create(e, dir + "/NEW.DAT", test::file_spec(4, {{{1, 4}}}));
  shim.armed = false;
  if (report >= 0 && write(report, &shim.calls, sizeof shim.calls) != sizeof shim.calls) _exit(100);
  _exit(status);
}

// Killed at every call of a Create in turn, in either layout: opening a file beside it
// removes the file the Create was laying out and its journal, and leaves files of other
// names alone. A live Create's file stays while another opens a file beside it.
TEST(Leftovers, WhatACreateThatDiedWasLayingOutGoes) {
  for (FileLayout layout : {FileLayout::kOwn, FileLayout::kCommon}) {
    SCOPED_TRACE(layout == FileLayout::kOwn ? "recman's own layout" : "the common layout");
    const char* made_name = layout == FileLayout::kOwn ? "NEW.DAT" : "NEW.db";
    test::ScratchDir dir;
    const std::string other = dir.file("F.DAT");
    {
      Engine e;
      ASSERT_EQ(test::create(e, other, test::file_spec(4, {{{1, 4}}})), kSuccess);
    }
    // Names like Create's that are not its files.
    std::ofstream(dir.file("NOTES.TXT.new-abc123")) << "some text of the sysop's";
    std::ofstream(dir.file("NOTES.TXT.new-xyz")) << "";
    const std::vector<std::string> kept = names_in(dir.path());

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) create_child(dir.path(), fds[1], layout);
    close(fds[1]);
    int calls = 0;
    ASSERT_EQ(read(fds[0], &calls, sizeof calls), static_cast<ssize_t>(sizeof calls));
    close(fds[0]);
    ASSERT_EQ(WEXITSTATUS(wait_for(pid)), 0);
    ASSERT_GT(calls, 4);
    int left_creations = 0;
    for (int kill_at = 1; kill_at <= calls; ++kill_at) {
      SCOPED_TRACE("killed at call " + std::to_string(kill_at));
      unlink(dir.file(made_name).c_str());
      shim.kill_at = kill_at;
      pid = fork();
      if (pid == 0) create_child(dir.path(), -1, layout);
      ASSERT_TRUE(WIFSIGNALED(wait_for(pid)));
      if (names_in(dir.path()).size() > kept.size()) ++left_creations;
      Engine e;
      Block b{e};
      ASSERT_EQ(b.open(other), kSuccess);
      ASSERT_EQ(b.close(), kSuccess);
      std::vector<std::string> now = names_in(dir.path());
      if (std::count(now.begin(), now.end(), made_name)) {
        // Put in place before the kill: it is whole.
        Block made{e};
        EXPECT_EQ(made.open(dir.file(made_name)), kSuccess) << e.last_reason();
        EXPECT_EQ(made.close(), kSuccess);
        now.erase(std::find(now.begin(), now.end(), made_name));
      }
      EXPECT_EQ(now, kept);
    }
    shim.kill_at = INT_MAX;
    std::printf("a Create makes %d file calls; %d kills left its files\n", calls, left_creations);
    EXPECT_GT(left_creations, 0) << "no kill left a file of a Create: the sweep shows nothing";

    unlink(dir.file(made_name).c_str());
    int paused[2], resume[2];
    ASSERT_EQ(pipe(paused), 0);
    ASSERT_EQ(pipe(resume), 0);
    shim.pause_kind = kWrite;
    shim.pause_name = ".new-";
    shim.paused_fd = paused[1];
    shim.resume_fd = resume[0];
    pid = fork();
    if (pid == 0) create_child(dir.path(), -1, layout);
    shim.pause_kind = -1;
    char byte = 0;
    ASSERT_EQ(read(paused[0], &byte, 1), 1);
    std::vector<std::string> before = names_in(dir.path());
    {
      Engine e;
      Block b{e};
      ASSERT_EQ(b.open(other), kSuccess);
    }
    EXPECT_EQ(names_in(dir.path()), before);
    ASSERT_EQ(write(resume[1], &byte, 1), 1);
    EXPECT_EQ(WEXITSTATUS(wait_for(pid)), 0) << "the live Create failed";
    Engine e;
    Block b{e};
    EXPECT_EQ(b.open(dir.file(made_name)), kSuccess);
    for (int fd : {paused[0], paused[1], resume[0], resume[1]}) close(fd);
  }
}

// A power cut while Create wrote its file's first page may keep some sectors of the page
// and lose its head (the database header): such a file, with its journal, goes too; one
// whose head holds anything else stays.
TEST(Leftovers, ACreatedFileWhoseHeadThePowerTookGoes) {
  test::ScratchDir dir;
  const std::string other = dir.file("F.DAT");
  {
    Engine e;
    ASSERT_EQ(test::create(e, other, test::file_spec(4, {{{1, 4}}})), kSuccess);
  }
  std::string torn(4096, '\0');
  for (std::size_t i = 512; i < torn.size(); ++i) torn[i] = static_cast<char>(i * 7 + 1);
  std::string not_ours = torn;
  not_ours[3] = 'x';
  std::ofstream(dir.file("NEW.DAT.new-1a2b3c"), std::ios::binary) << torn;
  std::ofstream(dir.file("NEW.DAT.new-1a2b3c-journal"), std::ios::binary) << std::string(512, '\0');
  std::ofstream(dir.file("OLD.DAT.new-4d5e6f"), std::ios::binary) << not_ours;
  {
    Engine e;
    Block b{e};
    ASSERT_EQ(b.open(other), kSuccess);
  }
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"F.DAT", "OLD.DAT.new-4d5e6f"}));
}

}  // namespace
}  // namespace recman

namespace recman {
namespace {

// The utility fills a file of the common layout under "NAME.new-HEX.db" (the name a Create
// of that layout gives it) before it puts it in place: once unlocked, its process is
// gone, and such a file goes like a Create's; a locked one, or another file of such a
// name, stays.
TEST(Leftovers, AFileOfTheCommonLayoutLeftUnderAConvertsNameGoes) {
  test::ScratchDir dir;
  const std::string other = dir.file("F.DAT");
  Settings common;
  common.create_layout = FileLayout::kCommon;
  {
    Engine own;
    ASSERT_EQ(test::create(own, other, test::file_spec(4, {{{1, 4}}})), kSuccess);
    Engine e(common);
    ASSERT_EQ(test::create(e, dir.file("MSG.new-1a2b.db"), test::file_spec(4, {{{1, 4}}})),
              kSuccess);
    ASSERT_EQ(test::create(e, dir.file("LIVE.new-3c4d.db"), test::file_spec(4, {{{1, 4}}})),
              kSuccess);
  }
  std::ofstream(dir.file("NOTES.new-abc.db"), std::ios::binary) << "the sysop's notes";
  int live = ::open(dir.file("LIVE.new-3c4d.db").c_str(), O_RDONLY);
  ASSERT_GE(live, 0);
  ASSERT_EQ(flock(live, LOCK_EX), 0);
  {
    Engine e;
    Block b{e};
    ASSERT_EQ(b.open(other), kSuccess);
  }
  ::close(live);
  EXPECT_EQ(names_in(dir.path()),
            (std::vector<std::string>{"F.DAT", "LIVE.new-3c4d.db", "NOTES.new-abc.db"}));
}

}  // namespace
}  // namespace recman
