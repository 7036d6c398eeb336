// The pages of a classic file, read through a window of consecutive pages: a walk in page
// order reads the file in large pieces, and a look at a page near the last one costs no
// read. The window's size is fixed when it is made; nothing grows with the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "recman/classic/source.h"

namespace recman::classic {

class PageWindow {
 public:
  // beside: another window whose pages this one gives without reading them again, while
  // that one holds them (the pages near the scan's, for the walk's pointers).
  PageWindow(ByteSource& source, std::uint32_t page_size, std::size_t window_bytes,
             const PageWindow* beside = nullptr);

  std::uint64_t pages() const { return pages_; }  // whole pages in the file
  // Physical page n (page_size bytes), valid until the next call; nullptr when n lies past
  // the last whole page or the read failed (failed() tells which).
  const std::uint8_t* page(std::uint64_t n);
  bool failed() const { return failed_; }
  // Page n when the window holds it now, else nullptr; reads nothing.
  const std::uint8_t* held(std::uint64_t n) const {
    return n >= first_ && n < first_ + count_ ? buffer_.data() + (n - first_) * page_size_
                                              : nullptr;
  }

 private:
  ByteSource& source_;
  const PageWindow* beside_;
  std::uint32_t page_size_;
  std::uint64_t pages_;
  std::uint64_t per_window_;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t first_ = 0, count_ = 0;  // the pages the buffer holds
  bool failed_ = false;
};

}  // namespace recman::classic
