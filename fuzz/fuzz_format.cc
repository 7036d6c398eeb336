// Fuzz target: the format walk behind con_printf. The input gives the format and, after
// its first zero byte, the arguments: two bytes for each number and a zero-terminated
// text for each %s, taken as the conversions ask for them. Besides the sanitizers it
// checks that a format without '%' comes out as it stands.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/format.h"

namespace {

class InputArgs : public FormatArgs {
 public:
  InputArgs(const char* data, std::size_t size) : data_(data), size_(size) {}
  int next_int() override {
    int value = 0;
    for (int i = 0; i < 2 && at_ < size_; ++i) {
      value |= static_cast<unsigned char>(data_[at_++]) << (8 * i);
    }
    return static_cast<std::int16_t>(value);
  }
  const char* next_text() override {
    if (at_ >= size_) return "";
    const char* text = data_ + at_;
    at_ += std::strlen(text) + 1;  // the input is kept zero-terminated
    return text;
  }

 private:
  const char* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

class TextSink : public FormatSink {
 public:
  void put(std::uint8_t ch) override { out += static_cast<char>(ch); }
  void put_literal(std::uint8_t ch) override { out += static_cast<char>(ch); }
  std::string out;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Format, zero, arguments; one more zero so that every text ends inside the copy.
  std::string input(reinterpret_cast<const char*>(data), size);
  input += '\0';
  const char* format = input.c_str();
  const std::size_t format_length = std::strlen(format);
  InputArgs args(format + format_length + 1, input.size() - format_length - 1);
  TextSink sink;
  walk_format(format, args, sink);
  if (std::strchr(format, '%') == nullptr && sink.out != format) std::abort();
  return 0;
}
