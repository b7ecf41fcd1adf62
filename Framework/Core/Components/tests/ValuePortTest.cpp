#include "Framework/Core/Components/ValuePort.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace kq;

namespace {

struct ValueWatcher
{
    std::vector<uint32_t> seen;
    void setValue(uint32_t value) { seen.push_back(value); }
};

TEST(ValuePort, UnconnectedPortDropsTheValueSilently)
{
    ValuePort port;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    port.setValueConnector(0x40);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(ValuePort, AChainIsOneGroupAndTheSendersOwnHandlerRunsToo)
{
    ValuePort sender, first, second;
    ValueWatcher own, one, two;
    sender.setValueConnector.bind<&ValueWatcher::setValue>(&own);
    first.setValueConnector.bind<&ValueWatcher::setValue>(&one);
    second.setValueConnector.bind<&ValueWatcher::setValue>(&two);
    sender.connectTo(first);
    first.connectTo(second);
    sender.setValueConnector(0x140);
    EXPECT_EQ(own.seen, std::vector<uint32_t>{0x140});
    EXPECT_EQ(one.seen, std::vector<uint32_t>{0x140});
    EXPECT_EQ(two.seen, std::vector<uint32_t>{0x140});
}

} // namespace
