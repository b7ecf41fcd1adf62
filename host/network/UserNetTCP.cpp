#include "host/network/UserNetStack.h"

#include <algorithm>
#include <cstdlib>
#include <random>

namespace UserNetProxy {

namespace {

using Connection = TCP<IPv4>::connection;

bool before(uint32_t a, uint32_t b)
{
    return int32_t(a - b) < 0;
}

bool after(uint32_t a, uint32_t b)
{
    return int32_t(a - b) > 0;
}

// A guest's MSS below this would make segments too small to progress.
constexpr uint32_t kSmallestMss = 64;

uint32_t initialSequence()
{
    static std::mt19937 generator{std::random_device{}()};
    return uint32_t(generator() & 0xFFFF) << 16 | (generator() & 0xFFFF);
}

// A size: a decimal number with an optional k, m or g; 0 when it is not a
// positive number that fits in 32 bits.
uint64_t sizeValue(const std::string& text)
{
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])))
        return 0;
    char* end = nullptr;
    unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    uint64_t scale = 1;
    if (*end == 'k')
        scale = 1024;
    else if (*end == 'm')
        scale = 1024 * 1024;
    else if (*end == 'g')
        scale = 1024 * 1024 * 1024;
    else if (*end != '\0')
        return 0;
    if (*end != '\0' && end[1] != '\0')
        return 0;
    if (value == 0 || value > 0xFFFFFFFFull / scale)
        return 0;
    return value * scale;
}

bool positiveNumber(const std::string& text, uint32_t& value)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 9)
        return false;
    value = uint32_t(std::strtoul(text.c_str(), nullptr, 10));
    return value > 0;
}

uint32_t bufferLimit(const std::string& text)
{
    uint64_t value = sizeValue(text);
    if (value == 0)
        return 0;
    return uint32_t(std::clamp<uint64_t>(value, 256, Connection::kLargestLimit));
}

} // namespace

TCP<IPv4>::~TCP()
{
    while (!connections.empty())
        delete connections.begin()->second;
}

void TCP<IPv4>::input(PacketCursor segment, uint32_t source, uint32_t destination, const DatagramExcerpt& excerpt)
{
    world.dump(segment.data(), uint32_t(segment.length()), "tcpin");
    if (destination == 0xFFFFFFFF || destination == ip->getBroadcast())
        return;
    const IP::Class kind = ip->classify(destination);
    const uint8_t* start = segment.data();
    const uint32_t length = uint32_t(segment.length());
    Segment decoded;
    const uint16_t sourcePort = segment.u16();
    const uint16_t destinationPort = segment.u16();
    decoded.sequence = segment.u32();
    decoded.acknowledgment = segment.u32();
    const uint16_t offsetAndFlags = segment.u16();
    decoded.window = segment.u16();
    segment.u16();
    const uint16_t urgent = segment.u16();
    decoded.flags = uint8_t(offsetAndFlags);
    decoded.urgentEnd = decoded.sequence + urgent;
    const uint32_t dataOffset = offsetAndFlags >> 12;
    if (dataOffset < 5)
        return;
    if (IP::pseudo_header_checksum(source, destination, IP::kTCP, start, length) != 0)
        return;

    PacketCursor options = segment.first(int32_t(dataOffset * 4 - 20));
    segment.skip(options.length());
    while (!options.empty()) {
        const uint8_t option = options.u8();
        if (option == 0)
            break;
        if (option == 1)
            continue;
        const uint8_t optionLength = options.u8();
        if (option == 2) {
            decoded.mss = options.u16();
        } else if (option == 3) {
            decoded.windowScale = std::min<uint8_t>(options.u8(), 14);
        } else if (optionLength >= 3) {
            options.skip(optionLength - 2);
        }
    }
    decoded.payload = segment;
    decoded.excerpt = &excerpt;

    const TcpKey key{source, destination, sourcePort, destinationPort};
    auto found = connections.find(key);
    if (found != connections.end()) {
        found->second->segment(decoded);
        return;
    }
    uint32_t target = destination;
    const bool opening = (decoded.flags & (Segment::SYN | Segment::ACK)) == Segment::SYN;
    const bool allowed =
        kind == IP::Outside || (destinationPort == 53 && ip->virtualToReal(destination, target));
    if (!opening || !allowed) {
        reset(destination, source, destinationPort, sourcePort, decoded.flags, decoded.sequence,
              decoded.acknowledgment);
        return;
    }
    Connection* created = new Connection(*this, source, destination, sourcePort, destinationPort);
    const uint64_t bufferSize = std::min<uint64_t>(uint64_t(decoded.window) << decoded.windowScale, 0x7FFFFFFF);
    created->attach(world.new_tcp_socket(target, destinationPort, created, uint32_t(bufferSize)));
    created->segment(decoded);
}

