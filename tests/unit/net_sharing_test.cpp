// Blacklist sharing: the merge of downloaded items (against the plain linear algorithm), the
// upload command with its questions, the request it sends and the marking of uploaded items.

#include "core/ListMatching.h"
#include "base/TextUtil.h"
#include "net/ConnectionThread.h"
#include "net/NetExceptions.h"
#include "net/Sharing.h"
#include "core/BlexItems.h"
#include "support/NetFakes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

using namespace pw;
using pw::test::NetFixture;
using pw::test::RecordedNotice;
using pw::test::ScriptedReply;
using pw::test::ScriptedServer;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The merge as first designed: a linear, case-insensitive look-up per downloaded item.
void LinearMerge(TClientContext& ctx, std::vector<std::string> lines) {
    if (lines.empty()) throw EListError(0);
    // The first line is not an item and the rest are pairs of text and type. Seven lines give (7 -
    // 1) / 2 = 3 items, and an unpaired last line is lost in the division.
    int total = static_cast<int>(lines.size() - 1) / 2;
    lines.erase(lines.begin());
    // About 25 progress steps: 100 items give a step of 4. Below 25 items the quotient is 0, and
    // max raises it to 1 so that the modulo below stays defined.
    int step = std::max(total / 25, 1);
    int n = 0, added = 0;
    while (lines.size() >= 2) {
        // Reported before the item is handled, so the first value is 0% and 100% is not shown. A
        // total of 0 cannot reach the division, because the loop needs a full pair.
        if (n % step == 0) {
            ctx.window->SetStatusText("Processing list... (" + FormatFixed(double(n) / total * 100, 0, false) + "%)");
            // Handlers that run here may change both lists, so nothing learned about their
            // contents before this call can be relied on after it. This version looks each item up
            // afresh.
            ctx.window->ProcessMessages();
        }
        ++n;
        auto type = TryStrToInt(lines[1]);
        // Thrown in the middle of the list: items added earlier stay, and the notice at the end is
        // not reached.
        if (!type) throw EConvertError("not a number");
        // Type 0 goes to the captions and 1 to the URLs. Any other number adds nothing, but the
        // item is already counted in n.
        for (auto [code, list] : {std::pair{0, ctx.CaptionBlacklist}, std::pair{1, ctx.URLBlacklist}}) {
            if (*type == code && FindListItem(lines[0], *list) == -1) {
                // Arrives with no detections, enabled, and marked as uploaded, since the server
                // has it already and a later upload need not send it.
                list->Add(lines[0], 0, ctx.Now(), true, true);
                ++added;
            }
        }
        lines.erase(lines.begin(), lines.begin() + 2);
    }
    ctx.notices->ShowNotice("Blacklist download succeeded",
                            "The synchronization with the items stored on the Popwarden server succeeded, from a total "
                            "of " +
                                std::to_string(n) + " items, " + std::to_string(added) +
                                " new items were added to your blacklists...",
                            NoticeIcon::Information, false);
    ctx.window->RefreshListPage();
}

// Turns each item into one comparable string: E for enabled, U for uploaded, a dash where the flag
// is off, then the detections. A disabled item that is not uploaded and has 7 detections reads
// "Free Prize --7". The registration date is left out.
std::vector<std::string> Captions(const TBLEXItems& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i) {
        const auto& it = list.Items(i);
        out.push_back(it.Caption() + (it.Enabled() ? " E" : " -") + (it.Uploaded() ? "U" : "-") +
                      std::to_string(it.Detections()));
    }
    return out;
}

// Builds a reply of one lead line and alternating types. Download(3) gives seven lines: items 0
// and 2 are captions and item 1 is a URL.
std::vector<std::string> Download(int items) {
    std::vector<std::string> lines{"lead"};
    for (int i = 0; i < items; ++i) {
        lines.push_back("item " + std::to_string(i));
        lines.push_back(i % 2 ? "1" : "0");
    }
    return lines;
}

