/*
 * Feeds request bytes to TRequestFramer and checks the state, lines or error it ends in, then
 * checks the exact bytes that the reply builders produce. A table of cases drives one
 * parameterised test, which runs each input twice under small limits so that the boundary cases
 * stay short. Two more tests stand alone: one pushes a huge line through the default limits, the
 * other compares replies with literal text. No socket or store is involved.
 */
#include "server/Reply.h"
#include "server/RequestFramer.h"

#include <gtest/gtest.h>

namespace pw::server {
namespace {

struct FrameCase {
    // Used in failure messages and, after cleaning, as the test's name, so two cases must still
    // differ once blanks have become underscores.
    const char* name;
    std::string input;
    EFrameState state;
    // Compared only for Complete, as the error is only for Error; NeedMore cases leave both empty.
    std::vector<std::string> lines;
    std::string error;
};

class FramerCases : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FramerCases, WholeAndBytewise) {
    const FrameCase& c = GetParam();
    TFrameLimits limits;
    limits.MaxLineLength = 64;
    limits.MaxLines = 100;
    limits.MaxRequestBytes = 1000;
    // The same result whether the bytes arrive at once or one by one.
    for (bool bytewise : {false, true}) {
        TRequestFramer f(limits);
        if (bytewise) {
            // Feeding goes on after the framer has finished, so a final state must survive further
            // bytes: "1\r\nX\r\n1\r\nY\r\n" is complete six bytes before its end.
            for (char ch : c.input)
                f.Feed(std::string_view(&ch, 1));
        } else {
            f.Feed(c.input);
        }
        ASSERT_EQ(f.State(), c.state) << c.name << (bytewise ? " bytewise" : "");
        if (c.state == EFrameState::Complete) {
            EXPECT_EQ(f.Lines(), c.lines) << c.name;
        }
        if (c.state == EFrameState::Error) {
            EXPECT_EQ(f.Error(), c.error) << c.name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Requests, FramerCases,
    ::testing::Values(
        FrameCase{"one line", "1\r\nUPDATE INFO\r\n", EFrameState::Complete, {"UPDATE INFO"}, ""},
        FrameCase{"bare LF and CR inside kept", "2\nA\rB\nC\n", EFrameState::Complete, {"A\rB", "C"}, ""},
        FrameCase{"empty lines count", "3\r\nVOTE\r\n\r\n\r\n", EFrameState::Complete, {"VOTE", "", ""}, ""},
        FrameCase{"count zero", "0\r\n", EFrameState::Complete, {}, ""},
        FrameCase{"count with blanks", " 1 \r\nX\r\n", EFrameState::Complete, {"X"}, ""},
        FrameCase{"bytes after the request ignored", "1\r\nX\r\n1\r\nY\r\n", EFrameState::Complete, {"X"}, ""},
        FrameCase{"fewer lines than counted", "3\r\nA\r\nB\r\n", EFrameState::NeedMore, {}, ""},
        FrameCase{"last line unterminated", "1\r\nA", EFrameState::NeedMore, {}, ""},
        FrameCase{"count not a number", "abc\r\n", EFrameState::Error, {}, "Malformed line count"},
        FrameCase{"negative count", "-1\r\n", EFrameState::Error, {}, "Malformed line count"},
        FrameCase{"empty count", "\r\n", EFrameState::Error, {}, "Malformed line count"},
        FrameCase{"count with sign", "+1\r\nA\r\n", EFrameState::Error, {}, "Malformed line count"},
        FrameCase{"count above the limit", "101\r\n", EFrameState::Error, {}, "Request too large"},
        FrameCase{"a billion", "1000000000\r\n", EFrameState::Error, {}, "Request too large"},
        FrameCase{"huge digits", std::string(50, '9') + "\r\n", EFrameState::Error, {}, "Request too large"},
        FrameCase{"line at the limit",
                  "1\r\n" + std::string(64, 'x') + "\r\n",
                  EFrameState::Complete,
                  {std::string(64, 'x')},
                  ""},
        FrameCase{
            "line over the limit", "1\r\n" + std::string(65, 'x') + "\n", EFrameState::Error, {}, "Line too long"},
        FrameCase{"unterminated long line", "1\r\n" + std::string(200, 'x'), EFrameState::Error, {}, "Line too long"},
        FrameCase{"request over the byte limit",
                  "60\r\n" +
                      [] {
                          // Each line takes 22 bytes with its CRLF, so 60 of them exceed 1000
                          // bytes while the count and each line stay within their own limits.
                          std::string s;
                          for (int i = 0; i < 60; ++i)
                              s += std::string(20, 'y') + "\r\n";
                          return s;
                      }(),
                  EFrameState::Error,
                  {},
                  "Request too large"}),
    [](const auto& info) {
        std::string n = info.param.name;
        // GoogleTest accepts only letters, digits and underscores here; the cast keeps isalnum
        // defined where char is signed.
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST(Framer, TenMegabyteLineFailsEarlyWithoutHoldingIt) {
    TRequestFramer f; // default limits
    ASSERT_EQ(f.Feed("1\r\n"), EFrameState::NeedMore);
    std::string chunk(64 * 1024, 'z');
    std::size_t fed = 0;
    // The byte bound ends the loop even if the framer never reports an error.
    while (f.State() == EFrameState::NeedMore && fed < 10u * 1024 * 1024) {
        f.Feed(chunk);
        fed += chunk.size();
    }
    EXPECT_EQ(f.State(), EFrameState::Error);
    // Four chunks of 64 KiB at most, so the error must come by the fourth.
    EXPECT_LE(fed, 256u * 1024) << "the line limit must stop reading long before 10 MB";
}

TEST(Replies, WireForms) {
    EXPECT_EQ(CountedReply({}), "0\r\n");
    EXPECT_EQ(CountedReply({"STORE MESSAGE", "OK"}), "2\r\nSTORE MESSAGE\r\nOK\r\n");
    EXPECT_EQ(ErrorReply("Bad"), "2\r\nERROR\r\nBad\r\n");
    EXPECT_EQ(LineReply("Hi"), "Hi\r\n");
    std::string body(300, 'b');
    std::string s = StreamReply("x.zip", body);
    ASSERT_EQ(s.substr(0, 24), std::string("UPCOMING STREAM\r\nx.zip\r\n"));
    // 300 is 0x012C, sent as four bytes with the highest first. The explicit length is needed
    // because the literal begins with NUL bytes.
    EXPECT_EQ(s.substr(24, 4), std::string("\x00\x00\x01\x2c", 4));
    EXPECT_EQ(s.substr(28), body);
}

} // namespace
} // namespace pw::server
