// Kills pelrix (SIGKILL) at random points of its runs, again and again, and checks after
// every kill that the host is whole (every posted message has its gateway record and the
// text of its mail file, numbers and counters agree, nothing is posted twice or lost,
// each mail file is under its name, under its claim name or posted), and then, after a
// run left alone, that every mail file met its fate exactly once and nothing was left
// behind: no claim, no claim record, no journal. The runs are short, so the kills are
// spread over a run's whole length as measured at the start, and some rounds bring
// enough mail for several batches.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

#include "import/claims.h"
#include "import/host_records.h"
#include "recman/recman.h"
#include "testsupport/file_bytes.h"
#include "testsupport/host_files.h"
#include "testsupport/mail_file.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kPelrix = std::string(PELRIX_BINARY_DIR) + "/import/pelrix";
constexpr std::uint32_t kBaseLast = 103;     // messages 101 to 103 are in the base
constexpr std::uint16_t kBaseCount = 65530;  // the 16-bit counter wraps during the test
constexpr int kKills = 200;
constexpr int kRoundsPerHost = 5;  // then a fresh host, so that checks stay quick
// Seconds of killing at most: a machine far slower than expected ends the test early, and
// it fails only when that gave fewer than half the kills.
constexpr double kTimeBudget = 300.0;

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

