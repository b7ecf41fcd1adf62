// Input that comes to a terminal from outside, a client's or the program's
// standard input, is announced on the simulation thread once it waits to be
// received, and only then; one terminal of the program takes the standard
// input, which from a pipe ends with the pipe.
#include "host/terminal/TelnetTerminal.h"

#include "Framework/Core/Components/KQControlProtocol.h"
#include "Framework/Core/Components/Params.h"
#include "Framework/Core/Scheduler/tests/SchedulerTestSupport.h"
#include "Framework/Core/eslapi/QEDITypes.h"
#include "host/terminal/ConsoleInput.h"
#include "host/terminal/tests/TerminalTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kq_test {
namespace {

// A terminal on the far side of a UART's line, in a simulation of its own,
// whose announcements of input each note what they found waiting.
class TerminalInput : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kq::Params params;
        params["quiet"].assign("1");
        params["start_telnet"].assign("0");
        params["mode"].assign("raw");
        terminal.reset(new kq::TelnetTerminal("board:telnetterminal0", &simulation, params));
        parent.connectTo(*terminal->findPort("$control"));
        uart.connectTo(*terminal->findPort("serial"));
        const std::thread::id simulationThread = std::this_thread::get_id();
        terminal->setInputHandler([this, simulationThread] {
            onSimulationThread &= std::this_thread::get_id() == simulationThread;
            std::string waiting;
            for (uint16_t word; (word = uart.dataReceive()) != kq::RawTerminal::kNoData;)
                waiting += char(word);
            announced.push_back(waiting);
        });
        parent.init();
    }
    void TearDown() override { parent.terminate(); }

    FreshKernel kernel;
    TestSimulation simulation;
    std::unique_ptr<kq::TelnetTerminal> terminal;
    kq::KQControlProtocol parent;
    kq::SerialData uart;
    std::vector<std::string> announced;
    bool onSimulationThread = true;
};

TEST_F(TerminalInput, AClientsBytesAreAnnouncedOnTheSimulationThreadOnceTheyWait)
{
    ASSERT_TRUE(waitFor([&] { return terminal->getSocketServer().getPort() != 0; }));
    LoopbackClient client(uint16_t(terminal->getSocketServer().getPort()));
    ASSERT_TRUE(client.connected);
    runFor(1000);
    EXPECT_TRUE(announced.empty());

    client.send("typed");
    std::string received;
    EXPECT_TRUE(waitFor([&] {
        runFor(10);
        received.clear();
        for (const std::string& piece : announced)
            received += piece;
        return received.size() >= 5;
    }));
    EXPECT_EQ("typed", received);
    EXPECT_TRUE(onSimulationThread);
    for (const std::string& piece : announced)
        EXPECT_FALSE(piece.empty());
    const size_t announcements = announced.size();
    runFor(1000);
    EXPECT_EQ(announcements, announced.size());
}

// What a debugger types through the "Input" register is announced as input
// too, with no client, at the simulation's next step.
TEST_F(TerminalInput, CharactersTypedThroughTheDebugViewAreAnnouncedAsInput)
{
    runFor(1000);
    for (char c : std::string("hi\r")) {
        eslapi::QEDIReg_t reg;
        reg.regNumber = kq::TelnetTerminal_QEDI::kInput;
        reg.bytes[0] = uint8_t(c);
        uint32_t written = 0;
        ASSERT_EQ(eslapi::QEDI_STATUS_OK, terminal->getDebugView().QEDIRegWrite(1, &reg, &written, 1));
    }
    runFor(1);
    EXPECT_EQ(std::vector<std::string>{"hi\r"}, announced);
    EXPECT_TRUE(onSimulationThread);
    EXPECT_FALSE(terminal->getSocketServer().isConnected());
}

TEST(ConsoleInput, APipesBytesComeIntoTheRingAnnouncedBeforeAndAfterUpToItsEnd)
{
    int ends[2];
    ASSERT_EQ(0, pipe(ends));
    std::atomic<int> told{0};
    kq::ConsoleInput input(64, [&] { ++told; });
    EXPECT_EQ("", input.start(ends[0]));
    kq::ConsoleInput another(64, [] {});
    EXPECT_EQ("another terminal takes it", another.start(ends[0]));

    ASSERT_EQ(5, write(ends[1], "bytes", 5));
    close(ends[1]);
    std::string got;
    EXPECT_TRUE(waitFor([&] {
        for (uint8_t byte; input.ring.pop(byte);)
            got += char(byte);
        return got.size() >= 5;
    }));
    EXPECT_EQ("bytes", got);
    input.stop();
    EXPECT_EQ(0, told.load() % 2);
    EXPECT_GE(told.load(), 2);
    close(ends[0]);
    // Once the first gave it up, another terminal may take it.
    int others[2];
    ASSERT_EQ(0, pipe(others));
    EXPECT_EQ("", another.start(others[0]));
    another.stop();
    close(others[0]);
    close(others[1]);
}

} // namespace
} // namespace kq_test
