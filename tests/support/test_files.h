#pragma once

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// Files for tests: a fresh folder per test, removed with everything in it,
// and whole-file reads and writes.
namespace test_support {

namespace fs = std::filesystem;

// The folders made and not yet removed: a test run in a child process that
// ends with _Exit skips their destructors and removes them through this.
struct LiveTempFolders {
  std::mutex lock;
  std::set<fs::path> paths;
};

inline LiveTempFolders& live_temp_folders() {
  static LiveTempFolders* folders = new LiveTempFolders;
  return *folders;
}

inline void remove_live_temp_folders() {
  LiveTempFolders& live = live_temp_folders();
  std::lock_guard guard(live.lock);
  for (const fs::path& path : live.paths) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  live.paths.clear();
}

class TempFolder {
 public:
  explicit TempFolder(std::string_view prefix = "velquist-test-") {
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    root_ =
        fs::temp_directory_path() / (std::string(prefix) + std::to_string(random()) + "-" +
                                     std::to_string(random()) + "-" + std::to_string(++counter));
    fs::create_directories(root_);
    // Canonical, so paths the program canonicalises compare equal.
    root_ = fs::canonical(root_);
    LiveTempFolders& live = live_temp_folders();
    std::lock_guard guard(live.lock);
    live.paths.insert(root_);
  }
  ~TempFolder() {
    {
      LiveTempFolders& live = live_temp_folders();
      std::lock_guard guard(live.lock);
      live.paths.erase(root_);
    }
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const fs::path& root() const { return root_; }
  const fs::path& path() const { return root_; }

 private:
  fs::path root_;
};

inline std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Creates the parent folders; replaces what was there.
inline void write_bytes(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Adds bytes at the end of the file, which it makes when missing.
inline void append_bytes(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << bytes;
}

// The names in the folder, sorted; none when it cannot be listed.
inline std::vector<std::string> folder_names(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The lines of a text, without their line feeds.
inline std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace test_support
