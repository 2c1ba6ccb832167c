// The hand-written shell and Windows Runtime declarations against Debian's
// mingw-w64 headers, a source they share nothing with: every interface both
// declare has the same id there, every method the backend declares sits in
// the slot mingw-w64 gives it, and an interface declared whole has its length.
// The region overlay's Direct2D and DirectWrite declarations are held here alone.
// (mingw-w64 10 declares no UI Automation client, OCR or WinRT capture interface,
// and its windows.foundation.h, which has IClosable, does not compile as
// C++23: those are held only against their lists.)
#include <gtest/gtest.h>
#include <windows.h>
// Before the others: mingw-w64's shell headers lean on them.
#include <oaidl.h>
#include <objidl.h>
//
#include <asyncinfo.h>
#include <d2d1.h>
#include <d3d11.h>
#include <dwrite.h>
#include <exdisp.h>
#include <inspectable.h>
#include <oleidl.h>
#include <servprov.h>
#include <shldisp.h>
#include <shobjidl.h>

#include <cstring>
#include <string>

#include "src/platform/windows/direct2d_com.h"
#include "src/platform/windows/explorer_shell_com.h"
#include "src/platform/windows/graphics_capture_com.h"
#include "src/platform/windows/winrt_com.h"
#include "tests/platform/windows_backend/interface_table.h"

namespace {

namespace capture = platform::windows::graphics_capture_com;
namespace d2d = platform::windows::direct2d_com;
namespace shell = platform::windows::explorer_shell_com;
namespace winrt = platform::windows::winrt_com;
using interface_table::slot_of;

// The first slot past an interface's vtable, as interface_table's SlotAfter,
// for mingw-w64's interfaces too, whose destructors are public as COM's are.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
template <class Interface>
struct MingwSlotAfter : Interface {
  // The derived struct's vtable starts as a copy of the interface's, so this new method gets the
  // next free index. For IInspectable, with three IUnknown methods and three of its own, that is
  // slot 6; on a 64-bit build the member pointer holds 6 * 8 + 1 = 49 and slot_of turns it back
  // into 6. Its address alone is taken, so it needs no body and the struct can stay abstract.
  virtual void after_last_slot() = 0;

