// The commands of the `recman` maintenance utility, in one table: create, clone, describe,
// stat, save, load, copy, dump and check of record-manager files. Each reaches the files
// only through the engine's call (check through the engine's checking function).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "recman/recman.h"
#include "tools/command_line.h"

namespace recman_tools {

// Exit statuses of the utility.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // an operation failed or check found damage
inline constexpr int kExitUsage = 2;   // the command line is wrong

// Runs the utility on its arguments (without the program name); messages go to err,
// reports and success lines to out. Returns the exit status.
int run_recman(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

// What a command is given: its operands (as many as its table entry names), the options
// and where its report and its line of success go.
struct Invocation {
  const std::vector<std::string>& operands;
  const Options& options;
  std::FILE* out;
  std::FILE* err;  // notes that are not the report (describe's)
};

struct Command {
  const char* name;
  const char* operands;  // their names, for usage lines ("FILE OUTPUT")
  const char* options;   // for usage lines ("[--key N | --physical]")
  unsigned takes;        // OptionBit of the options it takes
  const char* summary;   // one line for --help
  // True on success; otherwise false with a message in error.
  bool (*run)(const Invocation& in, std::string& error);
};

// The table of commands, in the order --help lists them.
const std::vector<Command>& command_table();

// The commands. Each returns true on success and otherwise false with a message; those
// that write print one line on success to out.
// layout: recman's own, or the common SQLite layout (FILE.db beside the name).
bool create_command(const std::string& file, const std::string& description, bool replace,
                    TargetLayout layout, std::FILE* out, std::string& error);
bool clone_command(const std::string& file, const std::string& model, bool replace,
                   TargetLayout layout, std::FILE* out, std::string& error);
// The Engine settings that make new files in layout.
recman::Settings settings_for(TargetLayout layout);
// acs_dir empty: the ACS files are named, not written.
bool describe_command(const std::string& file, const std::string& acs_dir, std::FILE* out,
                      std::FILE* err, std::string& error);
bool stat_command(const std::string& file, std::FILE* out, std::string& error);
// Exit status 1 with a line per fault when the file is damaged.
bool check_command(const std::string& file, std::FILE* out, std::string& error);
// key < 0: physical order.
bool save_command(const std::string& file, const std::string& output, int key, std::FILE* out,
                  std::string& error);
bool load_command(const std::string& input, const std::string& file, std::FILE* out,
                  std::string& error);
bool copy_command(const std::string& from, const std::string& to, std::FILE* out,
                  std::string& error);
// key < 0: physical order.
bool dump_command(const std::string& file, int key, std::FILE* out, std::string& error);
// FROM (a file of either layout, or a classic Btrieve file; only read, its modification
// time kept) into a new file TO in layout: every record at its position (a classic file's
// in physical order), or none. Notes on keys whose order the new layout changes go to err.
bool convert_command(const std::string& from, const std::string& to, TargetLayout layout,
                     bool replace, std::FILE* out, std::FILE* err, std::string& error);

// Shared by the commands on record-manager files and on classic files.
struct FileStat;
// The description file of a file laid out as s, on out; the ACS files written into
// acs_dir (empty: only named); notes on what the description cannot say go to err.
bool print_description(const std::string& file, const FileStat& s, const std::string& acs_dir,
                       std::FILE* out, std::FILE* err, std::string& error);

}  // namespace recman_tools
