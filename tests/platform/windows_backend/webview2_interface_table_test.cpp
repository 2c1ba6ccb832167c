// The declared WebView2 interfaces against the checked-in list of their ids
// and vtable slots (webview2_interfaces.txt, which names the sources each was
// checked against): a missing, extra or swapped method moves a slot, a wrong
// id differs in text. Both the backend's declarations and the runtime
// double's own ones are held against it, so the two meet only at the binary
// interface and a fault in either fails here or on the double's roads.
#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "src/platform/windows/webview2/controller.h"
#include "src/platform/windows/webview2/core_webview.h"
#include "src/platform/windows/webview2/core_webview_19.h"
#include "src/platform/windows/webview2/dropped_files.h"
#include "src/platform/windows/webview2/environment.h"
#include "src/platform/windows/webview2/page_events.h"
#include "src/platform/windows/webview2/web_resource.h"
#include "tests/platform/windows_backend/interface_table.h"
#include "tests/webview_runtime_double/webview2_declarations.h"

namespace {

using interface_table::iid_text;
using interface_table::ListedInterface;
using interface_table::slot_of;
using interface_table::SlotAfter;

// Every declared interface, for the two sets of declarations below.
#define VQ_WEBVIEW2_INTERFACES(X)                                     \
  X(Unknown)                                                          \
  X(ICoreWebView2EnvironmentOptions)                                  \
  X(ICoreWebView2Environment)                                         \
  X(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler)       \
  X(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler)        \
  X(ICoreWebView2Controller)                                          \
  X(ICoreWebView2Controller2)                                         \
  X(ICoreWebView2)                                                    \
  X(ICoreWebView2Settings)                                            \
  X(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler) \
  X(ICoreWebView2ExecuteScriptCompletedHandler)                       \
  X(ICoreWebView2CapturePreviewCompletedHandler)                      \
  X(ICoreWebView2CallDevToolsProtocolMethodCompletedHandler)          \
  X(ICoreWebView2HttpHeadersCollectionIterator)                       \
  X(ICoreWebView2HttpRequestHeaders)                                  \
  X(ICoreWebView2HttpResponseHeaders)                                 \
  X(ICoreWebView2WebResourceRequest)                                  \
  X(ICoreWebView2WebResourceResponse)                                 \
  X(ICoreWebView2Deferral)                                            \
  X(ICoreWebView2WebResourceRequestedEventArgs)                       \
  X(ICoreWebView2WebResourceRequestedEventHandler)                    \
  X(ICoreWebView2WebMessageReceivedEventArgs)                         \
  X(ICoreWebView2WebMessageReceivedEventHandler)                      \
  X(ICoreWebView2NavigationStartingEventArgs)                         \
  X(ICoreWebView2NavigationStartingEventHandler)                      \
  X(ICoreWebView2NavigationCompletedEventArgs)                        \
  X(ICoreWebView2NavigationCompletedEventHandler)                     \
  X(ICoreWebView2ProcessFailedEventArgs)                              \
  X(ICoreWebView2ProcessFailedEventArgs2)                             \
  X(ICoreWebView2ProcessFailedEventHandler)                           \
  X(ICoreWebView2_19)                                                 \
  X(ICoreWebView2WebMessageReceivedEventArgs2)                        \
  X(ICoreWebView2ObjectCollectionView)                                \
  X(ICoreWebView2File)

// The backend's declarations, which it calls the runtime through.
struct BackendDeclarations {
// The aliases give both sets the same member spelling, so one test body can name an interface as
// TypeParam::X or D::X whichever set it runs on. An alias to a type the namespace lacks does not
// compile, so an interface missing from a header stops the build before any test runs.
#define VQ_ALIAS(name) using name = platform::windows::webview2::name;
  // Each X(...) row turns into one using line. The list of names is written once, so the two
  // structs cannot drift apart in which interfaces they cover.
  VQ_WEBVIEW2_INTERFACES(VQ_ALIAS)
#undef VQ_ALIAS
};

// The runtime double's own, which it serves the backend through.
struct RuntimeDoubleDeclarations {
// The macro needs the #undef above before it can be defined again, since the body differs in its
// namespace. The alias names stay the same and just the types behind them change.
#define VQ_ALIAS(name) using name = webview_double::webview2::name;
  VQ_WEBVIEW2_INTERFACES(VQ_ALIAS)
#undef VQ_ALIAS
};
#undef VQ_WEBVIEW2_INTERFACES

// What the C++ declaration says about one interface, gathered at run time so that it can be
// compared with the entry of the same name in the list.
struct DeclaredInterface {
  // The source spelling of the interface. It is the key into the list and into base_of, so it has
  // to match the text file letter for letter.
  std::string name;
  std::string base;  // empty: IUnknown
  // Compared as text through iid_text, so a mismatch prints two readable ids.
  GUID iid;
  // The length of the whole vtable, counting IUnknown's three slots and the inherited ones.
  // ICoreWebView2Controller has 23 methods of its own and so 26 slots; ICoreWebView2Controller2
  // adds two and has 28.
  std::size_t slot_count;
};

// Builds the record for one interface from the type itself, so the id and length cannot be
// mistyped here; the two strings are all that is supplied by hand. The length comes from the slot
// of after_last_slot: slots count from 0, so the first slot past the interface's own has the same
// number as the slots before it.
template <class Interface>
DeclaredInterface declared(std::string name, std::string base = "") {
  // The braces fill the fields in the order of DeclaredInterface. name and base are both strings,
  // so swapping them would still compile. Interface::iid also resolves when a derived interface
  // declares no id of its own: it then finds the base's, which the comparison with the list shows
  // up as a wrong id.
  return {std::move(name), std::move(base), Interface::iid,
          slot_of(&SlotAfter<Interface>::after_last_slot)};
}

// Both macros rely on a template parameter called D where they are expanded. #name takes the
// spelling as written, which keeps the string and the type in step; typename is needed because
// D::name depends on D.
#define VQ_INTERFACE(name) declared<typename D::name>(#name)
// The base is passed on as text and is not compared here with the C++ base class. A wrong one
// surfaces in EachListedMethodSitsInItsSlot, where the inherited methods are then not found.
#define VQ_DERIVED(name, base) declared<typename D::name>(#name, #base)

// One record for each interface except Unknown, which has a test of its own. A new interface needs
// a row in four places: VQ_WEBVIEW2_INTERFACES, this function, declared_slots and the text list.
// If it is in the list but not here, the size comparison fails; if it is here but not in the list,
// the lookup by name fails.
template <class D>
std::vector<DeclaredInterface> declared_interfaces() {
  // The order of the rows carries no meaning, as they are looked up by name. VQ_DERIVED is for an
  // interface that extends another one in this table; the rest extend IUnknown directly and leave
  // base empty.
  return {
      VQ_INTERFACE(ICoreWebView2EnvironmentOptions),
      VQ_INTERFACE(ICoreWebView2Environment),
      VQ_INTERFACE(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler),
      VQ_INTERFACE(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler),
      VQ_INTERFACE(ICoreWebView2Controller),
      VQ_DERIVED(ICoreWebView2Controller2, ICoreWebView2Controller),
      VQ_INTERFACE(ICoreWebView2),
      VQ_INTERFACE(ICoreWebView2Settings),
      VQ_INTERFACE(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler),
      VQ_INTERFACE(ICoreWebView2ExecuteScriptCompletedHandler),
      VQ_INTERFACE(ICoreWebView2CapturePreviewCompletedHandler),
      VQ_INTERFACE(ICoreWebView2CallDevToolsProtocolMethodCompletedHandler),
      VQ_INTERFACE(ICoreWebView2HttpHeadersCollectionIterator),
      VQ_INTERFACE(ICoreWebView2HttpRequestHeaders),
      VQ_INTERFACE(ICoreWebView2HttpResponseHeaders),
      VQ_INTERFACE(ICoreWebView2WebResourceRequest),
      VQ_INTERFACE(ICoreWebView2WebResourceResponse),
      VQ_INTERFACE(ICoreWebView2Deferral),
      VQ_INTERFACE(ICoreWebView2WebResourceRequestedEventArgs),
      VQ_INTERFACE(ICoreWebView2WebResourceRequestedEventHandler),
      VQ_INTERFACE(ICoreWebView2WebMessageReceivedEventArgs),
      VQ_INTERFACE(ICoreWebView2WebMessageReceivedEventHandler),
      VQ_INTERFACE(ICoreWebView2NavigationStartingEventArgs),
      VQ_INTERFACE(ICoreWebView2NavigationStartingEventHandler),
      VQ_INTERFACE(ICoreWebView2NavigationCompletedEventArgs),
      VQ_INTERFACE(ICoreWebView2NavigationCompletedEventHandler),
      VQ_INTERFACE(ICoreWebView2ProcessFailedEventArgs),
      VQ_DERIVED(ICoreWebView2ProcessFailedEventArgs2, ICoreWebView2ProcessFailedEventArgs),
      VQ_INTERFACE(ICoreWebView2ProcessFailedEventHandler),
      VQ_DERIVED(ICoreWebView2_19, ICoreWebView2),
      VQ_DERIVED(ICoreWebView2WebMessageReceivedEventArgs2,
                 ICoreWebView2WebMessageReceivedEventArgs),
      VQ_INTERFACE(ICoreWebView2ObjectCollectionView),
      VQ_INTERFACE(ICoreWebView2File),
  };
}

#undef VQ_INTERFACE
#undef VQ_DERIVED

// (interface, method) -> slot, for each interface's own methods.
template <class D>
std::map<std::pair<std::string, std::string>, std::size_t> declared_slots() {
  // Keyed by interface and method together because the same method name recurs at different slots:
  // GetHeader is slot 3 on the request headers but slot 5 on the response headers, where
  // AppendHeader and Contains come first.
  std::map<std::pair<std::string, std::string>, std::size_t> slots;
// The number comes from the member pointer, not from the position of the row, so reordering rows
// changes nothing. A method missing from either set of declarations does not compile here. A
// repeated row overwrites its own entry and leaves slots.size() as it was, which the final count
// in EachListedMethodSitsInItsSlot depends on.
#define VQ_SLOT(interface, method) slots[{#interface, #method}] = slot_of(&D::interface::method)
  // Own methods start at slot 3, after QueryInterface, AddRef and Release. These eight take slots
  // 3 to 10, which makes a vtable of 11.
  VQ_SLOT(ICoreWebView2EnvironmentOptions, get_AdditionalBrowserArguments);
  VQ_SLOT(ICoreWebView2EnvironmentOptions, put_AdditionalBrowserArguments);
  VQ_SLOT(ICoreWebView2EnvironmentOptions, get_Language);
  VQ_SLOT(ICoreWebView2EnvironmentOptions, put_Language);
  VQ_SLOT(ICoreWebView2EnvironmentOptions, get_TargetCompatibleBrowserVersion);
  VQ_SLOT(ICoreWebView2EnvironmentOptions, put_TargetCompatibleBrowserVersion);
  VQ_SLOT(ICoreWebView2EnvironmentOptions, get_AllowSingleSignOnUsingOSPrimaryAccount);
  VQ_SLOT(ICoreWebView2EnvironmentOptions, put_AllowSingleSignOnUsingOSPrimaryAccount);

  // Five methods in slots 3 to 7. Each one holds its place whether or not anything calls it, since
  // dropping one from a declaration would pull all later methods down a slot and send calls to the
  // wrong function.
  VQ_SLOT(ICoreWebView2Environment, CreateCoreWebView2Controller);
  VQ_SLOT(ICoreWebView2Environment, CreateWebResourceResponse);
  VQ_SLOT(ICoreWebView2Environment, get_BrowserVersionString);
  VQ_SLOT(ICoreWebView2Environment, add_NewBrowserVersionAvailable);
  VQ_SLOT(ICoreWebView2Environment, remove_NewBrowserVersionAvailable);

  // A completion handler has a single method, so Invoke is slot 3 and the vtable has 4 slots. Here
  // the calls run the other way: the runtime calls Invoke on an object that its client supplies.
  VQ_SLOT(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, Invoke);
  VQ_SLOT(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, Invoke);

  // Slots 3 to 25, with get_CoreWebView2 last.
  VQ_SLOT(ICoreWebView2Controller, get_IsVisible);
  VQ_SLOT(ICoreWebView2Controller, put_IsVisible);
  VQ_SLOT(ICoreWebView2Controller, get_Bounds);
  VQ_SLOT(ICoreWebView2Controller, put_Bounds);
  VQ_SLOT(ICoreWebView2Controller, get_ZoomFactor);
  VQ_SLOT(ICoreWebView2Controller, put_ZoomFactor);
  VQ_SLOT(ICoreWebView2Controller, add_ZoomFactorChanged);
  VQ_SLOT(ICoreWebView2Controller, remove_ZoomFactorChanged);
  VQ_SLOT(ICoreWebView2Controller, SetBoundsAndZoomFactor);
  VQ_SLOT(ICoreWebView2Controller, MoveFocus);
  VQ_SLOT(ICoreWebView2Controller, add_MoveFocusRequested);
  VQ_SLOT(ICoreWebView2Controller, remove_MoveFocusRequested);
  VQ_SLOT(ICoreWebView2Controller, add_GotFocus);
  VQ_SLOT(ICoreWebView2Controller, remove_GotFocus);
  VQ_SLOT(ICoreWebView2Controller, add_LostFocus);
  VQ_SLOT(ICoreWebView2Controller, remove_LostFocus);
  VQ_SLOT(ICoreWebView2Controller, add_AcceleratorKeyPressed);
  VQ_SLOT(ICoreWebView2Controller, remove_AcceleratorKeyPressed);
  VQ_SLOT(ICoreWebView2Controller, get_ParentWindow);
  VQ_SLOT(ICoreWebView2Controller, put_ParentWindow);
  VQ_SLOT(ICoreWebView2Controller, NotifyParentWindowPositionChanged);
  VQ_SLOT(ICoreWebView2Controller, Close);
  VQ_SLOT(ICoreWebView2Controller, get_CoreWebView2);
  // Only the two added methods are named under Controller2, at slots 26 and 27. The 23 before them
  // are found through its base.
  VQ_SLOT(ICoreWebView2Controller2, get_DefaultBackgroundColor);
  VQ_SLOT(ICoreWebView2Controller2, put_DefaultBackgroundColor);

  // 58 methods in slots 3 to 60. An event takes two neighbouring slots, add_ and then remove_, so
  // add_NavigationStarting is slot 7 and remove_NavigationStarting slot 8. The length matters
  // beyond this interface, because ICoreWebView2_19 continues from it at slot 61.
  VQ_SLOT(ICoreWebView2, get_Settings);
  VQ_SLOT(ICoreWebView2, get_Source);
  VQ_SLOT(ICoreWebView2, Navigate);
  VQ_SLOT(ICoreWebView2, NavigateToString);
  VQ_SLOT(ICoreWebView2, add_NavigationStarting);
  VQ_SLOT(ICoreWebView2, remove_NavigationStarting);
  VQ_SLOT(ICoreWebView2, add_ContentLoading);
  VQ_SLOT(ICoreWebView2, remove_ContentLoading);
  VQ_SLOT(ICoreWebView2, add_SourceChanged);
  VQ_SLOT(ICoreWebView2, remove_SourceChanged);
  VQ_SLOT(ICoreWebView2, add_HistoryChanged);
  VQ_SLOT(ICoreWebView2, remove_HistoryChanged);
  VQ_SLOT(ICoreWebView2, add_NavigationCompleted);
  VQ_SLOT(ICoreWebView2, remove_NavigationCompleted);
  VQ_SLOT(ICoreWebView2, add_FrameNavigationStarting);
  VQ_SLOT(ICoreWebView2, remove_FrameNavigationStarting);
  VQ_SLOT(ICoreWebView2, add_FrameNavigationCompleted);
  VQ_SLOT(ICoreWebView2, remove_FrameNavigationCompleted);
  VQ_SLOT(ICoreWebView2, add_ScriptDialogOpening);
  VQ_SLOT(ICoreWebView2, remove_ScriptDialogOpening);
  VQ_SLOT(ICoreWebView2, add_PermissionRequested);
  VQ_SLOT(ICoreWebView2, remove_PermissionRequested);
  VQ_SLOT(ICoreWebView2, add_ProcessFailed);
  VQ_SLOT(ICoreWebView2, remove_ProcessFailed);
  VQ_SLOT(ICoreWebView2, AddScriptToExecuteOnDocumentCreated);
  VQ_SLOT(ICoreWebView2, RemoveScriptToExecuteOnDocumentCreated);
  VQ_SLOT(ICoreWebView2, ExecuteScript);
  VQ_SLOT(ICoreWebView2, CapturePreview);
  VQ_SLOT(ICoreWebView2, Reload);
  VQ_SLOT(ICoreWebView2, PostWebMessageAsJson);
  VQ_SLOT(ICoreWebView2, PostWebMessageAsString);
  VQ_SLOT(ICoreWebView2, add_WebMessageReceived);
  VQ_SLOT(ICoreWebView2, remove_WebMessageReceived);
  VQ_SLOT(ICoreWebView2, CallDevToolsProtocolMethod);
  VQ_SLOT(ICoreWebView2, get_BrowserProcessId);
  VQ_SLOT(ICoreWebView2, get_CanGoBack);
  VQ_SLOT(ICoreWebView2, get_CanGoForward);
  VQ_SLOT(ICoreWebView2, GoBack);
  VQ_SLOT(ICoreWebView2, GoForward);
  VQ_SLOT(ICoreWebView2, GetDevToolsProtocolEventReceiver);
  VQ_SLOT(ICoreWebView2, Stop);
  VQ_SLOT(ICoreWebView2, add_NewWindowRequested);
  VQ_SLOT(ICoreWebView2, remove_NewWindowRequested);
  VQ_SLOT(ICoreWebView2, add_DocumentTitleChanged);
  VQ_SLOT(ICoreWebView2, remove_DocumentTitleChanged);
  VQ_SLOT(ICoreWebView2, get_DocumentTitle);
  VQ_SLOT(ICoreWebView2, AddHostObjectToScript);
  VQ_SLOT(ICoreWebView2, RemoveHostObjectFromScript);
  VQ_SLOT(ICoreWebView2, OpenDevToolsWindow);
  VQ_SLOT(ICoreWebView2, add_ContainsFullScreenElementChanged);
  VQ_SLOT(ICoreWebView2, remove_ContainsFullScreenElementChanged);
  VQ_SLOT(ICoreWebView2, get_ContainsFullScreenElement);
  VQ_SLOT(ICoreWebView2, add_WebResourceRequested);
  VQ_SLOT(ICoreWebView2, remove_WebResourceRequested);
  VQ_SLOT(ICoreWebView2, AddWebResourceRequestedFilter);
  VQ_SLOT(ICoreWebView2, RemoveWebResourceRequestedFilter);
  VQ_SLOT(ICoreWebView2, add_WindowCloseRequested);
  VQ_SLOT(ICoreWebView2, remove_WindowCloseRequested);

  // Nine get and put pairs in slots 3 to 20. Many of these signatures look alike, so swapping two
  // pairs in a declaration would compile and keep the length at 21; the slot numbers are what tell
  // them apart.
  VQ_SLOT(ICoreWebView2Settings, get_IsScriptEnabled);
  VQ_SLOT(ICoreWebView2Settings, put_IsScriptEnabled);
  VQ_SLOT(ICoreWebView2Settings, get_IsWebMessageEnabled);
  VQ_SLOT(ICoreWebView2Settings, put_IsWebMessageEnabled);
  VQ_SLOT(ICoreWebView2Settings, get_AreDefaultScriptDialogsEnabled);
  VQ_SLOT(ICoreWebView2Settings, put_AreDefaultScriptDialogsEnabled);
  VQ_SLOT(ICoreWebView2Settings, get_IsStatusBarEnabled);
  VQ_SLOT(ICoreWebView2Settings, put_IsStatusBarEnabled);
  VQ_SLOT(ICoreWebView2Settings, get_AreDevToolsEnabled);
  VQ_SLOT(ICoreWebView2Settings, put_AreDevToolsEnabled);
  VQ_SLOT(ICoreWebView2Settings, get_AreDefaultContextMenusEnabled);
  VQ_SLOT(ICoreWebView2Settings, put_AreDefaultContextMenusEnabled);
  VQ_SLOT(ICoreWebView2Settings, get_AreHostObjectsAllowed);
  VQ_SLOT(ICoreWebView2Settings, put_AreHostObjectsAllowed);
  VQ_SLOT(ICoreWebView2Settings, get_IsZoomControlEnabled);
  VQ_SLOT(ICoreWebView2Settings, put_IsZoomControlEnabled);
  VQ_SLOT(ICoreWebView2Settings, get_IsBuiltInErrorPageEnabled);
  VQ_SLOT(ICoreWebView2Settings, put_IsBuiltInErrorPageEnabled);

  VQ_SLOT(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, Invoke);
  VQ_SLOT(ICoreWebView2ExecuteScriptCompletedHandler, Invoke);
  VQ_SLOT(ICoreWebView2CapturePreviewCompletedHandler, Invoke);
  VQ_SLOT(ICoreWebView2CallDevToolsProtocolMethodCompletedHandler, Invoke);

  // The three steps of walking headers sit in slots 3 to 5, with the getter for the current header
  // ahead of the test for whether there is one.
  VQ_SLOT(ICoreWebView2HttpHeadersCollectionIterator, GetCurrentHeader);
  VQ_SLOT(ICoreWebView2HttpHeadersCollectionIterator, get_HasCurrentHeader);
  VQ_SLOT(ICoreWebView2HttpHeadersCollectionIterator, MoveNext);
  // The request and response headers share several method names but not their order, and neither
  // derives from the other. Contains is slot 5 here and slot 4 on the response side, so rows must
  // not be copied from one to the other.
  VQ_SLOT(ICoreWebView2HttpRequestHeaders, GetHeader);
  VQ_SLOT(ICoreWebView2HttpRequestHeaders, GetHeaders);
  VQ_SLOT(ICoreWebView2HttpRequestHeaders, Contains);
  VQ_SLOT(ICoreWebView2HttpRequestHeaders, SetHeader);
  VQ_SLOT(ICoreWebView2HttpRequestHeaders, RemoveHeader);
  VQ_SLOT(ICoreWebView2HttpRequestHeaders, GetIterator);
  VQ_SLOT(ICoreWebView2HttpResponseHeaders, AppendHeader);
  VQ_SLOT(ICoreWebView2HttpResponseHeaders, Contains);
  VQ_SLOT(ICoreWebView2HttpResponseHeaders, GetHeader);
  VQ_SLOT(ICoreWebView2HttpResponseHeaders, GetHeaders);
  VQ_SLOT(ICoreWebView2HttpResponseHeaders, GetIterator);
  // Headers has a getter and no setter, so the seven methods end at slot 9 and the vtable has 10
  // slots.
  VQ_SLOT(ICoreWebView2WebResourceRequest, get_Uri);
  VQ_SLOT(ICoreWebView2WebResourceRequest, put_Uri);
  VQ_SLOT(ICoreWebView2WebResourceRequest, get_Method);
  VQ_SLOT(ICoreWebView2WebResourceRequest, put_Method);
  VQ_SLOT(ICoreWebView2WebResourceRequest, get_Content);
  VQ_SLOT(ICoreWebView2WebResourceRequest, put_Content);
  VQ_SLOT(ICoreWebView2WebResourceRequest, get_Headers);
  // As with the request, Headers has just a getter, which puts get_StatusCode at slot 6.
  VQ_SLOT(ICoreWebView2WebResourceResponse, get_Content);
  VQ_SLOT(ICoreWebView2WebResourceResponse, put_Content);
  VQ_SLOT(ICoreWebView2WebResourceResponse, get_Headers);
  VQ_SLOT(ICoreWebView2WebResourceResponse, get_StatusCode);
  VQ_SLOT(ICoreWebView2WebResourceResponse, put_StatusCode);
  VQ_SLOT(ICoreWebView2WebResourceResponse, get_ReasonPhrase);
  VQ_SLOT(ICoreWebView2WebResourceResponse, put_ReasonPhrase);
  VQ_SLOT(ICoreWebView2Deferral, Complete);
  // GetDeferral comes between the response pair and get_ResourceContext, at slot 6.
  VQ_SLOT(ICoreWebView2WebResourceRequestedEventArgs, get_Request);
  VQ_SLOT(ICoreWebView2WebResourceRequestedEventArgs, get_Response);
  VQ_SLOT(ICoreWebView2WebResourceRequestedEventArgs, put_Response);
  VQ_SLOT(ICoreWebView2WebResourceRequestedEventArgs, GetDeferral);
  VQ_SLOT(ICoreWebView2WebResourceRequestedEventArgs, get_ResourceContext);
  VQ_SLOT(ICoreWebView2WebResourceRequestedEventHandler, Invoke);

  // Slots 3 to 5. WebMessageReceivedEventArgs2 extends this interface, so a method added or lost
  // here also moves get_AdditionalObjects.
  VQ_SLOT(ICoreWebView2WebMessageReceivedEventArgs, get_Source);
  VQ_SLOT(ICoreWebView2WebMessageReceivedEventArgs, get_WebMessageAsJson);
  VQ_SLOT(ICoreWebView2WebMessageReceivedEventArgs, TryGetWebMessageAsString);
  VQ_SLOT(ICoreWebView2WebMessageReceivedEventHandler, Invoke);
  // Cancel is the one property here with a setter, so get_NavigationId lands on slot 9. On the
  // completed event the method of the same name is slot 5.
  VQ_SLOT(ICoreWebView2NavigationStartingEventArgs, get_Uri);
  VQ_SLOT(ICoreWebView2NavigationStartingEventArgs, get_IsUserInitiated);
  VQ_SLOT(ICoreWebView2NavigationStartingEventArgs, get_IsRedirected);
  VQ_SLOT(ICoreWebView2NavigationStartingEventArgs, get_RequestHeaders);
  VQ_SLOT(ICoreWebView2NavigationStartingEventArgs, get_Cancel);
  VQ_SLOT(ICoreWebView2NavigationStartingEventArgs, put_Cancel);
  VQ_SLOT(ICoreWebView2NavigationStartingEventArgs, get_NavigationId);
  VQ_SLOT(ICoreWebView2NavigationStartingEventHandler, Invoke);
  VQ_SLOT(ICoreWebView2NavigationCompletedEventArgs, get_IsSuccess);
  VQ_SLOT(ICoreWebView2NavigationCompletedEventArgs, get_WebErrorStatus);
  VQ_SLOT(ICoreWebView2NavigationCompletedEventArgs, get_NavigationId);
  VQ_SLOT(ICoreWebView2NavigationCompletedEventHandler, Invoke);
  VQ_SLOT(ICoreWebView2ProcessFailedEventArgs, get_ProcessFailedKind);
  // These four follow the single method of ProcessFailedEventArgs, which holds slot 3, and so take
  // slots 4 to 7.
  VQ_SLOT(ICoreWebView2ProcessFailedEventArgs2, get_Reason);
  VQ_SLOT(ICoreWebView2ProcessFailedEventArgs2, get_ExitCode);
  VQ_SLOT(ICoreWebView2ProcessFailedEventArgs2, get_ProcessDescription);
  VQ_SLOT(ICoreWebView2ProcessFailedEventArgs2, get_FrameInfosForFailedProcess);
  VQ_SLOT(ICoreWebView2ProcessFailedEventHandler, Invoke);
  // The WebView2 API spreads these 60 methods over the versions from ICoreWebView2_2 to
  // ICoreWebView2_19, each deriving from the one before. Here they are all named on one interface
  // whose base is ICoreWebView2. The binary layout is the same as long as the methods keep the
  // order of the versions: this first one is slot 61 and put_MemoryUsageTargetLevel is slot 120,
  // for a vtable of 121.
  VQ_SLOT(ICoreWebView2_19, add_WebResourceResponseReceived);
  VQ_SLOT(ICoreWebView2_19, remove_WebResourceResponseReceived);
  VQ_SLOT(ICoreWebView2_19, NavigateWithWebResourceRequest);
  VQ_SLOT(ICoreWebView2_19, add_DOMContentLoaded);
  VQ_SLOT(ICoreWebView2_19, remove_DOMContentLoaded);
  VQ_SLOT(ICoreWebView2_19, get_CookieManager);
  VQ_SLOT(ICoreWebView2_19, get_Environment);
  VQ_SLOT(ICoreWebView2_19, TrySuspend);
  VQ_SLOT(ICoreWebView2_19, Resume);
  VQ_SLOT(ICoreWebView2_19, get_IsSuspended);
  VQ_SLOT(ICoreWebView2_19, SetVirtualHostNameToFolderMapping);
  VQ_SLOT(ICoreWebView2_19, ClearVirtualHostNameToFolderMapping);
  VQ_SLOT(ICoreWebView2_19, add_FrameCreated);
  VQ_SLOT(ICoreWebView2_19, remove_FrameCreated);
  VQ_SLOT(ICoreWebView2_19, add_DownloadStarting);
  VQ_SLOT(ICoreWebView2_19, remove_DownloadStarting);
  VQ_SLOT(ICoreWebView2_19, add_ClientCertificateRequested);
  VQ_SLOT(ICoreWebView2_19, remove_ClientCertificateRequested);
  VQ_SLOT(ICoreWebView2_19, OpenTaskManagerWindow);
  VQ_SLOT(ICoreWebView2_19, PrintToPdf);
  VQ_SLOT(ICoreWebView2_19, add_IsMutedChanged);
  VQ_SLOT(ICoreWebView2_19, remove_IsMutedChanged);
  VQ_SLOT(ICoreWebView2_19, get_IsMuted);
  VQ_SLOT(ICoreWebView2_19, put_IsMuted);
  VQ_SLOT(ICoreWebView2_19, add_IsDocumentPlayingAudioChanged);
  VQ_SLOT(ICoreWebView2_19, remove_IsDocumentPlayingAudioChanged);
  VQ_SLOT(ICoreWebView2_19, get_IsDocumentPlayingAudio);
  VQ_SLOT(ICoreWebView2_19, add_IsDefaultDownloadDialogOpenChanged);
  VQ_SLOT(ICoreWebView2_19, remove_IsDefaultDownloadDialogOpenChanged);
  VQ_SLOT(ICoreWebView2_19, get_IsDefaultDownloadDialogOpen);
  VQ_SLOT(ICoreWebView2_19, OpenDefaultDownloadDialog);
  VQ_SLOT(ICoreWebView2_19, CloseDefaultDownloadDialog);
  VQ_SLOT(ICoreWebView2_19, get_DefaultDownloadDialogCornerAlignment);
  VQ_SLOT(ICoreWebView2_19, put_DefaultDownloadDialogCornerAlignment);
  VQ_SLOT(ICoreWebView2_19, get_DefaultDownloadDialogMargin);
  VQ_SLOT(ICoreWebView2_19, put_DefaultDownloadDialogMargin);
  VQ_SLOT(ICoreWebView2_19, add_BasicAuthenticationRequested);
  VQ_SLOT(ICoreWebView2_19, remove_BasicAuthenticationRequested);
  VQ_SLOT(ICoreWebView2_19, CallDevToolsProtocolMethodForSession);
  VQ_SLOT(ICoreWebView2_19, add_ContextMenuRequested);
  VQ_SLOT(ICoreWebView2_19, remove_ContextMenuRequested);
  VQ_SLOT(ICoreWebView2_19, add_StatusBarTextChanged);
  VQ_SLOT(ICoreWebView2_19, remove_StatusBarTextChanged);
  VQ_SLOT(ICoreWebView2_19, get_StatusBarText);
  VQ_SLOT(ICoreWebView2_19, get_Profile);
  VQ_SLOT(ICoreWebView2_19, add_ServerCertificateErrorDetected);
  VQ_SLOT(ICoreWebView2_19, remove_ServerCertificateErrorDetected);
  VQ_SLOT(ICoreWebView2_19, ClearServerCertificateErrorActions);
  VQ_SLOT(ICoreWebView2_19, add_FaviconChanged);
  VQ_SLOT(ICoreWebView2_19, remove_FaviconChanged);
  VQ_SLOT(ICoreWebView2_19, get_FaviconUri);
  VQ_SLOT(ICoreWebView2_19, GetFavicon);
  VQ_SLOT(ICoreWebView2_19, Print);
  VQ_SLOT(ICoreWebView2_19, ShowPrintUI);
  VQ_SLOT(ICoreWebView2_19, PrintToPdfStream);
  VQ_SLOT(ICoreWebView2_19, PostSharedBufferToScript);
  VQ_SLOT(ICoreWebView2_19, add_LaunchingExternalUriScheme);
  VQ_SLOT(ICoreWebView2_19, remove_LaunchingExternalUriScheme);
  VQ_SLOT(ICoreWebView2_19, get_MemoryUsageTargetLevel);
  VQ_SLOT(ICoreWebView2_19, put_MemoryUsageTargetLevel);
  // Slot 6, right after the three methods of the base, so the vtable has 7 slots.
  VQ_SLOT(ICoreWebView2WebMessageReceivedEventArgs2, get_AdditionalObjects);
  VQ_SLOT(ICoreWebView2ObjectCollectionView, get_Count);
  VQ_SLOT(ICoreWebView2ObjectCollectionView, GetValueAtIndex);
  VQ_SLOT(ICoreWebView2File, get_Path);
#undef VQ_SLOT
  return slots;
}

// The fixture holds no state. It is a template so that each test below runs once for each set of
// declarations, which the test body sees as TypeParam.
template <class Declarations>
class Webview2InterfaceTable : public testing::Test {};

// GoogleTest asks this type for the suffix of each instantiated suite, which gives names such as
// Webview2InterfaceTable/Backend. Without it the suffixes would be the bare indexes 0 and 1.
struct DeclarationsName {
  // The argument is the index of the type in the list. It is unused, as the type alone decides the
  // name.
  template <class Declarations>
  static std::string GetName(int) {
    // Whatever is not BackendDeclarations is called RuntimeDouble, so a third set of declarations
    // would need a case of its own here.
    return std::is_same_v<Declarations, BackendDeclarations> ? "Backend" : "RuntimeDouble";
  }
};

using BothDeclarations = testing::Types<BackendDeclarations, RuntimeDoubleDeclarations>;
// The list of types goes through an alias because the comma inside testing::Types<...> would be
// read as splitting the macro's arguments.
TYPED_TEST_SUITE(Webview2InterfaceTable, BothDeclarations, DeclarationsName);

// Unknown is absent from declared_interfaces and declared_slots, so this is where its layout is
// checked. The other two tests build on the result: the slots of all other interfaces start at 3,
// and the list's own check adds 3 for these methods.
TYPED_TEST(Webview2InterfaceTable, TheBaseHoldsIUnknownsThreeSlots) {
  using Base = typename TypeParam::Unknown;
  EXPECT_EQ(slot_of(&Base::QueryInterface), 0u);
  EXPECT_EQ(slot_of(&Base::AddRef), 1u);
  EXPECT_EQ(slot_of(&Base::Release), 2u);
  // This also tries out SlotAfter on a type whose length is known, before the next test uses it to
  // measure the other interfaces.
  EXPECT_EQ(slot_of(&SlotAfter<Base>::after_last_slot), 3u);
}

// Finds what the per-method test cannot. An extra method at the end of a declaration moves no
// other slot and has no row in declared_slots, but it lengthens the vtable: ICoreWebView2File
// would have 5 slots where its one method calls for 4.
TYPED_TEST(Webview2InterfaceTable, EachDeclaredInterfaceHasItsListedIdAndVtableLength) {
  const auto listed = interface_table::listed_interfaces("webview2_interfaces.txt");
  const auto declared = declared_interfaces<TypeParam>();
  // Together with the lookup of each declared name below, equal sizes mean both sides hold the
  // same interfaces, given that no name is declared twice. It is an EXPECT so that the loop still
  // runs and can name the interface at fault.
  EXPECT_EQ(listed.size(), declared.size());
  for (const DeclaredInterface& declared_interface : declared) {
    const std::string& name = declared_interface.name;
    const auto found = listed.find(name);
    // Fatal on purpose: found is dereferenced in the next lines and must not be the end iterator.
    // The interfaces after a missing one are therefore not checked in that run.
    ASSERT_NE(found, listed.end()) << name << " is not in the list";
    EXPECT_EQ(iid_text(declared_interface.iid), found->second.iid) << name;
    EXPECT_EQ(declared_interface.slot_count, found->second.slot_count) << name;
    // Checks the list against itself. Its methods have to include inherited ones but not
    // IUnknown's: ICoreWebView2Controller2 needs 25 entries for 28 slots. An inherited method left
    // out of a derived entry would go unnoticed in the next test, which does not count inherited
    // methods.
    EXPECT_EQ(found->second.methods.size() + 3, found->second.slot_count)
        << name << ": the list leaves a slot out";
  }
}

// Goes from the list to the declarations, method by method, and then uses a count to cover the
// opposite direction. Two swapped methods are caught here: with get_Uri and put_Uri exchanged on
// the request, the length stays 10 but get_Uri reports slot 4 against a listed 3.
TYPED_TEST(Webview2InterfaceTable, EachListedMethodSitsInItsSlot) {
  const auto listed = interface_table::listed_interfaces("webview2_interfaces.txt");
  const auto slots = declared_slots<TypeParam>();
  // Maps each interface to its base, with an empty string for those directly on IUnknown. It
  // cannot be const, as the walk below reads it with operator[]; a listed interface that is not
  // declared gets an empty base that way, which ends the walk.
  std::map<std::string, std::string> base_of;
  for (const DeclaredInterface& declared_interface : declared_interfaces<TypeParam>())
    base_of[declared_interface.name] = declared_interface.base;
  // Counts the listed methods found on the very interface they are listed under.
  std::size_t checked = 0;
  for (const auto& [name, listed_interface] : listed) {
    // For ICoreWebView2Controller2 and Close at slot 24, the first key is not in slots, so owner
    // moves on to ICoreWebView2Controller, where Close is found. A derived vtable begins with its
    // base's slots, so the number found there holds for the derived interface too. With no match
    // on the chain, owner ends up empty.
    for (const auto& [slot, method] : listed_interface.methods) {
      // An inherited method is declared, and looked up, on the base.
      std::string owner = name;
      while (!owner.empty() && !slots.contains({owner, method})) owner = base_of[owner];
      const auto found = slots.find({owner, method});
      // Reports the method and goes on to the next, so one run shows all the listed methods that
      // lack a declaration, and the end iterator is never dereferenced.
      if (found == slots.end()) {
        ADD_FAILURE() << name << "::" << method << " is not declared";
        continue;
      }
      EXPECT_EQ(found->second, slot) << name << "::" << method;
      // A method reached through a base has already been counted under that base's own entry.
      // Counting it again for the derived interface would push the total past slots.size().
      if (owner == name) ++checked;
    }
  }
  // Every declared method is in the list.
  EXPECT_EQ(checked, slots.size());
}

}  // namespace
