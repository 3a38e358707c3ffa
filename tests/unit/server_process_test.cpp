// Runs the real popwarden-server program and talks to it over TCP.

#include "server/ServerStore.h"
#include "support/ServerProcess.h"
#include "support/ServerExchange.h"
#include "support/ServerReplies.h"
#include "support/TempDir.h"

#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#include <asio.hpp>

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

namespace pw::server {
namespace {

using asio::ip::tcp;
using pw::test::CountedLines;
using pw::test::Exchange;
using pw::test::Frame;
using pw::test::ServerProcess;
using Lines = std::vector<std::string>;

// A client socket from the given loopback address (any 127.x.y.z reaches the server).
void ConnectFrom(tcp::socket& s, const std::string& from, unsigned short port) {
    // The socket must be open before bind, and bind must precede connect, or the system would pick
    // the source address. Port 0 lets it choose a free port.
    s.open(tcp::v4());
    s.bind({asio::ip::make_address(from), 0});
    s.connect({asio::ip::make_address("127.0.0.1"), port});
}

// Short idle time-out, so the tests of silent clients end quickly.
const std::vector<std::string> kQuick{"--idle-timeout", "1000"};

// Gives each test a directory and a database path, but no server: tests start it with options of
// their own, and one starts it twice on the same database. dir must stay before database, whose
// initialiser uses it.
class ServerProcessTest : public ::testing::Test {
  protected:
    pw::test::TempDir dir;
    std::string database = dir.file("server.db");
};

TEST_F(ServerProcessTest, ServesManyClientsAtOnceWhileOthersStall) {
    ServerProcess server(database, kQuick);
    asio::io_context io;
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), server.Port());

    // A client that connects and says nothing, and one that stops half-way.
    tcp::socket silent(io), partial(io);
    silent.connect(endpoint);
    partial.connect(endpoint);
    // Announces three lines and sends one, so the server has to keep waiting for the rest.
    asio::write(partial, asio::buffer(std::string("3\r\nVOTE\r\n")));

    // Owns the buffers of its asynchronous calls, since asio does not copy them. Each client is
    // held by pointer so that its address stays valid while the vector grows. done is set only
    // when the server closes the connection after its reply.
    struct Client {
        explicit Client(asio::io_context& io) : socket(io) {}
        tcp::socket socket;
        std::string request, reply;
        bool done = false;
    };
    constexpr int Count = 500;
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < Count; ++i) {
        auto c = std::make_unique<Client>(io);
        // Odd clients only read, even ones each store an item of their own, so reads and writes
        // overlap.
        c->request = i % 2 ? Frame({"RETRIEVE MESSAGE"})
                           : Frame({"STORE REQUEST", "user" + std::to_string(i), "item " + std::to_string(i), "1"});
        Client* raw = c.get();
        // Spread over addresses, as many users are: five at a time from each.
        raw->socket.open(tcp::v4());
        raw->socket.bind({asio::ip::make_address("127.0.1." + std::to_string(1 + i % 100)), 0});
        // Each step starts the next: connect, send, then read to the end of the stream. An error
        // breaks the chain and leaves done false, which the count of served clients reveals.
        raw->socket.async_connect(endpoint, [raw](const asio::error_code& ec) {
            if (ec) return;
            asio::async_write(raw->socket, asio::buffer(raw->request), [raw](const asio::error_code& ec2, std::size_t) {
                if (ec2) return;
                asio::async_read(
                    raw->socket, asio::dynamic_buffer(raw->reply),
                    [raw](const asio::error_code& ec3, std::size_t) { raw->done = ec3 == asio::error::eof; });
            });
        });
        clients.push_back(std::move(c));
    }
    // Returns when every chain has ended. The two stalled sockets have no asynchronous work, so
    // they do not hold it up.
    io.run();

    int served = 0;
    for (int i = 0; i < Count; ++i) {
        const Client& c = *clients[static_cast<std::size_t>(i)];
        if (!c.done) continue;
        if (i % 2) {
            EXPECT_EQ(c.reply, "Welcome to the Popwarden server!\r\n");
        } else {
            EXPECT_EQ(CountedLines(c.reply).at(0), "REQUEST BLACKLIST");
        }
        ++served;
    }
    EXPECT_EQ(served, Count);
    auto items = CountedLines(Exchange(server.Port(), Frame({"RETRIEVE REQUEST"})));
    // The 250 even clients stored one item each, and an item takes two lines: 500 lines and the
    // heading.
    EXPECT_EQ(items.size(), 1u + Count);

    // The idle time-out (1 s here) ends both: the silent one without a word, the other with a reason.
    std::string reply;
    asio::error_code ec;
    // Blocks until the server closes the connection. reply stays empty here, so the next read can
    // append to the same string.
    asio::read(silent, asio::dynamic_buffer(reply), ec);
    EXPECT_EQ(ec, asio::error::eof);
    EXPECT_EQ(reply, "");
    asio::read(partial, asio::dynamic_buffer(reply), ec);
    EXPECT_EQ(CountedLines(reply), (Lines{"ERROR", "Request timed out"}));
}

