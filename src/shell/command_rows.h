#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "src/core/json.h"
#include "src/core/result.h"
#include "src/shell/command_args.h"
#include "src/shell/command_mode.h"
#include "src/shell/invoke.h"
#include "src/shell/type_name.h"

// Typed command rows. A command is one row of its family: its name, where
// its body runs, its argument record and its body
//   (Context&, Args) -> core::Result<core::Json>
// optionally taking the call's facts as a third parameter. A family's context
// is resolved once per app, before its first command runs, and every row of
// the family captures it. One generic adapter answers every row: it decodes
// the arguments where the call arrives, makes exactly one hop to the row's
// thread, runs the body there and answers from there (a decoding failure too).
//
// Beside an argument record, found by argument-dependent lookup:
//   ArgStatus read_args(const ArgReader&, Args&);                 always
//   std::string lane_of(const Args&);                             RunsOn::lane rows
//   void on_arrival(Context&, Args&, const CallFacts&);           optional: runs
//       where the call arrives, before the hop (a queueing timestamp)
// The app and the channel stay declared only: an adapter that uses more of
// the app than its registered states includes app.h itself.
namespace shell {

class App;
class Channel;

enum class RunsOn {
  arrival,        // where the call arrives, the main thread; answered before the router returns
  runtime,        // a task of the app's runtime
  blocking_pool,  // a thread of the runtime's blocking pool
  lane,           // the family's lane named by lane_of(args), in the family's own threads
};

constexpr CommandMode mode_of(RunsOn where) {
  return where == RunsOn::arrival ? CommandMode::sync : CommandMode::async;
}

// What a body may know of its call besides its arguments.
struct CallFacts {
  std::string command;
  std::string webview_label;
  std::string window_label;
  std::string origin;  // the calling document's origin
  std::string url;
  bool main_frame = true;
};

// The calling page's channel that an argument names ("__CHANNEL__:<id>"),
// for a body whose context holds the app (its caller includes channel.h).
core::Result<Channel> call_channel(App& app, const CallFacts& facts, std::string_view text);

// A success already written as JSON text (large answers written straight
// from their source).
struct JsonText {
  std::string text;
};

// A success whose value is bytes, not JSON (a file read whole).
struct Bytes {
  std::string bytes;
};

// The context of a family that needs nothing of the app.
struct NoContext {};

// The answer of a row that answers later (a timer, a transfer's callback):
// called once, from any thread. Copies share the call; the first answer
// counts, and dropping every copy unanswered fails the call.
class Reply {
 public:
  explicit Reply(Responder responder) : responder_(std::move(responder)) {}
  void operator()(core::Result<core::Json> reply) const;
  // The same with a failure record the page reads instead of a text.
  void respond(core::Result<core::Json, core::Json> reply) const {
    responder_.respond(std::move(reply));
  }

 private:
  Responder responder_;
};

// ---- Failure texts, one per kind ----

// A body that threw on a blocking-pool thread or a lane: "run {command}
// blocking worker: {what}". The fault still reaches the pool's panic boundary.
std::string blocking_worker_fault_text(std::string_view command, std::string_view what);
// A body that threw in a runtime task: "run {command} task: {what}".
std::string task_fault_text(std::string_view command, std::string_view what);
// A family whose context the app lacks: "`{command}` needs {what}, not registered".
std::string missing_context_text(std::string_view command, std::string_view what);

// ---- Type-erased rows, as the command table holds them ----

// Runs a task in the family's lane; an empty lane runs it unordered.
using LaneRunner = void (*)(void* context, const std::string& lane, std::function<void()> task);

// A worker fault's answer for a family whose page reads a record of its own;
// `what` is the fault's text.
using FaultAnswer = core::Json (*)(std::string_view command, std::string_view what);

// A family's context in one app.
struct FamilyBinding {
  void* context = nullptr;
  std::shared_ptr<void> owner;  // keeps a context the binding made alive
  LaneRunner lanes = nullptr;
  FaultAnswer fault = nullptr;  // null: the fault texts above
};

struct CommandRow;
// Takes the call (moves from it).
using RowHandler = void (*)(const CommandRow& row, const FamilyBinding& family, Invoke&& call);

struct CommandRow {
  std::string_view name;  // ASCII lower-case words joined by "_"
  RunsOn runs_on = RunsOn::arrival;
  RowHandler handle = nullptr;
  // Its arguments reach it as JSON text (ArgReader::payload_text).
  bool reads_text = false;
};

// What one family's context needs of the app: its resolved binding, or the
// text naming what is missing. `app` is null only for calls made without an
// app, which a family with NoContext answers.
using FamilyBinder = core::Result<FamilyBinding> (*)(App* app);

// The answer a row of a family whose context is missing gets; `missing`
// names what is missing.
using UnresolvedAnswer = core::Json (*)(std::string_view command, std::string_view missing);

struct CommandFamily {
  std::string_view name;
  FamilyBinder bind = nullptr;
  LaneRunner lanes = nullptr;             // for RunsOn::lane rows
  UnresolvedAnswer unresolved = nullptr;  // null: missing_context_text
  FaultAnswer fault = nullptr;
  std::vector<CommandRow> rows;
};

// What a row of `family` answers when its context is missing.
core::Json unresolved_answer(const CommandFamily& family, std::string_view command,
                             std::string_view missing);

// The family's context in `app`, with its lanes.
core::Result<FamilyBinding> bind_family(const CommandFamily& family, App* app);

// The families' contexts in one app, each resolved once, by the family's
// index in its table. Registered in the app on its first call; a family whose
// context is missing is looked up again on its next call. Main thread only.
class FamilyBindings {
 public:
  core::Result<const FamilyBinding*> resolve(std::size_t index, const CommandFamily& family,
                                             App& app);

