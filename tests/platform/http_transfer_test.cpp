#include "src/platform/http_transfer.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "src/platform/http_client_rules.h"

namespace {

using namespace platform::http;

using Log = std::vector<std::string>;

std::string kind_name(TransferErrorKind kind) {
  switch (kind) {
    case TransferErrorKind::builder:
      return "builder";
    case TransferErrorKind::request:
      return "request";
    case TransferErrorKind::redirect:
      return "redirect";
    case TransferErrorKind::body:
      return "body";
    case TransferErrorKind::decode:
      return "decode";
    case TransferErrorKind::cancelled:
      return "cancelled";
  }
  return "?";
}

std::string error_word(const TransferError& error) {
  return kind_name(error.kind) + "/" +
         (error.causes.empty() ? std::string() : error.causes.front());
}

TransferRequest get_request() {
  TransferRequest request;
  request.method = "GET";
  request.url = "http://h.test/";
  return request;
}

// A backend that moves no byte itself: each step of a script is an event it
// reports, and what the state asks of it is written to the log.
class ScriptedTransfer final : public TransferState {
 public:
  ScriptedTransfer(std::size_t bound, std::shared_ptr<Log> log)
      : TransferState(
            get_request(),
            [log](std::shared_ptr<Transfer>, core::Result<ResponseHead, TransferError> head) {
              log->push_back(head ? "head:" + std::to_string(head->status)
                                  : "head:" + error_word(head.error()));
            },
            bound, [log] { log->push_back("pause"); }),
        log_(std::move(log)) {}

 protected:
  void room_made() override { log_->push_back("room"); }
  void cancel_requested() override { log_->push_back("stop"); }