TEST_F(ServerProcessTest, OversizedAndMalformedRequestsGetAnErrorAndTheServerStays) {
    ServerProcess server(database, kQuick);
    // A count of zero is a complete frame to the framer; it is the server that answers it with
    // "Empty request".
    struct Case {
        std::string request;
        std::string error;
    } cases[] = {
        {"1000000000\r\n", "Request too large"},
        {"1\r\n" + std::string(10 * 1024 * 1024, 'x') + "\r\n", "Line too long"},
        {"three\r\nA\r\n", "Malformed line count"},
        {"0\r\n", "Empty request"},
        {Frame({"NO SUCH REQUEST"}), "Unknown request"},
    };
    // All requests go to one server process, so each also shows that it outlived the one before.
    for (const auto& c : cases)
        EXPECT_EQ(CountedLines(Exchange(server.Port(), c.request)), (Lines{"ERROR", c.error}));
    // The ZIP stream arrives whole.
    std::string name;
    auto entries =
        pw::test::UnzipAll(pw::test::StreamBody(Exchange(server.Port(), Frame({".VERO COMPLETE GET"})), &name));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(server.Signal(SIGTERM), 0) << "stops cleanly on SIGTERM";
}

TEST_F(ServerProcessTest, ExtraConnectionsBeyondTheCapAreClosed) {
    ServerProcess server(database, {"--idle-timeout", "1000", "--max-connections", "3"});
    asio::io_context io;
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), server.Port());
    std::vector<std::unique_ptr<tcp::socket>> held;
    // These three send nothing and simply occupy every slot.
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<tcp::socket>(io));
        held.back()->connect(endpoint);
    }
    // connect returns once the system has taken the connection, which may be before the server has
    // counted it. The wait must also stay well below the idle time-out of one second, which would
    // free the slots.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(Exchange(server.Port(), Frame({"RETRIEVE MESSAGE"})), "") << "over the cap";
    // Closing the sockets frees the slots, but the server needs a moment to notice.
    held.clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(Exchange(server.Port(), Frame({"RETRIEVE MESSAGE"})), "Welcome to the Popwarden server!\r\n");
}

