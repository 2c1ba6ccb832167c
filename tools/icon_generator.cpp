// Writes the programs' Windows icon: one PNG image a size, made from the
// renderer's square app icon, in one .ico file. The same input always gives
// the same bytes: nothing of the clock or of the machine goes in.
//
//   velquist_icon_generator <app-icon.png> <out.ico> <size>...
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Row by row, four doubles a pixel, so pixel (x, y) starts at (y * width + x) * 4. Colours are
// held multiplied by alpha so that resize can average all four channels alike: opaque red beside a
// fully clear pixel gives (0.5, 0, 0, 0.5), which write_png turns back into pure red at half
// opacity.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<double> pixels;  // premultiplied RGBA, 0..1
};

// Returns false if the file cannot be opened or decoded; image is filled only after the whole
// decode has succeeded.
bool read_png(const std::string& path, Image& image) {
  png_image info{};
  info.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&info, path.c_str())) return false;
  // Has libpng convert any PNG colour type to four 8-bit channels. It must be set before
  // PNG_IMAGE_SIZE, which works out the buffer size from it.
  info.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> bytes(PNG_IMAGE_SIZE(info));
  if (!png_image_finish_read(&info, nullptr, bytes.data(), 0, nullptr)) return false;
  image.width = info.width;
  image.height = info.height;
  image.pixels.resize(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    const double alpha = bytes[i + 3] / 255.0;
    for (int c = 0; c < 3; ++c) image.pixels[i + c] = bytes[i + c] / 255.0 * alpha;
    image.pixels[i + 3] = alpha;
  }
  return true;
}

// Each target pixel is the area-weighted mean of the source pixels it covers
// (downscaling), or the bilinear blend of the nearest four (upscaling).
Image resize(const Image& from, std::uint32_t size) {
  // The pixels start at zero, which the += sums of the downscaling branch rely on.
  Image to{size, size, std::vector<double>(std::size_t{size} * size * 4)};
  // One scale serves both axes, so the source must be square; main checks that.
  const double scale = static_cast<double>(from.width) / size;
  // Coordinates outside the source repeat its border pixels.
  auto at = [&](std::int64_t x, std::int64_t y, int c) {
    x = std::clamp<std::int64_t>(x, 0, from.width - 1);
    y = std::clamp<std::int64_t>(y, 0, from.height - 1);
    return from.pixels[(static_cast<std::size_t>(y) * from.width + x) * 4 + c];
  };
  for (std::uint32_t y = 0; y < size; ++y) {
    for (std::uint32_t x = 0; x < size; ++x) {
      double* out = &to.pixels[(std::size_t{y} * size + x) * 4];
      if (scale >= 1) {
        // From 5 pixels to 2 the scale is 2.5: target column 0 spans 0 to 2.5 and takes source
        // columns 0 and 1 whole and half of column 2.
        const double x0 = x * scale, x1 = (x + 1) * scale, y0 = y * scale, y1 = (y + 1) * scale;
        double weight = 0;
        for (auto sy = static_cast<std::int64_t>(y0); sy < y1; ++sy) {
          const double wy = std::min<double>(y1, sy + 1) - std::max<double>(y0, sy);
          for (auto sx = static_cast<std::int64_t>(x0); sx < x1; ++sx) {
            const double w = wy * (std::min<double>(x1, sx + 1) - std::max<double>(x0, sx));
            for (int c = 0; c < 4; ++c) out[c] += w * at(sx, sy, c);
            weight += w;
          }
        }
        // Dividing by the weight actually summed keeps the mean right even if rounding pushes x1
        // or y1 just past the source edge.
        for (int c = 0; c < 4; ++c) out[c] /= weight;
      } else {
        // Pixel centres are lined up, hence the halves. From 2 pixels to 4, x = 0 gives fx =
        // -0.25, so ix = -1 and tx = 0.75, and both neighbours clamp to column 0. A plain cast
        // instead of floor would give ix = 0 and a negative tx.
        const double fx = (x + 0.5) * scale - 0.5, fy = (y + 0.5) * scale - 0.5;
        const auto ix = static_cast<std::int64_t>(std::floor(fx));
        const auto iy = static_cast<std::int64_t>(std::floor(fy));
        const double tx = fx - ix, ty = fy - iy;
        for (int c = 0; c < 4; ++c) {
          out[c] = (at(ix, iy, c) * (1 - tx) + at(ix + 1, iy, c) * tx) * (1 - ty) +
                   (at(ix, iy + 1, c) * (1 - tx) + at(ix + 1, iy + 1, c) * tx) * ty;
        }
      }
    }
  }
  return to;
}

