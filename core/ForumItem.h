#pragma once
// TForumItem: one forum message, owned by its TForumContent.

#include <cstdint>
#include <string>

namespace pw {

class TForumContent;

struct TForumItem {
    TForumContent* Owner = nullptr;
    std::int32_t ID = 0;
    std::int32_t ParentID = 0; // 0 for a thread starter
    std::uint8_t ItemType = 0; // 0 bug report, 1 comment, others unknown
    std::string Subject;
    std::string Severity;
    std::string Body;
    double Posted = 0.0;
    std::string Author;
    double LastActivity = 0.0; // thread starters: the newest Posted of the thread
};

} // namespace pw
