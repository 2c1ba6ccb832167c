#include <string>
#include <vector>

#include "installer_lifecycle_helper/helper_main.h"
#include "src/platform/process_arguments.h"

int main() {
  const std::vector<std::string> all = platform::process_arguments();
  const std::vector<std::string> arguments(all.empty() ? all.end() : all.begin() + 1, all.end());
  return installer_lifecycle_helper::helper_main(arguments);
}
