/*
 * Fixes in C++ the tables of virtual functions through which a host and the browser runtime call
 * each other, so two separately built sides agree on each call. Control runs both ways: the host
 * calls the environment, controller and page, and the runtime calls back through the Invoke of
 * handlers the host supplies. A host passes from environment to controller to page, the first two
 * steps answered by a completion handler and the last by a getter on the controller. Events then
 * reach it as a sender and an arguments object. Base order, method order and parameter types are
 * the contract, so a reordered line still compiles but calls another method.
 */
#pragma once

#include <oaidl.h>
#include <objidl.h>
#include <windows.h>

#include <cstdint>

// The double's own declarations of the WebView2 interfaces it serves and
// calls, written from the published reference (names, ids, slot order), not
// from the backend's: the two meet only at the binary interface, so an id or
// slot one of them gets wrong fails a road instead of passing unseen. The
// list of slots beside the backend's tests (webview2_interfaces.txt) holds
// both against the same named sources.
namespace webview_double::webview2 {

// IUnknown's three slots, the destructor out of reach as COM wants it.
struct Unknown {
  // Takes slot 0 in every interface below, so the first method an interface adds itself is slot 3.
  // By COM's rule a successful answer has been counted with AddRef before it is returned, and an
  // unknown id gives E_NOINTERFACE with *object set to null. A class that implements several of
  // these interfaces has several Unknown bases and must pick the same one each time it is asked
  // for IUnknown, since callers compare that pointer to tell objects apart.
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) = 0;
  // The number returned by AddRef and Release is for diagnosis only under COM's rules; no logic
  // should hang on it.
  virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE Release() = 0;

 protected:
  // Not virtual on purpose: a virtual destructor would take entries in the table and move all
  // later methods. Being protected, it also stops delete on an interface pointer from compiling,
  // so an object can end only through its own Release.
  ~Unknown() = default;
};

// Names one registration: an add_ method writes it through a pointer, and the matching remove_
// method takes it back by value. It must stay a single 64-bit integer, because its size and the
// way it is passed are part of the binary interface. A token means something only to the event
// that issued it.
struct EventRegistrationToken {
  std::int64_t value = 0;
};

// Alpha, red, green, blue, one byte each.
struct COREWEBVIEW2_COLOR {
  // The order of the fields is the order in memory. Opaque colour 11 22 33 is stored as FF 11 22
  // 33, which read as a little-endian 32-bit number is 0x332211FF, so it is neither a COLORREF nor
  // a 0xAARRGGBB value and must be filled in field by field.
  BYTE A = 0;
  BYTE R = 0;
  BYTE G = 0;
  BYTE B = 0;
};

// The enumerations are 32-bit integers on the wire.
using COREWEBVIEW2_MOVE_FOCUS_REASON = std::int32_t;
using COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT = std::int32_t;
using COREWEBVIEW2_WEB_RESOURCE_CONTEXT = std::int32_t;
using COREWEBVIEW2_WEB_ERROR_STATUS = std::int32_t;
using COREWEBVIEW2_PROCESS_FAILED_KIND = std::int32_t;
using COREWEBVIEW2_PROCESS_FAILED_REASON = std::int32_t;
using COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL = std::int32_t;

// Named in slots the double answers "not implemented"; never defined.
struct ICoreWebView2NewBrowserVersionAvailableEventHandler;
// As incomplete types these can be passed along as pointers but not called, not even AddRef or
// Release. A slot that is to keep or invoke such a handler needs the full interface declared here
// first, with its id and its slots in order.
struct ICoreWebView2ZoomFactorChangedEventHandler;
struct ICoreWebView2MoveFocusRequestedEventHandler;
struct ICoreWebView2FocusChangedEventHandler;
struct ICoreWebView2AcceleratorKeyPressedEventHandler;
struct ICoreWebView2ContentLoadingEventHandler;
struct ICoreWebView2SourceChangedEventHandler;
struct ICoreWebView2HistoryChangedEventHandler;
struct ICoreWebView2ScriptDialogOpeningEventHandler;
struct ICoreWebView2PermissionRequestedEventHandler;
struct ICoreWebView2DevToolsProtocolEventReceiver;
struct ICoreWebView2NewWindowRequestedEventHandler;
struct ICoreWebView2DocumentTitleChangedEventHandler;
struct ICoreWebView2ContainsFullScreenElementChangedEventHandler;
struct ICoreWebView2WindowCloseRequestedEventHandler;
struct ICoreWebView2FrameInfoCollection;

