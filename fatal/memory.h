// Memory that never comes back without the block: an exhausted heap ends the program
// through the out-of-memory screen.
#pragma once

#include <cstdint>

void* get_memory(std::uint16_t size);
void free_memory(void* block);  // nullptr is ignored

// Test seam: the nth request from now (1 = the next) is refused; 0 refuses none.
void refuse_memory_request(int nth);
