// The ".VERO" forum window against the real stand-in server on loopback: opening, posting a
// message and a reply, read marks across a restart, voting, requesting a poll, the user-name
// gate, and a server that is down or answers garbage.

#include "support/UiFixture.h"
#include "unit/support/ServerProcess.h"

#include "app/serverclient/ServerClientUi.h"
#include "base/SafeFile.h"
#include "core/ForumContent.h"
#include "core/Settings.h"
#include "forum/FormForum.h"
#include "forum/FormNewPoll.h"
#include "net/ConnectionThread.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QImage>
#include <QTextBrowser>
#include <QTextLayout>
#include <QTextDocument>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolButton>
#include <QUrl>

#include <filesystem>

using namespace pw;
namespace fs = std::filesystem;

namespace {

std::string Database(const pw::test::UiFixture& f) {
    return (f.dir.path() / "server.db").string();
}

app::TfrmPopwardenMain& StartWindow(pw::test::UiFixture& f, int port, const std::string& user = "tester") {
    auto& w = f.start();
    w.Settings()->SetServerIP("127.0.0.1");
    w.Settings()->SetServerPort(port);
    w.Settings()->SetAutoUpdateCheck(false);
    w.Settings()->SetUsername(user);
    return w;
}

app::TfrmForum* OpenForum(app::TfrmPopwardenMain& w) {
    w.findChild<QAction*>("actnVERO")->trigger();
    return w.Forum();
}

// Subjects of the thread list in tree order with their levels ("subject/level"), root left out.
QStringList Threads(app::TfrmForum& forum) {
    QStringList out;
    const auto& nodes = forum.Tree().Nodes();
    for (std::size_t i = 1; i < nodes.size(); ++i)
        out << QString::fromStdString(nodes[i]->Item->Subject) + "/" + QString::number(nodes[i]->Level);
    return out;
}

int NodeIndexOf(app::TfrmForum& forum, const std::string& subject) {
    const auto& nodes = forum.Tree().Nodes();
    for (std::size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i]->Item->Subject == subject) return static_cast<int>(i);
    return -1;
}

void Write(app::TfrmForum& forum, const QString& subject, const QString& text) {
    if (!subject.isEmpty()) forum.edtSubject->setText(subject);
    forum.mMsgText->moveCursor(QTextCursor::End);
    forum.mMsgText->insertPlainText(text);
    forum.UpdateActions();
}

QString ResultText(app::TfrmForum& forum, const char* name) {
    auto* l = forum.scrlbxAnswers->widget()->findChild<QLabel*>(name);
    return l ? l->text() : QString("<none>");
}

} // namespace

class ForumUiTest : public QObject {
    Q_OBJECT

  private slots:
    void init() { app::MessageBoxes::clearShown(); }

