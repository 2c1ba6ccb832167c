#include "src/platform/clipboard_handles.h"

#include <cstring>
#include <limits>
#include <map>
#include <mutex>

#include "src/core/utf.h"
#include "src/platform/clipboard.h"
#include "src/platform/standin/desktop/clipboard_model.h"
#include "src/platform/standin/desktop/faults.h"

// CF_HDROP items of the model hold a DROPFILES block as Windows keeps it in
// global memory; CF_BITMAP items hold the model's GDI bitmap: a
// BITMAPINFOHEADER (its height's sign gives the stored row order) and
// 32-bit rows. Reading CF_BITMAP hands out a handle to a snapshot of it.
namespace platform {

namespace {

constexpr std::size_t drop_files_header_bytes = 20;
constexpr std::size_t info_header_bytes = 40;

struct HandleCaller {
  std::shared_ptr<standin::Desktop> desktop = standin::current_desktop();
  standin::ClipboardModel& model = standin::clipboard_model(*desktop);
  ThreadId thread = desktop->current_thread();

  bool failed(std::string_view call) {
    std::optional<standin::Fault> scripted = desktop->faults().take(call);
    return scripted && scripted->mode == standin::FaultMode::fail;
  }
};

std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// The names of a DROPFILES block, wide or ANSI, up to the empty name; no
// value when the block is too short or its offset points outside it.
std::optional<std::vector<std::filesystem::path>> drop_file_names(
    const std::vector<std::uint8_t>& block) {
  if (block.size() < drop_files_header_bytes) return std::nullopt;
  const std::size_t offset = u32(block, 0);
  const bool wide = u32(block, 16) != 0;
  if (offset < drop_files_header_bytes || offset > block.size()) return std::nullopt;
  std::vector<std::filesystem::path> names;
  std::size_t at = offset;
  while (true) {
    std::u16string name;
    if (wide) {
      for (; at + 1 < block.size(); at += 2) {
        const char16_t unit = static_cast<char16_t>(block[at] | (block[at + 1] << 8));
        if (unit == 0) break;
        name.push_back(unit);
      }
      at += 2;
    } else {
      for (; at < block.size() && block[at] != 0; ++at)
        name.push_back(static_cast<char16_t>(block[at]));
      at += 1;
    }
    if (name.empty() || at > block.size()) break;
    names.emplace_back(core::utf16_to_utf8_lossy(name));
  }
  return names;
}

// A snapshot of one clipboard bitmap; valid false when the item's bytes are
// no bitmap (GetObjectW then fails, as on a bad handle).
struct ModelBitmap {
  bool valid = false;
  std::int32_t width = 0;
  std::int32_t height = 0;  // as stored: negative means the rows run top-down
  std::vector<std::uint8_t> rows;
};

ModelBitmap parse_bitmap(const std::vector<std::uint8_t>& bytes) {
  ModelBitmap bitmap;
  if (bytes.size() < info_header_bytes || u32(bytes, 0) < info_header_bytes) return bitmap;
  const auto width = static_cast<std::int32_t>(u32(bytes, 4));
  const auto height = static_cast<std::int32_t>(u32(bytes, 8));
  const auto bit_count = static_cast<std::uint16_t>(bytes[14] | (bytes[15] << 8));
  if (width <= 0 || height == 0 || height == std::numeric_limits<std::int32_t>::min() ||
      bit_count != 32)
    return bitmap;
  const std::uint64_t row_bytes = static_cast<std::uint64_t>(width) * 4;
  const std::uint64_t lines = height < 0 ? -static_cast<std::int64_t>(height) : height;
  const std::size_t start = u32(bytes, 0);
  if (start > bytes.size() || (bytes.size() - start) < row_bytes * lines) return bitmap;
  bitmap.valid = true;
  bitmap.width = width;
  bitmap.height = height;
  bitmap.rows.assign(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                     bytes.begin() + static_cast<std::ptrdiff_t>(start + row_bytes * lines));
  return bitmap;
}

// Handles handed out, newest kept; a GDI bitmap of the clipboard is only
// valid while the clipboard holds it, so old ones are forgotten.
struct BitmapTable {
  // Guards every member below.
  std::mutex mutex;
  std::map<std::uintptr_t, ModelBitmap> bitmaps;
  std::uintptr_t next = 0x0B000010;
};
constexpr std::size_t kept_bitmaps = 32;

BitmapTable& bitmap_table() {
  static BitmapTable table;
  return table;
}

std::optional<ModelBitmap> find_bitmap(Hbitmap handle) {
  BitmapTable& table = bitmap_table();
  std::lock_guard lock(table.mutex);
  auto found = table.bitmaps.find(handle.value);
  if (found == table.bitmaps.end()) return std::nullopt;
  return found->second;
}

}  // namespace

std::optional<std::vector<std::filesystem::path>> query_clipboard_drop_files() {
  HandleCaller caller;
  if (caller.failed("GetClipboardData")) return std::nullopt;
  auto data = caller.model.get_data(caller.thread, clipboard_format::hdrop);
  if (!data || !data->has_value()) return std::nullopt;
  if (caller.failed("DragQueryFileW")) return std::nullopt;
  return drop_file_names(**data);
}

Win32Result<Hbitmap> get_clipboard_bitmap() {
  HandleCaller caller;
  if (auto scripted = caller.desktop->faults().take("GetClipboardData");
      scripted && scripted->mode == standin::FaultMode::fail)
    return std::unexpected(Win32Error{scripted->code});
  auto data = caller.model.get_data(caller.thread, clipboard_format::bitmap);
  if (!data) return std::unexpected(data.error());
  if (!data->has_value()) return std::unexpected(Win32Error{error_code::not_found});
  BitmapTable& table = bitmap_table();
  std::lock_guard lock(table.mutex);
  const std::uintptr_t handle = table.next++;
  table.bitmaps.emplace(handle, parse_bitmap(**data));
  while (table.bitmaps.size() > kept_bitmaps) table.bitmaps.erase(table.bitmaps.begin());
  return Hbitmap{handle};
}

std::optional<BitmapObject> get_bitmap_object(Hbitmap bitmap) {
  if (HandleCaller{}.failed("GetObjectW")) return std::nullopt;
  auto found = find_bitmap(bitmap);
  if (!found || !found->valid) return std::nullopt;
  return BitmapObject{0, found->width, found->height, found->width * 4, 1, 32};
}

Hdc get_screen_dc() {
  if (HandleCaller{}.failed("GetDC")) return Hdc{};
  return Hdc{0x0D000001};
}

void release_screen_dc(Hdc) {}

int get_dib_bits(Hdc dc, Hbitmap bitmap, std::uint32_t first_scan, std::uint32_t scan_count,
                 std::uint8_t* bits, BitmapInfoHeader& header) {
  if (HandleCaller{}.failed("GetDIBits") || !dc) return 0;
  auto found = find_bitmap(bitmap);
  if (!found || !found->valid || header.bit_count != 32 || header.compression != bi_rgb ||
      header.width != found->width || bits == nullptr)
    return 0;
  const std::uint32_t lines =
      static_cast<std::uint32_t>(found->height < 0 ? -found->height : found->height);
  const bool stored_top_down = found->height < 0;
  const bool wanted_top_down = header.height < 0;
  const std::size_t row_bytes = static_cast<std::size_t>(found->width) * 4;
  int copied = 0;
  for (std::uint32_t i = 0; i < scan_count && first_scan + i < lines; ++i) {
    // Scan line n of the request counted from its own first row.
    const std::uint32_t from_top = wanted_top_down ? first_scan + i : lines - 1 - (first_scan + i);
    const std::uint32_t stored = stored_top_down ? from_top : lines - 1 - from_top;
    std::memcpy(bits + static_cast<std::size_t>(i) * row_bytes,
                found->rows.data() + stored * row_bytes, row_bytes);
    ++copied;
  }
  header.size_image = static_cast<std::uint32_t>(row_bytes * lines);
  return copied;
}

}  // namespace platform