// Clients that trickle bytes to hold connections, and one that floods writes, each from
// addresses of their own, while an ordinary client from another address is served.
TEST_F(ServerProcessTest, SlowAndFloodingClientsDoNotStarveOthers) {
    // Without the per-address cap the tricklers' 5 x 40 connections would take all 110 slots.
    ServerProcess server(database, {"--idle-timeout", "10000", "--request-timeout", "1500", "--max-connections", "110",
                                    "--max-per-address", "20", "--write-burst", "5", "--writes-per-minute", "1"});
    asio::io_context io;
    std::vector<std::unique_ptr<tcp::socket>> slow;
    // Counts, for each source address, the connections that were kept until the request time-out
    // answered them.
    std::map<std::string, int> accepted;
    for (int a = 0; a < 5; ++a)
        for (int k = 0; k < 40; ++k) {
            slow.push_back(std::make_unique<tcp::socket>(io));
            ConnectFrom(*slow.back(), "127.0.0." + std::to_string(2 + a), server.Port());
            asio::error_code ec;
            // The error is ignored because the server may already have closed a connection over
            // the cap.
            asio::write(*slow.back(), asio::buffer(std::string("2\r\nSTORE MESSAGE\r\n")), ec);
        }
    // Written only by the thread below and read only after its join, so no lock is needed.
    struct Flood {
        int stored = 0, refused = 0;
    } flood;
    // Runs beside the trickle, so the ordinary requests have to be served while the slow
    // connections are still held.
    std::thread others([&] {
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(Exchange(server.Port(), Frame({"RETRIEVE MESSAGE"}), "127.0.0.9"),
                      "Welcome to the Popwarden server!\r\n")
                << "ordinary request " << i;
        // With a burst of 5 and one more write a minute, 5 of the 50 are stored and 45 refused, as
        // long as the loop takes less than a minute.
        for (int i = 0; i < 50; ++i) {
            auto reply = CountedLines(Exchange(
                server.Port(), Frame({"STORE REQUEST", "flood", "item " + std::to_string(i), "1"}), "127.0.0.8"));
            (reply.at(0) == "REQUEST BLACKLIST" ? flood.stored : flood.refused)++;
        }
        // The allowance belongs to an address: this write passes although the flooding address has
        // used up its own.
        EXPECT_EQ(CountedLines(Exchange(server.Port(), Frame({"STORE REQUEST", "other", "own item", "1"}), "127.0.0.9"))
                      .at(0),
                  "REQUEST BLACKLIST")
            << "another address still writes";
    });
    // A byte every 300 ms keeps each far under the idle time-out: only the limit on the whole
    // request can end them, and the server must have ended every one before the trickle ends.
    std::vector<bool> answeredEarly(slow.size());
    // Twelve rounds of 300 ms last about 3.6 s, well past the request time-out of 1.5 s and well
    // short of the idle time-out of 10 s. The bytes hold no line end, so the request never
    // completes.
    for (int round = 0; round < 12; ++round) {
        for (std::size_t k = 0; k < slow.size(); ++k) {
            asio::error_code ec;
            asio::write(*slow[k], asio::buffer("a", 1), ec);
            // Refused at once, or answered while still trickling.
            if (ec || slow[k]->available(ec) > 0) answeredEarly[k] = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    others.join();
    EXPECT_EQ(flood.stored, 5);
    EXPECT_EQ(flood.refused, 45);

    for (std::size_t k = 0; k < slow.size(); ++k) {
        std::string reply;
        asio::error_code ec;
        // The error is not checked, since a refused connection may end in a reset instead of a
        // plain close.
        asio::read(*slow[k], asio::dynamic_buffer(reply), ec);
        EXPECT_TRUE(answeredEarly[k]) << "connection " << k;
        // An empty reply means a connection refused by the cap for its address; any other must
        // carry the time-out message.
        if (!reply.empty()) {
            EXPECT_EQ(CountedLines(reply), (Lines{"ERROR", "Request timed out"}));
            ++accepted[slow[k]->local_endpoint(ec).address().to_string()];
        }
    }
    for (int a = 0; a < 5; ++a)
        EXPECT_EQ(accepted["127.0.0." + std::to_string(2 + a)], 20) << "connections kept from one address";
}

TEST_F(ServerProcessTest, KillDuringWritesLeavesTheDatabaseWhole) {
    // Items whose upload the server confirmed. All writer threads add to it under the mutex.
    std::set<std::string> acknowledged;
    std::mutex mutex;
    {
        // The large burst keeps the write limit from refusing uploads, which would end the writers
        // early.
        ServerProcess server(database, {"--idle-timeout", "1000", "--write-burst", "1000000"});
        std::atomic<bool> stop{false};
        std::vector<std::thread> writers;
        for (int w = 0; w < 8; ++w) {
            writers.emplace_back([&, w] {
                for (int round = 0; !stop; ++round) {
                    Lines request{"STORE REQUEST", "writer"};
                    std::vector<std::string> texts;
                    // Thread, round and index make each text unique, such as "w3 r7 i12", so none
                    // is dropped as a duplicate.
                    for (int i = 0; i < 50; ++i) {
                        texts.push_back("w" + std::to_string(w) + " r" + std::to_string(round) + " i" +
                                        std::to_string(i));
                        request.push_back(texts.back());
                        request.push_back("0");
                    }
                    try {
                        std::string reply = Exchange(server.Port(), Frame(request));
                        // No confirmation, as when the server dies before answering, ends this
                        // writer without recording the batch.
                        if (reply.find("REQUEST BLACKLIST") == std::string::npos) return;
                        std::lock_guard lock(mutex);
                        // Recorded only after the reply has arrived. A batch that was stored but
                        // not yet confirmed is therefore missing here, which the checks below
                        // allow for.
                        acknowledged.insert(texts.begin(), texts.end());
                    } catch (const std::exception&) {
                        return;
                    }
                }
            });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        // SIGKILL gives the server no chance to finish or tidy up, and it strikes while the
        // writers are still sending.
        server.Signal(SIGKILL);
        stop = true;
        for (auto& t : writers)
            t.join();
    }
    // Without a confirmed upload the comparison below would pass without checking anything.
    ASSERT_FALSE(acknowledged.empty());
    {
        auto store = OpenServerStore(database);
        EXPECT_TRUE(store->IntegrityOk());
        std::set<std::string> stored;
        for (const auto& item : store->BlacklistItems())
            stored.insert(item.Text);
        for (const auto& text : acknowledged)
            ASSERT_TRUE(stored.count(text)) << "acknowledged but lost: " << text;
    }
    // And the server starts again on it.
    ServerProcess again(database, kQuick);
    auto items = CountedLines(Exchange(again.Port(), Frame({"RETRIEVE REQUEST"})));
    // A lower bound, because unconfirmed batches may have been stored too. Each item takes two
    // lines after the heading.
    EXPECT_GE(items.size(), 1 + 2 * acknowledged.size());
}

} // namespace
} // namespace pw::server

namespace pw::server {
namespace {

// A thousand clients sending 16 MiB requests at once used to make the server hold 16 GiB.
TEST_F(ServerProcessTest, LargeRequestsAtOnceAreHeldToTheBudgetWhileSmallOnesAreServed) {
    // The budget is 1 MiB: two uploads of about 400 KB fit in it, a third would bring the total to
    // about 1.2 MB.
    ServerProcess server(database, {"--idle-timeout", "5000", "--max-buffered-bytes", "1048576"});
    asio::io_context io;
    // Unfinished uploads of 400 KB each, from addresses of their own.
    std::string part = "200000\r\nSTORE REQUEST\r\nbig\r\n";
    // Each pass adds two lines and 32 bytes, so about 25000 lines are sent of the 200000 announced
    // and the request stays unfinished.
    while (part.size() < 400000)
        part += "*an item of a large upload*\r\n0\r\n";
    std::vector<std::unique_ptr<tcp::socket>> large;
    for (int i = 0; i < 4; ++i) {
        large.push_back(std::make_unique<tcp::socket>(io));
        ConnectFrom(*large.back(), "127.0.2." + std::to_string(i + 1), server.Port());
        asio::write(*large.back(), asio::buffer(part));
        // The pause fixes the order in which the uploads claim the budget, so it is known which
        // two are refused.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The ones past the budget are told so at once; the first two wait for the rest of their request.
    std::vector<std::string> answers;
    // Goes from the last connection to the first. The two refused ones may take up to five seconds
    // to answer; the first two are then only checked for waiting data, with no delay, before their
    // idle time-out could produce a reply.
    for (auto it = large.rbegin(); it != large.rend(); ++it) {
        pollfd p{(*it)->native_handle(), POLLIN, 0};
        std::string got(256, '\0');
        asio::error_code ec;
        got.resize(::poll(&p, 1, answers.size() < 2 ? 5000 : 0) > 0 ? (*it)->read_some(asio::buffer(got), ec) : 0);
        // Inserting at the front restores the order in which the connections were made.
        answers.insert(answers.begin(), got);
    }
    EXPECT_EQ(answers, (Lines{"", "", "2\r\nERROR\r\nServer busy, please try again later\r\n",
                              "2\r\nERROR\r\nServer busy, please try again later\r\n"}));
    EXPECT_EQ(Exchange(server.Port(), Frame({"RETRIEVE MESSAGE"}), "127.0.2.9"), "Welcome to the Popwarden server!\r\n");
    // The two held uploads leave roughly 248 KB of the budget, enough for a message of 60000
    // bytes.
    const std::string post = Frame({"STORE MESSAGE", "0", "Alice", "1", "Low", "Hello", std::string(60000, 'h'), "EOF"});
    EXPECT_EQ(CountedLines(Exchange(server.Port(), post, "127.0.2.10")), (Lines{"STORE MESSAGE", "OK"}));
}

// The package's service reads its settings from a file the administrator edits.
TEST_F(ServerProcessTest, ASettingsFileSetsTheOptionsAndABadOneStopsTheStart) {
    // Has a comment, a blank line, blanks around the equals sign and blanks around a whole
    // setting.
    dir.write("server.conf", "# popwarden-server\n\nmax-per-address = 1\n  idle-timeout=1500  \n");
    ServerProcess server(database, {"--config", dir.file("server.conf")});
    asio::io_context io;
    tcp::socket held(io);
    // Takes the only connection allowed from this address, so the next one from it gets no reply
    // while another address is served.
    ConnectFrom(held, "127.0.3.1", server.Port());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(Exchange(server.Port(), Frame({"RETRIEVE MESSAGE"}), "127.0.3.1"), "") << "one connection an address";
    EXPECT_EQ(Exchange(server.Port(), Frame({"RETRIEVE MESSAGE"}), "127.0.3.2"), "Welcome to the Popwarden server!\r\n");

    // says is the part of the message after the file's path. A setting with an unknown name is
    // reported with leading dashes, in the form it would have on the command line.
    struct Case {
        const char* text;
        const char* says;
    } cases[] = {
        {"max-per-address = many\n", "bad value for max-per-address: many"},
        {"adress = 0.0.0.0\n", "bad argument: --adress"},
        {"port\n", "line 1 is not \"name = value\""},
        {"config = /etc/other.conf\n", "a configuration file cannot name another one"},
    };
    for (const Case& c : cases) {
        dir.write("bad.conf", c.text);
        int err[2];
        ASSERT_EQ(pipe(err), 0);
        const pid_t pid = pw::test::SpawnProgram(
            {pw::test::ServerBinary(), "--port", "0", "--database", database, "--config", dir.file("bad.conf")}, -1,
            err[1]);
        // The parent must close its copy of the write end, or read would never see the end of the
        // stream and the loop would hang.
        close(err[1]);
        ASSERT_GT(pid, 0);
        std::string said;
        char buf[512];
        // Reads to the end before waiting for the child, which could otherwise block on a full
        // pipe while the parent waits for it to exit.
        for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;)
            said.append(buf, static_cast<std::size_t>(n));
        close(err[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        // The program must end by itself with status 2; death by a signal does not count.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << c.text;
        EXPECT_NE(said.find(dir.file("bad.conf") + ": " + c.says), std::string::npos) << said;
    }
}

} // namespace
} // namespace pw::server
