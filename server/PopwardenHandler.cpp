/*
 * Turns the lines of one request into reply bytes: HandleRequest picks a method by the first line,
 * the method checks its arguments and calls the store, and the outcome is wrapped in the reply
 * format of that command. Refusals the client can act on come back as ordinary replies, while
 * exceptions end in one catch block that sends a general text instead. The blacklist and archive
 * replies pass through Cached, which compares a generation number taken from the store. The cache
 * entries are shared between threads under cacheMutex_, and the write limiter has a lock of its
 * own.
 */
#include "server/PopwardenHandler.h"

#include "base/TextUtil.h"
#include "server/AddressKey.h"
#include "server/FieldFormat.h"
#include "server/ZipArchive.h"

#include <cstdio>
#include <exception>

namespace pw::server {

namespace {

TReplyBytes Share(std::string bytes) {
    return std::make_shared<const std::string>(std::move(bytes));
}

// Stored texts are single lines where the wire needs them to be.
bool HasLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

// Joins the half-open range [from, to) without a trailing break. An empty range gives an empty
// string, which is how a vote without reason lines gets an empty reason.
std::string JoinCRLF(const std::vector<std::string>& lines, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to; ++i) {
        if (i > from) out += "\r\n";
        out += lines[i];
    }
    return out;
}

} // namespace

TPopwardenHandler::TPopwardenHandler(TServerStore& store, TContentLimits limits) : store_(store), limits_(limits) {}

TReplyBytes TPopwardenHandler::FramingError(const std::string& reason) {
    return Share(ErrorReply(reason));
}

// The command is compared exactly, without trimming or case folding.
TReplyBytes TPopwardenHandler::HandleRequest(const std::vector<std::string>& lines, const std::string& peer) {
    if (lines.empty()) return Share(ErrorReply("Empty request"));
    const std::string& command = lines[0];
    try {
        // These four commands add to the store, so they take a token from the address's bucket
        // before their arguments are looked at; a malformed write costs a token too.
        const bool write =
            command == "STORE REQUEST" || command == "STORE MESSAGE" || command == "VOTE" || command == "REQUEST POLL";
        // Throwing, rather than returning a reply here, lets the catch block below choose the
        // failure format that fits the command.
        if (write && !writes_.Allow(AddressKey(peer))) throw std::runtime_error("too many writes from " + peer);
        // The generation is an argument, so it is read before Cached starts and therefore before
        // the data it stands for. Reading it after the build could label old data with a new
        // number and keep it in the cache.
        if (command == "RETRIEVE REQUEST")
            return Cached(blacklistCache_, store_.BlacklistGeneration(), &TPopwardenHandler::RetrieveBlacklists);
        if (command == ".VERO COMPLETE GET")
            return Cached(veroCache_, store_.VeroGeneration(), &TPopwardenHandler::VeroArchive);
        if (command == "STORE REQUEST") return Share(StoreBlacklists(lines, peer));
        if (command == "UPDATE INFO") return Share(UpdateInfo());
        if (command == "STORE MESSAGE") return Share(StoreMessage(lines, peer));
        if (command == "VOTE") return Share(Vote(lines, peer));
        if (command == "REQUEST POLL") return Share(RequestPoll(lines, peer));
        if (command == "RETRIEVE MESSAGE") return Share(ServerMessage());
    } catch (const std::exception& e) {
        // The exception text goes to stderr alone; the client gets the general text below.
        std::fprintf(stderr, "request \"%s\" failed: %s\n", command.c_str(), e.what());
        const std::string text = "The server could not process your request, please try again later.";
        // Each failure keeps the shape of the command's other replies: STORE MESSAGE repeats its
        // name where "OK" would follow, votes and poll requests start with FAILED, and UPDATE INFO
        // sends FAILED without a text, just as when no version is set.
        if (command == "STORE MESSAGE") return Share(CountedReply({"STORE MESSAGE", text}));
        if (command == "VOTE" || command == "REQUEST POLL") return Share(CountedReply({"FAILED", text}));
        if (command == "UPDATE INFO") return Share(CountedReply({"FAILED"}));
        return Share(ErrorReply(text));
    }
    return Share(ErrorReply("Unknown request"));
}

