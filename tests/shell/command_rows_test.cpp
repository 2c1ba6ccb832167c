// A family of rows on every kind of thread, answered through a real app on
// the fake webview: where each body runs, what the page gets back, and the
// one failure text of each kind.
#include "src/shell/command_rows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "src/shell/builder.h"
#include "src/shell/channel.h"
#include "tests/shell/harness.h"

namespace shell {
namespace {

// What the rows use: where each ran and the lane each asked for.
struct RowsContext {
  std::mutex mutex;
  std::vector<std::string> lanes;         // in the order tasks reached the lane runner
  std::thread::id arrival_thread;         // where the last on_arrival ran
  std::string admitted_webview = "main";  // the only caller of the checked rows
  App* app = nullptr;                     // for the rows that emit
};

constexpr std::string_view noticed_event = "rows://noticed";

struct EchoArgs {
  std::string text;
  std::optional<std::uint32_t> count;
  std::thread::id arrived_on;
};
ArgStatus read_args(const ArgReader& in, EchoArgs& args) {
  return in.read({{"text", args.text}, {"count", args.count}});
}
void on_arrival(RowsContext&, EchoArgs& args, const CallFacts&) {
  args.arrived_on = std::this_thread::get_id();
}
std::string lane_of(const EchoArgs& args) {
  return "lane-" + args.text;
}

// The arguments as the page sent them, for an engine that reads them itself.
struct WholeArgs {
  core::Json arguments;
};
ArgStatus read_args(const ArgReader& in, WholeArgs& args) {
  if (const core::Json* sent = in.arguments()) args.arguments = *sent;
  return {};
}

std::string thread_text(std::thread::id id) {
  std::ostringstream text;
  text << id;
  return text.str();
}

// {text, count, thread the body ran on, thread the call arrived on}.
core::Result<core::Json> echo(RowsContext&, EchoArgs args) {
  core::Json reply = core::Json::object();
  reply["text"] = args.text;
  reply["count"] = args.count ? core::Json(*args.count) : core::Json(nullptr);
  reply["ranOn"] = thread_text(std::this_thread::get_id());
  reply["arrivedOn"] = thread_text(args.arrived_on);
  return reply;
}

constexpr auto admit_caller = [](RowsContext& context, const CallFacts& facts) -> core::Status {
  if (facts.webview_label != context.admitted_webview)
    return core::fail("refused " + facts.webview_label);
  return {};
};

constexpr auto echo_body = [](RowsContext& context, EchoArgs args) {
  return echo(context, std::move(args));
};

CommandFamily rows_family() {
  return Family<RowsContext>("rows")
      .lanes([](RowsContext& context, const std::string& lane, std::function<void()> task) {
        {
          std::lock_guard lock(context.mutex);
          context.lanes.push_back(lane);
        }
        std::thread(std::move(task)).detach();
      })
      .row<EchoArgs>("echo_here", RunsOn::arrival, echo_body)
      .row<EchoArgs>("echo_runtime", RunsOn::runtime, echo_body)
      .row<EchoArgs>("echo_pool", RunsOn::blocking_pool, echo_body)
      .lane_row<EchoArgs>("echo_lane", echo_body)
      .row<NoArgs>("facts", RunsOn::arrival,
                   [](RowsContext&, NoArgs, const CallFacts& facts) -> core::Result<core::Json> {
                     return core::Json{{"command", facts.command},
                                       {"window", facts.window_label},
                                       {"webview", facts.webview_label}};
                   })
      .row<WholeArgs>(
          "whole_arguments", RunsOn::arrival,
          [](RowsContext&, WholeArgs args) -> core::Result<core::Json> { return args.arguments; })
      .row<NoArgs>("fails_with_text", RunsOn::blocking_pool,
                   [](RowsContext&, NoArgs) -> core::Result<core::Json> {
                     return core::fail("no such thing");
                   })
      .row<NoArgs>("fails_with_record", RunsOn::arrival,
                   [](RowsContext&, NoArgs) -> core::Result<core::Json, core::Json> {
                     return core::fail(core::Json{{"kind", "gone"}});
                   })
      .row<NoArgs>(
          "answers_text", RunsOn::blocking_pool,
          [](RowsContext&, NoArgs) -> core::Result<JsonText> { return JsonText{R"([1,2])"}; })
      .row<NoArgs>("throws_on_pool", RunsOn::blocking_pool,
                   [](RowsContext&, NoArgs) -> core::Result<core::Json> {
                     throw std::runtime_error("boom");
                   })
      .row<NoArgs>("throws_in_task", RunsOn::runtime,
                   [](RowsContext&, NoArgs) -> core::Result<core::Json> {
                     throw std::runtime_error("bang");
                   })
      .later_row<EchoArgs>(
          "echo_later", RunsOn::runtime,
          [](RowsContext& context, EchoArgs args, Reply reply) {
            // Answered from a thread of its own once the body has returned.
            std::thread([reply, answer = echo(context, std::move(args))]() mutable {
              reply(std::move(answer));
            }).detach();
          })
      .later_row<NoArgs>(
          "later_facts", RunsOn::arrival,
          [](RowsContext&, NoArgs, const CallFacts& facts, Reply reply) {
            reply(core::Json{{"command", facts.command}, {"window", facts.window_label}});
          })
      .later_row<NoArgs>("later_fails", RunsOn::blocking_pool,
                         [](RowsContext&, NoArgs, Reply reply) { reply(core::fail("not now")); })
      .later_row<NoArgs>("later_throws", RunsOn::blocking_pool,
                         [](RowsContext&, NoArgs, Reply) { throw std::runtime_error("boom"); })
      .later_row<NoArgs>("later_drops", RunsOn::runtime, [](RowsContext&, NoArgs, Reply) {})
      // Events every page hears, emitted by the body before it answers.
      .row<NoArgs>("emits_then_answers", RunsOn::blocking_pool,
                   [](RowsContext& context, NoArgs) -> core::Result<core::Json> {
                     EXPECT_TRUE(context.app->emit_with_answer(noticed_event, "first"));
                     EXPECT_TRUE(context.app->emit_with_answer(noticed_event, "second"));
                     return core::Json("answered");
                   })
      .row<NoArgs>("emits_then_throws", RunsOn::runtime,
                   [](RowsContext& context, NoArgs) -> core::Result<core::Json> {
                     EXPECT_TRUE(context.app->emit_with_answer(noticed_event, "first"));
                     throw std::runtime_error("bang");
                   })
      .later_row<NoArgs>("emits_then_answers_later", RunsOn::blocking_pool,
                         [](RowsContext& context, NoArgs, Reply reply) {
                           EXPECT_TRUE(context.app->emit_with_answer(noticed_event, "first"));
                           std::thread([reply] { reply(core::Json("answered")); }).detach();
                         })
      // Progress as the body runs goes at once, not with the answer.
      .row<NoArgs>("emits_progress_then_answers", RunsOn::blocking_pool,
                   [](RowsContext& context, NoArgs) -> core::Result<core::Json> {
                     EXPECT_TRUE(context.app->emit(noticed_event, "first"));
                     return core::Json("answered");
                   })
      .checked_row<EchoArgs>("checked_echo_here", RunsOn::arrival, admit_caller, echo_body)
      .checked_row<EchoArgs>("checked_echo_pool", RunsOn::blocking_pool, admit_caller, echo_body)
      // A fault after the answer leaves the answer as it was.
      .later_row<NoArgs>("later_record_then_throws", RunsOn::blocking_pool,
                         [](RowsContext&, NoArgs, Reply reply) {
                           reply.respond(core::fail(core::Json{{"stage", "write"}}));
                           throw std::runtime_error("after");
                         })
      .done();
}

// A context made from the app once: counts how often it was made.
std::atomic<int> made_contexts{0};
struct MadeContext {
  int serial = 0;
};
CommandFamily made_family() {
  return Family<MadeContext>("made")
      .resolved_by([](App&) -> core::Result<MadeContext> { return MadeContext{++made_contexts}; })
      .fault([](std::string_view command, std::string_view what) -> core::Json {
        return core::Json{{"command", command}, {"fault", what}};
      })
      .row<NoArgs>("made_serial", RunsOn::arrival,
                   [](MadeContext& context, NoArgs) -> core::Result<core::Json> {
                     return core::Json(context.serial);
                   })
      .row<NoArgs>("made_throws", RunsOn::blocking_pool,
                   [](MadeContext&, NoArgs) -> core::Result<core::Json> {
                     throw std::runtime_error("crash");
                   })
      .done();
}

struct Unregistered {};
CommandFamily unregistered_family() {
  return Family<Unregistered>("unregistered")
      .row<NoArgs>(
          "needs_unregistered", RunsOn::blocking_pool,
          [](Unregistered&, NoArgs) -> core::Result<core::Json> { return core::Json(nullptr); })
      .done();
}

// A family whose page reads a record of its own while it is not ready.
struct AlsoUnregistered {};
CommandFamily record_family() {
  return Family<AlsoUnregistered>("record")
      .unresolved([](std::string_view command, std::string_view) -> core::Json {
        return core::Json{{"command", command}, {"reason", "not ready"}};
      })
      .row<NoArgs>(
          "needs_unregistered_record", RunsOn::arrival,
          [](AlsoUnregistered&, NoArgs) -> core::Result<core::Json> { return core::Json(nullptr); })
      .done();
}

// A family that streams to the calling page through the channel its call names.
struct PageContext {
  App& app;
};
struct StreamArgs {
  std::string on_event;
  std::uint32_t total = 0;
};
ArgStatus read_args(const ArgReader& in, StreamArgs& args) {
  return in.read({{"onEvent", args.on_event}, {"total", args.total}});
}
CommandFamily channel_family() {
  return Family<PageContext>("channel")
      .resolved_by([](App& app) -> core::Result<PageContext> { return PageContext{app}; })
      .row<StreamArgs>("stream_to_page", RunsOn::blocking_pool,
                       [](PageContext& context, StreamArgs args,
                          const CallFacts& facts) -> core::Result<core::Json> {
                         const Channel channel =
                             TRY(call_channel(context.app, facts, args.on_event));
                         for (std::uint32_t n = 0; n < args.total; ++n)
                           TRY(channel.send(core::Json{{"n", n}}));
                         return core::Json(args.total);
                       })
      .done();
}

// The app's command handler over the families, as the program's router
// does it: find the row, resolve its family once, let the row answer.
struct RowsHandler {
  std::vector<CommandFamily> families{rows_family(), made_family(), unregistered_family(),
                                      record_family(), channel_family()};
  std::unique_ptr<FamilyBindings> bindings = std::make_unique<FamilyBindings>();

