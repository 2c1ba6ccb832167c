// The process's mapped files that hold code, from /proc/self/maps, each once
// in mapping order: what a module snapshot lists on Windows.
#include "src/platform/loaded_modules.h"

#include <fstream>
#include <set>
#include <sstream>

namespace platform {

core::Result<std::vector<std::string>> loaded_module_paths() {
  std::ifstream maps("/proc/self/maps");
  if (!maps) return core::fail(std::string("read /proc/self/maps failed"));
  std::vector<std::string> paths;
  std::set<std::string> seen;
  std::string line;
  while (std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string range, permissions, offset, device, inode, path;
    fields >> range >> permissions >> offset >> device >> inode;
    std::getline(fields >> std::ws, path);
    if (path.empty() || path.front() != '/' || permissions.find('x') == std::string::npos) continue;
    if (seen.insert(path).second) paths.push_back(path);
  }
  return paths;
}

}  // namespace platform
