#include "src/platform/standin/desktop/clipboard_model.h"

#include <algorithm>
#include <cctype>

#include "src/platform/standin/desktop/window_internals.h"

namespace platform::standin {

namespace {

// An uncompressed 32-bit DIB whose rows follow its header directly.
bool converts_to_model_bitmap(const std::vector<std::uint8_t>& dib) {
  if (dib.size() < 40) return false;
  auto u32_at = [&](std::size_t at) {
    return static_cast<std::uint32_t>(dib[at]) | (static_cast<std::uint32_t>(dib[at + 1]) << 8) |
           (static_cast<std::uint32_t>(dib[at + 2]) << 16) |
           (static_cast<std::uint32_t>(dib[at + 3]) << 24);
  };
  const std::uint32_t header = u32_at(0);
  const std::uint16_t bit_count = static_cast<std::uint16_t>(dib[14] | (dib[15] << 8));
  const std::uint32_t compression = u32_at(16);
  if (header < 40 || header > dib.size() || bit_count != 32) return false;
  return compression == 0 || (compression == 3 && header >= 108);
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Predefined formats have fixed names for GetClipboardFormatNameW: none; it
// fails for them as it does on Windows.
bool is_registered_range(std::uint32_t format) {
  return format >= clipboard_format::first_registered &&
         format <= clipboard_format::last_registered;
}

// The ANSI and OEM forms Windows makes from CF_UNICODETEXT: characters beyond
// the code page become "?".
std::vector<std::uint8_t> narrow_text(const std::vector<std::uint8_t>& utf16) {
  std::vector<std::uint8_t> out;
  for (std::size_t at = 0; at + 1 < utf16.size(); at += 2) {
    unsigned unit = utf16[at] | (utf16[at + 1] << 8);
    out.push_back(unit < 0x80 ? static_cast<std::uint8_t>(unit) : static_cast<std::uint8_t>('?'));
    if (unit == 0) break;
  }
  if (out.empty() || out.back() != 0) out.push_back(0);
  return out;
}

std::vector<std::uint8_t> widen_text(const std::vector<std::uint8_t>& ansi) {
  std::vector<std::uint8_t> out;
  for (std::uint8_t byte : ansi) {
    out.push_back(byte < 0x80 ? byte : static_cast<std::uint8_t>('?'));
    out.push_back(0);
    if (byte == 0) break;
  }
  if (out.size() < 2 || out[out.size() - 2] != 0 || out.back() != 0) {
    out.push_back(0);
    out.push_back(0);
  }
  return out;
}

constexpr std::uint32_t english_united_states_lcid = 0x0409;

}  // namespace

ClipboardModel::ClipboardModel(Desktop& desktop) : desktop_(desktop) {}

ClipboardModel& clipboard_model(Desktop& desktop) {
  return static_cast<ClipboardModel&>(
      desktop.module("clipboard", [](Desktop& d) { return std::make_unique<ClipboardModel>(d); }));
}

void ClipboardModel::release_expired_hold() {
  if (session_ && session_->release_at && desktop_.clock().monotonic() >= *session_->release_at)
    finish_session();
}

void ClipboardModel::run_due_writes() {
  release_expired_hold();
  auto now = desktop_.clock().monotonic();
  for (auto it = timed_writes_.begin(); it != timed_writes_.end();) {
    if (it->at <= now) {
      queued_writes_.push_back(std::move(it->write));
      it = timed_writes_.erase(it);
    } else {
      ++it;
    }
  }
  if (session_) return;
  std::vector<ClipboardWrite> ready;
  ready.swap(queued_writes_);
  for (const ClipboardWrite& write : ready) apply_write(write);
}

void ClipboardModel::apply_write(const ClipboardWrite& write) {
  session_ = Session{write.task, write.owner, false, std::nullopt};
  items_.clear();
  owner_ = write.owner;
  mark_changed();
  for (const ClipboardItem& item : write.items)
    items_.push_back(ClipboardItem{item.format, item.bytes, false});
  finish_session();
}

void ClipboardModel::mark_changed() {
  if (session_ && !session_->changed) {
    session_->changed = true;
    ++sequence_;
  }
}

void ClipboardModel::finish_session() {
  if (!session_) return;
  bool changed = session_->changed;
  session_.reset();
  if (!changed) return;
  std::erase_if(items_, [](const ClipboardItem& item) { return item.synthesized; });
  auto has = [&](std::uint32_t format) {
    return std::any_of(items_.begin(), items_.end(),
                       [&](const ClipboardItem& i) { return i.format == format; });
  };
  auto bytes_of = [&](std::uint32_t format) {
    for (const ClipboardItem& item : items_) {
      if (item.format == format) return item.bytes;
    }
    return std::vector<std::uint8_t>{};
  };
  if (has(clipboard_format::unicode_text) && !has(clipboard_format::text)) {
    std::vector<std::uint8_t> narrow = narrow_text(bytes_of(clipboard_format::unicode_text));
    items_.push_back(ClipboardItem{clipboard_format::text, narrow, true});
    if (!has(clipboard_format::oem_text))
      items_.push_back(ClipboardItem{clipboard_format::oem_text, narrow, true});
  } else if (has(clipboard_format::text) && !has(clipboard_format::unicode_text)) {
    items_.push_back(ClipboardItem{clipboard_format::unicode_text,
                                   widen_text(bytes_of(clipboard_format::text)), true});
  }
  // As Windows does, a device-independent bitmap is offered as a GDI bitmap
  // too. The model's bitmap is the DIB's header and 32-bit rows, so only an
  // uncompressed 32-bit DIB (its masks inside a V4 or V5 header) converts.
  // The other way too: the model's bitmap is a DIB already. An enhanced
  // metafile and a metafile picture stand for each other.
  const bool real_bitmap = has(clipboard_format::bitmap);
  if (real_bitmap && !has(clipboard_format::dib) &&
      converts_to_model_bitmap(bytes_of(clipboard_format::bitmap))) {
    items_.push_back(
        ClipboardItem{clipboard_format::dib, bytes_of(clipboard_format::bitmap), true});
  }
  if (has(clipboard_format::enhanced_metafile) && !has(clipboard_format::metafile_picture)) {
    items_.push_back(ClipboardItem{clipboard_format::metafile_picture,
                                   bytes_of(clipboard_format::enhanced_metafile), true});
  } else if (has(clipboard_format::metafile_picture) && !has(clipboard_format::enhanced_metafile)) {
    items_.push_back(ClipboardItem{clipboard_format::enhanced_metafile,
                                   bytes_of(clipboard_format::metafile_picture), true});
  }
  if (!real_bitmap) {
    for (std::uint32_t source : {clipboard_format::dibv5, clipboard_format::dib}) {
      if (!has(source)) continue;
      std::vector<std::uint8_t> dib = bytes_of(source);
      if (converts_to_model_bitmap(dib)) {
        items_.push_back(ClipboardItem{clipboard_format::bitmap, std::move(dib), true});
        break;
      }
    }
  }
  if ((has(clipboard_format::unicode_text) || has(clipboard_format::text)) &&
      !has(clipboard_format::locale)) {
    std::uint32_t lcid = english_united_states_lcid;
    items_.push_back(
        ClipboardItem{clipboard_format::locale,
                      {static_cast<std::uint8_t>(lcid), static_cast<std::uint8_t>(lcid >> 8), 0, 0},
                      true});
  }
  pending_notifications_.insert(pending_notifications_.end(), listeners_.begin(), listeners_.end());
  changed_sequences_.push_back(sequence_);
}

void ClipboardModel::after_call(ClipboardCall call, std::vector<Hwnd>& notify) {
  for (auto it = triggers_.begin(); it != triggers_.end();) {
    if (it->call == call && --it->remaining_calls <= 0) {
      queued_writes_.push_back(std::move(it->write));
      it = triggers_.erase(it);
    } else {
      ++it;
    }
  }
  run_due_writes();
  notify = take_notifications();
}

std::vector<Hwnd> ClipboardModel::take_notifications() {
  std::vector<Hwnd> out;
  out.swap(pending_notifications_);
  for (std::uint32_t sequence : changed_sequences_) {
    desktop_.post_event("clipboard.changed",
                        core::Json{{"sequence", sequence}, {"owner", owner_.value}});
  }
  changed_sequences_.clear();
  return out;
}

// Outside the lock: posting wakes the listener's thread, which may call back.
void ClipboardModel::notify_listeners(const std::vector<Hwnd>& listeners) {
  for (Hwnd listener : listeners) (void)post_message(listener, wm::clipboardupdate, 0, 0);
}

void ClipboardModel::on_window_destroyed(Hwnd hwnd) {
  std::lock_guard lock(mutex_);
  std::erase(listeners_, hwnd);
  if (owner_ == hwnd) owner_ = null_hwnd;
}

bool ClipboardModel::opened_by(ClipboardTask task) const {
  return session_ && session_->task == task;
}

// Every counted call runs its body under the lock, then the writes scripted
// after that call, and posts the change notifications once the lock is free.
template <class Body>
auto ClipboardModel::counted_call(ClipboardCall call, Body&& body) {
  std::vector<Hwnd> notify;
  auto result = [&] {
    std::lock_guard lock(mutex_);
    auto answer = body();
    after_call(call, notify);
    return answer;
  }();
  notify_listeners(notify);
  return result;
}

// A counted call that needs the clipboard opened by the caller's task.
template <class Body>
auto ClipboardModel::session_call(ClipboardCall call, ClipboardTask task, Body&& body) {
  return counted_call(call, [&]() -> decltype(body()) {
    release_expired_hold();
    if (!opened_by(task)) return win32_fail(error_code::clipboard_not_open);
    return body();
  });
}

Win32Result<void> ClipboardModel::open(ClipboardTask task, Hwnd new_owner) {
  return counted_call(ClipboardCall::open, [&]() -> Win32Result<void> {
    run_due_writes();
    if (session_ && session_->task != task) return win32_fail(error_code::access_denied);
    if (session_) {
      session_->window = new_owner;  // the same task opening again keeps its session
    } else {
      session_ = Session{task, new_owner, false, std::nullopt};
    }
    return {};
  });
}

Win32Result<void> ClipboardModel::close(ClipboardTask task) {
  return session_call(ClipboardCall::close, task, [&]() -> Win32Result<void> {
    finish_session();
    return {};
  });
}

Win32Result<void> ClipboardModel::empty(ClipboardTask task) {
  return session_call(ClipboardCall::empty, task, [&]() -> Win32Result<void> {
    items_.clear();
    owner_ = session_->window;
    mark_changed();
    return {};
  });
}

Win32Result<void> ClipboardModel::set_data(ClipboardTask task, std::uint32_t format,
                                           std::vector<std::uint8_t> bytes) {
  return session_call(ClipboardCall::set_data, task, [&]() -> Win32Result<void> {
    if (format == 0) return win32_fail(error_code::invalid_parameter);
    mark_changed();
    auto same = std::find_if(items_.begin(), items_.end(),
                             [&](const ClipboardItem& item) { return item.format == format; });
    if (same != items_.end()) {
      same->bytes = std::move(bytes);
      same->synthesized = false;
    } else {
      items_.push_back(ClipboardItem{format, std::move(bytes), false});
    }
    return {};
  });
}

Win32Result<std::optional<std::vector<std::uint8_t>>> ClipboardModel::get_data(
    ClipboardTask task, std::uint32_t format) {
  return session_call(ClipboardCall::get_data, task,
                      [&]() -> Win32Result<std::optional<std::vector<std::uint8_t>>> {
                        std::optional<std::vector<std::uint8_t>> found;
                        for (const ClipboardItem& item : items_) {
                          if (item.format == format) found = item.bytes;
                        }
                        return found;
                      });
}

Win32Result<std::uint32_t> ClipboardModel::enum_formats(ClipboardTask task,
                                                        std::uint32_t previous) {
  return session_call(ClipboardCall::enum_formats, task, [&]() -> Win32Result<std::uint32_t> {
    auto at = items_.begin();
    if (previous != 0) {
      at = std::find_if(items_.begin(), items_.end(),
                        [&](const ClipboardItem& i) { return i.format == previous; });
      if (at != items_.end()) ++at;
    }
    return at != items_.end() ? at->format : 0u;
  });
}

Win32Result<std::uint32_t> ClipboardModel::count_formats() {
  return counted_call(ClipboardCall::count_formats, [&]() -> Win32Result<std::uint32_t> {
    run_due_writes();
    const int count = static_cast<int>(items_.size()) + count_skew_;
    return static_cast<std::uint32_t>(std::max(count, 0));
  });
}

bool ClipboardModel::is_format_available(std::uint32_t format) {
  std::lock_guard lock(mutex_);
  run_due_writes();
  return std::any_of(items_.begin(), items_.end(),
                     [&](const ClipboardItem& i) { return i.format == format; });
}

Win32Result<std::uint32_t> ClipboardModel::register_format(std::string_view name) {
  return counted_call(ClipboardCall::register_format, [&]() -> Win32Result<std::uint32_t> {
    if (name.empty()) return win32_fail(error_code::invalid_parameter);
    if (auto known = registered_by_lower_name_.find(lower_ascii(name));
        known != registered_by_lower_name_.end()) {
      return known->second;
    }
    if (next_registered_ > clipboard_format::last_registered)
      return win32_fail(error_code::not_enough_memory);
    std::uint32_t id = next_registered_++;
    registered_by_lower_name_.emplace(lower_ascii(name), id);
    registered_names_.emplace(id, std::string(name));
    return id;
  });
}

Win32Result<std::string> ClipboardModel::format_name(std::uint32_t format) {
  std::lock_guard lock(mutex_);
  if (!is_registered_range(format)) return win32_fail(error_code::invalid_parameter);
  auto found = registered_names_.find(format);
  if (found == registered_names_.end()) return win32_fail(error_code::invalid_parameter);
  return found->second;
}

std::uint32_t ClipboardModel::sequence_number() {
  std::vector<Hwnd> notify;
  std::uint32_t value = 0;
  {
    std::lock_guard lock(mutex_);
    run_due_writes();
    notify = take_notifications();
    value = sequence_;
  }
  notify_listeners(notify);
  return value;
}

Hwnd ClipboardModel::owner() {
  std::lock_guard lock(mutex_);
  run_due_writes();
  return owner_;
}

Hwnd ClipboardModel::open_window() {
  std::lock_guard lock(mutex_);
  release_expired_hold();
  return session_ ? session_->window : null_hwnd;
}

Win32Result<void> ClipboardModel::add_listener(Hwnd listener) {
  std::lock_guard lock(mutex_);
  if (!listener) return win32_fail(error_code::invalid_window_handle);
  if (std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end()) {
    return win32_fail(error_code::invalid_parameter);
  }
  listeners_.push_back(listener);
  return {};
}

Win32Result<void> ClipboardModel::remove_listener(Hwnd listener) {
  std::lock_guard lock(mutex_);
  auto found = std::find(listeners_.begin(), listeners_.end(), listener);
  if (found == listeners_.end()) return win32_fail(error_code::invalid_parameter);
  listeners_.erase(found);
  return {};
}

void ClipboardModel::hold_open(ClipboardTask task, Hwnd window, std::chrono::milliseconds hold) {
  std::vector<Hwnd> notify;
  {
    std::lock_guard lock(mutex_);
    release_expired_hold();
    run_due_writes();
    session_ = Session{task, window, false, desktop_.clock().monotonic() + hold};
    notify = take_notifications();
  }
  notify_listeners(notify);
}

void ClipboardModel::write_after_call(ClipboardCall call, int nth, ClipboardWrite write) {
  std::lock_guard lock(mutex_);
  triggers_.push_back(PendingTrigger{call, nth, std::move(write)});
}

void ClipboardModel::write_at(std::chrono::steady_clock::time_point at, ClipboardWrite write) {
  std::lock_guard lock(mutex_);
  timed_writes_.push_back(TimedWrite{at, std::move(write)});
}

void ClipboardModel::write_now(ClipboardWrite write) {
  std::vector<Hwnd> notify;
  {
    std::lock_guard lock(mutex_);
    queued_writes_.push_back(std::move(write));
    run_due_writes();
    notify = take_notifications();
  }
  notify_listeners(notify);
}

void ClipboardModel::set_count_skew(int skew) {
  std::lock_guard lock(mutex_);
  count_skew_ = skew;
}

std::vector<ClipboardItem> ClipboardModel::items() {
  std::lock_guard lock(mutex_);
  run_due_writes();
  return items_;
}

std::size_t ClipboardModel::listener_count() {
  std::lock_guard lock(mutex_);
  return listeners_.size();
}

}  // namespace platform::standin