std::string Percent(int v) {
    return "Processing list... (" + std::to_string(v) + "%)";
}

} // namespace

class MergeTest : public ::testing::Test, public NetFixture {};

TEST_F(MergeTest, ProgressIsShownEveryStepItems) {
    // With 10 items the step is 1, with 100 it is 4, which gives 25 values. With 3 items, 2 / 3
    // rounds to 67. With none there is no progress line, but the notice still appears.
    struct Case {
        int items;
        std::vector<int> percents;
    } cases[] = {
        {10, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90}},
        {100, {0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60, 64, 68, 72, 76, 80, 84, 88, 92, 96}},
        {3, {0, 33, 67}},
        {0, {}},
    };
    for (const auto& c : cases) {
        // All cases share one fixture. Without the clearing, items of the case before would count
        // as known and the totals would be wrong.
        captions.Clear();
        urls.Clear();
        window.Status.clear();
        window.Shown.clear();
        MergeDownloadedItems(ctx, Download(c.items));
        std::vector<std::string> expected;
        for (int p : c.percents)
            expected.push_back(Percent(p));
        EXPECT_EQ(window.Status, expected) << c.items;
        EXPECT_EQ(captions.Count() + urls.Count(), c.items);
        EXPECT_THAT(window.Shown,
                    ElementsAre(RecordedNotice{"Blacklist download succeeded",
                                               "The synchronization with the items stored on the Popwarden server "
                                               "succeeded, from a total of " +
                                                   std::to_string(c.items) + " items, " + std::to_string(c.items) +
                                                   " new items were added to your blacklists...",
                                               NoticeIcon::Information}));
    }
}

TEST_F(MergeTest, OnlyItemsTheListLacksAreAddedEnabledAndUploaded) {
    captions.Add("Free Prize", 7, 1.0, false, false);
    urls.Add("*ads.example.com*", 2, 1.0, true, false);
    // Six pairs and an unpaired "odd". Two are known apart from their case, "free prize" is new as
    // a URL though it exists as a caption, "New One" is new, "new one" repeats it within the same
    // reply, and type 2 belongs to neither list. That makes 6 items and 2 additions.
    MergeDownloadedItems(ctx, {"lead", "FREE PRIZE", "0", "*ADS.example.COM*", "1", "free prize", "1", "New One", "0",
                               "new one", "0", "Skipped", "2", "odd"});
    // The known item keeps its disabled state and its 7 detections; a match changes nothing in it.
    EXPECT_THAT(Captions(captions), ElementsAre("Free Prize --7", "New One EU0"));
    EXPECT_THAT(Captions(urls), ElementsAre("*ads.example.com* E-2", "free prize EU0"));
    EXPECT_EQ(captions.Items(1).Registered(), 45000.5);
    EXPECT_NE(window.Shown.back().Text.find("from a total of 6 items, 2 new items"), std::string::npos);
    EXPECT_EQ(window.Refreshes, 1);
}

TEST_F(MergeTest, BadRepliesRaiseAndKeepWhatWasAdded) {
    EXPECT_THROW(MergeDownloadedItems(ctx, {}), EListError);
    // "zero" is not a number, so the merge stops at the second pair: "first" is kept and "third"
    // is not reached.
    EXPECT_THROW(MergeDownloadedItems(ctx, {"lead", "first", "0", "second", "zero", "third", "0"}), EConvertError);
    EXPECT_THAT(Captions(captions), ElementsAre("first EU0"));
    EXPECT_THAT(window.Shown, IsEmpty());
}

