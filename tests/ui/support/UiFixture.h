#pragma once
// A program folder in a temporary folder with the shipped default files, a simulated desktop,
// and the main window created on them. Message boxes are recorded and answered, never shown.

#include "app/entry/AppContext.h"
#include "app/mainwindow/FormMain.h"
#include "core/Settings.h"
#include "dialogs/FormSettings.h"
#include "platform/sim/SimPlatform.h"
#include "ui/MessageBoxes.h"
#include "ui/PwApplication.h"
#include "unit/support/TempDir.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pw::test {

inline void CopyShippedFiles(const std::filesystem::path& to) {
    std::filesystem::copy(PW_TEST_PROGRAM_FILES, to,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    // The sounds are made by the build.
    std::filesystem::copy(PW_TEST_PROGRAM_SOUNDS, to / "Sounds",
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
}

// The tip of the day is a modal dialog at start-up; tests that want it switch it back on.
inline void NoTipsAtStartup(const std::filesystem::path& programFolder) {
    const auto ini = programFolder / "popwarden.ini";
    std::ifstream in(ini, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    const std::string on = "Show tips on startup=1";
    if (const auto at = text.find(on); at != std::string::npos) text.replace(at, on.size(), "Show tips on startup=0");
    std::ofstream(ini, std::ios::binary | std::ios::trunc) << text;
}

// Seeds the simulated machine with what a Windows installation has.
inline void SeedMachine(platform::Platform& p) {
    p.registry->writeString(platform::RootKey::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion",
                            "ProgramFilesDir", "C:\\Program Files");
}

// The first start shows the welcome and then opens the settings dialog over the main window.
// Tests about other things cancel that dialog at once (without its question), as a user who
// is not interested would.
class FirstLaunchSettingsCloser : public QObject {
  public:
    explicit FirstLaunchSettingsCloser(std::function<bool()> active) : active_(std::move(active)) {
        qApp->installEventFilter(this);
    }
    ~FirstLaunchSettingsCloser() override { qApp->removeEventFilter(this); }

  protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Show && active_())
            if (auto* d = qobject_cast<app::TfrmSettings*>(o))
                QTimer::singleShot(0, d, [d] {
                    QWidget* owner = d->parentWidget();
                    d->QDialog::done(QDialog::Rejected);
                    // Back to where the test expects the keyboard before the test goes on.
                    if (owner) {
                        owner->activateWindow();
                        (void)QTest::qWaitForWindowActive(owner, 2000);
                    }
                });
        return false;
    }

  private:
    std::function<bool()> active_;
};

class UiFixture {
  public:
    UiFixture() : platform(platform::sim::createSimPlatform()) {
        SeedMachine(*platform);
        CopyShippedFiles(dir.path());
        NoTipsAtStartup(dir.path());
        app::MessageBoxes::setTestMode(true);
        app::MessageBoxes::clearShown();
    }
    ~UiFixture() { window.reset(); }

    // Off: the test drives the first start's settings dialog itself.
    bool closeFirstLaunchSettings = true;

    platform::sim::SimDesktop& desktop() { return platform::sim::desktopOf(*platform); }
    std::string programFolder() const { return dir.path().string() + "/"; }
    std::string dataFolder() const { return programFolder() + "settings/tester/"; }

    app::TAppContext context(std::vector<std::string> extraArgs = {}) {
        app::TAppContext ctx;
        ctx.platform = platform.get();
        ctx.ProgramFolder = programFolder();
        ctx.Locations = DecideDataLocations(programFolder(), programFolder() + "xdg-data",
                                            programFolder() + "xdg-cache", programFolder());
        ctx.ExeName = "popwarden";
        ctx.ExePath = programFolder() + "popwarden";
        ctx.Args = {ctx.ExePath};
        for (auto& a : extraArgs)
            ctx.Args.push_back(a);
        return ctx;
    }

    app::TfrmPopwardenMain& start(std::vector<std::string> extraArgs = {}) {
        window = std::make_unique<app::TfrmPopwardenMain>(context(std::move(extraArgs)));
        return *window;
    }

    // Texts of the message boxes shown so far, "caption|text".
    static std::vector<std::string> boxes() {
        std::vector<std::string> out;
        for (const auto& b : app::MessageBoxes::shown())
            out.push_back(b.Caption + "|" + b.Text);
        return out;
    }

    TempDir dir;
    std::unique_ptr<platform::Platform> platform;
    std::unique_ptr<app::TfrmPopwardenMain> window;
    FirstLaunchSettingsCloser settingsCloser{[this] {
        return closeFirstLaunchSettings && window && window->isVisible() && window->FirstActivationDone() &&
               window->Settings() && window->Settings()->Launches() == 1;
    }};
};

// The browser's own part of a caption.
inline const char* const kIESuffix = " - Microsoft Internet Explorer";

// A started, shown main window with the killer switched on by the start-up timer.
inline app::TfrmPopwardenMain& StartRunning(UiFixture& f) {
    auto& w = f.start();
    w.show();
    [&] { QTRY_VERIFY(w.findChild<QAction*>("actnPWEnabled")->isChecked()); }();
    return w;
}

// Shows a page of the main window as its View menu entry does.
inline void ShowPage(app::TfrmPopwardenMain& w, int page) {
    w.findChild<QAction*>(QString("achangeTab%1").arg(page))->trigger();
}

// Runs fn on the next modal dialog of type T as soon as it is up (within five seconds).
template <typename T> void OnNextModal(std::function<void(T*)> fn) {
    auto* timer = new QTimer(qApp);
    timer->setInterval(10);
    QElapsedTimer deadline;
    deadline.start();
    QObject::connect(timer, &QTimer::timeout, [timer, deadline, fn] {
        auto* d = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!d && deadline.elapsed() < 5000) return;
        timer->stop();
        timer->deleteLater();
        if (d) fn(d);
    });
    timer->start();
}

} // namespace pw::test

namespace pw::test {
inline QtMessageHandler& PreviousHandler() {
    static QtMessageHandler h = nullptr;
    return h;
}
// The headless platform warns about every window move; that is not news.
inline void QuietOffscreen(QtMsgType type, const QMessageLogContext& context, const QString& msg) {
    if (msg.startsWith("This plugin does not support")) return;
    if (PreviousHandler()) PreviousHandler()(type, context, msg);
}
} // namespace pw::test

// QtTest's main with the program's own application object.
#define PW_UI_TEST_MAIN(TestClass)                                                                                     \
    int main(int argc, char** argv) {                                                                                  \
        pw::test::PreviousHandler() = qInstallMessageHandler(pw::test::QuietOffscreen);                                \
        pw::app::TPwApplication app(argc, argv);                                                                       \
        app.setQuitOnLastWindowClosed(false);                                                                          \
        TestClass tc;                                                                                                  \
        return QTest::qExec(&tc, argc, argv);                                                                          \
    }
