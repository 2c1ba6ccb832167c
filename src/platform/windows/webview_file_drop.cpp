#include "src/platform/windows/webview_file_drop.h"

#include "src/core/json.h"
#include "src/platform/windows/webview2/com_object.h"

namespace platform::windows {

std::string file_drop_script() {
  std::string prefix_json = core::Json(std::string(file_drop_message_prefix)).dump();
  return "(() => { const channel = globalThis.chrome && globalThis.chrome.webview;"
         " if (!channel || typeof channel.postMessageWithAdditionalObjects !== 'function') return;"
         " const files = (event) => !!event.dataTransfer &&"
         " Array.from(event.dataTransfer.types || []).includes('Files');"
         " addEventListener('dragover', (event) => {"
         " if (!files(event)) return; event.preventDefault(); event.stopImmediatePropagation();"
         " event.dataTransfer.dropEffect = 'copy'; }, true);"
         " addEventListener('drop', (event) => {"
         " if (!files(event)) return; event.preventDefault(); event.stopImmediatePropagation();"
         " const scale = globalThis.devicePixelRatio || 1;"
         " channel.postMessageWithAdditionalObjects(" +
         prefix_json +
         " + JSON.stringify({ x: Math.round(event.clientX * scale),"
         " y: Math.round(event.clientY * scale) }), event.dataTransfer.files); }, true); })();";
}

std::optional<FileDrop> read_file_drop(webview2::ICoreWebView2WebMessageReceivedEventArgs& args,
                                       std::string_view text) {
  if (!text.starts_with(file_drop_message_prefix)) return std::nullopt;
  FileDrop drop;
  const core::Json where =
      core::Json::parse(text.substr(file_drop_message_prefix.size()), nullptr, false);
  if (where.is_object()) {
    if (const auto x = where.find("x"); x != where.end() && x->is_number_integer())
      drop.x = x->get<std::int32_t>();
    if (const auto y = where.find("y"); y != where.end() && y->is_number_integer())
      drop.y = y->get<std::int32_t>();
  }
  webview2::ComRef<webview2::ICoreWebView2WebMessageReceivedEventArgs2> with_objects;
  if (FAILED(args.QueryInterface(webview2::ICoreWebView2WebMessageReceivedEventArgs2::iid,
                                 reinterpret_cast<void**>(with_objects.put()))) ||
      !with_objects) {
    return drop;
  }
  webview2::ComRef<webview2::ICoreWebView2ObjectCollectionView> objects;
  if (FAILED(with_objects->get_AdditionalObjects(objects.put())) || !objects) return drop;
  UINT32 count = 0;
  if (FAILED(objects->get_Count(&count))) return drop;
  for (UINT32 index = 0; index < count; ++index) {
    webview2::ComRef<webview2::Unknown> object;
    if (FAILED(objects->GetValueAtIndex(index, object.put())) || !object) continue;
    auto file = object.query<webview2::ICoreWebView2File>();
    LPWSTR path = nullptr;
    if (!file || FAILED(file->get_Path(&path)) || path == nullptr) continue;
    drop.paths.emplace_back(std::wstring(path));
    ::CoTaskMemFree(path);
  }
  return drop;
}

}  // namespace platform::windows
