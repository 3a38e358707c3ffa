#include "ui/PwApplication.h"

#include "ui/Icons.h"
#include "ui/MessageBoxes.h"
#include "base/Exceptions.h"
#include "platform/System.h"
#include "system/ExceptionLog.h"

#include <QProxyStyle>
#include <QSocketNotifier>

#include <csignal>
#include <cstdlib>
#include <mutex>
#include <fcntl.h>
#include <unistd.h>

namespace pw::app {

namespace {

std::string g_programFolder;
platform::System* g_system = nullptr;
std::function<void(const std::exception&)> g_handler;
int g_signalPipe[2] = {-1, -1};

void Report(const std::string& className, const std::string& message) {
    MessageBoxes::Show(message, "Error", MsgIcon::Error);
    if (!g_programFolder.empty() && g_system) LogException(g_programFolder, className, message, g_system->now());
}

// How long the program may take to close after a termination signal before it ends anyway: a
// close that hangs (a blocked event loop, a library waiting on a thread at exit) must not leave
// a process that no longer answers SIGTERM. What it saves is saved whole or not at all.
constexpr unsigned kCloseGraceSeconds = 10;
volatile sig_atomic_t g_closing = 0;

extern "C" void OnCloseOverdue(int) {
    ::_exit(128 + SIGTERM);
}

extern "C" void OnTerminationSignal(int) {
    const char c = 1;
    // Only async-signal-safe work here: the main thread picks the byte up.
    [[maybe_unused]] auto n = ::write(g_signalPipe[1], &c, 1);
    if (!g_closing) {
        g_closing = 1;
        ::alarm(kCloseGraceSeconds);
    }
}

// Hints appear only after the mouse has rested for five seconds.
class THintStyle : public QProxyStyle {
  public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* ret) const override {
        if (hint == SH_ToolTip_WakeUpDelay) return 5000;
        return QProxyStyle::styleHint(hint, option, widget, ret);
    }
};

} // namespace

void SetExceptionLogContext(std::string programFolder, platform::System* system) {
    g_programFolder = std::move(programFolder);
    g_system = system;
}

void SetExceptionHandler(std::function<void(const std::exception&)> handler) {
    g_handler = std::move(handler);
}

void HandleUnhandledException(const std::exception& e) {
    if (g_handler) {
        try {
            g_handler(e);
            return;
        } catch (...) {
        }
    }
    Report(ExceptionClassName(e), e.what());
}

void HandleUnknownException() {
    Report("Exception", "Unknown error");
}

void Guarded(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        HandleUnhandledException(e);
    } catch (...) {
        HandleUnknownException();
    }
}

TPwApplication::TPwApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setStyle(new THintStyle);
    setWindowIcon(ProgramIcon());
}

TPwApplication::~TPwApplication() {
    // Nothing answers the pipe from here on: a signal ends the process as it would by default.
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        if (g_signalPipe[0] >= 0) ::signal(sig, SIG_DFL);
    delete signalNotifier_;
    for (int& fd : g_signalPipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

bool TPwApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        HandleUnhandledException(e);
    } catch (...) {
        HandleUnknownException();
    }
    return false;
}

void TPwApplication::WatchTerminationSignals(std::function<void()> onSignal) {
    onSignal_ = std::move(onSignal);
    if (g_signalPipe[0] < 0) {
        if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
        signalNotifier_ = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
        connect(signalNotifier_, &QSocketNotifier::activated, this, [this] {
            char buf[16];
            while (::read(g_signalPipe[0], buf, sizeof buf) > 0) {
            }
            if (onSignal_) Guarded(onSignal_);
        });
        struct sigaction sa {};
        sa.sa_handler = OnTerminationSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &sa, nullptr);
        sigaction(SIGINT, &sa, nullptr);
        sigaction(SIGHUP, &sa, nullptr);
        sa.sa_handler = OnCloseOverdue;
        sigaction(SIGALRM, &sa, nullptr);
    }
}

namespace {
std::function<void()> g_onDisplayLost;
QtMessageHandler g_nextMessageHandler = nullptr;

std::mutex g_displayLostMutex;

void WatchForBrokenDisplay(QtMsgType type, const QMessageLogContext& context, const QString& msg) {
    if (g_nextMessageHandler) g_nextMessageHandler(type, context, msg);
    else qt_message_output(type, context, msg);
    if (msg.startsWith("The X11 connection broke")) TPwApplication::DisplayLost();
}
} // namespace

void TPwApplication::DisplayLost() {
    std::lock_guard lock(g_displayLostMutex);
    auto onLost = std::move(g_onDisplayLost);
    g_onDisplayLost = nullptr;
    if (onLost) {
        try {
            onLost();
        } catch (...) {
        }
    }
    // The toolkit and Xlib would end the process with exit(), whose destructors wait on the
    // program's other threads (the accessibility reader, the key hook module's watcher), which
    // can hang for good: a process that ignores SIGTERM. What was to be saved is saved.
    std::_Exit(1);
}

void TPwApplication::WatchDisplayConnection(std::function<void()> onLost) {
    static bool installed = false;
    {
        std::lock_guard lock(g_displayLostMutex);
        g_onDisplayLost = std::move(onLost);
    }
    if (installed) return;
    installed = true;
    g_nextMessageHandler = qInstallMessageHandler(WatchForBrokenDisplay);
}

} // namespace pw::app
