// The help pages the program ships: every topic the program opens has its page, every page is
// listed and reachable from the front page, and every link between them leads somewhere.

#include "system/HelpTopics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The build supplies the source folder, so the tests read the pages and code in the source tree.
// kHelp is built from this constant and must stay below it.
const fs::path kSource = PW_SOURCE_DIR;
const fs::path kHelp = kSource / "resources" / "program" / "help";

// Binary mode keeps the bytes as stored. A file that cannot be opened gives an empty string, not
// an error.
std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The iterator points into text and re, so both must outlive the loop; the results are copies and
// may be kept.
std::vector<std::string> AllMatches(const std::string& text, const std::regex& re, int group = 1) {
    std::vector<std::string> out;
    for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it)
        out.push_back((*it)[group].str());
    return out;
}

// Page file name -> its text.
std::map<std::string, std::string> Pages() {
    std::map<std::string, std::string> pages;
    // Subfolders are not entered, and the names keep their case, which makes the later lookups
    // case-sensitive.
    for (const auto& e : fs::directory_iterator(kHelp))
        if (e.is_regular_file()) pages[e.path().filename().string()] = Read(e.path());
    return pages;
}

// Returns the first title exactly as written, spaces included, or an empty string when the page
// has none.
std::string Title(const std::string& page) {
    std::smatch m;
    static const std::regex re("<title>([^<]*)</title>", std::regex::icase);
    return std::regex_search(page, m, re) ? m[1].str() : std::string();
}

