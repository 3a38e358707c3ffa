#pragma once
// Version resources of our own ELF files: the section ".pw_version" that
// pw_add_version_resource (cmake/VersionResource.cmake) puts into an executable.

#include "platform/System.h"

#include <optional>
#include <string>
#include <string_view>

namespace pw::platform::linux_backend {

inline constexpr const char* VersionSectionName = ".pw_version";

// nullopt when the file cannot be read, is not a well-formed ELF file or has no such section.
std::optional<VersionResource> ReadElfVersionResource(const std::string& file);

// The section's contents: "PWVRES1", then NUL-terminated sub-block path and value pairs, ended
// by an empty path. nullopt when the blob is malformed.
std::optional<VersionResource> ParseVersionBlob(std::string_view blob);

} // namespace pw::platform::linux_backend
