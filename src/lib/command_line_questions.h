#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a command line asks of the program itself before a normal start: its
// help or its version, answered where the person can read it and then ended;
// and the switches it does not know, which the start names in its log and
// otherwise ignores (deep links, package files and the switches it knows go on
// as before).
namespace velquist_lib {

enum class CommandLineQuestion { help, version };

// "--help", "-h", "/?", "--version", "-V" after the program path; the first decides.
std::optional<CommandLineQuestion> command_line_question(const std::vector<std::string>& args);

// The help text in the person's interface language (a Windows language identifier).
std::string command_line_help_text(std::uint16_t ui_language);

// "Vel Quist 1.2.3 (revision, build mode)".
std::string command_line_version_text(std::string_view version, std::string_view revision,
                                      std::string_view build_mode);

// Arguments that look like switches ("-x", "--x") and are none of the
// program's, in argument order.
std::vector<std::string> unknown_command_line_switches(const std::vector<std::string>& args);

// Writes the answer to the console when there is one, else shows it in a box
// (a Windows program started without a console). Blocks until the box closes.
void answer_command_line_question(const std::string& text);

}  // namespace velquist_lib
