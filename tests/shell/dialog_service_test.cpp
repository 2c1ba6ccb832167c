// The dialog service over the stand-in's dialogs: the open-file dialog is
// scripted (the page's filters reach it, and its answer comes back in the
// page's form); the message box and the save dialog are the desktop model's
// windows, answered here by a person's mouse and keys while their loops hold
// the test's thread.

#include "src/shell/services/dialog_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "src/platform/file_dialog.h"
#include "src/platform/input.h"
#include "src/platform/standin/desktop/desktop.h"
#include "src/platform/standin/desktop/dialog_box_model.h"
#include "src/platform/windowing.h"
#include "tests/shell/harness.h"

namespace shell {
namespace {

TEST(DialogService, OpenShowsThePagesFiltersAndAnswersInThePagesForm) {
  Builder builder;
  builder.admission(test::admit_all_except());
  builder.service(services::dialog_service());
  test::Harness h(std::move(builder));
  const auto shown_before = platform::standin_file_dialog_requests().size();

  struct Case {
    const char* name;
    core::Json options;
    std::optional<std::vector<platform::FileDialogEntry>> answer;
    core::Json expected;
  };
  const core::Json velqext = {
      {"filters", {{{"name", "Vel Quist Extension"}, {"extensions", {"velqext"}}}}}};
  const Case cases[] = {
      {"a cancel", velqext, std::nullopt, nullptr},
      {"one path", velqext, std::vector<platform::FileDialogEntry>{{"/tmp/a.velqext", ""}},
       "/tmp/a.velqext"},
      {"a URL the dialog gave", core::Json::object(),
       std::vector<platform::FileDialogEntry>{{"", "https://example.com/a.png"}},
       "https://example.com/a.png"},
      {"several, asked for several",
       {{"multiple", true}},
       std::vector<platform::FileDialogEntry>{{"/tmp/a.png", ""}, {"/tmp/b.png", ""}},
       {"/tmp/a.png", "/tmp/b.png"}},
      {"nothing picked of several",
       {{"multiple", true}},
       std::vector<platform::FileDialogEntry>{},
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::standin_script_file_dialog_answer(c.answer);
    const auto answered = h.call("plugin:dialog|open", {{"options", c.options}});
    ASSERT_TRUE(answered["ok"]) << answered;
    EXPECT_EQ(answered["value"], c.expected);
  }
  const auto requests = platform::standin_file_dialog_requests();
  ASSERT_EQ(requests.size(), shown_before + std::size(cases));
  const auto& first = requests[shown_before];
  ASSERT_EQ(first.filters.size(), 1U);
  EXPECT_EQ(first.filters[0].name, "Vel Quist Extension");
  EXPECT_EQ(first.filters[0].extensions, std::vector<std::string>{"velqext"});
  EXPECT_FALSE(first.multiple);
  EXPECT_TRUE(requests[shown_before + 3].multiple);
}

TEST(DialogService, OpenRefusesOptionsItCannotReadWithoutShowingADialog) {
  Builder builder;
  builder.admission(test::admit_all_except());
  builder.service(services::dialog_service());
  test::Harness h(std::move(builder));
  const auto shown_before = platform::standin_file_dialog_requests().size();
  struct Case {
    core::Json options;
    std::string error;
  };
  const Case cases[] = {
      {"images",
       "invalid args `options` for command `open`: invalid type: string \"images\", expected an "
       "object"},
      {{{"multiple", "yes"}},
       "invalid args `options` for command `open`: multiple: invalid type: string \"yes\", "
       "expected a boolean"},
      {{{"filters", {{{"name", "Images"}}}}},
       "invalid args `options` for command `open`: each filter needs a name and a list of "
       "extensions"},
      {{{"filters", {{{"name", "Images"}, {"extensions", {"png", 1}}}}}},
       "invalid args `options` for command `open`: a filter's extensions are texts"},
  };
  for (const Case& c : cases) {
    const auto answered = h.call("plugin:dialog|open", {{"options", c.options}});
    EXPECT_FALSE(answered["ok"]) << c.options;
    EXPECT_EQ(answered["value"], c.error);
  }
  EXPECT_EQ(platform::standin_file_dialog_requests().size(), shown_before);
}

namespace standin = platform::standin;

// What a person does once the dialog they wait for is the one in front.
struct HandStep {
  std::string caption;
  std::function<void(standin::Desktop&, const standin::ShownDialogBox&)> act;
};

// A person at the desktop while a dialog's loop holds the test's thread:
// each step waits for the newest dialog on the screen to carry its caption,
// notes what it shows and acts on it.
class DialogHand {
 public:
  explicit DialogHand(std::vector<HandStep> steps)
      : thread_([this, steps = std::move(steps)] {
          standin::Desktop& desktop = *standin::current_desktop();
          for (const HandStep& step : steps) {
            std::optional<standin::ShownDialogBox> front;
            for (int wait = 0; wait < 2000 && !front; ++wait) {
              auto dialogs = standin::dialog_box_model(desktop).on_screen();
              if (!dialogs.empty() && dialogs.back().caption == step.caption &&
                  (seen_.empty() || dialogs.back().hwnd != seen_.back().hwnd ||
                   dialogs.back().field_text != seen_.back().field_text)) {
                front = dialogs.back();
              } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
            }
            if (!front) return;
            seen_.push_back(*front);
            step.act(desktop, *front);
          }
        }) {}
  ~DialogHand() { join(); }
  void join() {
    if (thread_.joinable()) thread_.join();
  }
  const std::vector<standin::ShownDialogBox>& seen() const { return seen_; }

 private:
  std::vector<standin::ShownDialogBox> seen_;
  std::thread thread_;
};

void click(standin::Desktop& desktop, const platform::Rect& rect) {
  const platform::Point target{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
  const platform::Point at = platform::get_cursor_pos().value_or(platform::Point{});
  desktop.inject_mouse(
      platform::MouseInput{target.x - at.x, target.y - at.y, 0, platform::mouseeventf::move, 0, 0});
  desktop.inject_mouse(platform::MouseInput{0, 0, 0, platform::mouseeventf::leftdown, 0, 0});
  desktop.inject_mouse(platform::MouseInput{0, 0, 0, platform::mouseeventf::leftup, 0, 0});
}

std::function<void(standin::Desktop&, const standin::ShownDialogBox&)> click_button(
    std::string text) {
  return [text](standin::Desktop& desktop, const standin::ShownDialogBox& dialog) {
    for (std::size_t i = 0; i < dialog.buttons.size(); ++i) {
      if (dialog.buttons[i] == text) click(desktop, dialog.button_rects[i]);
    }
  };
}

std::function<void(standin::Desktop&, const standin::ShownDialogBox&)> press(
    std::vector<std::uint16_t> keys) {
  return [keys](standin::Desktop& desktop, const standin::ShownDialogBox&) {
    for (std::uint16_t key : keys) {
      desktop.inject_key(key, false);
      desktop.inject_key(key, true);
    }
  };
}

std::vector<std::uint16_t> letters(std::string_view word) {
  std::vector<std::uint16_t> keys;
  for (char c : word) keys.push_back(static_cast<std::uint16_t>(platform::vk::key_a + (c - 'a')));
  return keys;
}

test::Harness dialog_harness() {
  Builder builder;
  builder.admission(test::admit_all_except());
  builder.service(services::dialog_service());
  return test::Harness(std::move(builder));
}

TEST(DialogService, AMessageBoxAnswersWithTheButtonThePersonChose) {
  test::Harness h = dialog_harness();
  namespace vk = platform::vk;
  struct Case {
    const char* name;
    core::Json payload;
    HandStep step;
    std::vector<std::string> buttons;
    std::string answer;
  };
  const Case cases[] = {
      {"a confirm's Cancel clicked",
       {{"message", "Delete this list?"}, {"title", "Library"}, {"buttons", "OkCancel"}},
       {"Library", click_button("Cancel")},
       {"OK", "Cancel"},
       "Cancel"},
      {"a confirm's OK clicked",
       {{"message", "Delete this list?"}, {"title", "Library"}, {"buttons", "OkCancel"}},
       {"Library", click_button("OK")},
       {"OK", "Cancel"},
       "Ok"},
      {"an ask taken with Enter on its first button",
       {{"message", "Keep the text?"}, {"title", "Translate"}, {"buttons", "YesNo"}},
       {"Translate", press({vk::return_})},
       {"Yes", "No"},
       "Yes"},
      {"Tab to No, then Enter",
       {{"message", "Keep the text?"}, {"title", "Translate"}, {"buttons", "YesNo"}},
       {"Translate", press({vk::tab, vk::return_})},
       {"Yes", "No"},
       "No"},
      {"Escape on three buttons is Cancel",
       {{"message", "Save first?"}, {"title", "Workflows"}, {"buttons", "YesNoCancel"}},
       {"Workflows", press({vk::escape})},
       {"Yes", "No", "Cancel"},
       "Cancel"},
      {"a plain message, no title: the application's name",
       {{"message", "The list was exported."}, {"kind", "info"}},
       {"", press({vk::escape})},
       {"OK"},
       "Ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DialogHand hand({c.step});
    const auto answered = h.call("plugin:dialog|message", c.payload);
    hand.join();
    ASSERT_TRUE(answered["ok"]) << answered;
    EXPECT_EQ(answered["value"], c.answer);
    ASSERT_EQ(hand.seen().size(), 1U);
    EXPECT_EQ(hand.seen()[0].buttons, c.buttons);
    EXPECT_EQ(hand.seen()[0].lines,
              std::vector<std::string>{c.payload["message"].get<std::string>()});
    // A box without a kind is an information box.
    EXPECT_EQ(hand.seen()[0].icon, "information");
  }
  EXPECT_TRUE(standin::dialog_box_model(*standin::current_desktop()).on_screen().empty());
}

// A person acts on a box once they see it; the screen lists it only once it
// is in front, so keys pressed at once go to it and not to the window before.
TEST(DialogService, ABoxIsListedOnlyOnceItIsInFrontWithTheKeyboard) {
  test::Harness h = dialog_harness();
  constexpr int rounds = 200;
  int listed_behind = 0;
  std::atomic<bool> done{false};
  std::thread watcher([&] {
    standin::Desktop& desktop = *standin::current_desktop();
    std::vector<platform::Hwnd> seen;
    while (!done.load()) {
      auto dialogs = standin::dialog_box_model(desktop).on_screen();
      if (dialogs.empty() ||
          std::find(seen.begin(), seen.end(), dialogs.back().hwnd) != seen.end()) {
        std::this_thread::yield();
        continue;
      }
      const platform::Hwnd box = dialogs.back().hwnd;
      seen.push_back(box);
      if (platform::get_foreground_window() != box) ++listed_behind;
      // A key lost to the window behind is pressed again once the box is in
      // front, so that the round ends and the count says what happened.
      for (;;) {
        desktop.inject_key(platform::vk::escape, false);
        desktop.inject_key(platform::vk::escape, true);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        auto listed = [&] {
          auto now_shown = standin::dialog_box_model(desktop).on_screen();
          return std::any_of(now_shown.begin(), now_shown.end(),
                             [&](const standin::ShownDialogBox& d) { return d.hwnd == box; });
        };
        while (listed() && std::chrono::steady_clock::now() < deadline)
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!listed()) break;
      }
    }
  });
  // A failed assertion leaves the rounds early; the hand stops before the test ends.
  struct StopHand {
    std::atomic<bool>& done;
    std::thread& watcher;
    ~StopHand() {
      done = true;
      if (watcher.joinable()) watcher.join();
    }
  };
  {
    const StopHand stop_hand{done, watcher};
    for (int round = 0; round < rounds; ++round) {
      const auto answered =
          h.call("plugin:dialog|message", {{"message", "Go on?"}, {"buttons", "OkCancel"}});
      ASSERT_TRUE(answered["ok"]) << answered;
      EXPECT_EQ(answered["value"], "Cancel");
    }
  }
  EXPECT_EQ(listed_behind, 0) << "of " << rounds << " boxes";
}

TEST(DialogService, AMessageItCannotReadIsRefusedWithoutABox) {
  test::Harness h = dialog_harness();
  struct Case {
    core::Json payload;
    std::string error;
  };
  const Case cases[] = {
      {core::Json::object(),
       "invalid args `message` for command `message`: command message missing required key "
       "message"},
      {{{"message", "Go on?"}, {"buttons", "Maybe"}},
       "invalid args `buttons` for command `message`: unknown variant `Maybe`, expected one of "
       "`Ok`, `OkCancel`, `YesNo`, `YesNoCancel`"},
      {{{"message", "Go on?"}, {"kind", "fatal"}},
       "invalid args `kind` for command `message`: unknown variant `fatal`, expected one of "
       "`info`, `warning`, `error`"},
  };
  for (const Case& c : cases) {
    const auto answered = h.call("plugin:dialog|message", c.payload);
    EXPECT_FALSE(answered["ok"]) << c.payload;
    EXPECT_EQ(answered["value"], c.error);
  }
  EXPECT_TRUE(standin::dialog_box_model(*standin::current_desktop()).on_screen().empty());
}

TEST(DialogService, SaveAnswersTheTypedNameInItsFolderAndAsksBeforeReplacingAFile) {
  test::Harness h = dialog_harness();
  namespace vk = platform::vk;
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("velquist-save-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "kept.txt") << "the user's words";
  const core::Json text_filter = {{"name", "Text"}, {"extensions", {"txt"}}};

  // A name typed into the field, the first filter's extension added.
  {
    auto keys = letters("notes");
    keys.push_back(vk::return_);
    DialogHand hand({{"Export", press(keys)}});
    const auto answered = h.call(
        "plugin:dialog|save",
        {{"options",
          {{"title", "Export"}, {"defaultPath", folder.string()}, {"filters", {text_filter}}}}});
    hand.join();
    ASSERT_TRUE(answered["ok"]) << answered;
    EXPECT_EQ(answered["value"], (folder / "notes.txt").string());
    ASSERT_EQ(hand.seen().size(), 1U);
    EXPECT_EQ(hand.seen()[0].lines, std::vector<std::string>{"Folder: " + folder.string()});
    EXPECT_EQ(hand.seen()[0].field_text, "");
  }
  // An existing file: No keeps the dialog and the file, Cancel then answers null.
  {
    DialogHand hand({{"Save As", press({vk::return_})},
                     {"Confirm Save As", click_button("No")},
                     {"Save As", click_button("Cancel")}});
    const auto answered = h.call("plugin:dialog|save",
                                 {{"options", {{"defaultPath", (folder / "kept.txt").string()}}}});
    hand.join();
    ASSERT_TRUE(answered["ok"]) << answered;
    EXPECT_EQ(answered["value"], nullptr);
    ASSERT_EQ(hand.seen().size(), 3U);
    EXPECT_EQ(hand.seen()[0].field_text, "kept.txt");
    EXPECT_EQ(hand.seen()[1].lines,
              (std::vector<std::string>{"kept.txt already exists.", "Do you want to replace it?"}));
    EXPECT_EQ(hand.seen()[1].buttons, (std::vector<std::string>{"Yes", "No"}));
  }
  // Yes replaces: the path is answered; the dialog writes nothing itself.
  {
    DialogHand hand({{"Save As", press({vk::back, vk::back, vk::back, vk::back, vk::return_})},
                     {"Confirm Save As", click_button("Yes")}});
    const auto answered =
        h.call("plugin:dialog|save",
               {{"options",
                 {{"defaultPath", (folder / "kept.txt").string()}, {"filters", {text_filter}}}}});
    hand.join();
    ASSERT_TRUE(answered["ok"]) << answered;
    EXPECT_EQ(answered["value"], (folder / "kept.txt").string());
  }
  std::string kept;
  std::getline(std::ifstream(folder / "kept.txt"), kept);
  EXPECT_EQ(kept, "the user's words");
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace shell
