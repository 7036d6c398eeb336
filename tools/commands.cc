// Command line of the utility: the command word, its file arguments and options.
#include "tools/commands.h"

#include <cstdlib>

namespace recman_tools {
namespace {

constexpr const char* kUsage =
    "usage: recman create FILE DESCRIPTION [--replace]\n"
    "       recman stat FILE\n"
    "       recman save FILE OUTPUT [--key N | --physical]\n"
    "       recman load INPUT FILE\n"
    "       recman dump FILE [--key N]\n";

struct CommandLine {
  std::vector<std::string> files;
  bool replace = false;
  bool physical = false;
  int key = 0;
  bool key_given = false;
};

bool key_number(const std::string& text, int& key) {
  if (text.empty() || text.size() > 3) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  key = std::atoi(text.c_str());
  return key < 24;
}

// Splits arguments into file names and options; false with a message on a bad option.
bool split(const std::vector<std::string>& args, CommandLine& line, std::string& error) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--replace") {
      line.replace = true;
    } else if (a == "--physical") {
      line.physical = true;
    } else if (a == "--key" || a.starts_with("--key=")) {
      std::string value = a == "--key" ? (i + 1 < args.size() ? args[++i] : "") : a.substr(6);
      if (!key_number(value, line.key)) {
        error = "--key needs a key number from 0 to 23, not \"" + value + "\"";
        return false;
      }
      line.key_given = true;
    } else if (a.starts_with("--")) {
      error = "unknown option " + a;
      return false;
    } else {
      line.files.push_back(a);
    }
  }
  return true;
}

}  // namespace

int run_recman(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  if (args.empty()) {
    std::fputs(kUsage, err);
    return kExitUsage;
  }
  const std::string& command = args[0];
  CommandLine line;
  std::string error;
  if (!split(args, line, error)) {
    std::fprintf(err, "recman: %s\n%s", error.c_str(), kUsage);
    return kExitUsage;
  }
  std::size_t files = line.files.size();
  bool usage_ok = false;
  bool ok = false;
  if (command == "create" && files == 2 && !line.physical && !line.key_given) {
    usage_ok = true;
    ok = create_command(line.files[0], line.files[1], line.replace, error);
  } else if (command == "stat" && files == 1 && !line.replace && !line.physical &&
             !line.key_given) {
    usage_ok = true;
    ok = stat_command(line.files[0], out, error);
  } else if (command == "save" && files == 2 && !line.replace &&
             !(line.physical && line.key_given)) {
    usage_ok = true;
    ok = save_command(line.files[0], line.files[1], line.physical ? -1 : line.key, error);
  } else if (command == "load" && files == 2 && !line.replace && !line.physical &&
             !line.key_given) {
    usage_ok = true;
    ok = load_command(line.files[0], line.files[1], out, error);
  } else if (command == "dump" && files == 1 && !line.replace && !line.physical) {
    usage_ok = true;
    ok = dump_command(line.files[0], line.key, out, error);
  }
  if (!usage_ok) {
    std::fputs(kUsage, err);
    return kExitUsage;
  }
  if (!ok) {
    std::fprintf(err, "recman: %s\n", error.c_str());
    return kExitFailed;
  }
  return std::fflush(out) == 0 ? kExitOk : kExitFailed;
}

}  // namespace recman_tools
