#include "platform/peripherals/TORVA_UART.h"

#include "Framework/Core/Services/CheckpointInterface.h"
#include "Framework/Core/Services/SCXStreamInterface.h"
#include "Framework/Core/Services/tests/CheckpointTestSupport.h"
#include "platform/peripherals/tests/PlatformTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <systemc>

#include <deque>
#include <fstream>
#include <functional>
#include <sstream>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {
namespace {

using namespace platform_test;
using testing::ElementsAre;

constexpr uint64_t kClockHz = 1000000;
constexpr uint64_t kClockTick = 1000000; // ps per tick of the 1 MHz clock
// One character at the reset BaudDiv of 16.
constexpr uint64_t kCharacter = 10 * 16 * kClockTick;

enum : uint32_t
{
    Data = 0x000,
    State = 0x004,
    Ctrl = 0x008,
    Int = 0x00C,
    BaudDiv = 0x010
};

// The terminal's end of "serial_out": records what it is sent and answers
// receive attempts from a queue.
struct SerialPeer
{
    SerialData_89 port;
    std::vector<std::pair<uint64_t, uint16_t>> sent;
    std::deque<uint16_t> pending;
    int receiveCalls = 0;

    SerialPeer()
    {
        port.dataTransmit.bind<&SerialPeer::onTransmit>(this);
        port.dataReceive.bind<&SerialPeer::onReceive>(this);
    }
    void onTransmit(unsigned short value) { sent.emplace_back(now(), value); }
    unsigned short onReceive()
    {
        ++receiveCalls;
        if (pending.empty())
            return 0x1000;
        unsigned short value = pending.front();
        pending.pop_front();
        return value;
    }
    std::string text() const
    {
        std::string result;
        for (const auto& entry : sent)
            result.push_back(static_cast<char>(entry.second));
        return result;
    }
};

std::string tempPath(const std::string& name)
{
    return testing::TempDir() + "uart_" + name + "_" + testing::UnitTest::GetInstance()->current_test_info()->name();
}

std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// The parameters of a UART whose input file holds the text.
kq::Params withInputFile(const std::string& text)
{
    const std::string path = tempPath("in");
    writeFile(path, text);
    kq::Params params;
    params["in_file"].assign(path);
    return params;
}

class UARTTest : public testing::Test
{
protected:
    // Off the board nothing is connected to the serial port and the lines.
    void build(const kq::Params& params = kq::Params(), bool onBoard = true)
    {
        bus.reset();
        parent.reset();
        uart.reset();
        uart = make<Component__TORVA_UART>(&TORVA_UART_GetFactory, &simulation, params, "board:uart0");
        ASSERT_TRUE(uart);
        clock.drive(*uart, "clock");
        parent.reset(new Parent(*uart));
        bus.reset(new BusDriver(&simulation, *uart->findPort("pvbus")));
        if (onBoard) {
            serial.port.connectTo(*uart->findPort("serial_out"));
            txInt.attach(*uart, "txInt");
            rxInt.attach(*uart, "rxInt");
            txOvrInt.attach(*uart, "txOvrInt");
            rxOvrInt.attach(*uart, "rxOvrInt");
        }
        parent->start();
        engine.attach(*uart->getDebugView());
    }

    // Character times in which the target sends the given bytes, one per
    // character time, and reads every byte it receives.
    std::string talk(const std::string& send, size_t steps = 64)
    {
        std::string received;
        for (size_t i = 0; i < steps; ++i) {
            if (i < send.size())
                bus->write(Data, static_cast<uint8_t>(send[i]));
            runFor(kCharacter);
            if (bus->read(State) & 2)
                received.push_back(static_cast<char>(bus->read(Data)));
        }
        return received;
    }

