// Arbitrary register programs from the guest, with frames arriving from the
// bridge in between: the controller never crashes, and its packet memory
// keeps every page either free or held by exactly one packet.
#include "host/ethernet/tests/SMSCDriver.h"
#include "host/network/tests/FuzzLoop.h"

#include <gtest/gtest.h>

namespace kq_test {
namespace {

// Every page is free or held by one packet; nothing is lost or shared.
void checkPages(lan91c111::MMU& mmu)
{
    const uint32_t pages = mmu.getMemorySize() / lan91c111::MMU::kPageSize;
    std::vector<int> holders(pages, 0);
    uint32_t held = 0;
    for (uint32_t packet = 0; packet < lan91c111::MMU::kPackets; ++packet) {
        for (uint32_t entry = 0; entry < lan91c111::MMU::kPagesPerPacket; ++entry) {
            uint32_t page = mmu.pageOf(packet, entry);
            if (page == lan91c111::MMU::kNoPage)
                continue;
            ASSERT_LT(page, pages);
            ++holders[page];
            ++held;
        }
    }
    for (int count : holders)
        ASSERT_LE(count, 1);
    ASSERT_EQ(pages, held + mmu.getFreePageCount());
}

TEST(SMSCFuzz, ArbitraryRegisterProgramsKeepThePacketMemoryWhole)
{
    SMSCDriver driver;
    driver.start();
    // Each step is four bytes: what to do, the offset and a 16-bit value.
    auto step = [](uint8_t what, uint8_t offset, uint16_t value) {
        return FuzzInput{what, offset, uint8_t(value), uint8_t(value >> 8)};
    };
    auto program = [&](std::initializer_list<FuzzInput> steps) {
        FuzzInput all;
        for (const FuzzInput& s : steps)
            all.insert(all.end(), s.begin(), s.end());
        return all;
    };
    const std::vector<FuzzInput> seeds = {
        program({step(1, 0xE, 2), step(0, 0, 0x20), step(1, 0x6, 0x4000), step(0, 8, 0x55), step(0, 0, 0xC0)}),
        program({step(1, 0xE, 0), step(1, 0, 0x2001), step(1, 0xE, 2), step(0, 0, 0x20), step(0, 0, 0xC0),
                 step(4, 0, 80)}),
        program({step(4, 0, 61), step(1, 0xE, 2), step(0, 0, 0x80), step(0, 0, 0x60), step(0, 0, 0xA0)}),
        program({step(1, 0xE, 3), step(0, 8, 0x04), step(0, 8, 0x05), step(2, 0xC, 0), step(3, 0xA, 0)}),
        program({step(1, 0xE, 0), step(1, 4, 0x8002), step(1, 4, 0x0100), step(1, 0xE, 2), step(0, 0, 0xE0)}),
    };
    fuzz(seeds, 4000, 0x91C, [&](const FuzzInput& input) {
        for (size_t at = 0; at + 4 <= input.size(); at += 4) {
            const uint32_t offset = input[at + 1] & 0x1F;
            const uint32_t value = uint32_t(input[at + 2] | input[at + 3] << 8);
            switch (input[at] % 5) {
            case 0:
                driver.write(offset, value, 1);
                break;
            case 1:
                driver.write(offset, value, 2);
                break;
            case 2:
                driver.write(offset, value | value << 16, 4);
                break;
            case 3:
                driver.read(offset, 1 << (value % 3));
                break;
            default:
                driver.bridge.deliver(Bytes(value % 2100, uint8_t(value)));
                break;
            }
        }
        checkPages(driver.chip->getCore().getMMU());
    });
}

} // namespace
} // namespace kq_test
