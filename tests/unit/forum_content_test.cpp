// The forum model: the field-coded forum text, the thread tree and its order, the thread list
// page and the read marks.

#include "base/DateTime.h"
#include "base/SafeFile.h"
#include "core/FieldText.h"
#include "core/ForumContent.h"
#include "support/TempDir.h"

#include "support/FieldText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <vector>

using namespace pw;
using pw::test::Field;

namespace {


struct Msg {
    int id, parent, type;
    std::string subject, severity, body, posted, author;
};

// 0008 is the number of fields in a record; the records follow with no count of their own, eight
// fields each in a fixed order.
std::string ForumText(const std::vector<Msg>& msgs) {
    std::string t = "0008";
    for (const auto& m : msgs)
        t += Field(std::to_string(m.id)) + Field(std::to_string(m.parent)) + Field(std::to_string(m.type)) +
             Field(m.subject) + Field(m.severity) + Field(m.body) + Field(m.posted) + Field(m.author);
    return t;
}

// Dates as the server writes them: enough decimals for the millisecond.
std::string Date(double v) {
    // Eight decimals of a day step by about 0.9 ms; the six of std::to_string would step by 86 ms.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.8f", v);
    return buf;
}

// The content appends file names straight to its folder, so the slash must be there.
std::string Folder(const test::TempDir& d) {
    return d.path().string() + "/";
}

// Subjects in depth-first order with their levels, "subject/level".
std::vector<std::string> TreeShape(TThreadTree& tree) {
    std::vector<std::string> out;
    for (auto* n : tree.Nodes())
        out.push_back(n->Item->Subject + "/" + std::to_string(n->Level));
    return out;
}

} // namespace

TEST(ForumContent, ParsesEveryFieldAndKeepsDefaultsOfMissingOnes) {
    // Declared before the content, so the folder still exists when the content's destructor saves
    // the read marks into it.
    test::TempDir d;
    TForumContent c(Folder(d));
    c.SetRawData(ForumText({{1, 0, 1, "Root", "", "", "38000.5", "admin"},
                            {7, 1, 0, "Crash <on start>", "High", "line 1\r\nline 2", "1,234.25", "bob"},
                            {8, 1, 9, "x", "", "", "not a date", "carol"}}));
    c.Parse();
    ASSERT_EQ(c.Count(), 3);
    const TForumItem& bug = c.Items(1);
    EXPECT_EQ(bug.ID, 7);
    EXPECT_EQ(bug.ParentID, 1);
    EXPECT_EQ(bug.ItemType, 0);
    EXPECT_EQ(bug.Subject, "Crash <on start>");
    EXPECT_EQ(bug.Severity, "High");
    EXPECT_EQ(bug.Body, "line 1\r\nline 2");
    EXPECT_DOUBLE_EQ(bug.Posted, 1234.25); // "." and "," whatever the region says
    EXPECT_EQ(bug.Author, "bob");
    EXPECT_EQ(bug.Owner, &c);
    // A date that cannot be read becomes 1.0, unlike a missing field, which leaves 0.0.
    EXPECT_DOUBLE_EQ(c.Items(2).Posted, 1.0);
    EXPECT_EQ(c.FindItem(8), &c.Items(2));
    EXPECT_EQ(c.FindItem(99), nullptr);
    EXPECT_THROW(c.Items(3), EDetectIE);
    EXPECT_THROW(c.Items(-1), EDetectIE);

    // Fewer fields per record: the rest keep their defaults; more: the extra ones are skipped.
    c.SetRawData("0001" + Field("7"));
    c.Parse();
    ASSERT_EQ(c.Count(), 1);
    EXPECT_EQ(c.Items(0).ID, 7);
    EXPECT_EQ(c.Items(0).Subject, "");
    EXPECT_DOUBLE_EQ(c.Items(0).Posted, 0.0);
    // Nine fields are announced: eight known ones and one extra. The 6 then starts a second
    // record, which has already been added with its ID when Parse raises, hence the count of 2.
    c.SetRawData("0009" + Field("5") + Field("0") + Field("1") + Field("S") + Field("") + Field("") + Field("2.5") +
                 Field("me") + Field("extra") + Field("6"));
    EXPECT_THROW(c.Parse(), EFieldFormat); // the second record ends inside its first field
    ASSERT_EQ(c.Count(), 2);               // what was read stays
    EXPECT_EQ(c.Items(0).Author, "me");
    EXPECT_EQ(c.Items(1).ID, 6);

    // With no text, Parse makes one placeholder item with ID 0, so FillTree still has a root to
    // work with.
    c.SetRawData("");
    c.Parse();
    ASSERT_EQ(c.Count(), 1);
    EXPECT_EQ(c.Items(0).Subject, ".VERO Root");
    EXPECT_EQ(c.Items(0).ID, 0);
}

