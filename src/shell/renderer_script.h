#pragma once

#include <string>

namespace shell {

struct RendererScriptOptions {
  // Globals begin with it and end with "__": "<prefix>INTERNALS__".
  std::string global_prefix;
  std::string webview_label;
  std::string window_label;
};

// The page side of the shell, run before every document of every webview.
// It defines window.<prefix>INTERNALS__ (frozen, not writable) with:
//   invoke(cmd, args, {headers}) -> Promise settled by the call's one answer;
//     args is an object of arguments, or an ArrayBuffer / typed array body;
//   listen(event, handler) -> Promise of an unlisten function;
//   emit(event, payload), emitTo(target, event, payload) -> Promise;
//   Channel: new Channel(onmessage); passed as an argument it becomes
//     "__CHANNEL__:<id>" and receives the native side's messages in order;
//   metadata: {webviewLabel, windowLabel}.
// It talks to native code through the webview port's page functions.
std::string renderer_script(const RendererScriptOptions& options);

// The prefix the webview port's page functions use ("__NAME_" of
// "__NAME_IPC_POST__"), which the shell's own globals share.
std::string port_global_prefix();

}  // namespace shell
