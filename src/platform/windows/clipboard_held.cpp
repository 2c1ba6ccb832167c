#include "src/platform/clipboard_held.h"

#include <windows.h>

#include <cstring>

#include "src/platform/clipboard.h"
#include "src/platform/windows/last_error.h"

// Each GDI-object format is copied the way its kind copies: a bitmap with
// CopyImage, an enhanced metafile with CopyEnhMetaFileW, a metafile picture's
// metafile with CopyMetaFileW (its mapping mode and extents kept beside it),
// a palette by its entries.
namespace platform {

namespace {

constexpr std::uint32_t error_not_supported = 50;
constexpr std::size_t metafile_record_bytes = 3 * sizeof(LONG);

using windows::last_error;

// A new GDI object with the same content; null when the copy fails.
HANDLE copy_object(ClipboardDataShape shape, HANDLE from) {
  switch (shape) {
    case ClipboardDataShape::bitmap:
      return CopyImage(from, IMAGE_BITMAP, 0, 0, 0);
    case ClipboardDataShape::enhanced_metafile:
      return CopyEnhMetaFileW(static_cast<HENHMETAFILE>(from), nullptr);
    case ClipboardDataShape::metafile_picture:
      return CopyMetaFileW(static_cast<HMETAFILE>(from), nullptr);
    case ClipboardDataShape::palette: {
      const UINT count = GetPaletteEntries(static_cast<HPALETTE>(from), 0, 0, nullptr);
      if (count == 0) return nullptr;
      std::vector<std::uint8_t> block(sizeof(LOGPALETTE) + count * sizeof(PALETTEENTRY));
      auto* palette = reinterpret_cast<LOGPALETTE*>(block.data());
      palette->palVersion = 0x300;
      palette->palNumEntries = static_cast<WORD>(count);
      if (GetPaletteEntries(static_cast<HPALETTE>(from), 0, count, palette->palPalEntry) != count)
        return nullptr;
      return CreatePalette(palette);
    }
    case ClipboardDataShape::memory:
    case ClipboardDataShape::unheld:
      break;
  }
  return nullptr;
}

void delete_held_object(ClipboardDataShape shape, HANDLE object) {
  if (object == nullptr) return;
  switch (shape) {
    case ClipboardDataShape::enhanced_metafile:
      DeleteEnhMetaFile(static_cast<HENHMETAFILE>(object));
      break;
    case ClipboardDataShape::metafile_picture:
      DeleteMetaFile(static_cast<HMETAFILE>(object));
      break;
    case ClipboardDataShape::bitmap:
    case ClipboardDataShape::palette:
      DeleteObject(static_cast<HGDIOBJ>(object));
      break;
    case ClipboardDataShape::memory:
    case ClipboardDataShape::unheld:
      break;
  }
}

}  // namespace

ClipboardObject::~ClipboardObject() {
  delete_held_object(shape_, reinterpret_cast<HANDLE>(handle_));
}

Win32Result<std::optional<HeldClipboardData>> hold_clipboard_data(std::uint32_t format) {
  const ClipboardDataShape shape = clipboard_data_shape(format);
  if (shape == ClipboardDataShape::unheld) return std::unexpected(Win32Error{error_not_supported});
  SetLastError(0);
  HANDLE data = GetClipboardData(format);
  if (data == nullptr) {
    if (GetLastError() != 0) return last_error();
    return std::optional<HeldClipboardData>{};
  }
  HeldClipboardData held;
  held.format = format;
  held.shape = shape;
  if (shape == ClipboardDataShape::memory) {
    const SIZE_T size = GlobalSize(data);
    const void* at = GlobalLock(data);
    if (at == nullptr) return last_error();
    held.bytes.assign(static_cast<const std::uint8_t*>(at),
                      static_cast<const std::uint8_t*>(at) + size);
    GlobalUnlock(data);
    return std::optional(std::move(held));
  }
  HANDLE source = data;
  std::vector<std::uint8_t> record;
  if (shape == ClipboardDataShape::metafile_picture) {
    const auto* picture = static_cast<const METAFILEPICT*>(GlobalLock(data));
    if (picture == nullptr) return last_error();
    const LONG fields[3] = {picture->mm, picture->xExt, picture->yExt};
    source = picture->hMF;
    GlobalUnlock(data);
    record.resize(metafile_record_bytes);
    std::memcpy(record.data(), fields, metafile_record_bytes);
  }
  HANDLE copy = copy_object(shape, source);
  if (copy == nullptr) return last_error();
  held.object = std::make_shared<const ClipboardObject>(
      shape, reinterpret_cast<std::uintptr_t>(copy), std::move(record));
  return std::optional(std::move(held));
}

Win32Result<void> set_held_clipboard_data(const HeldClipboardData& data) {
  if (data.shape == ClipboardDataShape::memory) return set_clipboard_data(data.format, data.bytes);
  if (!data.object) return std::unexpected(Win32Error{ERROR_INVALID_HANDLE});
  HANDLE copy = copy_object(data.shape, reinterpret_cast<HANDLE>(data.object->handle()));
  if (copy == nullptr) return last_error();
  if (data.shape == ClipboardDataShape::metafile_picture) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, sizeof(METAFILEPICT));
    if (block == nullptr) {
      auto error = last_error();
      delete_held_object(data.shape, copy);
      return error;
    }
    auto* picture = static_cast<METAFILEPICT*>(GlobalLock(block));
    LONG fields[3] = {};
    if (data.object->record().size() == metafile_record_bytes) {
      std::memcpy(fields, data.object->record().data(), metafile_record_bytes);
    }
    picture->mm = fields[0];
    picture->xExt = fields[1];
    picture->yExt = fields[2];
    picture->hMF = static_cast<HMETAFILE>(copy);
    GlobalUnlock(block);
    if (SetClipboardData(data.format, block) == nullptr) {
      auto error = last_error();
      GlobalFree(block);
      delete_held_object(data.shape, copy);
      return error;
    }
    return {};
  }
  // The system owns the object once it accepts it.
  if (SetClipboardData(data.format, copy) == nullptr) {
    auto error = last_error();
    delete_held_object(data.shape, copy);
    return error;
  }
  return {};
}

}  // namespace platform
