/*
 * Turns the raw forum text into messages, arranges them as a tree of threads and writes that tree
 * as an HTML page. The calls build on each other: SetRawData, Parse, FillTree, OrderThreads if the
 * newest threads should come first, then BuildThreadPage. Tree nodes point at the items held here,
 * so after Parse or ClearItems the tree must be filled again before it is used. The read marks are
 * kept apart from the items, by message ID, and so survive a new Parse; they decide which rows are
 * bold.
 */
#include "core/ForumContent.h"

#include "base/DateTime.h"
#include "base/Exceptions.h"
#include "base/SafeFile.h"
#include "base/TextUtil.h"
#include "core/FieldText.h"

#include <algorithm>
#include <filesystem>
#include <unordered_map>

namespace pw {

std::string EscapeLessThan(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (c == '<')
            out += "&lt;";
        else
            out += c;
    }
    return out;
}

TForumContent::TForumContent(std::string programFolder) : programFolder_(std::move(programFolder)) {
    try {
        if (auto text = ReadFileBytes(programFolder_ + kReadMarksFile)) {
            // Each line holds one ID; a line that is not a number is kept as 0.
            for (const auto& line : SplitLines(*text))
                ReadMarks_.push_back(StrToIntDef(Trim(line), 0));
            // The snapshot lets SaveReadMarks see that nothing has changed since loading.
            savedMarks_ = ReadMarks_;
        }
    } catch (...) {
        // Unreadable marks: every message shows as unread.
    }
}

// SaveReadMarks swallows its write errors, so none of them leaves the destructor.
TForumContent::~TForumContent() {
    SaveReadMarks();
}

void TForumContent::Parse() {
    ClearItems();
    if (RawData_.empty()) {
        // Without data a single root message stands in, so FillTree still has a first node.
        TForumItem& root = AddItem();
        root.Subject = ".VERO Root";
        return;
    }
    TFieldReader reader(RawData_);
    // The reader has already refused a count below 1 when data follows, so each pass consumes some
    // text and the loop ends.
    while (!reader.AtEnd()) {
        // The item is added before its fields are read, so a record that breaks off stays in the
        // list with the fields read up to there.
        TForumItem& item = AddItem();
        for (int field = 1; field <= reader.FieldsPerRecord(); ++field) {
            std::string value = reader.Next();
            switch (field) {
            case 1: item.ID = FieldInt(value); break;
            case 2: item.ParentID = FieldInt(value); break;
            case 3: item.ItemType = static_cast<std::uint8_t>(FieldInt(value)); break;
            case 4: item.Subject = std::move(value); break;
            case 5: item.Severity = std::move(value); break;
            case 6: item.Body = std::move(value); break;
            // A missing or impossible date becomes day 1.0, which is 31 December 1899.
            case 7: item.Posted = FieldDate(value, 1.0); break;
            case 8: item.Author = std::move(value); break;
            // Fields from the ninth on are read and dropped, which keeps the reader in step with
            // the next record.
            default: break;
            }
        }
    }
}

TForumItem& TForumContent::AddItem() {
    // Each item has its own allocation, so references and node pointers to it stay valid while the
    // vector grows.
    items_.push_back(std::make_unique<TForumItem>());
    items_.back()->Owner = this;
    return *items_.back();
}

TForumItem& TForumContent::Items(int index) const {
    if (index < 0 || index >= Count()) throw EDetectIE(index);
    return *items_[static_cast<std::size_t>(index)];
}

// With duplicate IDs the earliest item in list order wins; the pointer is good until the items are
// cleared.
TForumItem* TForumContent::FindItem(std::int32_t id) const {
    for (const auto& item : items_)
        if (item->ID == id) return item.get();
    return nullptr;
}

int TForumContent::IndexOfRead(std::int32_t id) const {
    auto it = std::find(ReadMarks_.begin(), ReadMarks_.end(), id);
    return it == ReadMarks_.end() ? -1 : static_cast<int>(it - ReadMarks_.begin());
}

void TForumContent::MarkRead(std::int32_t id) {
    if (!IsRead(id)) ReadMarks_.push_back(id);
}

