/*
 * Carries a process from its command line to its exit code. RunPopwarden first answers the options
 * that print or install something, then creates the platform, adjusts its clock and bus, and
 * builds the Qt application before it works out the paths for the TAppContext. ProgramEntry then
 * decides whether this process goes on or ends. Only a process that goes on sets the date formats,
 * builds the main window and enters the message loop. The platform is created before the
 * application and the window and so outlives both, which the raw pointer in the context relies on.
 */
#include "app/entry/Application.h"

#include "app/mainwindow/FormMain.h"
#include "app/notices/TrayIcon.h"
#include "ui/MessageBoxes.h"
#include "app/entry/ProgramEntry.h"
#include "app/entry/TestClockSystem.h"
#include "ui/PwApplication.h"
#include "base/FormatSettings.h"
#include "platform/linux/bus/UnixMessageBus.h"
#include "platform/linux/BrowserBridgeInstall.h"
#include "platform/linux/XdgPaths.h"

#include <QFileInfo>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace pw::app {

namespace {

// An unset variable and one set to nothing both come back empty, so callers need only one test.
std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Month names, day names and the long date format are fixed, while the short date, the long time
// and their separators follow what the system reports. The values go into the shared
// FormatSettings() object, not a local copy.
void SetLocaleOverrides(platform::System& system) {
    TFormatSettings& fs = FormatSettings();
    fs.LongMonthNames = {"January", "February", "March",     "April",   "May",      "June",
                         "July",    "August",   "September", "October", "November", "December"};
    fs.LongDayNames = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    fs.LongDateFormat = "mmmm dd, yyyy";
    const platform::RegionalFormats regional = system.regionalFormats();
    fs.ShortDateFormat = regional.ShortDateFormat;
    fs.DateSeparator = regional.DateSeparator;
    fs.LongTimeFormat = regional.LongTimeFormat;
    fs.TimeSeparator = regional.TimeSeparator;
}

// The headless platform warns about every window move it cannot pass on; that is not news.
QtMessageHandler g_previousHandler = nullptr;

// Matches on the opening words of the message and passes the rest on. The null check covers a
// message that arrives before the result of qInstallMessageHandler has been stored.
void QuietOffscreen(QtMsgType type, const QMessageLogContext& context, const QString& msg) {
    if (msg.startsWith("This plugin does not support")) return;
    if (g_previousHandler) g_previousHandler(type, context, msg);
}

const char* const kUsage =
    "Usage: popwarden [-minimize] [-uninstall]\n"
    "Popwarden sits in the system tray, watches the browser windows of your X11 desktop and closes\n"
    "unwanted pop-ups by caption and address blacklists, exclusion lists and a smart engine.\n"
    "\n"
    "  -minimize    start in the tray, without showing the main window\n"
    "  -uninstall   close a running Popwarden and remove its start-up entry\n"
    "  --install-browser-bridge\n"
    "               set up the browser bridge for this user (the host manifests of Chromium\n"
    "               and Firefox, naming the popwarden-bridge beside the program), say how to\n"
    "               load its extension, and exit\n"
    "  --help       show this text and exit\n"
    "  --version    show the version and exit\n"
    "\n"
    "Installed, it keeps your settings and lists in $XDG_DATA_HOME/popwarden/ (~/.local/share)\n"
    "and the files it writes for itself in $XDG_CACHE_HOME/popwarden/ (~/.cache).\n"
    "See popwarden(1).\n";

// Per user, for a program that its package did not install (the package installs the
// system-wide manifests and the extension).
int InstallBrowserBridge() {
    namespace lb = platform::linux_backend;
    const std::string exe = lb::ExecutablePath();
    const std::string folder = exe.empty() ? std::string() : lb::ParentFolder(exe);
    // A failure thrown by the install or by its report becomes a line on stderr and exit code 1,
    // so a calling script can tell it from the report on stdout with code 0.
    try {
        const auto done = lb::InstallBrowserBridge(folder, lb::HomeDirectory(), lb::XdgConfigHome());
        std::fputs(lb::BrowserBridgeInstallReport(done, folder).c_str(), stdout);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Popwarden could not set up the browser bridge: %s\n", e.what());
        return 1;
    }
}

// --help, --version and --install-browser-bridge answer at once: they need no display and
// start nothing.
std::optional<int> AnswerInformationOption(int argc, char** argv) {
    // The first option that matches decides: "--version --help" prints the version only. Unknown
    // arguments are passed over here and do not stop the start.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--version") {
            std::printf("Popwarden %s\n", PW_VERSION);
            return 0;
        }
        if (a == "--install-browser-bridge") return InstallBrowserBridge();
    }
    return std::nullopt;
}

} // namespace

