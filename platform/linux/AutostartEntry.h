#pragma once
// Start-up entries as XDG autostart desktop entries. The command line is kept verbatim in a
// key of our own, so it reads back exactly as it was written; Exec= carries the same command
// in desktop-entry quoting for the session to run.

#include <optional>
#include <string>
#include <string_view>

namespace pw::platform::linux_backend {

class AutostartFolder {
  public:
    // `folder` is the autostart folder, normally $XDG_CONFIG_HOME/autostart.
    explicit AutostartFolder(std::string folder);

    const std::string& folder() const { return folder_; }
    // The entry's file for a value name; names that differ only in case share it.
    std::string entryPath(const std::string& valueName) const;

    // nullopt when there is no entry, or it is switched off (Hidden, or not enabled for the session).
    std::optional<std::string> read(const std::string& valueName) const;
    // Throws std::runtime_error with the system's text when the entry cannot be written.
    void write(const std::string& valueName, const std::string& commandLine) const;
    // A missing entry is not an error; throws std::runtime_error otherwise.
    void remove(const std::string& valueName) const;

  private:
    std::string folder_;
};

// The text of a desktop entry for the command.
std::string DesktopEntryText(const std::string& name, const std::string& commandLine);
// The command stored in a desktop entry's text; nullopt when it has none or is switched off.
std::optional<std::string> CommandFromDesktopEntry(std::string_view text);
// The Exec= value (before string escaping) that runs the Windows-style command line.
std::string ExecLine(const std::string& commandLine);

} // namespace pw::platform::linux_backend
