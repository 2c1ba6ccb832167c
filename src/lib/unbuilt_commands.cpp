#include "src/lib/unbuilt_commands.h"

#include <string>

namespace velquist_lib {

namespace {

constexpr shell::CommandMode sync = shell::CommandMode::sync;
constexpr shell::CommandMode async = shell::CommandMode::async;

constexpr UnbuiltCommand commands[] = {
    {"extension_prepare_data_file_download", async},
};

}  // namespace

std::span<const UnbuiltCommand> unbuilt_commands() {
  return commands;
}

std::string unbuilt_command_text(std::string_view name) {
  return "`" + std::string(name) + "` is not available in this build";
}

}  // namespace velquist_lib