// These are defined below and are named ahead because they refer to each other: the environment
// takes a controller handler, whose Invoke takes a controller, whose getter returns the page.
struct ICoreWebView2EnvironmentOptions;
struct ICoreWebView2Environment;
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler;
struct ICoreWebView2Controller;
struct ICoreWebView2Controller2;
struct ICoreWebView2;
struct ICoreWebView2_19;
struct ICoreWebView2ObjectCollectionView;
struct ICoreWebView2File;
struct ICoreWebView2Settings;
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler;
struct ICoreWebView2ExecuteScriptCompletedHandler;
struct ICoreWebView2CapturePreviewCompletedHandler;
struct ICoreWebView2CallDevToolsProtocolMethodCompletedHandler;
struct ICoreWebView2HttpHeadersCollectionIterator;
struct ICoreWebView2HttpRequestHeaders;
struct ICoreWebView2HttpResponseHeaders;
struct ICoreWebView2WebResourceRequest;
struct ICoreWebView2WebResourceResponse;
struct ICoreWebView2Deferral;
struct ICoreWebView2WebResourceRequestedEventArgs;
struct ICoreWebView2WebResourceRequestedEventHandler;
struct ICoreWebView2WebMessageReceivedEventArgs;
struct ICoreWebView2WebMessageReceivedEventArgs2;
struct ICoreWebView2WebMessageReceivedEventHandler;
struct ICoreWebView2NavigationStartingEventArgs;
struct ICoreWebView2NavigationStartingEventHandler;
struct ICoreWebView2NavigationCompletedEventArgs;
struct ICoreWebView2NavigationCompletedEventHandler;
struct ICoreWebView2ProcessFailedEventArgs;
struct ICoreWebView2ProcessFailedEventArgs2;
struct ICoreWebView2ProcessFailedEventHandler;

// Here the host is the one that implements and the runtime the one that asks: the getters are read
// while an environment is being made. Each property takes two slots, getter first, from 3 to 10.
struct ICoreWebView2EnvironmentOptions : Unknown {
  // A static member takes no slot and no room in the object, so the id can sit in the interface
  // without touching its layout. Generic code can then write T::iid and be sure that the id it
  // asks for and the pointer type it gets back belong together. Unknown has no such member, so
  // code of that kind does not compile for it.
  static constexpr GUID iid{
      0x2FDE08A8, 0x1E9A, 0x4766, {0x8C, 0x05, 0x95, 0xA9, 0xCE, 0xB9, 0xD1, 0xC5}};
  // A string handed out through LPWSTR* here and below is allocated with CoTaskMemAlloc by the
  // side that answers and freed with CoTaskMemFree by the side that asked. A pointer to a literal
  // or to a std::wstring's buffer would break the caller's free. A string passed in as LPCWSTR
  // stays the caller's, so whoever needs it after the call must copy it.
  virtual HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) = 0;

 protected:
  // Repeated in every interface, because a destructor the compiler supplies would be public again
  // and would let delete compile on this type.
  ~ICoreWebView2EnvironmentOptions() = default;
};

// The root object: controllers and ready-made web responses both come from it. Its five own
// methods take slots 3 to 7.
struct ICoreWebView2Environment : Unknown {
  static constexpr GUID iid{
      0xB96D755E, 0x0319, 0x4E92, {0xA2, 0x96, 0x23, 0x43, 0x6F, 0x46, 0xA1, 0xFC}};
  // The HRESULT tells only whether the request was accepted; the controller itself, or the reason
  // there is none, comes later through the handler. The handler therefore has to be kept alive
  // with AddRef until Invoke has run, and released after it.
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent_window, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
  // Builds the object that a request handler later gives to put_Response. All headers come in one
  // string, one header to a line, unlike the name and value pairs of the header interfaces below.
  // The new response is returned with a reference that the caller has to release.
  virtual HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status_code, LPCWSTR reason_phrase,
                            LPCWSTR headers, ICoreWebView2WebResourceResponse** response) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  add_NewBrowserVersionAvailable(ICoreWebView2NewBrowserVersionAvailableEventHandler* handler,
                                 EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  remove_NewBrowserVersionAvailable(EventRegistrationToken token) = 0;

 protected:
  ~ICoreWebView2Environment() = default;
};

// Carries the end of environment creation. Check error_code before touching environment, as a
// failure brings no object to use. The pointer is only lent for the length of the call, so a host
// that keeps it must AddRef it.
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : Unknown {
  static constexpr GUID iid{
      0x4E8A3389, 0xC9D8, 0x4BD2, {0xB6, 0xB5, 0x12, 0x4F, 0xEE, 0x6C, 0xC1, 0x4D}};
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error_code,
                                           ICoreWebView2Environment* environment) = 0;

 protected:
  ~ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler() = default;
};

// The second step of start-up, under the same rules as the environment's handler. Its Invoke
// differs only in the type of the second parameter, so a single class can implement both and the
// compiler still tells the two apart.
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : Unknown {
  static constexpr GUID iid{
      0x6C4819F3, 0xC9B7, 0x4260, {0x81, 0x27, 0xC9, 0xF5, 0xBD, 0xE7, 0xF6, 0x8C}};
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error_code,
                                           ICoreWebView2Controller* controller) = 0;

 protected:
  ~ICoreWebView2CreateCoreWebView2ControllerCompletedHandler() = default;
};