    kq_test::TestSimulation simulation;
    TestClock clock{&simulation, kClockHz};
    SerialPeer serial;
    SignalProbe txInt, rxInt, txOvrInt, rxOvrInt;
    EngineProbe engine;
    std::unique_ptr<Component__TORVA_UART> uart;
    std::unique_ptr<Parent> parent;
    std::unique_ptr<BusDriver> bus;
};

struct RegisterCase
{
    uint32_t offset;
    uint32_t written;
    uint32_t readBack;
};

TEST_F(UARTTest, ResetValuesAndWhatEachRegisterKeepsOfAWrite)
{
    build();
    EXPECT_EQ(0u, bus->read(Data));
    EXPECT_EQ(0u, bus->read(State));
    EXPECT_EQ(0u, bus->read(Ctrl));
    EXPECT_EQ(0u, bus->read(Int));
    EXPECT_EQ(16u, bus->read(BaudDiv));

    const RegisterCase cases[] = {
        {BaudDiv, 0x1234, 0x34},
        {Ctrl, 0xFFC0, 0xC0}, // bits 7:6 are only stored
        {Data, 0x141, 0x00}, // the byte waits to be sent; Data is what was received
        {State, 0xF0, 0x01},  // TX full and RX full are the transfers' own: the byte still waits
        {0x014, 0xFF, 0x00},
        {0x800, 0xFF, 0x00},
    };
    for (const RegisterCase& c : cases) {
        bus->write(c.offset, c.written);
        EXPECT_EQ(c.readBack, bus->read(c.offset)) << std::hex << c.offset;
    }
}

TEST_F(UARTTest, IdentificationRegisters)
{
    build();
    const std::pair<uint32_t, uint32_t> ids[] = {{0xFD0, 0x04}, {0xFD4, 0}, {0xFD8, 0}, {0xFDC, 0}, {0xFE0, 0x21},
                                                  {0xFE4, 0xB8}, {0xFE8, 0x1B}, {0xFEC, 0}, {0xFF0, 0x0D},
                                                  {0xFF4, 0xF0}, {0xFF8, 0x05}, {0xFFC, 0xB1}};
    for (const auto& id : ids)
        EXPECT_EQ(id.second, bus->read(id.first)) << std::hex << id.first;
}

TEST_F(UARTTest, TransmitsOneCharacterTimeAfterTheTimerStarts)
{
    build();
    bus->write(Ctrl, 0x05);
    bus->write(Data, 0x41);
    EXPECT_EQ(1u, bus->read(State));
    runFor(kCharacter - 1);
    EXPECT_TRUE(serial.sent.empty());
    runFor(1);
    ASSERT_EQ(1u, serial.sent.size());
    EXPECT_EQ(kCharacter, serial.sent[0].first);
    EXPECT_EQ(0x41, serial.sent[0].second);
    EXPECT_EQ(0u, bus->read(State));
    EXPECT_EQ(1u, bus->read(Int));
    EXPECT_EQ((std::vector<std::pair<uint64_t, uint32_t>>{{kCharacter, 0}}), txInt.events);

    // Clearing Int releases every line whose bit is clear, in order 3 to 0.
    bus->write(Int, 1);
    EXPECT_THAT(txInt.states(), ElementsAre(0, 1));
    EXPECT_THAT(rxInt.states(), ElementsAre(1));
    EXPECT_THAT(txOvrInt.states(), ElementsAre(1));
    EXPECT_THAT(rxOvrInt.states(), ElementsAre(1));
    EXPECT_EQ(0u, bus->read(Int));
}

// Off the board the calls on the serial port and the lines go through, so
// the framework reports each; only receiving asks nothing, as the report's
// answer 0 would be a NUL byte received at every character time.
TEST_F(UARTTest, OffTheBoardCallsOnTheSerialPortAndTheLinesAreReported)
{
    struct Case
    {
        const char* what;
        std::function<void()> act;
        size_t reports;
    };
    build(kq::Params(), false);
    const Case cases[] = {
        {"a byte sent with its interrupt",
         [&] {
             bus->write(Ctrl, 0x05);
             bus->write(Data, 0x41);
             runFor(kCharacter);
         },
         2},
        {"the interrupt cleared", [&] { bus->write(Int, 1); }, 4},
        {"the overruns cleared through State", [&] { bus->write(State, 0x0C); }, 4},
        {"reception enabled", [&] { bus->write(Ctrl, 0x02); runFor(3 * kCharacter); }, 0},
    };
    const std::string report = "*** Call to undefined behaviour:";
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        c.act();
        const std::string reported = testing::internal::GetCapturedStderr();
        size_t count = 0;
        for (size_t at = reported.find(report); at != std::string::npos; at = reported.find(report, at + 1))
            ++count;
        EXPECT_EQ(c.reports, count) << c.what;
    }
    EXPECT_EQ(0u, bus->read(State)) << "nothing is received";
}

