// DirectWrite, loaded from dwrite.dll when first asked. Its interfaces are
// declared here in their COM slot order, only up to the last slot called;
// the unused slots before it are placeholders.
#include "src/platform/text_shaping.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "src/core/utf.h"

// Not in an unnamed namespace: g++ would then know no class of this file
// overrides the slots and call the pure-virtual handler instead of DirectWrite.
namespace platform::windows::dwrite_com {

// {B859EE5A-D838-4B5B-A2E8-1ADC7D93DB48}
constexpr GUID iid_dwrite_factory{
    0xB859EE5A, 0xD838, 0x4B5B, {0xA2, 0xE8, 0x1A, 0xDC, 0x7D, 0x93, 0xDB, 0x48}};
constexpr int factory_type_shared = 0;
constexpr int word_wrapping_no_wrap = 1;
constexpr int font_weight_normal = 400;
constexpr int font_style_normal = 0;
constexpr int font_stretch_normal = 5;
constexpr float font_size_px = 64;
constexpr float layout_limit = 1000000;

struct TextMetrics {
  float left, top, width, width_including_trailing_whitespace, height, layout_width, layout_height;
  UINT32 max_bidi_reordering_depth, line_count;
};
struct OverhangMetrics {
  float left, top, right, bottom;
};
struct HitTestMetrics {
  UINT32 text_position, length;
  float left, top, width, height;
  UINT32 bidi_level;
  BOOL is_text, is_trimmed;
};

struct Unknown {
  virtual HRESULT __stdcall query_interface(const GUID& iid, void** out) = 0;
  virtual ULONG __stdcall add_ref() = 0;
  virtual ULONG __stdcall release() = 0;

 protected:
  ~Unknown() = default;
};

// IDWriteTextFormat: slots 3 to 27.
struct TextFormat : Unknown {
  virtual HRESULT __stdcall set_text_alignment(int) = 0;       // 3
  virtual HRESULT __stdcall set_paragraph_alignment(int) = 0;  // 4
  virtual HRESULT __stdcall set_word_wrapping(int) = 0;        // 5
  virtual void __stdcall slot6() = 0;
  virtual void __stdcall slot7() = 0;
  virtual void __stdcall slot8() = 0;
  virtual void __stdcall slot9() = 0;
  virtual void __stdcall slot10() = 0;
  virtual void __stdcall slot11() = 0;
  virtual void __stdcall slot12() = 0;
  virtual void __stdcall slot13() = 0;
  virtual void __stdcall slot14() = 0;
  virtual void __stdcall slot15() = 0;
  virtual void __stdcall slot16() = 0;
  virtual void __stdcall slot17() = 0;
  virtual void __stdcall slot18() = 0;
  virtual void __stdcall slot19() = 0;
  virtual void __stdcall slot20() = 0;
  virtual void __stdcall slot21() = 0;
  virtual void __stdcall slot22() = 0;
  virtual void __stdcall slot23() = 0;
  virtual void __stdcall slot24() = 0;
  virtual void __stdcall slot25() = 0;
  virtual void __stdcall slot26() = 0;
  virtual void __stdcall slot27() = 0;