// Returns the stored reply while its generation matches, and otherwise calls the given method and
// keeps the result. Several threads may build the same reply at once; that costs work but does not
// block requests for the other cache. If the build throws, the old entry stays as it was.
TReplyBytes TPopwardenHandler::Cached(TCache& cache, std::uint64_t generation,
                                      std::string (TPopwardenHandler::*build)()) {
    {
        std::lock_guard lock(cacheMutex_);
        // A null pointer means nothing has been built yet. It has to be tested as well, because
        // Generation starts at 0 and the store's number could be equal to it.
        if (cache.Bytes && cache.Generation == generation) return cache.Bytes;
    }
    // Built outside the lock; the generation was read before the data, so a change made
    // meanwhile makes the next request build again.
    TReplyBytes bytes = Share((this->*build)());
    std::lock_guard lock(cacheMutex_);
    // A slow build must not replace a newer one. If one thread started at generation 5 and another
    // has already stored 6, then 6 <= 5 fails and the entry for 6 stays; the slow thread still
    // returns its own bytes.
    if (!cache.Bytes || cache.Generation <= generation) {
        cache.Generation = generation;
        cache.Bytes = bytes;
    }
    return bytes;
}

// Sends the command word and then two lines per item, text before type. Two items make 5 lines, so
// the reply starts with the count 5.
std::string TPopwardenHandler::RetrieveBlacklists() {
    auto items = store_.BlacklistItems();
    std::vector<std::string> lines;
    lines.reserve(items.size() * 2 + 1);
    lines.push_back("RETRIEVE REQUEST");
    for (auto& item : items) {
        lines.push_back(std::move(item.Text));
        // A type other than 1 goes out as "0", so the client sees just the two values that uploads
        // accept.
        lines.push_back(item.Type == 1 ? "1" : "0");
    }
    return CountedReply(lines);
}

