#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

// The application's windows: the closed set of labels, and for each one how
// its renderer is framed. The table is fixed; everything here is pure.
namespace velquist_lib::application_window_runtime {

enum class WindowKind {
  main,
  translation,
  capsule,
  ocr,
  region_translation_toolbar,
  ocr_highlight,
  screenshot_overlay,
};

enum class WindowChromeKind { none, main, translation, ocr };
enum class FrameAction { minimize, maximize, close };

struct WindowCatalogEntry {
  WindowKind kind;
  std::string_view label;
  std::string_view debug_name;  // how logs print the kind ("Main", "OcrHighlight", ...)
  std::span<const FrameAction> frame_actions;
  WindowChromeKind chrome_kind;
  unsigned height_px;
  bool native_surface;  // drawn natively, no webview
};

// "main", "translation", "capsule", "ocr", "region-translation-toolbar",
// "<ocr-highlight>", "<screenshot-overlay>"; any other label has no kind.
std::optional<WindowKind> application_window_kind_from_label(std::string_view label);

const WindowCatalogEntry& window_catalog_entry(WindowKind kind);

std::string_view window_chrome_kind_text(WindowChromeKind kind);
std::string_view frame_action_text(FrameAction action);

// The WindowChromeProfile handed to the renderer, keys in order:
// {"kind":…,"heightPx":…,"frameActions":[…],"nativeMaterialSurface":false}.
std::string window_chrome_profile_json(const WindowCatalogEntry& entry);

}  // namespace velquist_lib::application_window_runtime