TEST_F(UARTTest, TheCharacterTimeFollowsBaudDiv)
{
    build();
    bus->write(BaudDiv, 3);
    bus->write(Ctrl, 0x01);
    bus->write(Data, 'a');
    runFor(30 * kClockTick);
    bus->write(Data, 'b');
    runFor(30 * kClockTick);
    ASSERT_EQ(2u, serial.sent.size());
    EXPECT_EQ(30 * kClockTick, serial.sent[0].first);
    EXPECT_EQ(60 * kClockTick, serial.sent[1].first);
}

TEST_F(UARTTest, ASecondByteWithinOneCharacterTimeOverrunsTheFirst)
{
    build();
    bus->write(Ctrl, 0x11);
    bus->write(Data, 'x');
    bus->write(Data, 'y');
    EXPECT_EQ(5u, bus->read(State));
    EXPECT_EQ(4u, bus->read(Int));
    EXPECT_THAT(txOvrInt.states(), ElementsAre(0));
    runFor(kCharacter);
    EXPECT_EQ("y", serial.text());
    EXPECT_EQ(4u, bus->read(State));
}

TEST_F(UARTTest, EitherEnableRunsTheTimerAndOnlyCtrlZeroStopsIt)
{
    build();
    bus->write(Data, 'a');
    runFor(2 * kCharacter);
    EXPECT_EQ(1u, bus->read(State));
    EXPECT_TRUE(serial.sent.empty());

    // RX enable alone transmits too; a second Ctrl write keeps the countdown.
    bus->write(Ctrl, 0x02);
    runFor(kCharacter / 2);
    bus->write(Ctrl, 0x02);
    runFor(kCharacter / 2);
    ASSERT_EQ(1u, serial.sent.size());
    EXPECT_EQ(3 * kCharacter, serial.sent[0].first);

    bus->write(Ctrl, 0);
    bus->write(Data, 'b');
    runFor(3 * kCharacter);
    EXPECT_EQ(1u, serial.sent.size());
    EXPECT_EQ(1u, bus->read(State));
}

// Enabled with nothing to send and no peer to ask, the UART has no event;
// a byte written later goes at the character time the steps would have
// reached running all along.
TEST_F(UARTTest, IdleStepsAreNoEventsAndKeepTheirMoments)
{
    build();
    serial.port.disconnectAll();
    bus->write(Ctrl, 0x07);
    runFor(kCharacter / 2);
    EXPECT_FALSE(sc_core::sc_pending_activity_at_future_time());
    runFor(2 * kCharacter);
    EXPECT_FALSE(sc_core::sc_pending_activity_at_future_time());
    bus->write(Data, 'a');
    EXPECT_TRUE(sc_core::sc_pending_activity_at_future_time());
    runFor(kCharacter);
    EXPECT_EQ((std::vector<std::pair<uint64_t, uint32_t>>{{3 * kCharacter, 0}}), txInt.events);
    EXPECT_FALSE(sc_core::sc_pending_activity_at_future_time());
}

// Reception asks the serial peer at its first step, and after that at every
// step while it has bytes; an idle peer costs no event until it says that
// input came, at the moment the simulation hears of it (here while the
// simulation stands, as a script's input comes): the bytes are taken at the
// next steps, as a poll at every character time takes them.
TEST_F(UARTTest, TheSerialPeerIsAskedWhileItHasInputAndItsBytesComeAtTheNextStep)
{
    build();
    bus->write(Ctrl, 0x0A);
    runFor(kCharacter);
    EXPECT_EQ(1, serial.receiveCalls);
    runFor(1000 * kCharacter + kCharacter / 3);
    EXPECT_EQ(1, serial.receiveCalls);
    EXPECT_FALSE(sc_core::sc_pending_activity_at_future_time());

    serial.pending = {'x', 'y'};
    uart->serialInputArrived();
    EXPECT_EQ("xy", talk("", 3));
    EXPECT_EQ((std::vector<std::pair<uint64_t, uint32_t>>{{1002 * kCharacter, 0}, {1003 * kCharacter, 0}}),
              rxInt.events);
    // The step after the last byte found none.
    EXPECT_EQ(4, serial.receiveCalls);
    EXPECT_FALSE(sc_core::sc_pending_activity_at_future_time());
}

