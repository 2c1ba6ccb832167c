#include "src/lib/invoke_handler.h"

#include <memory>
#include <utility>

#include "src/lib/command_table.h"
#include "src/lib/unbuilt_commands.h"
#include "src/shell/app.h"
#include "src/shell/command_rows.h"

namespace velquist_lib {

namespace {

// The families' contexts in this app, registered with its first call.
shell::FamilyBindings& family_bindings(shell::App& app) {
  if (auto* bindings = app.try_state<shell::FamilyBindings>()) return *bindings;
  return app.manage<shell::FamilyBindings>();
}

// A family whose context is missing answers from where its row would have
// run: at once on the main thread, from a runtime task otherwise.
void answer_unresolved(const CommandEntry& entry, const shell::CommandFamily& family,
                       shell::Invoke& call, const std::string& missing) {
  core::Json answer = shell::unresolved_answer(family, call.command, missing);
  if (entry.mode == shell::CommandMode::sync || call.app == nullptr) {
    call.responder.reject(std::move(answer));
    return;
  }
  call.app->runtime().spawn(
      [responder = call.responder, answer = std::move(answer)] { responder.reject(answer); });
}

void run_row(const CommandEntry& entry, shell::Invoke& call) {
  const shell::CommandFamily& family = command_families()[entry.family];
  if (call.app == nullptr) {
    // Only a family that needs nothing of the app answers a call without one.
    auto binding = shell::bind_family(family, nullptr);
    if (!binding) return answer_unresolved(entry, family, call, binding.error());
    entry.row->handle(*entry.row, *binding, std::move(call));
    return;
  }
  auto binding = family_bindings(*call.app).resolve(entry.family, family, *call.app);
  if (!binding) return answer_unresolved(entry, family, call, binding.error());
  entry.row->handle(*entry.row, **binding, std::move(call));
}

void answer_unbuilt(const CommandEntry& entry, shell::Invoke& call) {
  if (entry.mode == shell::CommandMode::sync) {
    call.responder.reject(unbuilt_command_text(call.command));
    return;
  }
  call.app->runtime().spawn(
      [responder = call.responder, text = unbuilt_command_text(call.command)] {
        responder.reject(text);
      });
}

}  // namespace

bool invoke_handler(shell::Invoke& call) {
  const CommandEntry* entry = find_command(call.command);
  if (!entry) return false;
  if (entry->row != nullptr) {
    run_row(*entry, call);
  } else {
    answer_unbuilt(*entry, call);
  }
  return true;
}

namespace {

// Whether the command's row reads its arguments from their text: the shell
// then leaves them unbuilt.
bool reads_arguments_text(std::string_view command) {
  const CommandEntry* entry = find_command(command);
  return entry != nullptr && entry->row != nullptr && entry->row->reads_text;
}

}  // namespace

void install_invoke_handler(shell::Builder& builder) {
  builder.invoke_handler(&invoke_handler, &reads_arguments_text);
}

}  // namespace velquist_lib
