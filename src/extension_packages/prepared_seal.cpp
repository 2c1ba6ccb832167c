#include "src/extension_packages/prepared_seal.h"

#include <algorithm>
#include <cstdint>
#include <map>

#include "src/core/hex.h"
#include "src/core/poison_mutex.h"
#include "src/core/sha256.h"
#include "src/core/utf.h"
#include "src/extension_packages/install_identity.h"
#include "src/platform/files.h"

namespace velquist_lib::commands::extension {

namespace {

constexpr std::string_view seal_tag{"velquist-prepared-extension-v1\0", 31};

using SealMap = std::map<std::string, std::string, std::less<>>;

core::PoisonMutex<SealMap>& seal_registry() {
  static core::PoisonMutex<SealMap> registry;
  return registry;
}

constexpr std::string_view registry_unavailable = "Prepared install seal registry is unavailable";

void feed_length(core::Sha256& hasher, std::uint64_t length) {
  std::uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(length >> (8 * i));
  hasher.update(std::span<const std::uint8_t>(bytes, 8));
}

std::string inspect_failure(const std::string& cause) {
  return "Failed to inspect prepared extension: " + cause;
}

}  // namespace

core::Status inspect_prepared_extension_tree(const std::filesystem::path& root,
                                             const std::filesystem::path& dir,
                                             std::vector<PreparedArtifact>& artifacts) {
  auto listing = platform::read_folder_names(dir);
  if (!listing) return core::fail(inspect_failure(listing.error().text()));
  if (listing->entry_error) return core::fail(inspect_failure(listing->entry_error->text()));
  for (const auto& name : listing->names) {
    const auto path = dir / name;
    auto status = platform::path_status(path, platform::LinkMode::no_follow);
    if (!status) return core::fail(inspect_failure(status.error().text()));
    if (status->is_link) return core::fail("Prepared extension contains a symbolic link");
    if (status->is_directory) {
      TRY(inspect_prepared_extension_tree(root, path, artifacts));
      continue;
    }
    if (!path_starts_with(path, root))
      return core::fail("Prepared extension path escaped its root");
    std::string relative;
    for (const auto& part : path.lexically_relative(root)) {
      const std::string text = platform::path_text(part);
      if (!core::is_valid_utf8(text) || text.find("\xEF\xBF\xBD") != std::string::npos)
        return core::fail("Prepared extension contains a non-UTF-8 path");
      if (!relative.empty()) relative += '/';
      relative += text;
    }
    artifacts.push_back(PreparedArtifact{std::move(relative), path});
  }
  return {};
}

core::Result<std::string> seal_prepared_extension(const std::filesystem::path& dir) {
  std::vector<PreparedArtifact> artifacts;
  TRY(inspect_prepared_extension_tree(dir, dir, artifacts));
  std::sort(artifacts.begin(), artifacts.end(), [](const auto& a, const auto& b) {
    return a.relative_path < b.relative_path;  // byte order, shorter first
  });
  core::Sha256 hasher;
  hasher.update(seal_tag);
  for (const auto& artifact : artifacts) {
    auto content = platform::read_file(artifact.path);
    if (!content)
      return core::fail("Failed to read prepared extension artifact: " + content.error().text());
    feed_length(hasher, artifact.relative_path.size());
    hasher.update(artifact.relative_path);
    feed_length(hasher, content->size());
    hasher.update(*content);
  }
  const auto digest = hasher.finish();
  return core::hex_encode(std::span<const std::uint8_t>(digest));
}

core::Status bind_reviewed_seal(std::string_view temp_id, std::string seal) {
  auto guard = TRY(seal_registry().lock_or_fail(registry_unavailable));
  (*guard)[std::string(temp_id)] = std::move(seal);
  return {};
}

core::Result<std::string> lookup_reviewed_seal(std::string_view temp_id) {
  auto guard = TRY(seal_registry().lock_or_fail(registry_unavailable));
  const auto found = guard->find(temp_id);
  if (found == guard->end())
    return core::fail(
        "Prepared extension review expired; inspect the package again before installing");
  return found->second;
}

void forget_reviewed_seal(std::string_view temp_id) {
  auto guard = seal_registry().lock();
  if (guard.poisoned()) return;
  if (const auto found = guard->find(temp_id); found != guard->end()) guard->erase(found);
}

core::Status verify_prepared_extension_unchanged(std::string_view temp_id,
                                                 const std::filesystem::path& dir) {
  const auto reviewed = TRY(lookup_reviewed_seal(temp_id));
  const auto current = TRY(seal_prepared_extension(dir));
  if (reviewed != current)
    return core::fail(
        "Prepared extension changed after review; inspect the package again before installing");
  return {};
}

}  // namespace velquist_lib::commands::extension
