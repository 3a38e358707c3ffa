#pragma once
// A forum message as a page: style codes, "/ME" lines and emoticons become HTML, written to
// "msgdata.dat" for the message view and the editor's preview; and the text a reply starts with.

#include <functional>
#include <string>

namespace pw {

class TForumContent;
struct TForumItem;

inline constexpr const char* kMessagePageFile = "msgdata.dat";

std::string ApplyStyleCodes(const std::string& line);
std::string ExpandMeLine(const std::string& line, const std::string& name);

// Writes the page and returns the full path of "msgdata.dat" in `programFolder`. A failed save
// is tried again after `pause` (a little over 100 ms), 31 attempts in all, then given up silently.
std::string WriteMessagePage(const std::string& programFolder, const std::string& text,
                             const std::function<void()>& pause = {});

// The message view of `item` (marks it read); the page path.
std::string BuildMessageView(TForumContent& content, const TForumItem& item, const std::function<void()>& pause = {});
// The editor's preview of `text` by `author`; the page path.
std::string BuildPreview(const std::string& programFolder, const std::string& author, const std::string& text,
                         const std::function<void()>& pause = {});

struct TReplyText {
    std::string Subject;
    std::string Text;
};
TReplyText ReplyText(const TForumItem& item);

} // namespace pw
