#pragma once
// Command lines in the form the program writes them: program path first (quoted when it has
// blanks), then arguments split and unquoted by the Windows rules.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pw::platform::linux_backend {

// Splits a command line into program and arguments. The program path is either quoted (up to
// the next double quote, no escapes) or runs to the first blank; when `isProgram` is given and
// rejects an unquoted first token, the path is extended over the following blanks to the
// shortest prefix it accepts, as the original process start does for unquoted paths with
// blanks. Arguments: blanks separate, double quotes group, 2n backslashes before a quote
// give n backslashes, 2n+1 give n and a literal quote, "" inside quotes is a literal quote.
std::vector<std::string> SplitCommandLine(std::string_view commandLine,
                                          const std::function<bool(const std::string&)>& isProgram = {});

} // namespace pw::platform::linux_backend
