// recman check: a file's consistency, through the engine's check.
#include "recman/check.h"
#include "tools/classic_commands.h"
#include "tools/classic_file.h"
#include "tools/commands.h"
#include "tools/engine_file.h"
#include "tools/named_file.h"
#include "tools/path_reason.h"

namespace recman_tools {

bool check_command(const std::string& file, std::FILE* out, std::string& error) {
  if (read_as_classic(file)) return classic_check(file, out, error);
  recman::CheckResult r = recman::check_file(file);
  if (r.status != recman::kSuccess) {
    error = status_message(file, "Check", r.status);
    std::string reason = r.reason;
    if (reason.empty()) reason = open_reason(file, true);
    if (!reason.empty()) error += ": " + reason;
    return false;
  }
  std::fprintf(out, "%s%s: %lld record%s, %d key%s, ", file.c_str(), layout_words(file).c_str(),
               static_cast<long long>(r.records), r.records == 1 ? "" : "s", r.keys,
               r.keys == 1 ? "" : "s");
  if (r.faults.empty()) {
    std::fputs("no faults\n", out);
    return true;
  }
  // One line per fault; a kind found many times ends with a line that counts the rest.
  std::fputs("faults:\n", out);
  for (const std::string& fault : r.faults) std::fprintf(out, "  %s\n", fault.c_str());
  error = file + ": damaged";
  return false;
}

}  // namespace recman_tools
