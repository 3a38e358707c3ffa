#pragma once
// TfrmForum: the ".VERO" module's window. It loads the forum and the polls from the server when
// it opens, shows the thread list and the selected message as pages, lets the user write new
// messages and replies, and hosts the poll pages (voting, results, new-poll requests).
// FormForum.cpp holds the forum and the write page, FormForumPolls.cpp the poll pages.

#include "base/DateTime.h"
#include "base/WireLimits.h"
#include "core/Polls.h"
#include "core/ThreadTree.h"
#include "net/ClientPorts.h"

#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTabWidget;
class QTextBrowser;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace pw {
class TForumContent;
class TSettings;
struct TClientContext;
struct TForumItem;
} // namespace pw

namespace pw::app {

class TMessageCodeBar;

class TfrmForum : public QWidget, private VeroTextReceiver {
    Q_OBJECT
  public:
    static constexpr int kClientWidth = 685;
    static constexpr int kClientHeight = 503;
    static constexpr int kSaveReadsIntervalMs = 5000;
    static constexpr int kMaxMessageLength = static_cast<int>(kMaxMessageBytes);
    static constexpr int kMaxReasonLength = 1024;

    struct Parts {
        TClientContext* client = nullptr; // the server client of the main window
        TForumContent* content = nullptr; // its folder holds the pages the window writes
        std::string pictureFolder;        // the program folder: the emoticons (trailing "/")
        TSettings* settings = nullptr;
        std::function<void(const std::string& topic)> showHelpTopic;
        std::function<TDateTime()> now;
    };

    // Creates the window, hidden; Open loads it.
    explicit TfrmForum(Parts parts);
    ~TfrmForum() override;

    // actnVEROExecute: loads everything and shows the window; false when the load failed (the
    // caller then frees the window unseen).
    bool Open();

    // The refresh (actnRefreshExecute); true when the data arrived and could be read.
    bool actnRefreshExecute();
    // A click on a thread list link; false for a target that is not a message.
    bool wbrwsrTreeBeforeNavigate2(const QString& url);

    TPolls& Polls() { return *polls_; }
    TThreadTree& Tree() { return trvwTemp; }
    const TForumItem* ShownMessage() const { return shown_; }
    bool PreviewOn() const;
    bool Writing() const;
    // A message on the write page with a subject or a text: closing asks before it goes.
    bool HasDraft() const;
    // Closes the window at once, a message being written included: the program is ending.
    void CloseWithoutAsking();

    // Controls, named as the design names them.
    QTabWidget* pgcntrlMain = nullptr;
    QWidget* tbshtForum = nullptr;
    QWidget* tbshtPolls = nullptr;
    QWidget* tbshtWriteMessage = nullptr;
    QTextBrowser* wbrwsrTree = nullptr;
    QTextBrowser* wbrwsrMSG = nullptr;
    QTextBrowser* wbrwsrPreview = nullptr;
    QLineEdit* edtFrom = nullptr;
    QComboBox* cmbxItemType = nullptr;
    QComboBox* cmbxSeverity = nullptr;
    QLineEdit* edtSubject = nullptr;
    QPlainTextEdit* mMsgText = nullptr;
    TMessageCodeBar* tlbrCodes = nullptr; // the code and emoticon buttons over the text

    QTabWidget* pgcntrlPolls = nullptr;
    QWidget* tbshtActivePoll = nullptr;
    QWidget* tbshtBrowsePolls = nullptr;
    QLabel* lblActivePollQ = nullptr;
    QScrollArea* grpbxAns = nullptr;
    QPlainTextEdit* mVotereason = nullptr;
    QPushButton* btnVote = nullptr;
    QTreeWidget* lstvwPolls = nullptr;
    QLabel* lblRequest = nullptr;
    QComboBox* cmbxPolls = nullptr;
    QScrollArea* scrlbxAnswers = nullptr;
    QLabel* lblPollQQ = nullptr;

    QAction* actnNewMessage = nullptr;
    QAction* actnReply = nullptr;
    QAction* actnRefresh = nullptr;
    QAction* actnSendMessage = nullptr;
    QAction* actnCancelMessage = nullptr;
    QAction* actnPreview = nullptr;
    QAction* actnHelpForum = nullptr;
    QAction* actnHelpSendMessage = nullptr;
    QAction* actnFirstPoll = nullptr;
    QAction* actnPreviousPoll = nullptr;
    QAction* actnNextPoll = nullptr;
    QAction* actnLastPoll = nullptr;

    QTimer tmrSaveReads;

    // Commands, for the buttons and for tests.
    void actnNewMessageExecute();
    void actnReplyExecute();
    void actnSendMessageExecute();
    void actnCancelMessageExecute();
    void actnPreviewExecute();
    void btnVoteClick();
    void lblRequestClick();
    void cmbxPollsClick();
    void lstvwPollsDblClick();
    void CheckNewPolls();
    void UpdateActions();

  protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

  private:
    // VeroTextReceiver: the connection thread hands the texts over while the window waits.
    void SetForumRawData(const std::string& text) override;
    void SetPollData(const std::string& text) override;
    void SetVoteData(const std::string& text) override;

    QAction* MakeAction(QToolBar* bar, const char* name, const char* caption, const char* hint,
                        std::function<void()> run);
    // A plain-text editor that takes at most `limit` characters.
    static void LimitLength(QPlainTextEdit* edit, int limit);
    void BuildForumPage();
    void BuildWritePage();
    void BuildPollPages();
    QWidget* BuildActivePollPage();
    QWidget* BuildBrowsePollsPage();
    QLabel* MakeRequestLabel(QWidget* parent, const char* name);

    void ShowPage(QWidget* page);
    void tbshtWriteMessageShow();
    void cmbxItemTypeChange();
    void PreviewOff();
    bool UserNameGate();
    void ShowMessage(TForumItem* item);
    void LoadPage(QTextBrowser* browser, const std::string& path);
    bool RunRequest(std::uint8_t kind, const std::string& parameter);
    void ShowHelp(const char* topic);
    void tmrSaveReadsTimer();

    void FillPollLists();
    void ShowActivePoll(TPoll* poll);
    void ShowAnswerButtons(const TPoll& poll);
    void ShowPollResults(TPoll* poll);
    void SelectPollItem(int pollIndex);
    int PollOfRow(QTreeWidgetItem* row) const;
    void actnHelpPollExecute();

    Parts p_;
    std::unique_ptr<TPolls> polls_;
    TThreadTree trvwTemp;
    TForumItem* shown_ = nullptr;
    std::int32_t parentID_ = 0;
    QStackedWidget* stack_ = nullptr;   // the tabbed pages, or the write page alone
    QStackedWidget* editStack_ = nullptr; // the editor, or the preview in its place
    QTimer updateTimer_;
    bool activated_ = false;
    bool busy_ = false;    // a request runs
    bool loading_ = false; // a refresh runs (request and filling)
    bool closingQuietly_ = false; // the program is ending: no question
};

} // namespace pw::app