TEST_F(UARTTest, ReceivesFromTheSerialPeerAndOverrunsWhenDataIsNotRead)
{
    build();
    bus->write(Ctrl, 0x0A); // RX enable, RX interrupt enable
    serial.pending = {'1', '2', '3'};
    runFor(kCharacter);
    EXPECT_EQ(2u, bus->read(State));
    EXPECT_THAT(rxInt.events, ElementsAre(std::make_pair(kCharacter, 0u)));
    runFor(kCharacter);
    // The second byte replaced the first; the latch stops reception.
    EXPECT_EQ(2u, bus->read(State)); // bit 3 shows Int bit 3, which stays clear
    runFor(kCharacter);
    EXPECT_EQ(1u, serial.pending.size());
    EXPECT_EQ(static_cast<uint32_t>('2'), bus->read(Data));
    EXPECT_EQ(0u, bus->read(State));

    // With the overrun interrupt enabled the overrun is visible.
    bus->write(State, 0x08);
    bus->write(Ctrl, 0x22);
    serial.pending = {'4', '5'};
    runFor(2 * kCharacter);
    EXPECT_EQ(0x0Au, bus->read(State));
    EXPECT_EQ(0x08u, bus->read(Int) & 0x08);
    EXPECT_EQ(0u, rxOvrInt.level());
    bus->write(State, 0x08);
    EXPECT_EQ(2u, bus->read(State));
    EXPECT_EQ(1u, rxOvrInt.level());
    EXPECT_EQ(static_cast<uint32_t>('5'), bus->read(Data));
}

TEST_F(UARTTest, AccessesOfEveryWidthAreServed)
{
    build();
    bus->write(Ctrl, 0x02);
    serial.pending = {'z'};
    runFor(kCharacter);
    uint8_t byte = 0;
    ASSERT_TRUE(bus->generator->read8(0xFE0, byte));
    EXPECT_EQ(0x21, byte);
    // A halfword of the upper half of Data reads 0, and it is a Data read.
    uint16_t half = 0xFFFF;
    ASSERT_TRUE(bus->generator->read16(0x002, half));
    EXPECT_EQ(0u, half);
    EXPECT_EQ(0u, bus->read(State));
    ASSERT_TRUE(bus->generator->write8(0x009, 0xFF));
    EXPECT_EQ(0x02u, bus->read(Ctrl));
    uint64_t wide = 0;
    uint8_t buffer[8];
    ASSERT_TRUE(bus->generator->readBeats(0x000, buffer, 3, 1, 0));
    std::memcpy(&wide, buffer, 8);
    EXPECT_EQ(static_cast<uint64_t>('z'), wide);
}

TEST_F(UARTTest, DebugAccessHasTheBusSideEffects)
{
    build();
    kq::QEDIBase& view = *uart->getDebugView();
    bus->write(Ctrl, 0x02);
    serial.pending = {'q'};
    runFor(kCharacter);
    EXPECT_EQ(2u, debugRead(view, "TORVA_UART_State"));
    EXPECT_EQ(static_cast<uint32_t>('q'), debugRead(view, "TORVA_UART_Data"));
    EXPECT_EQ(0u, debugRead(view, "TORVA_UART_State"));

    serial.pending = {'r'};
    runFor(kCharacter);
    EXPECT_EQ(eslapi::QEDI_STATUS_OK, debugWrite(view, "TORVA_UART_Data", 0x141));
    // The write read Data first, and queued its byte.
    EXPECT_EQ(1u, bus->read(State));
    runFor(kCharacter);
    EXPECT_EQ("A", serial.text());
    EXPECT_EQ(16u, debugRead(view, "TORVA_UART_BaudDiv"));
}

