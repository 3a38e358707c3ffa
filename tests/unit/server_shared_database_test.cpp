// Two real server processes on one PostgreSQL database, many clients at once through both.

#include "server/ServerStore.h"
#include "support/ServerProcess.h"
#include "support/ServerExchange.h"
#include "support/ServerReplies.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <thread>

namespace pw::server {
namespace {

using pw::test::CountedLines;
using pw::test::Frame;
using Lines = std::vector<std::string>;

// One exchange from a loopback address of its own, so the server sees a client of its own.
std::string ExchangeFrom(const std::string& source, unsigned short port, const std::string& request) {
    return pw::test::Exchange(port, request, source);
}

TEST(SharedDatabase, TwoServersTakeEveryUploadAndVoteExactlyOnce) {
    pw::test::TestDatabase db("postgres");
    PW_SKIP_WITHOUT(db);
    std::int64_t poll = 0;
    {
        auto store = OpenServerStore(db.Name());
        poll = store->AddPoll("Which one?", {"A", "B", "C"}, 46000.0);
    }
    pw::test::ServerProcess first(db.Name(), {"--idle-timeout", "10000"});
    pw::test::ServerProcess second(db.Name(), {"--idle-timeout", "10000"});
    const unsigned short ports[] = {first.Port(), second.Port()};

    constexpr int kClients = 200;
    std::atomic<int> uploadsAcknowledged{0}, votesAccepted{0}, failures{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            const std::string source = "127.0." + std::to_string(1 + c / 250) + "." + std::to_string(2 + c % 250);
            const unsigned short port = ports[c % 2];
            try {
                // Its own item, and one that every client uploads.
                auto up = CountedLines(ExchangeFrom(
                    source, port,
                    Frame({"STORE REQUEST", "client" + std::to_string(c), "item " + std::to_string(c), "0",
                           "Shared Item", "1"})));
                if (!up.empty() && up[0] == "REQUEST BLACKLIST") ++uploadsAcknowledged;
                auto vote = CountedLines(ExchangeFrom(
                    source, ports[(c + 1) % 2],
                    Frame({"VOTE", std::to_string(poll), std::to_string(1 + c % 3), "reason " + std::to_string(c)})));
                if (!vote.empty() && vote[0] == "SUCCESS") ++votesAccepted;
                // A second vote from the same address through the other server is refused.
                auto again = CountedLines(ExchangeFrom(
                    source, port, Frame({"VOTE", std::to_string(poll), "1", ""})));
                if (again.empty() || again[0] != "FAILED") ++failures;
            } catch (const std::exception&) {
                ++failures;
            }
        });
    }
    for (auto& t : clients)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(uploadsAcknowledged.load(), kClients);
    EXPECT_EQ(votesAccepted.load(), kClients);

    auto store = OpenServerStore(db.Name());
    std::map<std::string, int> seen;
    for (const auto& item : store->BlacklistItems())
        ++seen[item.Text + "/" + std::to_string(item.Type)];
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kClients + 1));
    for (const auto& [text, count] : seen)
        EXPECT_EQ(count, 1) << text;
    EXPECT_EQ(seen.count("Shared Item/1"), 1u);
    int votes = 0;
    for (const auto& p : store->Polls())
        if (p.PollID == poll)
            for (const auto& a : p.Answers)
                votes += a.Votes;
    EXPECT_EQ(votes, kClients);

    // Both servers answer the download from the same data: neither serves a stale cached reply.
    const auto a = CountedLines(ExchangeFrom("127.0.0.1", first.Port(), Frame({"RETRIEVE REQUEST"})));
    const auto b = CountedLines(ExchangeFrom("127.0.0.1", second.Port(), Frame({"RETRIEVE REQUEST"})));
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.size(), 1u + 2u * (kClients + 1));
    store->AddBlacklistItems({{"added elsewhere", 0}}, "admin", 46001.0);
    EXPECT_EQ(CountedLines(ExchangeFrom("127.0.0.1", first.Port(), Frame({"RETRIEVE REQUEST"}))).size(), a.size() + 2);
}

} // namespace
} // namespace pw::server
