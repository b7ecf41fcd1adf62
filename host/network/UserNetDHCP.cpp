#include "host/network/UserNetStack.h"

#include <algorithm>

namespace UserNetProxy {

namespace {

enum MessageType : uint8_t
{
    Discover = 1,
    Offer = 2,
    Request = 3,
    Decline = 4,
    Ack = 5,
    Nak = 6,
    Release = 7,
    Inform = 8
};

// The options the server answers, in the order it answers them.
const uint8_t kAnswerable[] = {1, 3, 6, 28, 119};
constexpr uint32_t kCookie = 0x63825363;

void putAddress(std::vector<uint8_t>& out, uint32_t address)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(address >> shift));
}

} // namespace

std::vector<uint8_t> DHCP::encodeSearchList(const std::vector<std::string>& names)
{
    std::vector<uint8_t> out;
    // Suffixes written so far, as encoded, and where each starts.
    std::vector<std::pair<std::vector<uint8_t>, uint16_t>> written;
    for (const std::string& name : names) {
        std::vector<std::string> labels;
        size_t start = 0;
        bool tooLong = false;
        while (start <= name.size()) {
            size_t dot = name.find('.', start);
            std::string label = name.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
            if (label.size() >= 64)
                tooLong = true;
            if (!label.empty())
                labels.push_back(label);
            if (dot == std::string::npos)
                break;
            start = dot + 1;
        }
        if (tooLong)
            continue;
        for (size_t i = 0; i <= labels.size(); ++i) {
            if (i == labels.size()) {
                out.push_back(0);
                break;
            }
            std::vector<uint8_t> suffix;
            for (size_t j = i; j < labels.size(); ++j) {
                suffix.push_back(uint8_t(labels[j].size()));
                suffix.insert(suffix.end(), labels[j].begin(), labels[j].end());
            }
            suffix.push_back(0);
            auto same = std::find_if(written.begin(), written.end(),
                                     [&](const auto& entry) { return entry.first == suffix; });
            if (same != written.end()) {
                out.push_back(uint8_t(0xC0 | same->second >> 8));
                out.push_back(uint8_t(same->second));
                break;
            }
            // Pointers reach 14 bits of offset.
            if (out.size() < 0x4000)
                written.emplace_back(suffix, uint16_t(out.size()));
            out.push_back(uint8_t(labels[i].size()));
            out.insert(out.end(), labels[i].begin(), labels[i].end());
        }
    }
    return out;
}

