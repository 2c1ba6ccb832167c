#pragma once

#include <cstdint>
#include <span>

#include "src/clipboard/clipboard_access.h"
#include "src/core/result.h"

// Puts an image on the system clipboard as the registered "PNG" format and
// then as CF_DIBV5, replacing what it held. Callers hold the clipboard lock.
namespace velquist_lib::commands::clipboard {

inline constexpr std::string_view png_clipboard_format_name = "PNG";

// Encodes both forms, then opens without an owner (six attempts, 5 ms
// apart), empties, places PNG then CF_DIBV5, and always closes once opened.
// A failure after the empty leaves the clipboard empty or holding the PNG.
core::Status write_clipboard_image_formats(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                           std::uint32_t height, const core::Clock& clock);

}  // namespace velquist_lib::commands::clipboard