TEST(ForumContent, TreeHangsOrphansUnderTheRootAndOrdersThreadsByNewestMessage) {
    test::TempDir d;
    TForumContent c(Folder(d));
    // Thread "Old" started long ago got a reply today; "Yesterday" has none; a reply listed
    // before its starter, and one to a missing message, hang under the root.
    c.SetRawData(ForumText({{1, 0, 1, "Root", "", "", "1", "a"},
                            {5, 3, 1, "Early reply", "", "", "46000", "a"},
                            {2, 0, 1, "Old", "", "", "45000", "a"},
                            {3, 1, 1, "Yesterday", "", "", "46002", "a"},
                            {4, 2, 1, "Re: Old", "", "", "46003", "a"},
                            {6, 4, 1, "Re: Re: Old", "", "", "46001", "a"},
                            {7, 42, 1, "Lost", "", "", "40000", "a"}}));
    c.Parse();
    TThreadTree tree;
    // Messages are placed in text order and the first is the root. When 5 is placed its parent 3
    // is not there yet, and 7 answers 42, which never comes, so both go under the root at level 1.
    c.FillTree(tree);
    EXPECT_TRUE(tree.FirstExpanded);
    EXPECT_EQ(TreeShape(tree), (std::vector<std::string>{"Root/0", "Early reply/1", "Old/1", "Re: Old/2",
                                                         "Re: Re: Old/3", "Yesterday/1", "Lost/1"}));
    // Threads are sorted by the newest date in their whole branch, newest first: Old has 46003
    // from its reply, Yesterday 46002, Early reply 46000 and Lost 40000. Replies stay under their
    // parents.
    c.OrderThreads(tree);
    EXPECT_EQ(TreeShape(tree), (std::vector<std::string>{"Root/0", "Old/1", "Re: Old/2", "Re: Re: Old/3",
                                                         "Yesterday/1", "Early reply/1", "Lost/1"}));
    EXPECT_DOUBLE_EQ(c.FindItem(2)->LastActivity, 46003);
    EXPECT_EQ(tree.Node(0)->Item->ID, 1);
    // Seven nodes are numbered 0 to 6, so 7 is past the end and gives null, where Items would
    // raise.
    EXPECT_EQ(tree.Node(7), nullptr);
}

TEST(ForumContent, ReplyFindsTheFirstOfTwoMessagesWithTheSameIdInTreeOrder) {
    test::TempDir d;
    TForumContent c(Folder(d));
    // Two messages numbered 9: the later one sits under an earlier branch, so it comes first.
    c.SetRawData(ForumText({{1, 0, 1, "Root", "", "", "1", "a"},
                            {2, 1, 1, "X", "", "", "1", "a"},
                            {9, 1, 1, "Nine A", "", "", "1", "a"},
                            {9, 2, 1, "Nine B", "", "", "1", "a"},
                            {10, 9, 1, "Reply", "", "", "1", "a"}}));
    c.Parse();
    TThreadTree tree;
    c.FillTree(tree);
    // When the reply to 9 is placed, the depth-first order is Root, X, Nine B, Nine A. The search
    // stops at Nine B although Nine A stands first in the text.
    EXPECT_EQ(TreeShape(tree),
              (std::vector<std::string>{"Root/0", "X/1", "Nine B/2", "Reply/3", "Nine A/1"}));
}

