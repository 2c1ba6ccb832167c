#pragma once

// How the process heap treats large blocks. Called once at start-up, before
// threads are started.
namespace platform {

// A freed block of half a mebibyte or more goes back to the system at once,
// as the Windows heap does with blocks it takes straight from virtual memory.
// Screen pictures of many megabytes are made and freed on pool threads every
// capture; kept in the heap instead, they grow the resident set capture by
// capture. Windows: nothing to do. The stand-in: a fixed mmap threshold.
void return_large_blocks_to_system();

}  // namespace platform
