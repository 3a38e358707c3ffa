// The wire protocol against a scripted loopback server: request framing, counted and stream
// replies, the request handlers' outcomes, the status and tray sequence of a request.

#include "base/SafeFile.h"
#include "net/ConnectionThread.h"
#include "net/NetExceptions.h"
#include "net/Wire.h"
#include "net/ZipUnpack.h"
#include "support/NetFakes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

using namespace pw;
using pw::test::NetFixture;
using pw::test::RecordedNotice;
using pw::test::ScriptedReply;
using pw::test::ScriptedServer;
using pw::test::Stream;
using pw::test::Zip;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Expected when a reply leaves no usable line. Some requests add a notice of their own after it,
// so the tests compare the whole sequence.
const RecordedNotice kNoResponse{"No response from server!",
                                 "The last thirty seconds Popwarden was waiting for a response from the Popwarden "
                                 "server, without any results... Popwarden will no longer wait for any answers... "
                                 "Please retry your last request...",
                                 NoticeIcon::Warning};


} // namespace

TEST(PrefixLineCount, CountsLinesAndEndsEachWithCRLF) {
    // The number counts lines, not breaks. CR LF, a lone LF and a lone CR each end a line, and a
    // break at the very end starts no new one: "VOTE\r\n12\n3\rwhy\r\n" has four lines, a single
    // "\r\n" is one empty line and an empty text has none.
    struct Case {
        const char* text;
        const char* wire;
    } cases[] = {
        {"UPDATE INFO", "1\r\nUPDATE INFO\r\n"},
        {"", "0\r\n"},
        {"VOTE\r\n12\n3\rwhy\r\n", "4\r\nVOTE\r\n12\r\n3\r\nwhy\r\n"},
        {"a\n\nb", "3\r\na\r\n\r\nb\r\n"},
        {"\r\n", "1\r\n\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PrefixLineCount(c.text), c.wire) << c.text;
}

TEST(BareEntryName, KeepsOnlyTheLastComponent) {
    // Both kinds of slash separate folders. A name that ends in a slash, or whose last part is "."
    // or "..", names no file and gives an empty text.
    struct Case {
        const char* stored;
        const char* bare;
    } cases[] = {{"forum.dat", "forum.dat"},
                 {"data/forum.dat", "forum.dat"},
                 {"../../evil.txt", "evil.txt"},
                 {"/etc/passwd", "passwd"},
                 {"a\\b\\win.ini", "win.ini"},
                 {"..", ""},
                 {"folder/", ""},
                 {".", ""},
                 {"", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(BareEntryName(c.stored), c.bare) << c.stored;
}

// Serve must come before Run, because it points the client at the scripted server. Run returns
// when the request is over, so the recorded window state can be read straight after it. A second
// Serve replaces the server, and requests() then covers the new one alone.
class ProtocolTest : public ::testing::Test, public NetFixture {
  protected:
    // Runs one request against a server playing `replies`.
    ScriptedServer& Serve(std::vector<ScriptedReply> replies) {
        // The new server is built before the old one is destroyed, so both exist for a moment and
        // the client has to be given the port anew each time.
        server = std::make_unique<ScriptedServer>(std::move(replies));
        UseServer(server->port());
        return *server;
    }
    void Run(std::uint8_t kind, const std::string& parameter = "") {
        // An ASSERT in a helper leaves only the helper: a failure is recorded, but the calling
        // test goes on.
        ASSERT_TRUE(RunBlockingRequest(ctx, kind, parameter));
        // A null slot means that the termination step has run as well, so a loop can start its
        // next request at once.
        ASSERT_EQ(ConnectionThread, nullptr);
    }
    std::string ProgramFile(const std::string& name) { return dir.read(name); }
    bool Exists(const std::string& rel) { return std::filesystem::exists(dir.path() / rel); }

    std::unique_ptr<ScriptedServer> server;
};

TEST_F(ProtocolTest, ARequestShowsItsProgressInTheStatusBarAndTray) {
    Serve({{"2\r\nSTORE MESSAGE\r\nOK\r\n"}});
    // For this kind the parameter is the whole request with its verb, and only the count is put in
    // front: eight lines from "STORE MESSAGE" to "EOF". A vote or a poll passes just its fields
    // and the client adds the verb.
    Run(kKindStoreMessage, "STORE MESSAGE\r\n-1\r\nme\r\n0\r\n0\r\nHi\r\nbody\r\nEOF");
    EXPECT_THAT(server->requests(), ElementsAre("8\r\nSTORE MESSAGE\r\n-1\r\nme\r\n0\r\n0\r\nHi\r\nbody\r\nEOF\r\n"));
    // The closing empty text clears the status bar. Other tests look only at this last entry and
    // at the tray's "off" to see that a run was wound up.
    EXPECT_THAT(window.Status,
                ElementsAre("Connecting to server...", "Connected to server...", "Receiving data from server...",
                            "Data received...", "Disconnecting from server...", ""));
    EXPECT_THAT(window.Tray, ElementsAre("on", "send", "receive", "off"));
    EXPECT_TRUE(RequestSucceeded);
    EXPECT_THAT(window.Shown, IsEmpty());
}

// The reply body as the update check stores it when it names a newer version.
TEST_F(ProtocolTest, CountedRepliesGiveTheCountedLinesWithMissingOnesEmpty) {
    // The count rules. With three lines announced and two sent, the third is stored as an empty
    // line; with one announced, the second is dropped. A lone LF ends a line, but a lone CR stays
    // inside it, as in "<p>\r</p>", which differs from the way PrefixLineCount splits a request.
    struct Case {
        const char* name;
        ScriptedReply reply;
        const char* body;
    } cases[] = {
        {"all lines", {"2\r\n1.60\r\n<html>\r\n"}, "1.60\r\n<html>\r\n"},
        {"third line awaited", {"3\r\n1.60\r\n<html>\r\n", 2000}, "1.60\r\n<html>\r\n\r\n"},
        {"lone LF and CR LF", {"2\n1.60\r\n<p>\r</p>\n"}, "1.60\r\n<p>\r</p>\r\n"},
        {"extra lines ignored", {"1\r\n1.60\r\nmore\r\n"}, "1.60\r\n"},
    };
    for (const auto& c : cases) {
        // Without this, the file left by the case before could pass for the result of this one.
        std::filesystem::remove(dir.path() / "versioninfo.dat");
        window.Shown.clear();
        Serve({c.reply});
        Run(kKindUpdateInfo);
        EXPECT_EQ(ProgramFile("versioninfo.dat"), c.body) << c.name;
        ASSERT_FALSE(window.Shown.empty()) << c.name;
        EXPECT_EQ(window.Shown[0].Title, "Update information") << c.name;
    }
}

// The server goes away after the count line, after line 1 or after line 2 of a reply that
// announced more: nothing may act on the part that arrived.
TEST_F(ProtocolTest, AReplyCutShortEndsTheRunWithoutActingOnIt) {
    struct Kind {
        std::uint8_t kind;
        const char* parameter;
        std::vector<std::string> lines; // the whole reply the server meant to send
    } kinds[] = {
        {kKindRetrieve, "", {"RETRIEVE REQUEST", "*casino*", "0", "*ads*", "1"}},
        {kKindStore, "STORE REQUEST\r\nme\r\n*mine*\r\n0", {"REQUEST BLACKLIST", "Thank you, me!", "more"}},
        {kKindUpdateInfo, "", {"1.60", "<html>", "</html>"}},
        {kKindUpdateInfo, "AUTO", {"1.60", "<html>", "</html>"}},
        {kKindStoreMessage, "STORE MESSAGE\r\n0\r\nme\r\n0\r\n0\r\nS\r\nB\r\nEOF", {"STORE MESSAGE", "OK", "x"}},
        {kKindVote, "12\r\n3\r\nwhy", {"SUCCESS", "Thank you for voting!", "x"}},
        {kKindRequestPoll, "Q\r\nA\r\nB", {"SUCCESS", "Your poll waits for approval", "x"}},
    };
    for (const Kind& k : kinds) {
        // Every reply above has at least three lines, so stopping after 0, 1 or 2 leaves each
        // short of its announced count. Two lines are the telling case: "SUCCESS" and its text
        // already read like a complete answer, and only the count shows that more was due.
        for (std::size_t sent : {0u, 1u, 2u}) {
            const std::string what =
                std::to_string(k.kind) + " " + k.parameter + ", closed after line " + std::to_string(sent);
            // Announces the full number of lines whatever is sent after it.
            std::string bytes = std::to_string(k.lines.size()) + "\r\n";
            for (std::size_t i = 0; i < sent; ++i)
                bytes += k.lines[i] + "\r\n";
            captions.Clear();
            urls.Clear();
            // An item still waiting for upload. It shows both ways of acting on a partial reply:
            // being flagged as uploaded, or being joined by items from a list that did not arrive
            // whole.
            captions.Add("*mine*", 0, 45000.0, true, false);
            window.Shown.clear();
            std::filesystem::remove(dir.path() / "versioninfo.dat");
            // These globals outlive a request. They are put back before each run, or a value left
            // by one case could hide or imitate a change in the next.
            ThreadReport.PollResult = 0;
            UpdateNoticeQueued = false;
            Serve({{bytes}});
            Run(k.kind, k.parameter);
            EXPECT_THAT(window.Shown, IsEmpty()) << what;
            EXPECT_FALSE(RequestSucceeded) << what;
            EXPECT_FALSE(captions.Items(0).Uploaded()) << what;
            EXPECT_EQ(captions.Count(), 1) << what;
            EXPECT_EQ(urls.Count(), 0) << what;
            EXPECT_FALSE(Exists("versioninfo.dat")) << what;
            EXPECT_EQ(ThreadReport.PollResult, 0) << what;
            // Although the run ends without a notice, the status bar and the tray icon must still
            // be put back.
            EXPECT_EQ(window.Status.back(), "") << what;
            EXPECT_EQ(window.Tray.back(), "off") << what;
        }
    }
}

TEST_F(ProtocolTest, AReplyOverTheLineLimitIsRefusedWithANotice) {
    // One above the limit of 2097152, so the notice has to quote 2097153. The count alone leads to
    // the refusal, since just one line of text follows it.
    const std::string count = std::to_string(kMaxReplyLines + 1);
    for (const char* parameter : {"", "AUTO"}) {
        window.Shown.clear();
        Serve({{count + "\r\n1.60\r\n", 300}});
        Run(kKindUpdateInfo, parameter);
        EXPECT_FALSE(Exists("versioninfo.dat"));
        EXPECT_EQ(window.Status.back(), "");
        if (*parameter) {
            EXPECT_THAT(window.Shown, IsEmpty()) << "the automatic check speaks only of updates";
            continue;
        }
        ASSERT_EQ(window.Shown.size(), 1u);
        EXPECT_EQ(window.Shown[0].Title, "Reply too large!");
        EXPECT_NE(window.Shown[0].Text.find(count + " lines, more than the 2097152 lines"), std::string::npos)
            << window.Shown[0].Text;
        EXPECT_EQ(window.Shown[0].Icon, NoticeIcon::Error);
    }
    // The most a reply may hold is still read.
    std::string full = std::to_string(kMaxReplyLines) + "\r\n1.60\r\n";
    // Starts at 1 because "1.60" is already the first of the counted lines.
    for (std::int32_t i = 1; i < kMaxReplyLines; ++i)
        full += "<p>\r\n";
    window.Shown.clear();
    Serve({{full}});
    Run(kKindUpdateInfo);
    // The version line takes 6 bytes and each of the 2097151 others 5, so the file must hold
    // 10485761 bytes.
    EXPECT_EQ(ProgramFile("versioninfo.dat").size(), 6u + std::size_t(kMaxReplyLines - 1) * 5u);
    ASSERT_EQ(window.Shown.size(), 1u);
    EXPECT_EQ(window.Shown[0].Title, "Update information");
}

// A download of long lines used to be read to its end, however large (2 GiB from a poisoned
// list): a counted reply is held to kMaxReplyBytes too.
TEST_F(ProtocolTest, AReplyOverTheByteLimitIsRefusedWithANotice) {
    const std::string line(1000000, 'x');
    // The division gives the number of long lines that fit. One more is needed to pass the limit
    // and one counted line goes to the "RETRIEVE REQUEST" header, hence the 2. The loop therefore
    // sends one long line more than fits, and the line breaks come on top.
    const int lines = int(kMaxReplyBytes / std::int64_t(line.size())) + 2;
    std::string reply = std::to_string(lines) + "\r\nRETRIEVE REQUEST\r\n";
    for (int i = 1; i < lines; ++i)
        reply += line + "\r\n";
    Serve({{reply}});
    Run(kKindRetrieve);
    EXPECT_EQ(captions.Count() + urls.Count(), 0) << "nothing merged";
    EXPECT_FALSE(RequestSucceeded);
    ASSERT_EQ(window.Shown.size(), 1u);
    EXPECT_EQ(window.Shown[0], (RecordedNotice{"Reply too large!",
                                               "The Popwarden server sent a reply of more than 64 MB, more than "
                                               "Popwarden accepts. Nothing of it was used. Please tell the "
                                               "administrator of the Popwarden server...",
                                               NoticeIcon::Error}));
}

TEST_F(ProtocolTest, RepliesWithoutUsableLinesGiveTheNoResponseNotice) {
    const RecordedNotice failed{"Retrieval of version information failed!",
                                "Popwarden did request the update information, also received data, but could not "
                                "determine if everything went well! This error should not occur, please try again...",
                                NoticeIcon::Error};
    // All these replies come down to no lines at all. The stream marker is matched with its case,
    // so in lower case it is read as a count and is not a number. A connection closed before any
    // count line is also reported as no response, whereas one closed after the count ends the run
    // without a notice.
    struct Case {
        const char* name;
        ScriptedReply reply;
    } cases[] = {
        {"stream marker in lower case", {"upcoming stream\r\nforum.zip\r\n"}},
        {"not a number", {"abc\r\n1.60\r\n"}},
        {"nothing within the limit", {"", 2500}},
        {"closed at once", {""}},
        {"negative count", {"-3\r\n1.60\r\n"}},
    };
    for (const auto& c : cases) {
        window.Shown.clear();
        Serve({c.reply});
        Run(kKindUpdateInfo);
        EXPECT_THAT(window.Shown, ElementsAre(kNoResponse, failed)) << c.name;
    }
    EXPECT_NE(dir.read("exceptions.log").find("Class: EListError Message: List index out of bounds (0)"),
              std::string::npos);
}

class StreamTest : public ProtocolTest {};

TEST_F(StreamTest, EntriesLandInDataUnderTheirBareNames) {
    // The entries differ in how they name their place: inside a folder, plain, above the target
    // and from the root. The blanks and line breaks around the texts are there for the trimming
    // checked below.
    std::string archive = Zip(dir, {{"vero/forum.dat", "  forum text \r\n"},
                                    {"polls.dat", "\tpoll text"},
                                    {"votes.dat", "vote text\r\n\r\n"},
                                    {"../escape.txt", "no"},
                                    {"/abs.txt", "no"}});
    Serve({{Stream("vero.zip", archive)}});
    Run(kKindVeroGet);
    EXPECT_THAT(server->requests(), ElementsAre("1\r\n.VERO COMPLETE GET\r\n"));
    // The texts handed on lose spaces, tabs and line breaks at both ends, while the unpacked file
    // keeps its bytes, as the check on Data/forum.dat shows.
    EXPECT_EQ(vero.Forum, "forum text");
    EXPECT_EQ(vero.Polls, "poll text");
    EXPECT_EQ(vero.Votes, "vote text");
    EXPECT_TRUE(RequestSucceeded);
    EXPECT_EQ(ProgramFile("ServerResponse.dat"), archive);
    EXPECT_EQ(ProgramFile("Data/forum.dat"), "  forum text \r\n");
    EXPECT_EQ(ProgramFile("Data/escape.txt"), "no");
    EXPECT_EQ(ProgramFile("Data/abs.txt"), "no");
    EXPECT_FALSE(Exists("Data/vero"));
    // Followed literally, "../escape.txt" would land beside Data, or one folder higher if it were
    // resolved from the program folder. Both places must stay empty.
    EXPECT_FALSE(Exists("escape.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path() / "escape.txt"));
    EXPECT_THAT(window.Shown, IsEmpty());
}

TEST_F(StreamTest, AMissingEntryGivesUnknownAndClearsSuccess) {
    Serve({{Stream("vero.zip", Zip(dir, {{"forum.dat", "f"}, {"polls.dat", "p"}}))}});
    Run(kKindVeroGet);
    EXPECT_EQ(vero.Forum, "f");
    EXPECT_EQ(vero.Polls, "p");
    // Entries are taken one by one: those present are used and just the absent one becomes
    // "UNKNOWN". A single gap is still enough to clear RequestSucceeded, so that flag alone does
    // not mean that nothing arrived.
    EXPECT_EQ(vero.Votes, "UNKNOWN");
    EXPECT_FALSE(RequestSucceeded);
}

TEST_F(StreamTest, AnEmptyFileNameLineReadsNoStream) {
    dir.write("ServerResponse.dat", "old archive");
    // The four zero bytes stand where a stream's length would follow the name. They are built with
    // a count because a literal would end at the first zero. With the name line empty no stream is
    // taken, so the old archive must survive and the outcome is that of a missing response.
    Serve({{std::string(kStreamMarker) + "\r\n\r\n" + std::string(4, '\0'), 2000}});
    Run(kKindVeroGet);
    EXPECT_EQ(ProgramFile("ServerResponse.dat"), "old archive");
    EXPECT_THAT(window.Shown, ElementsAre(kNoResponse));
    EXPECT_EQ(vero.Forum, "UNKNOWN");
    EXPECT_FALSE(RequestSucceeded);
}

TEST_F(StreamTest, BadStreamsEndTheRunSilentlyAndKeepTheOldArchive) {
    // Builds a stream reply: the marker line, a file name line, the length in four bytes with the
    // highest first, then the body. The length is free to disagree with the body, which is what
    // most cases need.
    auto withLength = [](std::uint32_t n, const std::string& body) {
        // Each shift is cut to its lowest byte by the conversion, so 100 becomes 00 00 00 64 in
        // hex.
        std::string len{char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
        return std::string(kStreamMarker) + "\r\nx.zip\r\n" + len + body;
    };
    struct Case {
        const char* name;
        ScriptedReply reply;
        // True just for the damaged archive: ten bytes are announced and ten arrive, so they are
        // saved over the old file before unpacking fails. The other cases stop before anything is
        // written. 0xFFFFFFF0 is -16 as a signed number, and 0x7FFFFFFF is the largest positive
        // one.
        bool archiveReplaced;
    } cases[] = {
        {"negative length", {withLength(0xFFFFFFF0u, "PK")}, false},
        {"length over the limit", {withLength(0x7FFFFFFFu, "PK"), 300}, false},
        {"body cut short", {withLength(100, "PK\x03\x04")}, false},
        {"damaged archive", {withLength(10, "0123456789")}, true},
    };
    for (const auto& c : cases) {
        dir.write("ServerResponse.dat", "old archive");
        window.Shown.clear();
        Serve({c.reply});
        Run(kKindVeroGet);
        EXPECT_THAT(window.Shown, IsEmpty()) << c.name;
        EXPECT_FALSE(RequestSucceeded) << c.name;
        // The old text must still be there exactly when no replacement is expected.
        EXPECT_EQ(ProgramFile("ServerResponse.dat") == "old archive", !c.archiveReplaced) << c.name;
        EXPECT_EQ(window.Status.back(), "") << c.name;
        EXPECT_EQ(window.Tray.back(), "off") << c.name;
    }
}

class RequestTest : public ProtocolTest {};

TEST_F(RequestTest, VoteRepliesSetTheFlagsAndNotice) {
    struct Case {
        const char* reply;
        // The two flags answer different questions. succeeded says that a reply of the expected
        // shape came, so an "ERROR" with its text sets it too. accepted becomes false here only
        // for "SUCCESS" with "You've already voted"; similar words after "ERROR" leave it true,
        // and so does the reply that lacks its second line.
        bool succeeded, accepted;
        std::vector<RecordedNotice> shown;
    } cases[] = {
        {"2\r\nSUCCESS\r\nThanks for voting\r\n",
         true,
         true,
         {{"Voting results", "Thanks for voting", NoticeIcon::Information}}},
        {"2\r\nSUCCESS\r\nYou've already voted on this poll\r\n",
         true,
         false,
         {{"Voting results", "You've already voted on this poll", NoticeIcon::Information}}},
        {"2\r\nERROR\r\nPoll is closed\r\n", true, true, {{"Voting results", "Poll is closed", NoticeIcon::Error}}},
        {"2\r\nERROR\r\nyou've already voted\r\n",
         true,
         true,
         {{"Voting results", "you've already voted", NoticeIcon::Error}}},
        {"1\r\nSUCCESS\r\n",
         false,
         true,
         {{"Strange result!",
           "Popwarden received a very strange result from trying to store your vote, status unknown. This message "
           "should not occur!",
           NoticeIcon::Warning}}},
    };
    for (const auto& c : cases) {
        window.Shown.clear();
        Serve({{c.reply}});
        Run(kKindVote, "12\r\n3\r\nbecause");
        EXPECT_THAT(server->requests(), ElementsAre("4\r\nVOTE\r\n12\r\n3\r\nbecause\r\n"));
        EXPECT_EQ(RequestSucceeded, c.succeeded) << c.reply;
        EXPECT_EQ(VoteAccepted, c.accepted) << c.reply;
        EXPECT_EQ(window.Shown, c.shown) << c.reply;
    }
}

TEST_F(RequestTest, PollRequestsSetThePollResultAndAFailedConnectionResetsIt) {
    Serve({{"2\r\nSUCCESS\r\nYour poll will be added\r\n"}});
    Run(kKindRequestPoll, "Best browser?\r\nThis one\r\nThat one");
    EXPECT_THAT(server->requests(), ElementsAre("4\r\nREQUEST POLL\r\nBest browser?\r\nThis one\r\nThat one\r\n"));
    // An accepted poll gives 1 and a refused one 3; a connection that fails gives 0.
    EXPECT_EQ(ThreadReport.PollResult, 1);
    EXPECT_TRUE(RequestSucceeded);

    Serve({{"2\r\nREFUSED\r\nNo more polls\r\n"}});
    Run(kKindRequestPoll, "Q\r\nA");
    EXPECT_EQ(ThreadReport.PollResult, 3);
    // Here a refusal clears the flag, unlike a vote's "ERROR" reply, which leaves it set.
    EXPECT_FALSE(RequestSucceeded);
    EXPECT_EQ(window.Shown.back(), (RecordedNotice{"Voting results", "No more polls", NoticeIcon::Error}));

    // Brings PollResult back to 1 first, so that the 0 below can only come from the failed
    // connection.
    Serve({{"2\r\nSUCCESS\r\nok\r\n"}});
    Run(kKindRequestPoll, "Q\r\nA");
    UseServer(ScriptedServer::ClosedPort());
    Run(kKindRequestPoll, "Q\r\nA");
    EXPECT_EQ(ThreadReport.PollResult, 0);
    EXPECT_FALSE(RequestSucceeded);
    // The failed connection clears this flag as well, although the request was for a poll and not
    // a vote.
    EXPECT_FALSE(VoteAccepted);
    EXPECT_EQ(window.Shown.back().Title, "Connection failed!");
}

TEST_F(RequestTest, StoreMessageRepliesTable) {
    const RecordedNotice unknown{"Status storing message unknown!",
                                 "Popwarden did send the message, also received data, but could not determine if "
                                 "everything went well! This error should not occur, please try again...",
                                 NoticeIcon::Warning};
    struct Case {
        const char* reply;
        bool succeeded;
        std::vector<RecordedNotice> shown;
        // Set for the replies with fewer than two lines, where the handler cannot find the line it
        // needs. A reply with both lines writes no log entry, even when its first line is not the
        // expected one.
        bool logged;
    } cases[] = {
        {"2\r\nSTORE MESSAGE\r\nOK\r\n", true, {}, false},
        {"2\r\nSTORE MESSAGE\r\nDatabase is down\r\n",
         false,
         {{"Server side error!", "Database is down", NoticeIcon::Error}},
         false},
        {"1\r\nSTORE MESSAGE\r\n", false, {unknown}, true},
        {"2\r\nHELLO\r\nOK\r\n",
         false,
         {{"Strange result!",
           "Popwarden received a very strange result from trying to store your message. This message should not "
           "occur!",
           NoticeIcon::Warning}},
         false},
        {"0\r\n", false, {kNoResponse, unknown}, true},
    };
    for (const auto& c : cases) {
        // The file is only ever checked for existence, so one left by an earlier case has to go
        // first.
        std::filesystem::remove(dir.path() / "exceptions.log");
        window.Shown.clear();
        Serve({{c.reply}});
        Run(kKindStoreMessage, "STORE MESSAGE\r\n0\r\nme\r\n0\r\n0\r\nS\r\nB\r\nEOF");
        EXPECT_EQ(RequestSucceeded, c.succeeded) << c.reply;
        EXPECT_EQ(window.Shown, c.shown) << c.reply;
        EXPECT_EQ(Exists("exceptions.log"), c.logged) << c.reply;
    }
}

TEST_F(RequestTest, AnUnknownKindConnectsAndSendsNothing) {
    Serve({{"", 0}});
    Run(3);
    // One element with an empty text, not an empty list: the client did connect, but sent no
    // bytes.
    EXPECT_THAT(server->requests(), ElementsAre(""));
    EXPECT_THAT(window.Shown, IsEmpty());
}

TEST_F(RequestTest, OnlyOneRequestRunsAndTheActionsAreDisabledMeanwhile) {
    Serve({{"2\r\nSTORE MESSAGE\r\nOK\r\n", 0}});
    EXPECT_TRUE(ServerActionsEnabled());
    ASSERT_TRUE(StartConnectionThread(ctx, kKindStoreMessage, "STORE MESSAGE"));
    EXPECT_FALSE(ServerActionsEnabled());
    EXPECT_FALSE(StartConnectionThread(ctx, kKindStoreMessage, "STORE MESSAGE"));
    // The blocking form does not wait for the running request either. It is refused at once and
    // must leave the taken slot alone.
    EXPECT_FALSE(RunBlockingRequest(ctx, kKindVote, "1\r\n2"));
    // The slot stays taken until the termination handler has run in the main thread.
    EXPECT_FALSE(ServerActionsEnabled());
    // The test thread acts as the main thread, so the slot cannot be freed before this call. That
    // keeps the refusals above independent of how quickly the server answers.
    ASSERT_TRUE(window.PumpUntilIdle());
    EXPECT_TRUE(ServerActionsEnabled());
    EXPECT_EQ(window.Tray.back(), "off");
    // The refused calls never reached the server.
    EXPECT_EQ(server->requests().size(), 1u);
}

TEST_F(RequestTest, AnErrorInTheMainThreadCallReachesTheWorker) {
    // After the first line a blacklist reply holds pairs of an item and a digit, such as
    // "*casino*" and "0". Here "x" stands in the digit's place. The reply is complete by its
    // count, so this ends in a notice and not in the silent end of a reply cut short.
    Serve({{"3\r\nlead\r\nitem\r\nx\r\n"}});
    Run(kKindRetrieve);
    EXPECT_EQ(window.Shown.back(),
              (RecordedNotice{"Retrieval of blacklists failed!",
                              "Popwarden did retrieve the blacklists, but could not synchronize them with your "
                              "blacklists! This error should not occur, please try again...",
                              NoticeIcon::Error}));
    EXPECT_FALSE(RequestSucceeded);
}

TEST_F(RequestTest, TheApplicationHandlerTellsDisconnectionsFromOtherErrors) {
    // The handler is called directly, without a request, and goes by the exception's type. Both
    // connection errors give the disconnection notice, the file error gives a message box with
    // "Error: " before its text, and all three are logged.
    HandleApplicationException(ctx, ESocketError("Socket error: Connection reset by peer"));
    HandleApplicationException(ctx, EConnClosedGracefully("Connection closed gracefully."));
    HandleApplicationException(ctx, EFileError("Cannot write x"));
    ASSERT_EQ(window.Shown.size(), 2u);
    EXPECT_EQ(window.Shown[0].Title, "Unexpected disconnection");
    EXPECT_EQ(window.Shown[0].Text,
              "Popwarden detected an unexpected server-side disconnection. This probably means "
              "the Popwarden server somehow couldn't process your request.\r\rPlease try again...");
    EXPECT_THAT(window.Boxes, ElementsAre("Error: Cannot write x"));
    std::string log = dir.read("exceptions.log");
    EXPECT_NE(log.find("Class: ESocketError Message: Socket error: Connection reset by peer"), std::string::npos);
    EXPECT_NE(log.find("Class: EConnClosedGracefully"), std::string::npos);
    EXPECT_NE(log.find("Class: EFileError Message: Cannot write x"), std::string::npos);
}
