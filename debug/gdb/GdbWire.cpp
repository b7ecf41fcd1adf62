#include "debug/gdb/GdbWire.h"

namespace gdb {

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

const char kDigits[] = "0123456789abcdef";

} // namespace

bool PacketReader::step(char byte)
{
    switch (state_) {
    case State::Idle:
        switch (byte) {
        case '$':
            payload_.clear();
            oversized_ = false;
            sum_ = 0;
            state_ = State::Payload;
            return false;
        case '+':
            event_ = {WireEvent::Ack, {}};
            return true;
        case '-':
            event_ = {WireEvent::Nak, {}};
            return true;
        case '\x03':
            event_ = {WireEvent::Interrupt, {}};
            return true;
        default:
            ++junk_;
            return false;
        }
    case State::Payload:
        if (byte == '#') {
            state_ = State::Checksum1;
            return false;
        }
        if (byte == '$') {
            // The packet before was cut off: this one starts again.
            ++junk_;
            payload_.clear();
            oversized_ = false;
            sum_ = 0;
            return false;
        }
        sum_ = static_cast<uint8_t>(sum_ + static_cast<uint8_t>(byte));
        if (byte == '}') {
            state_ = State::Escaped;
            return false;
        }
        break;
    case State::Escaped:
        sum_ = static_cast<uint8_t>(sum_ + static_cast<uint8_t>(byte));
        byte = static_cast<char>(byte ^ 0x20);
        state_ = State::Payload;
        break;
    case State::Checksum1:
        checksum_ = hexDigit(byte);
        checksumValid_ = checksum_ >= 0;
        state_ = State::Checksum2;
        return false;
    case State::Checksum2: {
        const int low = hexDigit(byte);
        checksumValid_ = checksumValid_ && low >= 0 && ((checksum_ << 4) | low) == sum_;
        state_ = State::Idle;
        if (oversized_) {
            event_ = {WireEvent::Oversized, {}};
        } else if (!checksumValid_) {
            event_ = {WireEvent::BadChecksum, {}};
        } else {
            event_.kind = WireEvent::Packet;
            event_.payload.swap(payload_);
        }
        payload_.clear();
        return true;
    }
    }
    if (payload_.size() < maxPayload_)
        payload_.push_back(byte);
    else
        oversized_ = true;
    return false;
}

std::string framePacket(std::string_view payload)
{
    std::string framed;
    framed.reserve(payload.size() + 4);
    framed.push_back('$');
    uint8_t sum = 0;
    for (char c : payload) {
        if (c == '#' || c == '$' || c == '}' || c == '*') {
            framed.push_back('}');
            sum = static_cast<uint8_t>(sum + '}');
            c = static_cast<char>(c ^ 0x20);
        }
        framed.push_back(c);
        sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
    }
    framed.push_back('#');
    framed.push_back(kDigits[sum >> 4]);
    framed.push_back(kDigits[sum & 15]);
    return framed;
}

void appendHex(std::string& text, const uint8_t* data, size_t size)
{
    for (size_t i = 0; i < size; ++i) {
        text.push_back(kDigits[data[i] >> 4]);
        text.push_back(kDigits[data[i] & 15]);
    }
}

std::string hexOf(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size() * 2);
    appendHex(text, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return text;
}

bool decodeHex(std::string_view text, std::string& bytes)
{
    if (text.size() % 2)
        return false;
    bytes.resize(text.size() / 2);
    for (size_t i = 0; i < bytes.size(); ++i) {
        const int high = hexDigit(text[2 * i]), low = hexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes[i] = static_cast<char>((high << 4) | low);
    }
    return true;
}

bool parseHexNumber(std::string_view text, uint64_t& value)
{
    if (text.empty() || text.size() > 16)
        return false;
    value = 0;
    for (char c : text) {
        const int digit = hexDigit(c);
        if (digit < 0)
            return false;
        value = (value << 4) | static_cast<uint64_t>(digit);
    }
    return true;
}

} // namespace gdb
