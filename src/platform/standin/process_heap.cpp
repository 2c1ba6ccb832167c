#include "src/platform/process_heap.h"

#include <malloc.h>

namespace platform {

namespace {

// The Windows heap's virtual-allocation threshold on 64-bit systems.
constexpr int large_block_bytes = 512 * 1024;

}  // namespace

// Setting the threshold also ends glibc's raising of it after each freed
// large block, which would otherwise soon keep such blocks in the heap.
void return_large_blocks_to_system() {
  (void)::mallopt(M_MMAP_THRESHOLD, large_block_bytes);
}

}  // namespace platform
