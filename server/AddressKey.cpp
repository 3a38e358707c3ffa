/*
 * Parses the address and prints it again from its bytes, so different spellings of one address
 * give one key.
 */
#include "server/AddressKey.h"

#include <arpa/inet.h>

#include <cstring>

namespace pw::server {

std::string AddressKey(const std::string& address) {
    in_addr v4{};
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1) {
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &v4, text, sizeof text);
        return text;
    }
    // A zone ("fe80::1%eth0") names the link, not the client.
    const std::string bare = address.substr(0, address.find('%'));
    in6_addr v6{};
    // A finished /64 key does not parse either, so passing a key in again returns it unchanged.
    if (inet_pton(AF_INET6, bare.c_str(), &v6) != 1) return address;
    static const unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    // Without this case the mask below would put every IPv4-mapped client into the same ::/64.
    if (std::memcmp(v6.s6_addr, kMapped, sizeof kMapped) == 0) {
        std::memcpy(&v4, v6.s6_addr + 12, 4);
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &v4, text, sizeof text);
        return text;
    }
    std::memset(v6.s6_addr + 8, 0, 8);
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, &v6, text, sizeof text);
    return std::string(text) + "/64";
}

} // namespace pw::server
