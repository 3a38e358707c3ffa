#pragma once
// The registry values the program uses, mapped onto their Linux counterparts:
//   HKCU Software\Microsoft\Windows\CurrentVersion\Run, any value
//       <-> an XDG autostart entry per value ($XDG_CONFIG_HOME/autostart/popwarden-*.desktop)
//   HKLM Software\Microsoft\Windows\CurrentVersion\App Paths\IEXPLORE.EXE, default value
//       <-> the browser stand-in "iexplore" in the program folder if present, else "xdg-open"
//       (read only)
//   HKLM Software\Microsoft\Windows\CurrentVersion, "ProgramFilesDir" <-> "/opt" (read only)
// Every other key and value lives in a per-user INI file ($XDG_CONFIG_HOME/popwarden/registry.ini),
// one section per key.

#include "platform/Registry.h"

#include <memory>
#include <string>

namespace pw::platform {
class ProfileFile;
}

namespace pw::platform::linux_backend {

class AutostartFolder;

class LinuxRegistry : public Registry {
  public:
    struct Locations {
        std::string programFolder; // where the browser stand-in is looked for
        std::string autostartFolder;
        std::string storeFile;
        // The program's folder and the user's XDG folders.
        static Locations fromEnvironment();
    };

    LinuxRegistry();
    explicit LinuxRegistry(Locations locations);
    ~LinuxRegistry() override;

    bool openKey(RootKey root, const std::string& key, bool create) override;
    std::optional<RegistryValue> readValue(RootKey root, const std::string& key, const std::string& name) override;
    void writeString(RootKey root, const std::string& key, const std::string& name, const std::string& value) override;
    void deleteValue(RootKey root, const std::string& key, const std::string& name) override;

    // What the browser registration reads now.
    std::string browserCommand() const;

  private:
    enum class Mapping { None, Run, Browser, CurrentVersion };
    Mapping mappingOf(RootKey root, const std::string& key) const;
    bool isMappedKeyOrParent(RootKey root, const std::string& key) const;
    std::string sectionOf(RootKey root, const std::string& key) const;
    ProfileFile& store();
    void writeStore(const std::string& section, const std::string& storeKey, const std::string& storedValue);

    Locations locations_;
    std::unique_ptr<AutostartFolder> autostart_;
    std::unique_ptr<ProfileFile> store_;
};

} // namespace pw::platform::linux_backend
