#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "src/platform/standin/desktop/bgra_image.h"

// The last pixels of one of the program's pages, kept so that a capture of
// the screen composes them instead of asking the browser for a fresh picture
// each time. The page itself records when it last changed (a script in a
// world of our own), so a capture asks for a new picture only when the kept
// one is older than that change. A page that a capture has composed has its
// picture taken each time it settles after a change, so the next capture
// seldom waits for one; a page no capture has wanted costs no pictures.
namespace platform::standin {

// The isolated world the change recorder runs in, out of the page's sight.
inline constexpr std::string_view page_frame_world_name = "velquist-standin-frame";
// Runs at each new document in that world; defines the recorder's query.
extern const std::string_view page_frame_change_script;
// Evaluated in that world: "[last change, now, tells]", the times in epoch
// milliseconds of the page's clock (a running animation counts as a change
// now); `tells` whether the page can tell of its next change.
extern const std::string_view page_frame_change_query;
// The binding, in that world only, the recorder calls once the page has
// settled after a change, and with `page_frame_changed_payload` at the first
// change after each query.
inline constexpr std::string_view page_frame_settled_binding = "__velquistFrameSettled";
inline constexpr std::string_view page_frame_changed_payload = "changed";

class PageFrame {
 public:
  // The kept picture when it shows every change up to `changed_ms`.
  std::shared_ptr<const BgraImage> fresh_since(double changed_ms) const;
  // The kept picture however old, none before the first.
  std::shared_ptr<const BgraImage> last() const;
  // Keeps `image` as what the page showed at `shown_at_ms` (page clock)
  // unless the kept one is at least as recent.
  void offer(std::shared_ptr<const BgraImage> image, double shown_at_ms);
  // The page told of a change since its last query.
  void note_change() { changes_.fetch_add(1); }
  // How many changes the page has told of; read before a query.
  std::uint64_t changes() const { return changes_.load(); }
  // The kept picture showed the page of document `world` as of a query
  // asked when `changes` changes had been told.
  void current_as_of(std::uint64_t changes, std::int64_t world);
  // The kept picture while the page has told of no change since it was
  // current and is still on the document `world`: no query is needed.
  std::shared_ptr<const BgraImage> unchanged(std::int64_t world) const;
  // A capture composed the page: from now on it is kept current.
  void watch() { watched_.store(true); }
  // True when a capture has composed the page and no refresh was queued
  // yet; the queued one then runs alone, however many changes asked for it
  // meanwhile.
  bool queue_refresh();
  void refresh_started();

 private:
  mutable std::mutex mutex_;
  // Guarded by mutex_.
  std::shared_ptr<const BgraImage> image_;
  double shown_at_ms_ = 0;
  std::optional<std::pair<std::uint64_t, std::int64_t>> current_;  // changes, world
  std::atomic<std::uint64_t> changes_{0};
  // Set from the queueing to the start of the refresh; needs no lock.
  std::atomic<bool> refresh_queued_{false};
  std::atomic<bool> watched_{false};
};

}  // namespace platform::standin
