// The desktop shell's own window on the model: Explorer's "Progman", which a
// person sees as the bare desktop. It is a window of an Explorer process like
// any other program's, pumped by that process's thread, so hit tests, window
// lists, activation and messages find it where Windows has it.
#include <future>
#include <memory>
#include <string>

#include "src/platform/input.h"
#include "src/platform/standin/desktop/desktop.h"
#include "src/platform/standin/desktop/desktop_state.h"
#include "src/platform/standin/desktop/window_internals.h"
#include "src/platform/windowing.h"

namespace platform::standin {

namespace {

constexpr std::uint32_t shell_window_style =
    ws::popup | ws::visible | ws::clipsiblings | ws::clipchildren;

// The virtual screen: every monitor's rectangle together.
Rect virtual_screen_of(const std::vector<MonitorSpec>& monitors) {
  Rect all;
  for (const MonitorSpec& monitor : monitors) all = union_rects(all, monitor.rect);
  return all;
}

LResult shell_window_procedure(Hwnd hwnd, std::uint32_t message, WParam wparam, LParam lparam) {
  // Closing the desktop asks to shut Windows down; nobody is there to answer.
  if (message == wm::close) return 0;
  return def_window_proc(hwnd, message, wparam, lparam);
}

}  // namespace

ProcessSpec Desktop::shell_process_spec() {
  ProcessSpec spec;
  spec.image_path = "C:\\Windows\\explorer.exe";
  spec.integrity_rid = integrity_rid_medium;
  spec.file_version = FileVersion{10, 0, 19041, 4355};
  return spec;
}

core::Result<ProcessId> Desktop::start_shell(ProcessSpec spec) {
  Rect screen;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->shell_window) return core::fail("a desktop shell already runs");
    screen = virtual_screen_of(state_->monitors);
  }
  const ProcessId process_id = add_process(std::move(spec));
  auto created = std::make_shared<std::promise<Win32Result<Hwnd>>>();
  std::future<Win32Result<Hwnd>> answer = created->get_future();
  DesktopState* state = state_.get();
  auto body = [state, created, screen] {
    WindowClass window_class;
    window_class.name = "Progman";
    window_class.style = cs::dblclks;
    window_class.procedure = shell_window_procedure;
    window_class.cursor = load_cursor(idc::arrow);
    if (auto registered = register_class(window_class); !registered) {
      created->set_value(std::unexpected(registered.error()));
      return;
    }
    CreateWindowParams params;
    params.class_name = "Progman";
    params.title = "Program Manager";
    // Created hidden and shown without activation: the shell's start takes
    // the foreground from nobody.
    params.style = shell_window_style & ~ws::visible;
    params.ex_style = ws_ex::toolwindow;
    params.x = screen.left;
    params.y = screen.top;
    params.width = screen.width();
    params.height = screen.height();
    auto hwnd = create_window_ex(params);
    if (!hwnd) {
      created->set_value(std::unexpected(hwnd.error()));
      return;
    }
    {
      std::lock_guard lock(state->mutex);
      state->shell_window = *hwnd;
      keep_shell_window_last(*state);
    }
    show_window(*hwnd, sw::showna);
    created->set_value(*hwnd);
    Message message;
    while (get_message(message, null_hwnd, 0, 0) > 0) {
      translate_message(message);
      dispatch_message(message);
    }
  };
  auto thread = start_thread(process_id, "desktop-shell", std::move(body));
  if (!thread) {
    end_process(process_id);
    return core::fail(thread.error());
  }
  auto window = answer.get();
  if (!window) {
    end_process(process_id);
    return core::fail("the desktop shell's window was refused (" +
                      std::to_string(window.error().code) + ")");
  }
  return process_id;
}

Hwnd Desktop::shell_window() const {
  std::lock_guard lock(state_->mutex);
  return state_->shell_window;
}

}  // namespace platform::standin
