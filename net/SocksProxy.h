#pragma once
// The SOCKS proxy the server connections go through: none, SOCKS4, or SOCKS5 with user name
// and password authentication (RFC 1929). The handshake runs on a connection to the proxy;
// every failure is an ESocketError that names the proxy, never the password.

#include <string>

namespace pw {

class TcpClient;
class TSettings;

struct TProxy {
    static constexpr int kNone = 0;
    static constexpr int kSocks4 = 1;
    static constexpr int kSocks5 = 2;

    int Type = kNone; // any other value counts as no proxy
    std::string Host;
    int Port = 1080;
    std::string User; // SOCKS5 only
    std::string Pass; // SOCKS5 only

    bool Used() const { return Type == kSocks4 || Type == kSocks5; }
};

// The proxy of the [Connection] keys.
TProxy ProxyOf(const TSettings& settings);

// "SOCKS5 proxy host:port", as error messages name it.
std::string ProxyName(const TProxy& proxy);

// Asks the proxy, to which `client` is connected, for a connection to host:port. Waits at most
// `timeoutMs` in all (negative: as long as the system does). Throws ESocketError.
void SocksHandshake(TcpClient& client, const TProxy& proxy, const std::string& host, int port, int timeoutMs);

} // namespace pw