// A server that hands out 8,000 URL items of 2 KiB (one upload used to put them there) made
// every downloader's URL blacklist file larger than the program reads.
TEST_F(MergeTest, TheMergeNeverMakesAListFileItsLoaderRefuses) {
    for (int i = 0; i < 50; ++i)
        urls.Add("*mine" + std::to_string(i) + ".example*", 1, 45000.0, true, false);
    // The 2049 characters are one more than the longest text accepted, so this item is turned away
    // for its length and not for lack of room.
    std::vector<std::string> lines{"RETRIEVE REQUEST", "Casino Prize", "0", std::string(2049, 'y'), "1"};
    for (int i = 0; i < 8000; ++i) {
        const std::string item = "*" + std::to_string(i) + "*";
        // Pads each item to exactly 2048 characters, the longest allowed. The number in front
        // keeps them distinct, so none is dropped as a duplicate. Together they have 8000 * 2048 =
        // 16,384,000 characters, more than the 14 MB budget.
        lines.push_back(item + std::string(2048 - item.size(), 'x'));
        lines.push_back("1");
    }
    // Comes after the URL list has run out of room and must still be added: a full URL list does
    // not stop the captions.
    lines.insert(lines.end(), {"Free Offer", "0"});
    MergeDownloadedItems(ctx, lines);

    EXPECT_LE(urls.FileBytes(), kMergeFileBudget);
    EXPECT_EQ(urls.Items(49).Caption(), "*mine49.example*") << "the user's own items stay";
    EXPECT_THAT(Captions(captions), ElementsAre("Casino Prize EU0", "Free Offer EU0"));
    // Worked out from the lists, because how many items fit depends on the file's size per item.
    // The 50 are the user's own URLs.
    const int added = captions.Count() + urls.Count() - 50;
    // The overlong item is reported separately and is not part of the 8000. The total of 8003 is
    // made up of these, that item and the two captions.
    const int noRoom = 8000 - (urls.Count() - 50);
    EXPECT_GT(noRoom, 1000);
    ASSERT_EQ(window.Shown.size(), 1u);
    EXPECT_EQ(window.Shown[0], (RecordedNotice{"Blacklist download succeeded",
                                               "The synchronization with the items stored on the Popwarden server "
                                               "succeeded, from a total of 8003 items, " +
                                                   std::to_string(added) +
                                                   " new items were added to your blacklists... 1 items were left "
                                                   "out because they are longer than 2048 characters. " +
                                                   std::to_string(noRoom) +
                                                   " items were left out because your blacklist files would grow "
                                                   "larger than 14 MB.",
                                               NoticeIcon::Warning}));

    // The next start reads every list whole.
    std::filesystem::create_directories(dir.file("data"));
    // The file names have to be the ones CreateBlexLists reads; under other names the counts below
    // would not match.
    captions.SaveAs(dir.file("data/BlackCaptions.ini"));
    urls.SaveAs(dir.file("data/BlackURLs.ini"));
    TBlexLists lists = CreateBlexLists(dir.file("data/"));
    EXPECT_FALSE(lists.URLBlacklist->Held()) << lists.URLBlacklist->HeldReason();
    EXPECT_EQ(lists.URLBlacklist->Count(), urls.Count());
    EXPECT_EQ(lists.CaptionBlacklist->Count(), 2);

    // A list whose file was too large to read whole gets nothing: it is not saved.
    window.Shown.clear();
    // Marks only the URL list as held, so of the next two items the URL is left out and the
    // caption is still added.
    urls.HoldFile("too large");
    MergeDownloadedItems(ctx, {"RETRIEVE REQUEST", "*new.example*", "1", "Another", "0"});
    EXPECT_EQ(FindListItem("*new.example*", urls), -1);
    EXPECT_NE(window.Shown.back().Text.find("1 new items were added to your blacklists... 1 items were left out "
                                            "because their blacklist's file was too large to read when Popwarden "
                                            "started."),
              std::string::npos)
        << window.Shown.back().Text;
}