void TCP<IPv4>::output(uint32_t source, uint32_t destination, uint16_t sourcePort, uint16_t destinationPort,
                       uint32_t sequence, uint32_t acknowledgment, uint8_t flags, uint16_t window, uint16_t urgent,
                       const uint8_t* data, uint32_t length, uint8_t windowScale)
{
    PacketBuffer segment;
    segment.put16(sourcePort);
    segment.put16(destinationPort);
    segment.put32(sequence);
    segment.put32(acknowledgment);
    const bool syn = flags & Segment::SYN;
    segment.put8(syn ? 0x70 : 0x50);
    segment.put8(flags);
    segment.put16(window);
    segment.put16(0);
    segment.put16(urgent);
    if (syn) {
        segment.put8(2);
        segment.put8(4);
        segment.put16(uint16_t(ip->getEthernet().mtu - 40));
        segment.put8(3);
        segment.put8(3);
        segment.put8(windowScale);
        segment.put8(0);
    }
    segment.put(data, length);
    segment.set16(16, IP::pseudo_header_checksum(source, destination, IP::kTCP, segment.data(), segment.length()));
    world.dump(segment.data(), segment.length(), "tcpout");
    ip->output(source, destination, IP::kTCP, segment, !largeGuestBound);
}

void TCP<IPv4>::reset(uint32_t source, uint32_t destination, uint16_t sourcePort, uint16_t destinationPort,
                      uint8_t flags, uint32_t sequence, uint32_t acknowledgment)
{
    uint8_t answer = Segment::RST;
    uint32_t answerSequence = (flags & Segment::ACK) ? acknowledgment : 0;
    uint32_t answerAcknowledgment = 0;
    if (flags & Segment::SYN) {
        answer |= Segment::ACK;
        answerAcknowledgment = sequence + 1;
    }
    output(source, destination, sourcePort, destinationPort, answerSequence, answerAcknowledgment, answer, 0, 0,
           nullptr, 0, 0);
}

void TCP<IPv4>::abort(const TcpKey& key)
{
    auto found = connections.find(key);
    if (found != connections.end())
        delete found->second;
}

Connection::connection(TCP& layer, uint32_t guestAddress, uint32_t remoteAddress, uint16_t guestPort,
                       uint16_t remotePort)
    : layer(layer), world(layer.getWorld()), key{guestAddress, remoteAddress, guestPort, remotePort},
      sndUna(initialSequence()), lastActivity(world.now())
{
    std::map<TcpKey, connection*>& table = layer.getConnections();
    if (table.size() >= kConnectionLimit && table.count(key) == 0) {
        // The connection idle the longest makes way.
        auto idlest = std::min_element(table.begin(), table.end(), [](const auto& a, const auto& b) {
            return a.second->getLastActivity() < b.second->getLastActivity();
        });
        idlest->second->resetGuest();
    }
    applyOptions(layer.getIP().getOptions());
    if (recvLimitBytes == 0)
        recvLimitBytes = layer.largeGuestBound ? kLargeBuffer : kDefaultBuffer;
    if (sendLimitBytes == 0)
        sendLimitBytes = layer.largeHostBound ? kLargeBuffer : kDefaultBuffer;
    while ((sendLimitBytes >> windowScaleOwn) > 65535)
        ++windowScaleOwn;
    guestBound.resize(256);
    hostBound.resize(256);
    connection*& entry = layer.getConnections()[key];
    connection* previous = entry;
    entry = this;
    delete previous;
}

Connection::~connection()
{
    auto found = layer.getConnections().find(key);
    if (found != layer.getConnections().end() && found->second == this)
        layer.getConnections().erase(found);
}

void Connection::resetGuest()
{
    layer.output(key.remoteAddress, key.guestAddress, uint16_t(key.remotePort), uint16_t(key.guestPort),
                 sndUna + sent, rcvBase + hostBoundCount, Segment::RST | Segment::ACK, 0, 0, nullptr, 0, 0);
    delete this;
}

