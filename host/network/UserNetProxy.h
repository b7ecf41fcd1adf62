// The pieces every layer of user-mode networking shares: the cursor that
// reads a guest packet and fails on truncation, the buffer a packet is built
// in, the excerpt of a datagram kept for ICMP errors, and the interfaces
// through which the layers reach the host's sockets and clock. Addresses are
// IPv4 addresses in host byte order; ports are in host byte order.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace UserNetProxy {

// Raised by every parser of guest packets when a packet is shorter than a
// field it reads; caught where the frame entered.
struct DecodingFailure
{
};

class PacketCursor
{
public:
    PacketCursor(const uint8_t* data, int32_t length) : position(data), remaining(length < 0 ? 0 : length) {}

    const uint8_t* data() const { return position; }
    int32_t length() const { return remaining; }
    bool empty() const { return remaining == 0; }

    uint8_t u8()
    {
        need(1);
        return advance(1)[0];
    }
    uint16_t u16()
    {
        need(2);
        const uint8_t* p = advance(2);
        return static_cast<uint16_t>(p[0] << 8 | p[1]);
    }
    uint32_t u32()
    {
        need(4);
        const uint8_t* p = advance(4);
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    }
    void bytes(uint8_t* out, int32_t count)
    {
        need(count);
        std::memcpy(out, advance(count), size_t(count));
    }
    void skip(int32_t count)
    {
        need(count);
        advance(count);
    }
    // The cursor limited to its first count bytes (no more than remain).
    PacketCursor first(int32_t count) const { return PacketCursor(position, count < remaining ? count : remaining); }

private:
    void need(int32_t count) const
    {
        if (count < 0 || count > remaining)
            throw DecodingFailure();
    }
    const uint8_t* advance(int32_t count)
    {
        const uint8_t* at = position;
        position += count;
        remaining -= count;
        return at;
    }

    const uint8_t* position;
    int32_t remaining;
};

// A packet under construction, in network byte order.
class PacketBuffer
{
public:
    PacketBuffer() { bytes.reserve(1600); }

    uint32_t length() const { return uint32_t(bytes.size()); }
    const uint8_t* data() const { return bytes.data(); }
    uint8_t* data() { return bytes.data(); }

    void put8(uint8_t value) { bytes.push_back(value); }
    void put16(uint16_t value)
    {
        bytes.push_back(uint8_t(value >> 8));
        bytes.push_back(uint8_t(value));
    }
    void put32(uint32_t value)
    {
        put16(uint16_t(value >> 16));
        put16(uint16_t(value));
    }
    void put(const uint8_t* data, uint32_t count) { bytes.insert(bytes.end(), data, data + count); }
    void set16(uint32_t at, uint16_t value)
    {
        bytes[at] = uint8_t(value >> 8);
        bytes[at + 1] = uint8_t(value);
    }

private:
    std::vector<uint8_t> bytes;
};

// The first bytes of a received datagram, for the ICMP errors about it.
struct DatagramExcerpt
{
    static constexpr uint32_t kMax = 124;

    void assign(const uint8_t* data, uint32_t length)
    {
        count = length < kMax ? length : kMax;
        std::memcpy(bytes, data, count);
    }

    uint8_t bytes[kMax] = {};
    uint32_t count = 0;
};

// Told by a host socket of what happened to it; implemented by the proxied
// TCP connections and UDP flows.
class socket_callback_receiver
{
public:
    virtual ~socket_callback_receiver() {}
    // The connect attempt ended: 0 or the host's error code.
    virtual void on_connected(int result) = 0;
    // Data (urgent data when the flag is set), or the host's close, waits.
    virtual void on_readable(bool urgent) = 0;
    virtual void on_writable() = 0;
    // The receiver's deadline came.
    virtual void on_timer() = 0;
    virtual bool wants_read() = 0;
    virtual bool wants_write() = 0;
    // The earliest deadline on the world clock; false for none.
    virtual bool next_deadline(uint64_t& when) = 0;
};

class host_tcp_socket
{
public:
    enum State : int32_t
    {
        Connecting = 0,
        Connected = 1,
        Refused = 2,
        Unreachable = 3,
        TimedOut = 4,
        Failed = 5
    };

    virtual ~host_tcp_socket() {}
    virtual int32_t state() = 0;
    // Status 1: fine (0 bytes when nothing waits); 0: the host closed its
    // side; -1: failed. With an urgent output, one byte of the buffer is
    // kept for an urgent byte, which the output then flags.
    virtual uint32_t receive(uint8_t* buffer, uint32_t size, bool* urgent, int32_t& status) = 0;
    virtual uint32_t send(const uint8_t* data, uint32_t length, bool urgent, int32_t& status) = 0;
    virtual void shutdown_send() = 0;
};

class host_udp_socket
{
public:
    virtual ~host_udp_socket() {}
    virtual void send_to(uint32_t address, uint16_t port, const uint8_t* data, uint32_t length) = 0;
    // 0 when nothing came from an IPv4 sender.
    virtual uint32_t receive_from(uint32_t& address, uint16_t& port, uint8_t* buffer, uint32_t size) = 0;
};

// Everything the layers need of the real world.
class real_world_interface
{
public:
    virtual ~real_world_interface() {}
    // A socket whose connect has begun; the caller owns it.
    virtual host_tcp_socket* new_tcp_socket(uint32_t address, uint16_t port, socket_callback_receiver* receiver,
                                            uint32_t bufferSize) = 0;
    virtual host_udp_socket* new_udp_socket(socket_callback_receiver* receiver) = 0;
    // Milliseconds.
    virtual uint64_t now() = 0;
    virtual void send_to_guest(const uint8_t* frame, uint32_t length) = 0;
    virtual void dump(const uint8_t* data, uint32_t length, const char* tag) = 0;
};

} // namespace UserNetProxy