// Stands for the page's place in the host's window: visibility, bounds, zoom, focus and parent.
// The page's content is reached through get_CoreWebView2, the last of its slots, which run from 3
// to 25.
struct ICoreWebView2Controller : Unknown {
  static constexpr GUID iid{
      0x4D00C0D1, 0x9434, 0x4EB6, {0x80, 0x78, 0x86, 0x97, 0xA5, 0x60, 0x33, 0x4F}};
  // BOOL is a 32-bit integer, not C++'s one-byte bool. Writing through a bool* instead would set
  // one byte and leave the other three of the caller's variable as they were.
  virtual HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) = 0;
  // RECT goes by value in the signature and must stay so: a pointer or reference parameter would
  // change what the other side has to pass on some architectures, even where it happens to look
  // the same on others.
  virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoom) = 0;
  // A double travels in a floating-point register on x64, so declaring it as an integer here would
  // make the callee read a register that the caller never set.
  virtual HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoom) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(
      ICoreWebView2ZoomFactorChangedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken token) = 0;
  // Hands over both values in one call, so an implementation can apply them together and the page
  // need not be laid out once for the new size and again for the new zoom.
  virtual HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double zoom) = 0;
  // The reason is an alias of std::int32_t, like the other enumerations, so the compiler accepts
  // any integer, or a value of another enumeration, without a word.
  virtual HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(
      ICoreWebView2MoveFocusRequestedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler* handler,
                                                 EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_LostFocus(ICoreWebView2FocusChangedEventHandler* handler,
                                                  EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(
      ICoreWebView2AcceleratorKeyPressedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parent) = 0;
  virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;
  // Ends the browser side apart from the reference counts: references still held after it must be
  // released as usual, and the object has to stay callable until the last of them is gone.
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  // Returns a counted reference: the implementation calls AddRef on the page before it hands it
  // out, and the caller releases it. Leaving out the AddRef would free the page under its other
  // holders.
  virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** page) = 0;

 protected:
  ~ICoreWebView2Controller() = default;
};

// Adds slots 26 and 27 behind the controller's own, so one object can serve both interfaces from
// one table. It must answer QueryInterface for both ids. A caller that holds a plain controller
// has to ask for this one by id, not cast to it, since the object may know only the shorter table.
struct ICoreWebView2Controller2 : ICoreWebView2Controller {
  // Hides the iid of the base. If a derived interface left its own out, T::iid would still compile
  // and quietly give the base's id, and the caller would use slots that the answer does not
  // promise.
  static constexpr GUID iid{
      0xC979903E, 0xD4CA, 0x4228, {0x92, 0xEB, 0x47, 0xEE, 0x3F, 0xA9, 0x6E, 0xAB}};
  virtual HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* color) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) = 0;

 protected:
  ~ICoreWebView2Controller2() = default;
};