  bool operator()(Invoke& call) {
    for (std::size_t index = 0; index < families.size(); ++index) {
      for (const CommandRow& row : families[index].rows) {
        if (row.name != call.command) continue;
        auto binding = bindings->resolve(index, families[index], *call.app);
        if (!binding) {
          call.responder.reject(unresolved_answer(families[index], call.command, binding.error()));
        } else {
          row.handle(row, **binding, std::move(call));
        }
        return true;
      }
    }
    return false;
  }
};

class CommandRowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Builder builder;
    builder.admission(test::admit_all_except());
    builder.manage<RowsContext>();
    auto handler = std::make_shared<RowsHandler>();
    builder.invoke_handler([handler](Invoke& call) { return (*handler)(call); });
    harness_ = std::make_unique<test::Harness>(
        std::move(builder),
        std::vector<test::Harness::Surface>{{"main", "main"}, {"other", "other"}});
    context().app = harness_->app.get();
  }

  core::Json call(std::string_view command, core::Json payload = core::Json::object()) {
    return harness_->call(command, std::move(payload));
  }
  RowsContext& context() { return harness_->app->state<RowsContext>(); }
  std::string main_thread() const { return thread_text(std::this_thread::get_id()); }

  std::unique_ptr<test::Harness> harness_;
};