 private:
  std::vector<std::unique_ptr<FamilyBinding>> bindings_;
};

namespace row_detail {
// The app's registered state of `type`, or null.
void* find_registered(App& app, const std::type_info& type);
}  // namespace row_detail

// The app's registered T, for a family's resolver; the failure names T.
template <class T>
core::Result<T*> registered(App& app) {
  T* found = static_cast<T*>(row_detail::find_registered(app, typeid(T)));
  if (found == nullptr) return core::fail(std::string(type_name<T>()));
  return found;
}

// ---- The generic adapter ----

namespace row_detail {

template <class Context, class Args>
concept HasArrival = requires(Context& context, Args& args, const CallFacts& facts) {
  on_arrival(context, args, facts);
};

template <class Args>
concept HasLane = requires(const Args& args) {
  { lane_of(args) } -> std::convertible_to<std::string>;
};

// A body's answer to the page.
void deliver(const Responder& responder, core::Result<core::Json> reply);
void deliver(const Responder& responder, core::Result<core::Json, core::Json> reply);
void deliver(const Responder& responder, core::Result<JsonText> reply);
void deliver(const Responder& responder, core::Result<JsonText, core::Json> reply);
void deliver(const Responder& responder, core::Result<Bytes> reply);
void deliver(const Responder& responder, core::Result<Bytes, core::Json> reply);

template <class Body, class Context, class Args>
auto run_body(Context& context, Args&& args, const CallFacts& facts) {
  Body body;
  if constexpr (std::is_invocable_v<Body&, Context&, Args&&, const CallFacts&>) {
    return body(context, std::move(args), facts);
  } else {
    static_assert(std::is_invocable_v<Body&, Context&, Args&&>,
                  "a row's body takes (Context&, Args) or (Context&, Args, const CallFacts&)");
    return body(context, std::move(args));
  }
}

template <class Body, class Context, class Args>
void run_later_body(Context& context, Args&& args, const CallFacts& facts, Reply reply) {
  Body body;
  if constexpr (std::is_invocable_v<Body&, Context&, Args&&, const CallFacts&, Reply>) {
    body(context, std::move(args), facts, std::move(reply));
  } else {
    static_assert(std::is_invocable_v<Body&, Context&, Args&&, Reply>,
                  "a later row's body takes (Context&, Args, Reply) or (Context&, Args, const "
                  "CallFacts&, Reply)");
    body(context, std::move(args), std::move(reply));
  }
}

CallFacts take_facts(Invoke& call);

// Runs `work` on the row's thread; `lane` names the lane of a lane row.
void hop(const CommandRow& row, const FamilyBinding& family, App* app, const std::string& lane,
         std::function<void()> work);

// One call of a row with its arguments read: the body, run on the row's
// thread. What is typed is only this and the reading of the arguments; the
// rest of a call (the hop, the answer of a failure or a fault) is compiled
// once, in dispatch.
class RowWork {
 public:
  RowWork() = default;
  RowWork(const RowWork&) = delete;
  RowWork& operator=(const RowWork&) = delete;
  virtual ~RowWork() = default;
  // Runs the body once and answers through `responder` (or hands it a Reply).
  virtual void run(const Responder& responder, const CallFacts& facts) = 0;
};

// How a row's body answers: by returning its answer (run inside a
// Responder::Scope), or later through its Reply.
enum class Answers { returned, later };

// The rest of a call once its arguments are read into `work` (`read` their
// failure, answered instead, from the row's thread).
void dispatch(const CommandRow& row, const FamilyBinding& family, Invoke&& taken, CallFacts&& facts,
              const std::string& lane, ArgStatus&& read, std::unique_ptr<RowWork>&& work,
              Answers answers);

template <class Context, class Args, class Body>
class ReturningWork final : public RowWork {
 public:
  static constexpr Answers answers = Answers::returned;
  explicit ReturningWork(Context& context) : context_(context) {}
  void run(const Responder& responder, const CallFacts& facts) override {
    deliver(responder, run_body<Body>(context_, std::move(args), facts));
  }
  Args args{};

