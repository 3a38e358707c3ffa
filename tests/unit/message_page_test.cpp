// Message markup: style codes, "/ME" lines, emoticons, the message and preview pages and the
// text a reply starts with.

#include "base/DateTime.h"
#include "base/SafeFile.h"
#include "core/ForumContent.h"
#include "core/MarkupTables.h"
#include "core/MessagePage.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

using namespace pw;

namespace {
// The pages are compared byte for byte, so every CR LF here counts; the font, body and html
// elements left open are closed by kTail.
const std::string kHead = "<html>\r\n<head>\r\n<title>Untitled Document</title>\r\n"
                          "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">\r\n"
                          "</head>\r\n<body>\r\n<font size=\"2\" face=\"verdana\">\r\n";
const std::string kTail = "</font>\r\n</body>\r\n</html>";
} // namespace

TEST(MessageMarkup, StyleCodes) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Codes match in either letter case and are replaced one by one, without looking for a
    // partner. An unknown code such as "[SIZE=6]" or one without its closing bracket stays as
    // typed, and "[[B]]" loses only its inner three characters, giving "[<b>]". Of the two angle
    // brackets only "<" is escaped.
    const Case cases[] = {
        {"[b]bold[/B] [I]it[/i] [u]un[/U]", "<b>bold</b> <i>it</i> <u>un</u>"},
        {"[size=1]a[SIZE=2]b[Size=3]c[SIZE=4]d[SIZE=5]e", R"(<font size="1">a<font size="2">b<font size="3">c<font size="4">d<font size="5">e)"},
        {"a < b <b>", "a &lt; b &lt;b>"},
        {"[SIZE=6] [B [/X] [[B]]", "[SIZE=6] [B [/X] [<b>]"},
        // A size ends where "[/SIZE]" is typed, else at the end of the page.
        {"[SIZE=5]big[/size] small [SIZE=1]tiny", R"(<font size="5">big</font> small <font size="1">tiny)"},
        {"ends in a code [/u", "ends in a code [/u"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ApplyStyleCodes(c.in), c.out) << c.in;
}

TEST(MessageMarkup, MeLines) {
    // Only the three characters of the command are cut off. The space typed after them stays and
    // follows the one added after the name, hence the two spaces; a bare "/ME" leaves just the
    // added one.
    EXPECT_EQ(ExpandMeLine("/me waves", "Ann"), "[B][I]Ann  waves[/I][/B]");
    EXPECT_EQ(ExpandMeLine("/ME", "Ann"), "[B][I]Ann [/I][/B]");
    // The command counts only at the start of the line.
    EXPECT_EQ(ExpandMeLine("says /me too", "Ann"), "says /me too");
    EXPECT_EQ(ExpandMeLine("/m", "Ann"), "/m");
    // A "<" in the author's name is shown, not taken as a tag.
    EXPECT_EQ(ApplyStyleCodes(ExpandMeLine("/Me hi", "<script>")), "<b><i>&lt;script>  hi</i></b>");
}

TEST(MessageMarkup, EmoticonTableMatchesItsPictures) {
    InitMarkupTables();
    const auto& e = Emotions();
    ASSERT_EQ(e.size(), 53u);
    std::set<std::string> images;
    for (const auto& row : e) {
        // The length is stored beside the code, so both must change together when a row is edited.
        EXPECT_EQ(row.CodeLength, static_cast<int>(row.Code.size()));
        images.insert(row.Image);
        // Every picture ships with the program.
        EXPECT_TRUE(std::filesystem::exists(std::string(PW_PROGRAM_FILES) + "/data/emotions/" + row.Image)) << row.Image;
    }
    EXPECT_EQ(e[13].Code, ":D");
    EXPECT_EQ(e[0].Alt, "Thumbs up!");
    // The quotes are part of the stored text. The page writes it straight after "alt=", so a row
    // stored without quotes comes out as alt=Thumbs up! instead.
    EXPECT_EQ(e[12].Alt, "\"Big smile!\"");
}