// Transmission has a register of its own: what the target prints while a
// received byte waits leaves the byte for the target to read.
TEST_F(UARTTest, AByteReceivedWhileTheTargetPrintsIsKept)
{
    build();
    bus->write(Ctrl, 0x03);
    serial.pending = {'Q'};
    bus->write(Data, 'k');
    runFor(kCharacter);
    bus->write(Data, ' ');
    EXPECT_EQ(3u, bus->read(State));
    EXPECT_EQ(static_cast<uint32_t>('Q'), bus->read(Data));
    runFor(kCharacter);
    EXPECT_EQ("k ", serial.text());
    EXPECT_EQ(static_cast<uint32_t>('Q'), bus->read(Data));
}

cp::CheckpointInterface& checkpointOf(Component__TORVA_UART& uart)
{
    return *static_cast<cp::CheckpointInterface*>(
        uart.getDebugView()->ObtainInterface(cp::CheckpointInterface::IFNAME(), 0, nullptr));
}

TEST_F(UARTTest, ACheckpointKeepsTheReceivedAndTheWaitingByte)
{
    build();
    bus->write(Ctrl, 0x03);
    serial.pending = {'Q'};
    runFor(kCharacter);
    bus->write(Data, 'x');
    checkpoint_test::ScratchDirectory directory;
    scx::SCXStreamInterface saving(directory.path(), "board.uart0");
    ASSERT_TRUE(checkpointOf(*uart).save(&saving));

    build();
    scx::SCXStreamInterface restoring(directory.path(), "board.uart0");
    ASSERT_TRUE(checkpointOf(*uart).restore(&restoring));
    EXPECT_EQ(3u, bus->read(State));
    EXPECT_EQ(static_cast<uint32_t>('Q'), bus->read(Data));
    runFor(kCharacter);
    EXPECT_EQ("x", serial.text());
}

// The UART is its bus slave, its clock divider and its character timer, made
// in that order; the timer counts the divided clock, and a checkpoint keeps
// the timer as the UART's sub-instance "timer".
TEST_F(UARTTest, ItsSubInstancesAreTheBusSlaveTheDividerAndTheCharacterTimer)
{
    std::vector<std::string> names;
    for (const SubInstanceDeclaration& declaration : Component__TORVA_UART::type().subInstances)
        names.push_back(declaration.name);
    EXPECT_EQ((std::vector<std::string>{"pvbusslave", "clk_divider", "timer"}), names);

    build();
    bus->write(BaudDiv, 3);
    bus->write(Ctrl, 0x01);
    bus->write(Data, 'a');
    checkpoint_test::ScratchDirectory directory;
    scx::SCXStreamInterface saving(directory.path(), "board.uart0");
    ASSERT_TRUE(checkpointOf(*uart).save(&saving));
    const std::string state = directory.read("board.uart0-state");
    EXPECT_NE(std::string::npos, state.find("\"timer\" : {")) << state;
    runFor(10 * 3 * kClockTick);
    EXPECT_EQ("a", serial.text());
}

struct PromptStateCase
{
    const char* what;
    const char* saved;
    const char* restored;
    bool accepted;
};

// A restored wait for a prompt stands inside the prompt: at its end, or
// without a prompt, the next transmitted byte would be compared past it.
TEST_F(UARTTest, ARestoredWaitForAPromptStandsInsideThePrompt)
{
    const kq::Params params = withInputFile("##WaitForPrompt ab\nline\n");
    build(params);
    bus->write(Ctrl, 0x02);
    runFor(kCharacter);
    checkpoint_test::ScratchDirectory directory;
    scx::SCXStreamInterface saving(directory.path(), "board.uart0");
    ASSERT_TRUE(checkpointOf(*uart).save(&saving));
    const std::string state = directory.read("board.uart0-state");

    const PromptStateCase cases[] = {
        {"at the prompt's last character", "\"prompt_pos\" : 0", "\"prompt_pos\" : 1", true},
        {"at the prompt's end", "\"prompt_pos\" : 0", "\"prompt_pos\" : 2", false},
        {"without a prompt", "\"prompt_text\" : \"ab\"", "\"prompt_text\" : \"\"", false},
    };
    for (const PromptStateCase& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t at = state.find(c.saved);
        ASSERT_NE(std::string::npos, at) << state;
        directory.write("board.uart0-state", std::string(state).replace(at, std::strlen(c.saved), c.restored));
        build(params);
        scx::SCXStreamInterface restoring(directory.path(), "board.uart0");
        EXPECT_EQ(c.accepted, checkpointOf(*uart).restore(&restoring));
    }
}