void Connection::applyOptions(const OptionList& options)
{
    for (size_t i = 0; i + 1 < options.size(); i += 2) {
        const std::string& name = options[i];
        const std::string& value = options[i + 1];
        uint32_t number;
        if (name == "tcp.recv_buffer") {
            recvLimitBytes = bufferLimit(value);
        } else if (name == "tcp.send_buffer") {
            sendLimitBytes = bufferLimit(value);
        } else if (name == "tcp.recv_limit") {
            inFlight = uint32_t(sizeValue(value));
        } else if (name == "tcp.dack") {
            if (value == "false" || value == "f" || value == "off" || value == "0") {
                delayedAckEnabled = false;
            } else if (value == "true" || value == "t" || value == "on") {
                delayedAckEnabled = true;
                ackDelayMs = 18;
            } else if (positiveNumber(value, number)) {
                delayedAckEnabled = true;
                ackDelayMs = number;
            }
        } else if (name == "tcp.forward_wait") {
            if (positiveNumber(value, number))
                forwardWaitMs = number;
        }
    }
}

void Connection::grow(std::vector<uint8_t>& buffer, uint32_t needed, uint32_t limit, bool cut)
{
    if (needed <= buffer.size())
        return;
    size_t size = buffer.size();
    if (cut) {
        size = limit;
    } else {
        while (size < needed)
            size *= 4;
        if (size > limit || size >= kLargeBuffer)
            size = limit;
    }
    buffer.resize(std::max<size_t>(size, needed));
}

void Connection::segment(const Segment& segment)
{
    lastExcerpt = *segment.excerpt;
    const uint64_t now = world.now();
    lastActivity = now;
    uint8_t flags = segment.flags;
    bool replyDue = false;

    if (flags & Segment::RST) {
        bool acceptable;
        if (synReceived)
            acceptable =
                !before(segment.sequence, lastAckSent) && !after(segment.sequence, rcvBase + hostBoundCount);
        else
            acceptable = (flags & Segment::ACK) && after(segment.acknowledgment, sndUna) &&
                         !after(segment.acknowledgment, sndUna + buffered + 1);
        if (acceptable) {
            delete this;
            return;
        }
        flags &= ~Segment::RST;
    }

    if ((flags & Segment::SYN) && !synReceived) {
        synReceived = true;
        rcvBase = lastAckSent = segment.sequence + 1;
        guestWindowScale = segment.windowScale;
        guestMss = std::max<uint32_t>(segment.mss, kSmallestMss);
        segmentSize = layer.largeGuestBound ? kLargeSegment : guestMss;
        if (inFlight == 0)
            inFlight = layer.largeGuestBound ? recvLimitBytes : 3 * guestMss;
        inFlight = std::max(inFlight, guestMss + 200);
        replyDue = socket->state() != host_tcp_socket::Connecting;
    }

    if (flags & Segment::ACK) {
        const uint32_t diff = segment.acknowledgment - sndUna;
        const uint32_t advance = highestSent + (finPending ? 1 : 0);
        if (!synAcknowledged) {
            if (diff == 1) {
                synAcknowledged = true;
                sndUna += 1;
                retransmitArmed = false;
            }
        } else if (diff != 0 && diff <= advance) {
            const uint32_t acked = std::min(diff, highestSent);
            if (diff > highestSent)
                finAcknowledged = true;
            buffered -= acked;
            highestSent -= acked;
            if (sent <= acked) {
                sent = 0;
                retransmitArmed = false;
            } else {
                sent -= acked;
                timerBase = now;
                retries = 0;
            }
            guestBound.erase(guestBound.begin(), guestBound.begin() + acked);
            guestBound.resize(std::max<size_t>(guestBound.size() + acked, 256));
            if (urgentEnd != 0)
                urgentEnd = urgentEnd > acked ? urgentEnd - acked : 0;
            sndUna += diff;
        }
        if (inRecovery && diff <= advance)
            inRecovery = false;
        if (segment.window == 0 && sendWindow != 0)
            probeDeadline = now + 100;
        sendWindow = uint32_t(segment.window) << guestWindowScale;
        if (!inRecovery && sent < sendWindow &&
            ((sent < buffered && sent < inFlight) || (sent >= buffered && finPending && !finAcknowledged)))
            replyDue = true;
    }

    const uint32_t dataLength = uint32_t(segment.payload.length());
    // Data before the guest's SYN has no place in the sequence space.
    if (dataLength > 0 && synReceived) {
        // Taken after the SYN: data that came with it follows it in sequence.
        const uint32_t rcvNxt = rcvBase + hostBoundCount;
        const uint32_t dataStart = segment.sequence + ((flags & Segment::SYN) ? 1 : 0);
        const uint32_t dataEnd = dataStart + dataLength;
        if (!after(dataEnd, rcvNxt) || after(dataStart, rcvNxt) || hostBoundCount >= sendLimitBytes) {
            replyDue = true;
        } else {
            const uint32_t skip = rcvNxt - dataStart;
            const uint32_t fresh = dataLength - skip;
            const uint32_t room = sendLimitBytes - hostBoundCount;
            const uint32_t taken = std::min(fresh, room);
            grow(hostBound, hostBoundCount + taken, sendLimitBytes, taken < fresh);
            std::memcpy(hostBound.data() + hostBoundCount, segment.payload.data() + skip, taken);
            hostBoundCount += taken;
            if (flags & Segment::PSH) {
                forwardNow = true;
                forwardDeadline = 0;
            } else if (!forwardNow && forwardDeadline == 0) {
                forwardDeadline = now + forwardWaitMs;
            }
            if ((flags & Segment::URG) && segment.urgentEnd - rcvBase < hostBound.size())
                hostBoundUrgent = segment.urgentEnd - rcvBase;
            if (delayedAckEnabled) {
                if (!ackPending) {
                    ackPending = true;
                    ackDeadline = now + ackDelayMs;
                }
            } else {
                replyDue = true;
            }
        }
    }

    if ((flags & Segment::FIN) && synReceived) {
        // The FIN ends the stream only where it stands in sequence: after a
        // lost segment it waits, acknowledged as what it is, for the retransmission.
        const uint32_t finAt = segment.sequence + ((flags & Segment::SYN) ? 1 : 0) + dataLength;
        if (finAt == rcvBase + hostBoundCount)
            finReceived = true;
        else
            replyDue = true;
    }
    if ((flags & Segment::FIN) && finReceived) {
        if (socket->state() == host_tcp_socket::Connected && hostBoundCount == 0) {
            replyDue = true;
            if (!finPassedOn) {
                socket->shutdown_send();
                rcvBase += 1;
                finPassedOn = true;
            }
        }
    }

    if (replyDue && !output(0))
        return;
    closingCheck();
}