// The fast merge against the linear one on mixed input, also when handlers change the lists
// while the merge processes messages.
TEST_F(MergeTest, GivesTheLinearAlgorithmsResult) {
    // A second, independent fixture for the linear merge. Both sides start with equal lists and
    // get the same lines, so any difference comes from the algorithm.
    NetFixture reference;
    // A fixed seed makes a failure repeatable.
    std::mt19937 rng(7);
    // Only 300 different names, each in random upper and lower case, so the 1000 downloaded items
    // hit many known texts and repeat one another in other spellings.
    auto text = [&] {
        std::string t = "site";
        t += std::to_string(rng() % 300);
        for (char& c : t)
            if (rng() % 2) c = UpCase(c);
        return t;
    };
    for (int i = 0; i < 150; ++i) {
        // Drawn once and added to both fixtures; a second call would give the reference other
        // texts.
        std::string c = text(), u = text();
        bool up = rng() % 2;
        captions.Add(c, 1, 2.0, true, up);
        reference.captions.Add(c, 1, 2.0, true, up);
        urls.Add(u, 1, 2.0, true, up);
        reference.urls.Add(u, 1, 2.0, true, up);
    }
    std::vector<std::string> lines{"lead"};
    for (int i = 0; i < 1000; ++i) {
        lines.push_back(text());
        // Types 0 to 2, so some of the items belong to neither list.
        lines.push_back(std::to_string(rng() % 3));
    }
    lines.push_back("dangling");

    // Between progress steps the user edits the lists: adds, deletes, renames.
    auto meddle = [](NetFixture& f, int& round) {
        return [&f, &round] {
            ++round;
            if (round % 3 == 0) f.captions.Add("site" + std::to_string(round * 7 % 300), 0, 3.0, true, false);
            if (round % 4 == 0 && f.urls.Count() > 0) f.urls.Delete(0);
            if (round % 5 == 0 && f.captions.Count() > 1)
                f.captions.Items(1).SetCaption("SITE" + std::to_string(round));
        };
    };
    // Captured by reference in the handlers, so they have to live until both merges are done.
    int mine = 0, theirs = 0;
    window.OnProcessMessages = meddle(*this, mine);
    reference.window.OnProcessMessages = meddle(reference, theirs);

    MergeDownloadedItems(ctx, lines);
    LinearMerge(reference.ctx, lines);
    EXPECT_EQ(Captions(captions), Captions(reference.captions));
    EXPECT_EQ(Captions(urls), Captions(reference.urls));
    EXPECT_EQ(window.Status, reference.window.Status);
    EXPECT_EQ(window.Shown, reference.window.Shown);
    // 1000 items give a step of 40 and so 25 rounds. The check guards against a comparison that
    // passes because the handlers hardly ran.
    EXPECT_GT(mine, 20);
}

class UploadTest : public ::testing::Test, public NetFixture {
  protected:
    // Starts a new server and points the settings at it. The request list begins empty each time,
    // so a test with several uploads sees only the latest one.
    void Serve(std::vector<ScriptedReply> replies) {
        server = std::make_unique<ScriptedServer>(std::move(replies));
        UseServer(server->port());
    }
    std::unique_ptr<ScriptedServer> server;
};

TEST_F(UploadTest, BothBlacklistsEmptyGivesTheWarningEvenWithExclusions) {
    actnUploadBlacklistExecute(ctx);
    EXPECT_THAT(window.Shown,
                ElementsAre(RecordedNotice{"Uploading of blacklists failed!",
                                           "You don't have any items in your blacklist, so Popwarden cannot upload "
                                           "them since that would result in NO data being uploaded! Upload attempt "
                                           "aborted...",
                                           NoticeIcon::Warning}));
    EXPECT_THAT(window.Tray, ElementsAre("off"));
    // No thread means that no request was started, so the test needs no server.
    EXPECT_EQ(ConnectionThread, nullptr);
}