// Expects the command, a user name and then pairs of text and type. Bad pairs are skipped and
// counted instead of failing the upload, so the good ones still reach the store.
std::string TPopwardenHandler::StoreBlacklists(const std::vector<std::string>& lines, const std::string& peer) {
    if (lines.size() < 2) return ErrorReply("No user name given");
    std::string user = Trim(lines[1]);
    if (user.size() > limits_.MaxNameLength) return ErrorReply("User name too long");
    // The length is checked after trimming, and a blank name is replaced, so the texts and the
    // source note below have a name to show.
    if (user.empty()) user = "Anonymous";
    std::vector<TBlacklistItem> items;
    int rejected = 0;
    // A last line without its type line is ignored, as the client does.
    for (std::size_t i = 2; i + 1 < lines.size(); i += 2) {
        const std::string& text = lines[i];
        const std::string& type = lines[i + 1];
        // An item holding a line break or NUL would split into lines on every download.
        if ((type != "0" && type != "1") || Trim(text).empty() || text.size() > limits_.MaxItemLength ||
            HoldsLineBreakOrNul(text)) {
            ++rejected;
            continue;
        }
        // The text is kept as sent, spaces included; the trimmed copy above served only to detect
        // blank items.
        items.push_back({text, type == "1" ? 1 : 0});
    }
    // Stays 0 when no pair was valid. The store is then not called, and the reply reports the
    // skipped items.
    int added = 0;
    if (!items.empty()) {
        // The limits travel with the items, so the store can hold them against its own totals in
        // the same call.
        TUploadRules rules;
        rules.PeerKey = AddressKey(peer);
        rules.ItemsPerDay = limits_.UploadItemsPerDay;
        rules.BytesPerDay = limits_.UploadBytesPerDay;
        rules.TextLimit = limits_.SharedTextBytes;
        // The source note holds the full peer address, while the quota goes by the address key,
        // which is shared by a whole IPv6 /64.
        const TAddResult result = store_.AddBlacklistItems(items, user + " (" + peer + ")", NowDateTime(), rules);
        // This refusal is tested before the daily quota and tells the user that nothing was
        // stored. OverText selects whether the sizes are given in bytes of text or in items.
        if (result.OverLimit) {
            const std::string held = result.OverText ? std::to_string(result.StoredBytes) + " bytes of text"
                                                     : std::to_string(result.Stored) + " items";
            const std::string most = result.OverText ? std::to_string(result.TextLimit) + " bytes"
                                                     : std::to_string(result.Limit);
            return CountedReply({"FAILED", "Sorry, " + user + "! The shared blacklists hold " + held +
                                               " and may hold at most " + most +
                                               ", so the server could not store your items. Please try again later."});
        }
        // The program keeps every item to be sent again; the ones stored now are known then.
        if (result.OverQuota)
            return CountedReply(
                {"FAILED", "Sorry, " + user + "! One address may add at most " +
                               std::to_string(limits_.UploadItemsPerDay) + " new items (" +
                               std::to_string(limits_.UploadBytesPerDay) +
                               " bytes of text) a day to the shared blacklists. The server stored " +
                               std::to_string(result.Added) + " of your new items now; please upload again tomorrow "
                                                              "for the other " +
                               std::to_string(result.LeftOver) + "."});
        added = result.Added;
    }
    // The received number includes the skipped items. With 5 pairs, one of them of type "2", and 3
    // new to the store, the text says 5 received and 3 new, and the next line adds that 1 was not
    // valid.
    std::string message = "Thank you, " + user + "! The server received " +
                          std::to_string(items.size() + static_cast<std::size_t>(rejected)) + " items; " +
                          std::to_string(added) + " of them were new and have been added to the shared blacklists.";
    if (rejected > 0) message += " " + std::to_string(rejected) + " items were not valid and have been skipped.";
    return CountedReply({"REQUEST BLACKLIST", message});
}

// The first reply line is the version and the page text follows, split into lines so that the
// count in front covers each one.
std::string TPopwardenHandler::UpdateInfo() {
    auto version = store_.Info(InfoVersion);
    std::string v = version ? Trim(*version) : std::string();
    // A break inside the version would push its tail into the page text and make the count too
    // small, so such a value is treated like a missing one.
    if (v.empty() || HasLineBreak(v)) return CountedReply({"FAILED"});
    std::vector<std::string> lines{v};
    for (auto& line : SplitLines(store_.Info(InfoUpdatePage).value_or("")))
        lines.push_back(std::move(line));
    return CountedReply(lines);
}

