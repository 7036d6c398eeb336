// Fuzz target: the two option readers on an option file of any bytes, asked for the
// options the run reads and for a name taken from the input itself. Besides the
// sanitizers it checks what the readers promise: at most 50 and 11 characters, a last
// word without white space, and the same answer when asked twice.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz/scratch_dir.h"
#include "import/options.h"
#include "testsupport/file_bytes.h"

namespace {

constexpr const char* kFile = "OPTIONS.MSG";

bool is_white(char c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

void check(const char* name) {
  const char* whole = msg_option(kFile, name);
  const std::string first = whole ? whole : "<none>";
  if (whole != nullptr && std::strlen(whole) > 50) std::abort();
  const char* again = msg_option(kFile, name);
  if ((again ? std::string(again) : "<none>") != first) std::abort();

  const char* word = msg_option_word(kFile, name);
  // Names of up to 11 characters fit both readers' buffers, so both find the option or
  // neither does.
  if (std::strlen(name) <= 11 && (word == nullptr) != (whole == nullptr)) std::abort();
  if (word != nullptr) {
    if (std::strlen(word) > 11) std::abort();
    for (const char* p = word; *p != 0; ++p) {
      if (is_white(*p)) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::enter_scratch_dir("pelrix_fuzz_options_");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  testsupport::write_file(kFile, {reinterpret_cast<const char*>(data), size});
  for (const char* name : {"GTWNME", "INMSG", "OUTBSZ"}) check(name);
  // The input's first word up to a "{" as a name, so that names the input defines are
  // looked for too.
  std::string name;
  for (std::size_t i = 0; i < size && i < 11 && data[i] != '{' &&
                          !is_white(static_cast<char>(data[i])) && data[i] != 0;
       ++i) {
    name += static_cast<char>(data[i]);
  }
  if (!name.empty()) check(name.c_str());
  return 0;
}