// The tree as first designed: each reply hangs under the first node, in depth-first order, of
// the ID it answers, found by walking the nodes made so far.
std::vector<std::string> NaiveTreeShape(const std::vector<Msg>& msgs) {
    // Parents and children are indices into nodes, since push_back may move the nodes and leave
    // pointers dangling.
    struct Node {
        int id, parent, level;
        std::string subject;
        std::vector<int> children;
    };
    std::vector<Node> nodes;
    // Walks with a stack of its own. Children are pushed last to first, so the first child is
    // popped first and its whole branch comes before its next sibling.
    auto preorder = [&] {
        std::vector<int> order, stack;
        if (!nodes.empty()) stack.push_back(0);
        while (!stack.empty()) {
            const int n = stack.back();
            stack.pop_back();
            order.push_back(n);
            for (auto it = nodes[std::size_t(n)].children.rbegin(); it != nodes[std::size_t(n)].children.rend(); ++it)
                stack.push_back(*it);
        }
        return order;
    };
    for (const Msg& m : msgs) {
        // The first message has no parent (-1) and is the root. Others start with the root, index
        // 0, which stays if their parent is 0 or is not found.
        int parent = nodes.empty() ? -1 : 0;
        if (m.parent != 0)
            for (int n : preorder())
                if (nodes[std::size_t(n)].id == m.parent) {
                    // The first match in depth-first order wins. The walk is made anew for each
                    // message because the one just inserted may be a copy that now comes earlier
                    // in that order.
                    parent = n;
                    break;
                }
        // The level is the parent's plus one, and the root's is 0. The new node's index is its
        // place at the end of the vector, so the parent's child list is extended after the push.
        nodes.push_back({m.id, parent, parent < 0 ? 0 : nodes[std::size_t(parent)].level + 1, m.subject, {}});
        if (parent >= 0) nodes[std::size_t(parent)].children.push_back(int(nodes.size()) - 1);
    }
    std::vector<std::string> out;
    for (int n : preorder())
        out.push_back(nodes[std::size_t(n)].subject + "/" + std::to_string(nodes[std::size_t(n)].level));
    return out;
}

// Forums full of repeated IDs: the tree finds the same first node as the walk does.
TEST(ForumContent, RepeatedIdsFindTheFirstNodeInTreeOrderAsTheWalkDoes) {
    // A fixed seed builds the same forums in every run, so a failing round can be repeated.
    std::mt19937 rng(31);
    for (int round = 0; round < 300; ++round) {
        // 2 to 61 messages share at most 12 IDs; 60 messages over 12 IDs give about five copies of
        // each.
        const int count = 2 + int(rng() % 60), ids = 1 + int(rng() % 12);
        std::vector<Msg> msgs{{1, 0, 1, "m0", "", "", "1", "a"}};
        // IDs start at 1, so the root's ID can be repeated too. Parents run from 0 to ids, where 0
        // means none, and the one drawn may come later in the text or not at all.
        for (int i = 1; i < count; ++i)
            msgs.push_back({1 + int(rng() % ids), int(rng() % (ids + 1)), 1, "m" + std::to_string(i), "", "", "1", "a"});
        test::TempDir d;
        TForumContent c(Folder(d));
        c.SetRawData(ForumText(msgs));
        c.Parse();
        TThreadTree tree;
        c.FillTree(tree);
        ASSERT_EQ(TreeShape(tree), NaiveTreeShape(msgs)) << "round " << round;
    }
}