void TForumContent::SaveReadMarks() {
    // The window saves every few seconds: only a change is worth a write.
    if (ReadMarks_ == savedMarks_) return;
    try {
        std::string text;
        for (std::int32_t id : ReadMarks_)
            if (id != -1) text += IntToStr(id) + "\r\n";
        const std::string path = programFolder_ + kReadMarksFile;
        std::error_code ec;
        // The error code form does not throw on a file system error; if the folder is really
        // missing, the write below fails instead.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
        WriteFileAtomic(path, text);
        // Reached only after a successful write, so a failed save is tried again at the next call.
        savedMarks_ = ReadMarks_;
    } catch (...) {
    }
}

void TForumContent::FillTree(TThreadTree& tree) {
    try {
        tree.Clear();
        // The first node in depth-first order for every ID; nodes are only ever appended as
        // last children, so a node found first stays first.
        std::unordered_map<std::int32_t, TThreadNode*> firstById;
        TThreadNode* first = nullptr;
        for (const auto& item : items_) {
            // The first item gets no parent and becomes the root. Later ones hang under it when
            // their ParentID is 0 or has not been seen yet, so a reply listed before its parent
            // lands directly under the root. With ID 1 (parent 0), 2 (parent 0) and 3 (parent 2),
            // node 1 is the root, 2 its child and 3 the child of 2.
            TThreadNode* parent = first;
            if (item->ParentID != 0) {
                auto it = firstById.find(item->ParentID);
                if (it != firstById.end()) parent = it->second;
            }
            TThreadNode* node = tree.Add(parent, item.get());
            if (!first) first = node;
            auto [it, added] = firstById.emplace(item->ID, node);
            // For a repeated ID, later replies go to whichever node stands first in the tree, not
            // to the one added first.
            if (!added && tree.Precedes(node, it->second)) it->second = node;
            // The handler runs in the middle of the loop over items_, so it must not add or clear
            // items.
            Yield();
        }
        tree.FirstExpanded = first != nullptr;
    } catch (...) {
    }
}

// Gives each thread starter the newest Posted of its thread, then sorts the starters by it. A
// starter posted on day 10 with a reply on day 30 gets 30 and goes before a lone message of day
// 20.
void TForumContent::OrderThreads(TThreadTree& tree) {
    const auto& nodes = tree.Nodes();
    TForumItem* starter = nullptr;
    for (TThreadNode* n : nodes) {
        if (n->Level == 1) {
            starter = n->Item;
            // Reset first, so a value from an earlier call cannot outlast the messages it came
            // from.
            starter->LastActivity = 0;
        }
        if (starter && n->Level >= 1) starter->LastActivity = std::max(starter->LastActivity, n->Item->Posted);
        // A node at level 0 ends the thread before it, so nothing is credited to the wrong
        // starter.
        if (n->Level == 0) starter = nullptr;
    }
    // Only thread starters compare unequal; the messages inside a thread keep their order.
    auto newerFirst = [](const TThreadNode* a, const TThreadNode* b) {
        return a->Item->LastActivity > b->Item->LastActivity;
    };
    for (auto& top : tree.TopNodes())
        std::stable_sort(top->Children.begin(), top->Children.end(), newerFirst);
    // The child lists were sorted directly, so the tree has to be told of their new order.
    tree.Reordered();
}

namespace {
const char* const kCellFont = R"(<font size="2" face="Verdana">)";
// Deeper rows are indented as far as this: a long chain of replies would otherwise make the
// page grow with the square of its length.
constexpr int kMaxIndentLevels = 32;

std::string TypeName(std::uint8_t type) {
    if (type == 0) return "Bug";
    if (type == 1) return "Comment";
    return "Unknown type!";
}
} // namespace

