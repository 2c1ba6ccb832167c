#pragma once

#include <string>
#include <string_view>
#include <vector>

// Windows command lines as CommandLineToArgvW reads them and CreateProcessW's
// children parse them, in UTF-16 as the system holds them.
namespace core {

// The arguments of a command line. The first is read by the program-name
// rule: inside quotes up to the next quote, else up to a space or tab, with
// no escapes. The rest are separated by spaces and tabs; 2n backslashes
// before a quote give n backslashes and the quote opens or closes a quoted
// part, 2n+1 give n backslashes and a literal quote; other backslashes are
// literal; inside a quoted part, a quote right after the closing one is a
// literal quote. A line of only white space gives no argument.
std::vector<std::u16string> split_windows_command_line(std::u16string_view line);

// One argument written so that the rules above read it back unchanged:
// as it is when it has no space, tab or quote and is not empty, otherwise
// in quotes with the backslashes before a quote (or the closing one) doubled.
std::u16string quote_windows_argument(std::u16string_view argument);

}  // namespace core
