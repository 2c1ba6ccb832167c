#include "src/platform/os_info.h"

#include <windows.h>
#include <roapi.h>
#include <winstring.h>

namespace platform {

namespace {

// RtlGetVersion's record (OSVERSIONINFOW, 276 bytes).
struct VersionRecord {
  ULONG size;
  ULONG major;
  ULONG minor;
  ULONG build;
  ULONG platform_id;
  WCHAR service_pack[128];
};
static_assert(sizeof(VersionRecord) == 276);
using RtlGetVersionCall = LONG(WINAPI*)(VersionRecord*);

// The slots of Windows.UI.ViewManagement.UISettings' interfaces we call,
// after IInspectable's six.
constexpr GUID iid_ui_settings3 = {
    0x03021BE4, 0x5254, 0x4781, {0x81, 0x94, 0x51, 0x68, 0xF7, 0xD0, 0x6D, 0x7B}};
constexpr GUID iid_ui_settings4 = {
    0x52BB3002, 0x919B, 0x4D6B, {0x9B, 0x78, 0x8D, 0xD6, 0x6F, 0xF4, 0xB9, 0x3B}};
constexpr int ui_color_type_foreground = 1;
constexpr int ui_color_type_accent = 5;

struct WinRtColor {
  BYTE a, r, g, b;
};

struct SettingsInterface {
  struct Table {
    HRESULT(STDMETHODCALLTYPE* query_interface)(SettingsInterface*, const GUID&, void**);
    ULONG(STDMETHODCALLTYPE* add_ref)(SettingsInterface*);
    ULONG(STDMETHODCALLTYPE* release)(SettingsInterface*);
    void* get_iids;
    void* get_runtime_class_name;
    void* get_trust_level;
    void* first_own;  // the interface's own first method
    void* second_own;
  };
  const Table* table;
};

using GetAdvancedEffectsEnabled = HRESULT(STDMETHODCALLTYPE*)(SettingsInterface*, boolean*);
using GetColorValue = HRESULT(STDMETHODCALLTYPE*)(SettingsInterface*, int, WinRtColor*);

// The calling thread in the multithreaded apartment for the scope's life
// (a thread already in another apartment keeps it).
class MultithreadedApartment {
 public:
  MultithreadedApartment() : initialised_(SUCCEEDED(RoInitialize(RO_INIT_MULTITHREADED))) {}
  ~MultithreadedApartment() {
    if (initialised_) RoUninitialize();
  }
  MultithreadedApartment(const MultithreadedApartment&) = delete;
  MultithreadedApartment& operator=(const MultithreadedApartment&) = delete;

 private:
  bool initialised_;
};

// Activates UISettings and asks it for one interface; the caller releases it.
HResultResult<SettingsInterface*> ui_settings_interface(const GUID& iid) {
  static constexpr wchar_t class_name[] = L"Windows.UI.ViewManagement.UISettings";
  HSTRING_HEADER header;
  HSTRING name = nullptr;
  HRESULT result = WindowsCreateStringReference(
      class_name, static_cast<UINT32>(sizeof(class_name) / sizeof(wchar_t) - 1), &header, &name);
  SettingsInterface* settings = nullptr;
  if (SUCCEEDED(result))
    result = RoActivateInstance(name, reinterpret_cast<IInspectable**>(&settings));
  SettingsInterface* wanted = nullptr;
  if (SUCCEEDED(result)) {
    result = settings->table->query_interface(settings, iid, reinterpret_cast<void**>(&wanted));
    settings->table->release(settings);
  }
  if (FAILED(result)) return std::unexpected(static_cast<HResult>(result));
  return wanted;
}

}  // namespace

core::Result<OsVersion, std::int32_t> rtl_get_version() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) ntdll = LoadLibraryA("ntdll.dll");
  if (ntdll == nullptr) return std::unexpected(status_procedure_not_found);
  auto call = reinterpret_cast<RtlGetVersionCall>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
  if (call == nullptr) return std::unexpected(status_procedure_not_found);
  VersionRecord record{};
  record.size = sizeof(record);
  if (LONG status = call(&record); status != 0)
    return std::unexpected(static_cast<std::int32_t>(status));
  return OsVersion{record.major, record.minor, record.build};
}

HResultResult<bool> ui_advanced_effects_enabled() {
  MultithreadedApartment apartment;
  SettingsInterface* settings = TRY(ui_settings_interface(iid_ui_settings4));
  boolean enabled = 0;
  const HRESULT result =
      reinterpret_cast<GetAdvancedEffectsEnabled>(settings->table->first_own)(settings, &enabled);
  settings->table->release(settings);
  if (FAILED(result)) return std::unexpected(static_cast<HResult>(result));
  return enabled != 0;
}

namespace {

HResultResult<std::uint32_t> ui_color_value(int type) {
  MultithreadedApartment apartment;
  SettingsInterface* settings = TRY(ui_settings_interface(iid_ui_settings3));
  WinRtColor color{};
  const HRESULT result =
      reinterpret_cast<GetColorValue>(settings->table->first_own)(settings, type, &color);
  settings->table->release(settings);
  if (FAILED(result)) return std::unexpected(static_cast<HResult>(result));
  return (static_cast<std::uint32_t>(color.a) << 24) | (static_cast<std::uint32_t>(color.r) << 16) |
         (static_cast<std::uint32_t>(color.g) << 8) | color.b;
}

}  // namespace

HResultResult<std::uint32_t> ui_accent_color() {
  return ui_color_value(ui_color_type_accent);
}

HResultResult<std::uint32_t> ui_foreground_color() {
  return ui_color_value(ui_color_type_foreground);
}

}  // namespace platform
