/*
 * Registers the bridge's native messaging host with Chromium and Firefox for one user. The install
 * step checks the host program, writes one JSON manifest per browser and returns the paths it
 * used, which the report then turns into instructions. Both manifests come from one builder and
 * differ only in the key and form that name the allowed extension.
 */
#include "platform/linux/BrowserBridgeInstall.h"

#include "base/Exceptions.h"
#include "base/SafeFile.h"
#include "platform/linux/XdgPaths.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#ifndef PW_BRIDGE_CHROMIUM_ID
#error "PW_BRIDGE_CHROMIUM_ID: the build reads it from bridge/extension/chromium/ID"
#endif

namespace pw::platform::linux_backend {

using nlohmann::json;

namespace {

std::string Manifest(const std::string& hostPath, const char* allowKey, const json& allowed) {
    const json m{{"name", kBridgeHostName},
                 {"description", "Popwarden browser bridge"},
                 {"path", hostPath},
                 {"type", "stdio"},
                 {allowKey, allowed}};
    // A Linux path may hold bytes that are not UTF-8; the default handler would make dump throw on
    // them, this one puts U+FFFD in their place.
    return m.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

std::string WithSlash(std::string folder) {
    // "/opt/p" and "/opt/p/" both give "/opt/p/"; an empty folder gives "/".
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

void Write(const std::string& path, const std::string& text) {
    if (!MakeFolders(ParentFolder(path))) throw EFileError("Cannot create the folder of " + path);
    WriteFileAtomic(path, text);
}

} // namespace

const char* ChromiumBridgeExtensionId() {
    return PW_BRIDGE_CHROMIUM_ID;
}

std::string ChromiumBridgeManifest(const std::string& hostPath) {
    // Chromium expects an origin, with scheme and closing slash, where Firefox takes the bare
    // extension id.
    return Manifest(hostPath, "allowed_origins",
                    json::array({std::string("chrome-extension://") + ChromiumBridgeExtensionId() + "/"}));
}

std::string FirefoxBridgeManifest(const std::string& hostPath) {
    return Manifest(hostPath, "allowed_extensions", json::array({kFirefoxBridgeExtensionId}));
}

TBridgeInstall InstallBrowserBridge(const std::string& programFolder, const std::string& home,
                                    const std::string& configHome) {
    TBridgeInstall done;
    done.HostPath = WithSlash(programFolder) + kBridgeHostProgram;
    struct stat st {};
    // Checked before anything is written, so a missing host leaves no manifest behind. S_ISREG is
    // needed because a folder can pass X_OK too; stat follows links, so a link to the program is
    // accepted.
    if (::stat(done.HostPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(done.HostPath.c_str(), X_OK) != 0)
        throw EFileError("The browser bridge's host is not beside the program: " + done.HostPath);
    // Browsers look a host up by file name, so this has to match the "name" inside the manifest.
    const std::string name = std::string(kBridgeHostName) + ".json";
    done.ChromiumManifest = WithSlash(configHome) + "chromium/NativeMessagingHosts/" + name;
    done.FirefoxManifest = WithSlash(home) + ".mozilla/native-messaging-hosts/" + name;
    // The two writes are independent: if the second throws, the Chromium manifest stays, and a new
    // run writes both again.
    Write(done.ChromiumManifest, ChromiumBridgeManifest(done.HostPath));
    Write(done.FirefoxManifest, FirefoxBridgeManifest(done.HostPath));
    return done;
}

std::string BrowserBridgeInstallReport(const TBridgeInstall& done, const std::string& programFolder) {
    // Pass the folder given to InstallBrowserBridge; the extension folders are only named here,
    // not looked up on disk.
    const std::string extensions = WithSlash(programFolder) + "bridge/";
    // clang-format off
    return "Popwarden's browser bridge is set up for this user. These host manifests\n"
           "  " + done.ChromiumManifest + "\n"
           "  " + done.FirefoxManifest + "\n"
           "name its host, " + done.HostPath + ".\n"
           "\n"
           "Now load the extension into the browser:\n"
           "  Chromium: open chrome://extensions, switch on \"Developer mode\", click \"Load unpacked\"\n"
           "    and choose " +
           extensions +
           "chromium\n"
           "    (its id is " +
           ChromiumBridgeExtensionId() +
           ", the one the manifest allows).\n"
           "  Firefox ESR: open about:debugging#/runtime/this-firefox, click \"Load Temporary Add-on...\"\n"
           "    and choose " +
           extensions +
           "firefox/manifest.json (until Firefox ends; the Debian\n"
           "    package installs it for good).\n"
           "Popwarden's settings, page \"Browsers\", then say the browser is seen through the bridge.\n";
    // clang-format on
}

} // namespace pw::platform::linux_backend