// A chain of 350,000 replies used to overflow the stack when the tree went, and 160,000 copies
// of one ID (or copies answering the end of a long chain) took minutes to arrange.
TEST(ForumContent, HostileTreesAreBuiltAndFreedWithoutRecursion) {
    struct Case {
        const char* name;
        // Called when its case runs, so the large forums do not all sit in memory together.
        std::function<std::vector<Msg>()> make;
        int deepest;
    } cases[] = {
        {"chain",
         [] {
             // Message i is at level i - 1, which puts the last one, 350000, at 349999.
             std::vector<Msg> m{{1, 0, 1, "Root", "", "", "1", "a"}};
             for (int i = 2; i <= 350000; ++i)
                 m.push_back({i, i - 1, 1, "r", "", "", "1", "a"});
             return m;
         },
         349999},
        {"one ID, flat",
         [] {
             std::vector<Msg> m{{1, 0, 1, "Root", "", "", "1", "a"}};
             for (int i = 0; i < 160000; ++i)
                 m.push_back({5, 1, 1, "d", "", "", "1", "a"});
             return m;
         },
         1},
        {"copies answering a chain's end",
         [] {
             // The chain ends with message 20000 at level 19999, so the copies answering it are at
             // 20000. They carry the ID of message 3 near the top, which stays the first node with
             // that ID.
             std::vector<Msg> m{{1, 0, 1, "Root", "", "", "1", "a"}};
             for (int i = 2; i <= 20000; ++i)
                 m.push_back({i, i - 1, 1, "r", "", "", "1", "a"});
             for (int i = 0; i < 20000; ++i)
                 m.push_back({3, 20000, 1, "d", "", "", "1", "a"});
             return m;
         },
         20000},
    };
    for (const Case& c : cases) {
        const auto msgs = c.make();
        test::TempDir d;
        TForumContent content(Folder(d));
        content.SetRawData(ForumText(msgs));
        content.Parse();
        // On the heap so that the case can free the tree at a chosen point, while the content its
        // nodes point into is still there.
        auto tree = std::make_unique<TThreadTree>();
        content.FillTree(*tree);
        content.OrderThreads(*tree);
        ASSERT_EQ(tree->Count(), int(msgs.size())) << c.name;
        int deepest = 0;
        for (const TThreadNode* n : tree->Nodes())
            deepest = std::max(deepest, n->Level);
        EXPECT_EQ(deepest, c.deepest) << c.name;
        // The chain case frees 350,000 nested nodes here; one destructor call inside another for
        // each level would need as many stack frames.
        tree.reset();
    }
}

TEST(ForumContent, DeepRowsAreIndentedNoFurtherThanTheCap) {
    test::TempDir d;
    TForumContent c(Folder(d));
    std::vector<Msg> msgs{{1, 0, 1, "Root", "", "", "1", "a"}};
    // Each message answers the one before, so S33 is at level 32, the deepest that is still
    // indented in full, and S60 is at level 59 but is shown at 32.
    for (int i = 2; i <= 60; ++i)
        msgs.push_back({i, i - 1, 1, "S" + std::to_string(i), "", "", "1", "a"});
    c.SetRawData(ForumText(msgs));
    c.Parse();
    TThreadTree tree;
    c.FillTree(tree);
    const std::string page = ReadFileBytes(c.BuildThreadPage(tree)).value_or("");
    auto indentOf = [&](const std::string& subject) {
        // The closing tag in the search keeps S2 from matching S20.
        const auto end = page.find(subject + "</font>");
        // rfind goes back to the link of the same row; the 9 is the length of the searched Verdana
        // text, so start lands on the first character of the indent.
        const auto start = page.find("Verdana\">", page.rfind("Message:", end)) + 9;
        return (end - start) / 12; // "&nbsp;&nbsp;" per level
    };
    EXPECT_EQ(indentOf("S2"), 1u);
    EXPECT_EQ(indentOf("S31"), 30u);
    EXPECT_EQ(indentOf("S33"), 32u);
    EXPECT_EQ(indentOf("S60"), 32u);
}

