#pragma once
// "popwarden-server admin ...": changes the stored data directly, also while the server runs.

#include <iosfwd>
#include <string>
#include <vector>

namespace pw::server {

// `args` are the words after "admin"; `defaultDatabase` is used without --database.
// Returns the process exit code.
int RunAdmin(const std::vector<std::string>& args, const std::string& defaultDatabase, std::istream& in,
             std::ostream& out, std::ostream& err);

std::string AdminUsage();

} // namespace pw::server