std::string TForumContent::BuildThreadPage(TThreadTree& tree) {
    std::vector<std::string> l = {
        "<html>",
        "<head>",
        "<title>Popwarden forum</title>",
        R"(<meta http-equiv="Content-Type" content="text/html; charset=iso-8859-1">)",
        R"(<style type="text/css">)",
        "<!--",
    };
    const std::pair<const char*, const char*> states[] = {{"a:link {", "color: #0000FF;"},
                                                          {"a:visited {", "color: #0000ff;"},
                                                          {"a:hover {", "color: #FF0000;"},
                                                          {"a:active {", "color: #ff00ff;"}};
    for (const auto& [selector, colour] : states) {
        l.push_back(selector);
        l.push_back(std::string("\t") + colour);
        l.push_back("\ttext-decoration: none;");
        l.push_back("}");
    }
    for (const char* s : {"-->", "</style>", "</head>", ""})
        l.push_back(s);
    l.push_back(R"(<body link="#0000FF" vlink="#0000FF" alink="#8080FF">)");
    l.push_back(R"(<table width="100%" border="1" cellpadding="0" cellspacing="0">)");
    l.push_back("  <tr>");
    l.push_back("    <td>");
    l.push_back(R"(      <table width="100%" height="140" border="0" cellpadding="2" cellspacing="0">)");
    l.push_back(R"(        <tr bgcolor="#C0C0C0">)");
    const std::string pad10(10, ' ');
    const std::string pad8(8, ' ');
    l.push_back(pad10 + R"(<td width="57%" height="20" nowrap><strong><font size="2" face="Verdana">Threads</font></strong></td>)");
    l.push_back(pad10 + R"(<td width="7%" nowrap><strong><font size="2" face="Verdana">Type</font></strong></td>)");
    l.push_back(pad10 + R"(<td width="18%" nowrap><strong><font size="2" face="Verdana">Author</font></strong></td>)");
    l.push_back(pad10 + R"(<td width="18%" nowrap><strong><font size="2" face="Verdana">Date / time</font></strong></td>)");
    l.push_back(pad8 + "</tr>");

    const auto& nodes = tree.Nodes();
    int colour = 0;
    // Node 0 is the root and gets no row; a tree with only a root gives a table with just its
    // heading.
    for (std::size_t i = 1; i < nodes.size(); ++i) {
        Yield();
        const TThreadNode* node = nodes[i];
        const TForumItem& item = *node->Item;
        // The colour changes only at a direct child of the root, so a starter and its replies
        // share one. The first thread is #FFFFFF, the second #FFFFE2.
        if (node->Parent && node->Parent->Level == 0) colour = 1 - colour;
        const bool unread = !IsRead(item.ID);
        const std::string b = unread ? "<STRONG>" : "";
        const std::string e = unread ? "</STRONG>" : "";
        std::string indent;
        // Each level adds two spaces: level 1 gets 2, and levels from 32 on get 64.
        for (int k = 0; k < std::min(node->Level, kMaxIndentLevels); ++k)
            indent += "&nbsp;&nbsp;";
        auto cell = [&](const std::string& text) {
            return pad10 + "<td nowrap>" + b + kCellFont + text + "</font>" + e + "</td>";
        };
        l.push_back(pad8 + R"(<tr bgcolor=")" + (colour == 0 ? "#FFFFE2" : "#FFFFFF") + R"(">)");
        // The link carries the node's position in the tree, not the message ID, so it matches only
        // while the tree keeps the order it had when the page was written.
        l.push_back(pad10 + R"(<td height="20" nowrap>)" + b + R"(<a href="Message:)" + IntToStr(std::int64_t(i)) +
                    R"("><font size="2" face="Verdana">)" + indent + EscapeLessThan(item.Subject) + "</font></a>" + e +
                    "</td>");
        l.push_back(cell(TypeName(item.ItemType)));
        l.push_back(cell(EscapeLessThan(item.Author)));
        l.push_back(cell(FormatDateTime("[dd-mm-yyyy][hh:nn:ss]", item.Posted)));
        l.push_back(pad8 + "</tr>");
    }
    for (const char* s : {"      </table>", "", "    </td>", "  </tr>", "</table>", "</body>", "</html>"})
        l.push_back(s);

    std::string page;
    for (std::size_t i = 0; i < l.size(); ++i) {
        // The line break goes between lines, so none follows the closing tag.
        if (i) page += "\r\n";
        page += l[i];
    }
    const std::string path = programFolder_ + kThreadPageFile;
    WriteFileAtomic(path, page);
    return path;
}

} // namespace pw
