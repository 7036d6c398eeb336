// Kills pelrix (SIGKILL) at random points while it imports, again and again, and checks
// after every kill that the host is whole: no mail file is lost, every posted message has
// its gateway record and the text of its mail file, the message counters in BBSVBL.DAT
// match the messages posted, and a last run that is left alone imports everything.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "import/host_records.h"
#include "recman/recman.h"
#include "testsupport/file_bytes.h"
#include "testsupport/host_files.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kPelrix = std::string(PELRIX_BINARY_DIR) + "/import/pelrix";
constexpr std::uint32_t kBaseLast = 103;     // messages 101 to 103 are in the base
constexpr std::uint16_t kBaseCount = 65530;  // the 16-bit counter wraps during the test
constexpr int kFilesPerRound = 30;
constexpr int kKills = 36;
constexpr double kTimeBudget = 100.0;  // seconds of killing, however many kills it took

// What becomes of a mail file: posted, deleted without posting (no destination at or
// after its own), or left for the BBS (an Attachment line).
enum class Fate { post, drop, leave };

struct Mail {
  Fate fate;
  std::string subject;  // unique; identifies the message
  std::string from;
  std::string destination;  // as stored in the base
  std::string text;         // the message text the file must give
};

struct Message {
  std::uint32_t number;
  std::string subject, from, destination, text;
};

std::string field(const std::uint8_t* record, int offset, int width) {
  std::string text;
  for (int i = 0; i < width && record[offset + i] != 0; ++i)
    text += static_cast<char>(record[offset + i]);
  return text;
}

// The host's files through the record manager, as another program sees them.
class Host {
 public:
  explicit Host(const fs::path& dir) : dir_(dir) {}

  std::int16_t call(int operation, std::uint8_t* position, void* data, std::uint16_t length,
                    const std::string& name = {}, std::int8_t key_number = 0) {
    std::vector<char> key(name.begin(), name.end());
    key.resize(256, '\0');
    return engine_.call(operation, position, data, &length, key.data(), key_number, 255);
  }

  // Creates the three host files, empty.
  void create() { ASSERT_EQ(testsupport::create_host_files(engine_, dir_.string()), 0); }

  // Inserts records into a file, each of its own length.
  void insert(const char* name, const std::vector<std::vector<std::uint8_t>>& records) {
    std::uint8_t position[recman::kPositionBlockSize] = {};
    ASSERT_EQ(call(recman::kOpen, position, nullptr, 0, (dir_ / name).string()), 0) << name;
    for (auto record : records)
      ASSERT_EQ(
          call(recman::kInsert, position, record.data(), static_cast<std::uint16_t>(record.size())),
          0)
          << name;
    ASSERT_EQ(call(recman::kClose, position, nullptr, 0), 0);
  }

  // Every record of a file in the order of key 0.
  std::vector<std::vector<std::uint8_t>> records(const char* name, std::uint16_t length) {
    std::vector<std::vector<std::uint8_t>> out;
    EXPECT_EQ(testsupport::read_host_records(engine_, (dir_ / name).string(), length, out),
              recman::kEndOfFile)
        << name;
    return out;
  }

 private:
  fs::path dir_;
  recman::Engine engine_;
};

std::vector<std::uint8_t> base_message(std::uint32_t number, const char* destination) {
  std::vector<std::uint8_t> r(host::kMsgText + 32, 0);
  host::put_le32(r.data(), host::kMsgNumber, number);
  std::strcpy(host::text_at(r.data(), host::kMsgToUser), "** ALL **");
  std::strcpy(host::text_at(r.data(), host::kMsgFromUser), "SYSOP");
  std::strcpy(host::text_at(r.data(), host::kMsgDestination), destination);
  std::strcpy(host::text_at(r.data(), host::kMsgSubject), "Forum opened");
  std::strcpy(host::text_at(r.data(), host::kMsgText), "This forum is open.\r");
  return r;
}

class KillTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(access(kPelrix.c_str(), X_OK), 0) << "pelrix is not built at " << kPelrix;
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/kill-test-XXXXXX";
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir_ = templ;
    inbound_ = dir_ / "MHS" / "IN";
    fs::create_directories(inbound_);
    write(dir_ / "GALMS.MSG", "Gateway\r\nGTWNME {MHSGATE}\r\nInbound\r\nINMSG {MHS\\IN}\r\n");
    write(dir_ / "BBSMAJOR.MSG", "Size limit\r\nOUTBSZ {bytes 60000}\r\n");

    Host h(dir_);
    h.create();
    std::vector<std::uint8_t> vbl(host::kVariablesLength, 0);
    std::strcpy(host::text_at(vbl.data(), host::kVblKey), "key");
    host::put_le32(vbl.data(), host::kVblLastMessage, kBaseLast);
    host::put_le16(vbl.data(), host::kVblMessageCount, kBaseCount);
    for (std::size_t i = 460; i < vbl.size(); ++i) vbl[i] = static_cast<std::uint8_t>(i);
    h.insert("BBSVBL.DAT", {vbl});
    h.insert("GALMSG.DAT", {base_message(101, "/GENERAL"), base_message(102, "/SYSOPS"),
                            base_message(103, "/TECH")});
    initial_variables_ = vbl;
  }

  void TearDown() override {
    for (int fd : keyboard_)
      if (fd >= 0) close(fd);
    if (!HasFailure()) {
      fs::remove_all(dir_);
    } else {
      std::printf("host kept for inspection: %s\n", dir_.c_str());
    }
  }

  static void write(const fs::path& path, const std::string& text) {
    ASSERT_TRUE(testsupport::write_file(path, text)) << path;
  }

  // Adds count mail files to the inbound directory, of every fate, some texts long.
  void add_mail(int count, std::mt19937& random) {
    static const char* const kAddresses[][2] = {
        {"{/GENERAL}", "/GENERAL"}, {"{/sysops}", "/SYSOPS"}, {"{MBBS: /Tech}", "/TECH"}};
    for (int i = 0; i < count; ++i) {
      int n = next_file_++;
      char name[16], subject[32];
      std::snprintf(name, sizeof name, "K%07d", n);
      std::snprintf(subject, sizeof subject, "Kill %05d", n);
      Mail mail;
      mail.subject = subject;
      mail.from = "SENDER " + std::to_string(n % 17);
      int kind = static_cast<int>(random() % 10);
      mail.fate = kind == 0 ? Fate::leave : kind == 1 ? Fate::drop : Fate::post;
      const auto& address = kAddresses[random() % 3];
      mail.destination = mail.fate == Fate::drop ? "" : address[1];
      std::string file = "SMF-70\r\nTo: x@MHSGATE ";
      file += mail.fate == Fate::drop ? "{/ZZZ}" : address[0];
      file += "\r\nFrom: " + mail.from + "\r\nSubject: " + mail.subject + "\r\n";
      if (mail.fate == Fate::leave) file += "Attachment: A.ZIP\r\n";
      file += "\r\n";
      std::string body;
      int lines = random() % 8 == 0 ? 800 : 1 + static_cast<int>(random() % 30);
      for (int l = 0; l < lines; ++l)
        body += "Line " + std::to_string(l) + " of mail " + std::to_string(n) + "\r\n";
      file += body;
      // The text as posted: at most 16384 bytes, CR to blank and LF to CR.
      body.resize(std::min<std::size_t>(body.size(), host::kMsgTextLimit));
      for (char& c : body) c = c == '\r' ? ' ' : c == '\n' ? '\r' : c;
      mail.text = body;
      write(inbound_ / name, file);
      mail_[name] = mail;
    }
  }

  // Starts pelrix in the host directory with a keyboard that never has a key. What it
  // writes to standard error (its own messages, a sanitizer's report) collects in
  // pelrix.err beside the host files.
  pid_t start_pelrix() {
    if (keyboard_[0] < 0) {
      EXPECT_EQ(pipe(keyboard_), 0);
    }
    pid_t child = fork();
    if (child == 0) {
      int null = open("/dev/null", O_WRONLY);
      int errors = open((dir_ / "pelrix.err").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (null < 0 || errors < 0 || chdir(dir_.c_str()) != 0) _exit(127);
      dup2(keyboard_[0], 0);
      dup2(null, 1);
      dup2(errors, 2);
      execl(kPelrix.c_str(), "pelrix", static_cast<char*>(nullptr));
      _exit(127);
    }
    return child;
  }

  struct Tally {
    std::uint32_t posted = 0;  // messages posted since the base
    int twice = 0;             // mail files posted more than once
  };

  // Checks the host after a run or a kill.
  Tally check_host(const std::string& when) {
    SCOPED_TRACE(when);
    Host h(dir_);
    auto messages = h.records("GALMSG.DAT", host::kMessageLength);
    auto gateways = h.records("GALMHS.DAT", host::kGatewayLength);
    auto variables = h.records("BBSVBL.DAT", host::kVariablesLength);
    EXPECT_FALSE(fs::exists(dir_ / "CATASTRO.TXT")) << "pelrix met a fatal error";

    std::map<std::uint32_t, std::string> senders;
    for (const auto& g : gateways)
      senders[host::get_le32(g.data(), host::kGwNumber)] =
          field(g.data(), host::kGwSender, host::kGwSenderWidth);

    std::map<std::string, int> postings;  // subject -> times posted
    std::uint32_t highest = kBaseLast;
    std::uint32_t posted = 0;
    for (const auto& r : messages) {
      std::uint32_t number = host::get_le32(r.data(), host::kMsgNumber);
      if (number <= kBaseLast) continue;
      ++posted;
      highest = std::max(highest, number);
      std::string subject = field(r.data(), host::kMsgSubject, host::kMsgFieldWidth);
      std::string name = "K" + subject.substr(std::min<std::size_t>(5, subject.size()));
      name.insert(1, 8 - name.size(), '0');
      auto mail = mail_.find(name);
      if (mail == mail_.end()) {
        ADD_FAILURE() << "message " << number << " has subject \"" << subject
                      << "\" of no mail file";
        continue;
      }
      ++postings[subject];
      EXPECT_EQ(mail->second.fate, Fate::post) << name << " should not have been posted";
      EXPECT_EQ(field(r.data(), host::kMsgFromUser, 30), mail->second.from) << name;
      EXPECT_EQ(field(r.data(), host::kMsgDestination, 30), mail->second.destination) << name;
      std::string text(reinterpret_cast<const char*>(r.data()) + host::kMsgText,
                       r.size() - host::kMsgText);
      text.resize(std::strlen(text.c_str()));
      EXPECT_EQ(text, mail->second.text) << name << " posted as " << number;
      auto sender = senders.find(number);
      if (sender == senders.end()) {
        ADD_FAILURE() << "message " << number << " has no gateway record";
      } else {
        EXPECT_EQ(sender->second, mail->second.from) << "gateway record " << number;
      }
    }
    for (const auto& [number, sender] : senders)
      EXPECT_TRUE(number > kBaseLast && number <= highest)
          << "gateway record " << number << " of no message";
    EXPECT_EQ(senders.size(), posted) << "gateway records and posted messages differ";

    // Numbers are consecutive from the base on, and the counters say how far they went.
    EXPECT_EQ(highest - kBaseLast, posted) << "message numbers have gaps";
    if (variables.size() == 1 && variables[0].size() == host::kVariablesLength) {
      const std::uint8_t* v = variables[0].data();
      EXPECT_EQ(host::get_le32(v, host::kVblLastMessage), highest);
      EXPECT_EQ(host::get_le16(v, host::kVblMessageCount),
                static_cast<std::uint16_t>(kBaseCount + posted));
      std::vector<std::uint8_t> rest(v, v + host::kVariablesLength);
      host::put_le32(rest.data(), host::kVblLastMessage, kBaseLast);
      host::put_le16(rest.data(), host::kVblMessageCount, kBaseCount);
      EXPECT_EQ(rest, initial_variables_) << "other bytes of the variables record changed";
    } else {
      ADD_FAILURE() << "BBSVBL.DAT does not hold the one variables record";
    }

    Tally tally{posted, 0};
    for (const auto& [name, mail] : mail_) {
      bool present = fs::exists(inbound_ / name);
      int times = postings.count(mail.subject) ? postings[mail.subject] : 0;
      if (mail.fate == Fate::post) {
        EXPECT_TRUE(present || times > 0) << name << " was lost";
      } else if (mail.fate == Fate::leave) {
        EXPECT_TRUE(present) << name << " was not left";
      }
      if (times > 1) ++tally.twice;
    }
    return tally;
  }

  fs::path dir_, inbound_;
  std::vector<std::uint8_t> initial_variables_;
  std::map<std::string, Mail> mail_;
  int next_file_ = 1;
  int keyboard_[2] = {-1, -1};
};