// A State write neither sends a byte that was never written nor loses one
// that waits to go or to be read, whatever it writes to bits 1:0.
TEST_F(UARTTest, AStateWriteKeepsTheBytesThatWait)
{
    for (uint32_t written : {0x00u, 0x03u, 0x08u, 0x0Fu}) {
        SCOPED_TRACE(written);
        serial.sent.clear();
        build();
        bus->write(Ctrl, 0x03);
        serial.pending = {'r'};
        runFor(kCharacter);
        bus->write(Data, 't');
        bus->write(State, written);
        EXPECT_EQ(3u, bus->read(State));
        runFor(kCharacter);
        EXPECT_EQ("t", serial.text());
        EXPECT_EQ(static_cast<uint32_t>('r'), bus->read(Data));
        EXPECT_EQ(0u, bus->read(State));
        runFor(kCharacter);
        EXPECT_EQ("t", serial.text());
    }
}

TEST_F(UARTTest, ANulByteGoesToTheOutputFileAsText)
{
    const std::string path = tempPath("out");
    kq::Params params;
    params["out_file"].assign(path);
    build(params);
    bus->write(Ctrl, 0x01);
    bus->write(Data, 'a');
    runFor(kCharacter);
    bus->write(Data, 0);
    runFor(kCharacter);
    parent->port.terminate();
    EXPECT_EQ("a<NUL>", fileText(path));
    ASSERT_EQ(2u, serial.sent.size());
    EXPECT_EQ(0, serial.sent[1].second);
}

TEST_F(UARTTest, OutputFileIsTruncatedAtResetAndFlushedWhenUnbuffered)
{
    const std::string path = tempPath("out");
    writeFile(path, "old contents");
    kq::Params params;
    params["out_file"].assign(path);
    params["unbuffered_output"].assign("true");
    build(params);
    EXPECT_EQ("", fileText(path));
    bus->write(Ctrl, 0x01);
    bus->write(Data, 0xE9);
    runFor(kCharacter);
    EXPECT_EQ("\xE9", fileText(path));
    EXPECT_EQ(0xE9, serial.sent.at(0).second);
}

TEST_F(UARTTest, DashSendsTheOutputToStandardOutput)
{
    kq::Params params;
    params["out_file"].assign("-");
    build(params);
    testing::internal::CaptureStdout();
    bus->write(Ctrl, 0x01);
    bus->write(Data, 'H');
    runFor(kCharacter);
    bus->write(Data, 'i');
    runFor(kCharacter);
    parent->port.terminate();
    std::fflush(stdout);
    EXPECT_EQ("Hi", testing::internal::GetCapturedStdout());
    // Standard output was not closed.
    EXPECT_NE(EOF, std::fputs("", stdout));
}

TEST_F(UARTTest, FilesThatCannotBeOpenedAreReportedAndLeftOut)
{
    kq::Params params;
    params["out_file"].assign("/nonexistent/dir/out.txt");
    params["in_file"].assign("/nonexistent/dir/in.txt");
    build(params);
    EXPECT_THAT(parent->messages,
                ElementsAre(std::make_pair(std::string("uart0: could not open output file </nonexistent/dir/out.txt> "
                                                       "for writing\n"),
                                           int(kq::MessageError)),
                            std::make_pair(std::string("uart0: could not open input file </nonexistent/dir/in.txt> "
                                                       "for reading\n"),
                                           int(kq::MessageError))));
    bus->write(Ctrl, 0x03);
    bus->write(Data, 'o');
    serial.pending = {'k'};
    runFor(kCharacter);
    EXPECT_EQ("o", serial.text());
    EXPECT_EQ(static_cast<uint32_t>('k'), bus->read(Data));
}

TEST_F(UARTTest, AnInputFileThatFailsToReadLeavesReceptionToTheSerialPeer)
{
    // A directory opens, but every read of it fails.
    kq::Params params;
    params["in_file"].assign(testing::TempDir());
    build(params);
    bus->write(Ctrl, 0x02);
    serial.pending = {'k'};
    EXPECT_EQ("k", talk("", 3));
}

