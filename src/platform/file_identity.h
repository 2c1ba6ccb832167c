#pragma once

#include <cstdint>

namespace platform {

// Which file a name points at: volume and file index (Windows: volume serial
// number and file index; stand-in: device and inode). Two names with one
// identity are links to one file, and a file put in another's place has an
// identity of its own.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool operator==(const FileIdentity&) const = default;
};

}  // namespace platform
