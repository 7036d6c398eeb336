// pelrix-list: what a host's record-manager files hold, for a sysop to read: the message
// counters of BBSVBL.DAT and every message of GALMSG.DAT with its number, date of
// posting, forum, sender, recipient and subject (and, when asked, its text and the sender
// its MHS gateway record gives). It only reads: the files are opened through an engine
// that changes nothing on the disk, so a listing can be made while the BBS runs.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace recman_tools {

struct ListingOptions {
  std::string dir = ".";  // the host directory
  bool text = false;      // each message's text and gateway sender too
  std::string forum;      // only the messages of this forum (letter case of A-Z ignored)
};

// Writes the listing to out; false with a message in error when a file cannot be read.
bool list_host(const ListingOptions& options, std::FILE* out, std::string& error);

// The program: its arguments (without its name), the listing to out, messages to err.
// Exit status 0, 1 when a file cannot be read, 2 for a wrong command line.
int run_pelrix_list(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace recman_tools