// Checks run from the form of the request to its content and then to the store's limits, and the
// first failure decides the reply. Nothing is stored before PostMessage.
std::string TPopwardenHandler::StoreMessage(const std::vector<std::string>& lines, const std::string& peer) {
    auto refuse = [](const std::string& why) { return CountedReply({"STORE MESSAGE", why}); };
    // Command, parent, author, type, severity, subject, at least "EOF".
    if (lines.size() < 7 || lines.back() != "EOF") return refuse("Malformed message, nothing was stored.");
    TForumMessage m;
    auto parent = TryStrToInt(Trim(lines[1]));
    auto type = TryStrToInt(Trim(lines[3]));
    // Parent 0 passes this check; whether a parent exists is for the store to say, through
    // NoParent.
    if (!parent || *parent < 0) return refuse("Malformed message, nothing was stored.");
    if (!type || (*type != 0 && *type != 1)) return refuse("Unknown message type, nothing was stored.");
    m.ParentID = *parent;
    m.ItemType = *type;
    m.Author = Trim(lines[2]);
    m.Severity = Trim(lines[4]);
    m.Subject = Trim(lines[5]);
    m.Body = TrimRight(JoinCRLF(lines, 6, lines.size() - 1));
    // Unlike an upload, a post needs a real name: a blank author is not replaced by "Anonymous",
    // and that name itself is refused.
    if (m.Author.empty() || SameText(m.Author, "Anonymous")) return refuse("Please set a user name before posting.");
    if (m.Subject.empty()) return refuse("Your message has no subject.");
    if (Trim(m.Body).empty()) return refuse("Your message is empty.");
    // Sizes are in bytes and are taken after trimming, so surrounding blanks do not count against
    // the author, subject or severity.
    if (m.Author.size() > limits_.MaxNameLength || m.Subject.size() > limits_.MaxSubjectLength ||
        m.Severity.size() > limits_.MaxSeverityLength || m.Body.size() > limits_.MaxBodyLength)
        return refuse("Your message is too long.");
    m.Posted = NowDateTime();
    m.Peer = peer;
    TPostRules rules;
    rules.PeerKey = AddressKey(peer);
    rules.PostsPerDay = limits_.PostsPerDay;
    rules.BytesPerDay = limits_.PostBytesPerDay;
    rules.ForumLimit = limits_.ForumTextBytes;
    rules.MaxMessages = limits_.ForumMessages;
    rules.MaxDepth = limits_.MaxReplyDepth;
    // There is no default case: Stored leaves the switch for the "OK" reply, and the other results
    // return their own refusal.
    switch (store_.PostMessage(m, rules).Result) {
    case EPostResult::Stored:
        break;
    case EPostResult::NoParent:
        return refuse("The message you replied to does not exist (anymore).");
    case EPostResult::OverQuota:
        return refuse("You have posted as much as one address may in a day (" + std::to_string(limits_.PostsPerDay) +
                      " messages, " + std::to_string(limits_.PostBytesPerDay) +
                      " bytes), so your message was not stored. Please try again tomorrow.");
    case EPostResult::ForumFull:
        return refuse("The forum is full, so your message was not stored. Please try again later.");
    }
    return CountedReply({"STORE MESSAGE", "OK"});
}

// Lines after the poll and answer numbers are the optional reason, joined again with CR LF.
std::string TPopwardenHandler::Vote(const std::vector<std::string>& lines, const std::string& peer) {
    auto refuse = [](const std::string& why) { return CountedReply({"FAILED", why}); };
    if (lines.size() < 3) return refuse("Malformed vote, it was not counted.");
    auto poll = TryStrToInt(Trim(lines[1]));
    auto answer = TryStrToInt(Trim(lines[2]));
    if (!poll || !answer) return refuse("Malformed vote, it was not counted.");
    std::string reason = Trim(JoinCRLF(lines, 3, lines.size()));
    if (reason.size() > limits_.MaxReasonLength) return refuse("Your reason is too long, the vote was not counted.");
    // One vote per address key: an IPv6 client has a /64 of addresses to vote from.
    switch (store_.AddVote(*poll, *answer, AddressKey(peer), reason, NowDateTime())) {
    case EVoteResult::Accepted:
        return CountedReply({"SUCCESS", "Thank you for voting!"});
    case EVoteResult::AlreadyVoted:
        return refuse("You've already voted in this poll!");
    case EVoteResult::UnknownPoll:
        return refuse("This poll does not exist (anymore).");
    case EVoteResult::UnknownAnswer:
        // Leads to the refusal after the switch, which also gives the function a return value on
        // every path.
        break;
    }
    return refuse("This poll has no such answer.");
}

