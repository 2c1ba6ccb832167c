// Each test program keeps the stand-in's state for the user (named kernel
// objects, the window broker's sockets, registry, credentials, scheduled
// tasks) in a folder of its own unless its environment names one: programs
// that ctest runs side by side, or a second run on the machine, would
// otherwise share ~/.velquist-standin and see one another's windows, mutexes
// and processes. The programs a test starts inherit the folder.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace {

class OwnStandinRoot {
 public:
  OwnStandinRoot() {
    const char* named = std::getenv("VELQUIST_STANDIN_ROOT");
    if (named != nullptr && *named != '\0') return;
    std::error_code failed;
    const auto temp = std::filesystem::temp_directory_path(failed);
    if (failed) return;
    std::random_device random;
    folder_ =
        temp / ("velquist-standin-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
    // Made on first use, as the stand-in makes its root.
    ::setenv("VELQUIST_STANDIN_ROOT", folder_.c_str(), 1);
    owner_ = ::getpid();
  }
  // A forked child that ends through exit() leaves the folder to its parent.
  ~OwnStandinRoot() {
    if (owner_ != ::getpid()) return;
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  OwnStandinRoot(const OwnStandinRoot&) = delete;
  OwnStandinRoot& operator=(const OwnStandinRoot&) = delete;

 private:
  std::filesystem::path folder_;
  pid_t owner_ = 0;
};

const OwnStandinRoot own_standin_root;

}  // namespace
