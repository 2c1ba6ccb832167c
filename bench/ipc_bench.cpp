// IPC round trips through the shell: the page's call, admission, dispatch, the
// command and the answer back to the page. On the fake webview (the shell's
// own cost) and in headless Chromium (what a page sees).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bench/beside_floor.h"
#include "src/platform/webview.h"
#include "src/shell/asset_source.h"
#include "src/shell/builder.h"
#include "src/shell/testing/fake_webview.h"
#include "tests/support/scripted_http_server.h"

namespace {

constexpr std::chrono::milliseconds wait_limit{30000};

shell::Service bench_service() {
  shell::Service service("bench");
  service.command("echo", shell::CommandMode::sync, [](shell::Invoke call) {
    call.responder.resolve(call.arguments()->value("text", std::string()));
  });
  // One direction each: the text in and its length out, or a length in and that many bytes out.
  service.command("sink", shell::CommandMode::sync, [](shell::Invoke call) {
    call.responder.resolve(call.arguments()->value("text", std::string()).size());
  });
  service.command("source", shell::CommandMode::sync, [](shell::Invoke call) {
    const core::Json& bytes = (*call.arguments())["bytes"];
    call.responder.resolve(
        std::string(bytes.is_number_unsigned() ? bytes.get<std::size_t>() : 0, 'x'));
  });
  // Bytes in, the same bytes out.
  service.command("echo_bytes", shell::CommandMode::sync, [](shell::Invoke call) {
    const shell::RawBytes* bytes = call.bytes();
    call.responder.resolve_bytes(bytes ? bytes->bytes : std::string());
  });
  service.command("echo_async", shell::CommandMode::async, [](shell::Invoke call) {
    call.responder.resolve(call.arguments()->value("text", std::string()));
  });
  return service;
}

std::optional<std::vector<shell::Grant>> admit(const shell::AdmissionRequest&) {
  return std::vector<shell::Grant>{shell::Grant{}};
}

// An app on the fake webview, its page counting the posts it receives.
struct FakeApp {
  std::shared_ptr<shell::testing::FakeWebviewEnvironment> environment;
  std::shared_ptr<shell::App> app;
  std::shared_ptr<shell::testing::FakeWebview> page;
  std::atomic<std::uint64_t> posts{0};

  struct Waker {
    std::mutex mutex;
    shell::App* app = nullptr;  // guarded by mutex
  };
  std::shared_ptr<Waker> waker = std::make_shared<Waker>();

  FakeApp() {
    shell::Builder builder;
    builder.admission(admit)
        .service(bench_service())
        .webview_environment({}, shell::testing::FakeWebviewEnvironment::factory(&environment));
    app = *builder.build();
    waker->app = app.get();
    (void)app->create_window(shell::WindowOptions{"main", "Main", {}, {800, 600}, true});
    (void)app->create_webview("main", shell::WebviewConfig{"main", "/index.html", {}, {}});
    page = environment->webview("main");
    page->set_post_observer([this, waker = waker] {
      posts.fetch_add(1);
      std::lock_guard lock(waker->mutex);
      if (waker->app) waker->app->post_to_main_thread([] {});
    });
  }

  ~FakeApp() {
    std::lock_guard lock(waker->mutex);
    waker->app = nullptr;
  }

  // Sends `text` as a call of `command` and runs the loop until its answer is there.
  bool round_trip(const std::string& message) {
    const std::uint64_t wanted = posts.load() + 1;
    page->send(message);
    const bool answered = app->run_until([&] { return posts.load() >= wanted; }, wait_limit);
    page->take_posted();
    return answered;
  }
};

std::string call_text(std::string_view command, std::size_t payload_bytes) {
  return core::write_json(core::Json{
      {"id", 1}, {"cmd", command}, {"payload", {{"text", std::string(payload_bytes, 'x')}}}});
}

void BM_FakeWebviewRoundTripSync(benchmark::State& state) {
  FakeApp fake;
  const std::string message =
      call_text("plugin:bench|echo", static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    if (!fake.round_trip(message)) state.SkipWithError("no answer");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0) * 2);
}
BENCHMARK(BM_FakeWebviewRoundTripSync)->Arg(16)->Arg(4096)->Arg(1 << 20)->UseRealTime();

