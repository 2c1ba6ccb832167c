#include "src/platform/process_heap.h"

namespace platform {

// The system heap already gives large blocks back when they are freed.
void return_large_blocks_to_system() {}

}  // namespace platform