// The page itself, with 58 methods in slots 3 to 60. No two share a name, and that has to stay so:
// Microsoft's compiler puts overloads of one name side by side in the table, whatever their order
// in the source, which would move the slots around them.
struct ICoreWebView2 : Unknown {
  static constexpr GUID iid{
      0x76ECEACB, 0x0462, 0x4D94, {0xAC, 0x83, 0x42, 0x3A, 0x67, 0x93, 0x77, 0x5E}};
  virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) = 0;
  // Sets the pattern for all events: add_ keeps a counted reference to the handler and writes a
  // token, and remove_ with that token drops the reference. The token is written before the add_
  // call returns, so the host can store it at once.
  virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(
      ICoreWebView2NavigationStartingEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ContentLoading(
      ICoreWebView2ContentLoadingEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_SourceChanged(
      ICoreWebView2SourceChangedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_HistoryChanged(
      ICoreWebView2HistoryChangedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NavigationCompleted(
      ICoreWebView2NavigationCompletedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) = 0;
  // Takes the same handler type as add_NavigationStarting, and nothing in the arguments of Invoke
  // says which of the two raised it. One handler object registered with both would get top-level
  // and frame navigations mixed.
  virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(
      ICoreWebView2NavigationStartingEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  remove_FrameNavigationStarting(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(
      ICoreWebView2NavigationCompletedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  remove_FrameNavigationCompleted(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(
      ICoreWebView2ScriptDialogOpeningEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_PermissionRequested(
      ICoreWebView2PermissionRequestedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(
      ICoreWebView2ProcessFailedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) = 0;
  // The script's id comes back only through the handler, and it is the one thing that
  // RemoveScriptToExecuteOnDocumentCreated accepts. A host that may want to take the script out
  // again has to keep a copy of that string.
  virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) = 0;
  // The result arrives as JSON text and not as the bare value: a script that yields the string ab
  // gives "ab" with its quotes, and one that yields the number 3 gives 3.
  virtual HRESULT STDMETHODCALLTYPE
  ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) = 0;
  // The picture is written into the caller's stream, and only the handler tells when it is
  // complete. The stream must be held with AddRef until then, and reading it earlier may find part
  // of an image or nothing.
  virtual HRESULT STDMETHODCALLTYPE
  CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT format, IStream* image,
                 ICoreWebView2CapturePreviewCompletedHandler* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reload() = 0;
  // Its argument is parsed as JSON, while that of PostWebMessageAsString is delivered as it
  // stands. The text 1 reaches the page as a number through this slot and as a one-character
  // string through the next; text that is not JSON can go only through the next.
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) = 0;
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(
      ICoreWebView2WebMessageReceivedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) = 0;
  // The command's name and its parameters are two separate strings, the second a JSON object such
  // as {"type":"keyUp"} for Input.dispatchKeyEvent. The reply comes through the handler, again as
  // JSON text.
  virtual HRESULT STDMETHODCALLTYPE
  CallDevToolsProtocolMethod(LPCWSTR method, LPCWSTR parameters_json,
                             ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* id) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* can) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* can) = 0;
  virtual HRESULT STDMETHODCALLTYPE GoBack() = 0;
  virtual HRESULT STDMETHODCALLTYPE GoForward() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(
      LPCWSTR event_name, ICoreWebView2DevToolsProtocolEventReceiver** receiver) = 0;
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(
      ICoreWebView2NewWindowRequestedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(
      ICoreWebView2DocumentTitleChangedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) = 0;
  // VARIANT is what oaidl.h is included for, as IStream is what objidl.h is included for.
  virtual HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR name, VARIANT* object) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(
      ICoreWebView2ContainsFullScreenElementChangedEventHandler* handler,
      EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  remove_ContainsFullScreenElementChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* contains) = 0;
  // Registering a handler is half of the work: the event is raised only for requests that match a
  // filter set with AddWebResourceRequestedFilter. Without a filter the handler is never called
  // and requests go their normal way.
  virtual HRESULT STDMETHODCALLTYPE add_WebResourceRequested(
      ICoreWebView2WebResourceRequestedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) = 0;
  // Takes out a filter by the same pair of uri and context it was added with, as no token is
  // issued for filters.
  virtual HRESULT STDMETHODCALLTYPE
  RemoveWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(
      ICoreWebView2WindowCloseRequestedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken token) = 0;

 protected:
  ~ICoreWebView2() = default;
};

// ICoreWebView2_19's slots from ICoreWebView2_2 to _18 are declared without
// their parameters: the double answers each "not implemented" and only
// their count matters, so that the memory target lands in slots 119 and 120.
struct ICoreWebView2_19 : ICoreWebView2 {
  static constexpr GUID iid{
      0x6921F954, 0x79B0, 0x437F, {0xA9, 0x97, 0xC8, 0x58, 0x11, 0x89, 0x7C, 0x68}};
  // Slot 61, as the base ends at 60. The 58 methods declared without parameters run from here to
  // slot 118, one line to a slot. Dropping, adding or swapping a line among them leaves the code
  // compiling and moves or exchanges what a caller reaches. A slot that is to do more than refuse
  // must first get its real parameters here, in the published order.
  virtual HRESULT STDMETHODCALLTYPE add_WebResourceResponseReceived() = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_WebResourceResponseReceived() = 0;
  virtual HRESULT STDMETHODCALLTYPE NavigateWithWebResourceRequest() = 0;
  virtual HRESULT STDMETHODCALLTYPE add_DOMContentLoaded() = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_DOMContentLoaded() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CookieManager() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Environment() = 0;
  virtual HRESULT STDMETHODCALLTYPE TrySuspend() = 0;
  virtual HRESULT STDMETHODCALLTYPE Resume() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsSuspended() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetVirtualHostNameToFolderMapping() = 0;
  virtual HRESULT STDMETHODCALLTYPE ClearVirtualHostNameToFolderMapping() = 0;
  virtual HRESULT STDMETHODCALLTYPE add_FrameCreated() = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_FrameCreated() = 0;
  virtual HRESULT STDMETHODCALLTYPE add_DownloadStarting() = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_DownloadStarting() = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ClientCertificateRequested() = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ClientCertificateRequested() = 0;
  virtual HRESULT STDMETHODCALLTYPE OpenTaskManagerWindow() = 0;
  virtual HRESULT STDMETHODCALLTYPE PrintToPdf() = 0;
  virtual HRESULT STDMETHODCALLTYPE add_IsMutedChanged() = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_IsMutedChanged() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsMuted() = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsMuted() = 0;
  virtual HRESULT STDMETHODCALLTYPE add_IsDocumentPlayingAudioChanged() = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_IsDocumentPlayingAudioChanged() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsDocumentPlayingAudio() = 0;
  virtual HRESULT STDMETHODCALLTYPE add_IsDefaultDownloadDialogOpenChanged() = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_IsDefaultDownloadDialogOpenChanged() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsDefaultDownloadDialogOpen() = 0;
  virtual HRESULT STDMETHODCALLTYPE OpenDefaultDownloadDialog() = 0;
  virtual HRESULT STDMETHODCALLTYPE CloseDefaultDownloadDialog() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DefaultDownloadDialogCornerAlignment() = 0;
  virtual HRESULT STDMETHODCALLTYPE put_DefaultDownloadDialogCornerAlignment() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DefaultDownloadDialogMargin() = 0;
  virtual HRESULT STDMETHODCALLTYPE put_DefaultDownloadDialogMargin() = 0;
  virtual HRESULT STDMETHODCALLTYPE add_BasicAuthenticationRequested() = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_BasicAuthenticationRequested() = 0;
  // Slot 99, and not a variant of CallDevToolsProtocolMethod, which is slot 36 in the base. The
  // two need separate names and separate implementations.
  virtual HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethodForSession() = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ContextMenuRequested() = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ContextMenuRequested() = 0;
  virtual HRESULT STDMETHODCALLTYPE add_StatusBarTextChanged() = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_StatusBarTextChanged() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_StatusBarText() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Profile() = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ServerCertificateErrorDetected() = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ServerCertificateErrorDetected() = 0;
  virtual HRESULT STDMETHODCALLTYPE ClearServerCertificateErrorActions() = 0;
  virtual HRESULT STDMETHODCALLTYPE add_FaviconChanged() = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_FaviconChanged() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_FaviconUri() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFavicon() = 0;
  virtual HRESULT STDMETHODCALLTYPE Print() = 0;
  virtual HRESULT STDMETHODCALLTYPE ShowPrintUI() = 0;
  virtual HRESULT STDMETHODCALLTYPE PrintToPdfStream() = 0;
  virtual HRESULT STDMETHODCALLTYPE PostSharedBufferToScript() = 0;
  virtual HRESULT STDMETHODCALLTYPE add_LaunchingExternalUriScheme() = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_LaunchingExternalUriScheme() = 0;
  // Slot 119: 3 of Unknown, 58 of the page and 58 without parameters make 119 entries, numbered 0
  // to 118, ahead of it. A check on this number also checks the count of all the lines above.
  virtual HRESULT STDMETHODCALLTYPE
  get_MemoryUsageTargetLevel(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL* level) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  put_MemoryUsageTargetLevel(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL level) = 0;

 protected:
  ~ICoreWebView2_19() = default;
};

// A read-only list, with valid indexes from 0 to count - 1; for an empty list no index is valid, 0
// included.
struct ICoreWebView2ObjectCollectionView : Unknown {
  static constexpr GUID iid{
      0x0F36FD87, 0x4F69, 0x4415, {0x98, 0xDA, 0x88, 0x8F, 0x89, 0xFB, 0x9A, 0x33}};
  virtual HRESULT STDMETHODCALLTYPE get_Count(UINT32* count) = 0;
  // Elements come as plain Unknown, so the caller asks each by QueryInterface for what it expects,
  // such as ICoreWebView2File, and has to allow for a refusal. Each element is returned with a
  // reference of its own, to be released apart from the list's.
  virtual HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index, Unknown** value) = 0;

 protected:
  ~ICoreWebView2ObjectCollectionView() = default;
};

// One kind of element in the list of additional objects. It gives a path on disk and not the
// content, so the receiver opens the file itself.
struct ICoreWebView2File : Unknown {
  static constexpr GUID iid{
      0xF2C19559, 0x6BC1, 0x4583, {0xA7, 0x57, 0x90, 0x02, 0x1B, 0xE9, 0xAF, 0xEC}};
  virtual HRESULT STDMETHODCALLTYPE get_Path(LPWSTR* path) = 0;

 protected:
  ~ICoreWebView2File() = default;
};

// Nine switches, each a getter followed by its setter, in slots 3 to 20. Counting pairs from 0,
// pair n has its getter at 3 + 2n: get_AreDevToolsEnabled is in pair 4, so it is slot 11 and its
// setter slot 12. All getters share one signature and so do all setters, so two pairs in the wrong
// order would compile and run, and flip the wrong switch.
struct ICoreWebView2Settings : Unknown {
  static constexpr GUID iid{
      0xE562E4F0, 0xD7FA, 0x43AC, {0x8D, 0x71, 0xC0, 0x51, 0x50, 0x49, 0x9F, 0x00}};
  virtual HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL value) = 0;

 protected:
  ~ICoreWebView2Settings() = default;
};

// The id is lent for the call only, so the receiver copies it before Invoke returns.
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : Unknown {
  static constexpr GUID iid{
      0xB99369F3, 0x9B11, 0x47B5, {0xBC, 0x6F, 0x8E, 0x78, 0x95, 0xFC, 0xEA, 0x17}};
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error_code, LPCWSTR id) = 0;

 protected:
  ~ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler() = default;
};

// Has the same Invoke signature as the handlers for added scripts and for DevTools calls. In a
// class that derived from two of them, one Invoke would override both and could not tell which had
// been called, so each needs a class of its own.
struct ICoreWebView2ExecuteScriptCompletedHandler : Unknown {
  static constexpr GUID iid{
      0x49511172, 0xCC67, 0x4BCA, {0x99, 0x23, 0x13, 0x71, 0x12, 0xF4, 0xC4, 0xCC}};
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error_code, LPCWSTR result_json) = 0;

 protected:
  ~ICoreWebView2ExecuteScriptCompletedHandler() = default;
};

