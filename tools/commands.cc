// The table of commands and the dispatch of a command line to one of them.
#include "tools/commands.h"

#include <cerrno>
#include <cstring>

namespace recman_tools {
namespace {

// The index is not checked here. run_recman compares the operand count with the command's table
// entry before it calls run, so an entry may use only indexes below the number of words in its
// operands string.
const std::string& op(const Invocation& in, std::size_t i) {
  return in.operands[i];
}

// One entry drives the whole handling of a command: name is matched exactly, the words of operands
// are counted to get the number required, takes decides which options are refused, and the strings
// feed the usage lines and --help. The options string is only printed, so it has to be kept in
// step with takes by hand. The lambdas capture nothing, which is what lets them convert to the
// plain function pointer run.
const std::vector<Command> kCommands = {
    {"create", "FILE DESCRIPTION", "[--layout recman|common] [--replace]", kOptReplace | kOptLayout,
     "makes an empty FILE as the description file says",
     [](const Invocation& in, std::string& e) {
       return create_command(op(in, 0), op(in, 1), in.options.replace, in.options.layout, in.out,
                             e);
     }},
    {"clone", "NEW OLD", "[--layout recman|common] [--replace]", kOptReplace | kOptLayout,
     "makes an empty file NEW with the description of OLD",
     [](const Invocation& in, std::string& e) {
       return clone_command(op(in, 0), op(in, 1), in.options.replace, in.options.layout, in.out, e);
     }},
    {"describe", "FILE", "[--acs DIR]", kOptAcs,
     "prints the description file that makes a file laid out as FILE",
     [](const Invocation& in, std::string& e) {
       return describe_command(op(in, 0), in.options.acs_dir, in.out, in.err, e);
     }},
    {"stat", "FILE", "", 0, "shows how FILE is laid out, its record count and key values",
     [](const Invocation& in, std::string& e) { return stat_command(op(in, 0), in.out, e); }},
    {"check", "FILE", "", 0, "checks FILE for damage: records, key entries, SQLite's check",
     [](const Invocation& in, std::string& e) { return check_command(op(in, 0), in.out, e); }},
    {"dump", "FILE", "[--key N | --physical]", kOptKey | kOptPhysical,
     "shows every record of FILE in the order of key N: key values, bytes",
     [](const Invocation& in, std::string& e) {
       // A negative key stands for physical order, so --physical overrides whatever in.options.key
       // holds.
       return dump_command(op(in, 0), in.options.physical ? -1 : in.options.key, in.out, e);
     }},
    {"save", "FILE OUTPUT", "[--key N | --physical]", kOptKey | kOptPhysical,
     "writes every record of FILE, in the order of key N, to a sequential file",
     [](const Invocation& in, std::string& e) {
       int key = in.options.physical ? -1 : in.options.key;
       return save_command(op(in, 0), op(in, 1), key, in.out, e);
     }},
    {"load", "INPUT FILE", "", 0,
     "inserts every record of a sequential file into FILE, all or none",
     [](const Invocation& in, std::string& e) {
       return load_command(op(in, 0), op(in, 1), in.out, e);
     }},
    {"copy", "FROM TO", "", 0, "inserts every record of FROM into TO, all or none",
     [](const Invocation& in, std::string& e) {
       return copy_command(op(in, 0), op(in, 1), in.out, e);
     }},
    {"convert", "OLD NEW", "[--layout recman|common] [--replace]", kOptReplace | kOptLayout,
     "makes NEW from OLD (either layout, or classic): every record, or none",
     [](const Invocation& in, std::string& e) {
       // Layout comes before replace here, the reverse of create_command and clone_command.
       return convert_command(op(in, 0), op(in, 1), in.options.layout, in.options.replace, in.out,
                              in.err, e);
     }},
};

// Counts the places where a word starts after a blank or at the beginning, so repeated spaces add
// nothing: "FILE OUTPUT" gives 2 and "" gives 0. Only the space character separates words.
std::size_t count_words(const char* text) {
  std::size_t n = 0;
  bool in_word = false;
  for (const char* p = text; *p; ++p) {
    bool blank = *p == ' ';
    if (!blank && !in_word) ++n;
    in_word = !blank;
  }
  return n;
}

std::string usage_line(const Command& c) {
  std::string line = std::string("recman ") + c.name + " " + c.operands;
  // The test avoids a trailing space for commands without options: stat gives "recman stat FILE".
  if (*c.options) line += std::string(" ") + c.options;
  return line;
}

void print_help(std::FILE* out) {
  std::fputs(
      "usage: recman COMMAND OPERANDS... [OPTIONS]\n"
      "\n"
      "Keeps record-manager files, such as the host files of PELRIX: makes them from\n"
      "description files and describes them, shows and checks them, saves, loads and\n"
      "copies their records, in recman's layout or the common SQLite layout (FILE.db\n"
      "beside the name FILE.DAT), and converts them between the two. Reads classic\n"
      "Btrieve 5.x and 6.x files (stat, describe, check, dump, save) and converts them\n"
      "(convert), never writing them.\n"
      "\n"
      "Commands:\n",
      out);
  // The command list comes from the table, so a new entry appears by itself; the option text below
  // is fixed and must be edited when an option changes.
  for (const Command& c : command_table())
    std::fprintf(out, "  %s\n      %s\n", usage_line(c).c_str(), c.summary);
  std::fputs(
      "\n"
      "Options:\n"
      "  -k, --key N    key number 0 to 23 (default 0)\n"
      "  --physical     physical order instead of a key's\n"
      "  --replace      replace a file that is there already\n"
      "  --acs DIR      describe: write the ACS files into DIR\n"
      "  --layout L     create, clone, convert: make the file in recman's layout (L is\n"
      "                 recman, the default) or the common SQLite layout (common:\n"
      "                 FILE.db beside the name FILE.DAT)\n"
      "  -h, --help     print this help (with a command: that command's)\n"
      "  --version      print the version\n"
      "\n"
      "Exit status: 0 done, 1 failed (the message says why; check: damage found),\n"
      "2 wrong command line. See recman(1).\n",
      out);
}

// With a command, its usage line follows the message; with null, a pointer to --help does.
// Returning the status lets callers report and leave in one statement.
int usage_error(std::FILE* err, const std::string& message, const Command* c) {
  std::fprintf(err, "recman: %s\n", message.c_str());
  if (c)
    std::fprintf(err, "usage: %s\n", usage_line(*c).c_str());
  else
    std::fputs("Run recman --help for the commands.\n", err);
  return kExitUsage;
}

// The pointer refers to an element of the constant table, so it stays valid while run_recman uses
// it. Null means no such name.
const Command* find_command(const std::string& name) {
  for (const Command& c : command_table())
    if (name == c.name) return &c;
  return nullptr;
}

// Output that cannot be written (a full disk, a closed pipe) fails the command.
int finish(std::FILE* out, std::FILE* err) {
  // Output is buffered, so a write may fail only at the flush; ferror also catches a failure from
  // an earlier write.
  if (std::fflush(out) == 0 && !std::ferror(out)) return kExitOk;
  std::fprintf(err, "recman: cannot write the output: %s\n", std::strerror(errno));
  return kExitFailed;
}

}  // namespace

const std::vector<Command>& command_table() {
  return kCommands;
}

int run_recman(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  CommandLine line;
  std::string error;
  if (!parse_command_line(args, line, error)) return usage_error(err, error, nullptr);
  // An unknown name is not refused yet, because --version and help are answered first.
  const Command* c = line.command.empty() ? nullptr : find_command(line.command);
  if (line.version) {
    std::fputs("recman " PELRIX_VERSION " (PELRIX record-manager utility)\n", out);
    return finish(out, err);
  }
  // "help" is not in the table but is rewritten as the option: "help load" becomes load with help
  // set, and "help" alone an empty command. With two or more operands it stays as it is and ends
  // as an unknown command.
  if (line.command == "help" && line.operands.size() <= 1) {
    line.help = true;
    line.command = line.operands.empty() ? "" : line.operands[0];
    c = line.command.empty() ? nullptr : find_command(line.command);
  }
  // Help for an unknown name falls through to the error below, so "help bogus" exits with 2.
  if (line.help && (c || line.command.empty())) {
    if (c)
      std::fprintf(out, "usage: %s\n  %s\n", usage_line(*c).c_str(), c->summary);
    else
      print_help(out);
    return finish(out, err);
  }
  if (line.command.empty()) return usage_error(err, "no command given", nullptr);
  if (!c) return usage_error(err, "unknown command \"" + line.command + "\"", nullptr);
  // An option the command would ignore is refused rather than dropped: load has takes 0, so each
  // of these five is an error there.
  for (OptionBit bit : {kOptReplace, kOptKey, kOptPhysical, kOptAcs, kOptLayout}) {
    if ((line.given & bit) && !(c->takes & bit))
      return usage_error(err, std::string(option_name(bit)) + " does not go with " + c->name, c);
  }
  // save and dump take both options, so the loop above lets the pair through.
  if ((line.given & kOptKey) && (line.given & kOptPhysical))
    return usage_error(err, "--key and --physical exclude each other", c);
  std::size_t wanted = count_words(c->operands);
  if (line.operands.size() != wanted) {
    std::string message = std::string(c->name) + " takes " + c->operands;
    // operands[wanted] is the first surplus operand: "stat A B" wants 1 and reports "stat takes
    // FILE, not "B"". With too few operands there is none to name.
    if (line.operands.size() > wanted) message += ", not \"" + line.operands[wanted] + "\"";
    return usage_error(err, message, c);
  }
  // The Invocation refers to line's operands and options without copying them, so line must
  // outlive the call to run.
  Invocation in{line.operands, line.options, out, err};
  if (!c->run(in, error)) {
    // Flushing first puts what the command already reported, such as check's faults, ahead of the
    // message when both streams go to one place.
    std::fflush(out);
    std::fprintf(err, "recman: %s\n", error.c_str());
    return kExitFailed;
  }
  // The command has already done its work here, so a load whose success line cannot be written
  // exits with 1 although its records were inserted.
  return finish(out, err);
}

}  // namespace recman_tools
