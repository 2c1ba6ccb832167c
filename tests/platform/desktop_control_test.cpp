#include "src/platform/desktop_control.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "src/core/clock.h"
#include "src/core/json.h"
#include "src/platform/standin/desktop/desktop.h"
#include "src/platform/windowing.h"
#include "tests/support/test_files.h"

namespace platform {
namespace {

// One channel per test process, in a folder of this run removed at its end.
const std::string& channel_path() {
  // Made before the path below, so it is destroyed after it. The path's initializer runs once, so
  // later calls return the same path without starting the channel again.
  static const test_support::TempFolder folder{"velquist-control-"};
  static const std::string path = [] {
    std::string socket_path = (folder.path() / "desktop.sock").string();
    ::setenv(desktop_control_variable, socket_path.c_str(), 1);
    // A check that lets the run go on, because a fatal assertion cannot be used in a lambda that
    // returns a value.
    EXPECT_TRUE(start_desktop_control_channel().has_value());
    return socket_path;
  }();
  return path;
}

// A blocking client that owns one socket for its lifetime. Requests on it go one at a time, since
// ask waits for the answer before it returns.
class Connection {
 public:
  Connection() {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The call to channel_path also starts the channel if nothing has yet, so the socket is
    // listening before connect. A path longer than sun_path would be cut short here, and connect
    // would then fail.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", channel_path().c_str());
    EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }
  ~Connection() { ::close(fd_); }

  // The newline added here ends the request, so the line itself must not contain one.
  core::Json ask(const std::string& line) {
    const std::string sent = line + "\n";
    EXPECT_EQ(::send(fd_, sent.data(), sent.size(), 0), static_cast<ssize_t>(sent.size()));
    // Reading byte by byte stops exactly at the newline and takes nothing of a later answer. A
    // closed connection or an error also ends the loop, leaving whatever had arrived to be parsed.
    std::string answer;
    char c = 0;
    while (::recv(fd_, &c, 1, 0) == 1 && c != '\n') answer.push_back(c);
    return core::Json::parse(answer);
  }