TEST(ForumContent, ThreadPageIsByteExact) {
    test::TempDir d;
    TForumContent c(Folder(d));
    const double t1 = EncodeDate(2026, 12, 13) + EncodeTime(9, 5, 7, 0);
    const double t2 = EncodeDate(2026, 12, 14) + EncodeTime(18, 30, 0, 0);
    c.SetRawData(ForumText({{1, 0, 1, "Root", "", "", Date(t1), "admin"},
                            {2, 1, 0, "It <crashes>", "High", "b", Date(t1), "b<o>b"},
                            {3, 2, 1, "Re: It", "", "b", Date(t2), "amy"},
                            {4, 1, 7, "Odd", "", "b", Date(t1), "cy"}}));
    c.Parse();
    // Marks go by message ID: 3 is Re: It, whose row below is the one without STRONG.
    c.MarkRead(3);
    TThreadTree tree;
    c.FillTree(tree);
    c.OrderThreads(tree);
    const std::string path = c.BuildThreadPage(tree);
    EXPECT_EQ(path, Folder(d) + "treedata.dat");
    // The number in a link is the node's place in tree order, not the message ID: the thread
    // starter with ID 2 has link 1. The root gets no row, a reply shares its thread's colour, and
    // in subjects and authors the less-than sign is escaped while the greater-than sign stays.
    const std::string expected =
        "<html>\r\n<head>\r\n<title>Popwarden forum</title>\r\n"
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">\r\n"
        "<style type=\"text/css\">\r\n<!--\r\n"
        "a:link {\r\n\tcolor: #0000FF;\r\n\ttext-decoration: none;\r\n}\r\n"
        "a:visited {\r\n\tcolor: #0000ff;\r\n\ttext-decoration: none;\r\n}\r\n"
        "a:hover {\r\n\tcolor: #FF0000;\r\n\ttext-decoration: none;\r\n}\r\n"
        "a:active {\r\n\tcolor: #ff00ff;\r\n\ttext-decoration: none;\r\n}\r\n"
        "-->\r\n</style>\r\n</head>\r\n\r\n"
        "<body link=\"#0000FF\" vlink=\"#0000FF\" alink=\"#8080FF\">\r\n"
        "<table width=\"100%\" border=\"1\" cellpadding=\"0\" cellspacing=\"0\">\r\n"
        "  <tr>\r\n    <td>\r\n"
        "      <table width=\"100%\" height=\"140\" border=\"0\" cellpadding=\"2\" cellspacing=\"0\">\r\n"
        "        <tr bgcolor=\"#C0C0C0\">\r\n"
        "          <td width=\"57%\" height=\"20\" nowrap><strong><font size=\"2\" face=\"Verdana\">Threads</font></strong></td>\r\n"
        "          <td width=\"7%\" nowrap><strong><font size=\"2\" face=\"Verdana\">Type</font></strong></td>\r\n"
        "          <td width=\"18%\" nowrap><strong><font size=\"2\" face=\"Verdana\">Author</font></strong></td>\r\n"
        "          <td width=\"18%\" nowrap><strong><font size=\"2\" face=\"Verdana\">Date / time</font></strong></td>\r\n"
        "        </tr>\r\n"
        // Thread 1 (newest activity), unread starter, read reply.
        "        <tr bgcolor=\"#FFFFFF\">\r\n"
        "          <td height=\"20\" nowrap><STRONG><a href=\"Message:1\"><font size=\"2\" face=\"Verdana\">&nbsp;&nbsp;It &lt;crashes></font></a></STRONG></td>\r\n"
        "          <td nowrap><STRONG><font size=\"2\" face=\"Verdana\">Bug</font></STRONG></td>\r\n"
        "          <td nowrap><STRONG><font size=\"2\" face=\"Verdana\">b&lt;o>b</font></STRONG></td>\r\n"
        "          <td nowrap><STRONG><font size=\"2\" face=\"Verdana\">[13-12-2026][09:05:07]</font></STRONG></td>\r\n"
        "        </tr>\r\n"
        "        <tr bgcolor=\"#FFFFFF\">\r\n"
        "          <td height=\"20\" nowrap><a href=\"Message:2\"><font size=\"2\" face=\"Verdana\">&nbsp;&nbsp;&nbsp;&nbsp;Re: It</font></a></td>\r\n"
        "          <td nowrap><font size=\"2\" face=\"Verdana\">Comment</font></td>\r\n"
        "          <td nowrap><font size=\"2\" face=\"Verdana\">amy</font></td>\r\n"
        "          <td nowrap><font size=\"2\" face=\"Verdana\">[14-12-2026][18:30:00]</font></td>\r\n"
        "        </tr>\r\n"
        // Thread 2, the other colour.
        "        <tr bgcolor=\"#FFFFE2\">\r\n"
        "          <td height=\"20\" nowrap><STRONG><a href=\"Message:3\"><font size=\"2\" face=\"Verdana\">&nbsp;&nbsp;Odd</font></a></STRONG></td>\r\n"
        "          <td nowrap><STRONG><font size=\"2\" face=\"Verdana\">Unknown type!</font></STRONG></td>\r\n"
        "          <td nowrap><STRONG><font size=\"2\" face=\"Verdana\">cy</font></STRONG></td>\r\n"
        "          <td nowrap><STRONG><font size=\"2\" face=\"Verdana\">[13-12-2026][09:05:07]</font></STRONG></td>\r\n"
        "        </tr>\r\n"
        "      </table>\r\n\r\n    </td>\r\n  </tr>\r\n</table>\r\n</body>\r\n</html>";
    EXPECT_EQ(ReadFileBytes(path).value_or(""), expected);
}

