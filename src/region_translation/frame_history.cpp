/*
 * Scores each new frame of a session against two kept ones, with the session map locked
 * throughout. A frame is promoted first, then both scores are taken, and only then is the previous
 * frame replaced. That order matters, as promotion and scoring both read the frame that the last
 * step overwrites.
 */
#include "src/region_translation/frame_history.h"

#include <utility>

namespace velquist_lib::region_translation {

core::Result<FrameSimilarities> RegionTranslationFrameHistory::record(
    std::string_view session_id, const std::optional<std::string>& accepted_frame_id,
    RegionTranslationFrameFingerprint frame) {
  auto sessions = TRY(sessions_.lock_or_fail("region translation frame history lock is poisoned"));
  auto found = sessions->find(session_id);
  if (found == sessions->end()) found = sessions->emplace(std::string(session_id), Entry{}).first;
  Entry& entry = found->second;
  // Only the frame recorded just before this one can be promoted; another id leaves the accepted
  // frame as it was. It is copied, not moved, because the first score still needs it.
  if (accepted_frame_id && entry.previous && entry.previous->frame_id == *accepted_frame_id)
    entry.accepted = entry.previous;
  FrameSimilarities out;
  out.to_previous = TRY(score_region_translation_frame_similarity(
      frame.thumbnail, entry.previous ? &entry.previous->thumbnail : nullptr));
  out.to_accepted = TRY(score_region_translation_frame_similarity(
      frame.thumbnail, entry.accepted ? &entry.accepted->thumbnail : nullptr));
  entry.previous = std::move(frame);
  return out;
}

void RegionTranslationFrameHistory::reset(std::string_view session_id) {
  auto sessions = sessions_.lock();
  if (sessions.poisoned()) return;
  if (auto found = sessions->find(session_id); found != sessions->end()) sessions->erase(found);
}

bool RegionTranslationFrameHistory::knows(std::string_view session_id) {
  auto sessions = sessions_.lock();
  return sessions->contains(session_id);
}

RegionTranslationFrameHistory& region_translation_frame_history() {
  static RegionTranslationFrameHistory history;
  return history;
}

}  // namespace velquist_lib::region_translation