 private:
  std::shared_ptr<Log> log_;
};

// Runs the steps, each with the callbacks it owes run after it as a backend
// would, and answers the log joined by spaces.
std::string run_script(std::string_view script, std::size_t bound) {
  auto log = std::make_shared<Log>();
  auto state = std::make_shared<ScriptedTransfer>(bound, log);
  const EngineSettings settings;
  auto reader = [log](core::Result<std::optional<std::string>, TransferError> chunk) {
    if (!chunk) {
      log->push_back("fail:" + error_word(chunk.error()));
    } else {
      log->push_back(*chunk ? "chunk:" + **chunk : "end");
    }
  };
  while (!script.empty()) {
    const auto space = script.find(' ');
    const std::string_view step = script.substr(0, space);
    script = space == std::string_view::npos ? std::string_view() : script.substr(space + 1);
    Deliveries owed;
    if (step == "head") {
      state->deliver_head(ResponseHead{200, {}, "http://h.test/"}, owed);
    } else if (step == "head-fails") {
      state->deliver_head(core::fail(transfer_error(TransferErrorKind::request, {"refused"})),
                          owed);
    } else if (step.starts_with("block:")) {
      const BlockFate fate = state->offer_block(step.substr(6), owed);
      if (fate == BlockFate::full) log->push_back("full");
      if (fate == BlockFate::cancelled) log->push_back("refused");
    } else if (step == "end") {
      state->finish(std::nullopt, owed);
    } else if (step == "fail") {
      state->finish(transfer_error(TransferErrorKind::body, {"reset"}), owed);
    } else if (step == "read") {
      state->read(reader);
    } else if (step == "cancel") {
      state->cancel();
    } else if (step == "stopped") {
      state->stopped("the HTTP client stopped", owed);
    } else if (step == "resume") {
      if (state->resume_if_room()) log->push_back("resumed");
    } else if (step == "drained") {
      log->push_back(state->body_drained() ? "drained" : "not-drained");
    } else {
      ADD_FAILURE() << "unknown step " << step;
    }
    run_deliveries(settings, owed);
  }
  std::string joined;
  for (const auto& entry : *log) joined += (joined.empty() ? "" : " ") + entry;
  return joined;
}

struct ScriptCase {
  std::string script;
  std::string expected;
  std::size_t bound = 1024;
};

void expect_scripts(const std::vector<ScriptCase>& cases) {
  for (const auto& c : cases) EXPECT_EQ(run_script(c.script, c.bound), c.expected) << c.script;
}

TEST(HttpTransferState, TheHeadIsAnsweredOnce) {
  expect_scripts({
      // A second head neither reaches the owner nor fails the body the first one opened.
      {"head head-fails block:a read end read", "head:200 chunk:a end"},
      {"head head", "head:200"},
      {"head-fails head read", "head:request/refused fail:request/refused"},
      {"end", "head:request/no response head"},
      {"fail", "head:body/reset"},
      // A cancel answers the head; one the backend reports afterwards is not handed out.
      {"cancel stopped head", "stop head:cancelled/cancelled"},
      {"cancel head stopped", "stop head:cancelled/cancelled"},
      {"stopped head", "head:cancelled/the HTTP client stopped"},
  });
}

TEST(HttpTransferState, ReadersGetTheBlocksInOrderThenTheEndOrTheFailure) {
  expect_scripts({
      {"head read block:a read block:b end read read", "head:200 chunk:a chunk:b end end"},
      {"head block:a block:b read end read", "head:200 chunk:ab end"},
      {"head read read block:a end", "head:200 chunk:a end"},
      // Blocks that arrived before a failure are handed out first.
      {"head block:a fail read read", "head:200 chunk:a fail:body/reset"},
      {"head read fail", "head:200 fail:body/reset"},
      {"head block:a end drained read drained read drained",
       "head:200 not-drained chunk:a drained end drained"},
      {"head block:a fail drained", "head:200 not-drained"},
  });
}

TEST(HttpTransferState, AFullQueuePausesTheTransferUntilAReaderMakesRoom) {
  expect_scripts({
      {"head block:ab block:c block:c read resume block:c read",
       "head:200 full pause full room chunk:ab resumed chunk:c", 2},
      {"head block:ab block:c resume", "head:200 full pause", 2},
      // A block joins what is queued only up to the bound, so a reader frees room block by block.
      {"head block:a block:bc read read", "head:200 chunk:a chunk:bc", 2},
      // A reader already waiting takes the block whatever the bound.
      {"head read block:a", "head:200 chunk:a", 0},
      {"head block:ab block:c cancel resume", "head:200 full pause stop", 2},
  });
}

TEST(HttpTransferState, ACancelDropsWhatIsQueuedAndFailsWhatFollows) {
  expect_scripts({
      {"head read cancel stopped read",
       "head:200 stop fail:cancelled/cancelled fail:cancelled/cancelled"},
      // Even a body that had ended: what was queued is gone, so the end is not reported.
      {"head block:a end cancel read drained",
       "head:200 stop fail:cancelled/cancelled not-drained"},
      {"head read cancel end", "head:200 stop fail:cancelled/cancelled"},
      {"head cancel block:a", "head:200 stop refused"},
      {"head cancel cancel", "head:200 stop"},
      {"head block:a fail cancel read", "head:200 stop fail:body/reset"},
      // Stopped by the engine: the owner's cancel afterwards asks nothing more of the backend.
      {"head read stopped cancel read",
       "head:200 fail:cancelled/the HTTP client stopped fail:cancelled/the HTTP client stopped"},
  });
}

TEST(HttpTransferState, ABlockingBackendWaitsForRoomUntilAReadOrACancel) {
  struct Case {
    std::string step;
    bool moves_on;
  };
  const Case cases[] = {{"read", true}, {"cancel", false}};
  for (const auto& c : cases) {
    auto log = std::make_shared<Log>();
    auto state = std::make_shared<ScriptedTransfer>(2, log);
    Deliveries owed;
    state->deliver_head(ResponseHead{200, {}, "http://h.test/"}, owed);
    ASSERT_EQ(state->offer_block("ab", owed), BlockFate::taken);
    ASSERT_EQ(state->offer_block("c", owed), BlockFate::full);
    EXPECT_TRUE(state->stats().paused);
    std::optional<bool> moved;
    std::thread backend([&] { moved = state->wait_for_room(); });
    if (c.step == "read") {
      state->read([](const auto&) {});
    } else {
      state->cancel();
    }
    backend.join();
    EXPECT_EQ(moved, c.moves_on) << c.step;
    EXPECT_FALSE(state->stats().paused) << c.step;
    EXPECT_EQ(state->offer_block("c", owed), c.moves_on ? BlockFate::taken : BlockFate::cancelled)
        << c.step;
  }
}

TEST(HttpTransferState, AFinalHeadIsJudgedAgainstTheRedirectLimit) {
  struct Case {
    std::optional<std::uint64_t> limit;
    std::uint64_t followed;
    int status;
    std::optional<std::string> location;
    std::string expected;
  };
  const Case cases[] = {
      {std::nullopt, 0, 302, "/next", "follow:302 http://h.test/next"},
      {std::nullopt, 9, 301, "other", "follow:301 http://h.test/other"},
      {std::nullopt, 10, 302, "/next", "error:redirect/too many redirects"},
      {2, 2, 308, "/next", "error:redirect/too many redirects"},
      {0, 0, 302, "/next", "head:302 http://h.test/"},
      {std::nullopt, 0, 302, std::nullopt, "head:302 http://h.test/"},
      {std::nullopt, 0, 200, "/next", "head:200 http://h.test/"},
      {std::nullopt, 0, 307, "ftp://h.test/file",
       "error:redirect/redirect to an unsupported scheme"},
      {std::nullopt, 0, 303, "http://[bad", "error:redirect/invalid redirect location"},
  };
  for (const auto& c : cases) {
    auto state = std::make_shared<ScriptedTransfer>(1024, std::make_shared<Log>());
    state->request().max_redirections = c.limit;
    for (std::uint64_t i = 0; i < c.followed; ++i) state->follow(Redirect{"http://h.test/", 307});
    EXPECT_EQ(state->stats().redirects, c.followed);
    HeaderList headers = {{"x-other", "1"}};
    if (c.location) headers.emplace_back("location", *c.location);
    const HeadStep step = state->judge_head(c.status, headers);
    std::string seen;
    if (const auto* head = std::get_if<ResponseHead>(&step)) {
      seen = "head:" + std::to_string(head->status) + " " + head->url;
      EXPECT_EQ(head->headers, headers);
    } else if (const auto* redirect = std::get_if<Redirect>(&step)) {
      seen = "follow:" + std::to_string(redirect->status) + " " + redirect->target;
    } else {
      seen = "error:" + error_word(std::get<TransferError>(step));
    }
    EXPECT_EQ(seen, c.expected) << c.status << " " << c.location.value_or("-") << " after "
                                << c.followed;
  }
}

// Each case is read as libcurl hands a block (a line at a time, CRLF or bare
// LF) and as WinHTTP does (the whole block as one text): the same headers.
TEST(HttpTransferState, HeaderValuesAreTrimmedOfSpaceAndTabOnly) {
  struct Case {
    std::vector<std::string> lines;
    HeaderList expected;
  };
  const Case cases[] = {
      {{"X-A: one"}, {{"x-a", "one"}}},
      {{"X-A:one"}, {{"x-a", "one"}}},
      {{"X-A: \t one two \t "}, {{"x-a", "one two"}}},
      {{"X-Empty:", "X-Blank:  \t"}, {{"x-empty", ""}, {"x-blank", ""}}},
      // No other white space is optional white space.
      {{"X-A: a\xc2\xa0"}, {{"x-a", "a\xc2\xa0"}}},
      {{"X-A: \x0b"
        "a\x0c"},
       {{"x-a",
         "\x0b"
         "a\x0c"}}},
      // A CR left inside a value counts as a space.
      {{"X-A: a\r"}, {{"x-a", "a"}}},
      {{"X-A: a\rb"}, {{"x-a", "a b"}}},
      // Folded lines continue the value; before the first field they are dropped.
      {{"X-A: a", " b", "\tc"}, {{"x-a", "a b c"}}},
      {{"X-A:", "  b"}, {{"x-a", "b"}}},
      {{"  stray: 1", "X-A: a"}, {{"x-a", "a"}}},
      {{"X-A: 1", "X-B: 2", "x-a: 3"}, {{"x-a", "1"}, {"x-a", "3"}, {"x-b", "2"}}},
      {{"no colon", "X-A: a"}, {{"x-a", "a"}}},
      {{"X-A: caf\xe9"}, {{"x-a", "caf\xef\xbf\xbd"}}},
      // A status line starts the block again, as an interim response's does.
      {{"X-Old: 1", "HTTP/1.1 200 OK", "X-New: 2"}, {{"x-new", "2"}}},
  };
  for (const auto& c : cases) {
    std::string label;
    for (const auto& line : c.lines) label += "[" + line + "]";
    for (const std::string_view ending : {"\r\n", "\n"}) {
      HeaderBlock block;
      EXPECT_FALSE(block.add_line("HTTP/1.1 200 OK" + std::string(ending)));
      for (const auto& line : c.lines)
        EXPECT_FALSE(block.add_line(line + std::string(ending))) << label;
      EXPECT_TRUE(block.add_line(ending)) << label;
      EXPECT_EQ(block.headers(), c.expected)
          << label << (ending == "\n" ? " with LF" : " with CRLF");
    }
    std::string raw = "HTTP/1.1 200 OK\r\n";
    for (const auto& line : c.lines) raw += line + "\r\n";
    EXPECT_EQ(parse_header_block(raw + "\r\n"), c.expected) << label << " as one block";
  }
}

TEST(HttpTransferState, ABlankLineEndsTheHeaderBlock) {
  struct Case {
    std::string raw;
    HeaderList expected;
  };
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\nA: 1\r\n\r\nB: 2\r\n", {{"a", "1"}}},
      {"HTTP/1.1 200 OK\nA: 1\n\nB: 2\n", {{"a", "1"}}},
      {"HTTP/2 204\r\nA: 1", {{"a", "1"}}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_header_block(c.raw), c.expected) << c.raw;
  HeaderBlock block;
  EXPECT_TRUE(block.add_line(""));
  EXPECT_TRUE(block.add_line("\r"));
}

}  // namespace
