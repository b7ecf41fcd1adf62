// Input that comes to a terminal from outside is announced on the simulation
// thread once it waits to be received, and only then.
#include "host/terminal/TelnetTerminal.h"

#include "Framework/Core/Components/KQControlProtocol.h"
#include "Framework/Core/Components/Params.h"
#include "Framework/Core/Scheduler/tests/SchedulerTestSupport.h"
#include "host/terminal/tests/TerminalTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace kq_test {
namespace {

TEST(TerminalInput, AClientsBytesAreAnnouncedOnTheSimulationThreadOnceTheyWait)
{
    FreshKernel kernel;
    TestSimulation simulation;
    kq::Params params;
    params["quiet"].assign("1");
    params["start_telnet"].assign("0");
    params["mode"].assign("raw");
    kq::TelnetTerminal terminal("board:telnetterminal0", &simulation, params);
    kq::KQControlProtocol parent;
    parent.connectTo(*terminal.findPort("$control"));
    kq::SerialData uart;
    uart.connectTo(*terminal.findPort("serial"));
    const std::thread::id simulationThread = std::this_thread::get_id();
    // What each announcement found waiting.
    std::vector<std::string> announced;
    bool onSimulationThread = true;
    terminal.setInputHandler([&] {
        onSimulationThread &= std::this_thread::get_id() == simulationThread;
        std::string waiting;
        for (uint16_t word; (word = uart.dataReceive()) != kq::RawTerminal::kNoData;)
            waiting += char(word);
        announced.push_back(waiting);
    });
    parent.init();
    ASSERT_TRUE(waitFor([&] { return terminal.getSocketServer().getPort() != 0; }));
    LoopbackClient client(uint16_t(terminal.getSocketServer().getPort()));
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
    parent.terminate();
}

} // namespace
} // namespace kq_test
