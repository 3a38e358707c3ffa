#pragma once
// What the per-address limits count by. One IPv4 address is one client; an IPv6 client gets a
// whole /64 (a home or a host usually has one), so counting single IPv6 addresses would let
// one client vote, post and connect without end.

#include <string>

namespace pw::server {

// An IPv4 address as it is; an IPv6 address as its /64 ("2001:db8:1:2::/64"), an
// IPv4-mapped one as the IPv4 address. Anything that is no address is kept as it is.
std::string AddressKey(const std::string& address);

} // namespace pw::server
