/*
 * Accepts TCP connections, reads one framed request from each, sends one reply and closes. A
 * connection normally moves from Reading through Handling, Writing and Draining to Closed, and
 * completion handlers check that phase because they can arrive after it has changed. Requests are
 * handled on the worker pool; the rest runs in handlers on io_. The connection set, the
 * per-address counts and the buffered byte total have no lock, so io_ must be run by a single
 * thread and Stop must not run alongside its handlers.
 */
#include "server/TcpServer.h"

#include "server/AddressKey.h"

#include <array>
#include <cstdio>
#include <utility>

namespace pw::server {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// An IPv4 client reaching an IPv6 socket shows up as a mapped address; unmapping it gives the same
// text as a plain IPv4 connection. If the peer has already gone, the result is "unknown", and such
// connections share one per-address count.
std::string PeerAddress(const tcp::socket& socket) {
    asio::error_code ec;
    auto endpoint = socket.remote_endpoint(ec);
    if (ec) return "unknown";
    auto address = endpoint.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    return address.to_string();
}

constexpr std::size_t WriteChunk = 256 * 1024;
// Requests up to this size are read whatever the others hold: every vote, post and small upload.
constexpr std::size_t kAlwaysReadBytes = 256 * 1024;

} // namespace

class TTcpServer::TConnection : public std::enable_shared_from_this<TConnection> {
  public:
    // key_ is computed from the member peer_, not the moved-from parameter, so peer_ must stay
    // declared before key_.
    TConnection(TTcpServer& server, tcp::socket socket, std::string peer)
        : server_(server), socket_(std::move(socket)), timer_(server.io_), framer_(server.limits_.Frame),
          peer_(std::move(peer)), key_(AddressKey(peer_)) {}

    const std::string& Key() const { return key_; }

    // Kept out of the constructor because shared_from_this needs a shared_ptr that already owns
    // the object.
    void Start() {
        requestDeadline_ = Clock::now() + server_.limits_.RequestTimeout;
        ArmReadTimer();
        Read();
    }

    // Can be called repeatedly; only the first call acts. The phase is set first so that handlers
    // of the cancelled operations, which run later and still hold the object, see Closed and do
    // nothing. The request's bytes count against the budget until this point, through handling and
    // writing too.
    void Close() {
        if (phase_ == EPhase::Closed) return;
        phase_ = EPhase::Closed;
        asio::error_code ec;
        timer_.cancel();
        socket_.shutdown(tcp::socket::shutdown_both, ec);
        socket_.close(ec);
        server_.buffered_ -= std::exchange(held_, 0);
        server_.Closed(shared_from_this());
    }

  private:
    enum class EPhase { Reading, Handling, Writing, Draining, Closed };

    void ArmTimer(Clock::duration after) {
        // Setting a new expiry cancels the previous wait, whose handler then gets an error and is
        // ignored, so one timer serves every phase.
        timer_.expires_after(after);
        timer_.async_wait([self = shared_from_this()](const asio::error_code& ec) {
            if (!ec) self->OnTimeout();
        });
    }

    void ArmReadTimer() {
        // The wait is the shorter of the idle limit and what remains of the request deadline. With
        // a 30 s idle limit and 12 s left it is 12 s; with the deadline past it is zero and fires
        // at once.
        auto left = requestDeadline_ - Clock::now();
        ArmTimer(std::min<Clock::duration>(server_.limits_.IdleTimeout, std::max<Clock::duration>(left, {})));
    }

    void OnTimeout() {
        switch (phase_) {
        case EPhase::Reading:
            // A client that said nothing at all just goes; one that stopped half-way learns why.
            if (framer_.Empty()) return Close();
            Reply(server_.handler_.FramingError("Request timed out"));
            return;
        case EPhase::Writing:
        case EPhase::Draining:
            return Close();
        // A read timer that had already expired when the request completed can still arrive here.
        // Handling itself has no time limit.
        case EPhase::Handling:
        case EPhase::Closed:
            return;
        }
    }