TEST_F(CommandRowsTest, EachRowRunsWhereItSaysAfterOneHop) {
  struct Case {
    std::string command;
    bool on_main_thread;
  };
  const Case cases[] = {
      {"echo_here", true},
      {"echo_runtime", false},
      {"echo_pool", false},
      {"echo_lane", false},
  };
  for (const Case& c : cases) {
    const core::Json answer = call(c.command, {{"text", "a"}, {"count", 3}});
    ASSERT_EQ(answer["ok"], true) << c.command << answer;
    EXPECT_EQ(answer["value"]["text"], "a") << c.command;
    EXPECT_EQ(answer["value"]["count"], 3) << c.command;
    EXPECT_EQ(answer["value"]["arrivedOn"], main_thread())
        << c.command << ": decoded where the call arrived";
    EXPECT_EQ(answer["value"]["ranOn"] == main_thread(), c.on_main_thread) << c.command;
  }
  std::lock_guard lock(context().mutex);
  EXPECT_EQ(context().lanes, std::vector<std::string>{"lane-a"});
}

TEST_F(CommandRowsTest, ArgumentFailuresAreTheDecodersTextsFromTheRowsThread) {
  struct Case {
    std::string command;
    core::Json payload;
    std::string text;
  };
  const Case cases[] = {
      {"echo_here", core::Json::object(),
       "invalid args `text` for command `echo_here`: command echo_here missing required key text"},
      {"echo_pool",
       {{"text", 5}},
       "invalid args `text` for command `echo_pool`: invalid type: integer `5`, expected a string"},
      {"echo_runtime",
       {{"text", "a"}, {"count", -1}},
       "invalid args `count` for command `echo_runtime`: invalid value: integer `-1`, expected "
       "u32"},
      {"echo_lane",
       {{"text", nullptr}},
       "invalid args `text` for command `echo_lane`: invalid type: null, expected a string"},
  };
  for (const Case& c : cases) {
    const core::Json answer = call(c.command, c.payload);
    EXPECT_EQ(answer["ok"], false) << c.command;
    EXPECT_EQ(answer["value"], c.text) << c.command;
  }
  // The lane row's failure ran unordered: no lane was named.
  std::lock_guard lock(context().mutex);
  EXPECT_EQ(context().lanes, std::vector<std::string>{""});
}