// Only the status comes back; the image is already in the stream that was given to CapturePreview.
// After a failure that stream's content is not to be used.
struct ICoreWebView2CapturePreviewCompletedHandler : Unknown {
  static constexpr GUID iid{
      0x697E05E9, 0x3D8F, 0x45FA, {0x96, 0xF4, 0x8F, 0xFE, 0x1E, 0xDE, 0xDA, 0xF5}};
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error_code) = 0;

 protected:
  ~ICoreWebView2CapturePreviewCompletedHandler() = default;
};

// error_code is about the command as a whole, and on success result_json holds the command's
// result object. Like all strings passed to an Invoke, it is neither freed nor kept by the
// receiver.
struct ICoreWebView2CallDevToolsProtocolMethodCompletedHandler : Unknown {
  static constexpr GUID iid{
      0x5C4889F0, 0x5EF6, 0x4C5A, {0x95, 0x2C, 0xD8, 0xF1, 0xB9, 0x2D, 0x05, 0x74}};
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error_code, LPCWSTR result_json) = 0;

 protected:
  ~ICoreWebView2CallDevToolsProtocolMethodCompletedHandler() = default;
};

// Walks over headers from the first one on: while get_HasCurrentHeader says true, read the pair
// with GetCurrentHeader, then call MoveNext. Asking first matters for an empty set, where there is
// no current header to read.
struct ICoreWebView2HttpHeadersCollectionIterator : Unknown {
  static constexpr GUID iid{
      0x0702FC30, 0xF43B, 0x47BB, {0xAB, 0x52, 0xA4, 0x2C, 0xB5, 0x52, 0xAD, 0x9F}};
  // Allocates two strings, and the caller frees both. An implementation that fails on the second
  // has to free the first before it returns the error, as the caller will not look at either.
  virtual HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR* name, LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_HasCurrentHeader(BOOL* has_current) = 0;
  virtual HRESULT STDMETHODCALLTYPE MoveNext(BOOL* has_next) = 0;

