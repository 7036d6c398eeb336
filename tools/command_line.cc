// Reading the command line with getopt_long.
#include "tools/command_line.h"

#include <getopt.h>

#include <cstring>

namespace recman_tools {
namespace {

enum LongOnly : int { kVersion = 0x100, kPhysical, kReplace, kAcs, kLayout };

constexpr option kLongOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {"key", required_argument, nullptr, 'k'},
    {"physical", no_argument, nullptr, kPhysical},
    {"replace", no_argument, nullptr, kReplace},
    {"acs", required_argument, nullptr, kAcs},
    {"layout", required_argument, nullptr, kLayout},
    {nullptr, 0, nullptr, 0},
};

// ':' first: a missing value gives ':' rather than '?', and getopt prints nothing.
constexpr const char* kShortOptions = ":hk:";

bool key_number(const char* text, int& key) {
  std::size_t n = std::strlen(text);
  if (n == 0 || n > 2) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  key = std::atoi(text);
  return key < 24;
}

// The option that getopt_long stopped at, as the user wrote it (without a value).
std::string offending(char** argv, int at, int short_option) {
  if (short_option != 0) return std::string("-") + static_cast<char>(short_option);
  std::string text = argv[at];
  std::size_t eq = text.find('=');
  return eq == std::string::npos ? text : text.substr(0, eq);
}

}  // namespace

const char* option_name(OptionBit bit) {
  switch (bit) {
    case kOptReplace:
      return "--replace";
    case kOptKey:
      return "--key";
    case kOptPhysical:
      return "--physical";
    case kOptAcs:
      return "--acs";
    case kOptLayout:
      return "--layout";
  }
  return "?";
}

bool parse_command_line(const std::vector<std::string>& args, CommandLine& line,
                        std::string& error) {
  line = {};
  // getopt_long permutes argv and keeps its place in globals: it gets copies, and
  // optind = 0 makes it start afresh on every call.
  std::vector<std::string> copies;
  copies.reserve(args.size() + 1);
  copies.emplace_back("recman");
  for (const std::string& a : args) copies.push_back(a);
  std::vector<char*> argv;
  for (std::string& c : copies) argv.push_back(c.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(copies.size());

  optind = 0;
  opterr = 0;
  for (;;) {
    int c = getopt_long(argc, argv.data(), kShortOptions, kLongOptions, nullptr);
    if (c == -1) break;
    switch (c) {
      case 'h':
        line.help = true;
        break;
      case kVersion:
        line.version = true;
        break;
      case 'k':
        if (!key_number(optarg, line.options.key)) {
          error = "--key needs a key number from 0 to 23, not \"" + std::string(optarg) + "\"";
          return false;
        }
        line.given |= kOptKey;
        break;
      case kPhysical:
        line.options.physical = true;
        line.given |= kOptPhysical;
        break;
      case kReplace:
        line.options.replace = true;
        line.given |= kOptReplace;
        break;
      case kAcs:
        line.options.acs_dir = optarg;
        line.given |= kOptAcs;
        break;
      case kLayout:
        if (std::strcmp(optarg, "recman") == 0) {
          line.options.layout = TargetLayout::kRecman;
        } else if (std::strcmp(optarg, "common") == 0) {
          line.options.layout = TargetLayout::kCommon;
        } else {
          error = "--layout takes recman or common, not \"" + std::string(optarg) + "\"";
          return false;
        }
        line.given |= kOptLayout;
        break;
      case ':':
        // getopt_long has moved past the option that lacks its value.
        error = "option " + offending(argv.data(), optind - 1, 0) + " needs a value";
        return false;
      default:
        // An unknown long option leaves optopt 0, and getopt_long has moved past it.
        error = "unknown option " + offending(argv.data(), optind - 1, optopt);
        return false;
    }
  }
  for (int i = optind; i < argc; ++i) {
    if (line.command.empty() && i == optind)
      line.command = argv[static_cast<std::size_t>(i)];
    else
      line.operands.emplace_back(argv[static_cast<std::size_t>(i)]);
  }
  return true;
}

}  // namespace recman_tools
