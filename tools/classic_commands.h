// The utility's commands on classic Btrieve files: the read-only forms of stat, describe,
// dump, save and check, which the commands on record-manager files hand a classic file to.
#pragma once

#include <cstdio>
#include <string>

namespace recman_tools {

bool classic_stat(const std::string& file, std::FILE* out, std::string& error);
// A refusal names every key type and attribute that recman's layout cannot take.
bool classic_describe(const std::string& file, const std::string& acs_dir, std::FILE* out,
                      std::FILE* err, std::string& error);
// key < 0: physical order.
bool classic_dump(const std::string& file, int key, std::FILE* out, std::string& error);
bool classic_save(const std::string& file, const std::string& output, int key, std::FILE* out,
                  std::string& error);
// Every fault, one line each; false when there are any.
bool classic_check(const std::string& file, std::FILE* out, std::string& error);

}  // namespace recman_tools
