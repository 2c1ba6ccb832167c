#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "src/platform/webview.h"
#include "src/platform/windows/webview2/dropped_files.h"

// Files dropped on a page, the runtime's way: the page takes the drop in its
// capture phase (so neither its own handlers nor a navigation to the file
// follow) and hands the File objects to the program beside a message; the
// runtime gives each object's path.
namespace platform::windows {

// The text the drop's message begins with; JSON {"x","y"} follows, in
// physical pixels relative to the page.
inline constexpr std::string_view file_drop_message_prefix = "\x01velquist-file-drop:";

// The document script: a drag of files is accepted and its drop forwarded;
// other drags (text, the page's own elements) are left to the page.
std::string file_drop_script();

// The drop a message of the script carries, or none for any other message.
// A drop whose objects cannot be read gives the paths that could.
std::optional<FileDrop> read_file_drop(webview2::ICoreWebView2WebMessageReceivedEventArgs& args,
                                       std::string_view text);

}  // namespace platform::windows
