// Any bytes as the forum text, the poll list and the vote counts the server sends (split at
// the first two NUL bytes), through everything the forum window does with them: the messages,
// the thread tree and its order, the thread page, the polls and the poll shown first.
#include "FuzzFile.h"
#include "core/FieldText.h"
#include "core/ForumContent.h"
#include "core/Polls.h"
#include "core/ThreadTree.h"

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    const std::size_t a = all.find('\0');
    const std::size_t b = a == std::string_view::npos ? a : all.find('\0', a + 1);
    const std::string_view forum = all.substr(0, a);
    const std::string_view polls = a == std::string_view::npos ? std::string_view() : all.substr(a + 1, b - a - 1);
    const std::string_view votes = b == std::string_view::npos ? std::string_view() : all.substr(b + 1);

    pw::FieldInt(forum);
    pw::FieldReal(forum, 0.0);
    pw::FieldDate(forum, 1.0);

    static const std::string folder = pw::fuzz::Folder() + "/";
    try {
        pw::TForumContent content(folder);
        content.SetRawData(std::string(forum));
        content.Parse();
        pw::TThreadTree tree;
        content.FillTree(tree);
        content.OrderThreads(tree);
        content.BuildThreadPage(tree);
    } catch (const std::exception&) {
        // A designed refusal (a page that cannot be saved) is no finding.
    }
    try {
        pw::TPolls list;
        list.SetPollData(std::string(polls));
        list.SetVoteData(std::string(votes));
        list.Parse();
        const int shown = list.DefaultPollIndex(40000.0);
        if (shown >= 0 && shown < list.Count()) list.Items(shown);
    } catch (const std::exception&) {
    }
    return 0;
}
