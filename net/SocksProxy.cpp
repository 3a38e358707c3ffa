/*
 * Asks a SOCKS4 or SOCKS5 proxy, over a TcpClient already connected to it, to open the way to the
 * real server. SocksHandshake builds one Handshake, which holds the client, the proxy's name for
 * error texts and the deadline, and hands it to Socks4 or Socks5; these alternate Send and Read in
 * the order the protocol fixes. Replies are taken by exact byte count, so data the server sends
 * afterwards stays in the client for its next reader. Refusals and failed reads leave through
 * Handshake::Fail, and the client is still connected then, for the caller to close.
 */
#include "net/SocksProxy.h"

#include "core/Settings.h"
#include "net/NetExceptions.h"
#include "net/TcpClient.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdint>

namespace pw {

namespace {

using Clock = std::chrono::steady_clock;

// The deadline is fixed once and shared by the reads, so time spent on one step is taken from the
// next: with 5000 ms and a first reply after 3000, the second read starts with about 2000.
class Handshake {
  public:
    // A negative time-out sets unbounded_. The deadline is then merely the current time and means
    // nothing, so Read must test the flag before using it.
    Handshake(TcpClient& client, const TProxy& proxy, int timeoutMs)
        : client_(client), name_(ProxyName(proxy)), unbounded_(timeoutMs < 0),
          deadline_(Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs)) {}

    [[noreturn]] void Fail(const std::string& why) const { throw ESocketError(name_ + ": " + why); }

    void Send(const std::string& bytes) { client_.Write(bytes); }

    std::string Read(std::size_t n) {
        int left = -1;
        if (!unbounded_) {
            auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
            // A spent deadline has to fail here: a negative number passed on to ReadBytes would
            // mean waiting without a bound.
            if (ms <= 0) Fail("no answer in time");
            left = static_cast<int>(ms);
        }
        try {
            return client_.ReadBytes(n, left);
        } catch (const EConnClosedGracefully&) {
            Fail("the proxy closed the connection");
        } catch (const ESocketError& e) {
            // poll() works in whole milliseconds, so a time-out may end a little early.
            if (!unbounded_ && Clock::now() + std::chrono::milliseconds(20) >= deadline_) Fail("no answer in time");
            Fail(e.what());
        }
    }