TEST_F(CommandRowsTest, EveryKindOfAnswerReachesThePage) {
  struct Case {
    std::string command;
    bool ok;
    core::Json value;
  };
  const Case cases[] = {
      // The page's reader sorts members by key.
      {"facts", true, {{"command", "facts"}, {"webview", "main"}, {"window", "main"}}},
      {"fails_with_text", false, "no such thing"},
      {"fails_with_record", false, {{"kind", "gone"}}},
      {"answers_text", true, core::Json::array({1, 2})},
      {"throws_on_pool", false, "run throws_on_pool blocking worker: boom"},
      {"throws_in_task", false, "run throws_in_task task: bang"},
      {"needs_unregistered", false,
       "`needs_unregistered` needs " + std::string(type_name<Unregistered>()) + ", not registered"},
      {"made_throws", false, {{"command", "made_throws"}, {"fault", "crash"}}},
      {"needs_unregistered_record",
       false,
       {{"command", "needs_unregistered_record"}, {"reason", "not ready"}}},
  };
  for (const Case& c : cases) {
    const core::Json answer = call(c.command);
    EXPECT_EQ(answer["ok"], c.ok) << c.command;
    EXPECT_EQ(answer["value"], c.value) << c.command;
  }
}

// What the caller's page receives until the answer, in order, as
// "<event payload>" or "answer <ok> <value>".
std::vector<std::string> texts_until_answer(test::Harness& harness, std::string_view command) {
  auto& page = harness.page("main");
  const std::uint64_t id = page.invoke(command, core::Json::object());
  std::vector<std::string> texts;
  bool answered = false;
  harness.app->run_until(
      [&] {
        for (const std::string& text : page.take_posted()) {
          const core::Json message = core::parse_json(text).value_or(core::Json());
          if (test::is_event(message, noticed_event)) {
            texts.push_back(message["payload"].get<std::string>());
          } else if (message.value("kind", "") == "answer" &&
                     message.value("id", std::uint64_t{0}) == id) {
            texts.push_back("answer " + core::write_json(message["ok"]) + " " +
                            core::write_json(message["value"]));
            answered = true;
          }
        }
        return answered;
      },
      test::wait_limit);
  return texts;
}

