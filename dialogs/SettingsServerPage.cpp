/*
 * Edits the server address, port, user name and proxy in the working copy, and runs a connection
 * test whose log appears line by line. The test works in its own thread and touches no widget: it
 * leaves log lines and its result in a mutex-guarded TestShared. Meanwhile btnTestServerClick
 * spins a nested event loop in which a 20 ms timer moves those lines into the log, until the
 * worker reports that it is done.
 */
#include "dialogs/SettingsServerPage.h"

#include "core/Settings.h"
#include "dialogs/FormProxy.h"
#include "net/ServerTest.h"
#include "ui/MessageBoxes.h"
#include "ui/QtText.h"

#include <QComboBox>
#include <QEventLoop>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

namespace pw::app {

namespace {

// The test runs in a thread of its own: its one message box waits for the user interface.
struct NoBoxes : Dialogs {
    // Answers Ok at once, because Qt widgets may not be used from the worker thread. The message
    // returned by TestServer is shown later by the page itself.
    MsgResult messageBox(const std::string&, const std::string&, MsgIcon, MsgButtons) override { return MsgResult::Ok; }
};

// Held by shared_ptr from both threads. Its fields are accessed under Mutex while the worker runs,
// and Done is set together with Message, so a reader that sees Done also finds the message
// complete.
struct TestShared {
    std::mutex Mutex;
    std::vector<std::string> Lines;
    std::string Message;
    bool Done = false;
};

} // namespace

TSettingsServerPage::TSettingsServerPage(TSettingsWork& work, QWidget* parent)
    : TSettingsPage(work, "tbshtServer", parent) {
    AddHeading("Server", "(you can use this page to set some server settings)");
    auto* lay = static_cast<QVBoxLayout*>(layout());

    auto* group = new QGroupBox("[ Server ]", this);
    cmbxServerLoc = new QComboBox(group);
    cmbxServerLoc->setObjectName("cmbxServerLoc");
    cmbxServerLoc->setEditable(true);
    // Keeps Enter from adding the typed address to the drop-down list.
    cmbxServerLoc->setInsertPolicy(QComboBox::NoInsert);
    cmbxServerLoc->addItem(PW_DEFAULT_SERVER_HOST);
    cmbxServerLoc->lineEdit()->setMaxLength(kMaxServerLength);
    edtServerPort = MakeEdit(group, "edtServerPort", kMaxPortLength);
    edtServerPort->setFixedWidth(70);
    edtUsername = MakeEdit(group, "edtUsername", kMaxUsernameLength);
    btnProxy = new QPushButton("&Proxy settings", group);
    btnProxy->setObjectName("btnProxy");
    auto* grid = new QGridLayout(group);
    grid->addWidget(new QLabel("Server location:", group), 0, 0);
    grid->addWidget(cmbxServerLoc, 0, 1);
    grid->addWidget(new QLabel("port", group), 0, 2);
    grid->addWidget(edtServerPort, 0, 3);
    grid->addWidget(new QLabel("Username", group), 1, 0);
    grid->addWidget(edtUsername, 1, 1);
    grid->addWidget(btnProxy, 1, 2, 1, 2);
    grid->setColumnStretch(1, 1);
    lay->addWidget(group);

    auto* testGroup = new QGroupBox("[ Server test ]", this);
    btnTestServer = new QPushButton("Test server", testGroup);
    btnTestServer->setObjectName("btnTestServer");
    mServerMSG = new QPlainTextEdit(testGroup);
    mServerMSG->setObjectName("mServerMSG");
    mServerMSG->setReadOnly(true);
    mServerMSG->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto* testLay = new QVBoxLayout(testGroup);
    auto* testRow = new QHBoxLayout;
    testRow->addStretch(1);
    testRow->addWidget(btnTestServer);
    testLay->addLayout(testRow);
    testLay->addWidget(mServerMSG, 1);
    lay->addWidget(testGroup, 1);

    // Unlike `textEdited` below, `editTextChanged` also fires when UpdateControls sets the text.
    // The comparison stops that from marking the dialog modified.
    connect(cmbxServerLoc, &QComboBox::editTextChanged, this, [this](const QString& text) {
        if (ToQ(Copy().ServerIP()) == text) return;
        Copy().SetServerIP(FromQ(text));
        Modified();
    });
    // An empty field stores port 0, which UpdateControls then writes back as "0".
    connect(edtServerPort, &QLineEdit::textEdited, this, [this](const QString& text) {
        Copy().SetServerPort(DigitsValue(text).value_or(0));
        Modified();
    });
    connect(edtUsername, &QLineEdit::textEdited, this, [this](const QString& text) {
        Copy().SetUsername(FromQ(text));
        Modified();
    });
    connect(btnProxy, &QPushButton::clicked, this, [this] { btnProxyClick(); });
    connect(btnTestServer, &QPushButton::clicked, this, [this] { btnTestServerClick(); });
}

// Each field is written only when its text differs, because this runs repeatedly while the user
// types and setting the text would move the cursor.
void TSettingsServerPage::UpdateControls() {
    const TSettings& s = Copy();
    const QString port = QString::number(s.ServerPort());
    if (edtServerPort->text() != port) edtServerPort->setText(port);
    if (cmbxServerLoc->currentText() != ToQ(s.ServerIP())) cmbxServerLoc->setEditText(ToQ(s.ServerIP()));
    if (edtUsername->text() != ToQ(s.Username())) edtUsername->setText(ToQ(s.Username()));
}

void TSettingsServerPage::btnProxyClick() {
    if (TfrmProxy::Execute(window(), Copy())) Modified();
}

void TSettingsServerPage::Log(const std::string& line) {
    mServerMSG->appendPlainText(ToQ(line));
    mServerMSG->verticalScrollBar()->setValue(mServerMSG->verticalScrollBar()->maximum());
}

void TSettingsServerPage::btnTestServerClick() {
    // The nested event loop below still delivers events, so this guard stops a second test from
    // starting inside the first.
    if (testing_) return;
    testing_ = true;
    btnTestServer->setEnabled(false);
    const TSettings& s = Copy();
    // Read on the user interface thread and captured by value in the worker, which therefore does
    // not read the working copy while the user may be editing it.
    const TServerTestTarget target{s.ServerIP(), s.ServerPort(), ProxyOf(s)};
    // The log's clock: the program's local time at the start, moved on by the real time passed.
    const TDateTime start = work_.Host->Now ? work_.Host->Now() : 0.0;
    const auto startedAt = std::chrono::steady_clock::now();

    auto shared = std::make_shared<TestShared>();
    std::thread worker([shared, target, start, startedAt] {
        NoBoxes boxes;
        TServerTestHooks hooks;
        hooks.Log = [shared](const std::string& line) {
            std::lock_guard lock(shared->Mutex);
            shared->Lines.push_back(line);
        };
        hooks.Now = [start, startedAt] {
            const auto ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - startedAt);
            // TDateTime counts days, and a day has 86,400,000 ms: a test that has run for
            // 43,200,000 ms adds 0.5.
            return start + double(ms.count()) / 86400000.0;
        };
        std::string message = TestServer(target, boxes, hooks);
        // Locked only after TestServer returns, since its log hook takes the same mutex and would
        // otherwise deadlock.
        std::lock_guard lock(shared->Mutex);
        shared->Message = std::move(message);
        shared->Done = true;
    });