    void postReplyVoteAndRequestPoll() {
        pw::test::UiFixture f;
        pw::test::ServerProcess server(Database(f));
        QVERIFY(pw::test::RunServerAdmin(Database(f), {"add-poll", "Best editor?", "vi", "emacs"}));
        QVERIFY(pw::test::RunServerAdmin(Database(f), {"add-poll", "Tabs or spaces?", "tabs", "spaces", "both"}));
        auto& w = StartWindow(f, server.Port());

        app::TfrmForum* forum = OpenForum(w);
        QVERIFY(forum);
        QVERIFY(forum->isVisible());
        QCOMPARE(forum->windowTitle(), QString("Popwarden - [.VERO]"));
        QVERIFY(ConnectionThread == nullptr);
        QCOMPARE(forum->Polls().Count(), 2);
        // The two polls are news: asked once, and remembered whatever the answer.
        forum->CheckNewPolls();
        QCOMPARE(f.boxes().back(), std::string("Confirmation|There are 2 new polls available since you last opened "
                                               "the .VERO module!\rWould you like to go to the poll tabsheet and "
                                               "activate the most recent?"));
        QCOMPARE(w.Settings()->LastPollCount(), 2);
        const auto boxesBefore = f.boxes().size();
        forum->CheckNewPolls();
        QCOMPARE(f.boxes().size(), boxesBefore);

        // A new thread.
        forum->actnNewMessageExecute();
        QVERIFY(forum->Writing());
        QCOMPARE(forum->edtFrom->text(), QString("tester"));
        QCOMPARE(forum->cmbxItemType->currentIndex(), 1);
        QVERIFY(!forum->cmbxSeverity->isEnabled());
        QVERIFY(!forum->actnSendMessage->isEnabled());
        forum->cmbxItemType->setCurrentIndex(0);
        QVERIFY(forum->cmbxSeverity->isEnabled());
        forum->cmbxSeverity->setCurrentIndex(5);
        Write(*forum, "It crashes <sometimes>", "Hello :-) [b]there[/b]\n/me sighs");
        QVERIFY(forum->actnSendMessage->isEnabled());
        // Preview and back by the keyboard: the text stays.
        forum->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(forum));
        QTest::keyClick(forum->mMsgText, Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(forum->PreviewOn());
        QVERIFY(forum->wbrwsrPreview->toHtml().contains("regular_smile.gif"));
        QVERIFY(forum->wbrwsrPreview->toPlainText().contains("tester sighs"));
        QTest::keyClick(forum, Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(!forum->PreviewOn());
        QVERIFY(forum->mMsgText->toPlainText().endsWith("/me sighs"));
        QTest::keyClick(forum->mMsgText, Qt::Key_Return, Qt::ControlModifier); // sends
        QTRY_VERIFY(!forum->Writing());
        QVERIFY(!forum->Writing());
        QCOMPARE(Threads(*forum), QStringList({"It crashes <sometimes>/1"}));
        QCOMPARE(f.boxes().size(), boxesBefore);

        // Opening it (the page's link comes with a lower-case scheme) marks it read.
        const int starter = NodeIndexOf(*forum, "It crashes <sometimes>");
        const std::int32_t starterId = forum->Tree().Node(starter)->Item->ID;
        QVERIFY(!w.ForumContent()->IsRead(starterId));
        QVERIFY(forum->wbrwsrTreeBeforeNavigate2(QString("message:%1").arg(starter)));
        QVERIFY(w.ForumContent()->IsRead(starterId));
        QCOMPARE(forum->ShownMessage()->ID, starterId);
        QVERIFY(forum->wbrwsrMSG->toPlainText().contains("Hello"));
        QVERIFY(forum->wbrwsrMSG->toHtml().contains("regular_smile.gif"));

        // A reply to the bug report: type and severity taken over and fixed.
        forum->actnReplyExecute();
        QVERIFY(forum->Writing());
        QCOMPARE(forum->edtSubject->text(), QString("Re: It crashes <sometimes>"));
        QCOMPARE(forum->cmbxItemType->currentIndex(), 0);
        QCOMPARE(forum->cmbxSeverity->currentText(), QString("High"));
        QVERIFY(!forum->cmbxItemType->isEnabled());
        QVERIFY(!forum->cmbxSeverity->isEnabled());
        QVERIFY(forum->mMsgText->toPlainText().startsWith("> Hello :-) [b]there[/b]\n> /me sighs\n"));
        Write(*forum, "", "Same here (Y)");
        forum->actnSendMessage->trigger();
        QCOMPARE(Threads(*forum), QStringList({"It crashes <sometimes>/1", "Re: It crashes <sometimes>/2"}));

        // A second thread comes first: its news is newer.
        forum->actnNewMessageExecute();
        Write(*forum, "Second thread", "newer");
        forum->actnSendMessage->trigger();
        QCOMPARE(Threads(*forum), QStringList({"Second thread/1", "It crashes <sometimes>/1",
                                               "Re: It crashes <sometimes>/2"}));
        const std::string page = ReadFileBytes(f.programFolder() + "treedata.dat").value_or("");
        QVERIFY(page.find("<sometimes>") == std::string::npos); // escaped
        QVERIFY(page.find("<a href=\"Message:2\"><font size=\"2\" face=\"Verdana\">&nbsp;&nbsp;It crashes "
                          "&lt;sometimes></font></a></td>") != std::string::npos); // read: not bold
        QVERIFY(page.find("<STRONG><a href=\"Message:1\">") != std::string::npos);   // unread: bold

        // Voting: no answer chosen, then the first answer with a reason of two lines.
        forum->pgcntrlMain->setCurrentWidget(forum->tbshtPolls);
        TPoll* poll = forum->Polls().CurrentPoll();
        QVERIFY(poll);
        forum->btnVoteClick();
        QVERIFY(f.boxes().back().rfind("Information|You have to click on one of the radio buttons", 0) == 0);
        auto buttons = forum->grpbxAns->widget()->findChildren<QRadioButton*>();
        QCOMPARE(buttons.size(), poll->Answers.Count());
        buttons[0]->setChecked(true);
        forum->mVotereason->setPlainText("because\nit is");
        forum->btnVoteClick();
        QCOMPARE(forum->pgcntrlPolls->currentWidget(), forum->tbshtBrowsePolls);
        QVERIFY(forum->mVotereason->toPlainText().isEmpty());
        QCOMPARE(ResultText(*forum, "dynA0L3"), QString("1 votes"));
        QCOMPARE(ResultText(*forum, "dynA0L2"), QString("100%"));
        QCOMPARE(ResultText(*forum, "dynA1L2"), QString("0%"));
        QCOMPARE(ResultText(*forum, "dynATP"), QString("Total: 1 votes (100%)"));
        // A second vote is refused by the server and not counted here.
        buttons = forum->grpbxAns->widget()->findChildren<QRadioButton*>();
        buttons[1]->setChecked(true);
        forum->btnVoteClick();
        QCOMPARE(ResultText(*forum, "dynATP"), QString("Total: 1 votes (100%)"));
        QVERIFY(!VoteAccepted);

        // The results survive a refresh: the server counted the vote.
        forum->pgcntrlMain->setCurrentWidget(forum->tbshtForum);
        QVERIFY(forum->actnRefreshExecute());
        forum->cmbxPolls->setCurrentIndex(forum->cmbxPolls->findData(forum->Polls().Current()));
        forum->cmbxPollsClick();
        QCOMPARE(ResultText(*forum, "dynATP"), QString("Total: 1 votes (100%)"));

        // A new poll: the checks of the dialog, then a request the server takes.
        bool dialogSeen = false;
        pw::test::OnNextModal<app::TfrmNewPoll>([&](app::TfrmNewPoll* d) {
            dialogSeen = true;
            d->edtPollName->setText("Favourite colour?");
            d->mAnswers->setPlainText("\n\nred\n");
            d->accept();
            QVERIFY(d->isVisible()); // one answer only
            QCOMPARE(d->mAnswers->toPlainText(), QString("red"));
            d->mAnswers->setPlainText("red\nblue\n");
            d->accept();
        });
        forum->lblRequestClick();
        QVERIFY(dialogSeen);
        QVERIFY(f.boxes().back() == "Information|You've got to fill at least 2 answers!");
        QCOMPARE(ThreadReport.PollResult.load(), 1);

        // Read marks survive a restart of the program.
        forum->close();
        QTRY_VERIFY(w.Forum() == nullptr);
        f.window.reset();
        auto& again = StartWindow(f, server.Port());
        QVERIFY(again.ForumContent()->IsRead(starterId));
        app::TfrmForum* reopened = OpenForum(again);
        QVERIFY(reopened);
        const std::string page2 = ReadFileBytes(f.programFolder() + "treedata.dat").value_or("");
        QVERIFY(page2.find("<a href=\"Message:2\"><font size=\"2\" face=\"Verdana\">&nbsp;&nbsp;It") != std::string::npos);
    }

    void userNameGate() {
        pw::test::UiFixture f;
        pw::test::ServerProcess server(Database(f));
        auto& w = StartWindow(f, server.Port(), "Anonymous");
        app::TfrmForum* forum = OpenForum(w);
        QVERIFY(forum); // opening needs no name

        // No: nothing happens.
        forum->actnNewMessageExecute();
        QVERIFY(!forum->Writing());
        // Yes, then the input dialog cancelled.
        app::MessageBoxes::setNextAnswer(MsgResult::Yes);
        pw::test::OnNextModal<QInputDialog>([](QInputDialog* d) { d->reject(); });
        forum->actnNewMessageExecute();
        QVERIFY(!forum->Writing());
        QCOMPARE(f.boxes().back(), std::string("Information|Erhm, no... Cancelling won't help you this time, aborting post..."));
        // Yes, and a name of blanks.
        app::MessageBoxes::setNextAnswer(MsgResult::Yes);
        pw::test::OnNextModal<QInputDialog>([](QInputDialog* d) {
            d->setTextValue("   ");
            d->accept();
        });
        forum->actnReplyExecute();
        QVERIFY(!forum->Writing());
        QVERIFY(f.boxes().back().rfind("Information|You still haven't set your username", 0) == 0);
        // Yes, and a real name: saved, and the write page opens with it.
        app::MessageBoxes::setNextAnswer(MsgResult::Yes);
        pw::test::OnNextModal<QInputDialog>([](QInputDialog* d) {
            d->setTextValue("Zed");
            d->accept();
        });
        forum->actnNewMessageExecute();
        QVERIFY(forum->Writing());
        QCOMPARE(forum->edtFrom->text(), QString("Zed"));
        QCOMPARE(w.Settings()->Username(), std::string("Zed"));
        // Cancel goes back to the forum and keeps nothing.
        Write(*forum, "draft", "text");
        forum->actnCancelMessageExecute();
        QVERIFY(!forum->Writing());
        forum->actnNewMessageExecute();
        QVERIFY(forum->mMsgText->toPlainText().isEmpty());
    }

    // The pages show what others posted: the only pictures they load are the emoticons.
    void pagesLoadTheEmoticonsAndNothingElse() {
        pw::test::UiFixture f;
        pw::test::ServerProcess server(Database(f));
        auto& w = StartWindow(f, server.Port());
        app::TfrmForum* forum = OpenForum(w);
        QVERIFY(forum);
        for (const char* name : {"wbrwsrTree", "wbrwsrMSG"}) {
            auto* browser = forum->findChild<QTextBrowser*>(name);
            QVERIFY(browser);
            const QVariant smile =
                browser->loadResource(QTextDocument::ImageResource, QUrl("data/emotions/angel_smile.gif"));
            QVERIFY2(smile.toByteArray().startsWith("GIF8"), name);
            for (const char* other : {"/dev/zero", "../../../../../../etc/hostname", "file:///etc/hostname",
                                      "http://tracker.example/t.gif", "data/emotions/../../popwarden.ini"}) {
                const QVariant v = browser->loadResource(QTextDocument::ImageResource, QUrl(other));
                QVERIFY2(!v.isNull() && v.toByteArray().isEmpty() && v.value<QImage>().isNull(), other);
            }
        }
    }

    // Closing the window while a message is being written asks first (No keeps it, and the
    // question's Enter means No); an empty write page closes at once.
    void closingAsksBeforeADraftIsLost() {
        pw::test::UiFixture f;
        pw::test::ServerProcess server(Database(f));
        auto& w = StartWindow(f, server.Port());
        app::TfrmForum* forum = OpenForum(w);
        QVERIFY(forum);
        forum->actnNewMessageExecute();
        Write(*forum, "Half a thought", "and the rest of it");
        app::MessageBoxes::clearShown();
        QVERIFY(!forum->close());
        QVERIFY(forum->isVisible());
        QCOMPARE(forum->mMsgText->toPlainText(), QString("and the rest of it"));
        QCOMPARE(app::MessageBoxes::shown().size(), std::size_t(1));
        QCOMPARE(f.boxes().back(), std::string("Confirmation|You are still writing a message. Close the forum and "
                                               "throw the message away?"));
        QVERIFY(app::MessageBoxes::shown().back().Buttons == MsgButtons::YesNoDefaultNo);
        app::MessageBoxes::setNextAnswer(MsgResult::Yes);
        QVERIFY(forum->close());
        QTRY_VERIFY(w.Forum() == nullptr);

        forum = OpenForum(w);
        QVERIFY(forum);
        forum->actnNewMessageExecute();
        app::MessageBoxes::clearShown();
        QVERIFY(forum->close());
        QVERIFY(app::MessageBoxes::shown().empty());
        QTRY_VERIFY(w.Forum() == nullptr);

        // The program ending (its exit command, SIGTERM) asks nothing: nobody may be there to answer.
        forum = OpenForum(w);
        QVERIFY(forum);
        forum->actnNewMessageExecute();
        Write(*forum, "Unsent", "text");
        app::MessageBoxes::clearShown();
        w.CloseApplication();
        // What the application's quit does with the windows still open.
        QApplication::closeAllWindows();
        QTRY_VERIFY(w.Forum() == nullptr);
        QVERIFY(app::MessageBoxes::shown().empty());
    }

    // The write page's buttons type the codes: around the selection, or around the cursor to
    // type between them; an emoticon goes in at the cursor. The preview shows what they do.
    void codeButtonsTypeCodesAndThePreviewShowsThem() {
        pw::test::UiFixture f;
        pw::test::ServerProcess server(Database(f));
        auto& w = StartWindow(f, server.Port());
        app::TfrmForum* forum = OpenForum(w);
        QVERIFY(forum);
        forum->actnNewMessageExecute();
        Write(*forum, "Codes", "plain\none two");
        QTextCursor c = forum->mMsgText->textCursor();
        c.setPosition(10);
        c.setPosition(13, QTextCursor::KeepAnchor); // "two"
        forum->mMsgText->setTextCursor(c);
        forum->findChild<QAction*>("actnCodeBold")->trigger();
        QCOMPARE(forum->mMsgText->toPlainText(), QString("plain\none [B]two[/B]"));
        forum->mMsgText->moveCursor(QTextCursor::End);
        forum->findChild<QAction*>("actnCodeSize5")->trigger();
        QTest::keyClicks(forum->mMsgText, "big");
        QCOMPARE(forum->mMsgText->toPlainText(), QString("plain\none [B]two[/B][SIZE=5]big[/SIZE]"));
        forum->mMsgText->moveCursor(QTextCursor::End);
        auto* smile = forum->findChild<QToolButton*>("btnEmoticon:-)");
        QVERIFY(smile);
        QVERIFY(!smile->icon().isNull());
        smile->click();
        QVERIFY(forum->mMsgText->toPlainText().endsWith(":-)"));

        forum->UpdateActions();
        forum->actnPreview->trigger();
        QVERIFY(forum->PreviewOn());
        const QString html = forum->wbrwsrPreview->toHtml();
        QVERIFY(html.contains("regular_smile.gif"));
        QVERIFY2(!forum->wbrwsrPreview->toPlainText().contains("[/SIZE]"), "a size ends where its code says");
        QVERIFY(!forum->wbrwsrPreview->toPlainText().contains("[SIZE=5]"));
        // The message text (the page's <font size="2">) reads at a normal size, not at 8 pixels.
        QTextDocument* doc = forum->wbrwsrPreview->document();
        const QTextCursor plain = doc->find("plain");
        QVERIFY(!plain.isNull());
        const QTextBlock block = plain.block();
        QVERIFY(block.layout());
        const QTextLine line = block.layout()->lineForTextPosition(plain.selectionStart() - block.position());
        QVERIFY(line.isValid());
        QVERIFY2(line.height() >= 14, "message text too small");
    }

    // An unexpected error while the forum loads (its page cannot be written) costs that one
    // opening: the next one works.
    void aFailedOpeningCanBeRetried() {
        pw::test::UiFixture f;
        pw::test::ServerProcess server(Database(f));
        auto& w = StartWindow(f, server.Port());
        // A folder where the thread page goes: no save can replace it, also for root.
        const fs::path blocker = fs::path(f.programFolder()) / "treedata.dat";
        fs::remove(blocker);
        fs::create_directories(blocker / "x");
        QVERIFY(OpenForum(w) == nullptr);
        QVERIFY(!f.boxes().empty());
        fs::remove_all(blocker);
        app::TfrmForum* forum = OpenForum(w);
        QVERIFY(forum);
        QVERIFY(forum->isVisible());
    }

    void serverDownOrAnsweringGarbage() {
        pw::test::UiFixture f;
        // Nobody listens.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const int closedPort = closed.serverPort();
        closed.close();
        auto& w = StartWindow(f, closedPort);
        QVERIFY(OpenForum(w) == nullptr);
        QCOMPARE(f.boxes().back(), std::string("Error|Could not retrieve .VERO data! Please try again..."));
        QVERIFY(w.isEnabled());

        // A server that answers with a counted reply naming files that are not there, then one
        // whose archive cannot be read: both refused, the program goes on.
        struct Garbage {
            const char* name;
            QByteArray reply;
        };
        const Garbage replies[] = {
            {"counted reply", "2\r\nforum.dat\r\n../../etc/passwd\r\n"},
            {"broken stream", QByteArray("UPCOMING STREAM\r\nvero.zip\r\n") + QByteArray("\x00\x00\x00\x08", 4) +
                                  "PK\x03\x04junk"},
            {"huge stream length", QByteArray("UPCOMING STREAM\r\nvero.zip\r\n") + QByteArray("\x7f\xff\xff\xff", 4)},
        };
        for (const auto& g : replies) {
            QTcpServer garbage;
            QVERIFY(garbage.listen(QHostAddress::LocalHost));
            QObject::connect(&garbage, &QTcpServer::newConnection, &garbage, [&] {
                QTcpSocket* s = garbage.nextPendingConnection();
                QObject::connect(s, &QTcpSocket::readyRead, s, [s, &g] {
                    s->readAll();
                    s->write(g.reply);
                    s->flush();
                    s->disconnectFromHost();
                });
            });
            w.Settings()->SetServerPort(garbage.serverPort());
            app::MessageBoxes::clearShown();
            QVERIFY2(OpenForum(w) == nullptr, g.name);
            QCOMPARE(f.boxes().back(), std::string("Error|Could not retrieve .VERO data! Please try again..."));
            QVERIFY(ConnectionThread == nullptr);
        }
    }
};

PW_UI_TEST_MAIN(ForumUiTest)
#include "forum_ui_test.moc"