bool write_png(const Image& image, std::vector<std::uint8_t>& out) {
  std::vector<std::uint8_t> bytes(image.pixels.size());
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    const double alpha = image.pixels[i + 3];
    for (int c = 0; c < 3; ++c) {
      // PNG stores colours not multiplied by alpha, so that is undone here; fully clear pixels
      // become black instead of dividing by zero.
      const double value = alpha > 0 ? image.pixels[i + c] / alpha : 0;
      bytes[i + c] = static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255));
    }
    bytes[i + 3] = static_cast<std::uint8_t>(std::lround(std::clamp(alpha, 0.0, 1.0) * 255));
  }
  png_image info{};
  info.version = PNG_IMAGE_VERSION;
  info.width = image.width;
  info.height = image.height;
  info.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With a null buffer this call only reports the size needed; the second call does the writing.
  if (!png_image_write_to_memory(&info, nullptr, &size, 0, bytes.data(), 0, nullptr)) return false;
  out.resize(size);
  return png_image_write_to_memory(&info, out.data(), &size, 0, bytes.data(), 0, nullptr) != 0;
}

// Low byte first, as the .ico format wants: 0x0120 becomes 20 01.
void put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: velquist_icon_generator <app-icon.png> <out.ico> <size>...\n";
    return 2;
  }
  Image source;
  // read_png has to come first in the condition, since it sets the width and height tested after
  // it.
  if (!read_png(argv[1], source) || source.width != source.height || source.width == 0) {
    std::cerr << "velquist_icon_generator: " << argv[1] << " is no square PNG\n";
    return 1;
  }
  // images and sizes run in parallel, in argument order; a repeated size gives a repeated entry.
  std::vector<std::vector<std::uint8_t>> images;
  std::vector<std::uint32_t> sizes;
  for (int i = 3; i < argc; ++i) {
    const auto size = static_cast<std::uint32_t>(std::stoul(argv[i]));
    if (size == 0 || size > 256) {
      std::cerr << "velquist_icon_generator: an icon is 1 to 256 pixels, not " << argv[i] << "\n";
      return 2;
    }
    std::vector<std::uint8_t> png;
    if (!write_png(resize(source, size), png)) {
      std::cerr << "velquist_icon_generator: cannot encode the " << size << " px image\n";
      return 1;
    }
    images.push_back(std::move(png));
    sizes.push_back(size);
  }
  // ICONDIR, one ICONDIRENTRY an image (256 written as 0), then the images.
  std::vector<std::uint8_t> ico;
  put16(ico, 0);
  put16(ico, 1);
  put16(ico, static_cast<std::uint32_t>(images.size()));
  // The first image follows the 6-byte header and the 16-byte entries: with three images it starts
  // at 54, and if it is 900 bytes long the second starts at 954.
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    ico.push_back(static_cast<std::uint8_t>(sizes[i] & 0xFF));
    ico.push_back(static_cast<std::uint8_t>(sizes[i] & 0xFF));
    ico.push_back(0);
    ico.push_back(0);
    put16(ico, 1);
    put16(ico, 32);
    put32(ico, static_cast<std::uint32_t>(images[i].size()));
    put32(ico, offset);
    offset += static_cast<std::uint32_t>(images[i].size());
  }
  // Same order as the entries, with no padding, or the offsets written above would be wrong.
  for (const auto& image : images) ico.insert(ico.end(), image.begin(), image.end());
  std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(ico.data()), static_cast<std::streamsize>(ico.size()));
  if (!file) {
    std::cerr << "velquist_icon_generator: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
