#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "src/client_kv_store/store_change.h"
#include "src/client_kv_store/store_files.h"
#include "src/core/json.h"
#include "src/core/uuid.h"

// Shared by the store's tests: a fresh config folder per test, file helpers
// and a change sink that records what the windows would receive.
namespace kv_test {

namespace fs = std::filesystem;

class TempFolder {
 public:
  TempFolder()
      : root_(fs::temp_directory_path() / ("velquist-kv-" + core::Uuid::random_v4().simple_text())) {
    fs::create_directories(root_);
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const fs::path& root() const { return root_; }
  // Where the durable root's config folder would be.
  fs::path config() const { return root_ / "durable" / "config"; }

 private:
  fs::path root_;
};

inline std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_bytes(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::vector<std::string> folder_names(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

inline core::Json json(std::string_view text) { return core::parse_json(text).value(); }

class RecordingSink final : public velquist_lib::client_kv_store::StoreChangeSink {
 public:
  struct Sent {
    std::string event;
    core::Json payload;
  };

  core::Status emit_to_all(std::string_view event_name, const core::Json& payload) override {
    std::lock_guard lock(mutex_);
    if (failure_) return core::fail(*failure_);
    sent_.push_back({std::string(event_name), payload});
    return {};
  }

  void fail_with(std::string text) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(text);
  }
  std::vector<Sent> sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }

 private:
  mutable std::mutex mutex_;
  // Guarded by mutex_.
  std::vector<Sent> sent_;
  std::optional<std::string> failure_;
};

}  // namespace kv_test
