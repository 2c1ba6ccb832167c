/*
 * Holds the last frame in full so that an equal one can reuse its derived values. keep empties the
 * map before it inserts, so there is never more than one entry. Leases are not given back here:
 * they are handed to the caller, who gets them once the lock is released.
 */
#include "src/region_translation/last_frames.h"

#include <cstring>
#include <utility>

namespace velquist_lib::region_translation {

std::optional<RegionTranslationSameFrame> RegionTranslationLastFrames::same_as_last(
    std::string_view session_id, std::uint32_t width, std::uint32_t height,
    std::span<const std::uint8_t> bgra) {
  auto sessions = sessions_.lock();
  if (sessions.poisoned()) return std::nullopt;
  auto found = sessions->find(session_id);
  if (found == sessions->end()) return std::nullopt;
  const RegionTranslationLastFrame& last = found->second;
  // The cheap size checks come first and also keep memcmp within both buffers.
  if (last.width != width || last.height != height || last.bgra.size() != bgra.size() ||
      std::memcmp(last.bgra.data(), bgra.data(), bgra.size()) != 0)
    return std::nullopt;
  return RegionTranslationSameFrame{last.thumbnail, last.appearance_grid, last.appearance_grid_json,
                                    last.image};
}

std::vector<commands::managed_image::ManagedImageHandle> RegionTranslationLastFrames::keep(
    std::string_view session_id, RegionTranslationLastFrame frame) {
  std::vector<commands::managed_image::ManagedImageHandle> replaced;
  auto sessions = sessions_.lock();
  if (sessions.poisoned()) {
    // The frame cannot be stored, so its own lease goes back to the caller instead of being lost.
    replaced.push_back(std::move(frame.image));
    return replaced;
  }
  // This also removes an older frame of the same session, so the emplace below always inserts.
  for (auto entry = sessions->begin(); entry != sessions->end();) {
    replaced.push_back(std::move(entry->second.image));
    entry = sessions->erase(entry);
  }
  sessions->emplace(std::string(session_id), std::move(frame));
  return replaced;
}

std::optional<commands::managed_image::ManagedImageHandle> RegionTranslationLastFrames::forget(
    std::string_view session_id) {
  auto sessions = sessions_.lock();
  if (sessions.poisoned()) return std::nullopt;
  auto found = sessions->find(session_id);
  if (found == sessions->end()) return std::nullopt;
  // Moved out before the erase, which destroys the entry.
  auto image = std::move(found->second.image);
  sessions->erase(found);
  return image;
}

std::vector<commands::managed_image::ManagedImageHandle> RegionTranslationLastFrames::forget_all() {
  std::vector<commands::managed_image::ManagedImageHandle> images;
  auto sessions = sessions_.lock();
  if (sessions.poisoned()) return images;
  for (auto& [session_id, frame] : *sessions) images.push_back(std::move(frame.image));
  sessions->clear();
  return images;
}

std::size_t RegionTranslationLastFrames::sessions() {
  auto sessions = sessions_.lock();
  return sessions.poisoned() ? 0 : sessions->size();
}

RegionTranslationLastFrames& region_translation_last_frames() {
  static RegionTranslationLastFrames frames;
  return frames;
}

}  // namespace velquist_lib::region_translation