TEST_F(UARTTest, InputFileWaitsForItsPromptThenGoesOnWithTheSerialPeer)
{
    build(withInputFile("hello\n## WaitForPrompt login: \nroot\n"));
    bus->write(Ctrl, 0x03);
    serial.pending = {'!'};
    EXPECT_EQ("hello\n", talk("", 10));
    // Waiting for the prompt, the UART does not turn to the serial peer.
    EXPECT_EQ("", talk("xlogin:"));
    EXPECT_EQ(0, serial.receiveCalls);
    // The prompt's last character releases the next line in the same step.
    EXPECT_EQ("root\n!", talk(" "));
    EXPECT_EQ("xlogin: ", serial.text());
}

// The wait for a prompt begins where the UART reads its line, at a receive
// attempt: a banner sent before the receiver was enabled, or the prompt's
// first byte sent in the step that reads the line, is not seen. A run that
// ends while the file still waits says so once, with the prompt and the lines
// not sent; a wait that ended, or a file at its end, says nothing.
TEST_F(UARTTest, AWaitForAPromptBeginsAtAReceiveAttemptAndARunThatEndsWaitingSaysSo)
{
    struct Case
    {
        const char* what;
        const char* file;
        // Sent with only the transmitter enabled, then with the receiver too.
        const char* banner;
        const char* prompt;
        std::string said;
    };
    const std::string waits = "uart0: in_file <" + tempPath("in") + "> still waits for the prompt \"login: \", not "
                              "sent since the wait began at a receive attempt (a prompt sent before, as a banner "
                              "before the receiver is enabled, is not seen); ";
    const Case cases[] = {
        {"a banner before the receiver", "##WaitForPrompt login: \nroot\n\nls -l\n", "login: ", "",
         waits + "2 lines not sent: \"root\", \"ls -l\"\n"},
        {"the prompt begun in the step that reads the line", "##WaitForPrompt login: \nroot\n", "", "login: ",
         waits + "1 line not sent: \"root\"\n"},
        {"nothing after the wait", "x\n##WaitForPrompt login: \n\n", "", "", ""},
        {"the prompt sent once the wait began", "##WaitForPrompt login: \nroot\n", "", "xlogin: ", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build(withInputFile(c.file));
        bus->write(Ctrl, 0x01);
        talk(c.banner);
        bus->write(Ctrl, 0x03);
        talk(c.prompt);
        parent->port.terminate();
        std::vector<std::pair<std::string, int>> expected;
        if (!c.said.empty())
            expected.emplace_back(c.said, int(kq::MessageWarning));
        EXPECT_EQ(expected, parent->messages);
    }
}

// Of many lines not sent, the first ten are named and the others counted.
TEST_F(UARTTest, ManyLinesNotSentAreCounted)
{
    std::string file = "##WaitForPrompt $\n";
    for (int i = 1; i <= 12; ++i)
        file += "line " + std::to_string(i) + "\n";
    build(withInputFile(file));
    bus->write(Ctrl, 0x02);
    runFor(kCharacter);
    parent->port.terminate();
    ASSERT_EQ(1u, parent->messages.size());
    EXPECT_NE(std::string::npos,
              parent->messages[0].first.find("12 lines not sent: \"line 1\", \"line 2\", \"line 3\", \"line 4\", "
                                             "\"line 5\", \"line 6\", \"line 7\", \"line 8\", \"line 9\", "
                                             "\"line 10\" and 2 more\n"))
        << parent->messages[0].first;
}

struct CommandCase
{
    std::string file;
    std::string received;
};

TEST_F(UARTTest, PromptCommandsAreRecognisedByTheirShape)
{
    const CommandCase cases[] = {
        // No blanks needed around the word; the prompt is "X".
        {"##WaitForPromptX\nafter\n", ""},
        // Nothing after the word: an ordinary line. At the end of the file
        // the serial peer takes over.
        {"## WaitForPrompt\n", "## WaitForPrompt\n?"},
        {"## WaitForPrompt \n", "## WaitForPrompt \n?"},
        // Another escape sequence is not a command.
        {"%%WaitForPrompt X\nline\n", "%%WaitForPrompt X\nline\n?"},
        // A command on the last line: skipping its line end reaches the end
        // of the file, so the peer takes over without the prompt.
        {"a\n##WaitForPrompt never\n", "a\n?"},
        // No final newline, binary bytes.
        {std::string("x\x01\xFF\x00y", 5), std::string("x\x01\xFF\x00y?", 6)},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.file);
        serial.pending = {'?'};
        build(withInputFile(c.file));
        bus->write(Ctrl, 0x02);
        EXPECT_EQ(c.received, talk(""));
        parent->port.terminate();
    }
}

