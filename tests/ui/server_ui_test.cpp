// The server client in the running program: the commands against the real stand-in server,
// their enabling while a request runs, the update check, the wait window and the handler of
// errors no other code handles.

#include "unit/support/ServerExchange.h"
#include "support/UiFixture.h"
#include "unit/support/ServerProcess.h"

#include "app/mainwindow/MainScan.h"
#include "app/notices/FormHint.h"
#include "core/AwayState.h"
#include "app/notices/NoticeCenter.h"
#include "app/serverclient/ServerClientUi.h"
#include "app/notices/SlidingNotice.h"
#include "app/notices/TrayIcon.h"
#include "core/BlexItems.h"
#include "core/Settings.h"
#include "dialogs/FormReadme.h"
#include "dialogs/FormWait.h"
#include "net/ConnectionThread.h"
#include "net/NetExceptions.h"

#include <QAction>
#include <QDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTextBrowser>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace pw;
namespace fs = std::filesystem;

namespace {

// The path lies in the fixture's own folder, so tests do not share a database. RunServerAdmin and
// ServerProcess must get this same path for the server to serve what the admin command stored.
std::string Database(const pw::test::UiFixture& f) {
    return (f.dir.path() / "server.db").string();
}

// A port nobody listens on.
int ClosedPort() { return pw::test::FreeLoopbackPort(); }

// Title and Text are copies, so they stay readable after the widget they came from is gone.
struct Notice {
    std::string Title, Text;
};

// Every notice on screen: the tray balloon, the sliding notices and the notice window.
std::vector<Notice> ShownNotices(app::TfrmPopwardenMain& w) {
    std::vector<Notice> out;
    // LastBalloon gives a pointer that is null while there is no balloon, hence the test before
    // the copy.
    if (const auto* b = w.Tray().LastBalloon()) out.push_back({b->Title, b->Text});
    for (auto* n : w.SlidingNotices().Showing())
        out.push_back({n->Title(), n->Text()});
    // The hint window is read through its labels: their texts are joined with "|" and the result
    // stands as both title and text. A search for a title in it therefore has to look for a part
    // of the string, as FindNotice does.
    if (auto* h = w.Notices().HintWindow()) {
        auto labels = h->findChildren<QLabel*>();
        std::string text;
        for (auto* l : labels)
            text += l->text().toStdString() + "|";
        out.push_back({text, text});
    }
    return out;
}

// Gives the first notice whose title equals or contains the words, in the order balloon, sliding
// notices, hint window, or null if none does. The pointer leads into a static list that the next
// call replaces, so finish with one result before asking for another.
const Notice* FindNotice(app::TfrmPopwardenMain& w, const std::string& title) {
    static std::vector<Notice> last;
    last = ShownNotices(w);
    for (const auto& n : last)
        if (n.Title == title || n.Title.find(title) != std::string::npos) return &n;
    return nullptr;
}

QAction* Action(app::TfrmPopwardenMain& w, const char* name) {
    return w.findChild<QAction*>(name);
}

// True when all three actions are in the asked state. With one on and two off, both the question
// for true and the question for false answer false, so a test for "all off" must pass false and
// not negate the test for "all on".
bool ServerActionsState(app::TfrmPopwardenMain& w, bool enabled) {
    for (const char* name : {"actnUploadBlacklist", "actnDownloadBlackList", "actnCheckUpdates"})
        if (Action(w, name)->isEnabled() != enabled) return false;
    return true;
}

// Lets the event loop run until the request thread is gone (up to 20 s) and then until the three
// actions are back on (up to 2 s). The second wait is separate because the actions may come back a
// moment after the pointer is cleared.
void WaitForRequestEnd(app::TfrmPopwardenMain& w) {
    QTRY_VERIFY_WITH_TIMEOUT(ConnectionThread == nullptr, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(ServerActionsState(w, true), 2000);
}

// Reads the bytes as they are, without newline changes. A file that does not exist gives an empty
// string, so a search in it simply finds nothing.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace

// Each test builds its own UiFixture first and its server, if it has one, after it. Locals are
// destroyed in reverse order, so the server is gone before the folder that holds its database.
class ServerUiTest : public QObject {
    Q_OBJECT

    // A started main window that talks to `port` on this machine.
    app::TfrmPopwardenMain& StartWindow(pw::test::UiFixture& f, int port) {
        // The window has to be started first, since the settings changed below are the live ones
        // it owns.
        auto& w = f.start();
        w.Settings()->SetServerIP("127.0.0.1");
        w.Settings()->SetServerPort(port);
        // The automatic check is tested on its own.
        w.Settings()->SetAutoUpdateCheck(false);
        return w;
    }

  private slots:
    // The list of shown boxes is static and outlives a test; cleared here, the box counts in each
    // test start at zero.
    void init() { app::MessageBoxes::clearShown(); }

    // Two captions and one URL go up, then one of each is removed locally and must come back. The
    // server keeps the state between the two halves, so the second depends on the first.
    void uploadThenDownloadRoundTrip() {
        pw::test::UiFixture f;
        pw::test::ServerProcess server(Database(f));
        auto& w = StartWindow(f, server.Port());
        TBLEXItems& captions = *w.Lists().CaptionBlacklist;
        TBLEXItems& urls = *w.Lists().URLBlacklist;
        captions.Clear();
        urls.Clear();
        captions.Add("Casino Deluxe", 0, 0, true, false);
        captions.Add("Free Ringtones", 0, 0, true, false);
        urls.Add("ads.example.com/*", 0, 0, true, false);
        // These two values bring up the two boxes: nothing uploaded before, and a username that
        // counts as 'Anonymous' although it is written in lower case.
        w.Settings()->SetUploadedOnce(false);
        w.Settings()->SetUsername("anonymous");

        // First upload: the privacy box, then the anonymity question answered Yes.
        app::MessageBoxes::setNextAnswer(MsgResult::Ok);
        // Answers are taken in the order they are set, and both must be waiting before the
        // trigger, because the boxes come up inside it.
        app::MessageBoxes::setNextAnswer(MsgResult::Yes);
        Action(w, "actnUploadBlacklist")->trigger();
        // Looked at straight after the trigger, with no event loop pass between, so the request is
        // caught while it is still running.
        QVERIFY(ConnectionThread != nullptr);
        QVERIFY(ServerActionsState(w, false));
        QVERIFY(w.Tray().Cycling());
        WaitForRequestEnd(w);
        QVERIFY(!w.Tray().Cycling());
        const auto boxes = f.boxes();
        QCOMPARE(boxes.size(), std::size_t(2));
        // rfind with position 0 compares the start of the string only, so the rest of the box's
        // wording may change without failing the test.
        QVERIFY(boxes[0].rfind("Information|Before you upload", 0) == 0);
        QVERIFY(boxes[1].rfind("Confirmation|Your username is set to 'Anonymous'", 0) == 0);
        QVERIFY(w.Settings()->UploadedOnce());
        const Notice* result = FindNotice(w, "Request blacklist addition result");
        QVERIFY2(result, "no upload result notice");
        // Both lists are walked to the end: the mark must reach every item sent, not just the
        // first.
        for (TBLEXItems* list : {&captions, &urls})
            for (int i = 0; i < list->Count(); ++i)
                QVERIFY(list->Items(i).Uploaded());
        QCOMPARE(f.window->findChild<QLabel*>("stsbrPanel1")->text(), QString());

        // The lists lose one item of each kind; a download brings them back, uploaded, and
        // leaves the letter-case twin of an existing item alone.
        captions.Delete(1);
        urls.Clear();
        // The server holds "Casino Deluxe". If the merge minded letter case, the download would
        // add it beside "CASINO DELUXE" and the count below would be 3 instead of 2.
        captions.Items(0).SetCaption("CASINO DELUXE");
        Action(w, "actnDownloadBlackList")->trigger();
        QVERIFY(ServerActionsState(w, false));
        WaitForRequestEnd(w);
        QVERIFY2(FindNotice(w, "Blacklist download succeeded"), "no download notice");
        QCOMPARE(captions.Count(), 2);
        QCOMPARE(captions.Items(1).Caption(), std::string("Free Ringtones"));
        QVERIFY(captions.Items(1).Uploaded());
        QCOMPARE(urls.Count(), 1);
        QCOMPARE(urls.Items(0).Caption(), std::string("ads.example.com/*"));
        QVERIFY(urls.Items(0).Uploaded());
        // Still the two boxes of the upload: the download asked nothing.
        QCOMPARE(f.boxes().size(), std::size_t(2));
    }

    // The first box is accepted and the second cancelled. The port has no listener, and the test
    // ends without a request thread, so it needs no server.
    void anonymousUploadCancelledSendsNothing() {
        pw::test::UiFixture f;
        auto& w = StartWindow(f, ClosedPort());
        w.Lists().CaptionBlacklist->Add("Casino", 0, 0, true, false);
        w.Settings()->SetUploadedOnce(false);
        w.Settings()->SetUsername("ANONYMOUS");
        app::MessageBoxes::setNextAnswer(MsgResult::Ok);
        app::MessageBoxes::setNextAnswer(MsgResult::Cancel);
        Action(w, "actnUploadBlacklist")->trigger();
        QVERIFY(ConnectionThread == nullptr);
        QVERIFY(ServerActionsState(w, true));
        QVERIFY(!w.Tray().Cycling());
        // Accepting the first box is not enough to set the flag; it stays false when the upload is
        // given up at the second question.
        QVERIFY(!w.Settings()->UploadedOnce());
        QCOMPARE(f.boxes().size(), std::size_t(2));
    }

    void setUsernameChangesCaption() {
        pw::test::UiFixture f;
        auto& w = StartWindow(f, ClosedPort());
        QAction* a = Action(w, "actnSetUsername");
        QCOMPARE(a->text(), QString("Set username (Anonymous)"));
        // The handler must be in place before the trigger, which does not return until the dialog
        // has been closed.
        pw::test::OnNextModal<QInputDialog>([](QInputDialog* d) {
            QCOMPARE(d->labelText(), QString("Set your username (used for uploading blacklists)"));
            QCOMPARE(d->textValue(), QString("Anonymous"));
            d->setTextValue(" Pop Fan ");
            d->accept();
        });
        a->trigger();
        // The blanks around the name are kept, both in the setting and between the brackets of the
        // menu text.
        QCOMPARE(w.Settings()->Username(), std::string(" Pop Fan "));
        QCOMPARE(a->text(), QString("Set username ( Pop Fan )"));
    }

    // The same failure, a refused connection, is met twice: by the timer, where nothing may show,
    // and by the menu command, where the notice must name host and port.
    void automaticCheckIsSilentManualReportsConnectionFailure() {
        pw::test::UiFixture f;
        const int port = ClosedPort();
        auto& w = StartWindow(f, port);
        w.Settings()->SetAutoUpdateCheck(true);
        auto* timer = w.findChild<QTimer*>("tmrCheck");
        QVERIFY(timer && timer->isActive());
        // Titles already on screen after the start are remembered, so that only a notice added by
        // the checks fails the test.
        std::set<std::string> before;
        for (const auto& n : ShownNotices(w))
            before.insert(n.Title);
        // The short interval brings the clock's Tag to 3 within the 5 s limit. The timer is
        // stopped afterwards so that no further automatic check starts during the wait or mixes
        // with the manual one.
        timer->setInterval(20);
        QTRY_VERIFY_WITH_TIMEOUT(w.ServerClient().CheckClock().Tag() >= 3, 5000);
        timer->stop();
        WaitForRequestEnd(w);
        for (const auto& n : ShownNotices(w))
            QVERIFY2(before.count(n.Title), n.Title.c_str());
        QVERIFY(f.boxes().empty());
        QVERIFY(!fs::exists(f.dir.path() / "exceptions.log"));

        Action(w, "actnCheckUpdates")->trigger();
        QVERIFY(ServerActionsState(w, false));
        WaitForRequestEnd(w);
        const Notice* n = FindNotice(w, "Connection failed!");
        QVERIFY2(n, "no connection failure notice");
        const std::string where = "at 127.0.0.1:" + std::to_string(port) + ".";
        QVERIFY2(n->Text.find(where) != std::string::npos, n->Text.c_str());
        QVERIFY(f.boxes().empty());
    }

    // "stored" says whether the check must leave versioninfo.dat behind. "1.5" and "1.50" count as
    // the same version, and the empty row stores no version on the server at all, which is also
    // reported as no update.
    void manualCheckAgainstServerVersions_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("stored");
        QTest::newRow("same") << "1.50"
                              << "No update available" << false;
        QTest::newRow("short same") << "1.5"
                                    << "No update available" << false;
        QTest::newRow("failed") << ""
                                << "No update available" << false;
        QTest::newRow("newer") << "1.60"
                               << "Update information" << true;
    }

    void manualCheckAgainstServerVersions() {
        QFETCH(QString, version);
        QFETCH(QString, title);
        QFETCH(bool, stored);
        pw::test::UiFixture f;
        if (!version.isEmpty()) {
            const fs::path pageFile = f.dir.path() / "page.htm";
            std::ofstream(pageFile, std::ios::binary) << "\r\n\r\n<html><body><p>New things</p></body></html>\r\n";
            // The version and its page go into the database before the server process is started
            // on it.
            QVERIFY(pw::test::RunServerAdmin(Database(f), {"set-version", version.toStdString(), pageFile.string()}));
        }
        pw::test::ServerProcess server(Database(f));
        auto& w = StartWindow(f, server.Port());

        // No check has run yet, so there is no stored information to show and the command ends in
        // an error box.
        Action(w, "actnUpdateInfo")->trigger();
        QCOMPARE(f.boxes().size(), std::size_t(1));
        QVERIFY(f.boxes()[0].rfind("Error|Cannot show update information.", 0) == 0);

        Action(w, "actnCheckUpdates")->trigger();
        WaitForRequestEnd(w);
        const Notice* n = FindNotice(w, title.toStdString());
        QVERIFY2(n, qPrintable(title));
        const fs::path info = f.dir.path() / "versioninfo.dat";
        QCOMPARE(fs::exists(info), stored);
        // The rest needs stored information, which the "newer" row alone leaves.
        if (!stored) return;
        QVERIFY(n->Text.find("version 1.60 is available") != std::string::npos);

        QString caption, page;
        bool browser = false;
        // The values are copied out while the dialog is open and compared after it has closed. The
        // temporary file exists during that time; afterwards it is gone and versioninfo.dat
        // remains.
        pw::test::OnNextModal<app::TfrmReadme>([&](app::TfrmReadme* d) {
            caption = d->windowTitle();
            browser = d->BrowserInFront();
            if (auto* b = d->findChild<QTextBrowser*>()) page = b->toPlainText();
            QVERIFY(fs::exists(f.dir.path() / "versioninfo.tmp"));
            d->accept();
        });
        Action(w, "actnUpdateInfo")->trigger();
        QCOMPARE(caption, QString("Popwarden [Update information for version 1.60]"));
        QVERIFY(browser);
        QVERIFY2(page.contains("New things"), qPrintable(page));
        QVERIFY(!fs::exists(f.dir.path() / "versioninfo.tmp"));
        QVERIFY(fs::exists(info));
    }

    // The update check asks the main window's away state, and the tick that sees the user back
    // lets automatic checks go on.
    void updateCheckFollowsTheAwayState() {
        pw::test::UiFixture f;
        auto& w = StartWindow(f, 1);
        TClientContext& ctx = w.ServerClient().Context();
        // IsAway is a callable held by the context, so it is checked to be set before it is
        // called.
        QVERIFY(ctx.IsAway);
        w.Scan().Away().SetHookLoaded(true);
        w.Scan().Tick(); // the first tick takes the cursor's place as mouse travel
        w.Scan().Away().UserActivity();
        w.Scan().Tick();
        QVERIFY(!ctx.IsAway());
        // The simulated clock jumps by 300001 ms, just over five minutes, so the user counts as
        // away without any real waiting.
        f.desktop().setTickCount(f.desktop().tickCount() + 300001);
        QVERIFY(ctx.IsAway());

        // The flag is set by hand instead of running a check. A tick while away must leave it,
        // activity alone ends the away state, and the tick after that clears the flag.
        UpdateNoticeQueued = true; // an automatic check found an update meanwhile
        w.Scan().Tick();
        QVERIFY2(UpdateNoticeQueued, "still away");
        w.Scan().Away().UserActivity();
        QVERIFY(!ctx.IsAway());
        w.Scan().Tick();
        QVERIFY(!UpdateNoticeQueued);
    }

    void waitWindowDuringBlockingRequest() {
        pw::test::UiFixture f;
        pw::test::ServerProcess server(Database(f));
        auto& w = StartWindow(f, server.Port());
        w.show();
        bool sawWait = false, mainDisabled = false;
        std::string anim;
        QTimer probe;
        probe.setInterval(0); // every pass of the wait loop
        // The request blocks this function, but its wait loop still handles events, so the timer
        // can look at the windows from inside. mainDisabled keeps a true once seen, while anim
        // holds the text of the last pass.
        QObject::connect(&probe, &QTimer::timeout, [&] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* wait = qobject_cast<app::TfrmWait*>(top); wait && wait->isVisible()) {
                    sawWait = true;
                    mainDisabled = mainDisabled || !w.isEnabled();
                    anim = wait->AnimationText();
                }
        });
        probe.start();
        QVERIFY(RunBlockingRequest(w.ServerClient().Context(), kKindVeroGet, ""));
        probe.stop();
        QVERIFY(sawWait);
        QVERIFY(mainDisabled);
        QVERIFY(RequestSucceeded);
        QVERIFY(w.isEnabled());
        // Looks for any wait window, hidden ones too: it must be destroyed, not just closed.
        for (QWidget* top : QApplication::topLevelWidgets())
            QVERIFY(!qobject_cast<app::TfrmWait*>(top));
        QCOMPARE(anim.size(), std::size_t(app::TfrmWait::kAnimationLength));
    }

    // Guarded catches what the function throws and picks the way to report it: a closed connection
    // becomes a notice without a box, a list error becomes an error box. Both end up in
    // exceptions.log.
    void unhandledErrors() {
        pw::test::UiFixture f;
        auto& w = StartWindow(f, ClosedPort());
        app::Guarded([] { throw EConnClosedGracefully("Connection closed gracefully."); });
        QVERIFY2(FindNotice(w, "Unexpected disconnection"), "no disconnection notice");
        QVERIFY(f.boxes().empty());
        app::Guarded([] { throw EListError(7); });
        QCOMPARE(f.boxes(), std::vector<std::string>{std::string("Error|") + EListError(7).what()});
        const std::string log = ReadFile(f.dir.path() / "exceptions.log");
        QVERIFY2(log.find("EConnClosedGracefully") != std::string::npos, log.c_str());
        QVERIFY2(log.find("EListError") != std::string::npos, log.c_str());
    }
};

// The class uses Q_OBJECT inside a .cpp file, so its moc output has to be included after it.
PW_UI_TEST_MAIN(ServerUiTest)
#include "server_ui_test.moc"