// Returns 2 when no platform can be had, 1 when the main window reports a failed start, 0 when
// ProgramEntry ends the process, and otherwise the message loop's result.
int RunPopwarden(int argc, char** argv) {
    if (const auto answered = AnswerInformationOption(argc, argv)) return *answered;
    std::string error;
    const std::string name = platform::defaultPlatformName();
    if (name.empty()) {
        std::fputs("Popwarden cannot start: it needs an X11 display, and DISPLAY is not set.\n", stderr);
        return 2;
    }
    std::unique_ptr<platform::Platform> plat = platform::createPlatform(name, error);
    if (!plat) {
        std::fprintf(stderr, "Popwarden cannot start: %s\n", error.c_str());
        return 2;
    }
    // Done before the system is handed to anyone, so the entry clock, the log context and the main
    // window see the same, possibly shifted, time.
    plat->system = TTestClockSystem::WrapFromEnvironment(std::move(plat->system));
    bool realBus = plat->Name != "sim";
    // The simulated desktop lives in this process; with POPWARDEN_BUS=unix its instances still
    // find each other, as separate programs on one desktop do.
    if (plat->Name == "sim" && Env("POPWARDEN_BUS") == "unix") {
        // The bus has to be replaced before EntryServices takes a reference to it; a later swap
        // would leave that reference dangling.
        plat->bus = std::make_unique<platform::UnixMessageBus>();
        realBus = true;
    }
    // The simulated desktop needs no screen.
    if (plat->Name == "sim" && Env("QT_QPA_PLATFORM").empty() && Env("DISPLAY").empty() &&
        Env("WAYLAND_DISPLAY").empty())
        setenv("QT_QPA_PLATFORM", "offscreen", 1);

    if (plat->Name == "sim") {
        g_previousHandler = qInstallMessageHandler(QuietOffscreen);
        // A simulated Windows machine has its program files folder registered.
        try {
            // A failed write is ignored, and the simulated desktop starts without the value.
            plat->registry->writeString(platform::RootKey::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion",
                                        "ProgramFilesDir", "C:\\Program Files");
        } catch (const std::exception&) {
        }
    }

    // Qt chooses its display plugin while the application object is built, so the offscreen
    // fallback and the message handler must be in place before this.
    TPwApplication app(argc, argv);
    // The program can run with its window hidden in the tray; Qt's default would end the loop when
    // the last window closes.
    app.setQuitOnLastWindowClosed(false);

    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i)
        args.emplace_back(argv[i]);

    TAppContext ctx;
    ctx.platform = plat.get();
    // Needs the application object to exist. The platform's own answer is the fallback when Qt
    // gives none.
    ctx.ExePath = QCoreApplication::applicationFilePath().toStdString();
    if (ctx.ExePath.empty()) ctx.ExePath = plat->system->executablePath();
    QFileInfo exe(QString::fromStdString(ctx.ExePath));
    ctx.ProgramFolder = exe.absolutePath().toStdString() + "/";
    // Drops the last extension only: "/opt/pw/my.warden.bin" gives the folder "/opt/pw/" and the
    // name "my.warden".
    ctx.ExeName = exe.completeBaseName().toStdString();
    ctx.Args = args;
    ctx.RealBus = realBus;
    ctx.Locations = DecideDataLocations(ctx.ProgramFolder, platform::linux_backend::XdgDataHome(),
                                        platform::linux_backend::XdgCacheHome(),
                                        platform::linux_backend::HomeDirectory());
    // The write folder is created before the exception log is pointed at it. A portable setup
    // skips this step.
    if (!ctx.Locations.Portable) platform::linux_backend::MakeFolders(ctx.Locations.WriteFolder);
    SetExceptionLogContext(ctx.Locations.WriteFolder, plat->system.get());

    // Once the bus reaches real processes, waiting for one of them must take real time, which a
    // simulated clock would not measure. A "sim" run on its own bus therefore uses the platform's
    // clock, and one on the Unix bus the real clock.
    EntryServices services{*plat->bus, *plat->registry, realBus ? EntryClock::Real() : EntryClock::Of(*plat->system),
                           MessageBoxes::Instance()};
    if (ProgramEntry(services, args) == EntryOutcome::End) return 0;

    SetLocaleOverrides(*plat->system);
    app.setApplicationName("Hbw Popwarden");
    int rc = 0;
    {
        // The inner block destroys the window before the application and the platform it uses, on
        // the early return as well.
        TfrmPopwardenMain frmPopwardenMain(ctx);
        // Set after the window's constructor has run, so these separators replace whatever was in
        // force until then.
        FormatSettings().DecimalSeparator = '.';
        FormatSettings().ThousandSeparator = ',';
        if (frmPopwardenMain.ExitMode() == TfrmPopwardenMain::kExitFailedStart) return 1;
        // The callback holds a reference to the local window, so it may only run while this block
        // is active. A termination signal thus takes the window's own closing route instead of
        // cutting the loop short.
        app.WatchTerminationSignals([&frmPopwardenMain] { frmPopwardenMain.CloseApplication(); });
        if (!frmPopwardenMain.StartMinimized())
            frmPopwardenMain.show();
        else if (!TTrayIcon::Available())
            frmPopwardenMain.showMinimized(); // no tray to start in
        rc = app.exec();
    }
    return rc;
}

} // namespace pw::app