void Connection::closingCheck()
{
    if (finReceived && finPassedOn && finPending && finAcknowledged && !closing) {
        closing = true;
        closeDeadline = world.now() + 120000;
    }
}

void Connection::sendSegment(uint32_t offset, uint8_t flags, uint32_t acknowledgment, const uint8_t* data,
                             uint32_t length)
{
    const uint32_t free = sendLimitBytes - hostBoundCount;
    const uint16_t window = uint16_t(free >> windowScaleOwn);
    lastAdvertised = uint32_t(window) << windowScaleOwn;
    uint16_t urgent = 0;
    if (urgentEnd != 0 && offset < urgentEnd) {
        flags |= Segment::URG;
        urgent = uint16_t(urgentEnd - offset);
    }
    layer.output(key.remoteAddress, key.guestAddress, uint16_t(key.remotePort), uint16_t(key.guestPort),
                 sndUna + offset, acknowledgment, flags, window, urgent, data, length, windowScaleOwn);
}

bool Connection::output(int mode)
{
    switch (socket->state()) {
    case host_tcp_socket::Connecting:
        return true;
    case host_tcp_socket::Refused:
    case host_tcp_socket::Failed:
        layer.output(key.remoteAddress, key.guestAddress, uint16_t(key.remotePort), uint16_t(key.guestPort), 0,
                     rcvBase, Segment::RST | Segment::ACK, 0, 0, nullptr, 0, 0);
        delete this;
        return false;
    case host_tcp_socket::Unreachable:
        layer.getICMP().error(ICMP::HostUnreachable, lastExcerpt, layer.getIP().getGateway());
        delete this;
        return false;
    case host_tcp_socket::TimedOut:
        delete this;
        return false;
    default:
        break;
    }

    uint8_t flags = 0;
    uint32_t acknowledgment = 0;
    if (synReceived) {
        acknowledgment = rcvBase + hostBoundCount;
        lastAckSent = acknowledgment;
        ackPending = false;
        flags = Segment::ACK;
    }
    bool started = false;
    if (!synAcknowledged) {
        sendSegment(sent, flags | Segment::SYN, acknowledgment, nullptr, 0);
        started = true;
    } else {
        uint32_t allowance = inFlight;
        if (mode & 1) {
            allowance = guestMss + 200;
            sent = 0;
            inRecovery = true;
        }
        allowance = std::min(allowance, sendWindow);
        bool probe = false;
        if (allowance < buffered) {
            probe = allowance <= guestMss && (sent < sendWindow || (mode & 2));
        } else {
            allowance = buffered;
            if (finPending && !finAcknowledged)
                flags |= Segment::FIN;
        }
        auto sendProbe = [&] {
            const uint32_t at = sent == 0 ? 0 : sent - 1;
            sendSegment(sent - 1, uint8_t((flags & ~Segment::FIN) | Segment::PSH), acknowledgment,
                        guestBound.data() + at, 1);
        };
        if (allowance > sent) {
            highestSent = std::max(highestSent, allowance);
            while (sent < allowance) {
                const uint32_t length = std::min(segmentSize, allowance - sent);
                const bool last = sent + length >= allowance;
                const uint8_t segmentFlags = last ? uint8_t(flags | Segment::PSH) : uint8_t(flags & ~Segment::FIN);
                sendSegment(sent, segmentFlags, acknowledgment, guestBound.data() + sent, length);
                sent += length;
            }
            if (probe)
                sendProbe();
            started = true;
        } else if (probe) {
            sendProbe();
            started = true;
        } else {
            sendSegment(sent, flags, acknowledgment, nullptr, 0);
            started = flags & Segment::FIN;
        }
    }
    if (started) {
        timerBase = world.now();
        if (!retransmitArmed) {
            retransmitArmed = true;
            retries = 0;
        }
    }
    closingCheck();
    return true;
}

