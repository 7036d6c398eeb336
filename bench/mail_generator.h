// Generator of MHS mail files for benchmarks: header lines (To:, From:, Subject:, some
// that the importer passes over), an empty line, and a text of several lines, every line
// ending in CR LF, as the hub delivers them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testsupport/mail_file.h"

namespace bench {

// The bytes of one mail file addressed to destination ("/GENERAL"), its text made of
// text_lines lines of about 60 characters that depend on number.
std::string mail_file_text(const std::string& destination, std::uint32_t number, int text_lines);

// How long ago the files of write_mail_files were last modified: long past any check that
// a mail file has settled (the hub no longer writing it), as every test's mail is.
inline constexpr int kDeliveredSecondsAgo = testsupport::kMailAgeSeconds;

// Writes count mail files into dir (which must exist), named by eight hexadecimal digits
// from first_name on, each to one of destinations in turn, with 4 to 40 text lines chosen
// from seed, each last modified kDeliveredSecondsAgo before now. Returns the total number
// of bytes written; 0 with nothing left behind when a file cannot be written.
std::uint64_t write_mail_files(const std::string& dir, int count, std::uint32_t first_name,
                               const std::vector<std::string>& destinations, std::uint32_t seed);

}  // namespace bench