void BM_FakeWebviewRoundTripAsync(benchmark::State& state) {
  FakeApp fake;
  const std::string message =
      call_text("plugin:bench|echo_async", static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    if (!fake.round_trip(message)) state.SkipWithError("no answer");
  }
}
BENCHMARK(BM_FakeWebviewRoundTripAsync)->Arg(16)->UseRealTime();

void BM_FakeWebviewRefusedCall(benchmark::State& state) {
  FakeApp fake;
  const std::string message = core::write_json(core::Json{{"id", 1}, {"cmd", "unknown_command"}});
  for (auto _ : state) {
    if (!fake.round_trip(message)) state.SkipWithError("no answer");
  }
}
BENCHMARK(BM_FakeWebviewRefusedCall)->UseRealTime();

void BM_EmitToOneListeningPage(benchmark::State& state) {
  FakeApp fake;
  fake.app->event_hub().listen_page("main", "tick");
  const core::Json payload{{"progress", 50}};
  for (auto _ : state) {
    if (auto sent = fake.app->emit("tick", payload); !sent) {
      state.SkipWithError(sent.error().c_str());
      break;
    }
    fake.page->take_posted();
  }
}
BENCHMARK(BM_EmitToOneListeningPage);

// --- headless Chromium ---

// The page runs `count` sequential invokes when asked and reports back; or,
// for the floor, `count` POSTs of the same text to a loopback echo server.
constexpr std::string_view chromium_page = R"(<!doctype html><script>
  const shell = window.__VELQUIST_INTERNALS__;
  let round = 0;
  shell.listen('run', async (event) => {
    const { count, command, url } = event.payload;
    const base = event.payload.bytes ? 'x'.repeat(event.payload.bytes) : event.payload.text;
    // A new text and new bytes for every call, made before the clock.
    const texts = [];
    const binaries = [];
    for (let i = 0; i < count; i++) {
      const head = String(++round) + ':';
      texts.push(head + base.slice(head.length));
      if (!command.endsWith('bytes')) continue;
      const binary = new Uint8Array(base.length);
      for (let k = 0; k < binary.length; k++) binary[k] = (k * 7 + round) & 0xff;
      binaries.push(binary);
    }
    let started = 0;
    try {
      started = performance.now();
      for (let i = 0; i < count; i++) {
        const text = texts[i];
        const binary = binaries[i];
        if (url && command.endsWith('bytes')) {
          const reply = await fetch(url, { method: 'POST', body: binary });
          if ((await reply.arrayBuffer()).byteLength !== binary.length) throw new Error('short echo');
        } else if (url) {
          const reply = await fetch(url, { method: 'POST', body: text });
          if ((await reply.text()).length !== text.length) throw new Error('short echo');
        } else if (command.endsWith('bytes')) {
          const reply = await shell.invoke(command, binary);
          if (reply.byteLength !== binary.length) throw new Error('short bytes echo');
        } else if (command.endsWith('sink')) {
          if ((await shell.invoke(command, { text })) !== text.length) throw new Error('short sink');
        } else if (command.endsWith('source')) {
          if ((await shell.invoke(command, { bytes: text.length })).length !== text.length) throw new Error('short source');
        } else {
          const reply = await shell.invoke(command, { text });
          if (reply.length !== text.length) throw new Error('short echo');
        }
      }
    } catch (error) {
      await shell.invoke('batch_failed', { reason: String(error) });
      return;
    }
    await shell.invoke('batch_done', { ms: performance.now() - started });
  }).then(() => shell.started()).then(() => shell.invoke('page_ready'));
</script>)";

// Every POST answered with its own body, keep-alive, any origin.
shell::test::ScriptedHttpServer::Handler echo_server() {
  return [](shell::test::ServerConnection& c) {
    while (auto request = c.read_request()) {
      const std::string body = request->method == "OPTIONS" ? std::string() : request->body;
      // Head and body in one write: a body written after its head waits,
      // under Nagle's rule, for the head's delayed acknowledgement (40 ms).
      if (!c.write(
              "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nAccess-Control-Allow-Origin: *\r\n"
              "Access-Control-Allow-Private-Network: true\r\nAccess-Control-Allow-Headers: *\r\n"
              "Content-Length: " +
              std::to_string(body.size()) + "\r\n\r\n" + body)) {
        return;
      }
    }
  };
}

