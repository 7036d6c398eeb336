// Blocks from the heap that never come back missing.

#include "fatal/memory.h"

#include <cstdlib>

#include "fatal/fatal.h"

namespace {

int requests_until_refusal = 0;  // 0: refuse none

// True when this request is the one a test asked to be refused.
bool refused_by_test() {
  if (requests_until_refusal <= 0) return false;
  return --requests_until_refusal == 0;
}

}  // namespace

void* get_memory(std::uint16_t size) {
  const bool refused = refused_by_test();
  // A request of 0 bytes gets no block, as on the DOS heap; the C library here would
  // hand out a block of its own choosing.
  void* block = (refused || size == 0) ? nullptr : std::malloc(size);
  if (block == nullptr) out_of_memory();
  return block;
}

void free_memory(void* block) {
  std::free(block);  // a null pointer is ignored
}

void refuse_memory_request(int nth) {
  requests_until_refusal = nth;
}
