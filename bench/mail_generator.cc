// Mail files for the import benchmark.
#include "bench/mail_generator.h"

#include <cstdio>
#include <random>

#include "testsupport/mail_file.h"

namespace bench {
namespace {

constexpr const char* kWords[] = {"harbour", "ferry", "meeting", "modem", "weather", "board",
                                  "winter",  "mail",  "network", "forum", "light",   "schedule",
                                  "island",  "sysop", "node",    "call",  "message", "week"};
constexpr int kWordCount = static_cast<int>(sizeof kWords / sizeof kWords[0]);

}  // namespace

// The text depends on the arguments alone, so equal arguments give equal bytes. The To: line has
// room for 99 characters of destination; snprintf cuts a longer one, and the closing brace and CR
// LF with it.
std::string mail_file_text(const std::string& destination, std::uint32_t number, int text_lines) {
  std::string text;
  char line[128];
  text += "SMF-70\r\n";
  std::snprintf(line, sizeof line, "To: forum@MHSGATE {MBBS: %s}\r\n", destination.c_str());
  text += line;
  // Senders repeat every 997 numbers: 1000 gives USER 3.
  std::snprintf(line, sizeof line, "From: USER %u\r\n", number % 997);
  text += line;
  std::snprintf(line, sizeof line, "Subject: Benchmark message %u\r\n", number);
  text += line;
  text += "Date: 22 Dec 92 12:00\r\n\r\n";
  std::uint32_t state = number * 2654435761u + 1;
  for (int i = 0; i < text_lines; ++i) {
    std::string row;
    // Words are added until the row has at least 60 characters; the longest word and its space
    // take 9, so a row ends at 60 to 68.
    while (row.size() < 60) {
      state = state * 1103515245u + 12345u;
      // The upper bits pick the word, since the low bits of such a generator repeat in short
      // cycles.
      row += kWords[(state >> 16) % kWordCount];
      row += ' ';
    }
    row.back() = '.';
    text += row + "\r\n";
  }
  return text;
}

std::uint64_t write_mail_files(const std::string& dir, int count, std::uint32_t first_name,
                               const std::vector<std::string>& destinations, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> lines(4, 40);
  std::uint64_t total = 0;
  std::vector<std::string> written;
  for (int i = 0; i < count; ++i) {
    std::uint32_t number = first_name + static_cast<std::uint32_t>(i);
    char name[16];
    std::snprintf(name, sizeof name, "%08X", number);
    std::string path = dir + "/" + name;
    // destinations must not be empty when count is above 0, as its size is the divisor; with
    // three, i = 4 takes destinations[1].
    std::string text = mail_file_text(
        destinations[static_cast<std::size_t>(i) % destinations.size()], number, lines(random));
    // Older than the import's settle time: delivered kDeliveredSecondsAgo.
    if (!testsupport::write_mail(path, text)) {
      // The failed file is not yet in written, so it is removed on its own.
      std::remove(path.c_str());
      for (const std::string& p : written) std::remove(p.c_str());
      return 0;
    }
    written.push_back(path);
    total += text.size();
  }
  return total;
}

}  // namespace bench
