#include "src/platform/webview.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <span>
#include <thread>

#include "src/core/json_text.h"
#include "src/core/utf.h"
#include "src/platform/environment.h"
#include "src/platform/standin/callback_queue.h"
#include "src/platform/standin/cdp_base64.h"
#include "src/platform/standin/cdp_connection.h"
#include "src/platform/standin/chromium_process.h"
#include "src/platform/standin/desktop/png_decoder.h"
#include "src/platform/standin/desktop/screen_model.h"
#include "src/platform/standin/proc_files.h"
#include "src/platform/standin/quiet_spell.h"
#include "src/platform/standin/webview_bulk_road.h"
#include "src/platform/standin/webview_page_frame.h"
#include "src/platform/standin/webview_page_state.h"
#include "src/platform/standin/webview_pages.h"
#include "src/platform/standin/webview_windows.h"
#include "src/platform/webview_background.h"
#include "src/platform/webview_user_data.h"

// Chromium as the browser runtime: one browser process per environment, driven
// over its DevTools pipe; a webview is one page target in its own window.
namespace platform {

namespace {

// Chromium's smallest browser window, its own chrome included.
constexpr std::int32_t smallest_browser_window_width_px = 640;
constexpr std::int32_t smallest_browser_window_height_px = 480;

using nlohmann::json;
using standin::bulk_hello_binding_name;
using standin::bulk_reply_min_text_bytes;
using standin::bulk_road_min_text_bytes;
using standin::bulk_take_function_name;
using standin::BulkRoad;
using standin::BulkText;
using standin::CallbackQueue;
using standin::CdpConnection;
using standin::ChromiumProcess;
using standin::is_bulk_token;
using standin::PageState;

// What one of the program's pages shows in the model window hosting it.
std::shared_ptr<const standin::BgraImage> own_page_content(const standin::WindowInfo& window);
class EnvironmentCore;
// A new picture of a shown page whose kept one is older than its last change.
void refresh_shown_page_picture(EnvironmentCore& core, PageState& page);
using standin::PageWindowTarget;
using standin::ProcessExit;
using standin::WebviewWindows;

// Where a hidden page's window goes on a display (a minimised window's place on Windows).
constexpr std::int32_t off_screen_px = -32000;
// The blank page a desktop window opens on, followed by its marker.
constexpr std::string_view application_window_marker_prefix = "data:text/html,<!--";
constexpr std::string_view browser_log_file_name = "velquist-browser.log";
constexpr std::string_view user_data_lock_file_name = "velquist-webview.lock";
constexpr auto orphaned_browser_exit_limit = std::chrono::seconds(5);

// Whether the process is gone, or ended and only waits to be collected.
bool process_gone(pid_t pid) {
  if (::kill(pid, 0) != 0) return errno == ESRCH;
  auto fields = standin::proc_stat_fields("/proc/" + std::to_string(pid));
  return !fields || fields->empty() || (*fields)[0] == "Z";
}

// Whether a process's command line is a browser's (not one of its helpers')
// on this folder.
bool is_browser_on_folder(const std::string& command_line, const std::string& folder_argument) {
  bool on_folder = false;
  for (std::size_t at = 0; at < command_line.size();) {
    auto stop = command_line.find('\0', at);
    if (stop == std::string::npos) stop = command_line.size();
    const std::string_view word(command_line.data() + at, stop - at);
    if (word.starts_with("--type=")) return false;
    if (word == folder_argument) on_folder = true;
    at = stop + 1;
  }
  return on_folder;
}

// Browsers still on the folder whose host has ended (the host's lock was
// free): WebView2's browser goes with its host, so these go now instead of
// turning the new browser away as a second one on its profile. The process
// table, not the profile's lock, names them: a browser started the moment
// before its host was killed has not written the lock yet.
void end_orphaned_browser(const std::filesystem::path& folder) {
  const std::string folder_argument = "--user-data-dir=" + folder.string();
  std::vector<pid_t> orphans;
  // The listing read plainly: every start reads each process's command line.
  if (DIR* proc = ::opendir("/proc")) {
    while (const struct dirent* entry = ::readdir(proc)) {
      const std::string_view name(entry->d_name);
      pid_t pid = 0;
      const auto [end, parsed] = std::from_chars(name.data(), name.data() + name.size(), pid);
      if (parsed != std::errc() || end != name.data() + name.size() || pid <= 1 ||
          pid == ::getpid())
        continue;
      const auto command_line = standin::read_proc_file("/proc/" + std::string(name) + "/cmdline");
      if (command_line && is_browser_on_folder(*command_line, folder_argument)) {
        ::kill(pid, SIGKILL);
        orphans.push_back(pid);
      }
    }
    ::closedir(proc);
  }
  const auto until = std::chrono::steady_clock::now() + orphaned_browser_exit_limit;
  for (const pid_t pid : orphans) {
    while (!process_gone(pid) && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
}
// A sweep of a folder's leftover browsers begun before its environment: done
// once it has run, swept when it ran while nothing held the folder.
struct FolderSweep {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;   // guarded by mutex
  bool swept = false;  // guarded by mutex
};
std::mutex folder_sweeps_mutex;
// Guarded by folder_sweeps_mutex; by canonical folder.
std::map<std::string, std::shared_ptr<FolderSweep>, std::less<>> folder_sweeps;

std::filesystem::path canonical_folder(const std::filesystem::path& folder) {
  return std::filesystem::weakly_canonical(std::filesystem::absolute(folder));
}

// The folder's leftover browsers ended while it holds the folder's lock, which
// it lets go after: from then until the environment takes the lock, no host
// can start a browser on the folder, since only the single instance starts
// one and this process is it.
void sweep_folder(const std::filesystem::path& folder, FolderSweep& sweep) {
  bool swept = false;
  const std::string lock_path = (folder / user_data_lock_file_name).string();
  if (const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600); fd >= 0) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      end_orphaned_browser(folder);
      swept = true;
    }
    ::close(fd);
  }
  std::lock_guard lock(sweep.mutex);
  sweep.done = true;
  sweep.swept = swept;
  sweep.finished.notify_all();
}

// Whether a sweep begun earlier ended the folder's leftover browsers; waits
// for one still running. Each sweep serves one environment.
bool take_folder_sweep(std::string_view folder) {
  std::shared_ptr<FolderSweep> sweep;
  {
    std::lock_guard lock(folder_sweeps_mutex);
    const auto found = folder_sweeps.find(folder);
    if (found == folder_sweeps.end()) return false;
    sweep = std::move(found->second);
    folder_sweeps.erase(found);
  }
  std::unique_lock lock(sweep->mutex);
  sweep->finished.wait(lock, [&] { return sweep->done; });
  return sweep->swept;
}

class FolderPreparation final : public WebviewFolderPreparation {
 public:
  FolderPreparation(std::filesystem::path folder, std::shared_ptr<FolderSweep> sweep)
      : folder_(folder.string()),
        sweep_(sweep),
        thread_([folder = std::move(folder), sweep = std::move(sweep)] {
          sweep_folder(folder, *sweep);
        }) {}
  ~FolderPreparation() override {
    thread_.join();
    std::lock_guard lock(folder_sweeps_mutex);
    if (const auto found = folder_sweeps.find(folder_);
        found != folder_sweeps.end() && found->second == sweep_)
      folder_sweeps.erase(found);
  }

