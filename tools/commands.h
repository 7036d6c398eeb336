// The commands of the `recman` maintenance utility: create, stat, save, load and dump of
// record-manager files. Each reaches the files only through the engine's call.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace recman_tools {

// Exit statuses of the utility.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // an operation failed; the message says which
inline constexpr int kExitUsage = 2;   // the command line is wrong

// Runs the utility on its arguments (without the program name); messages go to err,
// stat and dump output to out. Returns the exit status.
int run_recman(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

// The commands. Each returns true on success and otherwise false with a message.
bool create_command(const std::string& file, const std::string& description, bool replace,
                    std::string& error);
bool stat_command(const std::string& file, std::FILE* out, std::string& error);
// key < 0: physical order.
bool save_command(const std::string& file, const std::string& output, int key, std::string& error);
bool load_command(const std::string& input, const std::string& file, std::FILE* out,
                  std::string& error);
bool dump_command(const std::string& file, int key, std::FILE* out, std::string& error);

}  // namespace recman_tools