    // Becomes null if the page is destroyed while the nested loop runs.
    QPointer<TSettingsServerPage> self(this);
    QEventLoop loop;
    QTimer pump;
    pump.setInterval(20);
    bool done = false;
    // Swaps the waiting lines out under the lock and appends them after releasing it, so the
    // worker is not held up by the widget. Reading Done under the same lock means that lines
    // logged before it was set are in this batch.
    auto flush = [&] {
        std::vector<std::string> lines;
        {
            std::lock_guard lock(shared->Mutex);
            lines.swap(shared->Lines);
            done = shared->Done;
        }
        if (self)
            for (const auto& l : lines)
                self->Log(l);
        if (done) loop.quit();
    };
    QObject::connect(&pump, &QTimer::timeout, &loop, flush);
    pump.start();
    loop.exec();
    // Normally the worker is finished or about to return here. If the loop ended early, as when
    // the application quits, this waits for the test, and the flush after it collects the
    // remaining lines.
    worker.join();
    flush();
    // From here on members are used, which must not happen once the page is gone.
    if (!self) return;
    // Needs no lock, as the worker has been joined. An empty message shows no box.
    if (!shared->Message.empty())
        MessageBoxes::Show("Connection succeeded!\r\rYour message:\r" + shared->Message, "Information",
                           MsgIcon::Information);
    btnTestServer->setEnabled(true);
    testing_ = false;
}

} // namespace pw::app
