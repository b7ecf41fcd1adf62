// The wire of the GDB remote serial protocol: packets "$payload#cs" with a
// two-digit checksum, '}' escapes, the acknowledgement bytes '+' and '-', and
// the interrupt byte 0x03 outside packets; the hex text the commands speak.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace gdb {

// What the peer's bytes turn into, in the order they came.
struct WireEvent
{
    enum Kind
    {
        Packet,      // `payload` holds the packet, escapes undone
        BadChecksum, // a whole packet whose checksum does not match
        Oversized,   // a packet longer than the reader takes, dropped whole
        Interrupt,   // 0x03 outside a packet
        Ack,
        Nak,
    };
    Kind kind;
    std::string payload;
};

// Turns the peer's bytes into events. A '$' inside a packet starts a new
// one (the old one was cut off); bytes outside packets that mean nothing are
// counted and dropped.
class PacketReader
{
public:
    explicit PacketReader(size_t maxPayload) : maxPayload_(maxPayload) {}

    // Feeds bytes; calls sink(const WireEvent&) for each event they complete.
    template <class Sink>
    void feed(const char* data, size_t size, Sink&& sink)
    {
        for (size_t i = 0; i < size; ++i)
            if (step(data[i]))
                sink(event_);
    }

    uint64_t junkBytes() const { return junk_; }

private:
    enum class State
    {
        Idle,
        Payload,
        Escaped,
        Checksum1,
        Checksum2,
    };

    // True when the byte completed an event, which is in event_.
    bool step(char byte);

    size_t maxPayload_;
    State state_ = State::Idle;
    std::string payload_;
    bool oversized_ = false;
    uint8_t sum_ = 0;
    int checksum_ = 0;
    bool checksumValid_ = true;
    uint64_t junk_ = 0;
    WireEvent event_{WireEvent::Packet, {}};
};

// "$payload#cs", with '#', '$', '}' and '*' in the payload escaped.
std::string framePacket(std::string_view payload);

// Hex text of bytes, two lower-case digits each.
void appendHex(std::string& text, const uint8_t* data, size_t size);
std::string hexOf(std::string_view bytes);
// The bytes of a hex text; false on an odd length or a non-hex digit.
bool decodeHex(std::string_view text, std::string& bytes);
// A number in hex, all of the text; false when it is empty, too long or not hex.
bool parseHexNumber(std::string_view text, uint64_t& value);

} // namespace gdb