TEST_F(UploadTest, EverythingUploadedAlreadyShowsTheBandwidthMessageAndSendsNothing) {
    // Both lists have items, but each is marked as uploaded. This ends in a message box, and
    // unlike the case of empty lists it leaves the tray alone.
    captions.Add("a", 0, 1.0, true, true);
    urls.Add("b", 0, 1.0, true, true);
    actnUploadBlacklistExecute(ctx);
    EXPECT_THAT(window.Boxes,
                ElementsAre("Information: To save server bandwidth, you can only upload items that are not uploaded "
                            "yet.\rYour blacklists indicate that all items are already uploaded. Uploading will be "
                            "cancelled...\r\rWe hope you understand..."));
    EXPECT_THAT(window.Tray, IsEmpty());
    EXPECT_EQ(ConnectionThread, nullptr);
}

TEST_F(UploadTest, CancelAtTheAnonymityQuestionSendsNothing) {
    captions.Add("a", 0, 1.0, true, false);
    // The odd spelling checks that the name is compared without regard to case.
    settings.SetUsername("aNoNyMoUs");
    // One answer per box, in order: Ok to the information about the first upload, Cancel to the
    // question about the name.
    window.Answers = {MsgResult::Ok, MsgResult::Cancel};
    actnUploadBlacklistExecute(ctx);
    ASSERT_EQ(window.Boxes.size(), 2u);
    EXPECT_EQ(window.Boxes[0].substr(0, 70), "Information: Before you upload your blacklists for the first time, we ");
    EXPECT_EQ(window.Boxes[1].substr(0, 60), "Confirmation: Your username is set to 'Anonymous'. Are you s");
    // The flag stays off after a cancel, so the next attempt counts as the first upload again.
    EXPECT_FALSE(settings.UploadedOnce());
    // The tray was already switched for sending when the question came, so a cancel has to end
    // with "off".
    EXPECT_THAT(window.Tray, ElementsAre("send", "on", "off"));
    EXPECT_EQ(ConnectionThread, nullptr);
}

TEST_F(UploadTest, AnUploadSendsTheNewItemsAndMarksEveryItemUploaded) {
    // Already uploaded, so it must be absent from the request. The next one is disabled and must
    // be sent all the same: only the uploaded mark decides.
    captions.Add("Old caption", 0, 1.0, true, true);
    captions.Add("New caption", 0, 1.0, false, false);
    urls.Add("*new.url*", 0, 1.0, true, false);
    captions.Add("Second caption", 0, 1.0, true, false);
    Serve({{"2\r\nREQUEST BLACKLIST\r\nThanks, 3 items stored\r\n"}});
    window.Answers = {MsgResult::Ok, MsgResult::Yes};
    actnUploadBlacklistExecute(ctx);
    // Set as soon as the command returns, before the reply has been processed.
    EXPECT_TRUE(settings.UploadedOnce());
    // An item the user adds while the request runs is marked too.
    urls.Add("*added.meanwhile*", 0, 1.0, true, false);
    ASSERT_TRUE(window.PumpUntilIdle());

    // Captions come first and URLs second, each in list order, whatever order they were added in.
    // The count is 2 + 3 * 2 = 8: the command, the user name, and a text and a type for each item.
    EXPECT_THAT(server->requests(),
                ElementsAre("8\r\nSTORE REQUEST\r\nAnonymous\r\nNew caption\r\n0\r\nSecond caption\r\n0\r\n"
                            "*new.url*\r\n1\r\n"));
    for (auto* list : {&captions, &urls})
        for (int i = 0; i < list->Count(); ++i)
            EXPECT_TRUE(list->Items(i).Uploaded()) << list->Items(i).Caption();
    EXPECT_THAT(window.Shown, ElementsAre(RecordedNotice{"Request blacklist addition result", "Thanks, 3 items stored",
                                                         NoticeIcon::Information}));
    EXPECT_EQ(window.Refreshes, 1);
    EXPECT_TRUE(RequestSucceeded == false); // the upload leaves the forum's flag alone

    // Later uploads ask no questions.
    urls.Add("*later*", 0, 1.0, true, false);
    window.Boxes.clear();
    Serve({{"2\r\nREQUEST BLACKLIST\r\nok\r\n"}});
    actnUploadBlacklistExecute(ctx);
    ASSERT_TRUE(window.PumpUntilIdle());
    EXPECT_THAT(window.Boxes, IsEmpty());
    // Only the new item goes out, which shows that the marks from the first upload took effect.
    EXPECT_THAT(server->requests(), ElementsAre("4\r\nSTORE REQUEST\r\nAnonymous\r\n*later*\r\n1\r\n"));
}

