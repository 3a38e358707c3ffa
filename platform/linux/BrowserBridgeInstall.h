#pragma once
// `popwarden --install-browser-bridge`: the per-user manifests by which Chromium and Firefox find
// the bridge's native messaging host (docs/BRIDGE.md "Install"), for a program that was not
// installed by its package (a build folder, a portable copy). The Debian package installs the
// system-wide ones instead.

#include <string>

namespace pw::platform::linux_backend {

inline constexpr const char* kBridgeHostName = "org.popwarden.bridge";
inline constexpr const char* kBridgeHostProgram = "popwarden-bridge";
inline constexpr const char* kFirefoxBridgeExtensionId = "popwarden-bridge@popwarden.org";

// The Chromium extension's id (fixed by the public key in its manifest).
const char* ChromiumBridgeExtensionId();

// A host manifest naming the host program by its absolute path.
std::string ChromiumBridgeManifest(const std::string& hostPath);
std::string FirefoxBridgeManifest(const std::string& hostPath);

struct TBridgeInstall {
    std::string HostPath;                          // the host the manifests name
    std::string ChromiumManifest, FirefoxManifest; // the files written
};
// Writes both manifests (each atomically; missing folders are made) for the host beside the
// program in `programFolder`, under `home` and `configHome` (Chromium's user folder is below the
// XDG configuration folder, Firefox's below the home folder). Throws EFileError, naming the
// file, when the host is not there or a manifest cannot be written.
TBridgeInstall InstallBrowserBridge(const std::string& programFolder, const std::string& home,
                                    const std::string& configHome);

// The text `--install-browser-bridge` prints: what was written and how to load the extension.
std::string BrowserBridgeInstallReport(const TBridgeInstall& done, const std::string& programFolder);

} // namespace pw::platform::linux_backend
