#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "src/platform/standin/desktop/bgra_image.h"

// The last pixels of one of the program's pages, kept so that a capture of
// the screen composes them instead of asking the browser for a fresh picture
// each time. The page itself records when it last changed (a script in a
// world of our own), so a capture asks for a new picture only when the kept
// one is older than that change.
namespace platform::standin {

// The isolated world the change recorder runs in, out of the page's sight.
inline constexpr std::string_view page_frame_world_name = "velquist-standin-frame";
// Runs at each new document in that world; defines the recorder's query.
extern const std::string_view page_frame_change_script;
// Evaluated in that world: "[last change, now]", both in epoch milliseconds
// of the page's clock (a running animation counts as a change now).
extern const std::string_view page_frame_change_query;

class PageFrame {
 public:
  // The kept picture when it shows every change up to `changed_ms`.
  std::shared_ptr<const BgraImage> fresh_since(double changed_ms) const;
  // Keeps `image` as what the page showed at `shown_at_ms` (page clock)
  // unless the kept one is at least as recent.
  void offer(std::shared_ptr<const BgraImage> image, double shown_at_ms);

 private:
  mutable std::mutex mutex_;
  // Guarded by mutex_.
  std::shared_ptr<const BgraImage> image_;
  double shown_at_ms_ = 0;
};

}  // namespace platform::standin
