#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

// The encoded formats the program takes in, told apart by their first bytes.
namespace velquist_lib::image_codec {

enum class ImageFormat { png, jpeg, bmp };

// PNG (89 50 4E 47 0D 0A 1A 0A), JPEG (FF D8 FF) or BMP ("BM"); no value for
// anything else, data too short for a signature included.
std::optional<ImageFormat> recognise_image_format(std::span<const std::uint8_t> bytes);

// "image/png", "image/jpeg", "image/bmp".
std::string_view image_format_mime_type(ImageFormat format);
// "png", "jpg", "bmp".
std::string_view image_format_extension(ImageFormat format);

}  // namespace velquist_lib::image_codec
