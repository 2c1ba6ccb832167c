// Writes the renderer's list of native command names from the program's
// command table: every command the router knows, built or not, in byte order.
// Usage: velquist_command_names_generator <output .ts file>. The file is
// rewritten only when its text changes, so the renderer is not rebuilt for
// nothing.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "src/lib/command_table.h"
#include "src/platform/environment.h"

namespace {

std::string names_module() {
  std::string text =
      "// Generated at build time from the program's command table by\n"
      "// tools/command_names_generator.cpp; not kept in the repository.\n"
      "export const nativeCommandNames = [\n";
  for (const velquist_lib::CommandEntry& entry : velquist_lib::command_table()) {
    text += "  \"" + std::string(entry.name) + "\",\n";
  }
  text += "] as const;\n";
  return text;
}

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output .ts file>\n", argv[0]);
    return 2;
  }
  const std::string text = names_module();
  if (read_file(argv[1]) == text) return 0;
  // Written aside and renamed over: other build folders of the same checkout
  // may read it meanwhile.
  const std::filesystem::path target(argv[1]);
  std::filesystem::path aside = target;
  aside += ".tmp-" + std::to_string(platform::current_process_id());
  {
    std::ofstream out(aside, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", aside.string().c_str());
      return 1;
    }
  }
  std::error_code failed;
  std::filesystem::rename(aside, target, failed);
  if (failed) {
    std::fprintf(stderr, "cannot write %s: %s\n", argv[1], failed.message().c_str());
    return 1;
  }
  return 0;
}