 private:
  int fd_ = -1;
};

TEST(DesktopControl, SocketIsForTheUserOnly) {
  struct stat info {};
  ASSERT_EQ(::stat(channel_path().c_str(), &info), 0);
  // The mask drops the file type bits from st_mode, leaving read and write for the owner and
  // nothing for anyone else.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(DesktopControl, MalformedRequestsGetClearErrorsAndTheChannelGoesOn) {
  core::ManualClock clock;
  standin::DesktopScope scope(clock);
  // Declared after the scope, so the connection closes before the scope ends.
  Connection connection;
  struct Case {
    const char* line;
    const char* error;
  };
  // The cases go one step further each time: text that does not parse, JSON that is no object, an
  // object without an op, an unknown op, then known ops with bad arguments.
  const Case cases[] = {
      {"not json", "malformed request: "},
      {"[1,2]", "malformed request: not a JSON object"},
      {"{\"x\":1}", "malformed request: missing \"op\""},
      {"{\"op\":\"no.such\"}", "unknown op \"no.such\""},
      {"{\"op\":\"window.move\",\"hwnd\":\"x\"}", "missing or invalid argument \"hwnd\""},
      {"{\"op\":\"keys\",\"keys\":\"Ctrl+Nope\"}", "unknown key \"Nope\" in \"Ctrl+Nope\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto answer = connection.ask(c.line);
    EXPECT_EQ(answer["ok"], false);
    // rfind from position 0 succeeds only for a prefix. The first case needs that, as it leaves
    // open what follows "malformed request: ".
    EXPECT_EQ(answer["error"].get<std::string>().rfind(c.error, 0), 0u) << answer.dump();
  }
  EXPECT_EQ(connection.ask("{\"op\":\"desktop.monitors\"}")["ok"], true);
}

// Checks both directions: a move asked for over the channel must show in get_window_rect, and a
// window hidden by a direct call must show up as an event on the channel.
TEST(DesktopControl, ListsFocusesAndMovesTheProgramsWindows) {
  core::ManualClock clock;
  standin::DesktopScope scope(clock);
  WindowClass cls{.name = "VelquistMain", .procedure = def_window_proc};
  ASSERT_TRUE(register_class(cls).has_value());
  const Hwnd main_window = create_window_ex(CreateWindowParams{.class_name = "VelquistMain",
                                                               .title = "Vel Quist",
                                                               .style = ws::popup | ws::visible,
                                                               .width = 800,
                                                               .height = 600})
                               .value();
  scope->set_window_label(main_window, "main");
  Connection connection;
  const auto list = connection.ask("{\"op\":\"window.list\"}");
  ASSERT_EQ(list["ok"], true);
  // The program's window, then the desktop behind it: Explorer's.
  ASSERT_EQ(list["windows"].size(), 2u);
  EXPECT_EQ(list["windows"][0]["label"], "main");
  EXPECT_EQ(list["windows"][0]["title"], "Vel Quist");
  EXPECT_EQ(list["windows"][1]["class"], "Progman");
  EXPECT_EQ(list["windows"][1]["z"], 1);
  const auto moved =
      connection.ask("{\"op\":\"window.move\",\"label\":\"main\",\"x\":50,\"y\":60}");
  ASSERT_EQ(moved["ok"], true) << moved.dump();
  // The move gives only a new corner, so the size stays 800 by 600: right is 50 + 800 = 850 and
  // bottom is 60 + 600 = 660.
  EXPECT_EQ(get_window_rect(main_window).value(), (Rect{50, 60, 850, 660}));
  // Taken before the window is hidden, so the event counts as newer. Taken afterwards, the wait
  // would skip it and, with a timeout of 0, report that it timed out.
  const auto since = scope->last_event_sequence();
  show_window(main_window, sw::hide);
  const auto event = connection.ask(
      "{\"op\":\"events.wait\",\"kinds\":[\"window.hidden\"],\"since\":" + std::to_string(since) +
      ",\"timeout_ms\":0}");
  EXPECT_EQ(event["timed_out"], false) << event.dump();
  EXPECT_EQ(event["detail"]["label"], "main");
  const auto cursor = connection.ask("{\"op\":\"cursor.move\",\"x\":300,\"y\":200}");
  EXPECT_EQ(cursor["x"], 300);
  EXPECT_EQ(get_cursor_pos().value(), (Point{300, 200}));
}

// Whatever a person keeps at the socket's path stays as it is, and the start
// says what is there; only a socket an ended run of the program made is
// replaced. The folder must be the user's own.
TEST(DesktopControl, TheSocketNeverTakesThePlaceOfSomethingElse) {
  enum class Put { file, link, folder, foreign_socket, stale_socket, others_folder };
  struct Case {
    const char* name;
    Put put;
    const char* error;  // nothing: the channel listens
  };
  const Case cases[] = {
      {"a plain file", Put::file, "it is a file, not a socket; it is left as it is"},
      {"a link to a file", Put::link, "it is a link; it is left as it is"},
      {"a folder", Put::folder, "it is a folder; it is left as it is"},
      {"a socket of another program", Put::foreign_socket,
       "it is a socket this program did not make; it is left as it is"},
      {"the socket of an ended run", Put::stale_socket, nullptr},
      {"a folder of another user", Put::others_folder, "belongs to another user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test_support::TempFolder folder{"velquist-control-place-"};
    std::filesystem::path place = folder.path();
    if (c.put == Put::others_folder) {
      place /= "theirs";
      std::filesystem::create_directory(place);
      // Giving a folder away needs privileges, so an ordinary user's run ends here. A run that is
      // itself user 65534 is left out too, because the folder would then be its own.
      if (::chown(place.c_str(), 65534, 65534) != 0 || ::geteuid() == 65534) {
        GTEST_LOG_(INFO) << "no other user to give a folder to: case left out";
        continue;
      }
    }
    const std::string path = (place / "desktop.sock").string();
    // Target of the link case. It lies beside the socket path, so the test can tell whether a
    // start wrote through the link.
    const std::filesystem::path kept = folder.path() / "kept.txt";
    test_support::write_bytes(kept, "a person's notes");
    switch (c.put) {
      case Put::file:
        test_support::write_bytes(path, "a person's notes");
        break;
      case Put::link:
        std::filesystem::create_symlink(kept, path);
        break;
      case Put::folder:
        std::filesystem::create_directory(path);
        break;
      case Put::foreign_socket: {
        // bind creates the socket file and close does not remove it. What remains is a socket
        // nobody listens on, just like that of an ended run, so the start must tell the two apart
        // by who made them.
        const int other = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        ASSERT_EQ(::bind(other, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(other);
        break;
      }
      case Put::stale_socket: {
        // A run that made its channel and ended, leaving its socket behind.
        ::setenv(desktop_control_variable, path.c_str(), 1);
        const pid_t child = ::fork();
        // The child reports the result as its exit status. _exit skips the destructors of static
        // objects, which would otherwise run in the child as well, among them that of the folder
        // channel_path may hold.
        if (child == 0) _exit(start_desktop_control_channel() ? 0 : 1);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        struct stat left {};
        // Confirms that the ended run left a socket. Without it the case would pass as a plain
        // start at a free path.
        ASSERT_EQ(::lstat(path.c_str(), &left), 0);
        ASSERT_TRUE(S_ISSOCK(left.st_mode));
        break;
      }
      case Put::others_folder:
        break;
    }
    ::setenv(desktop_control_variable, path.c_str(), 1);
    const core::Status started = start_desktop_control_channel();
    if (c.error == nullptr) {
      ASSERT_TRUE(started.has_value()) << started.error();
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
      // Connecting proves that something listens again at this path, which the leftover socket
      // file alone would not allow.
      EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
      ::close(fd);
      continue;
    }
    ASSERT_FALSE(started.has_value());
    EXPECT_NE(started.error().find(c.error), std::string::npos) << started.error();
    // The message must open with the full path, so the user can tell which file is meant.
    EXPECT_EQ(started.error().rfind("desktop control socket " + path + ": ", 0), 0u)
        << started.error();
    // What was there is still there.
    struct stat after {};
    switch (c.put) {
      case Put::file:
        EXPECT_EQ(test_support::read_bytes(path), "a person's notes");
        break;
      case Put::link:
        EXPECT_TRUE(std::filesystem::is_symlink(path));
        EXPECT_EQ(test_support::read_bytes(kept), "a person's notes");
        break;
      case Put::folder:
        EXPECT_TRUE(std::filesystem::is_directory(path));
        break;
      case Put::foreign_socket:
        // lstat looks at the entry itself and would not follow a link put in its place.
        ASSERT_EQ(::lstat(path.c_str(), &after), 0);
        EXPECT_TRUE(S_ISSOCK(after.st_mode));
        break;
      case Put::others_folder:
        EXPECT_FALSE(std::filesystem::exists(path));
        break;
      // Not reached, as this case went on to the next round above. It is listed so that the switch
      // names each value.
      case Put::stale_socket:
        break;
    }
  }
}

// The process's file mask as the kernel shows it, read without changing it.
unsigned file_mask(int status_fd) {
  char text[4096];
  // pread at offset 0 gets fresh text on each call and moves no file position, so both threads can
  // use the one descriptor. One byte is kept free for the terminator.
  const ssize_t n = ::pread(status_fd, text, sizeof text - 1, 0);
  if (n <= 0) {
    ADD_FAILURE() << "/proc/self/status cannot be read";
    return 0;
  }
  text[n] = '\0';
  // The leading newline makes the match begin at a line start. Those 7 characters are skipped
  // below, strtoul passes over the blank, and the digits are read as octal: 0022 gives 18.
  const char* line = std::strstr(text, "\nUmask:");
  if (line == nullptr) {
    ADD_FAILURE() << "no Umask line in /proc/self/status";
    return 0;
  }
  return static_cast<unsigned>(std::strtoul(line + 7, nullptr, 8));
}

// A program another thread starts while the channel starts inherits the
// user's file mask: a browser started as a new run's channel took over from
// the ending run's made its folders 0600 and refused to start.
TEST(DesktopControl, StartingTheChannelLeavesTheFileMaskAlone) {
  const int status_fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(status_fd, 0);
  const unsigned mask = file_mask(status_fd);
  std::atomic<bool> done{false};
  std::atomic<int> looks{0};
  std::atomic<int> other_masks{0};
  // The mask belongs to the whole process, so this thread sees a change made by the thread that
  // starts the channel, however briefly it lasts, if a look falls within it.
  std::thread watcher([&] {
    while (!done.load()) {
      if (file_mask(status_fd) != mask) other_masks.fetch_add(1);
      looks.fetch_add(1);
    }
  });
  const test_support::TempFolder folder{"velquist-control-mask-"};
  // The watcher looks often enough to see a mask changed for a moment.
  for (int i = 0; i < 200 && (i < 30 || looks.load() < 10000); ++i) {
    // At least 30 starts are made, then more until the watcher has looked 10000 times or 200
    // starts are done. The number in the name gives each start a free path, so each one creates
    // its socket anew.
    const std::string path = (folder.path() / ("desktop-" + std::to_string(i) + ".sock")).string();
    ::setenv(desktop_control_variable, path.c_str(), 1);
    const core::Status started = start_desktop_control_channel();
    // Not a fatal assertion: returning here would destroy the watcher while it still runs, and
    // that ends the whole process.
    EXPECT_TRUE(started.has_value()) << started.error();
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }
  // The watcher must be told to stop before the join, or the join would wait forever. The
  // descriptor is closed only after it, since the watcher reads from it until then.
  done.store(true);
  watcher.join();
  EXPECT_EQ(other_masks.load(), 0) << "of " << looks.load() << " looks";
  EXPECT_EQ(file_mask(status_fd), mask);
  ::close(status_fd);
}

}  // namespace
}  // namespace platform
