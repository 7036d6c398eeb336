// For the tests of pelrix-list: the program run in the test's own process, its exit status
// and everything it wrote to its output and to its messages kept.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tools/host_listing.h"

namespace recman_tools::test {

struct Listing {
  int status;
  std::string out, err;
};

inline Listing list(const std::vector<std::string>& args) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  Listing l{run_pelrix_list(args, out, err), "", ""};
  for (auto [file, text] : {std::pair{out, &l.out}, std::pair{err, &l.err}}) {
    std::rewind(file);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
      text->append(buffer, n);
    std::fclose(file);
  }
  return l;
}

}  // namespace recman_tools::test