TEST_F(UploadTest, NoAtTheAnonymityQuestionAsksForAUserName) {
    captions.Add("a", 0, 1.0, true, false);
    Serve({{"2\r\nREQUEST BLACKLIST\r\nok\r\n"}});
    window.Answers = {MsgResult::Ok, MsgResult::No};
    // The name the window hands back when asked. It has to reach the settings before the request
    // is built, because the request carries it.
    window.NewUsername = "Joe";
    actnUploadBlacklistExecute(ctx);
    ASSERT_TRUE(window.PumpUntilIdle());
    EXPECT_EQ(settings.Username(), "Joe");
    EXPECT_EQ(SetUsernameCaption(settings), "Set username (Joe)");
    EXPECT_THAT(server->requests(), ElementsAre("4\r\nSTORE REQUEST\r\nJoe\r\na\r\n0\r\n"));
}

TEST_F(UploadTest, UnclearRepliesLeaveTheItemsUnmarked) {
    const RecordedNotice unknown{"Status upload of blacklist unknown!",
                                 "Popwarden did send the blacklists, also received data, but could not determine if "
                                 "everything went well! This error should not occur, please try again...",
                                 NoticeIcon::Warning};
    struct Case {
        const char* reply;
        std::vector<RecordedNotice> shown;
    } cases[] = {
        {"1\r\nREQUEST BLACKLIST\r\n", {unknown}},
        {"2\r\nSOMETHING ELSE\r\nx\r\n",
         {{"Strange result!",
           "Popwarden received a very strange result from requesting the addition of your blacklists. This message "
           "should not occur!",
           NoticeIcon::Warning}}},
    };
    // Without this the first upload would ask its questions, and this test supplies no answers.
    settings.SetUploadedOnce(true);
    captions.Add("a", 0, 1.0, true, false);
    for (const auto& c : cases) {
        window.Shown.clear();
        Serve({{c.reply}});
        actnUploadBlacklistExecute(ctx);
        ASSERT_TRUE(window.PumpUntilIdle());
        EXPECT_EQ(window.Shown, c.shown) << c.reply;
        // The item has to stay unmarked for the second case as well: with nothing left to upload,
        // no request would be sent.
        EXPECT_FALSE(captions.Items(0).Uploaded()) << c.reply;
    }
    // The missing line of the first reply ends up in the exception log, while the user sees only
    // the general warning.
    EXPECT_NE(dir.read("exceptions.log").find("Class: EListError Message: List index out of bounds (1)"),
              std::string::npos);
}

TEST_F(UploadTest, ADownloadMergesTheServersList) {
    captions.Add("known", 0, 1.0, true, false);
    // The count of 5 covers the "2", which stands in the lead line's place, and two pairs. "KNOWN"
    // matches the caption "known", so only the URL is new.
    Serve({{"5\r\n2\r\nKNOWN\r\n0\r\nhttp://x*\r\n1\r\n"}});
    actnDownloadBlackListExecute(ctx);
    ASSERT_TRUE(window.PumpUntilIdle());
    EXPECT_THAT(server->requests(), ElementsAre("1\r\nRETRIEVE REQUEST\r\n"));
    // The match does not mark the user's own item as uploaded, so a later upload would still send
    // it.
    EXPECT_THAT(Captions(captions), ElementsAre("known E-0"));
    EXPECT_THAT(Captions(urls), ElementsAre("http://x* EU0"));
    EXPECT_TRUE(RequestSucceeded);
    EXPECT_EQ(window.Shown.back().Title, "Blacklist download succeeded");
}
