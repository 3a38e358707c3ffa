#pragma once
// The socket side: accepts connections, reads one framed request each, hands it to the
// request handler on a worker thread and writes the reply back. Caps the number of
// connections, in all and per address, and drops those that stay idle or take too long.

#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#include <asio.hpp>

#include "server/RequestFramer.h"
#include "server/RequestHandler.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace pw::server {

struct TServerLimits {
    TFrameLimits Frame;
    std::size_t MaxConnections = 1000;
    // Open connections from one address: a single client cannot take every slot.
    std::size_t MaxPerAddress = 20;
    // Longest pause while a request is read or a reply written.
    std::chrono::milliseconds IdleTimeout{30000};
    // Longest wait for a request's first byte, and then for the whole request, however busy
    // the client keeps it: a client trickling bytes holds its slot for seconds, not minutes.
    std::chrono::milliseconds RequestTimeout{10000};
    // How long to drain a client's leftovers after the reply before closing.
    std::chrono::milliseconds LingerTimeout{2000};
    std::size_t WorkerThreads = 2;
    // Request bytes held for all connections together: every connection may send a large
    // request, but not all of them at once (requests up to 256 KiB are read in any case).
    std::size_t MaxBufferedBytes = 256u << 20;
};

class TTcpServer {
  public:
    TTcpServer(asio::io_context& io, IRequestHandler& handler, TServerLimits limits);
    ~TTcpServer();
    TTcpServer(const TTcpServer&) = delete;
    TTcpServer& operator=(const TTcpServer&) = delete;

    // Binds and starts accepting; returns the bound endpoint (the real port for port 0). Throws.
    asio::ip::tcp::endpoint Listen(const std::string& address, unsigned short port);
    // Stops accepting and closes every connection; call on the io_context's thread.
    void Stop();

    class TConnection;

  private:
    friend class TConnection;
    void Accept();
    void Closed(const std::shared_ptr<TConnection>& connection);

    asio::io_context& io_;
    IRequestHandler& handler_;
    TServerLimits limits_;
    asio::ip::tcp::acceptor acceptor_;
    asio::steady_timer acceptRetry_;
    asio::thread_pool workers_;
    std::unordered_set<std::shared_ptr<TConnection>> connections_;
    // Open connections by AddressKey.
    std::unordered_map<std::string, std::size_t> perAddress_;
    std::size_t buffered_ = 0;
    bool stopped_ = false;
};

} // namespace pw::server