TEST_F(KillTest, NothingIsLostWhenKilledDuringImports) {
  std::random_device device;
  unsigned seed = device();
  std::printf("seed %u\n", seed);
  std::mt19937 random(seed);

  // A run left alone gives the time within which the kills fall.
  add_mail(kFilesPerRound, random);
  Clock::time_point start = Clock::now();
  pid_t child = start_pelrix();
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  double run_time = std::chrono::duration<double>(Clock::now() - start).count();
  ASSERT_TRUE(WIFEXITED(status));
  Tally tally = check_host("after the first run");
  ASSERT_FALSE(HasFailure());

  int kills = 0, finished = 0, idle_kills = 0;
  Clock::time_point begin = Clock::now();
  while (kills < kKills &&
         std::chrono::duration<double>(Clock::now() - begin).count() < kTimeBudget) {
    add_mail(kFilesPerRound, random);
    std::uniform_real_distribution<double> delay(0.0, run_time);
    child = start_pelrix();
    std::this_thread::sleep_for(std::chrono::duration<double>(delay(random)));
    bool killed = waitpid(child, &status, WNOHANG) != child;
    if (killed) {
      kill(child, SIGKILL);
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ++kills;
    } else {
      ++finished;  // it was done before the kill came
    }
    std::uint32_t before = tally.posted;
    tally = check_host("after kill " + std::to_string(kills));
    if (killed && tally.posted == before) ++idle_kills;
    if (HasFailure()) break;
  }

  // The last run, left alone, imports everything that is not to be left.
  int expected = 0;
  for (const auto& [name, mail] : mail_)
    if (mail.fate != Fate::leave && fs::exists(inbound_ / name)) ++expected;
  child = start_pelrix();
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), expected & 0xFF) << "exit status of the last run";
  tally = check_host("after the last run");
  for (const auto& [name, mail] : mail_)
    EXPECT_EQ(fs::exists(inbound_ / name), mail.fate == Fate::leave) << name;
  EXPECT_EQ(fs::file_size(dir_ / "pelrix.err"), 0u) << "pelrix wrote to standard error";

  std::printf(
      "%d kills (%d before the run had posted anything), %d runs done before their "
      "kill, %zu mail files, %u messages, %d mail files posted twice (killed after "
      "the commit, before the delete)\n",
      kills, idle_kills, finished, mail_.size(), tally.posted, tally.twice);
  if (!HasFailure()) {
    EXPECT_GE(kills, kKills / 2) << "too few kills within the time budget";
  }
}

}  // namespace