 protected:
  // Protected and not virtual, so this struct adds no accessible non-virtual destructor of its
  // own. The warning still has to be silenced around the template, because g++ also raises it for
  // a polymorphic base whose destructor is accessible, and mingw-w64's interfaces are such bases.
  ~MingwSlotAfter() = default;
};
#pragma GCC diagnostic pop

// A GUID is 4 + 2 + 2 + 8 = 16 bytes with no padding between the fields, so comparing the raw
// bytes is the same as comparing the values. The result is a plain bool: a failing EXPECT_TRUE
// shows which pair differs, not the two ids.
bool same_interface_id(const GUID& ours, const GUID& theirs) {
  return std::memcmp(&ours, &theirs, sizeof ours) == 0;
}

// Compares positions and nothing else: parameter and return types are not looked at. Both names
// must stand for a single function, since slot_of deduces its argument type from them; a method
// that mingw-w64 overloads has to be cast to one signature and compared by hand, as some tests
// below do. The # operands keep the names as written at the call, even where a Windows macro
// renames the method itself. It is an EXPECT, so one wrong slot does not hide the later ones.
#define VQ_SAME_SLOT(ours, our_method, theirs, their_method)            \
  EXPECT_EQ(slot_of(&ours::our_method), slot_of(&theirs::their_method)) \
      << #ours "::" #our_method " against mingw-w64's " #theirs "::" #their_method
// Finds what the slot comparisons cannot: a method missing or added after the last one compared
// moves no earlier slot but changes the length. It belongs on interfaces declared to their end;
// one that stops early, after the last method the backend needs, would fail here though its slots
// are right.
#define VQ_SAME_LENGTH(ours, theirs)                           \
  EXPECT_EQ(slot_of(&MingwSlotAfter<ours>::after_last_slot),   \
            slot_of(&MingwSlotAfter<theirs>::after_last_slot)) \
      << #ours " against mingw-w64's " #theirs

// Ids come first, then each interface's methods in vtable order. The order matters when reading a
// failure: a method left out or added in the middle shifts the ones after it by one, so the first
// failing line is next to the mistake and the rest follow from it.
TEST(MingwCrossCheck, TheShellInterfacesHaveMingwsIdsAndSlots) {
  // An id and a vtable layout are separate promises. With a wrong id QueryInterface refuses or
  // returns some other interface; with a right id and a wrong slot it succeeds and the call then
  // lands in a different function. That is why both are compared.
  EXPECT_TRUE(same_interface_id(shell::iid_dispatch, __uuidof(IDispatch)));
  EXPECT_TRUE(same_interface_id(shell::iid_shell_windows, __uuidof(IShellWindows)));
  EXPECT_TRUE(same_interface_id(shell::iid_service_provider, __uuidof(IServiceProvider)));
  EXPECT_TRUE(same_interface_id(shell::iid_shell_browser, __uuidof(IShellBrowser)));
  EXPECT_TRUE(same_interface_id(shell::iid_shell_folder_view_dual, __uuidof(IShellFolderViewDual)));
  EXPECT_TRUE(same_interface_id(shell::iid_shell_dispatch2, __uuidof(IShellDispatch2)));

  // IUnknown's three methods take slots 0 to 2 and are not compared by name; that the first method
  // here sits in slot 3 on both sides shows the declared base has the same size. The four methods
  // fill slots 3 to 6, which makes the length 7.
  VQ_SAME_SLOT(shell::Dispatch, get_type_info_count, IDispatch, GetTypeInfoCount);
  VQ_SAME_SLOT(shell::Dispatch, get_type_info, IDispatch, GetTypeInfo);
  VQ_SAME_SLOT(shell::Dispatch, get_ids_of_names, IDispatch, GetIDsOfNames);
  VQ_SAME_SLOT(shell::Dispatch, invoke, IDispatch, Invoke);
  VQ_SAME_LENGTH(shell::Dispatch, IDispatch);

  // IShellWindows extends IDispatch, so its own methods begin at slot 7 and run to 15 for
  // FindWindowSW. An error in the declared Dispatch would therefore show up here too, as each of
  // these slots being off by the same amount.
  VQ_SAME_SLOT(shell::ShellWindows, get_count, IShellWindows, get_Count);
  VQ_SAME_SLOT(shell::ShellWindows, item, IShellWindows, Item);
  VQ_SAME_SLOT(shell::ShellWindows, new_enum, IShellWindows, _NewEnum);
  VQ_SAME_SLOT(shell::ShellWindows, register_window, IShellWindows, Register);
  VQ_SAME_SLOT(shell::ShellWindows, register_pending, IShellWindows, RegisterPending);
  VQ_SAME_SLOT(shell::ShellWindows, revoke, IShellWindows, Revoke);
  VQ_SAME_SLOT(shell::ShellWindows, on_navigate, IShellWindows, OnNavigate);
  VQ_SAME_SLOT(shell::ShellWindows, on_activated, IShellWindows, OnActivated);
  // The last slot held for this interface. No length is compared, so the declaration may end here
  // although IShellWindows goes on; a method appended after it needs a line of its own.
  VQ_SAME_SLOT(shell::ShellWindows, find_window_sw, IShellWindows, FindWindowSW);

  // mingw-w64 overloads QueryService with a template; the interface's own is this one.
  using QueryService = HRESULT (STDMETHODCALLTYPE IServiceProvider::*)(REFGUID, REFIID, void**);
  // The cast picks the virtual overload by its exact type, calling convention included; without it
  // the compiler could not tell which QueryService to deduce slot_of's argument from. It is the
  // first method after IUnknown, so both sides give slot 3. If the header's signature ever
  // differed from the alias, this would stop compiling rather than compare the wrong function.
  EXPECT_EQ(slot_of(&shell::ServiceProvider::query_service),
            slot_of(static_cast<QueryService>(&IServiceProvider::QueryService)));

  // IOleWindow is the base of both the shell view and the shell browser. Its two methods take
  // slots 3 and 4 and its length is 5, which is where the methods of those two interfaces start.
  VQ_SAME_SLOT(shell::OleWindow, get_window, IOleWindow, GetWindow);
  VQ_SAME_SLOT(shell::OleWindow, context_sensitive_help, IOleWindow, ContextSensitiveHelp);
  VQ_SAME_LENGTH(shell::OleWindow, IOleWindow);

  // Where windows.h defines TranslateAccelerator as a macro for the A or W function, it renames
  // the method in mingw-w64's header and the argument here alike, so the two still meet. This
  // depends on windows.h being included before the shell headers. The method is the view's first
  // own one, in slot 5.
  VQ_SAME_SLOT(shell::ShellView, translate_accelerator, IShellView, TranslateAccelerator);
  VQ_SAME_SLOT(shell::ShellView, enable_modeless, IShellView, EnableModeless);
  VQ_SAME_SLOT(shell::ShellView, ui_activate, IShellView, UIActivate);
  VQ_SAME_SLOT(shell::ShellView, refresh, IShellView, Refresh);
  VQ_SAME_SLOT(shell::ShellView, create_view_window, IShellView, CreateViewWindow);
  VQ_SAME_SLOT(shell::ShellView, destroy_view_window, IShellView, DestroyViewWindow);
  VQ_SAME_SLOT(shell::ShellView, get_current_info, IShellView, GetCurrentInfo);
  VQ_SAME_SLOT(shell::ShellView, add_property_sheet_pages, IShellView, AddPropertySheetPages);
  VQ_SAME_SLOT(shell::ShellView, save_view_state, IShellView, SaveViewState);
  VQ_SAME_SLOT(shell::ShellView, select_item, IShellView, SelectItem);
  VQ_SAME_SLOT(shell::ShellView, get_item_object, IShellView, GetItemObject);
  // Eleven methods after the five of IOleWindow make 16. The view is declared to its end, so its
  // length is held as well as its slots.
  VQ_SAME_LENGTH(shell::ShellView, IShellView);

  // These also start at slot 5, after IOleWindow and not after the view: the browser and the view
  // are siblings, and each is counted from the shared base.
  VQ_SAME_SLOT(shell::ShellBrowser, insert_menus_sb, IShellBrowser, InsertMenusSB);
  VQ_SAME_SLOT(shell::ShellBrowser, set_menu_sb, IShellBrowser, SetMenuSB);
  VQ_SAME_SLOT(shell::ShellBrowser, remove_menus_sb, IShellBrowser, RemoveMenusSB);
  VQ_SAME_SLOT(shell::ShellBrowser, set_status_text_sb, IShellBrowser, SetStatusTextSB);
  VQ_SAME_SLOT(shell::ShellBrowser, enable_modeless_sb, IShellBrowser, EnableModelessSB);
  VQ_SAME_SLOT(shell::ShellBrowser, translate_accelerator_sb, IShellBrowser,
               TranslateAcceleratorSB);
  VQ_SAME_SLOT(shell::ShellBrowser, browse_object, IShellBrowser, BrowseObject);
  VQ_SAME_SLOT(shell::ShellBrowser, get_view_state_stream, IShellBrowser, GetViewStateStream);
  VQ_SAME_SLOT(shell::ShellBrowser, get_control_window, IShellBrowser, GetControlWindow);
  VQ_SAME_SLOT(shell::ShellBrowser, send_control_msg, IShellBrowser, SendControlMsg);
  // Eleventh of the browser's own methods, in slot 15. IShellBrowser has further methods after it,
  // so no length is compared and the declaration can stop at this one.
  VQ_SAME_SLOT(shell::ShellBrowser, query_active_shell_view, IShellBrowser, QueryActiveShellView);

  // One slot is enough for an interface from which just its first method is declared: slot 7,
  // straight after IDispatch. A declaration that forgot the IDispatch base would give 3 instead.
  VQ_SAME_SLOT(shell::ShellFolderViewDual, get_application, IShellFolderViewDual, get_Application);

  // IShellDispatch2 extends IShellDispatch, which extends IDispatch. The 23 methods from here to
  // ControlPanelItem are inherited from IShellDispatch and fill slots 7 to 29; naming them through
  // IShellDispatch2 gives the same slots, because with single inheritance a derived vtable begins
  // with its base's.
  VQ_SAME_SLOT(shell::ShellDispatch2, get_application, IShellDispatch2, get_Application);
  VQ_SAME_SLOT(shell::ShellDispatch2, get_parent, IShellDispatch2, get_Parent);
  VQ_SAME_SLOT(shell::ShellDispatch2, name_space, IShellDispatch2, NameSpace);
  VQ_SAME_SLOT(shell::ShellDispatch2, browse_for_folder, IShellDispatch2, BrowseForFolder);
  VQ_SAME_SLOT(shell::ShellDispatch2, windows, IShellDispatch2, Windows);
  VQ_SAME_SLOT(shell::ShellDispatch2, open, IShellDispatch2, Open);
  VQ_SAME_SLOT(shell::ShellDispatch2, explore, IShellDispatch2, Explore);
  VQ_SAME_SLOT(shell::ShellDispatch2, minimize_all, IShellDispatch2, MinimizeAll);
  // The capitals in UndoMinimizeALL are the interface's own spelling. The right-hand names must be
  // written just as mingw-w64 declares them or the test does not compile.
  VQ_SAME_SLOT(shell::ShellDispatch2, undo_minimize_all, IShellDispatch2, UndoMinimizeALL);
  VQ_SAME_SLOT(shell::ShellDispatch2, file_run, IShellDispatch2, FileRun);
  VQ_SAME_SLOT(shell::ShellDispatch2, cascade_windows, IShellDispatch2, CascadeWindows);
  VQ_SAME_SLOT(shell::ShellDispatch2, tile_vertically, IShellDispatch2, TileVertically);
  VQ_SAME_SLOT(shell::ShellDispatch2, tile_horizontally, IShellDispatch2, TileHorizontally);
  VQ_SAME_SLOT(shell::ShellDispatch2, shutdown_windows, IShellDispatch2, ShutdownWindows);
  VQ_SAME_SLOT(shell::ShellDispatch2, suspend, IShellDispatch2, Suspend);
  VQ_SAME_SLOT(shell::ShellDispatch2, eject_pc, IShellDispatch2, EjectPC);
  VQ_SAME_SLOT(shell::ShellDispatch2, set_time, IShellDispatch2, SetTime);
  VQ_SAME_SLOT(shell::ShellDispatch2, tray_properties, IShellDispatch2, TrayProperties);
  VQ_SAME_SLOT(shell::ShellDispatch2, help, IShellDispatch2, Help);
  VQ_SAME_SLOT(shell::ShellDispatch2, find_files, IShellDispatch2, FindFiles);
  VQ_SAME_SLOT(shell::ShellDispatch2, find_computer, IShellDispatch2, FindComputer);
  VQ_SAME_SLOT(shell::ShellDispatch2, refresh_menu, IShellDispatch2, RefreshMenu);
  VQ_SAME_SLOT(shell::ShellDispatch2, control_panel_item, IShellDispatch2, ControlPanelItem);
  // First of the methods IShellDispatch2 adds itself, in slot 30. It would move if even one of the
  // 23 inherited placeholders before it were dropped as unused.
  VQ_SAME_SLOT(shell::ShellDispatch2, is_restricted, IShellDispatch2, IsRestricted);
  // Slot 31, the furthest one held here. ShellExecute is also a macro for the A or W function in
  // the Windows headers, and as with TranslateAccelerator the declaration and this line have to be
  // seen under the same macro.
  VQ_SAME_SLOT(shell::ShellDispatch2, shell_execute, IShellDispatch2, ShellExecute);
}

TEST(MingwCrossCheck, TheWindowsRuntimeBasicsHaveMingwsIdsAndSlots) {
  EXPECT_TRUE(same_interface_id(winrt::iid_async_info, __uuidof(IAsyncInfo)));
  // IAgileObject is a marker with no methods beyond IUnknown's, so its id is the whole of what can
  // be compared.
  EXPECT_TRUE(same_interface_id(winrt::iid_agile_object, __uuidof(IAgileObject)));

  // IInspectable is the base of Windows Runtime interfaces. Its three methods follow IUnknown's in
  // slots 3 to 5, and its length of 6 is the count of inherited slots that the OCR table test
  // passes to expect_as_listed.
  VQ_SAME_SLOT(winrt::Inspectable, get_iids, IInspectable, GetIids);
  VQ_SAME_SLOT(winrt::Inspectable, get_runtime_class_name, IInspectable, GetRuntimeClassName);
  VQ_SAME_SLOT(winrt::Inspectable, get_trust_level, IInspectable, GetTrustLevel);
  VQ_SAME_LENGTH(winrt::Inspectable, IInspectable);

  // IAsyncInfo's own methods start after IInspectable, at slot 6, and end with Close in slot 10,
  // for a length of 11.
  VQ_SAME_SLOT(winrt::AsyncInfo, get_id, IAsyncInfo, get_Id);
  VQ_SAME_SLOT(winrt::AsyncInfo, get_status, IAsyncInfo, get_Status);
  VQ_SAME_SLOT(winrt::AsyncInfo, get_error_code, IAsyncInfo, get_ErrorCode);
  VQ_SAME_SLOT(winrt::AsyncInfo, cancel, IAsyncInfo, Cancel);
  VQ_SAME_SLOT(winrt::AsyncInfo, close, IAsyncInfo, Close);
  VQ_SAME_LENGTH(winrt::AsyncInfo, IAsyncInfo);
}

// The monitor-frame capture's Direct3D side: Direct3D 11's device, its
// immediate context and the texture it reads back, and the DXGI device the
// capture's WinRT device is made from.
TEST(MingwCrossCheck, TheDirect3DInterfacesHaveMingwsIdsAndSlots) {
  // These four are compared by id; the device child and the device context are held by their slots
  // alone. ID3D11Device hands out its context through GetImmediateContext, which takes no
  // interface id.
  EXPECT_TRUE(same_interface_id(capture::iid_d3d11_device, __uuidof(ID3D11Device)));
  EXPECT_TRUE(same_interface_id(capture::iid_d3d11_resource, __uuidof(ID3D11Resource)));
  EXPECT_TRUE(same_interface_id(capture::iid_d3d11_texture2d, __uuidof(ID3D11Texture2D)));
  EXPECT_TRUE(same_interface_id(capture::iid_dxgi_device, __uuidof(IDXGIDevice)));

  // The base of the resource and of the device context below: four methods in slots 3 to 6, so
  // both of those start at slot 7.
  VQ_SAME_SLOT(capture::DeviceChild, get_device, ID3D11DeviceChild, GetDevice);
  VQ_SAME_SLOT(capture::DeviceChild, get_private_data, ID3D11DeviceChild, GetPrivateData);
  VQ_SAME_SLOT(capture::DeviceChild, set_private_data, ID3D11DeviceChild, SetPrivateData);
  VQ_SAME_SLOT(capture::DeviceChild, set_private_data_interface, ID3D11DeviceChild,
               SetPrivateDataInterface);
  VQ_SAME_LENGTH(capture::DeviceChild, ID3D11DeviceChild);

  // The chain from device child to resource to texture adds up: three methods in slots 7 to 9 give
  // the resource a length of 10, which puts the texture's GetDesc in slot 10 and makes the
  // texture's length 11.
  VQ_SAME_SLOT(capture::D3d11Resource, get_type, ID3D11Resource, GetType);
  VQ_SAME_SLOT(capture::D3d11Resource, set_eviction_priority, ID3D11Resource, SetEvictionPriority);
  VQ_SAME_SLOT(capture::D3d11Resource, get_eviction_priority, ID3D11Resource, GetEvictionPriority);
  VQ_SAME_LENGTH(capture::D3d11Resource, ID3D11Resource);

  VQ_SAME_SLOT(capture::D3d11Texture2d, get_desc, ID3D11Texture2D, GetDesc);
  VQ_SAME_LENGTH(capture::D3d11Texture2d, ID3D11Texture2D);

  // The context's first own method, in slot 7 after the device child's. The vtable order is not
  // grouped by pipeline stage: vertex, pixel, input and geometry calls are interleaved, so tidying
  // the declaration by prefix would move its slots.
  VQ_SAME_SLOT(capture::D3d11DeviceContext, vs_set_constant_buffers, ID3D11DeviceContext,
               VSSetConstantBuffers);
  VQ_SAME_SLOT(capture::D3d11DeviceContext, ps_set_shader_resources, ID3D11DeviceContext,
               PSSetShaderResources);
  VQ_SAME_SLOT(capture::D3d11DeviceContext, ps_set_shader, ID3D11DeviceContext, PSSetShader);
  VQ_SAME_SLOT(capture::D3d11DeviceContext, ps_set_samplers, ID3D11DeviceContext, PSSetSamplers);
  VQ_SAME_SLOT(capture::D3d11DeviceContext, vs_set_shader, ID3D11DeviceContext, VSSetShader);
  VQ_SAME_SLOT(capture::D3d11DeviceContext, draw_indexed, ID3D11DeviceContext, DrawIndexed);
  VQ_SAME_SLOT(capture::D3d11DeviceContext, draw, ID3D11DeviceContext, Draw);
  // Map and Unmap are in slots 14 and 15. The placeholders before them matter only for their
  // number and order, yet dropping a single one would turn a call to Map into a call to Unmap.
  VQ_SAME_SLOT(capture::D3d11DeviceContext, map, ID3D11DeviceContext, Map);
  VQ_SAME_SLOT(capture::D3d11DeviceContext, unmap, ID3D11DeviceContext, Unmap);
  VQ_SAME_SLOT(capture::D3d11DeviceContext, ps_set_constant_buffers, ID3D11DeviceContext,
               PSSetConstantBuffers);
  VQ_SAME_SLOT(capture::D3d11DeviceContext, ia_set_input_layout, ID3D11DeviceContext,
               IASetInputLayout);
  VQ_SAME_SLOT(capture::D3d11DeviceContext, ia_set_vertex_buffers, ID3D11DeviceContext,
               IASetVertexBuffers);
  VQ_SAME_SLOT(capture::D3d11DeviceContext, ia_set_index_buffer, ID3D11DeviceContext,
               IASetIndexBuffer);
  VQ_SAME_SLOT(capture::D3d11DeviceContext, draw_indexed_instanced, ID3D11DeviceContext,
               DrawIndexedInstanced);
  VQ_SAME_SLOT(capture::D3d11DeviceContext, draw_instanced, ID3D11DeviceContext, DrawInstanced);
  VQ_SAME_SLOT(capture::D3d11DeviceContext, gs_set_constant_buffers, ID3D11DeviceContext,
               GSSetConstantBuffers);
  VQ_SAME_SLOT(capture::D3d11DeviceContext, gs_set_shader, ID3D11DeviceContext, GSSetShader);
  VQ_SAME_SLOT(capture::D3d11DeviceContext, ia_set_primitive_topology, ID3D11DeviceContext,
               IASetPrimitiveTopology);
  VQ_SAME_SLOT(capture::D3d11DeviceContext, vs_set_shader_resources, ID3D11DeviceContext,
               VSSetShaderResources);
  VQ_SAME_SLOT(capture::D3d11DeviceContext, vs_set_samplers, ID3D11DeviceContext, VSSetSamplers);
  VQ_SAME_SLOT(capture::D3d11DeviceContext, begin, ID3D11DeviceContext, Begin);
  VQ_SAME_SLOT(capture::D3d11DeviceContext, end, ID3D11DeviceContext, End);
  VQ_SAME_SLOT(capture::D3d11DeviceContext, get_data, ID3D11DeviceContext, GetData);
  VQ_SAME_SLOT(capture::D3d11DeviceContext, set_predication, ID3D11DeviceContext, SetPredication);
  VQ_SAME_SLOT(capture::D3d11DeviceContext, gs_set_shader_resources, ID3D11DeviceContext,
               GSSetShaderResources);
  VQ_SAME_SLOT(capture::D3d11DeviceContext, gs_set_samplers, ID3D11DeviceContext, GSSetSamplers);
  VQ_SAME_SLOT(capture::D3d11DeviceContext, om_set_render_targets, ID3D11DeviceContext,
               OMSetRenderTargets);
  VQ_SAME_SLOT(capture::D3d11DeviceContext, om_set_render_targets_and_unordered_access_views,
               ID3D11DeviceContext, OMSetRenderTargetsAndUnorderedAccessViews);
  VQ_SAME_SLOT(capture::D3d11DeviceContext, om_set_blend_state, ID3D11DeviceContext,
               OMSetBlendState);
  VQ_SAME_SLOT(capture::D3d11DeviceContext, om_set_depth_stencil_state, ID3D11DeviceContext,
               OMSetDepthStencilState);
  VQ_SAME_SLOT(capture::D3d11DeviceContext, so_set_targets, ID3D11DeviceContext, SOSetTargets);
  VQ_SAME_SLOT(capture::D3d11DeviceContext, draw_auto, ID3D11DeviceContext, DrawAuto);
  VQ_SAME_SLOT(capture::D3d11DeviceContext, draw_indexed_instanced_indirect, ID3D11DeviceContext,
               DrawIndexedInstancedIndirect);
  VQ_SAME_SLOT(capture::D3d11DeviceContext, draw_instanced_indirect, ID3D11DeviceContext,
               DrawInstancedIndirect);
  VQ_SAME_SLOT(capture::D3d11DeviceContext, dispatch, ID3D11DeviceContext, Dispatch);
  VQ_SAME_SLOT(capture::D3d11DeviceContext, dispatch_indirect, ID3D11DeviceContext,
               DispatchIndirect);
  VQ_SAME_SLOT(capture::D3d11DeviceContext, rs_set_state, ID3D11DeviceContext, RSSetState);
  VQ_SAME_SLOT(capture::D3d11DeviceContext, rs_set_viewports, ID3D11DeviceContext, RSSetViewports);
  VQ_SAME_SLOT(capture::D3d11DeviceContext, rs_set_scissor_rects, ID3D11DeviceContext,
               RSSetScissorRects);
  // Slot 46, the last one compared for the context: 40 methods, counted from slot 7.
  // ID3D11DeviceContext continues well past it, so its length is left out.
  VQ_SAME_SLOT(capture::D3d11DeviceContext, copy_subresource_region, ID3D11DeviceContext,
               CopySubresourceRegion);

  // ID3D11Device derives from IUnknown directly, not from the device child, so its first method is
  // in slot 3. CreateTexture2D, two further on, is in slot 5.
  VQ_SAME_SLOT(capture::D3d11Device, create_buffer, ID3D11Device, CreateBuffer);
  VQ_SAME_SLOT(capture::D3d11Device, create_texture1d, ID3D11Device, CreateTexture1D);
  VQ_SAME_SLOT(capture::D3d11Device, create_texture2d, ID3D11Device, CreateTexture2D);
  VQ_SAME_SLOT(capture::D3d11Device, create_texture3d, ID3D11Device, CreateTexture3D);
  VQ_SAME_SLOT(capture::D3d11Device, create_shader_resource_view, ID3D11Device,
               CreateShaderResourceView);
  VQ_SAME_SLOT(capture::D3d11Device, create_unordered_access_view, ID3D11Device,
               CreateUnorderedAccessView);
  VQ_SAME_SLOT(capture::D3d11Device, create_render_target_view, ID3D11Device,
               CreateRenderTargetView);
  VQ_SAME_SLOT(capture::D3d11Device, create_depth_stencil_view, ID3D11Device,
               CreateDepthStencilView);
  VQ_SAME_SLOT(capture::D3d11Device, create_input_layout, ID3D11Device, CreateInputLayout);
  VQ_SAME_SLOT(capture::D3d11Device, create_vertex_shader, ID3D11Device, CreateVertexShader);
  VQ_SAME_SLOT(capture::D3d11Device, create_geometry_shader, ID3D11Device, CreateGeometryShader);
  VQ_SAME_SLOT(capture::D3d11Device, create_geometry_shader_with_stream_output, ID3D11Device,
               CreateGeometryShaderWithStreamOutput);
  VQ_SAME_SLOT(capture::D3d11Device, create_pixel_shader, ID3D11Device, CreatePixelShader);
  VQ_SAME_SLOT(capture::D3d11Device, create_hull_shader, ID3D11Device, CreateHullShader);
  VQ_SAME_SLOT(capture::D3d11Device, create_domain_shader, ID3D11Device, CreateDomainShader);
  VQ_SAME_SLOT(capture::D3d11Device, create_compute_shader, ID3D11Device, CreateComputeShader);
  VQ_SAME_SLOT(capture::D3d11Device, create_class_linkage, ID3D11Device, CreateClassLinkage);
  VQ_SAME_SLOT(capture::D3d11Device, create_blend_state, ID3D11Device, CreateBlendState);
  VQ_SAME_SLOT(capture::D3d11Device, create_depth_stencil_state, ID3D11Device,
               CreateDepthStencilState);
  VQ_SAME_SLOT(capture::D3d11Device, create_rasterizer_state, ID3D11Device, CreateRasterizerState);
  VQ_SAME_SLOT(capture::D3d11Device, create_sampler_state, ID3D11Device, CreateSamplerState);
  VQ_SAME_SLOT(capture::D3d11Device, create_query, ID3D11Device, CreateQuery);
  VQ_SAME_SLOT(capture::D3d11Device, create_predicate, ID3D11Device, CreatePredicate);
  VQ_SAME_SLOT(capture::D3d11Device, create_counter, ID3D11Device, CreateCounter);
  VQ_SAME_SLOT(capture::D3d11Device, create_deferred_context, ID3D11Device, CreateDeferredContext);
  VQ_SAME_SLOT(capture::D3d11Device, open_shared_resource, ID3D11Device, OpenSharedResource);
  VQ_SAME_SLOT(capture::D3d11Device, check_format_support, ID3D11Device, CheckFormatSupport);
  VQ_SAME_SLOT(capture::D3d11Device, check_multisample_quality_levels, ID3D11Device,
               CheckMultisampleQualityLevels);
  VQ_SAME_SLOT(capture::D3d11Device, check_counter_info, ID3D11Device, CheckCounterInfo);
  VQ_SAME_SLOT(capture::D3d11Device, check_counter, ID3D11Device, CheckCounter);
  VQ_SAME_SLOT(capture::D3d11Device, check_feature_support, ID3D11Device, CheckFeatureSupport);
  // The three private data methods share their names with the device child's but are separate
  // declarations: here they are in slots 34 to 36, there in 4 to 6. One check does not cover the
  // other.
  VQ_SAME_SLOT(capture::D3d11Device, get_private_data, ID3D11Device, GetPrivateData);
  VQ_SAME_SLOT(capture::D3d11Device, set_private_data, ID3D11Device, SetPrivateData);
  VQ_SAME_SLOT(capture::D3d11Device, set_private_data_interface, ID3D11Device,
               SetPrivateDataInterface);
  VQ_SAME_SLOT(capture::D3d11Device, get_feature_level, ID3D11Device, GetFeatureLevel);
  VQ_SAME_SLOT(capture::D3d11Device, get_creation_flags, ID3D11Device, GetCreationFlags);
  VQ_SAME_SLOT(capture::D3d11Device, get_device_removed_reason, ID3D11Device,
               GetDeviceRemovedReason);
  // Slot 40, the last of the 38 device methods compared. Two more methods follow it in
  // ID3D11Device, so its length is not compared.
  VQ_SAME_SLOT(capture::D3d11Device, get_immediate_context, ID3D11Device, GetImmediateContext);
}

// The region overlay's surface: the Direct2D factory and DC render target it
// draws with, and the DirectWrite factory, format and layout of its text.
TEST(MingwCrossCheck, TheDirect2DAndDirectWriteInterfacesHaveMingwsIdsAndSlots) {
  // The two factories are the entry points, and the functions that create them take the wanted
  // interface's id. The other objects come from factory and target methods that take none.
  EXPECT_TRUE(same_interface_id(d2d::iid_d2d1_factory, __uuidof(ID2D1Factory)));
  EXPECT_TRUE(same_interface_id(d2d::iid_dwrite_factory, __uuidof(IDWriteFactory)));
  // Direct2D and DirectWrite read or fill these structures through pointers, so a declared one
  // that is too small would be read or written past its end. DWRITE_TEXT_METRICS, for example, is
  // seven floats and two 32-bit counts, 36 bytes. Equal sizes do not show that fields of the same
  // width are in the same order.
  EXPECT_EQ(sizeof(d2d::RenderTargetProperties), sizeof(D2D1_RENDER_TARGET_PROPERTIES));
  EXPECT_EQ(sizeof(d2d::TextMetrics), sizeof(DWRITE_TEXT_METRICS));
  EXPECT_EQ(sizeof(d2d::OverhangMetrics), sizeof(DWRITE_OVERHANG_METRICS));
  EXPECT_EQ(sizeof(d2d::RoundedRect), sizeof(D2D1_ROUNDED_RECT));
  EXPECT_EQ(sizeof(d2d::Ellipse), sizeof(D2D1_ELLIPSE));
  EXPECT_EQ(sizeof(d2d::BitmapProperties), sizeof(D2D1_BITMAP_PROPERTIES));
  // The braces turn the header's enumerator into the integer type it is compared as, and refuse to
  // compile if its value does not fit. The calls take bare numbers, so a wrong constant would
  // compile and change what is drawn.
  EXPECT_EQ(d2d::format_b8g8r8a8_unorm, std::uint32_t{DXGI_FORMAT_B8G8R8A8_UNORM});
  EXPECT_EQ(d2d::alpha_premultiplied, std::uint32_t{D2D1_ALPHA_MODE_PREMULTIPLIED});
  EXPECT_EQ(d2d::interpolation_linear, std::uint32_t{D2D1_BITMAP_INTERPOLATION_MODE_LINEAR});
  EXPECT_EQ(d2d::antialias_aliased, std::uint32_t{D2D1_ANTIALIAS_MODE_ALIASED});
  EXPECT_EQ(d2d::factory_single_threaded, int{D2D1_FACTORY_TYPE_SINGLE_THREADED});
  EXPECT_EQ(d2d::dwrite_factory_shared, int{DWRITE_FACTORY_TYPE_SHARED});
  EXPECT_EQ(d2d::font_style_normal, std::uint32_t{DWRITE_FONT_STYLE_NORMAL});
  EXPECT_EQ(d2d::font_stretch_normal, std::uint32_t{DWRITE_FONT_STRETCH_NORMAL});
  // Wrap is 0 and no-wrap is 1 in DirectWrite. Both are compared, so exchanging them fails two
  // lines.
  EXPECT_EQ(d2d::word_wrapping_wrap, std::uint32_t{DWRITE_WORD_WRAPPING_WRAP});
  EXPECT_EQ(d2d::word_wrapping_none, std::uint32_t{DWRITE_WORD_WRAPPING_NO_WRAP});
  EXPECT_EQ(d2d::text_alignment_center, std::uint32_t{DWRITE_TEXT_ALIGNMENT_CENTER});

  // One method and the length hold the whole count: CreateDCRenderTarget is in slot 16, the last
  // of the factory, and the length is 17. The methods before it are checked as a number of slots,
  // not by name.
  VQ_SAME_SLOT(d2d::Factory, create_dc_render_target, ID2D1Factory, CreateDCRenderTarget);
  VQ_SAME_LENGTH(d2d::Factory, ID2D1Factory);
  VQ_SAME_SLOT(d2d::Resource, get_factory, ID2D1Resource, GetFactory);
  VQ_SAME_LENGTH(d2d::Resource, ID2D1Resource);

  // mingw-w64 overloads these with helpers taking references; the interface's
  // own take pointers.
  using Target = ID2D1RenderTarget;
  using CreateBitmap = HRESULT (STDMETHODCALLTYPE Target::*)(
      D2D1_SIZE_U, const void*, UINT32, const D2D1_BITMAP_PROPERTIES*, ID2D1Bitmap**);
  using CreateBrush = HRESULT (STDMETHODCALLTYPE Target::*)(
      const D2D1_COLOR_F*, const D2D1_BRUSH_PROPERTIES*, ID2D1SolidColorBrush**);
  using DrawRounded = void (STDMETHODCALLTYPE Target::*)(const D2D1_ROUNDED_RECT*, ID2D1Brush*,
                                                         FLOAT, ID2D1StrokeStyle*);
  using FillRounded = void (STDMETHODCALLTYPE Target::*)(const D2D1_ROUNDED_RECT*, ID2D1Brush*);
  using FillEllipse = void (STDMETHODCALLTYPE Target::*)(const D2D1_ELLIPSE*, ID2D1Brush*);
  using DrawBitmap = void (STDMETHODCALLTYPE Target::*)(
      ID2D1Bitmap*, const D2D1_RECT_F*, FLOAT, D2D1_BITMAP_INTERPOLATION_MODE, const D2D1_RECT_F*);
  using PushClip = void (STDMETHODCALLTYPE Target::*)(const D2D1_RECT_F*, D2D1_ANTIALIAS_MODE);
  using Clear = void (STDMETHODCALLTYPE Target::*)(const D2D1_COLOR_F*);
  // The target's methods follow ID2D1Resource, whose length is 4, so CreateBitmap is in slot 4.
  // Only the methods named here and below are compared, among them CreateSolidColorBrush in 8 and
  // Clear in 47; the gaps are held by the count of entries between them.
  EXPECT_EQ(slot_of(&d2d::RenderTarget::create_bitmap),
            slot_of(static_cast<CreateBitmap>(&Target::CreateBitmap)));
  EXPECT_EQ(slot_of(&d2d::RenderTarget::create_solid_color_brush),
            slot_of(static_cast<CreateBrush>(&Target::CreateSolidColorBrush)));
  EXPECT_EQ(slot_of(&d2d::RenderTarget::draw_rounded_rectangle),
            slot_of(static_cast<DrawRounded>(&Target::DrawRoundedRectangle)));
  EXPECT_EQ(slot_of(&d2d::RenderTarget::fill_rounded_rectangle),
            slot_of(static_cast<FillRounded>(&Target::FillRoundedRectangle)));
  EXPECT_EQ(slot_of(&d2d::RenderTarget::fill_ellipse),
            slot_of(static_cast<FillEllipse>(&Target::FillEllipse)));
  EXPECT_EQ(slot_of(&d2d::RenderTarget::draw_bitmap),
            slot_of(static_cast<DrawBitmap>(&Target::DrawBitmap)));
  EXPECT_EQ(slot_of(&d2d::RenderTarget::push_axis_aligned_clip),
            slot_of(static_cast<PushClip>(&Target::PushAxisAlignedClip)));
  EXPECT_EQ(slot_of(&d2d::RenderTarget::clear), slot_of(static_cast<Clear>(&Target::Clear)));
  VQ_SAME_SLOT(d2d::RenderTarget, draw_text_layout, ID2D1RenderTarget, DrawTextLayout);
  VQ_SAME_SLOT(d2d::RenderTarget, pop_axis_aligned_clip, ID2D1RenderTarget, PopAxisAlignedClip);
  VQ_SAME_SLOT(d2d::RenderTarget, begin_draw, ID2D1RenderTarget, BeginDraw);
  VQ_SAME_SLOT(d2d::RenderTarget, end_draw, ID2D1RenderTarget, EndDraw);
  // Inherited from the render target but named through the DC target, which shows that the derived
  // declaration keeps its base's slots. It is in slot 55, IsSupported follows in 56, and BindDC
  // comes next in 57, for a length of 58.
  VQ_SAME_SLOT(d2d::DcRenderTarget, get_maximum_bitmap_size, ID2D1RenderTarget,
               GetMaximumBitmapSize);
  VQ_SAME_SLOT(d2d::DcRenderTarget, bind_dc, ID2D1DCRenderTarget, BindDC);
  VQ_SAME_LENGTH(d2d::DcRenderTarget, ID2D1DCRenderTarget);
  // Held to the length of ID2D1Resource, not of ID2D1Brush: the declared brush adds no methods to
  // its base, which suffices for passing it to drawing calls. Declaring a real brush method would
  // make this line fail, and it would then have to be compared with ID2D1Brush.
  VQ_SAME_LENGTH(d2d::Brush, ID2D1Resource);

  // CreateTextFormat is in slot 15 and CreateTextLayout in 18; the two between them have to stay
  // declared for the second to be right.
  VQ_SAME_SLOT(d2d::WriteFactory, create_text_format, IDWriteFactory, CreateTextFormat);
  VQ_SAME_SLOT(d2d::WriteFactory, create_text_layout, IDWriteFactory, CreateTextLayout);
  VQ_SAME_SLOT(d2d::TextFormat, set_text_alignment, IDWriteTextFormat, SetTextAlignment);
  VQ_SAME_SLOT(d2d::TextFormat, set_word_wrapping, IDWriteTextFormat, SetWordWrapping);
  VQ_SAME_SLOT(d2d::TextFormat, get_locale_name, IDWriteTextFormat, GetLocaleName);
  // GetLocaleName in slot 27 ends the format, so its length is 28. The layout extends the format,
  // and its SetMaxWidth below begins at that slot.
  VQ_SAME_LENGTH(d2d::TextFormat, IDWriteTextFormat);
  VQ_SAME_SLOT(d2d::TextLayout, set_max_width, IDWriteTextLayout, SetMaxWidth);
  VQ_SAME_SLOT(d2d::TextLayout, set_max_height, IDWriteTextLayout, SetMaxHeight);
  VQ_SAME_SLOT(d2d::TextLayout, get_max_width, IDWriteTextLayout, GetMaxWidth);
  // Slot 60, with GetOverhangMetrics after it in 61. Both fill a caller's structure, whose size is
  // compared at the top of this test.
  VQ_SAME_SLOT(d2d::TextLayout, get_metrics, IDWriteTextLayout, GetMetrics);
  VQ_SAME_SLOT(d2d::TextLayout, get_overhang_metrics, IDWriteTextLayout, GetOverhangMetrics);
}

#undef VQ_SAME_LENGTH
#undef VQ_SAME_SLOT

}  // namespace