 private:
  std::string folder_;
  std::shared_ptr<FolderSweep> sweep_;
  std::thread thread_;
};

// How long the browser may take to go after its pipe has closed by itself.
constexpr std::chrono::milliseconds orphaned_browser_grace_ms{3000};
// A page asks for its scripts at once; this many are served side by side.
constexpr std::size_t page_request_threads = 4;
// The longest argument a text goes to the page in (bytes of UTF-8).
constexpr std::size_t page_text_part_bytes = 512;
// How long Browser.close may take before the process group is killed.
constexpr std::chrono::milliseconds polite_close_limit_ms{5000};
// How long a resized page may take to see its window's new size, and how
// often it is asked meanwhile.
constexpr std::chrono::milliseconds page_window_size_limit_ms{2000};
// How long a page whose window was hidden keeps drawing off every screen
// before its browser window is minimised: a window shown again meanwhile, as
// the capsule is for the next word a person picks, shows a frame the page has
// drawn already instead of waiting for the browser's first frame of a window
// restored from minimised. Minimised, it draws and runs timers no more.
constexpr std::chrono::milliseconds hidden_page_drawing_ms{2000};
// The HRESULTs a refused DevTools call answers with, as the Windows runtime does.
constexpr std::uint32_t e_fail = 0x80004005u;
constexpr std::uint32_t e_invalidarg = 0x80070057u;
constexpr std::chrono::milliseconds page_window_size_poll_interval_ms{5};
// A settled page's new picture waits for the pages to stop calling for this
// long (a picture taken in the middle of an action slows the action and is
// soon out of date), and for this long at most.
constexpr std::chrono::milliseconds page_picture_quiet_ms{16};
constexpr std::chrono::milliseconds page_picture_longest_wait_ms{250};

// Keeps the id of a Browser.getWindowForTarget answer. Out of line: inlined
// into a completion, g++ takes the answer for uninitialised.
[[gnu::noinline]] void remember_window_id(PageState& page, const json& answer) {
  const auto id = answer.find("windowId");
  if (id != answer.end() && id->is_number_integer()) page.set_window_id(id->get<std::int64_t>());
}

std::string dump(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Commands sent one after another without waiting for each answer (the
// browser runs a session's commands in the order they arrive); wait() answers
// once all are answered, with the first failure. Any thread.
class CommandBatch {
 public:
  using Check = std::function<core::Status(const json& result)>;

  CommandBatch(CdpConnection& connection, std::string session, std::chrono::milliseconds timeout)
      : connection_(connection),
        session_(std::move(session)),
        timeout_(timeout),
        shared_(std::make_shared<Shared>()) {}

  void send(std::string_view method, json params, Check check = {}) {
    {
      std::lock_guard lock(shared_->mutex);
      ++shared_->left;
    }
    connection_.call_async(method, std::move(params), session_, timeout_,
                           [shared = shared_, check = std::move(check)](core::Result<json> result) {
                             core::Status outcome = result
                                                        ? (check ? check(*result) : core::Status{})
                                                        : core::Status(core::fail(result.error()));
                             {
                               std::lock_guard lock(shared->mutex);
                               if (!outcome && !shared->first_error)
                                 shared->first_error = outcome.error();
                               --shared->left;
                             }
                             shared->done.notify_all();
                           });
  }

  core::Status wait() {
    std::unique_lock lock(shared_->mutex);
    // The connection fails each command at its time-out; the margin only
    // guards against a reader that is itself stuck.
    if (!shared_->done.wait_for(lock, timeout_ + std::chrono::seconds(2),
                                [&] { return shared_->left == 0; })) {
      return core::fail("browser commands timed out after " + std::to_string(timeout_.count()) +
                        " ms");
    }
    if (shared_->first_error) return core::fail(*shared_->first_error);
    return {};
  }

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable done;
    // Guarded by mutex.
    std::size_t left = 0;
    std::optional<std::string> first_error;
  };
  CdpConnection& connection_;
  const std::string session_;
  const std::chrono::milliseconds timeout_;
  std::shared_ptr<Shared> shared_;
};

// Folders with a live environment in this process: a second browser on the
// same folder would hand itself over to the first and exit.
std::mutex open_folders_mutex;
std::set<std::string> open_folders;  // guarded by open_folders_mutex

class EnvironmentCore : public std::enable_shared_from_this<EnvironmentCore> {
 public:
  explicit EnvironmentCore(WebviewEnvironmentOptions options)
      : options_(std::move(options)),
        callbacks_(std::make_unique<CallbackQueue>("vq-webview-events")),
        requests_(std::make_unique<CallbackQueue>("vq-webview-pages", page_request_threads)),
        pictures_(std::make_unique<CallbackQueue>("vq-webview-frames")),
        parking_(std::make_unique<CallbackQueue>("vq-webview-park")) {}
  ~EnvironmentCore() { (void)close(); }

  core::Status launch();
  core::Status close();

  core::Result<std::shared_ptr<PageState>> open_page(const WebviewOptions& options);
  core::Status close_page(PageState& page);
  // Changes the window of the page's target (Browser.setWindowBounds fields);
  // with a batch, sent in it without waiting for the answer.
  core::Status set_window(PageState& page, json bounds, CommandBatch* batch = nullptr);
  // The model windows hosting the pages; null once closed.
  std::shared_ptr<WebviewWindows> windows();
  core::Result<std::vector<BrowserProcess>> process_ids();

  // Null when its server could not start; set before the first page.
  BulkRoad* bulk_road() { return bulk_road_.get(); }
  // Has the document take the kept text of that number from the road; 0
  // tells it the program knows it.
  core::Status tell_bulk_number(const PageState& page, std::int64_t context_id,
                                std::uint64_t number) {
    std::string notice = "{\"functionDeclaration\":";
    core::append_json_utf8_string(notice, "(number) => { const take = globalThis." +
                                              std::string(bulk_take_function_name) +
                                              "; if (typeof take === 'function') take(number); }");
    notice += ",\"executionContextId\":";
    core::append_json_integer(notice, context_id);
    notice += ",\"arguments\":[{\"value\":" + std::to_string(number) + "}]}";
    return send_unanswered("Runtime.callFunctionOn", notice, page.session_id);
  }

  // Runs task on the callback thread (dropped once closed).
  void post_callback(std::function<void()> task) { callbacks_->post(std::move(task)); }

  // Fails once the environment has closed or its browser has ended.
  core::Status check_open(const PageState* page = nullptr);

  core::Result<json> call(std::string_view method, json params, std::string_view session = {}) {
    return call_within(options_.operation_timeout, method, std::move(params), session);
  }

  core::Result<json> call_within(std::chrono::milliseconds timeout, std::string_view method,
                                 json params, std::string_view session = {}) {
    TRY(check_open());
    return connection_->call(method, std::move(params), session, timeout);
  }

  // done runs on the callback thread.
  void call_async(std::string_view method, json params, std::string_view session,
                  std::function<void(core::Result<json>)> done);
  // The same with params already written as JSON text.
  void call_async_text(std::string_view method, std::string_view params_json,
                       std::string_view session, std::function<void(core::Result<json>)> done);

  // Sends a command without waiting for its answer or reading it.
  core::Status send_unanswered(std::string_view method, std::string_view params_json,
                               std::string_view session) {
    TRY(check_open());
    if (!connection_->send_unanswered(method, params_json, session)) {
      return core::fail("webview browser connection closed before " + std::string(method) +
                        " was sent");
    }
    return {};
  }

  core::Result<json> page_call(PageState& page, std::string_view method, json params) {
    TRY(check_open(&page));
    return connection_->call(method, std::move(params), page.session_id,
                             options_.operation_timeout);
  }

  core::Result<json> picture_call(PageState& page, json params) {
    TRY(check_open(&page));
    const std::string& session =
        page.picture_session_id.empty() ? page.session_id : page.picture_session_id;
    return connection_->call("Page.captureScreenshot", std::move(params), session,
                             options_.operation_timeout);
  }

  // A document reaches the loopback address space only once the grant is
  // answered; a browser that does not know the permission serves as before.
  void await_loopback_grant() {
    std::shared_ptr<CommandBatch> grant;
    {
      std::lock_guard lock(mutex_);
      grant = loopback_grant_;
    }
    if (grant) (void)grant->wait();
  }

 private:
  void on_event(std::string_view method, const json& params, std::string_view session);
  void on_connection_closed();
  void on_process_exit(const ProcessExit& exit);
  void serve_request(const std::shared_ptr<PageState>& page, const json& params);
  // Hands a page's message to its handler on the callback thread.
  void deliver_message(const std::shared_ptr<PageState>& page, PageMessage message);
  void report(WebviewFailure failure);
  void report_page_crash(const json& params);
  std::shared_ptr<PageState> page_for_session(std::string_view session);
  std::shared_ptr<PageState> page_labelled(std::string_view label);
  // A page that takes drops hears of the files on the callback thread; one
  // that does not refuses them, as a window without a drop target does.
  void deliver_file_drop(const std::string& label, const FileDrop& drop);
  // Puts the page's Chromium window where its model window shows it.
  core::Status apply_page_window(const std::string& label, const PageWindowTarget& target,
                                 const std::optional<PageWindowTarget>& before);

  // After the page's window stayed hidden a while, minimises its browser
  // window unless it was shown again since the hide of that number.
  void minimise_parked_page(const std::weak_ptr<PageState>& weak_page, std::uint64_t hide,
                            std::chrono::steady_clock::time_point at);

  // Waits, a while at most, until the page itself sees its window at this size.
  void await_page_window_size(PageState& page, std::int32_t width, std::int32_t height);
  // The browser window of the page's target, asked for once.
  core::Result<json> window_of(PageState& page);

  // On a desktop: how a page's application window is launched (none: headless).
  core::Result<std::string> open_application_window_target();
  // Headless: the browser's own first tab, for the first page only; empty
  // when it is taken or not there.
  std::string take_first_tab();
  std::optional<standin::ChromiumCommandLineInputs> app_window_inputs_;
  std::filesystem::path app_window_log_;
  std::atomic<std::uint64_t> window_markers_{0};

  WebviewEnvironmentOptions options_;
  std::string folder_key_;
  int user_data_lock_fd_ = -1;  // held for the environment's life, across processes
  std::unique_ptr<ChromiumProcess> process_;
  std::uint32_t browser_pid_ = 0;
  std::unique_ptr<CdpConnection> connection_;
  // Page requests have their own threads so that a blocking call made from a
  // message callback never waits behind the request it depends on; several,
  // so that a page's scripts are decoded and encoded side by side.
  std::unique_ptr<CallbackQueue> callbacks_;
  std::unique_ptr<CallbackQueue> requests_;
  // New pictures of pages that changed, taken off the other two threads.
  std::unique_ptr<CallbackQueue> pictures_;
  // Minimises the browser windows of pages hidden a while, one after another.
  std::unique_ptr<CallbackQueue> parking_;
  std::mutex parking_mutex_;
  std::condition_variable parking_wake_;
  bool parking_stopped_ = false;  // guarded by parking_mutex_
  // When the pages last called the program; the new pictures wait for a quiet spell.
  standin::QuietSpell page_calls_{page_picture_quiet_ms, page_picture_longest_wait_ms};
  // Large messages outside DevTools; none when its server could not start.
  std::unique_ptr<BulkRoad> bulk_road_;

  std::mutex mutex_;
  // Guarded by mutex_.
  std::map<std::string, std::shared_ptr<PageState>, std::less<>> pages_;  // by session id
  std::shared_ptr<WebviewWindows> windows_;
  bool closing_ = false;
  bool closed_ = false;
  bool browser_ended_ = false;
  bool first_tab_taken_ = false;
  std::string ended_detail_;
  std::atomic<bool> discovering_targets_{false};
  // The loopback permission's grant, in flight from the start.
  std::shared_ptr<CommandBatch> loopback_grant_;
  // Pages being made, by label: their first placement joins their batch.
  std::map<std::string, std::shared_ptr<CommandBatch>, std::less<>> creating_;
};

core::Status EnvironmentCore::launch() {
  std::error_code error;
  std::filesystem::create_directories(options_.user_data_folder, error);
  if (error) {
    return core::fail("cannot create webview user-data folder " +
                      options_.user_data_folder.string() + ": " + error.message());
  }
  const auto folder = canonical_folder(options_.user_data_folder);
  {
    std::lock_guard lock(open_folders_mutex);
    if (!open_folders.insert(folder.string()).second) {
      return core::fail("a webview environment is already open for " + folder.string());
    }
  }
  folder_key_ = folder.string();
  // Before the lock, which a sweep still running holds.
  const bool swept = take_folder_sweep(folder_key_);
  // Another process's browser on this folder: the browser itself would
  // only hand over to it, so say so plainly instead.
  {
    const std::string lock_path = (folder / user_data_lock_file_name).string();
    const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
      return core::fail(std::string(webview_user_data_lock_unavailable_text) + " " + lock_path +
                        ": " + std::strerror(errno));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int saved_errno = errno;
      ::close(fd);
      if (saved_errno == EWOULDBLOCK) {
        return core::fail(std::string(webview_user_data_folder_in_use_text) + ": " +
                          folder.string());
      }
      return core::fail("cannot lock webview user-data folder " + folder.string() + ": " +
                        std::strerror(saved_errno));
    }
    user_data_lock_fd_ = fd;
  }
  if (!swept) end_orphaned_browser(folder);

  // Without its server the pages send everything by DevTools.
  if (auto road = BulkRoad::start(
          [weak = weak_from_this()](const std::shared_ptr<PageState>& page, PageMessage message) {
            if (auto self = weak.lock()) {
              self->page_calls_.note(std::chrono::steady_clock::now());
              if (!page->on_message_never_blocks) {
                self->deliver_message(page, std::move(message));
                return;
              }
              // Straight from the road's thread, which waits for the answer
              // anyway: no hop through the callback thread.
              if (!page->on_message || page->is_closed()) return;
              try {
                page->on_message(message);
              } catch (...) {
                // The shell's handler answers the page itself; a throw is its own fault.
              }
            }
          })) {
    bulk_road_ = std::move(*road);
  }
  standin::ChromiumCommandLineInputs inputs;
  inputs.user_data_folder = folder;
  inputs.browser_arguments = options_.browser_arguments;
  // The pages' sockets to the road go by the application's own host, which
  // only this browser takes to the road's port; their documents and the rest
  // of their requests are the page scheme's (intercepted before any lookup).
  if (bulk_road_) {
    inputs.browser_arguments.push_back("--host-resolver-rules=MAP " +
                                       std::string(standin::application_host) +
                                       ":80 127.0.0.1:" + std::to_string(bulk_road_->port()));
  }
  const auto display = environment_variable("DISPLAY");
  inputs.headless = !display || display->empty();
  inputs.as_root = ::geteuid() == 0;
  inputs.additional_arguments = environment_variable("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS");
  const auto log_file = folder / browser_log_file_name;
  if (!inputs.headless) {
    app_window_inputs_ = inputs;
    app_window_log_ = log_file;
  }
  process_ =
      TRY(ChromiumProcess::start(standin::chromium_command_line(inputs), log_file,
                                 [this](const ProcessExit& exit) { on_process_exit(exit); }));
  browser_pid_ = static_cast<std::uint32_t>(process_->pid());
  auto connection = std::make_unique<CdpConnection>(
      process_->take_pipe(),
      [this](std::string_view method, const json& params, std::string_view session) {
        on_event(method, params, session);
      },
      [this] { on_connection_closed(); });
  {
    std::lock_guard lock(mutex_);
    connection_ = std::move(connection);
  }

  auto version =
      connection_->call("Browser.getVersion", json::object(), {}, options_.creation_timeout);
  if (!version) {
    std::string reason = "webview browser did not start: " + version.error();
    if (auto exit = process_->wait_for_exit(std::chrono::milliseconds(1000)))
      reason += " (" + exit->text() + ")";
    return core::fail(reason + "; see " + log_file.string());
  }
  // The program's pages play extensions' audio from its own loopback media
  // server; the browser asks before a page reaches the loopback address space.
  // A browser that does not know the permission serves as before.
  // The browser answers it only once its first tab has loaded, so nothing
  // waits for it but a page's first navigation.
  auto grant =
      std::make_shared<CommandBatch>(*connection_, std::string(), options_.creation_timeout);
  grant->send("Browser.grantPermissions", {{"permissions", json::array({"loopbackNetwork"})},
                                           {"origin", std::string(application_origin)}});
  {
    std::lock_guard lock(mutex_);
    loopback_grant_ = std::move(grant);
  }
  CommandBatch set_up(*connection_, {}, options_.creation_timeout);
  // Renderer crashes come with the browser's account of them.
  set_up.send("Target.setDiscoverTargets", {{"discover", true}}, [this](const json&) {
    discovering_targets_.store(true);
    return core::Status{};
  });
  (void)set_up.wait();
  auto windows = WebviewWindows::start(
      standin::current_desktop(),
      [weak = weak_from_this()](const std::string& label, const PageWindowTarget& target,
                                const std::optional<PageWindowTarget>& before) -> core::Status {
        auto self = weak.lock();
        if (!self) return {};
        return self->apply_page_window(label, target, before);
      },
      [weak = weak_from_this()](const std::string& label, const std::string& method,
                                const json& params) {
        auto self = weak.lock();
        if (!self) return;
        auto page = self->page_labelled(label);
        if (!page || page->is_closed()) return;
        // Input goes in order; an answer is not waited for.
        self->call_async(method, params, page->session_id, nullptr);
      },
      [weak = weak_from_this()](const std::string& label, const FileDrop& drop) {
        auto self = weak.lock();
        if (!self) return;
        self->deliver_file_drop(label, drop);
      });
  if (!windows) return core::fail(windows.error());
  // A capture of the screen shows the pages' own pixels in their windows.
  standin::screen_model(*standin::current_desktop()).set_client_content_source(own_page_content);
  std::lock_guard lock(mutex_);
  windows_ = std::move(*windows);
  return {};
}

std::shared_ptr<WebviewWindows> EnvironmentCore::windows() {
  std::lock_guard lock(mutex_);
  return windows_;
}

void EnvironmentCore::deliver_file_drop(const std::string& label, const FileDrop& drop) {
  auto page = page_labelled(label);
  if (!page || page->is_closed() || !page->on_file_drop) return;
  callbacks_->post([page, drop] {
    if (page->is_closed()) return;
    try {
      page->on_file_drop(drop);
    } catch (...) {
      // As for messages: the handler's own fault must not end the thread.
    }
  });
}

std::shared_ptr<PageState> EnvironmentCore::page_labelled(std::string_view label) {
  std::lock_guard lock(mutex_);
  for (auto& [session, page] : pages_) {
    if (page->label == label) return page;
  }
  return nullptr;
}

namespace {

// Headless, Chromium neither shows nor paints a page whose window is below
// its smallest window size (a 42-pixel capsule never became visible and
// could not be captured); the window is kept at least that large and the
// page's own metrics, pinned to the viewport, stay the viewport. On a
// display the window is the model window's size, as a person sees it.
std::pair<std::int32_t, std::int32_t> page_window_size(const PageWindowTarget& target,
                                                       bool on_display) {
  if (on_display) return {target.viewport.width(), target.viewport.height()};
  return {std::max(target.viewport.width(), smallest_browser_window_width_px),
          std::max(target.viewport.height(), smallest_browser_window_height_px)};
}

// The page's metrics: the viewport in CSS pixels at the window's DPI.
json page_metrics(const PageWindowTarget& target) {
  const double scale = static_cast<double>(target.dpi) / 96.0;
  return {{"width", static_cast<std::int32_t>(target.viewport.width() / scale + 0.5)},
          {"height", static_cast<std::int32_t>(target.viewport.height() / scale + 0.5)},
          {"deviceScaleFactor", scale},
          {"mobile", false}};
}

}  // namespace

// A hidden page's window leaves every screen and is minimised a while later
// (it runs on, as a hidden WebView2 does); a minimized window takes bounds
// only once restored. The browser window
// takes the viewport's rect, and the page's metrics are pinned to it at the
// window's DPI, so the viewport is the client area exactly even where the
// browser draws chrome of its own inside its window.
core::Status EnvironmentCore::apply_page_window(const std::string& label,
                                                const PageWindowTarget& target,
                                                const std::optional<PageWindowTarget>& before) {
  auto page = page_labelled(label);
  if (!page || page->is_closed()) return {};
  // A page being made does not wait here for its browser window or its
  // renderer: its creation waits for the answers with its other commands.
  std::shared_ptr<CommandBatch> creation;
  if (!before) {
    std::lock_guard lock(mutex_);
    if (auto found = creating_.find(label); found != creating_.end()) creation = found->second;
  }
  const bool was_visible = before && before->visible;
  if (!target.visible) {
    if (was_visible) {
      // The window leaves every screen at once and keeps drawing there a
      // while; it is minimised later unless it is shown again first.
      std::lock_guard parking(page->parking);
      TRY(set_window(*page, {{"left", off_screen_px}, {"top", off_screen_px}}));
      page->parked = true;
      const std::uint64_t hide = ++page->hides;
      parking_->post([weak = weak_from_this(), weak_page = std::weak_ptr<PageState>(page), hide,
                      at = std::chrono::steady_clock::now() + hidden_page_drawing_ms] {
        if (auto self = weak.lock()) self->minimise_parked_page(weak_page, hide, at);
      });
    } else if (!before) {
      {
        // A picture being taken finishes first; later ones are not asked for.
        std::lock_guard taking(page->picture_taking);
        page->window_up = false;
      }
      // On a display without a window manager minimising does nothing: the
      // window also leaves every screen, where Windows keeps minimised ones.
      json bounds = json::object();
      if (app_window_inputs_) bounds = {{"left", off_screen_px}, {"top", off_screen_px}};
      // A page made hidden takes its window's size now, before it is
      // minimised (a minimised window takes bounds only once restored): its
      // first show then neither resizes nor restyles it in front of the
      // person's action.
      if (!target.viewport.empty()) {
        const auto [width, height] = page_window_size(target, app_window_inputs_.has_value());
        bounds["width"] = width;
        bounds["height"] = height;
        page->window_size = std::pair{width, height};
        page->pinned_metrics = page_metrics(target);
      }
      if (!bounds.empty()) TRY(set_window(*page, std::move(bounds), creation.get()));
      if (page->pinned_metrics) {
        json metrics = *page->pinned_metrics;
        if (creation) {
          creation->send("Emulation.setDeviceMetricsOverride", std::move(metrics));
        } else {
          page->pinned_metrics.reset();
          TRY(page_call(*page, "Emulation.setDeviceMetricsOverride", metrics));
          page->pinned_metrics = std::move(metrics);
        }
      }
      TRY(set_window(*page, {{"windowState", "minimized"}}, creation.get()));
    }
    return {};
  }
  if (!was_visible) {
    std::lock_guard parking(page->parking);
    if (page->parked) {
      // Still drawing off screen: the placement below brings it back.
      page->parked = false;
    } else {
      TRY(set_window(*page, {{"windowState", "normal"}}, creation.get()));
      std::lock_guard taking(page->picture_taking);
      page->window_up = true;
    }
  }
  if (target.viewport.empty()) return {};
  if (!was_visible || before->viewport != target.viewport || before->dpi != target.dpi) {
    const std::pair window_size = page_window_size(target, app_window_inputs_.has_value());
    const auto [window_width, window_height] = window_size;
    const bool resized = page->window_size != window_size;
    page->window_size.reset();
    TRY(set_window(*page,
                   {{"left", target.viewport.left},
                    {"top", target.viewport.top},
                    {"width", window_width},
                    {"height", window_height}},
                   creation.get()));
    page->window_size = window_size;
    // The first placement comes before the page has a document of its own.
    if (before && resized) await_page_window_size(*page, window_width, window_height);
    json metrics = page_metrics(target);
    if (creation) {
      page->pinned_metrics = metrics;
      creation->send("Emulation.setDeviceMetricsOverride", std::move(metrics));
    } else if (page->pinned_metrics != metrics) {
      page->pinned_metrics.reset();
      TRY(page_call(*page, "Emulation.setDeviceMetricsOverride", metrics));
      page->pinned_metrics = std::move(metrics);
    }
  }
  // A window shown again comes to the front of the display, as on Windows;
  // without a window manager nothing else restacks it.
  if (app_window_inputs_ && before && !was_visible)
    TRY(page_call(*page, "Page.bringToFront", json::object()));
  return {};
}

void EnvironmentCore::minimise_parked_page(const std::weak_ptr<PageState>& weak_page,
                                           std::uint64_t hide,
                                           std::chrono::steady_clock::time_point at) {
  {
    std::unique_lock lock(parking_mutex_);
    if (parking_wake_.wait_until(lock, at, [&] { return parking_stopped_; })) return;
  }
  auto page = weak_page.lock();
  if (!page || page->is_closed()) return;
  std::lock_guard parking(page->parking);
  if (!page->parked || page->hides != hide) return;
  {
    // A picture being taken finishes first; later ones are not asked for.
    std::lock_guard taking(page->picture_taking);
    page->window_up = false;
  }
  page->parked = false;
  // Refused (the browser going), the window stays off screen, and the next
  // show restores it as it restores a minimised one.
  (void)set_window(*page, {{"windowState", "minimized"}});
}

core::Status EnvironmentCore::check_open(const PageState* page) {
  {
    std::lock_guard lock(mutex_);
    if (browser_ended_) return core::fail("webview browser process has ended: " + ended_detail_);
    if (closing_ || closed_) return core::fail("webview environment is closed");
  }
  if (page && page->is_closed()) return core::fail("webview " + page->label + " is closed");
  return {};
}

void EnvironmentCore::call_async(std::string_view method, json params, std::string_view session,
                                 std::function<void(core::Result<json>)> done) {
  call_async_text(method, dump(params), session, std::move(done));
}

void EnvironmentCore::call_async_text(std::string_view method, std::string_view params_json,
                                      std::string_view session,
                                      std::function<void(core::Result<json>)> done) {
  if (auto open = check_open(); !open) {
    post_callback([done = std::move(done), error = open.error()] {
      if (done) done(core::fail(error));
    });
    return;
  }
  connection_->call_async_text(
      method, params_json, session, options_.operation_timeout,
      [queue = callbacks_.get(), done = std::move(done)](core::Result<json> result) mutable {
        if (!done) return;
        queue->post([done = std::move(done), result = std::move(result)]() mutable {
          done(std::move(result));
        });
      });
}

std::shared_ptr<PageState> EnvironmentCore::page_for_session(std::string_view session) {
  std::lock_guard lock(mutex_);
  auto found = pages_.find(session);
  return found == pages_.end() ? nullptr : found->second;
}

void EnvironmentCore::report(WebviewFailure failure) {
  if (!options_.on_failure) return;
  callbacks_->post([handler = options_.on_failure, failure = std::move(failure)] {
    try {
      handler(failure);
    } catch (...) {
      // A throwing handler must not end the callback thread.
    }
  });
}

// The browser's account of a renderer that ended ("killed", "crashed",
// "oom", ...) as WebView2's reasons, with the code it ended with.
void EnvironmentCore::report_page_crash(const json& params) {
  const std::string target = standin::string_field(params, "targetId");
  std::shared_ptr<PageState> page;
  {
    std::lock_guard lock(mutex_);
    for (auto& [session, candidate] : pages_) {
      if (candidate->target_id == target) page = candidate;
    }
  }
  if (!page) return;
  const std::string status = standin::string_field(params, "status");
  WebviewFailure failure{WebviewFailureKind::page_crashed, page->label,
                         "renderer process ended: " + status};
  failure.process_failed_kind = process_failed_kind_render_exited;
  failure.process_failed_reason =
      status.find("kill") != std::string::npos     ? process_failed_reason_terminated
      : status.find("oom") != std::string::npos    ? process_failed_reason_out_of_memory
      : status.find("launch") != std::string::npos ? process_failed_reason_launch_failed
      : status.find("crash") != std::string::npos  ? process_failed_reason_crashed
                                                   : process_failed_reason_unexpected;
  if (auto code = params.find("errorCode"); code != params.end() && code->is_number_integer()) {
    failure.exit_code = code->get<std::int32_t>();
  }
  report(std::move(failure));
}

void EnvironmentCore::on_event(std::string_view method, const json& params,
                               std::string_view session) {
  if (session.empty()) {
    if (method == "Target.targetCrashed") {
      report_page_crash(params);
      return;
    }
    if (method == "Target.detachedFromTarget") {
      const std::string detached = standin::string_field(params, "sessionId");
      std::shared_ptr<PageState> page;
      {
        std::lock_guard lock(mutex_);
        if (auto found = pages_.find(detached); found != pages_.end()) {
          page = found->second;
          pages_.erase(found);
        }
      }
      if (page) page->mark_closed();
    }
    return;
  }
  auto page = page_for_session(session);
  if (!page) return;
  if (method == "Fetch.requestPaused") {
    requests_->post([weak = weak_from_this(), page, params] {
      if (auto self = weak.lock()) self->serve_request(page, params);
    });
    return;
  }
  if (method == "Runtime.bindingCalled") {
    const std::string name = standin::string_field(params, "name");
    if (name == standin::page_frame_settled_binding) {
      if (standin::string_field(params, "payload") == standin::page_frame_changed_payload) {
        page->picture.note_change();
        return;
      }
      if (page->picture.queue_refresh()) {
        pictures_->post([weak = weak_from_this(), page] {
          const auto since = std::chrono::steady_clock::now();
          for (;;) {
            auto self = weak.lock();
            if (!self) return;
            const auto left = self->page_calls_.wait_left(since, std::chrono::steady_clock::now());
            if (left <= std::chrono::steady_clock::duration::zero()) break;
            self.reset();
            std::this_thread::sleep_for(left);
          }
          page->picture.refresh_started();
          if (auto self = weak.lock()) refresh_shown_page_picture(*self, *page);
        });
      }
      return;
    }
    if (name == bulk_hello_binding_name) {
      const std::string token = standin::string_field(params, "payload");
      const std::int64_t context_id = params.value("executionContextId", std::int64_t{0});
      if (is_bulk_token(token) && page->register_bulk_document(token, context_id)) {
        (void)tell_bulk_number(*page, context_id, 0);
      }
      return;
    }
    if (name != page_post_function_name) return;
    page_calls_.note(std::chrono::steady_clock::now());
    if (page->on_message_never_blocks) {
      // Straight from the reader: the handler only hands the message on.
      if (!page->on_message || page->is_closed()) return;
      try {
        page->on_message(page->message_from(params));
      } catch (...) {
        // The shell's handler answers the page itself; a throw is its own fault.
      }
      return;
    }
    deliver_message(page, page->message_from(params));
    return;
  }
  if (method == "Inspector.targetCrashed") {
    // With target discovery on, the browser's own crash event (which says
    // how the renderer ended) reports it.
    if (!discovering_targets_.load()) {
      WebviewFailure failure{WebviewFailureKind::page_crashed, page->label,
                             "renderer process ended"};
      failure.process_failed_kind = process_failed_kind_render_exited;
      report(std::move(failure));
    }
    return;
  }
  page->track(method, params);
  if (method == "Page.frameStartedNavigating" && page->on_navigation_starting) {
    // The main frame's id is the target's; a move within the document brings
    // no new document.
    const std::string type = standin::string_field(params, "navigationType");
    // A desktop window opens on its marker's blank page, which is no
    // document of the program's: only the program's own navigations count.
    const bool window_marker =
        standin::string_field(params, "url").starts_with(application_window_marker_prefix);
    if (standin::string_field(params, "frameId") == page->target_id && type != "sameDocument" &&
        type != "historySameDocument" && !window_marker) {
      callbacks_->post([page, url = standin::string_field(params, "url")] {
        if (page->is_closed()) return;
        try {
          page->on_navigation_starting(url);
        } catch (...) {
          // As for messages: the handler's own fault must not end the thread.
        }
      });
    }
    return;
  }
  if (method == "Page.frameNavigated" && page->on_page_load) {
    const json& frame = params.contains("frame") ? params["frame"] : json::object();
    // The window's marker page is committed too, before the program's own
    // document: it is no document of the program's either.
    if (standin::string_field(frame, "parentId").empty() &&
        !standin::string_field(frame, "url").starts_with(application_window_marker_prefix)) {
      callbacks_->post([page, url = standin::string_field(frame, "url")] {
        if (page->is_closed()) return;
        try {
          page->on_page_load(url);
        } catch (...) {
          // As for messages: the handler's own fault must not end the thread.
        }
      });
    }
  }
}

void EnvironmentCore::deliver_message(const std::shared_ptr<PageState>& page, PageMessage message) {
  callbacks_->post([page, message = std::move(message)] {
    if (!page->on_message || page->is_closed()) return;
    try {
      page->on_message(message);
    } catch (...) {
      // The shell's handler answers the page itself; a throw is its own fault.
    }
  });
}

void EnvironmentCore::serve_request(const std::shared_ptr<PageState>& page, const json& params) {
  const std::string request_id = standin::string_field(params, "requestId");
  PageRequest request = standin::page_request_from(params);
  const auto paused = params.find("request");
  const bool body_left_out = paused != params.end() && paused->is_object() &&
                             paused->value("hasPostData", false) &&
                             !paused->contains("postDataEntries");
  if (body_left_out) {
    // Chromium leaves out large bodies; they are fetched separately.
    if (auto body =
            call("Fetch.getRequestPostData", {{"requestId", request_id}}, page->session_id)) {
      std::string data = standin::string_field(*body, "postData");
      if (body->value("base64Encoded", false)) {
        request.body = standin::base64_decode(data).value_or(std::string());
      } else {
        request.body = std::move(data);
      }
    }
  }
  PageResponse response;
  try {
    response = page->on_page_request(request);
  } catch (...) {
    response = PageResponse{500, {}, {}};
  }
  json headers = json::array();
  for (const auto& [name, value] : response.headers)
    headers.push_back({{"name", name}, {"value", value}});
  // Written straight into the message: a script of the page's is encoded once
  // and copied into no value tree (that copy and its escaping were most of
  // the time a large script took to serve).
  std::string fulfil;
  fulfil.reserve((response.body.size() + 2) / 3 * 4 + 256);
  fulfil += "{\"requestId\":";
  fulfil += dump(json(request_id));
  fulfil += ",\"responseCode\":";
  core::append_json_integer(fulfil, response.status);
  fulfil += ",\"responseHeaders\":";
  fulfil += dump(headers);
  fulfil += ",\"body\":\"";
  standin::append_base64(fulfil, response.body);
  fulfil += "\"}";
  // A response Chromium refuses (a bad status, a malformed header) fails the
  // request instead of leaving the page waiting.
  call_async_text(
      "Fetch.fulfillRequest", fulfil, page->session_id,
      [weak = weak_from_this(), request_id, session = page->session_id](core::Result<json> result) {
        if (result) return;
        if (auto self = weak.lock()) {
          self->call_async("Fetch.failRequest",
                           {{"requestId", request_id}, {"errorReason", "Failed"}}, session,
                           nullptr);
        }
      });
}

void EnvironmentCore::on_connection_closed() {
  {
    std::lock_guard lock(mutex_);
    if (closing_) return;
  }
  // The pipe closed by itself: the browser is going. If it lingers, end it, so
  // its exit is noticed and reported.
  callbacks_->post([this] {
    if (!process_->wait_for_exit(orphaned_browser_grace_ms)) process_->kill_group();
  });
}

void EnvironmentCore::on_process_exit(const ProcessExit& exit) {
  std::vector<std::shared_ptr<PageState>> pages;
  CdpConnection* connection = nullptr;
  {
    std::lock_guard lock(mutex_);
    browser_ended_ = true;
    ended_detail_ = exit.text();
    if (closing_) return;
    for (auto& [session, page] : pages_) pages.push_back(page);
    connection = connection_.get();
  }
  for (auto& page : pages) page->mark_closed();
  if (connection) connection->interrupt();  // pending commands fail now, not at their time-out
  WebviewFailure failure{exit.clean() ? WebviewFailureKind::browser_process_exited
                                      : WebviewFailureKind::browser_process_crashed,
                         std::string(), exit.text()};
  failure.process_failed_kind = process_failed_kind_browser_exited;
  failure.process_failed_reason =
      !exit.signalled && exit.code == 0        ? process_failed_reason_unexpected
      : exit.signalled && exit.code == SIGKILL ? process_failed_reason_terminated
                                               : process_failed_reason_crashed;
  failure.exit_code = exit.code;
  report(std::move(failure));
}

core::Result<std::shared_ptr<PageState>> EnvironmentCore::open_page(const WebviewOptions& options) {
  TRY(check_open());
  if (options.label.empty()) return core::fail("a webview needs a label");
  if (!options.on_page_request)
    return core::fail("webview " + options.label + " has no page-request handler");
  {
    std::lock_guard lock(mutex_);
    for (auto& [session, page] : pages_) {
      if (page->label == options.label)
        return core::fail("a webview labelled " + options.label + " already exists");
    }
  }
  // The page starts blank and navigates only once its scripts, binding and
  // interception are in place, so no request of it escapes the handler.
  std::string target_id;
  if (app_window_inputs_) {
    target_id = TRY(open_application_window_target());
  } else {
    target_id = take_first_tab();
  }
  if (target_id.empty()) {
    json create = {{"url", "about:blank"}, {"newWindow", true}, {"background", !options.visible}};
    if (options.bounds) {
      create["left"] = options.bounds->x;
      create["top"] = options.bounds->y;
      create["width"] = options.bounds->width;
      create["height"] = options.bounds->height;
    }
    const json created =
        TRY(call_within(options_.creation_timeout, "Target.createTarget", std::move(create)));
    target_id = standin::string_field(created, "targetId");
  }
  auto page = std::make_shared<PageState>();
  page->label = options.label;
  page->target_id = target_id;
  page->on_page_request = options.on_page_request;
  page->on_message = options.on_message;
  page->on_message_never_blocks = options.on_message_never_blocks;
  page->on_page_load = options.on_page_load;
  page->on_navigation_starting = options.on_navigation_starting;
  page->on_file_drop = options.on_file_drop;
  const std::string road_script = bulk_road_ ? bulk_road_->add_page(page) : std::string();

  auto prepare = [&]() -> core::Status {
    // The window's id is asked for beside the attach, so the placement below
    // finds it known.
    call_async("Browser.getWindowForTarget", {{"targetId", page->target_id}}, {},
               [page](const core::Result<json>& window) {
                 if (window) remember_window_id(*page, *window);
               });
    // The page's session and its picture session are asked for at once.
    TRY(check_open());
    auto sessions = std::make_shared<std::array<std::string, 2>>();
    CommandBatch attach(*connection_, {}, options_.creation_timeout);
    for (std::size_t i = 0; i < sessions->size(); ++i) {
      attach.send("Target.attachToTarget", {{"targetId", page->target_id}, {"flatten", true}},
                  [sessions, i](const json& attached) {
                    (*sessions)[i] = standin::string_field(attached, "sessionId");
                    return core::Status{};
                  });
    }
    TRY(attach.wait());
    page->session_id = (*sessions)[0];
    page->picture_session_id = (*sessions)[1];
    {
      std::lock_guard lock(mutex_);
      pages_[page->session_id] = page;
    }
    // The session's set-up and the window's placement go without waiting for
    // each answer, so the browser places the window while the renderer still
    // starts. The navigation waits for all of them: a renderer that was still
    // starting took a document committed meanwhile before its binding and
    // scripts, and the page's first script found no binding.
    TRY(check_open(page.get()));
    auto batch =
        std::make_shared<CommandBatch>(*connection_, page->session_id, options_.creation_timeout);
    const std::string pattern = std::string(application_origin) + "/*";
    batch->send("Inspector.enable", json::object());
    batch->send("Page.enable", json::object());
    batch->send("Runtime.enable", json::object());
    // Nothing here reads the stack traces DevTools would attach to the page's
    // console calls and errors; capturing them makes the engine recover the
    // source positions of every function on the stack (some 20 ms of a start
    // for the main page's large modules).
    batch->send("Runtime.setMaxCallStackSizeToCapture", {{"size", 0}});
    batch->send("Runtime.addBinding", {{"name", page_post_function_name}});
    batch->send("Runtime.addBinding", {{"name", standin::page_frame_settled_binding},
                                       {"executionContextName", standin::page_frame_world_name}});
    if (!road_script.empty()) {
      batch->send("Runtime.addBinding", {{"name", bulk_hello_binding_name}});
      batch->send("Page.addScriptToEvaluateOnNewDocument", {{"source", road_script}});
    }
    batch->send(
        "Fetch.enable",
        {{"patterns", json::array({{{"urlPattern", pattern}, {"requestStage", "Request"}}})}});
    for (const auto& script : options.initialization_scripts) {
      batch->send("Page.addScriptToEvaluateOnNewDocument", {{"source", script}});
    }
    batch->send("Page.addScriptToEvaluateOnNewDocument",
                {{"source", standin::page_frame_change_script},
                 {"worldName", standin::page_frame_world_name}});
    // The page's window is a model window before its first document loads.
    auto windows = this->windows();
    if (!windows) return core::fail("webview environment is closed");
    {
      std::lock_guard lock(mutex_);
      creating_[options.label] = batch;
    }
    auto placed = windows->attach(standin::PageWindowPlacement{
        options.label, options.window_label, options.window_title, options.window_decorations,
        options.window_resizable, options.visible, options.bounds, options.parent_window});
    {
      std::lock_guard lock(mutex_);
      creating_.erase(options.label);
    }
    if (!placed) {
      (void)batch->wait();
      return core::fail(placed.error());
    }
    TRY(batch->wait());
    if (options.url.empty()) return {};
    await_loopback_grant();
    const json navigated = TRY(connection_->call("Page.navigate", {{"url", options.url}},
                                                 page->session_id, options_.creation_timeout));
    if (auto error = standin::string_field(navigated, "errorText"); !error.empty()) {
      return core::fail("navigation to " + options.url + " failed: " + error);
    }
    return {};
  };
  if (auto prepared = prepare(); !prepared) {
    (void)close_page(*page);
    return core::fail("creating webview " + options.label + ": " + prepared.error());
  }
  return page;
}

// Taking over the tab the browser opened at its start spares the first page
// a window and a renderer of its own: that tab is already loaded, blank.
std::string EnvironmentCore::take_first_tab() {
  {
    std::lock_guard lock(mutex_);
    if (first_tab_taken_) return {};
    first_tab_taken_ = true;
  }
  auto targets = call("Target.getTargets", json::object());
  if (!targets) return {};
  auto list = targets->find("targetInfos");
  if (list == targets->end() || !list->is_array()) return {};
  for (const auto& info : *list) {
    if (standin::string_field(info, "type") == "page" &&
        standin::string_field(info, "url") == standin::chromium_first_tab_url &&
        !info.value("attached", true)) {
      return standin::string_field(info, "targetId");
    }
  }
  return {};
}

core::Result<std::string> EnvironmentCore::open_application_window_target() {
  const std::string marker = "velquist-page-" + std::to_string(++window_markers_) + "-->";
  const std::string url = std::string(application_window_marker_prefix) + marker;
  TRY(standin::open_application_window(
      standin::application_window_command_line(*app_window_inputs_, url), app_window_log_,
      options_.creation_timeout));
  // The window's page is the one target at the marker's address.
  const auto deadline = std::chrono::steady_clock::now() + options_.creation_timeout;
  for (;;) {
    const json targets = TRY(call("Target.getTargets", json::object()));
    if (auto list = targets.find("targetInfos"); list != targets.end() && list->is_array()) {
      for (const auto& info : *list) {
        if (standin::string_field(info, "type") == "page" &&
            standin::string_field(info, "url").find(marker) != std::string::npos) {
          return standin::string_field(info, "targetId");
        }
      }
    }
    if (std::chrono::steady_clock::now() >= deadline)
      return core::fail("the browser opened no window for the page");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

core::Result<json> EnvironmentCore::window_of(PageState& page) {
  if (auto known = page.window_id()) return json(*known);
  const json window = TRY(call("Browser.getWindowForTarget", {{"targetId", page.target_id}}));
  auto id = window.find("windowId");
  if (id == window.end() || !id->is_number_integer())
    return core::fail("webview " + page.label + " has no window");
  page.set_window_id(id->get<std::int64_t>());
  return *id;
}

// The browser hands a page its window's new size only once the renderer has
// acknowledged the last one, while the viewport pinned after it goes straight
// over this session: a resize event could see the old window, and the window
// then changed without one. So the viewport waits for the window. Headless
// only: a desktop browser's windows carry a frame and a scale of their own.
void EnvironmentCore::await_page_window_size(PageState& page, std::int32_t width,
                                             std::int32_t height) {
  if (app_window_inputs_) return;
  const std::string expected = dump(json(std::to_string(width) + "x" + std::to_string(height)));
  const auto started = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - started < page_window_size_limit_ms) {
    auto seen = connection_->call(
        "Runtime.evaluate",
        {{"expression", "outerWidth + 'x' + outerHeight"}, {"returnByValue", true}},
        page.session_id, page_window_size_limit_ms);
    if (!seen) return;
    auto text = standin::evaluation_result(*seen);
    if (!text || *text == expected) return;
    std::this_thread::sleep_for(page_window_size_poll_interval_ms);
  }
}

core::Status EnvironmentCore::set_window(PageState& page, json bounds, CommandBatch* batch) {
  TRY(check_open(&page));
  const json window = TRY(window_of(page));
  json params = {{"windowId", window}, {"bounds", std::move(bounds)}};
  if (batch) {
    batch->send("Browser.setWindowBounds", std::move(params));
    return {};
  }
  TRY(call("Browser.setWindowBounds", std::move(params)));
  return {};
}

core::Status EnvironmentCore::close_page(PageState& page) {
  if (page.is_closed()) return {};
  page.mark_closed();
  if (bulk_road_) bulk_road_->remove_page(page);
  if (auto windows = this->windows()) windows->detach(page.label);
  {
    std::lock_guard lock(mutex_);
    pages_.erase(page.session_id);
    if (browser_ended_ || closing_ || closed_) return {};
  }
  auto closed = connection_->call("Target.closeTarget", {{"targetId", page.target_id}}, {},
                                  options_.operation_timeout);
  if (!closed) return core::fail("closing webview " + page.label + ": " + closed.error());
  return {};
}

core::Result<std::vector<BrowserProcess>> EnvironmentCore::process_ids() {
  const json info = TRY(call("SystemInfo.getProcessInfo", json::object()));
  const auto browser_pid = browser_pid_;
  std::vector<BrowserProcess> processes{BrowserProcess{browser_pid, "browser"}};
  if (auto list = info.find("processInfo"); list != info.end() && list->is_array()) {
    for (const auto& entry : *list) {
      if (!entry.is_object() || !entry.contains("id") || !entry["id"].is_number_integer()) continue;
      const auto pid = entry["id"].get<std::uint32_t>();
      if (pid == browser_pid || pid == 0) continue;
      processes.push_back(BrowserProcess{pid, standin::string_field(entry, "type")});
    }
  }
  return processes;
}

core::Status EnvironmentCore::close() {
  std::vector<std::shared_ptr<PageState>> pages;
  bool ended = false;
  {
    std::lock_guard lock(mutex_);
    if (closing_ || closed_) return {};
    closing_ = true;
    ended = browser_ended_;
    for (auto& [session, page] : pages_) pages.push_back(page);
    pages_.clear();
  }
  for (auto& page : pages) page->mark_closed();
  std::shared_ptr<WebviewWindows> windows;
  {
    std::lock_guard lock(mutex_);
    windows = std::move(windows_);
  }
  windows.reset();  // the model windows go with the pages
  if (process_) {
    if (!ended && connection_ && !connection_->closed()) {
      // The browser may drop the pipe before it answers; only its exit counts.
      (void)connection_->call("Browser.close", json::object(), {},
                              std::min(options_.operation_timeout, polite_close_limit_ms));
    }
    if (!process_->wait_for_exit(std::min(options_.operation_timeout, polite_close_limit_ms))) {
      process_->kill_group();
      (void)process_->wait_for_exit(polite_close_limit_ms);
    }
    // Renderers and helpers that outlived the browser; a successor's browser
    // on the same profile starts once this returns.
    (void)process_->end_group(polite_close_limit_ms);
  }
  if (connection_) connection_->shut_down();
  if (bulk_road_) bulk_road_->stop();
  {
    std::lock_guard lock(parking_mutex_);
    parking_stopped_ = true;
  }
  parking_wake_.notify_all();
  parking_->stop();
  callbacks_->stop();
  requests_->stop();
  pictures_->stop();
  process_.reset();
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  if (user_data_lock_fd_ >= 0) {
    ::close(user_data_lock_fd_);
    user_data_lock_fd_ = -1;
  }
  if (!folder_key_.empty()) {
    std::lock_guard lock(open_folders_mutex);
    open_folders.erase(folder_key_);
  }
  return {};
}

// The open pages by label, for the control channel; a closed environment
// leaves expired entries behind, which lookups skip.
struct OpenPage {
  std::weak_ptr<EnvironmentCore> core;
  std::weak_ptr<PageState> page;
};
std::mutex open_pages_lock;
std::map<std::string, OpenPage, std::less<>> open_pages;  // guarded by open_pages_lock

core::Result<std::pair<std::shared_ptr<EnvironmentCore>, std::shared_ptr<PageState>>>
find_open_page(std::string_view label) {
  std::lock_guard guard(open_pages_lock);
  auto found = open_pages.find(label);
  if (found == open_pages.end()) return core::fail("no page " + std::string(label));
  auto core = found->second.core.lock();
  auto page = found->second.page.lock();
  if (!core || !page) return core::fail("page " + std::string(label) + " is closed");
  return std::pair{std::move(core), std::move(page)};
}

// When the page last changed and what its clock reads now (epoch ms), and
// whether it tells of its next change; none when the page cannot say (no
// document of its own yet).
struct PageChangeTimes {
  double first = 0;   // the last change
  double second = 0;  // now
  bool tells = false;
};

std::optional<PageChangeTimes> page_change_times(EnvironmentCore& core, PageState& page) {
  const std::optional<std::int64_t> world = page.frame_world_context();
  if (!world) return std::nullopt;
  auto answer = core.page_call(page, "Runtime.evaluate",
                               {{"expression", standin::page_frame_change_query},
                                {"contextId", *world},
                                {"returnByValue", true}});
  if (!answer) return std::nullopt;
  auto text = standin::evaluation_result(*answer);
  if (!text) return std::nullopt;
  const json times = json::parse(*text, nullptr, false);
  if (times.is_string()) {
    const json pair = json::parse(times.get<std::string>(), nullptr, false);
    if (pair.is_array() && pair.size() == 3 && pair[0].is_number() && pair[1].is_number() &&
        pair[2].is_boolean()) {
      return PageChangeTimes{pair[0].get<double>(), pair[1].get<double>(), pair[2].get<bool>()};
    }
  }
  return std::nullopt;
}

// A new picture of the page, quickly encoded (the capture is decoded at once).
std::shared_ptr<const standin::BgraImage> fresh_page_picture(EnvironmentCore& core,
                                                             PageState& page) {
  auto shot = core.picture_call(page, {{"format", "png"}, {"optimizeForSpeed", true}});
  if (!shot) return nullptr;
  auto data = shot->find("data");
  if (data == shot->end() || !data->is_string()) return nullptr;
  auto bytes = standin::base64_decode(data->get_ref<const std::string&>());
  if (!bytes) return nullptr;
  auto image = standin::decode_png(*bytes);
  if (!image) return nullptr;
  return std::make_shared<const standin::BgraImage>(std::move(*image));
}

// Whether the page's model window is on screen now (not as a moment ago).
bool page_window_shown(EnvironmentCore& core, PageState& page) {
  if (page.is_closed()) return false;
  auto windows = core.windows();
  if (!windows) return false;
  const Hwnd host = windows->host_window(page.label);
  if (!host) return false;
  const auto window = standin::current_desktop()->window_info(host);
  return window && window->visible && !window->minimized;
}

// A new picture of the page while its browser window stays up; none while it is minimised.
std::shared_ptr<const standin::BgraImage> picture_of_shown_page(EnvironmentCore& core,
                                                                PageState& page) {
  std::lock_guard taking(page.picture_taking);
  if (!page.window_up) return nullptr;
  return fresh_page_picture(core, page);
}

// Marks the kept picture current as of a query (`changes` told before it, in
// document `world`) unless the page was still moving then.
void keep_current(PageState& page, std::uint64_t changes, std::optional<std::int64_t> world,
                  const PageChangeTimes& times) {
  if (world && times.tells && times.first < times.second)
    page.picture.current_as_of(changes, *world);
}

void refresh_shown_page_picture(EnvironmentCore& core, PageState& page) {
  if (!page_window_shown(core, page)) return;
  const std::optional<std::int64_t> world = page.frame_world_context();
  const std::uint64_t changes = page.picture.changes();
  const auto times = page_change_times(core, page);
  if (!times) return;
  if (page.picture.fresh_since(times->first)) return keep_current(page, changes, world, *times);
  if (auto picture = picture_of_shown_page(core, page)) {
    page.picture.offer(picture, times->second);
    keep_current(page, changes, world, *times);
  }
}

// The kept picture while the page has not changed since it was taken,
// otherwise a new one, kept in turn. A capture right after a change thus
// shows it, and a page left alone costs one question, not a picture.
std::shared_ptr<const standin::BgraImage> own_page_content(const standin::WindowInfo& window) {
  std::vector<std::pair<std::shared_ptr<EnvironmentCore>, std::weak_ptr<PageState>>> pages;
  {
    std::lock_guard guard(open_pages_lock);
    for (const auto& [label, open] : open_pages) {
      if (auto core = open.core.lock()) pages.emplace_back(std::move(core), open.page);
    }
  }
  for (const auto& [core, weak_page] : pages) {
    auto page = weak_page.lock();
    if (!page) continue;
    auto windows = core->windows();
    if (!windows || windows->host_window(page->label) != window.hwnd) continue;
    page->picture.watch();
    // Unchanged since it was known current, as a compositor keeps a surface:
    // the page is not asked.
    const std::optional<std::int64_t> world = page->frame_world_context();
    if (world) {
      if (auto kept = page->picture.unchanged(*world)) return kept;
    }
    const std::uint64_t changes = page->picture.changes();
    const auto times = page_change_times(*core, *page);
    if (times) {
      if (auto kept = page->picture.fresh_since(times->first)) {
        keep_current(*page, changes, world, *times);
        return kept;
      }
    }
    // A window hidden since the capture found it (or not up again yet)
    // shows what it showed last; a page that cannot be captured now shows
    // the window's background.
    auto picture = picture_of_shown_page(*core, *page);
    if (!picture) {
      std::lock_guard taking(page->picture_taking);
      return page->window_up ? nullptr : page->picture.last();
    }
    // Taken after the question: it shows every change up to that moment.
    if (times) {
      page->picture.offer(picture, times->second);
      keep_current(*page, changes, world, *times);
    }
    return picture;
  }
  return nullptr;
}

class StandinWebview final : public Webview {
 public:
  StandinWebview(std::shared_ptr<EnvironmentCore> core, std::shared_ptr<PageState> page)
      : core_(std::move(core)), page_(std::move(page)) {
    std::lock_guard guard(open_pages_lock);
    open_pages[page_->label] = OpenPage{core_, page_};
  }
  ~StandinWebview() override { (void)close(); }

  const std::string& label() const override { return page_->label; }

  core::Status navigate(std::string_view url) override {
    core_->await_loopback_grant();
    const json navigated = TRY(core_->page_call(*page_, "Page.navigate", {{"url", url}}));
    if (auto error = standin::string_field(navigated, "errorText"); !error.empty()) {
      return core::fail("navigation to " + std::string(url) + " failed: " + error);
    }
    return {};
  }

  core::Status add_initialization_script(std::string_view script) override {
    TRY(core_->page_call(*page_, "Page.addScriptToEvaluateOnNewDocument", {{"source", script}}));
    return {};
  }

  core::Status post_message(std::string_view text) override { return post_message_to({}, text); }

  core::Status post_message_to(std::string_view document, std::string_view text) override {
    return post_to(document, text, nullptr);
  }

  // The answer to a call that came by the bulk road goes back as its reply
  // without a copy; anything else as post_message_to.
  core::Status post_owned_message_to(std::string_view document, std::string text) override {
    TRY(core_->check_open(page_.get()));
    if (const auto exchange = bulk_exchange_of(document);
        exchange && text.size() >= bulk_reply_min_text_bytes) {
      BulkText reply{std::move(text), std::nullopt};
      if (page_->reply_bulk_exchange(*exchange, std::move(reply))) return {};
      return post_to(document, reply.text, nullptr);
    }
    return post_to(document, text, nullptr);
  }

  // One Runtime.callFunctionOn in the calling document that hands the page
  // each text in turn (a call that came by the bulk road has its exchange
  // ended with nothing). A large or invalid text goes as before, one by one.
  core::Status post_messages_then_to(std::span<const std::string> texts, std::string_view document,
                                     std::string_view text) override {
    TRY(core_->check_open(page_.get()));
    const auto exchange = bulk_exchange_of(document);
    const std::string_view calling = exchange ? document.substr(0, document.find(':')) : document;
    std::int64_t context_id = 0;
    const char* const last = calling.data() + calling.size();
    const auto [end, error] = std::from_chars(calling.data(), last, context_id);
    std::size_t size = text.size();
    bool valid = core::is_valid_utf8(text);
    for (const std::string& each : texts) {
      size += each.size();
      valid = valid && core::is_valid_utf8(each);
    }
    if (calling.empty() || error != std::errc() || end != last || !valid ||
        size >= bulk_road_min_text_bytes) {
      return Webview::post_messages_then_to(texts, document, text);
    }
    if (exchange) page_->end_bulk_exchange(*exchange);
    std::string params;
    params.reserve(size + texts.size() * 16 + 512);
    params += "{\"functionDeclaration\":";
    // A receive that throws leaves the later texts theirs, as separate messages did.
    core::append_json_utf8_string(
        params, "(texts) => { const receive = globalThis." +
                    std::string(page_receive_function_name) +
                    "; if (typeof receive !== 'function') return; for (const text of texts) { try "
                    "{ receive(text); } catch (error) { queueMicrotask(() => { throw error; }); } "
                    "} }");
    params += ",\"executionContextId\":";
    core::append_json_integer(params, context_id);
    params += ",\"arguments\":[{\"value\":[";
    for (const std::string& each : texts) {
      core::append_json_utf8_string(params, each);
      params += ',';
    }
    core::append_json_utf8_string(params, text);
    params += "]}]}";
    // The browser refuses it when the calling document is gone: the first
    // texts were for the current document and go there alone (not after a
    // time-out or the browser's end, when they may have arrived).
    std::vector<std::string> leading(texts.begin(), texts.end());
    core_->call_async_text(
        "Runtime.callFunctionOn", params, page_->session_id,
        [core = core_, page = page_, leading = std::move(leading)](core::Result<json> result) {
          if (result || !result.error().starts_with("Runtime.callFunctionOn failed: ")) return;
          for (const std::string& each : leading)
            (void)post_to_current(*core, *page, each, nullptr);
        });
    return {};
  }

  bool carries_bytes() const override { return true; }

  core::Status post_message_with_bytes_to(std::string_view document, std::string_view text,
                                          std::string_view bytes) override {
    return post_to(document, text, &bytes);
  }

  void evaluate_script(std::string_view script,
                       std::function<void(core::Result<std::string>)> done) override {
    if (auto open = core_->check_open(page_.get()); !open) {
      core_->post_callback([done = std::move(done), error = open.error()] {
        if (done) done(core::fail(error));
      });
      return;
    }
    core_->call_async("Runtime.evaluate", {{"expression", script}, {"returnByValue", true}},
                      page_->session_id, [done = std::move(done)](core::Result<json> result) {
                        if (!done) return;
                        if (!result) return done(core::fail(result.error()));
                        done(standin::evaluation_result(*result));
                      });
  }

  // The model window decides; the page's Chromium window follows it.
  core::Status set_visible(bool visible) override {
    TRY(core_->check_open(page_.get()));
    auto windows = core_->windows();
    if (!windows) return core::fail("webview environment is closed");
    return windows->set_visible(page_->label, visible);
  }

  core::Status set_bounds(const WebviewBounds& bounds) override {
    TRY(core_->check_open(page_.get()));
    auto windows = core_->windows();
    if (!windows) return core::fail("webview environment is closed");
    return windows->set_bounds(page_->label, bounds);
  }

  core::Status set_visible_without_waiting(bool visible, WebviewLateFailure late) override {
    TRY(core_->check_open(page_.get()));
    auto windows = core_->windows();
    if (!windows) return core::fail("webview environment is closed");
    return windows->set_visible_without_waiting(page_->label, visible, std::move(late));
  }

  core::Status set_bounds_without_waiting(const WebviewBounds& bounds,
                                          WebviewLateFailure late) override {
    TRY(core_->check_open(page_.get()));
    auto windows = core_->windows();
    if (!windows) return core::fail("webview environment is closed");
    return windows->set_bounds_without_waiting(page_->label, bounds, std::move(late));
  }

  core::Status set_default_background_color(const WebviewColor& color) {
    TRY(core_->check_open(page_.get()));
    // As the Windows runtime: a default background is opaque or fully transparent.
    if (color.alpha != 0 && color.alpha != 255) {
      return core::fail("the default background takes only alpha 0 or 255 (0x80070057)");
    }
    json rgba = {
        {"r", color.red}, {"g", color.green}, {"b", color.blue}, {"a", color.alpha / 255.0}};
    core_->call_async("Emulation.setDefaultBackgroundColorOverride", {{"color", std::move(rgba)}},
                      page_->session_id, nullptr);
    return {};
  }

  core::Result<void, WebviewCallFailure> call_devtools_protocol_method(
      std::string_view method, std::string_view params_json, DevtoolsProtocolDone done) override {
    if (auto open = core_->check_open(page_.get()); !open) {
      return std::unexpected(WebviewCallFailure{e_fail, open.error()});
    }
    json params = json::parse(params_json, nullptr, false);
    if (params.is_discarded() || !params.is_object()) {
      return std::unexpected(WebviewCallFailure{e_invalidarg, "parameters are no JSON object"});
    }
    core_->call_async(method, std::move(params), page_->session_id,
                      [done = std::move(done)](core::Result<json> result) {
                        if (!done) return;
                        if (!result) return done(e_fail, "{}");
                        done(0, result->dump());
                      });
    return {};
  }

  std::uintptr_t native_window() const override {
    auto windows = core_->windows();
    return windows ? windows->host_window(page_->label).value : 0;
  }

  core::Status close() override { return core_->close_page(*page_); }

  // Chromium keeps no per-page memory target; the page's own activity state
  // is the whole effect, as on a runtime that takes the target and answers.
  void set_memory_usage_target(MemoryUsageTargetLevel, MemoryUsageTargetDone done) override {
    auto open = core_->check_open(page_.get());
    core_->post_callback([done = std::move(done), open] {
      if (!done) return;
      if (!open) return done(std::unexpected(WebviewCallFailure{0x80004005u, open.error()}));
      done({});
    });
  }

 private:
  // The exchange a document of the form "<context>:<exchange>" names.
  static std::optional<std::uint64_t> bulk_exchange_of(std::string_view document) {
    std::int64_t context_id = 0;
    const char* const last = document.data() + document.size();
    const auto [end, error] = std::from_chars(document.data(), last, context_id);
    if (error != std::errc() || end == last || *end != ':') return std::nullopt;
    std::uint64_t exchange = 0;
    const auto [exchange_end, exchange_error] = std::from_chars(end + 1, last, exchange);
    if (exchange_error != std::errc() || exchange_end != last) return std::nullopt;
    return exchange;
  }

  // The page's receive function called with text, and with the bytes as an
  // ArrayBuffer when there are any.
  core::Status post_to(std::string_view document, std::string_view text,
                       const std::string_view* bytes) {
    TRY(core_->check_open(page_.get()));
    const auto bulk_text = [&] {
      return BulkText{std::string(text),
                      bytes ? std::optional<std::string>(std::string(*bytes)) : std::nullopt};
    };
    if (document.empty()) return post_to_current(*core_, *page_, text, bytes);
    // The document is the execution context that called; once it is gone
    // the browser refuses the call and the text is dropped. A call that came
    // by the bulk road names its exchange after the context: its first text
    // is the exchange's reply.
    std::int64_t context_id = 0;
    const char* const last = document.data() + document.size();
    const auto [end, error] = std::from_chars(document.data(), last, context_id);
    if (error == std::errc() && end != last && *end == ':') {
      std::uint64_t exchange = 0;
      const auto [exchange_end, exchange_error] = std::from_chars(end + 1, last, exchange);
      if (exchange_error != std::errc() || exchange_end != last) {
        return core::fail("webview " + page_->label + " has no document " + std::string(document));
      }
      // A small text reaches the page sooner by DevTools than as the road's
      // reply: the exchange then ends with nothing.
      // Bytes stay on the road, raw, where DevTools would take them as Base64.
      if (!bytes && text.size() < bulk_road_min_text_bytes) {
        page_->end_bulk_exchange(exchange);
      } else if (page_->reply_bulk_exchange(exchange, bulk_text())) {
        return {};
      }
    } else if (error != std::errc() || end != last) {
      return core::fail("webview " + page_->label + " has no document " + std::string(document));
    }
    // A large text waits on the road; the document is told its number.
    const std::size_t size = text.size() + (bytes ? bytes->size() : 0);
    if (size >= bulk_road_min_text_bytes && core_->bulk_road()) {
      if (auto number = page_->hold_bulk_text(context_id, bulk_text())) {
        return core_->tell_bulk_number(*page_, context_id, *number);
      }
    }
    // The text goes as the function's argument, written straight into the
    // message: escaped once, copied into no value tree, never compiled.
    std::string params;
    params.reserve(text.size() + (bytes ? bytes->size() / 3 * 4 : 0) + 256);
    params += "{\"functionDeclaration\":";
    const bool valid = core::is_valid_utf8(text);
    if (bytes || !valid) {
      core::append_json_utf8_string(
          params, "(text, bytes) => { const receive = globalThis." +
                      std::string(page_receive_function_name) +
                      "; if (typeof receive !== 'function') return; if (bytes === undefined) "
                      "receive(text); else receive(text, Uint8Array.fromBase64(bytes).buffer); }");
    } else {
      core::append_json_utf8_string(
          params, "(...parts) => { const receive = globalThis." +
                      std::string(page_receive_function_name) +
                      "; if (typeof receive === 'function') receive(parts.join('')); }");
    }
    params += ",\"executionContextId\":";
    core::append_json_integer(params, context_id);
    params += ",\"arguments\":[";
    if (bytes || !valid) {
      params += "{\"value\":";
      if (valid) {
        core::append_json_utf8_string(params, text);
      } else {
        params += dump(json(std::string(text)));  // bad bytes become U+FFFD
      }
      if (bytes) params += "},{\"value\":\"" + standin::base64_encode(*bytes) + "\"";
      params += "}";
    } else {
      append_text_parts(params, text);
    }
    params += "]}";
    return core_->send_unanswered("Runtime.callFunctionOn", params, page_->session_id);
  }

  // The text as arguments of at most page_text_part_bytes each, cut between
  // characters: the page's engine keeps a longer argument, and what is read
  // from it, in its old generation, so that a text a few times a second
  // (a live region's frames) soon costs the page a full collection. A text
  // the size of the bulk road's goes whole, as its parts would be many.
  static void append_text_parts(std::string& params, std::string_view text) {
    const std::size_t part =
        text.size() >= bulk_road_min_text_bytes ? text.size() : page_text_part_bytes;
    std::size_t at = 0;
    do {
      std::size_t end = std::min(text.size(), at + part);
      while (end < text.size() && end > at + 1 &&
             (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
      if (at != 0) params += ',';
      params += "{\"value\":";
      core::append_json_utf8_string(params, text.substr(at, end - at));
      params += '}';
      at = end;
    } while (at < text.size());
  }

  // To the main frame's current document.
  static core::Status post_to_current(EnvironmentCore& core, const PageState& page,
                                      std::string_view text, const std::string_view* bytes) {
    std::string call = "receive(" + dump(json(text));
    if (bytes) call += ", Uint8Array.fromBase64(\"" + standin::base64_encode(*bytes) + "\").buffer";
    std::string expression = "(() => { const receive = globalThis." +
                             std::string(page_receive_function_name) +
                             "; if (typeof receive === 'function') " + call + "); })()";
    json params = json::object();
    params["expression"] = std::move(expression);
    return core.send_unanswered("Runtime.evaluate", dump(params), page.session_id);
  }

  std::shared_ptr<EnvironmentCore> core_;
  std::shared_ptr<PageState> page_;
};

class StandinWebviewEnvironment final : public WebviewEnvironment {
 public:
  explicit StandinWebviewEnvironment(std::shared_ptr<EnvironmentCore> core)
      : core_(std::move(core)) {}
  ~StandinWebviewEnvironment() override { (void)core_->close(); }

  core::Result<std::shared_ptr<Webview>> create_webview(WebviewOptions options) override {
    auto page = TRY(core_->open_page(options));
    return std::shared_ptr<Webview>(std::make_shared<StandinWebview>(core_, std::move(page)));
  }

  core::Result<std::vector<BrowserProcess>> process_ids() override { return core_->process_ids(); }

  core::Status close() override { return core_->close(); }

 private:
  std::shared_ptr<EnvironmentCore> core_;
};

}  // namespace

core::Status set_webview_default_background(Webview& webview, const WebviewColor& color) {
  auto* page = dynamic_cast<StandinWebview*>(&webview);
  if (page == nullptr)
    return core::fail("webview " + webview.label() + " keeps its default background");
  return page->set_default_background_color(color);
}

namespace standin {

core::Result<std::string> evaluate_in_page(std::string_view label, std::string_view script) {
  auto [core, page] = TRY(find_open_page(label));
  const json result = TRY(
      core->page_call(*page, "Runtime.evaluate",
                      {{"expression", script}, {"returnByValue", true}, {"awaitPromise", true}}));
  return evaluation_result(result);
}

core::Result<std::string> capture_page_png(std::string_view label) {
  auto [core, page] = TRY(find_open_page(label));
  const json shot = TRY(core->picture_call(*page, {{"format", "png"}}));
  auto data = shot.find("data");
  if (data == shot.end() || !data->is_string()) return core::fail("the page gave no screenshot");
  return data->get<std::string>();
}

}  // namespace standin

core::Result<std::shared_ptr<WebviewEnvironment>> create_webview_environment(
    WebviewEnvironmentOptions options) {
  if (options.user_data_folder.empty())
    return core::fail("a webview environment needs a user-data folder");
  auto core = std::make_shared<EnvironmentCore>(std::move(options));
  TRY(core->launch());
  return std::shared_ptr<WebviewEnvironment>(
      std::make_shared<StandinWebviewEnvironment>(std::move(core)));
}

std::unique_ptr<WebviewFolderPreparation> prepare_webview_folder(
    const std::filesystem::path& user_data_folder) {
  std::error_code error;
  std::filesystem::create_directories(user_data_folder, error);
  if (error || user_data_folder.empty()) return std::make_unique<WebviewFolderPreparation>();
  auto folder = canonical_folder(user_data_folder);
  auto sweep = std::make_shared<FolderSweep>();
  {
    std::lock_guard lock(folder_sweeps_mutex);
    folder_sweeps[folder.string()] = sweep;
  }
  return std::make_unique<FolderPreparation>(std::move(folder), std::move(sweep));
}

void create_webview_environment_async(
    WebviewEnvironmentOptions options,
    std::function<void(core::Result<std::shared_ptr<WebviewEnvironment>>)> done) {
  std::thread([options = std::move(options), done = std::move(done)]() mutable {
    set_current_thread_name("vq-webview-start");
    auto environment = create_webview_environment(std::move(options));
    if (done) done(std::move(environment));
  }).detach();
}

}  // namespace platform