 protected:
  ~TextFormat() = default;
};

// IDWriteTextLayout: IDWriteTextFormat, then slots 28 to 65.
struct TextLayout : TextFormat {
  virtual HRESULT __stdcall set_max_width(float) = 0;   // 28
  virtual HRESULT __stdcall set_max_height(float) = 0;  // 29
  virtual void __stdcall slot30() = 0;
  virtual void __stdcall slot31() = 0;
  virtual void __stdcall slot32() = 0;
  virtual void __stdcall slot33() = 0;
  virtual void __stdcall slot34() = 0;
  virtual void __stdcall slot35() = 0;
  virtual void __stdcall slot36() = 0;
  virtual void __stdcall slot37() = 0;
  virtual void __stdcall slot38() = 0;
  virtual void __stdcall slot39() = 0;
  virtual void __stdcall slot40() = 0;
  virtual void __stdcall slot41() = 0;
  virtual float __stdcall get_max_width() = 0;  // 42
  virtual void __stdcall slot43() = 0;
  virtual void __stdcall slot44() = 0;
  virtual void __stdcall slot45() = 0;
  virtual void __stdcall slot46() = 0;
  virtual void __stdcall slot47() = 0;
  virtual void __stdcall slot48() = 0;
  virtual void __stdcall slot49() = 0;
  virtual void __stdcall slot50() = 0;
  virtual void __stdcall slot51() = 0;
  virtual void __stdcall slot52() = 0;
  virtual void __stdcall slot53() = 0;
  virtual void __stdcall slot54() = 0;
  virtual void __stdcall slot55() = 0;
  virtual void __stdcall slot56() = 0;
  virtual void __stdcall slot57() = 0;
  virtual void __stdcall slot58() = 0;
  virtual void __stdcall slot59() = 0;
  virtual HRESULT __stdcall get_metrics(TextMetrics*) = 0;               // 60
  virtual HRESULT __stdcall get_overhang_metrics(OverhangMetrics*) = 0;  // 61
  virtual void __stdcall slot62() = 0;
  virtual void __stdcall slot63() = 0;
  virtual void __stdcall slot64() = 0;
  virtual HRESULT __stdcall hit_test_text_position(UINT32, BOOL, float*, float*,
                                                   HitTestMetrics*) = 0;  // 65

 protected:
  ~TextLayout() = default;
};

// IDWriteFactory: slots 3 to 18.
struct Factory : Unknown {
  virtual void __stdcall slot3() = 0;
  virtual void __stdcall slot4() = 0;
  virtual void __stdcall slot5() = 0;
  virtual void __stdcall slot6() = 0;
  virtual void __stdcall slot7() = 0;
  virtual void __stdcall slot8() = 0;
  virtual void __stdcall slot9() = 0;
  virtual void __stdcall slot10() = 0;
  virtual void __stdcall slot11() = 0;
  virtual void __stdcall slot12() = 0;
  virtual void __stdcall slot13() = 0;
  virtual void __stdcall slot14() = 0;
  virtual HRESULT __stdcall create_text_format(const wchar_t* family, Unknown* collection,
                                               int weight, int style, int stretch, float size,
                                               const wchar_t* locale,
                                               TextFormat** out) = 0;  // 15
  virtual void __stdcall slot16() = 0;
  virtual void __stdcall slot17() = 0;
  virtual HRESULT __stdcall create_text_layout(const wchar_t* text, UINT32 length,
                                               TextFormat* format, float max_width,
                                               float max_height, TextLayout** out) = 0;  // 18

 protected:
  ~Factory() = default;
};

using CreateFactory = HRESULT(__stdcall*)(int type, const GUID& iid, Unknown** out);

}  // namespace platform::windows::dwrite_com