 protected:
  ~ICoreWebView2HttpHeadersCollectionIterator() = default;
};

// Close to the response headers in its names but not in its slots: here GetHeader is slot 3 and
// Contains slot 5, and there Contains is slot 4 and GetHeader slot 5. Neither declaration can be
// copied from the other.
struct ICoreWebView2HttpRequestHeaders : Unknown {
  static constexpr GUID iid{
      0xE86CAC0E, 0x5523, 0x465C, {0xB5, 0x36, 0x8F, 0xB9, 0xFC, 0x8C, 0x8C, 0x60}};
  virtual HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) = 0;
  // Gives an iterator and not a string because one name may occur several times in a set of
  // headers; the iterator is counted for the caller.
  virtual HRESULT STDMETHODCALLTYPE
  GetHeaders(LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** iterator) = 0;
  virtual HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* contains) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetHeader(LPCWSTR name, LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveHeader(LPCWSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  GetIterator(ICoreWebView2HttpHeadersCollectionIterator** iterator) = 0;

 protected:
  ~ICoreWebView2HttpRequestHeaders() = default;
};

// Where a request can set and remove a header, a response can only append one. The order is
// AppendHeader, Contains, GetHeader, GetHeaders, GetIterator, in slots 3 to 7.
struct ICoreWebView2HttpResponseHeaders : Unknown {
  static constexpr GUID iid{
      0x03C5FF5A, 0x9B45, 0x4A88, {0x88, 0x1C, 0x89, 0xA9, 0xF3, 0x28, 0x61, 0x9C}};
  // Adds a line and leaves an existing one of the same name in place, which a response needs for
  // headers that may repeat, such as Set-Cookie.
  virtual HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR name, LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* contains) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  GetHeaders(LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** iterator) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  GetIterator(ICoreWebView2HttpHeadersCollectionIterator** iterator) = 0;

 protected:
  ~ICoreWebView2HttpResponseHeaders() = default;
};

