/*
 * Turns a forum message or an editor draft into an HTML page on disk, and a message into the
 * quoted text of a reply. The two page builders run each body line through MarkupLine and hand the
 * result to WriteMessagePage, which puts in the emoticons, adds the line breaks and saves. That
 * order matters: the style step escapes less-than signs, so image tags put in before it would show
 * up as text.
 */
#include "core/MessagePage.h"

#include "base/DateTime.h"
#include "base/SafeFile.h"
#include "base/TextUtil.h"
#include "core/ForumContent.h"
#include "core/MarkupTables.h"

#include <chrono>
#include <thread>

namespace pw {

namespace {

// An empty code would match without moving the scan on, so it is refused. pos must not lie beyond
// the end of upper, or compare throws; near the end compare sees only the bytes left, which cannot
// equal a longer code.
bool MatchesAt(const std::string& upper, std::size_t pos, const std::string& code) {
    return !code.empty() && upper.compare(pos, code.size(), code) == 0 && pos + code.size() <= upper.size();
}

// Codes begin with "[" or are "<" and hold neither inside, so two can never overlap: a scan from
// the front replaces exactly what a scan from the back would.
std::string Emoticons(const std::string& text) {
    // Codes are looked up in the folded copy but output is taken from text, so unmatched letters
    // keep their case. Both are read at the same index, which relies on UpperCase keeping the
    // length.
    const std::string upper = UpperCase(text);
    const auto& table = Emotions();
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const TEmotion* hit = nullptr;
        for (const TEmotion& e : table)
            if (MatchesAt(upper, i, e.Code)) {
                hit = &e;
                break;
            }
        if (hit) {
            out += std::string(R"(<img src=")") + kEmotionsFolder + hit->Image + R"(" alt=)" + hit->Alt + ">";
            i += static_cast<std::size_t>(hit->CodeLength);
        } else {
            out += text[i++];
        }
    }
    return out;
}

std::string MarkupLine(const std::string& line, const std::string& author) {
    // The "/ME" expansion writes [B] and [I] codes, so it has to run before codes are replaced.
    // The author's name in it then gets its less-than signs escaped as well.
    return ApplyStyleCodes(ExpandMeLine(line, author));
}

const char* const kHeaderOpen = R"(<b><font face="Courier new">)";

} // namespace

std::string ApplyStyleCodes(const std::string& line) {
    const std::string upper = UpperCase(line);
    const auto& table = StyleCodes();
    std::string out;
    out.reserve(line.size());
    std::size_t i = 0;
    while (i < line.size()) {
        const TStyleCode* hit = nullptr;
        for (const TStyleCode& s : table)
            if (MatchesAt(upper, i, s.Code)) {
                hit = &s;
                break;
            }
        if (hit) {
            out += hit->Html;
            i += hit->Code.size();
        } else {
            out += line[i++];
        }
    }
    return out;
}

std::string ExpandMeLine(const std::string& line, const std::string& name) {
    if (!StartsText("/ME", line)) return line;
    // For the name Ann, "/ME waves" gives "Ann", two spaces and "waves" between the codes:
    // substr(3) keeps the typed space next to the added one.
    return "[B][I]" + name + " " + line.substr(3) + "[/I][/B]";
}

std::string WriteMessagePage(const std::string& programFolder, const std::string& text,
                             const std::function<void()>& pause) {
    std::string page = "<html>\r\n<head>\r\n<title>Untitled Document</title>\r\n"
                       "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">\r\n"
                       "</head>\r\n<body>\r\n<font size=\"2\" face=\"verdana\">";
    for (const auto& line : SplitLines(Emoticons(text)))
        page += "\r\n" + line + "<br>";
    page += "\r\n</font>\r\n</body>\r\n</html>";
    const std::string path = programFolder + kMessagePageFile;
    for (int attempt = 1; attempt <= 31; ++attempt) {
        try {
            WriteFileAtomic(path, page);
            break;
        } catch (const std::exception&) {
            // The last failure leaves without pausing, so there are at most 30 pauses, about 3.3
            // seconds with the default sleep. The path is returned whether or not the page was
            // saved.
            if (attempt == 31) break;
            if (pause)
                pause();
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(110));
        }
    }
    return path;
}

std::string BuildMessageView(TForumContent& content, const TForumItem& item, const std::function<void()>& pause) {
    std::string text;
    if (item.ParentID != 0) {
        // A parent that is not found just leaves the header out.
        if (const TForumItem* p = content.FindItem(item.ParentID)) {
            text += std::string(kHeaderOpen) + "\r\n";
            text += "----- Original Message -----\r\n";
            // The header does not pass through MarkupLine, so author and subject are escaped here;
            // the emoticon step still sees them.
            text += "From&nbsp;&nbsp;&nbsp;&nbsp;: " + EscapeLessThan(p->Author) + "\r\n";
            text += "Sent&nbsp;&nbsp;&nbsp;&nbsp;: " + FormatDateTime(R"(dddd mmmm dd, yyyy "at" hh:nn:ss)", p->Posted) +
                    "\r\n";
            text += "Subject : " + EscapeLessThan(p->Subject) + "\r\n";
            text += "</font></b>\r\n\r\n";
        }
    }
    content.MarkRead(item.ID);
    for (const auto& line : SplitLines(item.Body))
        text += MarkupLine(line, item.Author) + "\r\n";
    return WriteMessagePage(content.ProgramFolder(), text, pause);
}

std::string BuildPreview(const std::string& programFolder, const std::string& author, const std::string& text,
                         const std::function<void()>& pause) {
    std::string page = std::string(kHeaderOpen) + "\r\n----- Preview -----\r\n"
                       "Hit the preview button again to return to edit mode...<br><br>\r\n</font></b>\r\n\r\n";
    for (const auto& line : SplitLines(text))
        page += MarkupLine(line, author) + "\r\n";
    return WriteMessagePage(programFolder, page, pause);
}

TReplyText ReplyText(const TForumItem& item) {
    TReplyText r;
    // A subject that already starts with the prefix is kept, so a chain of replies does not stack
    // them.
    r.Subject = StartsText("RE:", item.Subject) ? item.Subject : "Re: " + item.Subject;
    for (const auto& line : SplitLines(item.Body))
        r.Text += "> " + line + "\r\n";
    r.Text += "\r\n";
    return r;
}

} // namespace pw
