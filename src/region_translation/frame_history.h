#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "src/core/poison_mutex.h"
#include "src/core/result.h"
#include "src/region_translation/frame_fingerprint.h"

// Per watched session, the last frame captured and the frame the renderer
// last accepted, each as its id and thumbnail: what the next frame's two
// similarity scores are measured against.
namespace velquist_lib::region_translation {

struct RegionTranslationFrameFingerprint {
  std::string frame_id;
  GrayImage thumbnail;
};

struct FrameSimilarities {
  std::optional<double> to_previous;
  std::optional<double> to_accepted;
};

class RegionTranslationFrameHistory {
 public:
  // Promotes the previous frame when `accepted_frame_id` names it, scores
  // `frame` against the previous and the accepted frames and makes it the
  // previous one. A scoring error keeps a promotion already made and leaves
  // the previous frame in place; a poisoned lock fails with
  // "region translation frame history lock is poisoned".
  core::Result<FrameSimilarities> record(std::string_view session_id,
                                         const std::optional<std::string>& accepted_frame_id,
                                         RegionTranslationFrameFingerprint frame);

  // Drops both frames of the session; an unknown session is no error, and a
  // poisoned lock removes nothing.
  void reset(std::string_view session_id);

  bool knows(std::string_view session_id);

 private:
  struct Entry {
    std::optional<RegionTranslationFrameFingerprint> previous;
    std::optional<RegionTranslationFrameFingerprint> accepted;
  };
  core::PoisonMutex<std::map<std::string, Entry, std::less<>>> sessions_;
};

// The process's one history, made at first use.
RegionTranslationFrameHistory& region_translation_frame_history();

}  // namespace velquist_lib::region_translation