void Connection::on_connected(int)
{
    if (!synAcknowledged)
        output(0);
}

void Connection::on_readable(bool urgent)
{
    lastActivity = world.now();
    if (buffered == guestBound.size()) {
        const size_t larger = guestBound.size() * 4;
        guestBound.resize(larger <= recvLimitBytes && larger < kLargeBuffer ? larger : recvLimitBytes);
    }
    const uint32_t room = uint32_t(std::min<size_t>(guestBound.size(), recvLimitBytes)) - buffered;
    if (room == 0)
        return;
    bool urgentRead = false;
    int32_t status = 1;
    const uint32_t count = socket->receive(guestBound.data() + buffered, room, urgent ? &urgentRead : nullptr, status);
    if (status < 0) {
        delete this;
        return;
    }
    if (status == 0)
        finPending = true;
    buffered += count;
    if (urgentRead)
        urgentEnd = buffered;
    if (inRecovery || sent >= sendWindow)
        return;
    if (sent < buffered) {
        if (sent < inFlight)
            output(0);
    } else if (finPending && !finAcknowledged) {
        output(0);
    }
}

void Connection::on_writable()
{
    if (hostBoundCount == 0)
        return;
    lastActivity = world.now();
    const bool urgent = hostBoundUrgent != 0 && hostBoundUrgent <= hostBoundCount;
    int32_t status = 1;
    const uint32_t written =
        socket->send(hostBound.data(), urgent ? hostBoundUrgent : hostBoundCount, urgent, status);
    if (status < 0) {
        output(0);
        return;
    }
    if (written == 0 || written > hostBoundCount)
        return;
    const uint32_t before = hostBoundCount;
    std::memmove(hostBound.data(), hostBound.data() + written, before - written);
    const bool updateDue =
        !delayedAckEnabled || uint64_t(rcvBase - lastAckSent) + guestMss + before > lastAdvertised;
    rcvBase += written;
    hostBoundCount -= written;
    if (hostBoundUrgent != 0)
        hostBoundUrgent = hostBoundUrgent > written ? hostBoundUrgent - written : 0;
    if (hostBoundCount == 0) {
        forwardNow = false;
        if (finReceived && !finPassedOn) {
            socket->shutdown_send();
            rcvBase += 1;
            finPassedOn = true;
            output(0);
            return;
        }
    }
    if (updateDue)
        output(0);
}

void Connection::on_timer()
{
    const uint64_t now = world.now();
    int mode = 0;
    if (closing && now >= closeDeadline) {
        delete this;
        return;
    }
    if (retransmitArmed && now >= timerBase + (uint64_t(3000) << retries)) {
        if (retries > 5) {
            delete this;
            return;
        }
        ++retries;
        mode |= 1;
    }
    if (forwardDeadline != 0 && now >= forwardDeadline) {
        forwardNow = true;
        forwardDeadline = 0;
    }
    if (sendWindow == 0 && now >= probeDeadline) {
        probeDeadline = now + 100;
        mode |= 2;
    }
    if (mode != 0 || (ackPending && now >= ackDeadline))
        output(mode);
}

bool Connection::wants_read()
{
    return synAcknowledged && !finPending && buffered < recvLimitBytes;
}

bool Connection::next_deadline(uint64_t& when)
{
    bool any = false;
    auto consider = [&](uint64_t deadline) {
        if (!any || deadline < when)
            when = deadline;
        any = true;
    };
    if (closing)
        consider(closeDeadline);
    if (retransmitArmed)
        consider(timerBase + (uint64_t(3000) << retries));
    if (ackPending)
        consider(ackDeadline);
    if (forwardDeadline != 0)
        consider(forwardDeadline);
    if (sendWindow == 0)
        consider(probeDeadline);
    return any;
}

} // namespace UserNetProxy
