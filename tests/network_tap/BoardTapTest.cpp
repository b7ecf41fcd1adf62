// The board's Ethernet on a TAP interface of the host. The test makes a
// network namespace of its own with a TAP interface in it, runs the program
// attached to that interface, and answers the firmware's frames through a raw
// socket on the host's side of the interface: no frame leaves the namespace.
#include "Framework/Runtime/tests/ProgramRunner.h"
#include "host/network/tests/TapNamespace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Frame = kq_test::TapRawSocket::Frame;

constexpr const char* kTap = "gx9tap0";
// A local experimental EtherType: the firmware and the test speak only it,
// so the kernel's own traffic on the interface is told apart.
constexpr uint16_t kTestType = 0x88B5;
constexpr size_t kFullFrame = 1514;
// The host side's address on the link, a locally administered one.
const Frame kHostMac = {0x02, 0x48, 0x4f, 0x53, 0x54, 0x01};

Frame ethernetFrame(const Frame& destination, const Frame& payload)
{
    Frame frame(destination);
    frame.insert(frame.end(), kHostMac.begin(), kHostMac.end());
    frame.push_back(uint8_t(kTestType >> 8));
    frame.push_back(uint8_t(kTestType));
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

std::string macText(const uint8_t* address)
{
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", address[0], address[1], address[2],
                  address[3], address[4], address[5]);
    return text;
}

// The full-size payloads' bytes, as the firmware makes and checks them.
uint8_t boardPattern(size_t i) { return uint8_t(i * 7 + 1); }
uint8_t hostPattern(size_t i) { return uint8_t(i * 11 + 3); }

TEST(BoardTap, FramesCrossBetweenTheFirmwareAndARawSocketBothWays)
{
    const std::string refused = kq_test::enterOwnNetwork(kTap);
    if (!refused.empty())
        GTEST_SKIP() << "no network namespace with a TAP interface here (" << refused << ")";
    kq_test::TapRawSocket host(kTap, kTestType);
    const std::string unbound = host.open();
    ASSERT_EQ("", unbound);

    rt_test::RunningProgram program(
        rt_test::platformProgram(),
        {"-C", "qxt_tkb2.telnetterminal0.start_telnet=0", "-C", "qxt_tkb2.telnetterminal1.start_telnet=0", "-C",
         "qxt_tkb2.telnetterminal2.start_telnet=0", "-C", "qxt_tkb2.UART0.out_file=-", "-C",
         "qxt_tkb2.smsc_91c111.enabled=1", "-C", std::string("qxt_tkb2.hostbridge.interfaceName=") + kTap,
         BOARD_TAP_IMAGE});

    // The board greets the whole link with its address, in a frame of the
    // smallest size.
    const Frame greeting = host.receive(120);
    ASSERT_EQ(60u, greeting.size()) << program.finish(5).out;
    EXPECT_EQ(Frame(6, 0xFF), Frame(greeting.begin(), greeting.begin() + 6));
    const Frame boardMac(greeting.begin() + 6, greeting.begin() + 12);
    const std::string hello = "hello from " + macText(boardMac.data());
    Frame expectedGreeting(46, 0);
    std::copy(hello.begin(), hello.end(), expectedGreeting.begin());
    EXPECT_EQ(expectedGreeting, Frame(greeting.begin() + 14, greeting.end()));

    // An answer of odd length: the controller must not round it up.
    const std::string answer = "hello from the host to the board at " + macText(boardMac.data());
    const Frame answerFrame = ethernetFrame(boardMac, Frame(answer.begin(), answer.end()));
    ASSERT_EQ(1u, answerFrame.size() % 2);
    ASSERT_TRUE(host.send(answerFrame));

    // Full-size frames each way keep every byte.
    const Frame full = host.receive(120);
    ASSERT_EQ(kFullFrame, full.size()) << program.finish(5).out;
    EXPECT_EQ(boardMac, Frame(full.begin() + 6, full.begin() + 12));
    size_t intact = 0;
    while (14 + intact < full.size() && full[14 + intact] == boardPattern(intact))
        ++intact;
    EXPECT_EQ(kFullFrame - 14, intact) << "the board's pattern broken at payload byte " << intact;
    Frame hostPayload(kFullFrame - 14);
    for (size_t i = 0; i < hostPayload.size(); ++i)
        hostPayload[i] = hostPattern(i);
    ASSERT_TRUE(host.send(ethernetFrame(boardMac, hostPayload)));

    const rt_test::ProgramResult result = program.finish(120);
    EXPECT_EQ(0, result.status) << result.out << result.err;
    const std::string hostAddress = macText(kHostMac.data());
    const std::string told = "answer 1: " + std::to_string(answerFrame.size()) + " bytes from " + hostAddress +
                             ": " + answer + "\nanswer 2: 1514 bytes from " + hostAddress + ", pattern intact\n";
    EXPECT_THAT(result.out, testing::HasSubstr(told)) << result.err;
}

} // namespace
