// The report of pelrix --check, shared by its parts: plain lines on standard output, and
// the count of the problems among them.
#pragma once

#include <string>

// A line of the report.
void check_line(const std::string& text);

// A problem a run would meet: its line begins with "PROBLEM: ", and it is counted.
void check_problem(const std::string& text);

// The problems reported so far.
int check_problems();

// The host files: each that a run opens, read-only, with what it holds (the variables
// record, the message numbers), and the claims file with the claims of an interrupted
// run in the mail directory and what a run would do with each. False when GALMSG.DAT or
// the variables record cannot be read, so that no mail file can be looked up.
bool check_host_files();

// Closes what check_host_files opened.
void close_checked_files();