// Blank answers are dropped before they are counted, so "Yes", an empty line and "No" make two
// answers and pass, while "Yes" and two empty lines do not.
std::string TPopwardenHandler::RequestPoll(const std::vector<std::string>& lines, const std::string& peer) {
    auto refuse = [](const std::string& why) { return CountedReply({"FAILED", why}); };
    std::string question = lines.size() > 1 ? Trim(lines[1]) : std::string();
    std::vector<std::string> answers;
    for (std::size_t i = 2; i < lines.size(); ++i) {
        std::string a = Trim(lines[i]);
        if (!a.empty()) answers.push_back(std::move(a));
    }
    if (question.empty()) return refuse("Your poll request has no question.");
    if (answers.size() < 2) return refuse("A poll needs at least 2 answers.");
    if (question.size() > limits_.MaxQuestionLength || answers.size() > limits_.MaxAnswers)
        return refuse("Your poll request is too large.");
    for (const auto& a : answers)
        if (a.size() > limits_.MaxAnswerLength) return refuse("Your poll request is too large.");
    // False is taken to mean that the day's quota is used up; other failures would have to arrive
    // as exceptions, which HandleRequest answers.
    if (!store_.AddPollRequest(question, answers, peer, NowDateTime(), limits_.PollRequestsPerDay))
        return refuse("You have requested as many polls as one address may in a day (" +
                      std::to_string(limits_.PollRequestsPerDay) + "). Please try again tomorrow.");
    return CountedReply({"SUCCESS", "Thank you! Your poll request has been received and will be added to the polls "
                                    "once it has been approved."});
}

// Writes eight values per message. Their order is the file's format, and the number given to the
// writer matches the Add calls in the loop, so change them together.
std::string TPopwardenHandler::ForumText() {
    TFieldWriter w(8);
    for (const auto& m : store_.Messages()) {
        w.Add(static_cast<long long>(m.ID));
        w.Add(static_cast<long long>(m.ParentID));
        w.Add(static_cast<long long>(m.ItemType));
        w.Add(m.Subject);
        w.Add(m.Severity);
        w.Add(m.Body);
        w.AddDate(m.Posted);
        w.Add(m.Author);
    }
    return w.Text();
}

// Writes one row for a poll and then one for each answer, all with the poll's number and dates.
// The 0 in the second place marks the question's row. A poll with two answers gives 3 rows of 5
// values.
std::string TPopwardenHandler::PollText() {
    TFieldWriter w(5);
    for (const auto& p : store_.Polls()) {
        w.Add(static_cast<long long>(p.PollID));
        w.Add(0LL);
        w.AddDate(p.Added);
        w.AddDate(p.SecondDate);
        w.Add(p.Question);
        for (const auto& a : p.Answers) {
            w.Add(static_cast<long long>(p.PollID));
            w.Add(static_cast<long long>(a.AnswerID));
            w.AddDate(p.Added);
            w.AddDate(p.SecondDate);
            w.Add(a.Text);
        }
    }
    return w.Text();
}

// Repeats the poll and answer numbers of PollText, so the counts can be matched to the texts.
// Answers without votes get a row as well.
std::string TPopwardenHandler::VoteText() {
    TFieldWriter w(3);
    for (const auto& p : store_.Polls()) {
        for (const auto& a : p.Answers) {
            w.Add(static_cast<long long>(p.PollID));
            w.Add(static_cast<long long>(a.AnswerID));
            w.Add(static_cast<long long>(a.Votes));
        }
    }
    return w.Text();
}

// Runs inside Cached, so the three texts are gathered and packed again only when the generation no
// longer matches.
std::string TPopwardenHandler::VeroArchive() {
    std::string zip = BuildZip({{"forum.dat", ForumText()}, {"polls.dat", PollText()}, {"votes.dat", VoteText()}});
    return StreamReply("vero.zip", zip);
}

// This reply has no line count, so a break inside the message would look like its end. Each CR and
// each LF becomes a space, so CR LF leaves two; a missing message is sent as an empty line.
std::string TPopwardenHandler::ServerMessage() {
    std::string message = store_.Info(InfoServerMessage).value_or("");
    for (char& c : message)
        if (c == '\r' || c == '\n') c = ' ';
    return LineReply(message);
}

} // namespace pw::server