TEST_F(CommandRowsTest, EventsABodyEmitsToItsCallerGoWithTheAnswerInOneMessage) {
  for (const char* label : {"main", "other"}) {
    ASSERT_EQ(harness_->call("plugin:event|listen", {{"event", noticed_event}}, label)["ok"], true);
  }
  struct Case {
    std::string command;
    std::vector<std::string> texts;
    std::vector<std::size_t> together;  // the caller's posts of several texts
  };
  const Case cases[] = {
      {"emits_then_answers", {"first", "second", R"(answer true "answered")"}, {3}},
      {"emits_then_throws", {"first", R"(answer false "run emits_then_throws task: bang")"}, {2}},
      // Answered after the body returned: the event went at once, alone.
      {"emits_then_answers_later", {"first", R"(answer true "answered")"}, {}},
      {"emits_progress_then_answers", {"first", R"(answer true "answered")"}, {}},
  };
  std::size_t together_before = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(texts_until_answer(*harness_, c.command), c.texts) << c.command;
    const auto together = harness_->page("main").messages_posted_together();
    EXPECT_EQ(std::vector<std::size_t>(
                  together.begin() + static_cast<std::ptrdiff_t>(together_before), together.end()),
              c.together)
        << c.command;
    together_before = together.size();
    // The other page hears each event on its own, as ever.
    for (std::size_t heard = 0; heard + 1 < c.texts.size(); ++heard) {
      EXPECT_TRUE(harness_->next(harness_->page("other"), [](const core::Json& message) {
        return test::is_event(message, noticed_event);
      })) << c.command;
    }
  }
  EXPECT_TRUE(harness_->page("other").messages_posted_together().empty());
}

TEST_F(CommandRowsTest, ALaterRowAnswersThroughItsReply) {
  struct Case {
    std::string command;
    core::Json payload;
    bool ok;
    core::Json value;
  };
  const Case cases[] = {
      {"later_facts", core::Json::object(), true, {{"command", "later_facts"}, {"window", "main"}}},
      {"later_fails", core::Json::object(), false, "not now"},
      {"later_throws", core::Json::object(), false, "run later_throws blocking worker: boom"},
      {"later_drops", core::Json::object(), false,
       "Command later_drops was dropped without an answer"},
      {"later_record_then_throws", core::Json::object(), false, {{"stage", "write"}}},
      {"echo_later",
       {{"text", 5}},
       false,
       "invalid args `text` for command `echo_later`: invalid type: integer `5`, expected a "
       "string"},
  };
  for (const Case& c : cases) {
    const core::Json answer = call(c.command, c.payload);
    EXPECT_EQ(answer["ok"], c.ok) << c.command << answer;
    EXPECT_EQ(answer["value"], c.value) << c.command;
  }
  const core::Json later = call("echo_later", {{"text", "b"}});
  ASSERT_EQ(later["ok"], true) << later;
  EXPECT_EQ(later["value"]["text"], "b");
  EXPECT_EQ(later["value"]["arrivedOn"], main_thread()) << "decoded where the call arrived";
  EXPECT_NE(later["value"]["ranOn"], main_thread()) << "the body ran in a runtime task";
}

