/*
 * Keeps the last picture of a page and decides whether it still shows what the page looks like.
 * The injected recorder notes the time of the last change and reports through a binding; the
 * host's query reads that time and arms the next report. Pictures come in through offer() and go
 * out through fresh_since(), judged by time, or unchanged(), judged by the count of changes and
 * the document. mutex_ guards the picture and its marks, while the counter and flags are atomics.
 */
#include "src/platform/standin/webview_page_frame.h"

namespace platform::standin {

// What can change a page's pixels without a script of ours in between: the
// document (nodes, attributes, text), input (hover, focus, selection,
// scrolling, keys other than a modifier alone), sizes, loads and fonts.
// Animations and transitions count as changing for as long as they run.
const std::string_view page_frame_change_script = R"((() => {
  const now = () => performance.timeOrigin + performance.now();
  let changed = now();
  let settling;
  // A moment after the last change the host takes a new picture, as a
  // compositor keeps every window's surface current.
  const settled = () => globalThis.__velquistFrameSettled?.("");
  // The host hears of the first change after each of its queries at once: a
  // capture with no word of a change composes the kept picture unasked.
  let told = false;
  const mark = () => {
    changed = now();
    if (!told && typeof globalThis.__velquistFrameSettled === "function") {
      told = true;
      globalThis.__velquistFrameSettled("changed");
    }
    clearTimeout(settling);
    settling = setTimeout(settled, 16);
  };
  // A modifier key alone changes no pixels; what another key changes follows
  // as input, selection, focus or scrolling, which count themselves.
  const modifiers = new Set(["Alt", "AltGraph", "Control", "Shift", "Meta"]);
  const markKey = (event) => {
    if (!modifiers.has(event.key)) mark();
  };
  addEventListener("keydown", markKey, { capture: true, passive: true });
  addEventListener("keyup", markKey, { capture: true, passive: true });
  new MutationObserver(mark).observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
  for (const type of ["pointermove", "pointerdown", "pointerup", "pointerover", "pointerout", "wheel", "input",
                      "scroll", "resize", "focusin", "focusout", "selectionchange", "load", "transitionrun",
                      "transitionend", "animationstart", "animationend", "visibilitychange"]) {
    addEventListener(type, mark, { capture: true, passive: true });
  }
  document.fonts?.addEventListener("loadingdone", mark);
  globalThis.__velquistFrameChange = () => {
    told = false;
    const at = now();
    const tells = typeof globalThis.__velquistFrameSettled === "function";
    return [document.getAnimations().some((a) => a.playState === "running") ? at : changed, at, tells];
  };
})())";

// Evaluating this has an effect: it resets the recorder's `told`, so the next change is reported
// at once again.
const std::string_view page_frame_change_query =
    "JSON.stringify(globalThis.__velquistFrameChange())";

// An unwatched page leaves the flag untouched. exchange() returns the old value, so of several
// callers only the first gets true.
bool PageFrame::queue_refresh() {
  return watched_.load() && !refresh_queued_.exchange(true);
}

// Cleared at the start, not the end, so a change during the refresh can queue another.
void PageFrame::refresh_started() {
  refresh_queued_.store(false);
}

std::shared_ptr<const BgraImage> PageFrame::fresh_since(double changed_ms) const {
  std::lock_guard lock(mutex_);
  // Equal times count as fresh: a picture shown at 1000 serves a change at 1000, not one at 1001.
  if (!image_ || shown_at_ms_ < changed_ms) return nullptr;
  return image_;
}

std::shared_ptr<const BgraImage> PageFrame::last() const {
  std::lock_guard lock(mutex_);
  return image_;
}

void PageFrame::offer(std::shared_ptr<const BgraImage> image, double shown_at_ms) {
  std::lock_guard lock(mutex_);
  // The first picture is kept whatever its time; later ones must be strictly newer, so a late
  // older one cannot replace it.
  if (image_ && shown_at_ms_ >= shown_at_ms) return;
  image_ = std::move(image);
  shown_at_ms_ = shown_at_ms;
}

// `changes` must be read before the query: with 4 read and a change told meanwhile, the counter is
// 5 and unchanged() gives none.
void PageFrame::current_as_of(std::uint64_t changes, std::int64_t world) {
  std::lock_guard lock(mutex_);
  if (image_) current_ = std::pair{changes, world};
}

std::shared_ptr<const BgraImage> PageFrame::unchanged(std::int64_t world) const {
  std::lock_guard lock(mutex_);
  if (!image_ || !current_ || current_->second != world || current_->first != changes_.load())
    return nullptr;
  return image_;
}

}  // namespace platform::standin