void DHCP::input(PacketCursor message)
{
    world.dump(message.data(), uint32_t(message.length()), "dhcpv4in");
    message.u8();
    const uint8_t hardwareType = message.u8();
    const uint8_t hardwareLength = message.u8();
    message.u8();
    const uint32_t transaction = message.u32();
    message.skip(4);
    const uint32_t ciaddr = message.u32();
    message.skip(8);
    const uint32_t giaddr = message.u32();
    MacAddress client;
    message.bytes(client.data(), 6);
    message.skip(10 + 64 + 128);
    const uint32_t cookie = message.u32();
    if (hardwareType != 1 || hardwareLength != 6 || cookie != kCookie)
        return;

    uint32_t requested = ciaddr;
    uint8_t type = 0;
    uint8_t wanted = 0;
    while (!message.empty()) {
        const uint8_t code = message.u8();
        if (code == 255)
            break;
        if (code == 0)
            continue;
        const uint8_t declared = message.u8();
        PacketCursor option = message.first(declared);
        message.skip(option.length());
        switch (code) {
        case 50:
            requested = option.u32();
            break;
        case 53:
            type = option.u8();
            break;
        case 54:
            if (option.u32() != ip->getGateway())
                return;
            break;
        case 55:
            while (!option.empty()) {
                const uint8_t asked = option.u8();
                for (unsigned row = 0; row < sizeof kAnswerable; ++row)
                    if (kAnswerable[row] == asked)
                        wanted |= uint8_t(1u << row);
            }
            break;
        default:
            break;
        }
    }

    const uint64_t now = world.now();
    for (auto it = leases.begin(); it != leases.end();)
        it = it->second.expiry < now ? leases.erase(it) : std::next(it);

    switch (type) {
    case Discover: {
        uint32_t offset = poolSize;
        for (const auto& entry : leases) {
            if (entry.second.mac == client) {
                offset = entry.first;
                break;
            }
        }
        if (offset == poolSize) {
            for (uint32_t candidate = 0; candidate < poolSize; ++candidate) {
                if (!leases.count(candidate)) {
                    offset = candidate;
                    break;
                }
            }
        }
        reply(Offer, transaction, client, wanted, 0xFFFFFFFF, giaddr, poolBase + offset);
        break;
    }
    case Request: {
        const uint32_t offset = requested - poolBase;
        uint8_t answer = Nak;
        if (offset < poolSize) {
            auto found = leases.find(offset);
            if (found == leases.end())
                found = leases.emplace(offset, Lease{requested, client, false, 0}).first;
            if (found->second.mac == client) {
                answer = Ack;
                found->second.expiry = now + kLeaseTime;
            }
        }
        reply(answer, transaction, client, wanted, 0xFFFFFFFF, giaddr, requested);
        break;
    }
    case Decline: {
        const uint32_t offset = requested - poolBase;
        if (offset >= poolSize)
            return;
        Lease& lease = leases[offset];
        lease.address = requested;
        lease.mac = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
        lease.declined = true;
        break;
    }
    case Release: {
        const uint32_t offset = ciaddr - poolBase;
        if (offset < poolSize)
            leases.erase(offset);
        break;
    }
    case Inform:
        reply(Ack, transaction, client, wanted, ciaddr, giaddr, 0);
        break;
    default:
        break;
    }
}

void DHCP::reply(uint8_t type, uint32_t transaction, const MacAddress& client, uint32_t wanted, uint32_t destination,
                 uint32_t relay, uint32_t assigned)
{
    std::vector<uint8_t> out = {2, 1, 6, 0};
    putAddress(out, transaction);
    out.insert(out.end(), 4, 0);
    putAddress(out, destination == 0xFFFFFFFF ? 0 : destination);
    putAddress(out, assigned);
    putAddress(out, ip->getGateway());
    putAddress(out, relay);
    out.insert(out.end(), client.begin(), client.end());
    out.insert(out.end(), 10 + 64 + 128, 0);
    putAddress(out, kCookie);

    auto option = [&out](uint8_t code, const std::vector<uint8_t>& data) {
        out.push_back(code);
        out.push_back(uint8_t(data.size()));
        out.insert(out.end(), data.begin(), data.end());
    };
    auto address = [](uint32_t value) {
        std::vector<uint8_t> data;
        putAddress(data, value);
        return data;
    };
    option(53, {type});
    option(54, address(ip->getGateway()));
    if (type != Nak) {
        if (assigned != 0)
            option(51, address(uint32_t(kLeaseTime / 1000)));
        for (unsigned row = 0; row < sizeof kAnswerable; ++row) {
            if (!(wanted & (1u << row)))
                continue;
            std::vector<uint8_t> data;
            switch (kAnswerable[row]) {
            case 1:
                data = address(ip->getNetmask());
                break;
            case 3:
                data = address(ip->getGateway());
                break;
            case 6:
                for (uint32_t dns : ip->getVirtualDns())
                    putAddress(data, dns);
                break;
            case 28:
                data = address(ip->getBroadcast());
                break;
            case 119:
                data = encodeSearchList(stack.searchList);
                break;
            }
            // An option holds at most 255 bytes: longer data would be
            // malformed, so such an option is left out.
            if (data.size() <= 255)
                option(kAnswerable[row], data);
        }
    }
    out.push_back(255);
    world.dump(out.data(), uint32_t(out.size()), "dhcpv4out");
    udp->output(ip->getGateway(), destination, 67, 68, out.data(), uint32_t(out.size()));
}

} // namespace UserNetProxy