TEST_F(UARTTest, OverlongLinesAreReceivedWhole)
{
    const std::string line = std::string(600, 'L') + "\n";
    kq::Params params = withInputFile(line + "##WaitForPrompt ok\n");
    params["in_file_escape_sequence"].assign("##");
    build(params);
    bus->write(Ctrl, 0x02);
    EXPECT_EQ(line, talk("", 700));
}

TEST_F(UARTTest, ShutdownTagIsMatchedWithoutSteppingBack)
{
    struct TagCase
    {
        const char* sent;
        int shutdowns;
    };
    const TagCase cases[] = {{"xPASS", 1}, {"PAPASS", 0}, {"PASSPASS", 1}, {"PASSxPASS", 2}, {"\xE9PASS", 1}};
    for (const TagCase& c : cases) {
        SCOPED_TRACE(c.sent);
        kq::Params params;
        params["shutdown_tag"].assign("PASS");
        build(params);
        engine.shutdowns = 0;
        bus->write(Ctrl, 0x01);
        talk(c.sent, std::strlen(c.sent));
        EXPECT_EQ(c.shutdowns, engine.shutdowns);
    }
}

TEST_F(UARTTest, ATagOfAHighByteAndEndOfTransmissionNeverStop)
{
    kq::Params params;
    params["shutdown_tag"].assign("\xE9");
    params["shutdown_on_eot"].assign("true");
    build(params);
    bus->write(Ctrl, 0x01);
    bus->write(Data, 0x04);
    runFor(kCharacter);
    EXPECT_EQ(0, engine.shutdowns);
    bus->write(Data, 0xE9);
    runFor(kCharacter);
    EXPECT_EQ(1, engine.shutdowns);
}

// At BaudDiv 0 a character takes no time: enabling runs one step at once,
// no step follows by itself, and each byte written goes at the moment it is
// written, as fast as the firmware writes. A firmware that waits for TX full
// to clear before its next byte goes on.
TEST_F(UARTTest, BaudDivZeroSendsEachByteAtTheMomentItIsWritten)
{
    build();
    bus->write(BaudDiv, 0);
    bus->write(Data, 'a');
    bus->write(Ctrl, 0x03);
    runFor(1);
    ASSERT_EQ(1u, serial.sent.size());
    EXPECT_EQ(0u, serial.sent[0].first);
    runFor(10 * kCharacter);
    EXPECT_EQ(1, serial.receiveCalls) << "no step without a byte to send";
    for (char c : std::string("bc")) {
        bus->write(Data, static_cast<uint8_t>(c));
        EXPECT_EQ(1u, bus->read(State));
        runFor(1);
        EXPECT_EQ(0u, bus->read(State));
        runFor(kCharacter);
    }
    EXPECT_EQ((std::vector<std::pair<uint64_t, uint16_t>>{
                  {0, 'a'}, {10 * kCharacter + 1, 'b'}, {11 * kCharacter + 2, 'c'}}),
              serial.sent);
    // Disabled, the UART sends nothing; a BaudDiv written again gives the
    // character time back.
    bus->write(Ctrl, 0);
    bus->write(Data, 'd');
    runFor(kCharacter);
    EXPECT_EQ(3u, serial.sent.size());
    bus->write(BaudDiv, 16);
    bus->write(Ctrl, 0x01);
    runFor(kCharacter - 1);
    EXPECT_EQ(3u, serial.sent.size());
    runFor(1);
    EXPECT_EQ("abcd", serial.text());
}

} // namespace
} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
