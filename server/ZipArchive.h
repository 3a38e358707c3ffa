#pragma once
// Builds a ZIP archive in memory; entries keep the order in which they were added.

#include <string>
#include <utility>
#include <vector>

namespace pw::server {

// Throws std::runtime_error when the archive cannot be built.
std::string BuildZip(const std::vector<std::pair<std::string, std::string>>& entries);

} // namespace pw::server