class ChromiumApp {
 public:
  static ChromiumApp& instance() {
    static ChromiumApp app;
    return app;
  }

  const std::string& error() const { return error_; }

  std::shared_ptr<platform::Webview> page() const { return app_->webview_port("main"); }

  // Has the page run `count` calls of `command`; false when it did not finish.
  bool run_batch(std::string_view command, int count, std::size_t payload_bytes,
                 std::string_view url = {}) {
    const std::uint64_t wanted = batches_.load() + 1;
    if (!app_->emit_to("main", "run",
                       {{"command", command},
                        {"count", count},
                        {"text", std::string(payload_bytes, 'x')},
                        {"url", url}})) {
      return false;
    }
    return app_->run_until([&] { return batches_.load() >= wanted; }, wait_limit);
  }

  // The same with the text made by the page itself; the page's own time for
  // the calls in milliseconds, or none when it did not finish.
  std::optional<double> timed_batch(std::string_view command, int count, std::size_t payload_bytes,
                                    std::string_view url = {}) {
    const std::uint64_t wanted = batches_.load() + 1;
    if (!app_->emit_to("main", "run",
                       {{"command", command},
                        {"count", count},
                        {"bytes", payload_bytes},
                        {"text", ""},
                        {"url", url}})) {
      return std::nullopt;
    }
    if (!app_->run_until([&] { return batches_.load() >= wanted; }, wait_limit))
      return std::nullopt;
    return batch_ms_.load();
  }