// Describes one request of the page to the host. Its headers have a getter but no setter: they are
// changed through the object that get_Headers returns, which therefore has to be the request's own
// and not a copy.
struct ICoreWebView2WebResourceRequest : Unknown {
  static constexpr GUID iid{
      0x97055CD4, 0x512C, 0x4264, {0x8B, 0x5F, 0xE3, 0xF4, 0x46, 0xCE, 0xA6, 0xA5}};
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR method) = 0;
  // The body is a stream with a read position, which moves for everyone who holds the same stream
  // object. For a request without a body, such as a plain GET, a caller must be ready for a null
  // stream.
  virtual HRESULT STDMETHODCALLTYPE get_Content(IStream** content) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Content(IStream* content) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) = 0;

 protected:
  ~ICoreWebView2WebResourceRequest() = default;
};

// The counterpart that the environment creates and a request handler fills in. Here get_Headers
// comes third, in slot 5, ahead of the status, while in the request it comes last, in slot 9.
struct ICoreWebView2WebResourceResponse : Unknown {
  static constexpr GUID iid{
      0xAAFCC94F, 0xFA27, 0x48FD, {0x97, 0xDF, 0x83, 0x0E, 0xF7, 0x5A, 0xAE, 0xC9}};
  virtual HRESULT STDMETHODCALLTYPE get_Content(IStream** content) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Content(IStream* content) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders** headers) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_StatusCode(int status) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reason) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reason) = 0;

 protected:
  ~ICoreWebView2WebResourceResponse() = default;
};

// Lets a handler answer after its Invoke has returned. Complete has to be called on every path,
// errors included, since the request waits for it; releasing the object is a separate duty.
struct ICoreWebView2Deferral : Unknown {
  static constexpr GUID iid{
      0xC10E7F7B, 0xB585, 0x46F0, {0xA6, 0x23, 0x8B, 0xEF, 0xBF, 0x3E, 0x4E, 0xE0}};
  virtual HRESULT STDMETHODCALLTYPE Complete() = 0;

 protected:
  ~ICoreWebView2Deferral() = default;
};

// Holds a request and the place for its answer. A handler that leaves the response unset lets the
// request go on as if it had not been seen.
struct ICoreWebView2WebResourceRequestedEventArgs : Unknown {
  static constexpr GUID iid{
      0x453E667F, 0x12C7, 0x49D4, {0xBE, 0x6D, 0xDD, 0xBE, 0x79, 0x56, 0xF5, 0x7A}};
  virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) = 0;
  // Has to be called before Invoke returns: without a deferral the runtime looks at the response
  // as soon as the handler is back. With one it waits for Complete, so the handler sets the
  // response first and completes after that, keeping its own reference to these arguments
  // meanwhile.
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) = 0;

 protected:
  ~ICoreWebView2WebResourceRequestedEventArgs() = default;
};

// Runs once for each request that a filter lets through. Both pointers are lent for the call, here
// and in the other event handlers.
struct ICoreWebView2WebResourceRequestedEventHandler : Unknown {
  static constexpr GUID iid{
      0xAB00B74C, 0x15F1, 0x4646, {0x80, 0xE8, 0xE7, 0x63, 0x41, 0xD2, 0x5D, 0x71}};
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2WebResourceRequestedEventArgs* args) = 0;

 protected:
  ~ICoreWebView2WebResourceRequestedEventHandler() = default;
};

struct ICoreWebView2WebMessageReceivedEventArgs : Unknown {
  static constexpr GUID iid{
      0x0F99A40C, 0xE962, 0x4207, {0x9E, 0x92, 0xE3, 0xD5, 0x42, 0xEF, 0xF8, 0x49}};
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) = 0;
  // Works only when the page posted a string; for an object or a number it returns an error, and
  // the caller turns to get_WebMessageAsJson. A posted string ab comes as ab from here and as
  // "ab", quotes included, from there.
  virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) = 0;

 protected:
  ~ICoreWebView2WebMessageReceivedEventArgs() = default;
};

// Adds slot 6 after the three message getters. Handlers are given the base type, so they reach
// this one through QueryInterface on the arguments, and the object behind them must answer both
// ids.
struct ICoreWebView2WebMessageReceivedEventArgs2 : ICoreWebView2WebMessageReceivedEventArgs {
  static constexpr GUID iid{
      0x06FC7AB7, 0xC90C, 0x4297, {0x93, 0x89, 0x33, 0xCA, 0x01, 0xCF, 0x6D, 0x5E}};
  virtual HRESULT STDMETHODCALLTYPE
  get_AdditionalObjects(ICoreWebView2ObjectCollectionView** objects) = 0;

 protected:
  ~ICoreWebView2WebMessageReceivedEventArgs2() = default;
};

