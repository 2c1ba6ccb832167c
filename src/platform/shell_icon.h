#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// The shell's icon of a file, as Explorer shows it: the large icon drawn at
// 32 x 32.
namespace platform {

inline constexpr std::uint32_t shell_icon_size_px = 32;

// 32 x 32 pixels, 8-bit red, green, blue, alpha, top row first (4096 bytes);
// none when the shell gives no icon or a step fails. Blocks (COM, the shell,
// GDI): call it on a blocking-pool thread. Any number may run at once.
std::optional<std::vector<std::uint8_t>> render_shell_file_icon_rgba(std::string_view path);

}  // namespace platform