// The name has to be the first attribute of the tag: an anchor written with href before name, or
// as an id, is not found.
std::set<std::string> Anchors(const std::string& page) {
    static const std::regex re(R"re(<a\s+name="([^"]+)")re", std::regex::icase);
    auto v = AllMatches(page, re);
    return {v.begin(), v.end()};
}

// Takes the href of whatever tag holds it, and an empty one too. The text is returned undecoded.
std::vector<std::string> Links(const std::string& page) {
    static const std::regex re(R"re(href="([^"]*)")re", std::regex::icase);
    return AllMatches(page, re);
}

bool IsExternal(const std::string& link) {
    return link.rfind("http://", 0) == 0 || link.rfind("https://", 0) == 0 || link.rfind("mailto:", 0) == 0;
}

} // namespace

TEST(HelpPagesTest, EveryTopicHasItsPageWithTheTitleTheContentsGiveIt) {
    const auto pages = Pages();
    std::set<std::string> names;
    for (const auto& t : pw::help::HelpTopics()) {
        SCOPED_TRACE(t.Name);
        EXPECT_TRUE(names.insert(t.Name).second) << "topic listed twice";
        const auto it = pages.find(std::string(t.Name) + ".htm");
        // Ends the test on failure, since the next line dereferences the iterator.
        ASSERT_NE(it, pages.end()) << "no page for this topic";
        EXPECT_EQ(Title(it->second), t.Title);
        // Compares addresses: the lookup must return the table's own entry, so the loop has to
        // take t by reference.
        EXPECT_EQ(pw::help::FindHelpTopic(t.Name), &t);
    }
    EXPECT_EQ(pw::help::FindHelpTopic("blexsyntax"), nullptr) << "topic names are exact";
    // A page that no topic names is a page the table forgot.
    for (const auto& [file, text] : pages) {
        SCOPED_TRACE(file);
        // Without this, size() - 4 would wrap around for a shorter name. It also demands at least
        // one character before the extension.
        ASSERT_GT(file.size(), 4u);
        EXPECT_EQ(file.substr(file.size() - 4), ".htm");
        EXPECT_NE(pw::help::FindHelpTopic(file.substr(0, file.size() - 4)), nullptr);
    }
}

TEST(HelpPagesTest, EveryLinkLeadsToAPageAndAnchorThatExist) {
    const auto pages = Pages();
    for (const auto& [file, text] : pages) {
        for (const std::string& link : Links(text)) {
            SCOPED_TRACE(file + " -> " + link);
            if (IsExternal(link)) continue;
            const auto hash = link.find('#');
            // "a.htm#part" splits into "a.htm" and "part". "#part" leaves an empty target, which
            // means the page that holds the link.
            const std::string target = hash == std::string::npos ? link : link.substr(0, hash);
            const std::string anchor = hash == std::string::npos ? std::string() : link.substr(hash + 1);
            // Pages link by bare names: nothing leaves the help folder, case is exact.
            EXPECT_EQ(target.find_first_of("/\\:"), std::string::npos);
            // Must stop the test here, because pages.at below throws for a missing page.
            ASSERT_TRUE(target.empty() || pages.count(target)) << "missing page";
            const std::string& linked = target.empty() ? text : pages.at(target);
            if (!anchor.empty()) {
                EXPECT_TRUE(Anchors(linked).count(anchor)) << "missing anchor";
            }
        }
    }
}

TEST(HelpPagesTest, EveryPageIsReachableFromTheFrontPage) {
    const auto pages = Pages();
    // A page enters this set when it is queued, not when it is read, so pages that link to each
    // other are queued once and the walk ends.
    std::set<std::string> seen{std::string(pw::help::kDefaultPage) + ".htm"};
    std::deque<std::string> todo(seen.begin(), seen.end());
    while (!todo.empty()) {
        const std::string page = todo.front();
        todo.pop_front();
        // A link to a missing page is reported by the link test; here it is passed over so that
        // pages.at does not throw.
        if (!pages.count(page)) continue;
        for (std::string link : Links(pages.at(page))) {
            // With no '#' find gives npos and substr keeps the whole link; "#part" becomes empty
            // and is dropped.
            link = link.substr(0, link.find('#'));
            if (!link.empty() && !IsExternal(link) && seen.insert(link).second) todo.push_back(link);
        }
    }
    for (const auto& [file, text] : pages)
        EXPECT_TRUE(seen.count(file)) << file << " cannot be reached from the contents";
}

// The table is the one place where topics are named: a topic written out anywhere else in the
// program would escape the checks above.
TEST(HelpPagesTest, TheProgramNamesTopicsOnlyThroughTheTable) {
    const std::set<std::string> tableFiles = {"system/HelpTopics.h", "system/HelpTopics.cpp"};
    // Matches quoted text within one line and steps over escaped quotes. It does not know C++, so
    // quoted words in comments count as well.
    const std::regex literal(R"re("((?:[^"\\\n]|\\.)*)")re");
    // A call whose argument list holds a string: "(args);" without braces in between.
    const std::regex helpCall(R"re(\b(ShowHelpTopic|ShowHelp|showHelp_?)\s*\(([^;{}]*)\)\s*;)re");
    std::size_t scanned = 0;
    for (const char* folder : {"base", "platform", "system", "core", "net", "ui", "dialogs", "forum", "app", "hook"}) {
        if (!fs::exists(kSource / folder)) continue;
        for (const auto& e : fs::recursive_directory_iterator(kSource / folder)) {
            const std::string ext = e.path().extension().string();
            if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
            // Forward slashes on all platforms, so that the path can match the entries of
            // tableFiles.
            const std::string rel = fs::relative(e.path(), kSource).generic_string();
            if (tableFiles.count(rel)) continue;
            ++scanned;
            const std::string text = Read(e.path());
            for (const std::string& s : AllMatches(text, literal)) {
                // The whole literal has to equal a topic name, with or without ".htm". A topic
                // word inside a longer message is not reported.
                const bool isTopic = std::any_of(pw::help::HelpTopics().begin(), pw::help::HelpTopics().end(),
                                                 [&](const auto& t) { return s == t.Name || s == std::string(t.Name) + ".htm"; });
                EXPECT_FALSE(isTopic) << rel << " names the topic \"" << s << "\": use its constant";
            }
            // Group 2 is the argument list. This catches what the check above cannot: a quoted
            // topic that the table does not have.
            for (const std::string& args : AllMatches(text, helpCall, 2))
                EXPECT_EQ(args.find('"'), std::string::npos) << rel << " opens help with a written-out topic: " << args;
        }
    }
    // If PW_SOURCE_DIR were wrong, all the folders would be skipped and the test would pass
    // without having read anything.
    EXPECT_GT(scanned, 0u);
}