  ~ChromiumApp() {
    app_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

 private:
  ChromiumApp() {
    std::random_device random;
    folder_ =
        std::filesystem::temp_directory_path() / ("shell-ipc-bench-" + std::to_string(random()));
    auto assets = std::make_shared<shell::MemoryAssetSource>();
    assets->add("/index.html", "text/html", std::string(chromium_page));
    platform::WebviewEnvironmentOptions options;
    options.user_data_folder = folder_;
    // The floor's page (served by interception, so not itself on loopback)
    // may reach the loopback echo without private-network checks.
    options.browser_arguments.push_back(
        "--disable-features=BlockInsecurePrivateNetworkRequests,PrivateNetworkAccessSendPreflights,"
        "PrivateNetworkAccessRespectPreflightResults,LocalNetworkAccessChecks");
    shell::Builder builder;
    builder.admission(admit)
        .asset_source(assets)
        .service(bench_service())
        .webview_environment(std::move(options), platform::create_webview_environment)
        .invoke_handler([this](shell::Invoke& call) {
          if (call.command == "batch_done") {
            if (const core::Json* arguments = call.arguments(); arguments && arguments->is_object())
              batch_ms_ = arguments->value("ms", 0.0);
            ++batches_;
          } else if (call.command == "batch_failed") {
            std::fprintf(stderr, "the page's batch failed: %s\n",
                         call.arguments()->value("reason", std::string()).c_str());
          } else if (call.command == "page_ready") {
            ready_ = true;
          } else {
            return false;
          }
          call.responder.resolve(nullptr);
          return true;
        });
    auto built = builder.build();
    if (!built) {
      error_ = built.error();
      return;
    }
    app_ = *built;
    (void)app_->create_window(shell::WindowOptions{"main", "Main", {}, {800, 600}, true});
    if (auto created =
            app_->create_webview("main", shell::WebviewConfig{"main", "/index.html", {}, {}});
        !created) {
      error_ = created.error();
      return;
    }
    if (!app_->run_until([&] { return ready_.load(); }, wait_limit))
      error_ = "the page did not start";
  }

  std::filesystem::path folder_;
  std::shared_ptr<shell::App> app_;
  std::atomic<std::uint64_t> batches_{0};
  std::atomic<double> batch_ms_{0};
  std::atomic<bool> ready_{false};
  std::string error_ = "";
};

constexpr int chromium_batch_calls = 100;

void chromium_round_trips(benchmark::State& state, std::string_view command) {
  auto& chromium = ChromiumApp::instance();
  if (!chromium.error().empty()) {
    state.SkipWithError(chromium.error().c_str());
    return;
  }
  for (auto _ : state) {
    if (!chromium.run_batch(command, chromium_batch_calls,
                            static_cast<std::size_t>(state.range(0)))) {
      state.SkipWithError("the page did not finish its calls");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * chromium_batch_calls);
  state.counters["per_call"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * chromium_batch_calls,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::OneK::kIs1000);
}

void BM_ChromiumInvokeRoundTripSync(benchmark::State& state) {
  chromium_round_trips(state, "plugin:bench|echo");
}
BENCHMARK(BM_ChromiumInvokeRoundTripSync)
    ->Arg(16)
    ->Arg(65536)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_ChromiumInvokeRoundTripAsync(benchmark::State& state) {
  chromium_round_trips(state, "plugin:bench|echo_async");
}
BENCHMARK(BM_ChromiumInvokeRoundTripAsync)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond);

// `count` evaluations of a constant, one after the other, each waiting for its
// result: the command and its reply, the least a native-to-page round trip takes.
bool evaluate_round_trips(platform::Webview& page, int count) {
  struct Answer {
    std::mutex mutex;
    std::condition_variable arrived;
    bool done = false;  // guarded by mutex
  };
  for (int i = 0; i < count; ++i) {
    auto answer = std::make_shared<Answer>();
    page.evaluate_script("1 + 1", [answer](core::Result<std::string>) {
      std::lock_guard lock(answer->mutex);
      answer->done = true;
      answer->arrived.notify_all();
    });
    std::unique_lock lock(answer->mutex);
    if (!answer->arrived.wait_for(lock, wait_limit, [&] { return answer->done; })) return false;
  }
  return true;
}

// A small invoke (16 B, 100 B) from the page and back, beside its floor (a raw
// evaluation from native), taken in turn in every repetition so both see the
// same machine (the batch's start and end add one round trip in a hundred to ours).
// Counters: medians per call in milliseconds and the median of the
// repetitions' ratios.
void BM_ChromiumSmallRoundTripBesideEvaluateFloor(benchmark::State& state) {
  auto& chromium = ChromiumApp::instance();
  if (!chromium.error().empty()) {
    state.SkipWithError(chromium.error().c_str());
    return;
  }
  auto page = chromium.page();
  if (!page) {
    state.SkipWithError("no page");
    return;
  }
  bench::BesideFloor repetitions;
  for (auto _ : state) {
    const auto started = std::chrono::steady_clock::now();
    if (!chromium.run_batch("plugin:bench|echo", chromium_batch_calls,
                            static_cast<std::size_t>(state.range(0)))) {
      state.SkipWithError("the page did not finish its calls");
      break;
    }
    const auto invoked = std::chrono::steady_clock::now();
    if (!evaluate_round_trips(*page, chromium_batch_calls)) {
      state.SkipWithError("an evaluation was not answered");
      break;
    }
    const auto evaluated = std::chrono::steady_clock::now();
    const double ours =
        std::chrono::duration<double, std::milli>(invoked - started).count() / chromium_batch_calls;
    const double floor = std::chrono::duration<double, std::milli>(evaluated - invoked).count() /
                         chromium_batch_calls;
    repetitions.add(ours, floor);
  }
  repetitions.report(state, "ms");
}
BENCHMARK(BM_ChromiumSmallRoundTripBesideEvaluateFloor)
    ->Arg(16)
    ->Arg(100)
    ->Iterations(15)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// 1 MiB to native and back, one call at a time, beside its floor: the same
// bytes POSTed from the same page to a loopback HTTP echo.
constexpr int large_batch_calls = 5;

void large_round_trips(benchmark::State& state, std::string_view url,
                       std::string_view command = "plugin:bench|echo") {
  auto& chromium = ChromiumApp::instance();
  if (!chromium.error().empty()) {
    state.SkipWithError(chromium.error().c_str());
    return;
  }
  for (auto _ : state) {
    if (!chromium.run_batch(command, large_batch_calls, static_cast<std::size_t>(state.range(0)),
                            url)) {
      state.SkipWithError("the page did not finish its calls");
      break;
    }
  }
  state.counters["per_call"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * large_batch_calls,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::OneK::kIs1000);
}

void BM_ChromiumInvokeLargeBothWays(benchmark::State& state) {
  large_round_trips(state, {});
}
BENCHMARK(BM_ChromiumInvokeLargeBothWays)
    ->Arg(1 << 20)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Each direction alone, to tell where a gap lies.
void BM_ChromiumInvokeLargeToNative(benchmark::State& state) {
  large_round_trips(state, {}, "plugin:bench|sink");
}
BENCHMARK(BM_ChromiumInvokeLargeToNative)
    ->Arg(1 << 20)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
void BM_ChromiumInvokeLargeToPage(benchmark::State& state) {
  large_round_trips(state, {}, "plugin:bench|source");
}
BENCHMARK(BM_ChromiumInvokeLargeToPage)->Arg(1 << 20)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ChromiumLoopbackHttpLargeBothWaysFloor(benchmark::State& state) {
  static shell::test::ScriptedHttpServer server(echo_server());
  large_round_trips(state, server.url("/echo"));
}
BENCHMARK(BM_ChromiumLoopbackHttpLargeBothWaysFloor)
    ->Arg(1 << 20)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// 16 KiB to 4 MiB (either side of the bulk road's threshold) to native and
// back, one call at a time, beside its floor taken in turn in every
// repetition: the same bytes POSTed from the same page to a loopback HTTP
// echo. Timed by the page itself. Counters: medians per call in milliseconds
// and the median of the repetitions' ratios.
void large_beside_floor(benchmark::State& state, std::string_view command) {
  static shell::test::ScriptedHttpServer server(echo_server());
  auto& chromium = ChromiumApp::instance();
  if (!chromium.error().empty()) {
    state.SkipWithError(chromium.error().c_str());
    return;
  }
  const auto bytes = static_cast<std::size_t>(state.range(0));
  const std::string url = server.url("/echo");
  // Both roads warmed: connections open, code compiled.
  (void)chromium.timed_batch(command, 2, bytes);
  (void)chromium.timed_batch(command, 2, bytes, url);
  bench::BesideFloor repetitions;
  for (auto _ : state) {
    const auto ours = chromium.timed_batch(command, large_batch_calls, bytes);
    const auto floor = chromium.timed_batch(command, large_batch_calls, bytes, url);
    if (!ours || !floor) {
      state.SkipWithError("the page did not finish its calls");
      break;
    }
    repetitions.add(*ours / large_batch_calls, *floor / large_batch_calls);
  }
  repetitions.report(state, "ms");
}

void BM_ChromiumLargeBothWaysBesideLoopbackFloor(benchmark::State& state) {
  large_beside_floor(state, "plugin:bench|echo");
}
BENCHMARK(BM_ChromiumLargeBothWaysBesideLoopbackFloor)
    ->Arg(16 << 10)
    ->Arg(24 << 10)
    ->Arg(32 << 10)
    ->Arg(48 << 10)
    ->Arg(64 << 10)
    ->Arg(80 << 10)
    ->Arg(96 << 10)
    ->Arg(128 << 10)
    ->Arg(192 << 10)
    ->Arg(256 << 10)
    ->Arg(1 << 20)
    ->Arg(4 << 20)
    ->Iterations(7)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The same with bytes (an ArrayBuffer each way) instead of text.
void BM_ChromiumLargeBytesBothWaysBesideLoopbackFloor(benchmark::State& state) {
  large_beside_floor(state, "plugin:bench|echo_bytes");
}
BENCHMARK(BM_ChromiumLargeBytesBothWaysBesideLoopbackFloor)
    ->Arg(32 << 10)
    ->Arg(48 << 10)
    ->Arg(64 << 10)
    ->Arg(96 << 10)
    ->Arg(1 << 20)
    ->Arg(4 << 20)
    ->Iterations(7)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
