// The page window.
#include "recman/classic/pages.h"

namespace recman::classic {

// Serves pages from a buffer that holds one aligned run of them; page() tries the window beside it
// first and reads a new run only when neither has the page. A page size of zero gives a file of no
// pages.
PageWindow::PageWindow(ByteSource& source, std::uint32_t page_size, std::size_t window_bytes,
                       const PageWindow* beside)
    : source_(source),
      beside_(beside),
      page_size_(page_size),
      pages_(page_size ? source.size() / page_size : 0),
      per_window_(page_size && window_bytes >= page_size ? window_bytes / page_size : 1) {}

const std::uint8_t* PageWindow::page(std::uint64_t n) {
  failed_ = false;
  if (n >= pages_) return nullptr;
  if (beside_ != nullptr)
    if (const std::uint8_t* p = beside_->held(n)) return p;
  if (n < first_ || n >= first_ + count_) {
    // With 8 pages to a window and 21 in the file, page 19 loads pages 16 to 20.
    std::uint64_t first = n - n % per_window_;
    std::uint64_t count = pages_ - first < per_window_ ? pages_ - first : per_window_;
    buffer_.resize(static_cast<std::size_t>(per_window_ * page_size_));
    // Emptied before the read, so after a failure held() does not give out a half-overwritten
    // buffer.
    count_ = 0;
    if (!source_.read(first * page_size_, static_cast<std::size_t>(count * page_size_),
                      buffer_.data())) {
      failed_ = true;
      return nullptr;
    }
    first_ = first;
    count_ = count;
  }
  return buffer_.data() + (n - first_) * page_size_;
}

}  // namespace recman::classic
