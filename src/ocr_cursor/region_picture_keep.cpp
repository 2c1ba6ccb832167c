#include "src/ocr_cursor/region_picture_keep.h"

#include <mutex>

#include "src/shell/app.h"

namespace velquist_lib::ocr_cursor {

struct RegionPictureKeep::Shared {
  std::mutex mutex;
  std::vector<std::uint8_t> kept;  // guarded by mutex
  // Counts the keep's uses: a release timer set before the latest one finds
  // it moved on and leaves the memory.
  std::uint64_t generation = 0;  // guarded by mutex
};

RegionPictureKeep::RegionPictureKeep(std::chrono::milliseconds idle, std::size_t limit,
                                     RunAfter timers)
    : idle_(idle), limit_(limit), timers_(std::move(timers)), shared_(std::make_shared<Shared>()) {}

std::vector<std::uint8_t> RegionPictureKeep::take() {
  std::lock_guard lock(shared_->mutex);
  ++shared_->generation;
  std::vector<std::uint8_t> out = std::move(shared_->kept);
  shared_->kept = {};
  return out;
}

void RegionPictureKeep::give_back(std::vector<std::uint8_t> pixels, const RunAfter& run_after) {
  if (pixels.capacity() == 0 || pixels.capacity() > limit_) return;
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(shared_->mutex);
    if (pixels.capacity() <= shared_->kept.capacity()) return;
    shared_->kept = std::move(pixels);
    generation = ++shared_->generation;
  }
  // The timer may outlive the keep: it holds only a weak reference.
  (timers_ ? timers_ : run_after)(idle_, [weak = std::weak_ptr<Shared>(shared_), generation] {
    const std::shared_ptr<Shared> shared = weak.lock();
    if (!shared) return;
    std::vector<std::uint8_t> released;
    {
      std::lock_guard lock(shared->mutex);
      if (shared->generation != generation) return;
      released = std::move(shared->kept);
      shared->kept = {};
    }
  });
}

std::size_t RegionPictureKeep::kept_bytes() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->kept.capacity();
}

std::vector<std::uint8_t> take_region_picture(shell::App& app) {
  RegionPictureKeep* keep = app.try_state<RegionPictureKeep>();
  return keep != nullptr ? keep->take() : std::vector<std::uint8_t>{};
}

void give_back_region_picture(shell::App& app, std::vector<std::uint8_t> pixels) {
  RegionPictureKeep* keep = app.try_state<RegionPictureKeep>();
  if (keep == nullptr) return;
  core::TaskRuntime& timers = app.runtime();
  keep->give_back(std::move(pixels),
                  [&timers](std::chrono::milliseconds delay, std::function<void()> task) {
                    (void)timers.run_after(delay, std::move(task));
                  });
}

}  // namespace velquist_lib::ocr_cursor
