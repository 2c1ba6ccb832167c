#pragma once

#include "src/platform/windows/webview2/core_webview.h"

// The page's memory usage target, which runtimes since 1.0.1823 carry on
// ICoreWebView2_19. The versions in between (_2 to _18) add methods this
// backend never calls: they are declared here in their order, without their
// parameters, only so that the target's two methods land in their own slots
// (119 and 120). Calling one of them would be a fault.
namespace platform::windows::webview2 {

using COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL = std::int32_t;
inline constexpr COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL memory_usage_target_level_normal = 0;
inline constexpr COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL memory_usage_target_level_low = 1;

struct ICoreWebView2_19 : ICoreWebView2 {
  // {6921F954-79B0-437F-A997-C85811897C68}
  static constexpr GUID iid{
      0x6921F954, 0x79B0, 0x437F, {0xA9, 0x97, 0xC8, 0x58, 0x11, 0x89, 0x7C, 0x68}};
  // ICoreWebView2_2
  virtual HRESULT STDMETHODCALLTYPE add_WebResourceResponseReceived() = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_WebResourceResponseReceived() = 0;
  virtual HRESULT STDMETHODCALLTYPE NavigateWithWebResourceRequest() = 0;
  virtual HRESULT STDMETHODCALLTYPE add_DOMContentLoaded() = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_DOMContentLoaded() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CookieManager() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Environment() = 0;
  // ICoreWebView2_3
  virtual HRESULT STDMETHODCALLTYPE TrySuspend() = 0;
  virtual HRESULT STDMETHODCALLTYPE Resume() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsSuspended() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetVirtualHostNameToFolderMapping() = 0;
  virtual HRESULT STDMETHODCALLTYPE ClearVirtualHostNameToFolderMapping() = 0;
  // ICoreWebView2_4
  virtual HRESULT STDMETHODCALLTYPE add_FrameCreated() = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_FrameCreated() = 0;
  virtual HRESULT STDMETHODCALLTYPE add_DownloadStarting() = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_DownloadStarting() = 0;
  // ICoreWebView2_5
  virtual HRESULT STDMETHODCALLTYPE add_ClientCertificateRequested() = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ClientCertificateRequested() = 0;
  // ICoreWebView2_6
  virtual HRESULT STDMETHODCALLTYPE OpenTaskManagerWindow() = 0;
  // ICoreWebView2_7
  virtual HRESULT STDMETHODCALLTYPE PrintToPdf() = 0;
  // ICoreWebView2_8
  virtual HRESULT STDMETHODCALLTYPE add_IsMutedChanged() = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_IsMutedChanged() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsMuted() = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsMuted() = 0;
  virtual HRESULT STDMETHODCALLTYPE add_IsDocumentPlayingAudioChanged() = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_IsDocumentPlayingAudioChanged() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsDocumentPlayingAudio() = 0;
  // ICoreWebView2_9
  virtual HRESULT STDMETHODCALLTYPE add_IsDefaultDownloadDialogOpenChanged() = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_IsDefaultDownloadDialogOpenChanged() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsDefaultDownloadDialogOpen() = 0;
  virtual HRESULT STDMETHODCALLTYPE OpenDefaultDownloadDialog() = 0;
  virtual HRESULT STDMETHODCALLTYPE CloseDefaultDownloadDialog() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DefaultDownloadDialogCornerAlignment() = 0;
  virtual HRESULT STDMETHODCALLTYPE put_DefaultDownloadDialogCornerAlignment() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DefaultDownloadDialogMargin() = 0;
  virtual HRESULT STDMETHODCALLTYPE put_DefaultDownloadDialogMargin() = 0;
  // ICoreWebView2_10
  virtual HRESULT STDMETHODCALLTYPE add_BasicAuthenticationRequested() = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_BasicAuthenticationRequested() = 0;
  // ICoreWebView2_11
  virtual HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethodForSession() = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ContextMenuRequested() = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ContextMenuRequested() = 0;
  // ICoreWebView2_12
  virtual HRESULT STDMETHODCALLTYPE add_StatusBarTextChanged() = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_StatusBarTextChanged() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_StatusBarText() = 0;
  // ICoreWebView2_13
  virtual HRESULT STDMETHODCALLTYPE get_Profile() = 0;
  // ICoreWebView2_14
  virtual HRESULT STDMETHODCALLTYPE add_ServerCertificateErrorDetected() = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ServerCertificateErrorDetected() = 0;
  virtual HRESULT STDMETHODCALLTYPE ClearServerCertificateErrorActions() = 0;
  // ICoreWebView2_15
  virtual HRESULT STDMETHODCALLTYPE add_FaviconChanged() = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_FaviconChanged() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_FaviconUri() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFavicon() = 0;
  // ICoreWebView2_16
  virtual HRESULT STDMETHODCALLTYPE Print() = 0;
  virtual HRESULT STDMETHODCALLTYPE ShowPrintUI() = 0;
  virtual HRESULT STDMETHODCALLTYPE PrintToPdfStream() = 0;
  // ICoreWebView2_17
  virtual HRESULT STDMETHODCALLTYPE PostSharedBufferToScript() = 0;
  // ICoreWebView2_18
  virtual HRESULT STDMETHODCALLTYPE add_LaunchingExternalUriScheme() = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_LaunchingExternalUriScheme() = 0;
  // ICoreWebView2_19
  virtual HRESULT STDMETHODCALLTYPE
  get_MemoryUsageTargetLevel(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL* level) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  put_MemoryUsageTargetLevel(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL level) = 0;

 protected:
  ~ICoreWebView2_19() = default;
};

}  // namespace platform::windows::webview2
