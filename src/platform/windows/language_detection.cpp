// The language detection service of the Extended Linguistic Services.
// elscore.dll is loaded when asked: mingw ships its declarations but no
// import library.
#include "src/platform/language_detection.h"

#include <windows.h>
#include <elscore.h>

#include <fmt/format.h>

#include <algorithm>

#include "src/core/utf.h"
#include "src/platform/system_messages.h"

namespace platform {

namespace {

// ELS_GUID_LANGUAGE_DETECTION
constexpr GUID language_detection_service{
    0xCF7E00B1, 0x909B, 0x4D95, {0xA8, 0xF4, 0x61, 0x1F, 0x7C, 0x37, 0x77, 0x02}};
constexpr std::size_t max_tag_units = 64;

static_assert(sizeof(MAPPING_ENUM_OPTIONS) == 80);
static_assert(sizeof(MAPPING_PROPERTY_BAG) == 64);

// "<message> (0xXXXXXXXX)", or only the code when the system has no message.
std::string hresult_text(HRESULT code) {
  const std::string message = hresult_message(static_cast<HResult>(code));
  const std::string hex = fmt::format("0x{:08X}", static_cast<std::uint32_t>(code));
  return message.empty() ? hex : message + " (" + hex + ")";
}

struct Els {
  decltype(&::MappingGetServices) get_services = nullptr;
  decltype(&::MappingRecognizeText) recognize_text = nullptr;
  decltype(&::MappingFreePropertyBag) free_property_bag = nullptr;
  decltype(&::MappingFreeServices) free_services = nullptr;
};

template <class Function>
Function entry(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

core::Result<Els> load_els() {
  HMODULE module = ::LoadLibraryExW(L"elscore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) {
    return core::fail("Windows ELS MappingGetServices failed: " +
                      hresult_text(HRESULT_FROM_WIN32(::GetLastError())));
  }
  Els els;
  els.get_services = entry<decltype(els.get_services)>(module, "MappingGetServices");
  els.recognize_text = entry<decltype(els.recognize_text)>(module, "MappingRecognizeText");
  els.free_property_bag = entry<decltype(els.free_property_bag)>(module, "MappingFreePropertyBag");
  els.free_services = entry<decltype(els.free_services)>(module, "MappingFreeServices");
  if (!els.get_services || !els.recognize_text || !els.free_property_bag || !els.free_services) {
    return core::fail("Windows ELS MappingGetServices failed: " +
                      hresult_text(HRESULT_FROM_WIN32(::GetLastError())));
  }
  return els;
}

// The first tag of the first range: UTF-16 units up to a NUL, at most 64.
core::Result<std::string> first_tag(const MAPPING_PROPERTY_BAG& bag) {
  if (bag.dwRangesCount == 0 || bag.prgResultRanges == nullptr) return std::string();
  const MAPPING_DATA_RANGE& range = bag.prgResultRanges[0];
  if (range.pData == nullptr || range.dwDataSize <= 1) return std::string();
  const auto* units = static_cast<const char16_t*>(range.pData);
  const std::size_t limit = std::min<std::size_t>(range.dwDataSize / 2, max_tag_units);
  std::size_t length = 0;
  while (length < limit && units[length] != u'\0') ++length;
  const std::u16string_view tag(units, length);
  for (std::size_t i = 0; i < tag.size(); ++i) {
    const char16_t unit = tag[i];
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (high && i + 1 < tag.size() && tag[i + 1] >= 0xDC00 && tag[i + 1] <= 0xDFFF) {
      ++i;
    } else if (high || low) {
      return core::fail(
          std::string("Windows ELS returned invalid UTF-16: invalid utf-16: lone surrogate found"));
    }
  }
  return core::utf16_to_utf8_lossy(tag);
}

}  // namespace

core::Result<std::u16string> compose_nfc(std::string_view text) {
  const std::u16string source = core::utf8_to_utf16(text);
  if (source.empty()) return source;
  const auto* input = reinterpret_cast<LPCWSTR>(source.data());
  int estimate =
      ::NormalizeString(NormalizationC, input, static_cast<int>(source.size()), nullptr, 0);
  for (int attempt = 0; attempt < 4 && estimate > 0; ++attempt) {
    std::u16string out(static_cast<std::size_t>(estimate), u'\0');
    const int written = ::NormalizeString(NormalizationC, input, static_cast<int>(source.size()),
                                          reinterpret_cast<LPWSTR>(out.data()), estimate);
    if (written > 0) {
      out.resize(static_cast<std::size_t>(written));
      return out;
    }
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;
    estimate = -written;
  }
  return core::fail("NormalizeString failed: " + win32_error_text(::GetLastError()));
}

core::Result<std::string> recognize_text_language(std::u16string_view text) {
  const Els els = TRY(load_els());
  MAPPING_ENUM_OPTIONS options{};
  options.Size = sizeof options;
  GUID service_id = language_detection_service;
  options.pGuid = &service_id;
  PMAPPING_SERVICE_INFO services = nullptr;
  DWORD count = 0;
  const HRESULT listed = els.get_services(&options, &services, &count);
  if (FAILED(listed))
    return core::fail("Windows ELS MappingGetServices failed: " + hresult_text(listed));
  core::Result<std::string> result =
      core::fail(std::string("Windows ELS language detection service is unavailable"));
  if (services != nullptr && count > 0) {
    MAPPING_PROPERTY_BAG bag{};
    bag.Size = sizeof bag;
    const HRESULT recognised =
        els.recognize_text(&services[0], reinterpret_cast<LPCWSTR>(text.data()),
                           static_cast<DWORD>(text.size()), 0, nullptr, &bag);
    if (FAILED(recognised)) {
      result = core::fail("Windows ELS MappingRecognizeText failed: " + hresult_text(recognised));
    } else {
      result = first_tag(bag);
      if (const HRESULT freed = els.free_property_bag(&bag); FAILED(freed)) {
        result = core::fail("Windows ELS MappingFreePropertyBag failed: " + hresult_text(freed));
      }
    }
  }
  if (services != nullptr) {
    if (const HRESULT freed = els.free_services(services); FAILED(freed)) {
      result = core::fail("Windows ELS MappingFreeServices failed: " + hresult_text(freed));
    }
  }
  return result;
}

// The service is opened on every call: nothing is kept to read ahead.
void prepare_language_detector() {}

}  // namespace platform