 private:
  Context& context_;
};

template <class Context, class Args, class Body>
class LaterWork final : public RowWork {
 public:
  static constexpr Answers answers = Answers::later;
  explicit LaterWork(Context& context) : context_(context) {}
  void run(const Responder& responder, const CallFacts& facts) override {
    run_later_body<Body>(context_, std::move(args), facts, Reply(responder));
  }
  Args args{};

 private:
  Context& context_;
};

// A row without a check of its caller before decoding.
struct NoCallerCheck {};

// The caller checked (when the row has a check), then the arguments read into
// `args`; a refusal is answered as a decoding failure is.
template <class Check, class Context, class Args>
ArgStatus check_then_read(Context& context, const CallFacts& facts, const Invoke& call,
                          Args& args) {
  if constexpr (!std::is_same_v<Check, NoCallerCheck>) {
    Check check;
    if (auto admitted = check(context, facts); !admitted)
      return core::fail(core::Json(std::move(admitted).error()));
  }
  return read_args(ArgReader(call.payload, call.command, &call.repeated_keys,
                             call.payload_text ? &*call.payload_text : nullptr),
                   args);
}

// The generic adapter of a row: `Work` (ReturningWork or LaterWork) holds the
// arguments and runs the body.
template <class Context, class Args, class Work, class Check = NoCallerCheck>
void handle(const CommandRow& row, const FamilyBinding& family, Invoke&& call) {
  Context& context = *static_cast<Context*>(family.context);
  CallFacts facts = take_facts(call);
  auto work = std::make_unique<Work>(context);
  ArgStatus read = check_then_read<Check>(context, facts, call, work->args);
  std::string lane;  // empty when the arguments failed: that answer runs unordered
  if (read) {
    if constexpr (HasArrival<Context, Args>) on_arrival(context, work->args, facts);
    if constexpr (HasLane<Args>) lane = lane_of(work->args);
  }
  dispatch(row, family, std::move(call), std::move(facts), lane, std::move(read), std::move(work),
           Work::answers);
}

template <class Context>
core::Result<FamilyBinding> bind_registered(App* app) {
  if constexpr (std::is_same_v<Context, NoContext>) {
    static NoContext none;  // stateless: nothing to own
    return FamilyBinding{&none, nullptr, nullptr};
  } else {
    if (app == nullptr) return core::fail(std::string(type_name<Context>()) + " (no app)");
    Context* context = TRY(registered<Context>(*app));
    return FamilyBinding{context, nullptr, nullptr};
  }
}

[[noreturn]] void fatal_lane_row(std::string_view name);

template <class Context, class Run>
void run_in_lane(void* context, const std::string& lane, std::function<void()> task) {
  Run run;
  run(*static_cast<Context*>(context), lane, std::move(task));
}

}  // namespace row_detail

// A family's rows, declared in its `<family>_ipc.cpp`:
//
//   shell::CommandFamily debug_log_family() {
//     return shell::Family<shell::NoContext>("debug_log")
//         .row<DebugLogArgs>("debug_log", shell::RunsOn::arrival,
//                            [](shell::NoContext&, DebugLogArgs args) -> core::Result<core::Json> {
//                              debug_log(args.msg);
//                              return core::Json(nullptr);
//                            })
//         .done();
//   }
//
// A body answers core::Result<core::Json> (a failure is its text),
// core::Result<core::Json, core::Json> (a failure record),
// core::Result<JsonText> or core::Result<Bytes> (its failure a text or a
// record); a `later_row` body returns
// nothing and answers through the Reply it is given.
//
// Bodies are lambdas without captures: everything they use comes from the
// context, the arguments or the call's facts. The context is, unless
// `resolved_by` says otherwise, the app's registered state of type Context.
template <class Context>
class Family {
 public:
  explicit Family(std::string_view name) {
    family_.name = name;
    family_.bind = &row_detail::bind_registered<Context>;
  }

  // A context made from the app once (a record of the states the family
  // uses): `make` returns the context or the text of what is missing.
  template <class Make>
  Family& resolved_by(Make) {
    static_assert(std::is_empty_v<Make> && std::is_default_constructible_v<Make>,
                  "a resolver captures nothing");
    family_.bind = [](App* app) -> core::Result<FamilyBinding> {
      if (app == nullptr) return core::fail(std::string(type_name<Context>()) + " (no app)");
      Make make;
      core::Result<Context> made = make(*app);
      if (!made) return core::fail(std::move(made).error());
      auto owned = std::make_shared<Context>(std::move(*made));
      Context* context = owned.get();
      return FamilyBinding{context, std::move(owned), nullptr};
    };
    return *this;
  }