TEST(ForumContent, EmptyForumGivesTheHeadingRowOnly) {
    test::TempDir d;
    TForumContent c(Folder(d));
    c.Parse();
    TThreadTree tree;
    c.FillTree(tree);
    c.OrderThreads(tree);
    const std::string page = ReadFileBytes(c.BuildThreadPage(tree)).value_or("");
    EXPECT_NE(page.find("Date / time"), std::string::npos);
    EXPECT_EQ(page.find("Message:"), std::string::npos);
    // The one node is the placeholder root that Parse makes, which has no row of its own.
    EXPECT_EQ(tree.Count(), 1);
}

TEST(ForumContent, ReadMarksSurviveARestart) {
    test::TempDir d;
    {
        TForumContent c(Folder(d));
        EXPECT_FALSE(c.IsRead(5));
        c.MarkRead(5);
        // The mark -1 is kept in memory but left out of the saved file, as the bytes checked below
        // show.
        c.MarkRead(-1);
        c.MarkRead(12);
        c.MarkRead(5);
        EXPECT_EQ(c.ReadMarks(), (std::vector<std::int32_t>{5, -1, 12}));
        EXPECT_EQ(c.IndexOfRead(12), 2);
    } // saved when it goes
    EXPECT_EQ(ReadFileBytes(d.file("data/readitems.frm")).value_or(""), "5\r\n12\r\n");
    // Replaces the saved file with uneven content: a line that is no number reads as 0, blanks in
    // front are skipped, and a bare line feed ends a line as well.
    d.write("data/readitems.frm", "5\r\n12\r\nrubbish\n  30\n");
    TForumContent again(Folder(d));
    EXPECT_EQ(again.ReadMarks(), (std::vector<std::int32_t>{5, 12, 0, 30}));
    EXPECT_TRUE(again.IsRead(12));
}

TEST(ForumContent, UnwritableMarksAreIgnoredAndAFailedPageSaveRaises) {
    test::TempDir d;
    const std::string missing = Folder(d) + "no/such/";
    // A plain file in the path makes the folder impossible to create, even for the root user.
    d.write("no", "a file where a folder should be");
    TForumContent c(missing);
    c.MarkRead(3);
    // Lost read marks are tolerated, but BuildThreadPage returns the path of a page to be read, so
    // its failure must reach the caller.
    EXPECT_NO_THROW(c.SaveReadMarks());
    TThreadTree tree;
    c.Parse();
    c.FillTree(tree);
    EXPECT_THROW(c.BuildThreadPage(tree), EFileError);
}