TEST(MessageMarkup, MessagePageWithEveryStyleCodeAndEmoticons) {
    test::TempDir d;
    // The trailing slash is needed: the page's path is expected to be exactly this text plus
    // "msgdata.dat".
    const std::string folder = d.path().string() + "/";
    TForumContent c(folder);
    c.SetRawData("");
    c.Parse();
    TForumItem& parent = c.AddItem();
    parent.ID = 4;
    parent.Author = "<Ann>";
    parent.Subject = "Hi <there>";
    parent.Posted = EncodeDate(2026, 12, 15) + EncodeTime(7, 8, 9, 0);
    TForumItem& item = c.AddItem();
    item.ID = 5;
    // This link is what brings the parent's author, date and subject into the "Original Message"
    // block.
    item.ParentID = 4;
    item.Author = "Bob";
    // The last line holds a trap: "(&)" is a code as a whole, but in "(&amp;)" only the final ";)"
    // is one, so the text "(&amp" stays and a wink follows it.
    item.Body = "[B]b[/B][I]i[/I][U]u[/U][SIZE=1][SIZE=2][SIZE=3][SIZE=4][SIZE=5]<\r\n"
                ":-) :) :d (b)(Y) :-D\r\n"
                "/me laughs (&) (&amp;)";
    // Building the page is what marks the message as read, so the state is checked on both sides
    // of the call.
    EXPECT_FALSE(c.IsRead(5));
    const std::string path = BuildMessageView(c, item);
    EXPECT_TRUE(c.IsRead(5));
    EXPECT_EQ(path, folder + "msgdata.dat");
    const std::string smile = R"(<img src="data/emotions/regular_smile.gif" alt=Smiley>)";
    const std::string teeth = R"(<img src="data/emotions/teeth_smile.gif" alt="Big smile!">)";
    const std::string expected =
        kHead +
        "<b><font face=\"Courier new\"><br>\r\n"
        "----- Original Message -----<br>\r\n"
        "From&nbsp;&nbsp;&nbsp;&nbsp;: &lt;Ann><br>\r\n"
        "Sent&nbsp;&nbsp;&nbsp;&nbsp;: Tuesday December 15, 2026 at 07:08:09<br>\r\n"
        "Subject : Hi &lt;there><br>\r\n"
        "</font></b><br>\r\n"
        "<br>\r\n"
        "<b>b</b><i>i</i><u>u</u><font size=\"1\"><font size=\"2\"><font size=\"3\"><font size=\"4\"><font "
        "size=\"5\">&lt;<br>\r\n" +
        smile + " " + smile + " " + teeth + " " + R"(<img src="data/emotions/beer_yum.gif" alt=Beer!>)" +
        R"(<img src="data/emotions/thumbs_up.gif" alt=Thumbs up!>)" + " " + teeth + "<br>\r\n" +
        "<b><i>Bob  laughs <img src=\"data/emotions/bowwow.gif\" alt=Dog face> (&amp" +
        R"(<img src="data/emotions/wink_smile.gif" alt="Winking smiley">)" + "</i></b><br>\r\n" + kTail;
    EXPECT_EQ(ReadFileBytes(path).value_or(""), expected);
}

TEST(MessageMarkup, PreviewAndAFailedSaveThatIsGivenUp) {
    test::TempDir d;
    const std::string folder = d.path().string() + "/";
    // There is no message item here; the name passed in is what "/me" turns into.
    const std::string path = BuildPreview(folder, "Zed", "/me types");
    EXPECT_EQ(ReadFileBytes(path).value_or(""),
              kHead +
                  "<b><font face=\"Courier new\"><br>\r\n----- Preview -----<br>\r\n"
                  "Hit the preview button again to return to edit mode...<br><br><br>\r\n</font></b><br>\r\n<br>\r\n"
                  "<b><i>Zed  types</i></b><br>\r\n" +
                  kTail);
    // The page cannot be written (a folder is in the way): 31 attempts, then the path anyway.
    std::filesystem::remove(path);
    // The inner folder keeps the one in the way from being empty, so a plain remove or a rename
    // over it fails too.
    std::filesystem::create_directories(path + "/x");
    int pauses = 0;
    EXPECT_EQ(WriteMessagePage(folder, "x", [&] { ++pauses; }), path);
    // A pause falls between two attempts and none follows the last: 31 attempts, 30 pauses.
    EXPECT_EQ(pauses, 30);
}

TEST(MessageMarkup, ReplyText) {
    struct Case {
        const char* subject;
        const char* replySubject;
    };
    // The prefix is recognised in either case, but only with its colon, so "Re" alone still gets
    // one.
    const Case cases[] = {{"Crash", "Re: Crash"}, {"re: Crash", "re: Crash"}, {"RE:x", "RE:x"}, {"", "Re: "},
                          {"Re", "Re: Re"}};
    for (const auto& c : cases) {
        TForumItem item;
        item.Subject = c.subject;
        item.Body = "one\r\ntwo";
        const TReplyText r = ReplyText(item);
        EXPECT_EQ(r.Subject, c.replySubject);
        EXPECT_EQ(r.Text, "> one\r\n> two\r\n\r\n");
    }
}
