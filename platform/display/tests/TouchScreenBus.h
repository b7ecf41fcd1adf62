// Target software's side of the touch screen: the two-wire bus driven bit by
// bit through the controller's CTRL_STATUS (0x0, raise lines, read the data
// line) and CTRL_CLEAR (0x4, lower lines) registers.
#pragma once

#include "pv/TransactionGenerator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace display_test {

class TouchScreenBus
{
public:
    explicit TouchScreenBus(pv::TransactionGenerator& bus) : bus(bus) {}

    void raise(uint32_t lines) { EXPECT_TRUE(bus.write32(0x0, lines)); }
    void lower(uint32_t lines) { EXPECT_TRUE(bus.write32(0x4, lines)); }

    // Eight data bits, most significant first, then the ninth clock with the
    // data line high or low.
    void sendByte(uint8_t byte, bool ninthHigh = false)
    {
        for (int bit = 7; bit >= 0; --bit) {
            lower(1);
            if ((byte >> bit) & 1)
                raise(2);
            else
                lower(2);
            raise(1);
        }
        lower(1);
        if (ninthHigh)
            raise(2);
        else
            lower(2);
        raise(1);
    }

    // Eight reads of the data line.
    uint8_t readByte()
    {
        uint8_t byte = 0;
        for (int bit = 0; bit < 8; ++bit) {
            uint32_t status = 0;
            EXPECT_TRUE(bus.read32(0x0, status));
            byte = static_cast<uint8_t>(byte << 1 | (status >> 1));
        }
        return byte;
    }

    void stop()
    {
        lower(1);
        lower(2);
        raise(1);
        raise(2);
    }

    // A controller register: the write address, the register, the read
    // address, then its bytes, most significant first.
    std::vector<uint8_t> readRegister(uint8_t address, int bytes)
    {
        sendByte(0x82);
        sendByte(address);
        sendByte(0x83);
        std::vector<uint8_t> out;
        for (int i = 0; i < bytes; ++i) {
            if (i)
                sendByte(0x00);
            out.push_back(readByte());
        }
        return out;
    }
    uint32_t readValue(uint8_t address, int bytes)
    {
        uint32_t value = 0;
        for (uint8_t byte : readRegister(address, bytes))
            value = value << 8 | byte;
        return value;
    }

private:
    pv::TransactionGenerator& bus;
};

} // namespace display_test
