// Addresses no client can reach, for tests of listeners given one: an IPv4
// address that no socket of this host can bind, and one of each kind with the
// fault a listener names. The address the host lacks comes from the ranges
// kept for documentation, which no client is ever sent to; a host may still
// use one of them for a network of its own, so the first it lacks.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace kq_testing {

// Dotted text; empty when the host has taken every one of them.
inline std::string anAddressTheHostLacks()
{
    for (const char* text : {"203.0.113.1", "198.51.100.1", "192.0.2.1"}) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, text, &local.sin_addr);
        const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
        const bool lacking =
            ::bind(probe, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 && errno == EADDRNOTAVAIL;
        ::close(probe);
        if (lacking)
            return text;
    }
    return std::string();
}

struct UnreachableAddress
{
    std::string address;
    const char* fault;
};

// A broadcast, a multicast and a lacking address; the last is empty when the
// host has taken every documentation address.
inline std::vector<UnreachableAddress> addressesNoClientCanReach()
{
    return {{"255.255.255.255", "a broadcast address"},
            {"224.0.0.1", "a multicast address"},
            {anAddressTheHostLacks(), "not an address of this host"}};
}

} // namespace kq_testing
