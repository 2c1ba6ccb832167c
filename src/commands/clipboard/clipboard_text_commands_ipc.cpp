#include "src/commands/clipboard/clipboard_text_commands_ipc.h"

#include "src/commands/clipboard/clipboard_task.h"
#include "src/clipboard/clipboard_text_commands.h"
#include "src/shell/args.h"
#include "src/shell/command_answer.h"

namespace velquist_lib::command_wrappers {

namespace clipboard = velquist_lib::commands::clipboard;

void write_clipboard(shell::Invoke call) {
  auto text = shell::decode_arg<std::string>(call, "write_clipboard", "text");
  if (!shell::decoded_or_rejected(call, text)) return;
  clipboard::answer_with_clipboard_task(call, [text = std::move(*text)]() -> core::Result<core::Json> {
    TRY(clipboard::write_clipboard_blocking(text));
    return core::Json(nullptr);
  });
}

void read_clipboard(shell::Invoke call) {
  clipboard::answer_with_clipboard_task(call, []() -> core::Result<core::Json> {
    return core::Json(TRY(clipboard::read_clipboard_blocking()));
  });
}

}  // namespace velquist_lib::command_wrappers
