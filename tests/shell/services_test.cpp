#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "src/shell/services/log_service.h"
#include "tests/shell/harness.h"

namespace shell::test {
namespace {

TEST(Services, AppAnswersNameVersionAndIdentifier) {
  Builder builder;
  builder.admission(admit_all_except()).info(AppInfo{"Vel Quist", "0.8.0", "com.example.app"});
  Harness harness(std::move(builder));
  EXPECT_EQ(harness.call("plugin:app|name")["value"], "Vel Quist");
  EXPECT_EQ(harness.call("plugin:app|version")["value"], "0.8.0");
  EXPECT_EQ(harness.call("plugin:app|identifier")["value"], "com.example.app");
}

TEST(Services, AppAnswersWhatTheDesktopShellIs) {
  Builder builder;
  builder.admission(admit_all_except()).info(AppInfo{"Vel Quist", "0.8.0", "com.example.app"});
  Harness harness(std::move(builder));
  struct Case {
    const char* command;
    core::Json args;
    bool ok;
    core::Json value;
  };
  const Case cases[] = {
      {"plugin:app|shell_version", core::Json::object(), true, "1.0.0"},
      {"plugin:app|bundle_type", core::Json::object(), true, nullptr},
      {"plugin:app|supports_multiple_windows", core::Json::object(), true, true},
      {"plugin:app|default_window_icon", core::Json::object(), true, nullptr},
      {"plugin:app|app_show", core::Json::object(), false,
       "app command 'app_show' is not available on this platform"},
      {"plugin:app|app_hide", core::Json::object(), false,
       "app command 'app_hide' is not available on this platform"},
      {"plugin:app|set_dock_visibility",
       {{"visible", false}},
       false,
       "app command 'set_dock_visibility' is not available on this platform"},
      {"plugin:app|fetch_data_store_identifiers", core::Json::object(), false,
       "app command 'fetch_data_store_identifiers' is not available on this platform"},
      {"plugin:app|remove_data_store",
       {{"uuid", core::Json::array()}},
       false,
       "app command 'remove_data_store' is not available on this platform"},
      {"plugin:app|register_listener",
       {{"event", "back-button"}, {"handler", 3}},
       false,
       "app event 'back-button' is not emitted on this platform"},
      {"plugin:app|remove_listener",
       {{"event", "back-button"}, {"channelId", 3}},
       false,
       "app event 'back-button' is not emitted on this platform"},
  };
  for (const Case& c : cases) {
    auto answer = harness.call(c.command, c.args);
    EXPECT_EQ(answer["ok"], c.ok) << c.command;
    EXPECT_EQ(answer["value"], c.value) << c.command;
  }
  // Without the event it names, a listener call is refused as any call with a missing argument.
  EXPECT_EQ(harness.call("plugin:app|register_listener")["ok"], false);
}

TEST(Services, AppThemeIsEveryWindowsUntilTheSystemsIsAskedBack) {
  Builder builder;
  builder.admission(admit_all_except());
  Harness harness(std::move(builder), {{"main", "main"}, {"ocr", "ocr"}});
  const WindowTheme system = harness.app->app_theme();
  const WindowTheme other = system == WindowTheme::dark ? WindowTheme::light : WindowTheme::dark;
  const char* other_name = other == WindowTheme::dark ? "dark" : "light";
  EXPECT_EQ(harness.call("plugin:app|set_app_theme", {{"theme", other_name}})["ok"], true);
  for (const char* label : {"main", "ocr"}) EXPECT_EQ(harness.app->window(label)->theme, other);
  // A window made later takes it too.
  ASSERT_TRUE(harness.app->create_window(WindowOptions{"capsule", "capsule", {}, {80, 60}, true}));
  EXPECT_EQ(harness.app->window("capsule")->theme, other);
  auto refused = harness.call("plugin:app|set_app_theme", {{"theme", "sepia"}});
  EXPECT_EQ(refused["ok"], false);
  EXPECT_EQ(refused["value"], "app theme 'sepia' is neither \"light\" nor \"dark\"");
  EXPECT_EQ(harness.app->window("main")->theme, other);
  EXPECT_EQ(harness.call("plugin:app|set_app_theme", {{"theme", nullptr}})["ok"], true);
  for (const char* label : {"main", "ocr", "capsule"})
    EXPECT_EQ(harness.app->window(label)->theme, system) << label;
}

TEST(Services, PathOperations) {
  Builder builder;
  builder.admission(admit_all_except());
  Harness harness(std::move(builder));
  struct Case {
    std::string command;
    core::Json payload;
    bool ok;
    core::Json value;
  };
  const Case cases[] = {
      {"join", {{"paths", {"a", "b", "../c", "d.txt"}}}, true, "a/c/d.txt"},
      {"join", {{"paths", {"/root", "x"}}}, true, "/root/x"},
      {"join", {{"paths", "a"}}, false, nullptr},
      {"dirname", {{"path", "/a/b/c.txt"}}, true, "/a/b"},
      {"dirname", {{"path", "a/b/"}}, true, "a"},
      {"dirname", {{"path", "file"}}, false, "path file has no parent"},
      {"basename", {{"path", "/a/b/c.txt"}}, true, "c.txt"},
      {"basename", {{"path", "/a/b/c.txt"}, {"ext", ".txt"}}, true, "c"},
      {"basename", {{"path", "/a/b/"}}, true, "b"},
      {"extname", {{"path", "/a/b/c.tar.gz"}}, true, "gz"},
      {"extname", {{"path", "/a/b/c"}}, false, "path /a/b/c has no extension"},
      {"normalize", {{"path", "a/./b/../c"}}, true, "a/c"},
      {"normalize", {{"path", ""}}, true, "."},
      {"is_absolute", {{"path", "/a"}}, true, true},
      {"is_absolute", {{"path", "a"}}, true, false},
      {"is_absolute",
       {{"path", 4}},
       false,
       "invalid args `path` for command `is_absolute`: invalid type: integer `4`, expected a "
       "string"},
  };
  for (const Case& c : cases) {
    auto answer = harness.call("plugin:path|" + c.command, c.payload);
    EXPECT_EQ(answer["ok"], c.ok) << c.command << " " << c.payload;
    if (!c.value.is_null()) {
      EXPECT_EQ(answer["value"], c.value) << c.command << " " << c.payload;
    }
  }
  auto resolved = harness.call("plugin:path|resolve", {{"paths", {"x", "y"}}});
  EXPECT_EQ(resolved["value"], (std::filesystem::current_path() / "x" / "y").string());
}

TEST(Services, LogForwardsThePagesRecordsToTheHook) {
  std::vector<LogRecord> records;
  Builder builder;
  builder.admission(admit_all_except()).service(services::log_service([&](const LogRecord& record) {
    records.push_back(record);
  }));
  Harness harness(std::move(builder));
  EXPECT_TRUE(harness.call("plugin:log|log", {{"level", 4},
                                              {"message", "disk low"},
                                              {"location", "home.tsx"},
                                              {"keyValues", {{"free", "2MB"}}}})["ok"]);
  EXPECT_TRUE(harness.call("plugin:log|log", {{"level", "debug"}, {"message", "m"}})["ok"]);
  EXPECT_FALSE(harness.call("plugin:log|log", {{"level", 9}, {"message", "m"}})["ok"]);
  EXPECT_FALSE(harness.call("plugin:log|log", {{"level", 1}})["ok"]);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].level, LogLevel::warn);
  EXPECT_EQ(records[0].target, "webview:main");
  EXPECT_EQ(records[0].message, "disk low");
  EXPECT_EQ(records[0].fields, core::Json::parse(R"({"location":"home.tsx","free":"2MB"})"));
  EXPECT_EQ(records[1].level, LogLevel::debug);
}

TEST(Services, LogWithoutAHookGoesToTheProcessSink) {
  std::vector<std::string> lines;
  set_log_sink([&](const LogRecord& record) {
    if (record.target == "webview:main") lines.push_back(record.message);
  });
  {
    Builder builder;
    builder.admission(admit_all_except()).service(services::log_service());
    Harness harness(std::move(builder));
    EXPECT_TRUE(harness.call("plugin:log|log", {{"level", 3}, {"message", "hello"}})["ok"]);
  }
  set_log_sink({});
  EXPECT_EQ(lines, (std::vector<std::string>{"hello"}));
}

}  // namespace
}  // namespace shell::test
