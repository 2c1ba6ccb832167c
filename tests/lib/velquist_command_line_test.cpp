// The built program asked for its help or version, given a switch it does not
// know, or pointed at a control socket it cannot open: each answer is where a
// person at a console reads it, and the start goes on or ends as it should.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "src/lib/command_line_questions.h"
#include "tests/lib/child_process.h"
#include "tests/lib/startup_test_support.h"
#include "tests/support/test_locations.h"

namespace {

namespace fs = std::filesystem;
using startup_test::read_bytes;
using startup_test::run_child;
using startup_test::TempFolder;
using startup_test::velquist_program;

// One run's own LOCALAPPDATA, stand-in root and temporary folder.
struct CommandLineRun {
  // run() creates this folder before the child starts, so a later listing that finds it empty
  // shows the child wrote nothing there.
  fs::path local() const { return folder.root() / "local"; }
  std::string log() const { return read_bytes(local() / "Velquist" / "logs" / "Velquist.log"); }
  // Runs the program to its end in this object's own folders. With no control_socket given, the
  // variable is passed as none, so a value in the tester's own environment does not reach the
  // child.
  startup_test::ChildResult run(std::vector<std::string> args,
                                std::optional<std::string> control_socket = std::nullopt) const {
    fs::create_directories(local());
    fs::create_directories(folder.root() / "tmp");
    // args is a copy, so putting the program path in front leaves the caller's list as it was, and
    // a caller can still name its case by c.args.back().
    args.insert(args.begin(), velquist_program);
    return run_child(velquist_program, args,
                     {{"LOCALAPPDATA", local().string()},
                      {"TMPDIR", (folder.root() / "tmp").string()},
                      {"VELQUIST_STANDIN_ROOT", (folder.root() / "standin").string()},
                      {"VELQUIST_STANDIN_DESKTOP_CONTROL", control_socket},
                      {"CI", std::nullopt},
                      {"VELQUIST_STANDIN_EXIT_AFTER_START", std::nullopt}});
  }
  TempFolder folder;
};

// Checks the two readers of the argument list directly, without starting the program.
TEST(CommandLineQuestions, TheQuestionAndTheUnknownSwitchesAreReadFromTheArguments) {
  using velquist_lib::CommandLineQuestion;
  struct Case {
    std::vector<std::string> args;
    std::optional<CommandLineQuestion> question;
    std::vector<std::string> unknown;
  };
  // With "-V" before "--help" the version is answered, so the first question in the list wins.
  // Known switches are matched whole: "--autostart" is known, while "--autostart=1" is reported as
  // unknown. A lone "-" and a file name that starts with a dash but ends in the package extension
  // are not reported, and "--help" inside a link is no question.
  const Case cases[] = {
      {{"velquist"}, std::nullopt, {}},
      {{"velquist", "--help"}, CommandLineQuestion::help, {}},
      {{"velquist", "/?"}, CommandLineQuestion::help, {}},
      {{"velquist", "-V", "--help"}, CommandLineQuestion::version, {}},
      // The program path is never read as an argument.
      {{"--help"}, std::nullopt, {}},
      // Links, package files (whatever their names) and the known switches are no strangers.
      {{"velquist", "velquist://open?x=--help", "-odd name.VELQEXT", "--autostart",
        "--velquist-installer-exit", "/home/a/file.txt", "-"},
       std::nullopt,
       {}},
      {{"velquist", "--frobnicate", "-x", "--autostart=1"},
       std::nullopt,
       {"--frobnicate", "-x", "--autostart=1"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(velquist_lib::command_line_question(c.args), c.question) << c.args.back();
    EXPECT_EQ(velquist_lib::unknown_command_line_switches(c.args), c.unknown) << c.args.back();
  }
}

TEST(CommandLineQuestions, TheHelpIsInThePersonsLanguage) {
  struct Case {
    std::uint16_t language;
    std::string opening;
  };
  // The keys are Windows language identifiers. 0x040C, French, has no text of its own here and
  // gets the English opening; 0x0804 and 0x0404 differ in one character, 选 against 選, so a mix-up
  // of the two Chinese scripts fails.
  const Case cases[] = {
      {0x0409, "Usage: velquist"},       {0x0804, "用法：velquist [选项]"},
      {0x0404, "用法：velquist [選項]"}, {0x0411, "使い方: velquist"},
      {0x0412, "사용법: velquist"},      {0x040C, "Usage: velquist"},
  };
  for (const Case& c : cases) {
    const std::string text = velquist_lib::command_line_help_text(c.language);
    // rfind with position 0 can match at the very start and nowhere else, so this is a prefix
    // test.
    EXPECT_EQ(text.rfind(c.opening, 0), 0u) << c.language << ": " << text;
    // Switch names and the file extension must stay untranslated in each of the languages, because
    // they are what the person types.
    for (const char* option : {"--help", "--version", "--autostart", ".velqext"})
      EXPECT_NE(text.find(option), std::string::npos) << c.language << ": " << option;
  }
}

TEST(VelquistCommandLine, HelpAndVersionAreAnsweredOnTheConsoleAndTouchNoData) {
  struct Case {
    std::vector<std::string> args;
    std::string opening;
  };
  // The last two-argument lists show that a question is found behind a known switch or a link, and
  // is answered instead of the start going on.
  const Case cases[] = {
      {{"--help"}, "Usage: velquist [option]"},
      {{"-h"}, "Usage: velquist [option]"},
      {{"--autostart", "/?"}, "Usage: velquist [option]"},
      {{"--version"}, "Vel Quist 0.8.0 ("},
      {{"velquist://open", "-V"}, "Vel Quist 0.8.0 ("},
  };
  for (const Case& c : cases) {
    // A fresh run for each case keeps one case's files out of the next case's emptiness check.
    CommandLineRun run;
    const auto result = run.run(c.args);
    const std::string shown = c.args.back();
    EXPECT_EQ(result.exit_code, 0) << shown << ": " << result.standard_error;
    EXPECT_EQ(result.standard_output.rfind(c.opening, 0), 0u)
        << shown << ": " << result.standard_output;
    EXPECT_EQ(result.standard_output.back(), '\n') << shown;
    EXPECT_EQ(result.standard_error, "") << shown;
    EXPECT_TRUE(startup_test::folder_names(run.local()).empty())
        << shown << ": an answer writes no data, trace or log";
  }
}

TEST(VelquistCommandLine, AnUnknownSwitchIsNamedInTheLogAndTheStartGoesOn) {
  CommandLineRun run;
  // The first switch makes the program end by itself after starting. The second must be logged
  // whole, with its "=2", and must not change the exit code.
  const auto result = run.run({"--velquist-installer-exit", "--frobnicate=2"});
  EXPECT_EQ(result.exit_code, 0) << result.standard_error;
  EXPECT_NE(run.log().find("[startup] unknown command-line switch ignored: --frobnicate=2"),
            std::string::npos)
      << run.log();
}

// A control socket the program cannot open is named, with why, on standard
// error and in the log; the program starts without it.
TEST(VelquistCommandLine, AControlSocketThatCannotBeOpenedIsNamedWithTheReason) {
  // These places lie outside the runs' own folders and are shared by the cases, so the checks
  // after the loop cover what all the runs together did to them.
  TempFolder places;
  // Used twice: as the parent of a socket path, where a folder is needed, and as the target of the
  // link below.
  const fs::path file = places.root() / "a-file";
  startup_test::write_bytes(file, "x");
  // A person's own things at the socket's path stay as they are.
  const fs::path notes = places.root() / "file-place" / "desktop.sock";
  startup_test::write_bytes(notes, "a person's notes");
  // The link leads to an ordinary file, yet the expected reason is that it is a link. The program
  // must therefore look at the path itself and not follow it.
  const fs::path link = places.root() / "link-place" / "desktop.sock";
  fs::create_directories(link.parent_path());
  fs::create_symlink(file, link);
  const fs::path folder = places.root() / "folder-place" / "desktop.sock";
  fs::create_directories(folder);
  struct Case {
    fs::path socket;
    std::string reason;
    std::string logged;  // the log writes paths as "<path>"
  };
  // The long path has a folder name of 120 bytes, already over 107 before the root and
  // "/desktop.sock" are added. That folder does not exist either, so the expected reason also
  // fixes the order: length is judged before the missing folder.
  const Case cases[] = {
      {places.root() / "missing" / "desktop.sock",
       "its folder " + (places.root() / "missing").string() + " does not exist", "does not exist"},
      {file / "desktop.sock", file.string() + " is not a folder", "is not a folder"},
      {places.root() / std::string(120, 'n') / "desktop.sock",
       "the path is longer than a Unix socket's 107 bytes",
       "the path is longer than a Unix socket's 107 bytes"},
      {notes, "it is a file, not a socket; it is left as it is", "it is a file, not a socket"},
      {link, "it is a link; it is left as it is", "it is a link"},
      {folder, "it is a folder; it is left as it is", "it is a folder"},
  };
  for (const Case& c : cases) {
    CommandLineRun run;
    const auto result = run.run({"--velquist-installer-exit"}, c.socket.string());
    const std::string told = "desktop control socket " + c.socket.string() + ": " + c.reason;
    EXPECT_EQ(result.exit_code, 0) << result.standard_error;
    EXPECT_NE(result.standard_error.find("Vel Quist: the desktop control channel is off: " + told),
              std::string::npos)
        << result.standard_error;
    const std::string log = run.log();
    // The offset is kept so that the reason is looked for from this message onwards; the same
    // words earlier in the log do not count.
    const std::size_t line = log.find("[desktop-control] the control channel is off: ");
    ASSERT_NE(line, std::string::npos) << log;
    EXPECT_NE(log.find(c.logged, line), std::string::npos) << log;
  }
  // The file's bytes are read again because it could have been changed in two ways, as a parent
  // path or through the link. is_symlink looks at the link itself, so a link replaced by a file or
  // socket would fail.
  EXPECT_EQ(startup_test::read_bytes(notes), "a person's notes");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(startup_test::read_bytes(file), "x");
  EXPECT_TRUE(fs::is_directory(folder));
}

}  // namespace