TEST_F(CommandRowsTest, ARecordMayTakeTheArgumentsWhole) {
  const core::Json sent{{"id", 7}, {"menu", core::Json::array({"a", "b"})}, {"note", nullptr}};
  const core::Json answer = call("whole_arguments", sent);
  ASSERT_EQ(answer["ok"], true) << answer;
  EXPECT_EQ(answer["value"], sent);
}

TEST_F(CommandRowsTest, ACheckedRowRefusesItsCallerBeforeReadingTheArguments) {
  struct Case {
    std::string command;
    std::string admitted;
    core::Json payload;
    bool ok;
    core::Json value;
  };
  const Case cases[] = {
      {"checked_echo_here", "main", {{"text", "a"}}, true, "a"},
      {"checked_echo_pool", "main", {{"text", "a"}}, true, "a"},
      {"checked_echo_here",
       "main",
       {{"text", 5}},
       false,
       "invalid args `text` for command `checked_echo_here`: invalid type: integer `5`, expected a "
       "string"},
      {"checked_echo_here", "other", {{"text", 5}}, false, "refused main"},
      {"checked_echo_pool", "other", {{"text", "a"}}, false, "refused main"},
  };
  for (const Case& c : cases) {
    context().admitted_webview = c.admitted;
    const core::Json answer = call(c.command, c.payload);
    EXPECT_EQ(answer["ok"], c.ok) << c.command << answer;
    if (c.ok) {
      EXPECT_EQ(answer["value"]["text"], c.value) << c.command;
    } else {
      EXPECT_EQ(answer["value"], c.value) << c.command;
    }
  }
}

TEST_F(CommandRowsTest, ABodyStreamsThroughTheChannelItsCallNames) {
  const core::Json answer = call("stream_to_page", {{"onEvent", "__CHANNEL__:7"}, {"total", 3}});
  ASSERT_EQ(answer["ok"], true) << answer;
  EXPECT_EQ(answer["value"], 3);
  std::vector<core::Json> messages;
  for (const std::string& text : harness_->page().take_posted()) {
    auto parsed = core::parse_json(text);
    ASSERT_TRUE(parsed);
    if ((*parsed)["kind"] == "channel") messages.push_back(*parsed);
  }
  ASSERT_EQ(messages.size(), 3u);
  for (std::size_t i = 0; i < messages.size(); ++i) {
    EXPECT_EQ(messages[i]["id"], 7);
    EXPECT_EQ(messages[i]["index"], i);
    EXPECT_EQ(messages[i]["message"]["n"], i);
  }
  struct Case {
    std::string handler;
    std::string error;
  };
  const Case cases[] = {
      {"events", "not a channel: events"},
      {"__CHANNEL__:x", "invalid channel id: __CHANNEL__:x"},
  };
  for (const Case& c : cases) {
    const core::Json refused = call("stream_to_page", {{"onEvent", c.handler}, {"total", 1}});
    EXPECT_EQ(refused["ok"], false) << c.handler;
    EXPECT_EQ(refused["value"], c.error) << c.handler;
  }
}

TEST_F(CommandRowsTest, AFamilysContextIsResolvedOnceForEveryCall) {
  const int before = made_contexts.load();
  const core::Json first = call("made_serial");
  const core::Json second = call("made_serial");
  EXPECT_EQ(made_contexts.load(), before + 1);
  EXPECT_EQ(first["value"], before + 1);
  EXPECT_EQ(second["value"], before + 1);
}

}  // namespace
}  // namespace shell