namespace platform {

namespace {

using windows::dwrite_com::CreateFactory;
using windows::dwrite_com::Factory;
using windows::dwrite_com::factory_type_shared;
using windows::dwrite_com::font_size_px;
using windows::dwrite_com::font_stretch_normal;
using windows::dwrite_com::font_style_normal;
using windows::dwrite_com::font_weight_normal;
using windows::dwrite_com::HitTestMetrics;
using windows::dwrite_com::iid_dwrite_factory;
using windows::dwrite_com::layout_limit;
using windows::dwrite_com::OverhangMetrics;
using windows::dwrite_com::TextFormat;
using windows::dwrite_com::TextLayout;
using windows::dwrite_com::TextMetrics;
using windows::dwrite_com::Unknown;
using windows::dwrite_com::word_wrapping_no_wrap;

CreateFactory create_factory() {
  static const CreateFactory loaded = []() -> CreateFactory {
    HMODULE module = LoadLibraryExW(L"dwrite.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) return nullptr;
    return reinterpret_cast<CreateFactory>(
        reinterpret_cast<void*>(GetProcAddress(module, "DWriteCreateFactory")));
  }();
  return loaded;
}

template <typename T>
struct Released {
  T* p = nullptr;
  ~Released() {
    if (p != nullptr) p->release();
  }
};

std::unexpected<std::string> dwrite_failure(const char* call, HRESULT hr) {
  return core::fail(std::string(call) + " failed (HRESULT " +
                    std::to_string(static_cast<unsigned long>(hr)) + ")");
}

}  // namespace

core::Result<ShapedLine> measure_text_line(std::string_view utf8) {
  const std::u16string text = core::utf8_to_utf16(utf8);
  if (text.size() > std::numeric_limits<UINT32>::max())
    return core::fail("text is too long to lay out");
  const CreateFactory create = create_factory();
  if (create == nullptr) return core::fail("DirectWrite is not available");
  Released<Factory> factory;
  {
    Unknown* raw = nullptr;
    if (HRESULT hr = create(factory_type_shared, iid_dwrite_factory, &raw); FAILED(hr))
      return dwrite_failure("DWriteCreateFactory", hr);
    factory.p = static_cast<Factory*>(raw);
  }
  Released<TextFormat> format;
  if (HRESULT hr =
          factory.p->create_text_format(L"Segoe UI", nullptr, font_weight_normal, font_style_normal,
                                        font_stretch_normal, font_size_px, L"", &format.p);
      FAILED(hr))
    return dwrite_failure("CreateTextFormat", hr);
  if (HRESULT hr = format.p->set_word_wrapping(word_wrapping_no_wrap); FAILED(hr))
    return dwrite_failure("SetWordWrapping", hr);
  Released<TextLayout> layout;
  if (HRESULT hr = factory.p->create_text_layout(reinterpret_cast<const wchar_t*>(text.data()),
                                                 static_cast<UINT32>(text.size()), format.p,
                                                 layout_limit, layout_limit, &layout.p);
      FAILED(hr))
    return dwrite_failure("CreateTextLayout", hr);

  TextMetrics metrics{};
  if (HRESULT hr = layout.p->get_metrics(&metrics); FAILED(hr))
    return dwrite_failure("GetMetrics", hr);
  if (HRESULT hr =
          layout.p->set_max_width(std::max(metrics.width_including_trailing_whitespace, 1.0f));
      FAILED(hr))
    return dwrite_failure("SetMaxWidth", hr);
  if (HRESULT hr = layout.p->get_metrics(&metrics); FAILED(hr))
    return dwrite_failure("GetMetrics", hr);
  if (HRESULT hr = layout.p->set_max_height(metrics.height); FAILED(hr))
    return dwrite_failure("SetMaxHeight", hr);
  OverhangMetrics overhang{};
  if (HRESULT hr = layout.p->get_overhang_metrics(&overhang); FAILED(hr))
    return dwrite_failure("GetOverhangMetrics", hr);
  const float max_width = layout.p->get_max_width();
  const float ink_left = -overhang.left;
  ShapedLine line;
  line.font_size = font_size_px;
  line.ink_width = overhang.left + max_width + overhang.right;
  line.ink_height = overhang.top + metrics.height + overhang.bottom;
  if (!std::isfinite(ink_left) || !std::isfinite(line.ink_width) || !(line.ink_width > 0) ||
      !std::isfinite(line.ink_height) || !(line.ink_height > 0))
    return core::fail("the text has no ink to measure");
  if (metrics.line_count != 1) return line;

  std::vector<ShapedCluster> clusters;
  UINT32 at = 0;
  while (at < text.size()) {
    float x = 0, y = 0;
    HitTestMetrics hit{};
    if (HRESULT hr = layout.p->hit_test_text_position(at, FALSE, &x, &y, &hit); FAILED(hr))
      return dwrite_failure("HitTestTextPosition", hr);
    const UINT32 end = hit.text_position + hit.length;
    // Right-to-left text, or a cluster that does not move on, gives no columns.
    if (hit.bidi_level != 0 || hit.length == 0 || end <= at) return line;
    clusters.push_back(ShapedCluster{hit.text_position, end, hit.left - ink_left,
                                     hit.left + hit.width - ink_left});
    at = end;
  }
  line.clusters = std::move(clusters);
  return line;
}

}  // namespace platform
