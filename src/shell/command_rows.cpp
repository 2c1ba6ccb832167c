#include "src/shell/command_rows.h"

#include <fmt/format.h>

#include <exception>
#include <optional>

#include "src/shell/app.h"
#include "src/shell/channel.h"
#include "src/shell/fatal.h"

namespace shell {

std::string blocking_worker_fault_text(std::string_view command, std::string_view what) {
  return fmt::format("run {} blocking worker: {}", command, what);
}

std::string task_fault_text(std::string_view command, std::string_view what) {
  return fmt::format("run {} task: {}", command, what);
}

std::string missing_context_text(std::string_view command, std::string_view what) {
  return fmt::format("`{}` needs {}, not registered", command, what);
}

core::Result<Channel> call_channel(App& app, const CallFacts& facts, std::string_view text) {
  return Channel::from_text(app, facts.webview_label, text);
}

void Reply::operator()(core::Result<core::Json> reply) const {
  if (reply)
    responder_.resolve(std::move(*reply));
  else
    responder_.reject(std::move(reply).error());
}

core::Json unresolved_answer(const CommandFamily& family, std::string_view command,
                             std::string_view missing) {
  if (family.unresolved != nullptr) return family.unresolved(command, missing);
  return missing_context_text(command, missing);
}

core::Result<FamilyBinding> bind_family(const CommandFamily& family, App* app) {
  FamilyBinding binding = TRY(family.bind(app));
  binding.lanes = family.lanes;
  binding.fault = family.fault;
  return binding;
}

core::Result<const FamilyBinding*> FamilyBindings::resolve(std::size_t index,
                                                           const CommandFamily& family, App& app) {
  if (index >= bindings_.size()) bindings_.resize(index + 1);
  if (!bindings_[index]) {
    FamilyBinding binding = TRY(bind_family(family, &app));
    bindings_[index] = std::make_unique<FamilyBinding>(std::move(binding));
  }
  return bindings_[index].get();
}

namespace row_detail {

void* find_registered(App& app, const std::type_info& type) {
  return app.states().try_get(type);
}

CallFacts take_facts(Invoke& call) {
  return CallFacts{
      .command = call.command,
      .webview_label = std::move(call.webview_label),
      .window_label = std::move(call.window_label),
      .origin = std::move(call.origin),
      .url = std::move(call.url),
      .main_frame = call.main_frame,
  };
}

void hop(const CommandRow& row, const FamilyBinding& family, App* app, const std::string& lane,
         std::function<void()> work) {
  switch (row.runs_on) {
    case RunsOn::arrival:
      work();
      return;
    case RunsOn::runtime:
      app->runtime().spawn(std::move(work));
      return;
    case RunsOn::blocking_pool:
      app->runtime().spawn_blocking(std::move(work));
      return;
    case RunsOn::lane:
      family.lanes(family.context, lane, std::move(work));
      return;
  }
}

void deliver(const Responder& responder, core::Result<core::Json> reply) {
  if (reply)
    responder.resolve(std::move(*reply));
  else
    responder.reject(std::move(reply).error());
}

void deliver(const Responder& responder, core::Result<core::Json, core::Json> reply) {
  responder.respond(std::move(reply));
}

void deliver(const Responder& responder, core::Result<JsonText> reply) {
  if (reply)
    responder.resolve_json_text(std::move(reply->text));
  else
    responder.reject(std::move(reply).error());
}

void deliver(const Responder& responder, core::Result<JsonText, core::Json> reply) {
  if (reply)
    responder.resolve_json_text(std::move(reply->text));
  else
    responder.reject(std::move(reply).error());
}

void deliver(const Responder& responder, core::Result<Bytes> reply) {
  if (reply)
    responder.resolve_bytes(std::move(reply->bytes));
  else
    responder.reject(std::move(reply).error());
}

void deliver(const Responder& responder, core::Result<Bytes, core::Json> reply) {
  if (reply)
    responder.resolve_bytes(std::move(reply->bytes));
  else
    responder.reject(std::move(reply).error());
}

void dispatch(const CommandRow& row, const FamilyBinding& family, Invoke&& taken, CallFacts&& facts,
              const std::string& lane, ArgStatus&& read, std::unique_ptr<RowWork>&& work,
              Answers answers) {
  // Owned here: what the call held goes when the adapter returns, as the row's own call did.
  const Invoke call = std::move(taken);
  if (row.runs_on != RunsOn::arrival && row.runs_on != RunsOn::lane && call.app == nullptr) {
    call.responder.reject(missing_context_text(call.command, "an app"));
    return;
  }
  if (row.runs_on == RunsOn::arrival) {
    if (!read) {
      call.responder.reject(std::move(read).error());
      return;
    }
    std::optional<Responder::Scope> scope;
    if (answers == Answers::returned) scope.emplace(call.responder);
    work->run(call.responder, facts);
    return;
  }
  const RunsOn where = row.runs_on;
  const FaultAnswer fault = family.fault;
  // Shared: the hop's task is copyable. Null when the arguments failed.
  std::shared_ptr<RowWork> body = read ? std::move(work) : nullptr;
  hop(row, family, call.app, lane,
      [where, fault, answers, body = std::move(body), read = std::move(read),
       facts = std::move(facts), responder = call.responder]() mutable {
        if (!read) {
          responder.reject(std::move(read).error());
          return;
        }
        // Outside the try: what the body held goes with a fault's answer too.
        std::optional<Responder::Scope> scope;
        if (answers == Answers::returned) scope.emplace(responder);
        try {
          body->run(responder, facts);
        } catch (const std::exception& thrown) {
          if (fault != nullptr) {
            responder.reject(fault(facts.command, thrown.what()));
          } else {
            responder.reject(where == RunsOn::runtime
                                 ? task_fault_text(facts.command, thrown.what())
                                 : blocking_worker_fault_text(facts.command, thrown.what()));
          }
          throw;
        }
      });
}

void fatal_lane_row(std::string_view name) {
  fatal_error(fmt::format(
      "command {} runs in a lane: declare it with lane_row, its family with lanes", name));
}

}  // namespace row_detail

}  // namespace shell
