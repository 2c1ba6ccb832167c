#pragma once

#include <windows.h>
#include <oleauto.h>

// The shell interfaces the desktop-shell launch walks, from Explorer's shell
// windows to its shell dispatch, declared here in their COM slot order:
// IUnknown's three, then IDispatch's four or IOleWindow's two, then each
// interface's own. Only the slots up to the last one called are declared.
namespace platform::windows::explorer_shell_com {

// {9BA05972-F6A8-11CF-A442-00A0C90A8F39}
inline constexpr GUID clsid_shell_windows{
    0x9BA05972, 0xF6A8, 0x11CF, {0xA4, 0x42, 0x00, 0xA0, 0xC9, 0x0A, 0x8F, 0x39}};
// {85CB6900-4D95-11CF-960C-0080C7F4EE85}
inline constexpr GUID iid_shell_windows{
    0x85CB6900, 0x4D95, 0x11CF, {0x96, 0x0C, 0x00, 0x80, 0xC7, 0xF4, 0xEE, 0x85}};
// {6D5140C1-7436-11CE-8034-00AA006009FA}
inline constexpr GUID iid_service_provider{
    0x6D5140C1, 0x7436, 0x11CE, {0x80, 0x34, 0x00, 0xAA, 0x00, 0x60, 0x09, 0xFA}};
// {4C96BE40-915C-11CF-99D3-00AA004AE837}
inline constexpr GUID sid_top_level_browser{
    0x4C96BE40, 0x915C, 0x11CF, {0x99, 0xD3, 0x00, 0xAA, 0x00, 0x4A, 0xE8, 0x37}};
// {000214E2-0000-0000-C000-000000000046}
inline constexpr GUID iid_shell_browser{
    0x000214E2, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {00020400-0000-0000-C000-000000000046}
inline constexpr GUID iid_dispatch{
    0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {E7A1AF80-4D96-11CF-960C-0080C7F4EE85}
inline constexpr GUID iid_shell_folder_view_dual{
    0xE7A1AF80, 0x4D96, 0x11CF, {0x96, 0x0C, 0x00, 0x80, 0xC7, 0xF4, 0xEE, 0x85}};
// {A4C6892C-3BA9-11D2-9DEA-00C04FB16162}
inline constexpr GUID iid_shell_dispatch2{
    0xA4C6892C, 0x3BA9, 0x11D2, {0x9D, 0xEA, 0x00, 0xC0, 0x4F, 0xB1, 0x61, 0x62}};

inline constexpr int swc_desktop = 8;
inline constexpr int swfo_need_dispatch = 1;
inline constexpr UINT svgio_background = 0;

struct Unknown {
  virtual HRESULT __stdcall query_interface(const GUID& iid, void** out) = 0;
  virtual ULONG __stdcall add_ref() = 0;
  virtual ULONG __stdcall release() = 0;

 protected:
  ~Unknown() = default;
};

struct Dispatch : Unknown {
  virtual HRESULT __stdcall get_type_info_count(UINT* count) = 0;
  virtual HRESULT __stdcall get_type_info(UINT index, LCID locale, void** info) = 0;
  virtual HRESULT __stdcall get_ids_of_names(const GUID& iid, LPOLESTR* names, UINT count,
                                             LCID locale, DISPID* ids) = 0;
  virtual HRESULT __stdcall invoke(DISPID member, const GUID& iid, LCID locale, WORD flags,
                                   void* parameters, VARIANT* result, void* exception,
                                   UINT* argument_error) = 0;

 protected:
  ~Dispatch() = default;
};

// Slots 7 to 15.
struct ShellWindows : Dispatch {
  virtual HRESULT __stdcall get_count(LONG* count) = 0;
  virtual HRESULT __stdcall item(VARIANT index, Dispatch** folder) = 0;
  virtual HRESULT __stdcall new_enum(Unknown** enumerator) = 0;
  virtual HRESULT __stdcall register_window(Dispatch* window, LONG hwnd, int window_class,
                                            LONG* cookie) = 0;
  virtual HRESULT __stdcall register_pending(LONG thread_id, VARIANT* location,
                                             VARIANT* location_root, int window_class,
                                             LONG* cookie) = 0;
  virtual HRESULT __stdcall revoke(LONG cookie) = 0;
  virtual HRESULT __stdcall on_navigate(LONG cookie, VARIANT* location) = 0;
  virtual HRESULT __stdcall on_activated(LONG cookie, VARIANT_BOOL active) = 0;
  virtual HRESULT __stdcall find_window_sw(VARIANT* location, VARIANT* location_root,
                                           int window_class, LONG* hwnd, int options,
                                           Dispatch** found) = 0;

 protected:
  ~ShellWindows() = default;
};

// Slot 3.
struct ServiceProvider : Unknown {
  virtual HRESULT __stdcall query_service(const GUID& service, const GUID& iid, void** out) = 0;

 protected:
  ~ServiceProvider() = default;
};

struct OleWindow : Unknown {
  virtual HRESULT __stdcall get_window(HWND* window) = 0;
  virtual HRESULT __stdcall context_sensitive_help(BOOL enter) = 0;

 protected:
  ~OleWindow() = default;
};

// Slots 3 to 15.
struct ShellView : OleWindow {
  virtual HRESULT __stdcall translate_accelerator(MSG* message) = 0;
  virtual HRESULT __stdcall enable_modeless(BOOL enable) = 0;
  virtual HRESULT __stdcall ui_activate(UINT state) = 0;
  virtual HRESULT __stdcall refresh() = 0;
  virtual HRESULT __stdcall create_view_window(ShellView* previous, const void* settings,
                                               void* browser, RECT* bounds, HWND* window) = 0;
  virtual HRESULT __stdcall destroy_view_window() = 0;
  virtual HRESULT __stdcall get_current_info(void* settings) = 0;
  virtual HRESULT __stdcall add_property_sheet_pages(DWORD reserved, void* add, LPARAM lparam) = 0;
  virtual HRESULT __stdcall save_view_state() = 0;
  virtual HRESULT __stdcall select_item(const void* item, UINT flags) = 0;
  virtual HRESULT __stdcall get_item_object(UINT item, const GUID& iid, void** out) = 0;

 protected:
  ~ShellView() = default;
};

// Slots 3 to 15.
struct ShellBrowser : OleWindow {
  virtual HRESULT __stdcall insert_menus_sb(HMENU shared, void* widths) = 0;
  virtual HRESULT __stdcall set_menu_sb(HMENU shared, HGLOBAL menu, HWND active_object) = 0;
  virtual HRESULT __stdcall remove_menus_sb(HMENU shared) = 0;
  virtual HRESULT __stdcall set_status_text_sb(LPCWSTR text) = 0;
  virtual HRESULT __stdcall enable_modeless_sb(BOOL enable) = 0;
  virtual HRESULT __stdcall translate_accelerator_sb(MSG* message, WORD id) = 0;
  virtual HRESULT __stdcall browse_object(const void* item, UINT flags) = 0;
  virtual HRESULT __stdcall get_view_state_stream(DWORD mode, Unknown** stream) = 0;
  virtual HRESULT __stdcall get_control_window(UINT id, HWND* window) = 0;
  virtual HRESULT __stdcall send_control_msg(UINT id, UINT message, WPARAM wparam, LPARAM lparam,
                                             LRESULT* result) = 0;
  virtual HRESULT __stdcall query_active_shell_view(ShellView** view) = 0;

 protected:
  ~ShellBrowser() = default;
};

// Slot 7.
struct ShellFolderViewDual : Dispatch {
  virtual HRESULT __stdcall get_application(Dispatch** application) = 0;

 protected:
  ~ShellFolderViewDual() = default;
};

// IShellDispatch's slots 7 to 29, then IShellDispatch2's IsRestricted (30)
// and ShellExecute (31).
struct ShellDispatch2 : Dispatch {
  virtual HRESULT __stdcall get_application(Dispatch** application) = 0;
  virtual HRESULT __stdcall get_parent(Dispatch** parent) = 0;
  virtual HRESULT __stdcall name_space(VARIANT folder, Dispatch** result) = 0;
  virtual HRESULT __stdcall browse_for_folder(LONG hwnd, BSTR title, LONG options, VARIANT root,
                                              Dispatch** result) = 0;
  virtual HRESULT __stdcall windows(Dispatch** windows) = 0;
  virtual HRESULT __stdcall open(VARIANT folder) = 0;
  virtual HRESULT __stdcall explore(VARIANT folder) = 0;
  virtual HRESULT __stdcall minimize_all() = 0;
  virtual HRESULT __stdcall undo_minimize_all() = 0;
  virtual HRESULT __stdcall file_run() = 0;
  virtual HRESULT __stdcall cascade_windows() = 0;
  virtual HRESULT __stdcall tile_vertically() = 0;
  virtual HRESULT __stdcall tile_horizontally() = 0;
  virtual HRESULT __stdcall shutdown_windows() = 0;
  virtual HRESULT __stdcall suspend() = 0;
  virtual HRESULT __stdcall eject_pc() = 0;
  virtual HRESULT __stdcall set_time() = 0;
  virtual HRESULT __stdcall tray_properties() = 0;
  virtual HRESULT __stdcall help() = 0;
  virtual HRESULT __stdcall find_files() = 0;
  virtual HRESULT __stdcall find_computer() = 0;
  virtual HRESULT __stdcall refresh_menu() = 0;
  virtual HRESULT __stdcall control_panel_item(BSTR item) = 0;
  virtual HRESULT __stdcall is_restricted(BSTR group, BSTR restriction, LONG* value) = 0;
  virtual HRESULT __stdcall shell_execute(BSTR file, VARIANT arguments, VARIANT directory,
                                          VARIANT operation, VARIANT show) = 0;

 protected:
  ~ShellDispatch2() = default;
};

}  // namespace platform::windows::explorer_shell_com
