// pelrix on a host whose GALMSG.DAT is a classic Btrieve file: the run stops with the
// fatal line, whose explanation names the file and the commands that convert it, piped
// and on a terminal; the classic file is left as it was; and after those very commands
// the run imports the mail.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "import/host_records.h"
#include "testsupport/classic_writer.h"
#include "testsupport/file_bytes.h"
#include "testsupport/host_dir.h"

namespace {

namespace fs = std::filesystem;
namespace tc = testsupport::classic;
using test_host::HostDir;

const std::string kPelrix = std::string(PELRIX_BINARY_DIR) + "/import/pelrix";
const std::string kRecman = std::string(PELRIX_BINARY_DIR) + "/tools/recman";

struct Program {
  int exit_code = -1;
  std::string out, err;
};

int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs program with args in dir, its output in files (or, terminal, all of it on a
// pseudo-terminal that out then holds).
Program run(const std::string& program, const std::vector<std::string>& args, const fs::path& dir,
            bool terminal = false) {
  const fs::path out = dir.parent_path() / (dir.filename().string() + ".out");
  const fs::path err = dir.parent_path() / (dir.filename().string() + ".err");
  int master = -1;
  if (terminal) {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return {};
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(120);
    if (terminal) {
      ::setsid();
      const int slave = ::open(::ptsname(master), O_RDWR);
      if (slave < 0) ::_exit(121);
      for (int fd = 0; fd < 3; ++fd) ::dup2(slave, fd);
      ::setenv("TERM", "xterm", 1);
      ::unsetenv("NO_COLOR");
    } else {
      ::dup2(::open("/dev/null", O_RDONLY), 0);
      ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
      ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
    }
    std::vector<std::string> copies = args;
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  Program p;
  if (terminal) {
    char buffer[4096];
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR);)
      if (n > 0) p.out.append(buffer, static_cast<std::size_t>(n));
    ::close(master);
    p.exit_code = wait_for(pid);
    return p;
  }
  p.exit_code = wait_for(pid);
  p.out = testsupport::read_file(out);
  p.err = testsupport::read_file(err);
  fs::remove(out);
  fs::remove(err);
  return p;
}

// The host's message file, as a classic 6.x file with the same records and keys; the
// keys that fold case do so through an ACS, as a classic file keeps such a key.
std::string classic_messages(const HostDir& host) {
  tc::FileSpec s;
  s.version = 6;
  s.page_size = 4096;
  s.record_length = host::kMessageFixedLength;
  s.variable = true;
  s.acs = {{"UPPER", tc::upper_case_table()}};
  s.keys = {{{{0, 4, 0x0100, 14, 0, -1}}},
            {{{4, 30, 0x0523, 11, 0, 0}}},
            {{{64, 30, 0x0523, 11, 0, 0}, {0, 4, 0x0103, 14, 0, -1}}}};
  for (const test_host::Record& r : host.messages())
    s.records.emplace_back(r.bytes.begin(), r.bytes.end());
  return tc::write_classic(s);
}

std::string shown_text(const std::string& terminal_output) {
  std::string text;  // without the escape sequences
  for (std::size_t i = 0; i < terminal_output.size(); ++i) {
    if (terminal_output[i] != '\x1b') {
      text += terminal_output[i];
      continue;
    }
    ++i;
    if (i < terminal_output.size() && terminal_output[i] == '[')
      while (++i < terminal_output.size() &&
             !std::isalpha(static_cast<unsigned char>(terminal_output[i])))
        ;
  }
  return text;
}

TEST(ClassicHost, TheRunStopsWithTheCommandsThatConvertTheFileAndRunsAfterThem) {
  HostDir host;
  ASSERT_TRUE(host.ok());
  const fs::path galmsg = host.path() / "GALMSG.DAT";
  const std::string classic = classic_messages(host);
  ASSERT_TRUE(testsupport::write_file(galmsg, classic));
  struct timespec old_time[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, galmsg.c_str(), old_time, 0), 0);
  host.add_mail("M.MSG", "To: {/general}\r\nFrom: JOE\r\n\r\nHello\r\n");

  const std::string line =
      "BTRIEVE OPEN ERROR 46 ON FILE \"GALMSG.DAT\" (status 46: access to file denied: " +
      galmsg.string() +
      ": a classic Btrieve 6.x file, which the record manager does not open (only the recman "
      "utility reads it); convert it, keeping the classic file: mv GALMSG.DAT GALMSG.BTR && "
      "recman convert GALMSG.BTR GALMSG.DAT)";
  Program piped = run(kPelrix, {}, host.path());
  EXPECT_EQ(piped.exit_code, 90);
  EXPECT_EQ(piped.err, line + "\n");
  const std::string log = testsupport::read_file(host.path() / "CATASTRO.TXT");
  EXPECT_NE(log.find(" BTRIEVE OPEN ERROR 46 ON FILE \"GALMSG.DAT\"\r\n"), std::string::npos);

  // On a terminal the box shows the message and the line follows below the screen.
  Program drawn = run(kPelrix, {}, host.path(), true);
  EXPECT_EQ(drawn.exit_code, 90);
  const std::string shown = shown_text(drawn.out);
  const std::size_t box = shown.find("Unexpected exit, no recovery method supplied...");
  ASSERT_NE(box, std::string::npos) << shown;
  EXPECT_NE(shown.find(line, box), std::string::npos) << shown;

  // Nothing was written to the classic file, and the mail waits.
  EXPECT_EQ(testsupport::read_file(galmsg), classic);
  struct stat st;
  ASSERT_EQ(::stat(galmsg.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
  EXPECT_TRUE(host.has_mail("M.MSG"));

  // The commands of the line, as a sysop types them in the host directory.
  fs::rename(galmsg, host.path() / "GALMSG.BTR");
  Program convert = run(kRecman, {"convert", "GALMSG.BTR", "GALMSG.DAT"}, host.path());
  ASSERT_EQ(convert.exit_code, 0) << convert.err;
  EXPECT_EQ(convert.out,
            "2 records converted from GALMSG.BTR (classic Btrieve 6.x file) into GALMSG.DAT\n");
  Program after = run(kPelrix, {}, host.path());
  EXPECT_EQ(after.exit_code, 1) << after.err;
  EXPECT_FALSE(host.has_mail("M.MSG"));
  std::vector<test_host::Record> messages = host.messages();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages.back().text(host::kMsgDestination), "/GENERAL");
  EXPECT_EQ(testsupport::read_file(host.path() / "GALMSG.BTR"), classic);
}

}  // namespace
