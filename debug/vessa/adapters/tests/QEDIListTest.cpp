// A QEDI list read whole, a chunk of records per call, however long it is.
#include "debug/vessa/adapters/QEDIVessaAdapter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

TEST(ReadQEDIList, AsksForAFullChunkEachTime)
{
    using Calls = std::vector<std::pair<uint32_t, uint32_t>>;
    const struct
    {
        uint32_t length;
        Calls calls;
    } cases[] = {
        {0, {{0, 100}}},
        {7, {{0, 100}}},
        {99, {{0, 100}}},
        {100, {{0, 100}, {100, 100}}},
        {250, {{0, 100}, {100, 100}, {200, 100}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        Calls calls;
        const std::vector<eslapi::QEDIReg_t> records = kq::readQEDIList<eslapi::QEDIReg_t>(
            [&](uint32_t start, uint32_t count, eslapi::QEDIReg_t* out, uint32_t* actual) {
                calls.emplace_back(start, count);
                *actual = start < c.length ? std::min(count, c.length - start) : 0;
                for (uint32_t i = 0; i < *actual; ++i)
                    out[i].regNumber = start + i;
                return eslapi::QEDI_STATUS_OK;
            },
            100);
        EXPECT_EQ(c.calls, calls);
        ASSERT_EQ(c.length, records.size());
        for (uint32_t i = 0; i < c.length; ++i)
            EXPECT_EQ(i, records[i].regNumber);
    }
}

} // namespace
