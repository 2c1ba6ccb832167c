#pragma once

#include <filesystem>
#include <utility>

// The managed images (screenshots, dropped and imported images) live in one
// folder of the system's temporary folder, chosen at start. The image
// commands that fill it join later; the store knows only its folder.
namespace velquist_lib::commands::managed_image {

class ManagedImageStore {
 public:
  explicit ManagedImageStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

  const std::filesystem::path& folder() const { return folder_; }

 private:
  const std::filesystem::path folder_;
};

}  // namespace velquist_lib::commands::managed_image