    void Read() {
        socket_.async_read_some(
            asio::buffer(buffer_),
            [self = shared_from_this()](const asio::error_code& ec, std::size_t n) { self->OnRead(ec, n); });
    }

    void OnRead(const asio::error_code& ec, std::size_t n) {
        // After a timeout reply the earlier read is still pending; whatever it brings later is
        // dropped here.
        if (phase_ != EPhase::Reading) return;
        if (ec) return Close();
        // The request's time starts with its first bytes, not with the connection. Once the framer
        // holds something, further chunks do not extend it, so a slow trickle still runs out of
        // time.
        if (framer_.Empty() && n > 0) requestDeadline_ = Clock::now() + server_.limits_.RequestTimeout;
        held_ += n;
        server_.buffered_ += n;
        // Past the budget only the large requests wait for another time: an ordinary one is
        // always read, so clients sending large ones cannot shut the others out.
        if (server_.buffered_ > server_.limits_.MaxBufferedBytes && held_ > kAlwaysReadBytes)
            return Reply(server_.handler_.FramingError("Server busy, please try again later"));
        switch (framer_.Feed(std::string_view(buffer_.data(), n))) {
        case EFrameState::NeedMore:
            ArmReadTimer();
            return Read();
        case EFrameState::Error:
            return Reply(server_.handler_.FramingError(framer_.Error()));
        case EFrameState::Complete:
            return Handle();
        }
    }

    // The worker reads framer_ without a lock. That works because no further read is started once
    // the phase is Handling, so nothing on the io_ side changes the framer meanwhile.
    void Handle() {
        phase_ = EPhase::Handling;
        timer_.cancel();
        asio::post(server_.workers_, [self = shared_from_this()] {
            TReplyBytes reply;
            try {
                reply = self->server_.handler_.HandleRequest(self->framer_.Lines(), self->peer_);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "request failed: %s\n", e.what());
                reply = std::make_shared<const std::string>(ErrorReply("Server error"));
            }
            // Sockets, timer and phase belong to io_, so the reply goes back there. If Stop closed
            // the connection in the meantime, the phase check drops it.
            asio::post(self->server_.io_, [self, reply] {
                if (self->phase_ == EPhase::Handling) self->Reply(reply);
            });
        });
    }

    // The bytes must not be null. reply_ keeps them alive while the asynchronous writes point into
    // them.
    void Reply(TReplyBytes bytes) {
        phase_ = EPhase::Writing;
        reply_ = std::move(bytes);
        written_ = 0;
        Write();
    }

    void Write() {
        if (written_ >= reply_->size()) return Drain();
        ArmTimer(server_.limits_.IdleTimeout);
        // Each chunk gets a fresh idle timeout, so a long reply may take longer than that limit in
        // total. A reply of 600 KiB goes out as 256, 256 and 88 KiB.
        std::size_t n = std::min(WriteChunk, reply_->size() - written_);
        asio::async_write(socket_, asio::buffer(reply_->data() + written_, n),
                          [self = shared_from_this()](const asio::error_code& ec, std::size_t sent) {
                              if (self->phase_ != EPhase::Writing) return;
                              if (ec) return self->Close();
                              self->written_ += sent;
                              self->Write();
                          });
    }

    // Closing with unread input would reset the connection and could destroy the reply
    // before the client has read it; so half-close and read until the client goes.
    void Drain() {
        phase_ = EPhase::Draining;
        asio::error_code ec;
        socket_.shutdown(tcp::socket::shutdown_send, ec);
        if (ec) return Close();
        // Armed once and not renewed by DrainRead, so a client that keeps sending is still cut
        // off.
        ArmTimer(server_.limits_.LingerTimeout);
        DrainRead();
    }

    void DrainRead() {
        socket_.async_read_some(asio::buffer(buffer_),
                                [self = shared_from_this()](const asio::error_code& ec, std::size_t) {
                                    if (self->phase_ != EPhase::Draining) return;
                                    if (ec) return self->Close();
                                    self->DrainRead();
                                });
    }

    TTcpServer& server_;
    tcp::socket socket_;
    asio::steady_timer timer_;
    TRequestFramer framer_;
    // A member because an asynchronous read needs its buffer to live until the handler runs.
    std::array<char, 16384> buffer_{};
    std::string peer_;
    std::string key_;
    std::size_t held_ = 0; // request bytes counted in the server's buffered_
    Clock::time_point requestDeadline_;
    EPhase phase_ = EPhase::Reading;
    TReplyBytes reply_;
    std::size_t written_ = 0;
};

