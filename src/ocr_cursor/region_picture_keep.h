#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace shell {
class App;
}  // namespace shell

// The memory of the cursor region's picture, kept from one lookup to the
// next: a picture that large is a fresh mapping of the heap each time
// otherwise (blocks from 512 KiB on are mapped and given back on each free),
// its pages faulted in anew. One buffer at most, up to a bound, given back
// once no lookup has taken it for a while.
namespace velquist_lib::ocr_cursor {

// Enough for the region at 300 % (3000 x 600 pixels).
inline constexpr std::size_t region_picture_keep_limit = std::size_t{8} << 20;
inline constexpr std::chrono::milliseconds region_picture_idle_release{10'000};

class RegionPictureKeep {
 public:
  // Runs a task once the delay has passed (the program's timers).
  using RunAfter = std::function<void(std::chrono::milliseconds, std::function<void()>)>;

  // `timers`: where the idle release is set; none: the timers each give-back names.
  explicit RegionPictureKeep(std::chrono::milliseconds idle = region_picture_idle_release,
                             std::size_t limit = region_picture_keep_limit, RunAfter timers = {});

  // The kept memory, empty when none; the keep holds nothing until it is
  // given back.
  std::vector<std::uint8_t> take();
  // Keeps the memory of `pixels` when it is within the bound, and has the
  // timers drop it once the idle time passes with no lookup taking it.
  void give_back(std::vector<std::uint8_t> pixels, const RunAfter& run_after);
  // The capacity kept, in bytes.
  std::size_t kept_bytes() const;

 private:
  struct Shared;
  std::chrono::milliseconds idle_;
  std::size_t limit_;
  RunAfter timers_;
  std::shared_ptr<Shared> shared_;
};

// The app's keep's memory; none when the app has no keep.
std::vector<std::uint8_t> take_region_picture(shell::App& app);
// Back to the app's keep (when it has one), released on the app's timers.
void give_back_region_picture(shell::App& app, std::vector<std::uint8_t> pixels);

}  // namespace velquist_lib::ocr_cursor