  private:
    // Borrowed, not owned: the client must outlive the handshake.
    TcpClient& client_;
    std::string name_;
    bool unbounded_;
    Clock::time_point deadline_;
};

// High byte first, as the protocol wants it: 1080 is 0x0438 and gives the bytes 04 38.
std::string PortBytes(int port) {
    return {static_cast<char>((port >> 8) & 0xFF), static_cast<char>(port & 0xFF)};
}

// SOCKS4 carries an IPv4 address only: the name is resolved here.
std::string Ipv4Of(const std::string& host, Handshake& h) {
    addrinfo hints{};
    // Limiting the look-up to IPv4 is what makes the sockaddr_in cast below valid. Of several
    // addresses, the first is used.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || !list) h.Fail("host not found for SOCKS4: " + host);
    const auto* in = reinterpret_cast<const sockaddr_in*>(list->ai_addr);
    // s_addr is already in network order, so its four bytes are copied unchanged, and before the
    // list that holds them is freed.
    std::string bytes(reinterpret_cast<const char*>(&in->sin_addr.s_addr), 4);
    ::freeaddrinfo(list);
    return bytes;
}

void Socks4(Handshake& h, const std::string& host, int port) {
    // Version 4, command 1 (connect), port, address, then an empty user id ended by its zero byte.
    // The reply has a fixed eight bytes, with the result code in the second; 90 means granted.
    h.Send(std::string("\x04\x01", 2) + PortBytes(port) + Ipv4Of(host, h) + std::string(1, '\0'));
    const std::string reply = h.Read(8);
    switch (static_cast<unsigned char>(reply[1])) {
    case 90:
        return;
    case 92:
    case 93:
        h.Fail("the proxy refused the request (identification failed)");
    default:
        h.Fail("the proxy refused the connection to " + host + ":" + std::to_string(port));
    }
}

std::string Socks5Reason(unsigned char code) {
    switch (code) {
    case 1:
        return "general failure";
    case 2:
        return "connection not allowed by the rules";
    case 3:
        return "network unreachable";
    case 4:
        return "host unreachable";
    case 5:
        return "connection refused";
    case 6:
        return "time-out";
    case 7:
        return "command not supported";
    case 8:
        return "address type not supported";
    default:
        return "error " + std::to_string(code);
    }
}

// Runs in three rounds: agree on a login method, log in if the proxy picked that method, then
// request the connection. Both length checks come first because each length travels in a single
// byte.
void Socks5(Handshake& h, const TProxy& proxy, const std::string& host, int port) {
    const bool withLogin = !proxy.User.empty();
    if (proxy.User.size() > 255 || proxy.Pass.size() > 255) h.Fail("user name or password too long");
    if (host.empty() || host.size() > 255) h.Fail("server name too long or empty");

    // The explicit lengths are needed because the literals contain zero bytes, which would
    // otherwise end the string. With a user name, methods 0 (no login) and 2 (user name and
    // password) are offered, else only 0.
    h.Send(withLogin ? std::string("\x05\x02\x00\x02", 4) : std::string("\x05\x01\x00", 3));
    const std::string choice = h.Read(2);
    if (choice[0] != 5) h.Fail("not a SOCKS5 proxy");
    const auto method = static_cast<unsigned char>(choice[1]);
    // Method 2 counts only if it was offered; a proxy that picks it unasked ends at the unknown
    // method error below.
    if (method == 2 && withLogin) {
        h.Send(std::string(1, '\x01') + static_cast<char>(proxy.User.size()) + proxy.User +
               static_cast<char>(proxy.Pass.size()) + proxy.Pass);
        const std::string status = h.Read(2);
        if (status[1] != 0) h.Fail("the proxy refused the user name or password");
    } else if (method == 0xFF) {
        h.Fail(withLogin ? "the proxy accepts none of the login methods offered"
                         : "the proxy wants a user name and password");
    } else if (method != 0) {
        h.Fail("the proxy chose an unknown login method");
    }

    in_addr v4{};
    std::string address;
    // A dotted IPv4 address goes as type 1 with four bytes. Other text goes as type 3 with a
    // length byte, leaving the look-up to the proxy: "example.com" becomes 3, 11 and the eleven
    // characters.
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1)
        address = std::string(1, '\x01') + std::string(reinterpret_cast<const char*>(&v4.s_addr), 4);
    else
        address = std::string(1, '\x03') + static_cast<char>(host.size()) + host;
    h.Send(std::string("\x05\x01\x00", 3) + address + PortBytes(port));

    const std::string head = h.Read(4);
    if (head[0] != 5) h.Fail("not a SOCKS5 proxy");
    if (head[1] != 0)
        h.Fail("the proxy could not reach " + host + ":" + std::to_string(port) + " (" +
               Socks5Reason(static_cast<unsigned char>(head[1])) + ")");
    // The bound address the proxy reports: read and dropped.
    switch (head[3]) {
    case 1:
        h.Read(4 + 2);
        break;
    case 4:
        h.Read(16 + 2);
        break;
    case 3:
        // The inner read fetches the length byte, the outer one the name and two port bytes, so a
        // length of 11 drops 13 bytes. Left unread, they would appear as the server's first data.
        h.Read(static_cast<unsigned char>(h.Read(1)[0]) + 2u);
        break;
    default:
        h.Fail("unknown address type in the proxy's answer");
    }
}

} // namespace

TProxy ProxyOf(const TSettings& settings) {
    return {settings.ProxyType(), settings.ProxyHost(), settings.ProxyPort(), settings.ProxyUser(),
            settings.ProxyPass()};
}

std::string ProxyName(const TProxy& proxy) {
    return std::string(proxy.Type == TProxy::kSocks4 ? "SOCKS4" : "SOCKS5") + " proxy " + proxy.Host + ":" +
           std::to_string(proxy.Port);
}

void SocksHandshake(TcpClient& client, const TProxy& proxy, const std::string& host, int port, int timeoutMs) {
    // Built before the port check so that this failure names the proxy too.
    Handshake h(client, proxy, timeoutMs);
    if (port < 0 || port > 65535) h.Fail("invalid server port " + std::to_string(port));
    if (proxy.Type == TProxy::kSocks4)
        Socks4(h, host, port);
    else
        Socks5(h, proxy, host, port);
}

} // namespace pw