TTcpServer::TTcpServer(asio::io_context& io, IRequestHandler& handler, TServerLimits limits)
    : io_(io), handler_(handler), limits_(limits), acceptor_(io), acceptRetry_(io),
      workers_(std::max<std::size_t>(1, limits.WorkerThreads)) {}

// Handlers still queued on the io_context hold their connections; the sockets close with them.
TTcpServer::~TTcpServer() {
    // Waits for running tasks, which still use the handler and io_ through this server.
    workers_.join();
}

// Takes a numeric address, not a host name, and throws if any step fails. With port 0 the system
// picks a port, and the returned endpoint tells which.
tcp::endpoint TTcpServer::Listen(const std::string& address, unsigned short port) {
    tcp::endpoint endpoint(asio::ip::make_address(address), port);
    acceptor_.open(endpoint.protocol());
    acceptor_.set_option(tcp::acceptor::reuse_address(true));
    acceptor_.bind(endpoint);
    acceptor_.listen(asio::socket_base::max_listen_connections);
    Accept();
    return acceptor_.local_endpoint();
}

void TTcpServer::Accept() {
    // Captures a plain this, so io_ must not run this handler once the server is destroyed.
    acceptor_.async_accept([this](const asio::error_code& ec, tcp::socket socket) {
        if (stopped_) return;
        if (!ec) {
            std::string peer = PeerAddress(socket);
            const auto open = perAddress_.find(AddressKey(peer));
            // Checked before the newcomer is counted: with a per-address limit of 4, a fifth
            // connection is closed without a reply.
            if (connections_.size() >= limits_.MaxConnections ||
                (open != perAddress_.end() && open->second >= limits_.MaxPerAddress)) {
                asio::error_code ignored;
                socket.close(ignored);
            } else {
                ++perAddress_[AddressKey(peer)];
                auto connection = std::make_shared<TConnection>(*this, std::move(socket), std::move(peer));
                connections_.insert(connection);
                connection->Start();
            }
        } else if (ec == asio::error::operation_aborted) {
            return;
        } else {
            // Out of descriptors and similar: try again shortly rather than spin.
            acceptRetry_.expires_after(std::chrono::milliseconds(100));
            acceptRetry_.async_wait([this](const asio::error_code& e) {
                if (!e && !stopped_) Accept();
            });
            return;
        }
        Accept();
    });
}

void TTcpServer::Closed(const std::shared_ptr<TConnection>& connection) {
    // A connection already removed is not counted down twice. Entries that reach zero are erased,
    // so the map holds only addresses with open connections.
    if (connections_.erase(connection) == 0) return;
    auto it = perAddress_.find(connection->Key());
    if (it != perAddress_.end() && --it->second == 0) perAddress_.erase(it);
}

void TTcpServer::Stop() {
    if (stopped_) return;
    stopped_ = true;
    asio::error_code ec;
    acceptor_.close(ec);
    acceptRetry_.cancel();
    // Close removes the connection from connections_ through Closed, so the loop has to walk a
    // copy.
    auto open = connections_;
    for (const auto& c : open)
        c->Close();
    connections_.clear();
    perAddress_.clear();
    buffered_ = 0;
}

} // namespace pw::server
