#pragma once
// The application object: every exception that escapes an event handler, slot or timer
// reaches one handler, which shows it and writes it to the exceptions log. SIGTERM, SIGINT and
// SIGHUP are turned into an ordinary event on the main thread.

#include <QApplication>

#include <exception>
#include <functional>
#include <string>

class QSocketNotifier;

namespace pw::platform {
class System;
}

namespace pw::app {

// Where the handler logs: the program folder and the clock. Set once the program folder is known.
void SetExceptionLogContext(std::string programFolder, platform::System* system);
// Shows the error (caption "Error") and appends it to "exceptions.log", or hands it to the
// handler set here (empty: back to the default).
void HandleUnhandledException(const std::exception& e);
void SetExceptionHandler(std::function<void(const std::exception&)> handler);
void HandleUnknownException();
// Runs fn; an exception it throws goes to the handler instead of further up.
void Guarded(const std::function<void()>& fn);

class TPwApplication : public QApplication {
    Q_OBJECT
  public:
    TPwApplication(int& argc, char** argv);
    ~TPwApplication() override;

    bool notify(QObject* receiver, QEvent* event) override;

    // Calls onSignal on the main thread when SIGTERM, SIGINT or SIGHUP (terminal closed) arrives;
    // a close that has not ended the process some seconds later is cut short.
    void WatchTerminationSignals(std::function<void()> onSignal);
    // Calls onLost, once, when the connection to the X server breaks: the toolkit ends the
    // process right after saying so, with no event loop left to close the program through.
    static void WatchDisplayConnection(std::function<void()> onLost);
    // Runs onLost now, once, for a connection that broke under another library, and ends the
    // process. A second caller waits until the first has finished.
    [[noreturn]] static void DisplayLost();

  private:
    QSocketNotifier* signalNotifier_ = nullptr;
    std::function<void()> onSignal_;
};

} // namespace pw::app