// Its Invoke names the base arguments although the object may offer more; changing the type to the
// derived one would change what the interface promises, not what arrives.
struct ICoreWebView2WebMessageReceivedEventHandler : Unknown {
  static constexpr GUID iid{
      0x57213F19, 0x00E6, 0x49FA, {0x8E, 0x07, 0x89, 0x8E, 0xA0, 0x1E, 0xCB, 0xD2}};
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2WebMessageReceivedEventArgs* args) = 0;

 protected:
  ~ICoreWebView2WebMessageReceivedEventHandler() = default;
};

struct ICoreWebView2NavigationStartingEventArgs : Unknown {
  static constexpr GUID iid{
      0x5B495469, 0xE119, 0x438A, {0x9B, 0x18, 0x76, 0x04, 0xF2, 0x5F, 0x2E, 0x49}};
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user_initiated) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* redirected) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  get_RequestHeaders(ICoreWebView2HttpRequestHeaders** headers) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) = 0;
  // The answer is read after the handlers have run, so it has to be set before Invoke returns;
  // these arguments have no deferral to gain time with.
  virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
  // The same number returns in the arguments of the completed event, which is how the two are
  // paired when a new navigation starts before an earlier one has ended.
  virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) = 0;

 protected:
  ~ICoreWebView2NavigationStartingEventArgs() = default;
};

// Serves top-level and frame navigations alike, since both add_ methods on the page take this
// type.
struct ICoreWebView2NavigationStartingEventHandler : Unknown {
  static constexpr GUID iid{
      0x9ADBE429, 0xF36D, 0x432B, {0x9D, 0xDC, 0xF8, 0x88, 0x1F, 0xBD, 0x76, 0xE3}};
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2NavigationStartingEventArgs* args) = 0;

 protected:
  ~ICoreWebView2NavigationStartingEventHandler() = default;
};

// Read get_IsSuccess first; the error status explains a failure. Both are slots 3 and 4, with the
// navigation's number in slot 5, while the starting event has that number in slot 9.
struct ICoreWebView2NavigationCompletedEventArgs : Unknown {
  static constexpr GUID iid{
      0x30D68B7D, 0x20D9, 0x4752, {0xA9, 0xCA, 0xEC, 0x84, 0x48, 0xFB, 0xB5, 0xC1}};
  virtual HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) = 0;

 protected:
  ~ICoreWebView2NavigationCompletedEventArgs() = default;
};

struct ICoreWebView2NavigationCompletedEventHandler : Unknown {
  static constexpr GUID iid{
      0xD33A35BF, 0x1C49, 0x4F98, {0x93, 0xAB, 0x00, 0x6E, 0x05, 0x33, 0xFE, 0x1C}};
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2NavigationCompletedEventArgs* args) = 0;

 protected:
  ~ICoreWebView2NavigationCompletedEventHandler() = default;
};

// Tells only which kind of process failed, in slot 3. The details are in the derived interface
// below.
struct ICoreWebView2ProcessFailedEventArgs : Unknown {
  static constexpr GUID iid{
      0x8155A9A4, 0x1474, 0x4A86, {0x8C, 0xAE, 0x15, 0x1B, 0x0F, 0xA6, 0xB8, 0xCA}};
  virtual HRESULT STDMETHODCALLTYPE
  get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) = 0;

 protected:
  ~ICoreWebView2ProcessFailedEventArgs() = default;
};

// Adds slots 4 to 7 to the base's single one. A handler gets there by QueryInterface and needs a
// path for a refusal, on which it still has the kind of failure from the base.
struct ICoreWebView2ProcessFailedEventArgs2 : ICoreWebView2ProcessFailedEventArgs {
  static constexpr GUID iid{
      0x4DAB9422, 0x46FA, 0x4C3E, {0xA5, 0xD2, 0x41, 0xD2, 0x07, 0x1D, 0x36, 0x80}};
  virtual HRESULT STDMETHODCALLTYPE get_Reason(COREWEBVIEW2_PROCESS_FAILED_REASON* reason) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ExitCode(int* exit_code) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ProcessDescription(LPWSTR* description) = 0;
  // Named with a type that has no definition here, so code that uses this header can pass the
  // pointer on but cannot look into the collection.
  virtual HRESULT STDMETHODCALLTYPE
  get_FrameInfosForFailedProcess(ICoreWebView2FrameInfoCollection** frames) = 0;

 protected:
  ~ICoreWebView2ProcessFailedEventArgs2() = default;
};

// Registered through add_ProcessFailed on the page. Its sender is the page whose process failed,
// so calls made on it from inside Invoke have to expect errors.
struct ICoreWebView2ProcessFailedEventHandler : Unknown {
  static constexpr GUID iid{
      0x79E0AEA4, 0x990B, 0x42D9, {0xAA, 0x1D, 0x0F, 0xCC, 0x2E, 0x5B, 0xC7, 0xF1}};
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2ProcessFailedEventArgs* args) = 0;

 protected:
  ~ICoreWebView2ProcessFailedEventHandler() = default;
};

}  // namespace webview_double::webview2
