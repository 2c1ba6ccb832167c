// IPC round trips through the shell: the page's call, admission, dispatch, the
// command and the answer back to the page. On the fake webview (the shell's
// own cost) and in headless Chromium (what a page sees).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>

#include "src/shell/asset_source.h"
#include "src/shell/builder.h"
#include "src/shell/testing/fake_webview.h"

namespace {

constexpr std::chrono::milliseconds wait_limit{30000};

shell::Service bench_service() {
  shell::Service service("bench");
  service.command("echo", shell::CommandMode::sync,
                  [](shell::Invoke call) { call.responder.resolve(call.arguments()->value("text", std::string())); });
  service.command("echo_async", shell::CommandMode::async,
                  [](shell::Invoke call) { call.responder.resolve(call.arguments()->value("text", std::string())); });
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
  return core::write_json(core::Json{{"id", 1},
                                     {"cmd", command},
                                     {"payload", {{"text", std::string(payload_bytes, 'x')}}}});
}

void BM_FakeWebviewRoundTripSync(benchmark::State& state) {
  FakeApp fake;
  const std::string message = call_text("plugin:bench|echo", static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    if (!fake.round_trip(message)) state.SkipWithError("no answer");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0) * 2);
}
BENCHMARK(BM_FakeWebviewRoundTripSync)->Arg(16)->Arg(4096)->Arg(1 << 20)->UseRealTime();

void BM_FakeWebviewRoundTripAsync(benchmark::State& state) {
  FakeApp fake;
  const std::string message = call_text("plugin:bench|echo_async", static_cast<std::size_t>(state.range(0)));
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
    fake.app->emit("tick", payload);
    fake.page->take_posted();
  }
}
BENCHMARK(BM_EmitToOneListeningPage);

// --- headless Chromium ---

// The page runs `count` sequential invokes when asked and reports back.
constexpr std::string_view chromium_page = R"(<!doctype html><script>
  const shell = window.__VELQUIST_INTERNALS__;
  shell.listen('run', async (event) => {
    for (let i = 0; i < event.payload.count; i++) {
      await shell.invoke(event.payload.command, { text: event.payload.text });
    }
    await shell.invoke('batch_done');
  }).then(() => shell.invoke('page_ready'));
</script>)";

class ChromiumApp {
 public:
  static ChromiumApp& instance() {
    static ChromiumApp app;
    return app;
  }

  const std::string& error() const { return error_; }

  // Has the page run `count` calls of `command`; false when it did not finish.
  bool run_batch(std::string_view command, int count, std::size_t payload_bytes) {
    const std::uint64_t wanted = batches_.load() + 1;
    app_->emit_to("main", "run", {{"command", command}, {"count", count}, {"text", std::string(payload_bytes, 'x')}});
    return app_->run_until([&] { return batches_.load() >= wanted; }, wait_limit);
  }

  ~ChromiumApp() {
    app_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

 private:
  ChromiumApp() {
    std::random_device random;
    folder_ = std::filesystem::temp_directory_path() / ("shell-ipc-bench-" + std::to_string(random()));
    auto assets = std::make_shared<shell::MemoryAssetSource>();
    assets->add("/index.html", "text/html", std::string(chromium_page));
    platform::WebviewEnvironmentOptions options;
    options.user_data_folder = folder_;
    shell::Builder builder;
    builder.admission(admit)
        .asset_source(assets)
        .service(bench_service())
        .webview_environment(std::move(options), platform::create_webview_environment)
        .invoke_handler([this](shell::Invoke& call) {
          if (call.command == "batch_done") {
            ++batches_;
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
    if (auto created = app_->create_webview("main", shell::WebviewConfig{"main", "/index.html", {}, {}}); !created) {
      error_ = created.error();
      return;
    }
    if (!app_->run_until([&] { return ready_.load(); }, wait_limit)) error_ = "the page did not start";
  }

  std::filesystem::path folder_;
  std::shared_ptr<shell::App> app_;
  std::atomic<std::uint64_t> batches_{0};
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
    if (!chromium.run_batch(command, chromium_batch_calls, static_cast<std::size_t>(state.range(0)))) {
      state.SkipWithError("the page did not finish its calls");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * chromium_batch_calls);
  state.counters["per_call"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * chromium_batch_calls,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::OneK::kIs1000);
}

void BM_ChromiumInvokeRoundTripSync(benchmark::State& state) { chromium_round_trips(state, "plugin:bench|echo"); }
BENCHMARK(BM_ChromiumInvokeRoundTripSync)->Arg(16)->Arg(65536)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ChromiumInvokeRoundTripAsync(benchmark::State& state) {
  chromium_round_trips(state, "plugin:bench|echo_async");
}
BENCHMARK(BM_ChromiumInvokeRoundTripAsync)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
