#pragma once
// Talking to a real server process in tests: a request framed as the program frames it, one
// exchange per connection, from a loopback address of the test's choice.

#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#include <asio.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace pw::test {

inline std::string Frame(const std::vector<std::string>& lines) {
    std::string out = std::to_string(lines.size()) + "\r\n";
    for (const auto& l : lines)
        out += l + "\r\n";
    return out;
}

// One blocking exchange: send the bytes, read until the server closes. `source` picks the
// client's own loopback address (the server counts votes and uploads per address).
inline std::string Exchange(unsigned short port, const std::string& request, const std::string& source = "") {
    asio::io_context io;
    asio::ip::tcp::socket s(io);
    s.open(asio::ip::tcp::v4());
    if (!source.empty()) s.bind({asio::ip::make_address(source), 0});
    s.connect({asio::ip::make_address("127.0.0.1"), port});
    // A server that refuses the connection may close it before the request is written.
    asio::error_code ec;
    asio::write(s, asio::buffer(request), ec);
    std::string reply;
    asio::read(s, asio::dynamic_buffer(reply), ec);
    return reply;
}

// A loopback port nobody listens on right now.
inline int FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), len);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

} // namespace pw::test
