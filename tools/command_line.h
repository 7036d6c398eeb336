// The utility's command line read into a command word, its operands and its options.
// glibc's getopt_long does the reading, so options follow the GNU rules every Linux user
// knows: they may stand before or after the operands, "--key=2" and "--key 2" are the same,
// a unique beginning of a long option is enough, and "--" ends the options.
#pragma once

#include <string>
#include <vector>

namespace recman_tools {

// Each option as a bit, so that a command can say which ones it takes.
enum OptionBit : unsigned {
  kOptReplace = 1u << 0,
  kOptKey = 1u << 1,
  kOptPhysical = 1u << 2,
  kOptAcs = 1u << 3,
  kOptLayout = 1u << 4,
};

// The layout a command makes a file in (--layout): recman's own, or the common SQLite
// layout of FILE.db that other engines keep.
enum class TargetLayout { kRecman, kCommon };

struct Options {
  bool replace = false;
  bool physical = false;
  int key = 0;                                  // --key N, 0 to 23
  std::string acs_dir;                          // --acs DIR
  TargetLayout layout = TargetLayout::kRecman;  // --layout recman|common
};

struct CommandLine {
  std::string command;                // the first operand; empty when there is none
  std::vector<std::string> operands;  // the operands after the command word
  Options options;
  unsigned given = 0;    // OptionBit of every option given
  bool help = false;     // -h or --help
  bool version = false;  // --version
};

// Reads args (without the program name). False with a message that names the option when
// one is unknown, lacks its value or has a bad one.
bool parse_command_line(const std::vector<std::string>& args, CommandLine& line,
                        std::string& error);

// The spelling of an option for messages: "--key" for kOptKey.
const char* option_name(OptionBit bit);

}  // namespace recman_tools
