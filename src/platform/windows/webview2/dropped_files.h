#pragma once

#include "src/platform/windows/webview2/page_events.h"

// What a page hands the program beside a message: the File objects of a
// drop, each with the path of its file (runtimes since 1.0.1661).
namespace platform::windows::webview2 {

struct ICoreWebView2ObjectCollectionView;

struct ICoreWebView2WebMessageReceivedEventArgs2 : ICoreWebView2WebMessageReceivedEventArgs {
  // {06FC7AB7-C90C-4297-9389-33CA01CF6D5E}
  static constexpr GUID iid{
      0x06FC7AB7, 0xC90C, 0x4297, {0x93, 0x89, 0x33, 0xCA, 0x01, 0xCF, 0x6D, 0x5E}};
  virtual HRESULT STDMETHODCALLTYPE
  get_AdditionalObjects(ICoreWebView2ObjectCollectionView** objects) = 0;

 protected:
  ~ICoreWebView2WebMessageReceivedEventArgs2() = default;
};

struct ICoreWebView2ObjectCollectionView : Unknown {
  // {0F36FD87-4F69-4415-98DA-888F89FB9A33}
  static constexpr GUID iid{
      0x0F36FD87, 0x4F69, 0x4415, {0x98, 0xDA, 0x88, 0x8F, 0x89, 0xFB, 0x9A, 0x33}};
  virtual HRESULT STDMETHODCALLTYPE get_Count(UINT32* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index, Unknown** value) = 0;

 protected:
  ~ICoreWebView2ObjectCollectionView() = default;
};

struct ICoreWebView2File : Unknown {
  // {F2C19559-6BC1-4583-A757-90021BE9AFEC}
  static constexpr GUID iid{
      0xF2C19559, 0x6BC1, 0x4583, {0xA7, 0x57, 0x90, 0x02, 0x1B, 0xE9, 0xAF, 0xEC}};
  virtual HRESULT STDMETHODCALLTYPE get_Path(LPWSTR* path) = 0;

 protected:
  ~ICoreWebView2File() = default;
};

}  // namespace platform::windows::webview2