std::string field(const std::uint8_t* record, int offset, int width) {
  std::string text;
  for (int i = 0; i < width && record[offset + i] != 0; ++i)
    text += static_cast<char>(record[offset + i]);
  return text;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The host's files through the record manager, as another program sees them: recman's
// own files, or files of the common SQLite layout (FILE.db, whatever name is given).
class Host {
 public:
  explicit Host(const fs::path& dir) : dir_(dir) {}
  static bool exists(const fs::path& path) {
    return fs::exists(path) || fs::exists(fs::path(path).replace_extension(".db"));
  }

  std::int16_t call(int operation, std::uint8_t* position, void* data, std::uint16_t length,
                    const std::string& name = {}, std::int8_t key_number = 0) {
    std::vector<char> key(name.begin(), name.end());
    key.resize(256, '\0');
    return engine_.call(operation, position, data, &length, key.data(), key_number, 255);
  }

  // Creates the three host files, empty.
  void create(bool common) {
    if (common) {
      ASSERT_TRUE(testsupport::create_common_host_files(dir_.string()));
    } else {
      ASSERT_EQ(testsupport::create_host_files(engine_, dir_.string()), 0);
    }
  }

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

  // Every record of a file in the order of key 0; none when the file does not exist.
  std::vector<std::vector<std::uint8_t>> records(const char* name, std::uint16_t length) {
    std::vector<std::vector<std::uint8_t>> out;
    if (!exists(dir_ / name)) return out;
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

// The number after "text" in line, or -1.
long number_after(const std::string& output, const std::string& text) {
  std::size_t at = output.find(text);
  if (at == std::string::npos) return -1;
  return std::strtol(output.c_str() + at + text.size(), nullptr, 10);
}

// The host's files in recman's own layout (false) or in the common layout (true).
class KillTest : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ASSERT_EQ(access(kPelrix.c_str(), X_OK), 0) << "pelrix is not built at " << kPelrix;
    ASSERT_EQ(pipe(keyboard_), 0);
    new_host();
  }

  void TearDown() override {
    for (int fd : keyboard_)
      if (fd >= 0) close(fd);
    drop_host();
  }

  void drop_host() {
    if (dir_.empty()) return;
    if (!HasFailure()) {
      fs::remove_all(dir_);
    } else {
      std::printf("host kept for inspection: %s\n", dir_.c_str());
    }
    dir_.clear();
  }

  // A fresh host: the option files, the three host files with three forums' messages
  // and the variables record, an empty inbound directory.
  void new_host() {
    drop_host();
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/kill-test-XXXXXX";
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir_ = templ;
    inbound_ = dir_ / "MHS" / "IN";
    fs::create_directories(inbound_);
    write(dir_ / "GALMS.MSG", "Gateway\r\nGTWNME {MHSGATE}\r\nInbound\r\nINMSG {MHS\\IN}\r\n");
    write(dir_ / "BBSMAJOR.MSG", "Size limit\r\nOUTBSZ {bytes 60000}\r\n");

    Host h(dir_);
    h.create(GetParam());
    std::vector<std::uint8_t> vbl(host::kVariablesLength, 0);
    std::strcpy(host::text_at(vbl.data(), host::kVblKey), "key");
    host::put_le32(vbl.data(), host::kVblLastMessage, kBaseLast);
    host::put_le16(vbl.data(), host::kVblMessageCount, kBaseCount);
    for (std::size_t i = 460; i < vbl.size(); ++i) vbl[i] = static_cast<std::uint8_t>(i);
    h.insert("BBSVBL.DAT", {vbl});
    h.insert("GALMSG.DAT", {base_message(101, "/GENERAL"), base_message(102, "/SYSOPS"),
                            base_message(103, "/TECH")});
    initial_variables_ = vbl;
    mail_.clear();
  }

  static void write(const fs::path& path, const std::string& text) {
    ASSERT_TRUE(testsupport::write_file(path, text)) << path;
  }
  static void write_mail(const fs::path& path, const std::string& text) {
    ASSERT_TRUE(testsupport::write_mail(path, text)) << path;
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
      write_mail(inbound_ / name, file);
      mail_[name] = mail;
    }
  }

  // Starts pelrix in the host directory with a keyboard that never has a key. Its
  // standard output goes to pelrix.out (replaced each time); what it writes to standard
  // error (its own messages, a sanitizer's report) collects in pelrix.err.
  pid_t start_pelrix() {
    pid_t child = fork();
    if (child == 0) {
      int out = open((dir_ / "pelrix.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int errors = open((dir_ / "pelrix.err").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (out < 0 || errors < 0 || chdir(dir_.c_str()) != 0) _exit(127);
      dup2(keyboard_[0], 0);
      dup2(out, 1);
      dup2(errors, 2);
      execl(kPelrix.c_str(), "pelrix", static_cast<char*>(nullptr));
      _exit(127);
    }
    return child;
  }

  // The state of the inbound directory.
  bool present(const std::string& name) const { return fs::exists(inbound_ / name); }
  // The claim name of each claimed mail file, by the file's own name.
  std::map<std::string, std::string> claims_by_name() const {
    std::map<std::string, std::string> claims;
    for (const auto& e : fs::directory_iterator(inbound_)) {
      const std::string entry = e.path().filename().string();
      if (const char* original = claimed_name(entry.c_str())) {
        EXPECT_TRUE(claims.emplace(original, entry).second) << original << " is claimed twice";
      }
    }
    return claims;
  }
  int claims_present() const {
    int n = 0;
    for (const auto& e : fs::directory_iterator(inbound_))
      if (claimed_name(e.path().filename().c_str()) != nullptr) ++n;
    return n;
  }
  // The claim names in the inbound directory whose batch committed: its record there and
  // none of the claim's own saying it was never posted.
  std::set<std::string> committed_claims() {
    const std::set<std::string> records = all_records();
    std::set<std::string> committed;
    for (const auto& [name, claim] : claims_by_name()) {
      const std::string batch =
          kBatchPrefix + claim_mark(claim.c_str()) + "." + claim_batch(claim.c_str());
      if (records.count(batch) > 0 && records.count(kBackPrefix + claim) == 0)
        committed.insert(claim);
    }
    return committed;
  }
  // Whether the claims file holds batch records (whose claims may all be gone).
  bool batch_records() {
    for (const std::string& text : all_records())
      if (text.starts_with(kBatchPrefix)) return true;
    return false;
  }
  // Every record of the claims file, the runs' records among them.
  std::set<std::string> all_records() {
    std::set<std::string> texts;
    for (const auto& r : Host(dir_).records(kClaimsFile, kClaimRecordLength))
      texts.insert(field(r.data(), 0, kClaimRecordLength));
    return texts;
  }
  // Files the record manager leaves only when a process dies in the middle: rollback
  // journals, the mark of a connection and the super-journal of a commit over several
  // files, and a file that Create was laying out under a temporary name (with its
  // journal).
  struct Leftovers {
    std::set<std::string> journals, connections, creations;  // paths
    bool any() const { return !journals.empty() || !connections.empty() || !creations.empty(); }
  };
  Leftovers leftovers() const {
    Leftovers left;
    for (const auto& e : fs::directory_iterator(dir_)) {
      std::string name = e.path().filename().string();
      if (name.find(".new-") != std::string::npos) {
        left.creations.insert(e.path().string());
      } else if (name.ends_with("-journal")) {
        left.journals.insert(e.path().string());
      } else if (name.starts_with(".recman-")) {
        left.connections.insert(e.path().string());
      }
    }
    return left;
  }

  // Checks what holds at any moment, also right after a kill: every message of the run
  // is that of one mail file to be posted, with its text and its gateway record, the
  // numbers are consecutive, the counters say how far they went and nothing else of the
  // variables record changed. Returns how many times each mail file was posted.
  std::map<std::string, int> check_host() {
    Host h(dir_);
    auto messages = h.records("GALMSG.DAT", host::kMessageLength);
    auto gateways = h.records("GALMHS.DAT", host::kGatewayLength);
    auto variables = h.records("BBSVBL.DAT", host::kVariablesLength);
    EXPECT_FALSE(fs::exists(dir_ / "CATASTRO.TXT")) << "pelrix met a fatal error";

    std::map<std::uint32_t, std::string> senders;
    for (const auto& g : gateways)
      senders[host::get_le32(g.data(), host::kGwNumber)] =
          field(g.data(), host::kGwSender, host::kGwSenderWidth);

    std::map<std::string, int> postings;  // mail file -> times posted
    std::uint32_t highest = kBaseLast;
    std::uint32_t posted = 0;
    for (const auto& r : messages) {
      std::uint32_t number = host::get_le32(r.data(), host::kMsgNumber);
      if (number <= kBaseLast) continue;
      ++posted;
      highest = std::max(highest, number);
      std::string subject = field(r.data(), host::kMsgSubject, host::kMsgFieldWidth);
      std::string name = "K" + subject.substr(std::min<std::size_t>(5, subject.size()));
      name.insert(1, 8 - std::min<std::size_t>(8, name.size()), '0');
      auto mail = mail_.find(name);
      if (mail == mail_.end()) {
        ADD_FAILURE() << "message " << number << " has subject \"" << subject
                      << "\" of no mail file";
        continue;
      }
      if (++postings[name] > 1) ADD_FAILURE() << name << " was posted twice";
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
    return postings;
  }

  // After a kill: each mail file is under its name, under its claim name, or posted; a
  // file to be left is under its name, and only a file to be posted is posted.
  void check_after_kill() {
    std::map<std::string, int> postings = check_host();
    std::map<std::string, std::string> claims = claims_by_name();
    for (const auto& [name, mail] : mail_) {
      bool is_present = present(name), is_claimed = claims.count(name) > 0;
      EXPECT_FALSE(is_present && is_claimed) << name << " is there twice";
      if (mail.fate == Fate::post) {
        EXPECT_TRUE(is_present || is_claimed || postings.count(name)) << name << " was lost";
      } else if (mail.fate == Fate::leave) {
        EXPECT_TRUE(is_present) << name << " was not left";
      }
    }
  }

  // After a run left alone: every mail file met its fate exactly once, and nothing is
  // left behind.
  void check_after_run() {
    std::map<std::string, int> postings = check_host();
    std::map<std::string, std::string> claims = claims_by_name();
    for (const auto& [name, mail] : mail_) {
      EXPECT_EQ(present(name), mail.fate == Fate::leave) << name;
      EXPECT_EQ(claims.count(name), 0u) << name << " is still claimed";
      EXPECT_EQ(postings.count(name) ? postings[name] : 0, mail.fate == Fate::post ? 1 : 0) << name;
    }
    EXPECT_EQ(claims_present(), 0);
    EXPECT_TRUE(all_records().empty()) << "claim records are left";
    Leftovers left = leftovers();
    EXPECT_TRUE(left.journals.empty()) << "a rollback journal is left: " << *left.journals.begin();
    // The record manager removes what dead connections left (marks, super-journals) and
    // the files of a Create killed before it put its file in place (the claims file is
    // made by a host's first run) when it opens a file beside them, and the run opens
    // every host file.
    EXPECT_TRUE(left.connections.empty())
        << "a dead connection's file is left: " << *left.connections.begin();
    EXPECT_TRUE(left.creations.empty())
        << "a file of a Create that died is left: " << *left.creations.begin();
  }

  // Runs pelrix to its end and checks its exit, its two lines and the host afterwards.
  // What it must do is known beforehand: finish the claims that have a record, give the
  // others back and import those with every file still under its name.
  double run_to_end() {
    std::set<std::string> committed_ones = committed_claims();
    std::map<std::string, std::string> claims = claims_by_name();
    int finished = 0, given_back = 0, to_process = 0, to_leave = 0;
    for (const auto& [name, mail] : mail_) {
      if (claims.count(name) > 0) {
        bool committed = committed_ones.count(claims[name]) > 0;
        ++(committed ? finished : given_back);
        if (!committed) ++to_process;  // given back, then imported
      } else if (present(name)) {
        ++(mail.fate == Fate::leave ? to_leave : to_process);
      }
    }
    Clock::time_point start = Clock::now();
    pid_t child = start_pelrix();
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    double elapsed = seconds_since(start);
    EXPECT_TRUE(WIFEXITED(status)) << "pelrix did not end normally";
    EXPECT_EQ(WEXITSTATUS(status), to_process & 0xFF) << "exit status";
    std::string out = testsupport::read_file(dir_ / "pelrix.out");
    if (finished + given_back > 0) {
      EXPECT_EQ(number_after(out, "Interrupted run: "), finished) << out;
      EXPECT_EQ(number_after(out, "finished, "), given_back) << out;
    } else {
      EXPECT_EQ(out.find("Interrupted run"), std::string::npos) << out;
    }
    EXPECT_EQ(number_after(out, "Processed "), to_process) << out;
    EXPECT_EQ(number_after(out, "Messages, left "), to_leave) << out;
    check_after_run();
    return elapsed;
  }

  fs::path dir_, inbound_;
  std::vector<std::uint8_t> initial_variables_;
  std::map<std::string, Mail> mail_;
  int next_file_ = 1;
  int keyboard_[2] = {-1, -1};
};

TEST_P(KillTest, EveryMailFileMeetsItsFateOnceWhateverTheKill) {
  std::random_device device;
  unsigned seed = device();
  std::printf("seed %u\n", seed);
  std::mt19937 random(seed);

  // Two runs left alone give the length of a run: a fixed part and a part per file.
  add_mail(20, random);
  double small = run_to_end();
  add_mail(400, random);
  int large_files = static_cast<int>(std::distance(fs::directory_iterator(inbound_), {}));
  double large = run_to_end();
  ASSERT_FALSE(HasFailure());
  double per_file = std::max(0.0, (large - small) / (large_files + 400 - 20));
  double per_run = std::max(0.001, small - per_file * 20);
  std::printf("a run takes %.1f ms and %.3f ms per mail file\n", per_run * 1000, per_file * 1000);

  // Where the kills fell, as the host showed it before the run that followed.
  int kills = 0, finished_first = 0, rounds = 0;
  int with_claims = 0, with_committed_claims = 0, with_records_only = 0, with_journal = 0;
  double scale = 1.0;
  Clock::time_point begin = Clock::now();
  while (kills < kKills && seconds_since(begin) < kTimeBudget) {
    if (++rounds % kRoundsPerHost == 0) new_host();
    // Mostly a few files; now and then enough for several batches.
    int count = random() % 16 == 0 ? 260 + static_cast<int>(random() % 150)
                                   : 1 + static_cast<int>(random() % 25);
    add_mail(count, random);
    int files = static_cast<int>(std::distance(fs::directory_iterator(inbound_), {}));
    std::uniform_real_distribution<double> delay(0.0, scale * (per_run + per_file * files));
    pid_t child = start_pelrix();
    std::this_thread::sleep_for(std::chrono::duration<double>(delay(random)));
    int status = 0;
    // The delays keep to the runs' real length: about one run in six ends before its
    // kill comes, so the kills reach every part of a run up to its very end.
    if (waitpid(child, &status, WNOHANG) == child) {
      ++finished_first;
      scale *= 0.9;
    } else {
      kill(child, SIGKILL);
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ++kills;
      scale *= 1.02;
    }
    SCOPED_TRACE("round " + std::to_string(rounds) + ", kill " + std::to_string(kills));
    if (leftovers().any()) ++with_journal;
    check_after_kill();
    int claims = claims_present();
    if (claims > 0) ++with_claims;
    const std::size_t committed = committed_claims().size();
    if (committed > 0) ++with_committed_claims;
    if (batch_records() && committed == 0) ++with_records_only;
    run_to_end();
    if (HasFailure()) break;
  }

  std::printf(
      "%d kills in %d rounds (%d runs done before their kill); the kills left claims %d "
      "times, claims of a committed batch %d times, only claim records %d times, journals "
      "%d times\n",
      kills, rounds, finished_first, with_claims, with_committed_claims, with_records_only,
      with_journal);
  EXPECT_EQ(fs::file_size(dir_ / "pelrix.err"), 0u) << "pelrix wrote to standard error";
  if (!HasFailure()) {
    EXPECT_GE(kills, kKills / 2) << "too few kills within the time budget";
  }
}

INSTANTIATE_TEST_SUITE_P(Hosts, KillTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& p) {
                           return p.param ? "CommonLayout" : "RecmansOwnLayout";
                         });

}  // namespace