  // The family's own answer while its context is missing (a failure record
  // the page reads): `answer(command, missing) -> core::Json`.
  template <class Answer>
  Family& unresolved(Answer) {
    static_assert(std::is_empty_v<Answer> && std::is_default_constructible_v<Answer>,
                  "an answer captures nothing");
    family_.unresolved = [](std::string_view command, std::string_view missing) -> core::Json {
      Answer answer;
      return answer(command, missing);
    };
    return *this;
  }

  // The family's own answer to a body that threw off the main thread (a
  // failure record the page reads): `answer(command, what) -> core::Json`.
  template <class Answer>
  Family& fault(Answer) {
    static_assert(std::is_empty_v<Answer> && std::is_default_constructible_v<Answer>,
                  "an answer captures nothing");
    family_.fault = [](std::string_view command, std::string_view what) -> core::Json {
      Answer answer;
      return answer(command, what);
    };
    return *this;
  }

  // The family's lanes, for its RunsOn::lane rows: `run(context, lane, task)`.
  template <class Run>
  Family& lanes(Run) {
    static_assert(std::is_empty_v<Run> && std::is_default_constructible_v<Run>,
                  "a lane runner captures nothing");
    family_.lanes = &row_detail::run_in_lane<Context, Run>;
    return *this;
  }

  // A row of the main thread, the runtime or the blocking pool.
  template <class Args, class Body>
  Family& row(std::string_view name, RunsOn where, Body) {
    static_assert(std::is_empty_v<Body> && std::is_default_constructible_v<Body>,
                  "a row's body captures nothing");
    static_assert(std::is_default_constructible_v<Args>, "an argument record is a plain struct");
    if (where == RunsOn::lane) row_detail::fatal_lane_row(name);
    family_.rows.push_back(CommandRow{
        name, where,
        &row_detail::handle<Context, Args, row_detail::ReturningWork<Context, Args, Body>>});
    return *this;
  }

  // A row whose caller is checked before its arguments are read (a payload
  // that only one page may make the main thread read): `check(context,
  // facts)` returns core::Status or core::Result<void, core::Json>, and a
  // refusal is the answer, given where a decoding failure would be.
  template <class Args, class Check, class Body>
  Family& checked_row(std::string_view name, RunsOn where, Check, Body) {
    static_assert(std::is_empty_v<Check> && std::is_default_constructible_v<Check>,
                  "a row's check captures nothing");
    static_assert(std::is_empty_v<Body> && std::is_default_constructible_v<Body>,
                  "a row's body captures nothing");
    static_assert(std::is_default_constructible_v<Args>, "an argument record is a plain struct");
    if (where == RunsOn::lane) row_detail::fatal_lane_row(name);
    family_.rows.push_back(CommandRow{
        name, where,
        &row_detail::handle<Context, Args, row_detail::ReturningWork<Context, Args, Body>, Check>});
    return *this;
  }

  // A row whose body answers later through its Reply (a timer, a callback)
  // instead of returning its answer; decoding failures and faults are
  // answered as for `row`.
  template <class Args, class Body>
  Family& later_row(std::string_view name, RunsOn where, Body) {
    static_assert(std::is_empty_v<Body> && std::is_default_constructible_v<Body>,
                  "a row's body captures nothing");
    static_assert(std::is_default_constructible_v<Args>, "an argument record is a plain struct");
    if (where == RunsOn::lane) row_detail::fatal_lane_row(name);
    family_.rows.push_back(
        CommandRow{name, where,
                   &row_detail::handle<Context, Args, row_detail::LaterWork<Context, Args, Body>>});
    return *this;
  }

  // A row of the family's lanes: lane_of(args) names its lane.
  template <class Args, class Body>
  Family& lane_row(std::string_view name, Body) {
    static_assert(std::is_empty_v<Body> && std::is_default_constructible_v<Body>,
                  "a row's body captures nothing");
    static_assert(row_detail::HasLane<Args>,
                  "a lane row's arguments name their lane: lane_of(const Args&)");
    family_.rows.push_back(CommandRow{
        name, RunsOn::lane,
        &row_detail::handle<Context, Args, row_detail::ReturningWork<Context, Args, Body>>});
    return *this;
  }

  // A lane row whose arguments reach read_args as their JSON text when the
  // call came as text: a large list read straight into its records.
  template <class Args, class Body>
  Family& lane_row_from_text(std::string_view name, Body body) {
    lane_row<Args>(name, body);
    family_.rows.back().reads_text = true;
    return *this;
  }

  CommandFamily done() {
    for (const CommandRow& row : family_.rows) {
      if (row.runs_on == RunsOn::lane && family_.lanes == nullptr)
        row_detail::fatal_lane_row(row.name);
    }
    return std::move(family_);
  }

 private:
  CommandFamily family_;
};

}  // namespace shell
