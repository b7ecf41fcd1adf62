// Every device window of every platform type, swept word by word as
// firmware that probes the whole peripheral space would: each word read,
// written with all ones and written with zeros. No access reaches a
// behaviour that nothing serves.
#include "platform/board/tests/BoardBench.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace board_test {
namespace {

// What the board's warning memory reads as in this test, so that the
// unmapped pages it answers are told from the devices': "WARNING!".
constexpr uint64_t kUnmapped = 0x21474E494E524157ull;
constexpr uint64_t kPage = 0x1000;
// The peripheral regions of both aliases, where every device window lies.
constexpr uint64_t kFirst = 0x40000000;
constexpr uint64_t kEnd = 0x60000000;

// A page a device answers: its first word reads without an abort, no memory
// grants it, and it is not the warning memory's.
bool isDevicePage(BoardBench& bench, uint64_t page)
{
    const Access low = bench.read(page);
    if (!low.result.isOK() || low.grant)
        return false;
    return low.value != static_cast<uint32_t>(kUnmapped) ||
           bench.read(page + 4).value != static_cast<uint32_t>(kUnmapped >> 32);
}

class DeviceWindows : public testing::TestWithParam<int>
{
};

TEST_P(DeviceWindows, NoAccessReachesAnUnboundBehaviour)
{
    kq::Params params;
    params["platform_type"].setInt(GetParam());
    params["expansion_warning_memory.read_data"].setUInt64(kUnmapped);
    BoardBench bench(params);
    bench.start();
    uint64_t devicePages = 0;
    testing::internal::CaptureStderr();
    for (uint64_t page = kFirst; page < kEnd; page += kPage) {
        if (!isDevicePage(bench, page))
            continue;
        ++devicePages;
        for (uint64_t word = page; word < page + kPage; word += 4) {
            bench.read(word);
            bench.write(word, 0xFFFFFFFF);
            bench.write(word, 0);
        }
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::string::npos, said.find("Call to undefined behaviour")) << said;
    EXPECT_LT(0u, devicePages);
}

INSTANTIATE_TEST_SUITE_P(PlatformTypes, DeviceWindows, testing::Values(0, 1, 2, 3),
                         [](const testing::TestParamInfo<int>& type) { return "Type" + std::to_string(type.param); });

} // namespace
} // namespace board_test
