/*
 * Carries out one admin command against the store and reports by text and exit code. RunAdmin
 * reads the options, opens the database and hands the remaining words to Run, which compares the
 * command name, checks the arguments and calls the store. Results go to out and complaints to err.
 * The exit code is 0 for success, 1 when the work could not be done and 2 for wrong usage.
 */
#include "server/AdminCommand.h"

#include "base/TextUtil.h"
#include "base/WireLimits.h"
#include "server/AddressKey.h"
#include "server/ServerStore.h"
#include "server/TerminalText.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

namespace pw::server {

// The item limit is filled in from the constant, so the help follows when the default changes. A
// new command needs an entry here and a branch in Run.
std::string AdminUsage() {
    return "usage: popwarden-server admin [--database FILE|URI] COMMAND [ARGUMENTS]\n"
           "commands:\n"
           "  show                          version, server message and counts\n"
           "  set-version VERSION [PAGE]    newest version and its update page (a file, \"-\" for stdin)\n"
           "  set-message TEXT              the server message (one line)\n"
           "  list-poll-requests            poll requests awaiting approval\n"
           "  approve-poll REQUEST_ID       turn a poll request into a poll\n"
           "  reject-poll REQUEST_ID        drop a poll request\n"
           "  add-poll QUESTION ANSWER ANSWER [ANSWER...]\n"
           "  list-polls                    polls with their answers and votes\n"
           "  remove-poll POLL_ID           a poll with its votes\n"
           "  list-items                    shared blacklist items (type 0 caption, 1 URL)\n"
           "  list-cleaned-items            items the upgrade cleaned of line breaks and NULs\n"
           "  set-item-limit N              most shared blacklist items kept (default " +
               std::to_string(kDefaultSharedItemLimit) +
               ",\n"
               "                                what one download can carry to the program)\n"
           "  remove-item TYPE TEXT         a shared blacklist item (case is ignored)\n"
           "  remove-items-from ADDRESS     every shared item uploaded from the address (an IPv6\n"
           "                                address stands for its /64)\n"
           "  list-messages                 forum messages (ID, parent, author, subject, address)\n"
           "  remove-message ID             a forum message with its replies\n"
           "  remove-messages-from ADDRESS  every message posted from the address, with its replies\n"
           "  prune-forum DAYS              every thread without a message in the last DAYS days\n"
           "Text that clients sent is shown with control characters escaped (\\xNN).\n";
}

namespace {

// Client text on one line, never acting on the terminal.
std::string Shown(const std::string& s) {
    // Text that came from clients has to pass through here before it is printed, also in a new
    // listing.
    return TerminalText(s);
}

// Accepts positive numbers only, so "0", "-3" and "abc" fail. On failure id keeps its earlier
// value.
bool ReadId(const std::string& s, std::int64_t& id) {
    auto v = TryStrToInt(s);
    if (!v || *v <= 0) return false;
    id = *v;
    return true;
}

// The arguments in a do not include the command name. Each branch checks its arguments before it
// touches the store, so a usage error changes nothing.
int Run(TServerStore& store, const std::string& command, const std::vector<std::string>& a, std::istream& in,
        std::ostream& out, std::ostream& err) {
    // Returns the exit code as well, so a branch can complain and leave in one statement.
    auto usage = [&] {
        err << "wrong arguments for " << command << "\n" << AdminUsage();
        return 2;
    };
    std::int64_t id = 0;
    if (command == "show") {
        out << "version: " << Shown(store.Info(InfoVersion).value_or("(none)")) << "\n"
            << "message: " << Shown(store.Info(InfoServerMessage).value_or("")) << "\n"
            << "blacklist items: " << store.BlacklistItems().size() << " (at most " << store.ItemLimit() << ")\n"
            << "blacklist item text: " << store.SharedTextBytes() << " bytes\n"
            << "messages: " << store.Messages().size() << "\n"
            << "forum text: " << store.ForumTextBytes() << " bytes\n"
            << "polls: " << store.Polls().size() << "\n"
            << "poll requests: " << store.PollRequests().size() << "\n";
        return 0;
    }
    if (command == "set-version") {
        // The version has to be one line that is not blank; the page argument may be left out.
        if (a.empty() || a.size() > 2 || Trim(a[0]).empty() || a[0].find_first_of("\r\n") != std::string::npos)
            return usage();
        // The page is read in full before anything is stored, so an unreadable file leaves both
        // the old version and the old page in place.
        std::string page;
        if (a.size() == 2) {
            if (a[1] == "-") {
                page.assign(std::istreambuf_iterator<char>(in), {});
            } else {
                std::ifstream f(a[1], std::ios::binary);
                if (!f) {
                    err << "cannot read " << a[1] << "\n";
                    return 1;
                }
                page.assign(std::istreambuf_iterator<char>(f), {});
            }
            // Stored before the version, so a reader who sees the new version finds its page
            // already there. Without a page argument the earlier page stays.
            store.SetInfo(InfoUpdatePage, page);
        }
        store.SetInfo(InfoVersion, Trim(a[0]));
        return 0;
    }
    if (command == "set-message") {
        // An empty text is allowed here and clears the message; only line breaks are refused.
        if (a.size() != 1 || a[0].find_first_of("\r\n") != std::string::npos) return usage();
        store.SetInfo(InfoServerMessage, a[0]);
        return 0;
    }
    if (command == "list-poll-requests") {
        for (const auto& r : store.PollRequests()) {
            out << r.ID << "\t" << Shown(r.Peer) << "\t" << Shown(r.Question) << "\n";
            for (const auto& answer : r.Answers)
                out << "\t- " << Shown(answer) << "\n";
        }
        return 0;
    }
    if (command == "approve-poll") {
        if (a.size() != 1 || !ReadId(a[0], id)) return usage();
        // An empty result means that no request with this id is waiting, for example because it
        // was approved or rejected earlier.
        auto poll = store.ApprovePollRequest(id, NowDateTime());
        if (!poll) {
            err << "no poll request " << id << "\n";
            return 1;
        }
        out << "poll " << *poll << " added\n";
        return 0;
    }
    if (command == "reject-poll") {
        if (a.size() != 1 || !ReadId(a[0], id)) return usage();
        if (!store.RejectPollRequest(id)) {
            err << "no poll request " << id << "\n";
            return 1;
        }
        return 0;
    }
    if (command == "add-poll") {
        // Three words at least: the question and two answers.
        if (a.size() < 3) return usage();
        // The question and the answers follow the same rule, and one bad word refuses the whole
        // poll before anything is stored.
        for (const auto& s : a)
            if (Trim(s).empty() || s.find_first_of("\r\n") != std::string::npos) return usage();
        out << "poll " << store.AddPoll(a[0], {a.begin() + 1, a.end()}, NowDateTime()) << " added\n";
        return 0;
    }
    if (command == "list-polls") {
        for (const auto& p : store.Polls()) {
            out << p.PollID << "\t" << Shown(p.Question) << "\n";
            for (const auto& answer : p.Answers)
                out << "\t" << answer.AnswerID << "\t" << answer.Votes << "\t" << Shown(answer.Text) << "\n";
        }
        return 0;
    }
    if (command == "remove-poll") {
        if (a.size() != 1 || !ReadId(a[0], id)) return usage();
        if (!store.RemovePoll(id)) {
            err << "no poll " << id << "\n";
            return 1;
        }
        return 0;
    }
    if (command == "list-items") {
        for (const auto& item : store.BlacklistItems())
            out << item.Type << "\t" << Shown(item.Text) << "\t" << Shown(item.Uploader) << "\n";
        return 0;
    }
    if (command == "list-cleaned-items") {
        for (const auto& c : store.CleanedItems())
            out << c.ItemID << "\t" << c.Type << "\t" << Shown(c.Original) << "\t"
                << (c.Cleaned.empty() ? std::string("(removed)") : Shown(c.Cleaned)) << "\n";
        return 0;
    }
    if (command == "set-item-limit") {
        if (a.size() != 1 || !ReadId(a[0], id)) return usage();
        // A limit above the default is stored all the same. The note is only a warning, and the
        // exit code stays 0.
        store.SetItemLimit(id);
        if (id > kDefaultSharedItemLimit)
            out << "note: a download of more than " << kDefaultSharedItemLimit
                << " items is more than the program accepts in one reply\n";
        return 0;
    }
    if (command == "remove-item") {
        // The type comes first on the command line, while the store takes the text first.
        if (a.size() != 2 || (a[0] != "0" && a[0] != "1")) return usage();
        if (!store.RemoveBlacklistItem(a[1], a[0] == "1" ? 1 : 0)) {
            err << "no such item\n";
            return 1;
        }
        return 0;
    }
    if (command == "list-messages") {
        for (const auto& m : store.Messages())
            out << m.ID << "\t" << m.ParentID << "\t" << Shown(m.Author) << "\t" << Shown(m.Subject) << "\t"
                << Shown(m.Peer) << "\n";
        return 0;
    }
    if (command == "remove-message") {
        if (a.size() != 1 || !ReadId(a[0], id)) return usage();
        // Refused here with a message of its own. The store would return 0 for the root, which
        // would read as a message that does not exist.
        if (id == TServerStore::RootMessageID) {
            err << "the forum's root message stays\n";
            return 1;
        }
        // The count includes the replies, so 1 means a message without any, and 0 means the id was
        // not found.
        int removed = store.RemoveMessage(id);
        if (removed == 0) {
            err << "no message " << id << "\n";
            return 1;
        }
        out << removed << " messages removed\n";
        return 0;
    }
    if (command == "remove-items-from" || command == "remove-messages-from") {
        // A blank address is refused because records without a known address are stored under an
        // empty key, and a blank would match them all.
        if (a.size() != 1 || Trim(a[0]).empty()) return usage();
        // Records are stored under the same kind of key, so any address from a /64 removes what
        // the whole /64 sent.
        const std::string key = AddressKey(Trim(a[0]));
        const int removed = command == "remove-items-from" ? store.RemoveBlacklistItemsFrom(key)
                                                           : store.RemoveMessagesFrom(key);
        // Removing nothing is a success here, unlike the commands that name a single record.
        out << removed << (command == "remove-items-from" ? " items" : " messages") << " removed\n";
        return 0;
    }
    if (command == "prune-forum") {
        if (a.size() != 1 || !ReadId(a[0], id)) return usage();
        // Times are counted in days, so subtracting 30 gives the same moment 30 days ago.
        out << store.RemoveThreadsBefore(NowDateTime() - static_cast<double>(id)) << " messages removed\n";
        return 0;
    }
    // The name is escaped too, since it is echoed to the terminal.
    err << "unknown command " << Shown(command) << "\n" << AdminUsage();
    return 2;
}

} // namespace

int RunAdmin(const std::vector<std::string>& args, const std::string& defaultDatabase, std::istream& in,
             std::ostream& out, std::ostream& err) {
    std::string database = defaultDatabase;
    std::size_t i = 0;
    // Options are read only before the command, so a later word that starts with "--" reaches the
    // command as an argument, such as the text of a message.
    while (i < args.size() && args[i].starts_with("--")) {
        if (args[i] == "--help") {
            out << AdminUsage();
            return 0;
        }
        // A "--database" with no word after it fails this test and is reported as an unknown
        // option. If the option is repeated, the last one counts.
        if (args[i] == "--database" && i + 1 < args.size()) {
            database = args[i + 1];
            i += 2;
            continue;
        }
        err << "unknown option " << args[i] << "\n" << AdminUsage();
        return 2;
    }
    if (i >= args.size()) {
        err << AdminUsage();
        return 2;
    }
    std::string command = args[i];
    // The command itself is skipped: for "set-message hello" rest holds just "hello".
    std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
    try {
        // The owner has to outlive Run, which works on a plain reference.
        auto opened = OpenServerStore(database);
        TServerStore& store = *opened;
        return Run(store, command, rest, in, out, err);
    } catch (const std::exception& e) {
        err << "error: " << e.what() << "\n";
        return 1;
    }
}

} // namespace pw::server
