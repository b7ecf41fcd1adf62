// Debuggers attach to the board program over QEDI: the program started with
// -S and -p on the debugger's firmware prints its port; clients of our own
// list the targets, bind to the core, read and write registers and memory,
// stop at a breakpoint, step, run and receive the firmware's output, two at
// once, at every protocol version, while one vanishes mid-session, while the
// firmware prints, setting and clearing breakpoints and watchpoints while
// it runs, and beside peers that stall, never read or send huge messages. With -L the core's calls are logged in a well-formed XML file,
// in order.
#include "Framework/Runtime/tests/ProgramRunner.h"
#include "debug/qedi/client/QEDIClient.h"
#include "tests/QEDIRecorder.h"
#include "zorvpelkor/tests/FirmwareSymbol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace eslapi;

// The firmware's symbol, from the target toolchain's symbol table.
uint64_t symbolAddress(const std::string& symbol, const char* image = BOARD_QEDI_IMAGE)
{
    return firmware_test::symbolValue(TARGET_NM, image, symbol);
}

using Recorder = board_test::QEDIRecorder;

std::vector<std::string> programArguments(std::initializer_list<std::string> extra,
                                          const char* image = BOARD_QEDI_IMAGE)
{
    std::vector<std::string> arguments{"-S", "-p",
                                       "-C", "qxt_tkb2.telnetterminal0.start_telnet=0",
                                       "-C", "qxt_tkb2.telnetterminal1.start_telnet=0",
                                       "-C", "qxt_tkb2.telnetterminal2.start_telnet=0"};
    arguments.insert(arguments.end(), extra);
    arguments.push_back(image);
    return arguments;
}

const char portLine[] = "QEDI server started listening to port ";

// The server's port, once the program says that the simulation stands at
// its start. The server listens from the end of elaboration, before the
// start of simulation resets the core, loads the firmware and sets its start
// address: a debugger that reads the core's registers before then finds
// them as the core was built (PC 0) or as its reset took them from a vector
// table not loaded yet (SP 0xDFDFDFCC, PC 0xCFDFDFDE), and a run it asks for
// may be answered busy. Empty when either line did not come.
std::string waitForServer(rt_test::RunningProgram& program)
{
    const std::string port = program.waitForLine(portLine, 60);
    if (port.empty() || !program.waitForOutput("simulation stopped until a debugger runs it", 60))
        return std::string();
    return port;
}

// The program on the firmware, waiting for a debugger, and a client bound
// to its core.
class BoardQEDI : public testing::Test
{
protected:
    void start(std::initializer_list<std::string> extra = {}, const char* image = BOARD_QEDI_IMAGE)
    {
        program.reset(new rt_test::RunningProgram(rt_test::platformProgram(), programArguments(extra, image)));
        std::string text = waitForServer(*program);
        ASSERT_NE("", text);
        port = std::atoi(text.c_str());
        ASSERT_GT(port, 0);
        ASSERT_TRUE(client.connect("127.0.0.1", port));
        std::vector<QEDIClientTarget> targets;
        ASSERT_TRUE(client.listTargets(targets));
        for (const QEDIClientTarget& target : targets) {
            names.push_back(target.info.instanceName);
            if (target.info.executesSoftware)
                core = target.info.instanceName;
        }
        ASSERT_NE("", core);
        ASSERT_TRUE(client.bind(core));
        ASSERT_EQ(QEDI_STATUS_OK, client.announceVersion(QEDI_VERSION_7_0));
        client.setCallbacks(&recorder);
        char enable[QEDI_CB_Count] = {};
        enable[QEDI_CB_AppliOutput] = enable[QEDI_CB_ModeChange] = enable[QEDI_CB_KillInterface] = 1;
        ASSERT_EQ(QEDI_STATUS_OK, client.addCallback(enable));
    }

    // The register of that name in the core's map.
    uint32_t registerNumber(QEDIClient& someClient, const char* name)
    {
        std::vector<QEDIRegGroup_t> groups;
        EXPECT_EQ(QEDI_STATUS_OK, someClient.regGetGroups(groups));
        for (const QEDIRegGroup_t& group : groups) {
            std::vector<QEDIRegInfo_t> map;
            EXPECT_EQ(QEDI_STATUS_OK, someClient.regGetMap(group.groupID, map));
            for (const QEDIRegInfo_t& reg : map)
                if (std::strcmp(reg.name, name) == 0)
                    return reg.regNumber;
        }
        ADD_FAILURE() << "no register " << name;
        return ~0u;
    }

    uint32_t readRegister(QEDIClient& someClient, uint32_t number)
    {
        std::vector<QEDIReg_t> values(1);
        values[0].regNumber = number;
        EXPECT_EQ(QEDI_STATUS_OK, someClient.regRead(values));
        uint32_t value = 0;
        if (values.size() == 1)
            std::memcpy(&value, values[0].bytes, 4);
        return value;
    }

    QEDIAddrComplete_t address(uint64_t value)
    {
        std::vector<QEDIMemSpaceInfo_t> spaces;
        EXPECT_EQ(QEDI_STATUS_OK, client.memGetSpaces(spaces));
        QEDIAddrComplete_t result;
        result.location = QEDIAddr_t(spaces.empty() ? 0 : spaces.front().memSpaceId, value);
        return result;
    }

    std::unique_ptr<rt_test::RunningProgram> program;
    int port = 0;
    QEDIClient client;
    Recorder recorder;
    std::vector<std::string> names;
    std::string core;
};

TEST_F(BoardQEDI, DebuggerStopsAtBreakpointStepsReadsWritesAndRunsToTheEnd)
{
    start();
    EXPECT_GT(names.size(), 20u) << "the core and the peripherals";
    bool uart = false;
    for (const std::string& name : names)
        uart = uart || name.find("UART0") != std::string::npos;
    EXPECT_TRUE(uart);

    // The core describes itself by its full path.
    QEDITargetInfo_t info;
    ASSERT_EQ(QEDI_STATUS_OK, client.getTargetInfo(info));
    EXPECT_TRUE(std::string(info.instanceName).find(core) != std::string::npos) << info.instanceName;
    EXPECT_TRUE(info.executesSoftware);

    const uint64_t marker = symbolAddress("qedi_marker") & ~1ull;
    const uint64_t word = symbolAddress("qedi_word");
    ASSERT_NE(0u, marker);
    ASSERT_NE(0u, word);

    std::vector<uint8_t> data;
    ASSERT_EQ(QEDI_STATUS_OK, client.memRead(address(word), 4, 1, data));
    EXPECT_EQ((std::vector<uint8_t>{0xD5, 0xA7, 0xB0, 0x5E}), data);
    uint32_t written = 0;
    ASSERT_EQ(QEDI_STATUS_OK, client.memWrite(address(word), 1, {1, 2, 3, 4}, written));
    EXPECT_EQ(4u, written);
    ASSERT_EQ(QEDI_STATUS_OK, client.memRead(address(word), 4, 1, data));
    EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4}), data);

    QEDIBptRequest_t request;
    request.address = address(marker);
    request.enabled = 1;
    request.type = QEDI_BPT_PROGRAM;
    uint32_t breakpoint = 0;
    ASSERT_EQ(QEDI_STATUS_OK, client.bptSet(request, breakpoint));

    size_t seen = recorder.modeCount();
    ASSERT_EQ(QEDI_STATUS_OK, client.execContinue());
    ASSERT_TRUE(recorder.waitMode(seen, QEDI_EXECMODE_Bpt)) << program->finish(1).out;
    uint64_t pc = 0;
    ASSERT_TRUE(client.getPC(pc));
    EXPECT_EQ(marker, pc);
    EXPECT_TRUE(recorder.waitOutput("qedi: hello\n"));

    // The first round passes its number in R0; the debugger changes it.
    const uint32_t r0 = registerNumber(client, "R0");
    EXPECT_EQ(1u, readRegister(client, r0));
    std::vector<QEDIReg_t> values(1);
    values[0].regNumber = r0;
    values[0].bytes[0] = 1;
    ASSERT_EQ(QEDI_STATUS_OK, client.regWrite(values, written));
    EXPECT_EQ(1u, readRegister(client, r0));

    seen = recorder.modeCount();
    ASSERT_EQ(QEDI_STATUS_OK, client.execSingleStep(1));
    ASSERT_TRUE(recorder.waitMode(seen, QEDI_EXECMODE_Stop));
    uint64_t stepped = 0;
    ASSERT_TRUE(client.getPC(stepped));
    EXPECT_NE(marker, stepped);

    ASSERT_EQ(QEDI_STATUS_OK, client.bptClear(breakpoint));
    ASSERT_EQ(QEDI_STATUS_OK, client.execContinue());
    EXPECT_TRUE(recorder.waitOutput("qedi: round 3\n"));
    rt_test::ProgramResult result = program->finish(60);
    EXPECT_EQ(0, result.status) << result.out << result.err;
    EXPECT_EQ(std::string::npos, result.out.find("qedi: round")) << "the output went to the debugger";
}

TEST_F(BoardQEDI, TwoDebuggersAtOnceAndOneThatVanishes)
{
    start();
    QEDIClient second;
    ASSERT_TRUE(second.connect("127.0.0.1", port));
    ASSERT_TRUE(second.bind(core));
    // A target's server speaks the version announced last: both speak 7.0.
    ASSERT_EQ(QEDI_STATUS_OK, second.announceVersion(QEDI_VERSION_7_0));
    uint64_t first = 0;
    uint64_t other = 0;
    ASSERT_TRUE(client.getPC(first));
    ASSERT_TRUE(second.getPC(other));
    EXPECT_EQ(first, other);

    {
        // Connects, binds, asks for callbacks and hangs up without a word.
        QEDIClient vanishing;
        ASSERT_TRUE(vanishing.connect("127.0.0.1", port));
        ASSERT_TRUE(vanishing.bind(core));
        ASSERT_EQ(QEDI_STATUS_OK, vanishing.announceVersion(QEDI_VERSION_7_0));
        char enable[QEDI_CB_Count] = {};
        enable[QEDI_CB_AppliOutput] = 1;
        ASSERT_EQ(QEDI_STATUS_OK, vanishing.addCallback(enable));
    }
    const uint32_t sp = registerNumber(second, "SP");
    EXPECT_EQ(readRegister(client, sp), readRegister(second, sp));

    ASSERT_EQ(QEDI_STATUS_OK, client.execContinue());
    EXPECT_TRUE(recorder.waitOutput("qedi: round 3\n"));
    rt_test::ProgramResult result = program->finish(60);
    EXPECT_EQ(0, result.status) << result.out << result.err;
}

// A component the framework makes by hand, not a generated one, reaches the
// engine through its debug view too: bound to the exclusive monitor in front
// of the PSRAM, a debugger gets its target information.
TEST_F(BoardQEDI, TheExclusiveMonitorDescribesItselfToADebuggerBoundToIt)
{
    start();
    const std::string monitor = "qxt_tkb2.exclusive_monitor_psram";
    ASSERT_NE(names.end(), std::find(names.begin(), names.end(), monitor));
    QEDIClient debugger;
    ASSERT_TRUE(debugger.connect("127.0.0.1", port));
    ASSERT_TRUE(debugger.bind(monitor));
    ASSERT_EQ(QEDI_STATUS_OK, debugger.announceVersion(QEDI_VERSION_7_0));
    QEDITargetInfo_t info;
    ASSERT_EQ(QEDI_STATUS_OK, debugger.getTargetInfo(info));
    EXPECT_STREQ("PVBusExclusiveMonitor", info.targetName);
    const std::string instance = info.instanceName;
    EXPECT_EQ(monitor, instance.substr(instance.size() - std::min(instance.size(), monitor.size()))) << instance;
    EXPECT_FALSE(info.executesSoftware);

    ASSERT_EQ(QEDI_STATUS_OK, client.execContinue());
    rt_test::ProgramResult result = program->finish(60);
    EXPECT_EQ(0, result.status) << result.out << result.err;
}

// Each debugger announces its version, reads the core and leaves; the next
// speaks another.
TEST_F(BoardQEDI, EveryProtocolVersionReadsTheCore)
{
    start();
    const uint64_t word = symbolAddress("qedi_word");
    const uint32_t sp = registerNumber(client, "SP");
    const uint32_t stack = readRegister(client, sp);
    const struct
    {
        uint32_t version;
        const char* name;
    } versions[] = {{QEDI_VERSION_2_0, "2.0"},
                    {QEDI_VERSION_3_0, "3.0"},
                    {QEDI_VERSION_6_0, "6.0"},
                    {QEDI_VERSION_7_0, "7.0"},
                    {QEDI_VERSION_7_1, "7.1"}};
    for (const auto& each : versions) {
        SCOPED_TRACE(each.name);
        QEDIClient debugger;
        ASSERT_TRUE(debugger.connect("127.0.0.1", port));
        ASSERT_TRUE(debugger.bind(core));
        ASSERT_EQ(QEDI_STATUS_OK, debugger.announceVersion(each.version));
        QEDITargetInfo_t info;
        ASSERT_EQ(QEDI_STATUS_OK, debugger.getTargetInfo(info));
        EXPECT_TRUE(info.executesSoftware);
        EXPECT_TRUE(std::string(info.instanceName).find(core) != std::string::npos) << info.instanceName;
        EXPECT_EQ(stack, readRegister(debugger, sp));
        std::vector<uint8_t> data;
        QEDIAddrComplete_t at;
        at.location.addr = word;
        ASSERT_EQ(QEDI_STATUS_OK, debugger.memRead(at, 4, 1, data));
        EXPECT_EQ((std::vector<uint8_t>{0xD5, 0xA7, 0xB0, 0x5E}), data);
        uint64_t pc = 0;
        EXPECT_TRUE(debugger.getPC(pc));
        EXPECT_NE(0u, pc);
    }
    ASSERT_EQ(QEDI_STATUS_OK, client.announceVersion(QEDI_VERSION_7_0));
    ASSERT_EQ(QEDI_STATUS_OK, client.execContinue());
    rt_test::ProgramResult result = program->finish(60);
    EXPECT_EQ(0, result.status) << result.out << result.err;
}

// Every line the firmware prints is a callback that waits for the debugger's
// answer; the reads wait for the simulation thread. Neither waits out a
// time-out for the other (each read took 2 to 4 s before).
TEST_F(BoardQEDI, MemoryReadsWhileTheFirmwarePrintsTakeTurnsWithItsLines)
{
    start({}, BOARD_QEDI_PRINT_IMAGE);
    const QEDIAddrComplete_t lines = address(symbolAddress("qedi_print_lines", BOARD_QEDI_PRINT_IMAGE));
    const QEDIAddrComplete_t stop = address(symbolAddress("qedi_print_stop", BOARD_QEDI_PRINT_IMAGE));
    ASSERT_EQ(QEDI_STATUS_OK, client.execContinue());
    ASSERT_TRUE(recorder.waitOutput("qedi: printing\n"));
    for (int read = 0; read < 20; ++read) {
        std::vector<uint8_t> data;
        ASSERT_EQ(QEDI_STATUS_OK, client.memRead(lines, 4, 1, data));
        EXPECT_EQ(4u, data.size());
    }
    uint32_t written = 0;
    ASSERT_EQ(QEDI_STATUS_OK, client.memWrite(stop, 1, {1, 0, 0, 0}, written));
    rt_test::ProgramResult result = program->finish(60);
    EXPECT_EQ(0, result.status) << result.err;
    EXPECT_EQ(std::string::npos, result.err.find("cond timeout")) << result.err;
}

// A debugger sets breakpoints and watchpoints, turns the watchpoints off and
// on and clears them all, round after round, while the firmware runs. Each
// watchpoint reads the value it watches when it is set and enabled, a read
// made on the simulation thread, and the running core looks the table up
// after each change of it: neither waits for the other. (A view that read
// the value while holding its table hung within the first few hundred
// rounds, the debugger's thread waiting for the read and the simulation
// thread for the table.) A hang fails the call at the client's time-out.
TEST_F(BoardQEDI, BreakpointsAndWatchpointsComeAndGoWhileTheFirmwareRuns)
{
    start({}, BOARD_POLL_ENDLESS_IMAGE);
    // Code the firmware reaches only once its polls are done, and never
    // reads or writes as data.
    const uint64_t entry = symbolAddress("printf", BOARD_POLL_ENDLESS_IMAGE) & ~1ull;
    QEDIBptRequest_t breakpoint;
    breakpoint.address = address(entry);
    breakpoint.enabled = 1;
    breakpoint.type = QEDI_BPT_PROGRAM;
    QEDIBptRequest_t watchpoint = breakpoint;
    watchpoint.type = QEDI_BPT_MEMORY;
    const auto configure = [&](uint32_t id, QEDIBptConfigure_t configuration) {
        std::vector<uint8_t> arguments, results;
        WireWriter out(arguments);
        out.u32(id);
        out.u32(configuration);
        if (!client.call(OXDI_BPT_CONFIGURE, arguments, results))
            return QEDI_STATUS_TargetNotResponding;
        WireReader in(results.data(), results.size());
        return QEDIReturn_t(in.u32());
    };

    ASSERT_EQ(QEDI_STATUS_OK, client.execContinue());
    for (int round = 0; round < 1000; ++round) {
        SCOPED_TRACE(round);
        watchpoint.triggerType = round % 2 ? QEDI_BPT_TRIGGER_ON_READ : QEDI_BPT_TRIGGER_ON_WRITE;
        uint32_t breakpointId = 0, watchpointId = 0;
        ASSERT_EQ(QEDI_STATUS_OK, client.bptSet(breakpoint, breakpointId));
        ASSERT_EQ(QEDI_STATUS_OK, client.bptSet(watchpoint, watchpointId));
        ASSERT_EQ(QEDI_STATUS_OK, configure(watchpointId, QEDI_BPT_Disable));
        ASSERT_EQ(QEDI_STATUS_OK, configure(watchpointId, QEDI_BPT_Enable));
        ASSERT_EQ(QEDI_STATUS_OK, client.bptClear(breakpointId));
        ASSERT_EQ(QEDI_STATUS_OK, client.bptClear(watchpointId));
    }
    uint32_t mode = 0;
    ASSERT_EQ(QEDI_STATUS_OK, client.execGetMode(mode));
    EXPECT_EQ(uint32_t(QEDI_EXECMODE_Run), mode) << "the firmware ran throughout";
    program->signal(SIGINT);
    rt_test::ProgramResult result = program->finish(60);
    EXPECT_EQ(0, result.status) << result.err;
}

// A peer that sends bytes of its choice, past the server's hello.
class RawPeer
{
public:
    explicit RawPeer(int port)
    {
        EXPECT_TRUE(connection.plainConnect("127.0.0.1", port));
        EXPECT_EQ(12u, receive(12).size()) << "the hello";
    }

    void send(const std::vector<uint8_t>& bytes) { EXPECT_TRUE(connection.rawSend(bytes.data(), bytes.size())); }
    // One framed message.
    void sendMessage(const std::vector<uint8_t>& payload)
    {
        EXPECT_TRUE(connection.sendMessage(payload.data(), uint32_t(payload.size())));
    }
    void bind(const std::string& target)
    {
        std::vector<uint8_t> bind{7, 0, 0, 0};
        bind.insert(bind.end(), target.begin(), target.end());
        bind.push_back(0);
        sendMessage(bind);
        EXPECT_EQ(12u, receive(12).size()) << "bound";
    }
    // A call whose answer the server makes without the core, of the size
    // asked for.
    void askForAnswerOf(uint32_t size)
    {
        const std::string command = "AcceptsAppliInput";
        std::vector<uint8_t> ask;
        WireWriter out(ask);
        out.u32(QEDI_KIND_CALL);
        out.u32(OXDI_XFACE_BYPASS);
        out.u32(uint32_t(command.size()));
        out.bytes(command.data(), command.size());
        out.u32(size - 12);
        sendMessage(ask);
    }
    // The bytes, or none when they did not come.
    std::vector<uint8_t> receive(size_t count)
    {
        std::vector<uint8_t> bytes(count);
        if (!connection.receiveExact(bytes.data(), count))
            bytes.clear();
        return bytes;
    }

    TCPIPConnection connection;
};

std::vector<uint8_t> message(std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> bytes;
    WireWriter out(bytes);
    for (uint32_t word : words)
        out.u32(word);
    return bytes;
}

// A peer that stops in the middle of a message and a peer that asks for
// more than it reads cost only themselves: another client's heartbeat and
// calls are answered while the silent peer still waits to be dropped after
// the receive time-out (a receiver that waited for the rest of its message
// answered them only after that), and, beside the peer that does not read,
// until it is dropped with one line.
TEST_F(BoardQEDI, APeerThatStallsOrNeverReadsCostsOnlyItself)
{
    start();
    QEDIClient other;
    ASSERT_TRUE(other.connect("127.0.0.1", port));
    RawPeer silent(port);
    silent.send(message({100}));
    const auto serve = [&] {
        EXPECT_TRUE(other.heartbeat());
        // A call waits at most for the calls before it, never for a peer.
        uint64_t pc = 0;
        EXPECT_TRUE(client.getPC(pc));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    };
    // Checked before the other peer's large answers, whose making a loaded
    // machine may stretch beyond the time-out.
    for (int round = 0; round < 5; ++round) {
        serve();
        EXPECT_EQ(0, silent.connection.waitReadable(0)) << "the silent peer is still there after round " << round;
    }

    RawPeer deaf(port);
    deaf.bind(core);
    // Six answers of 16 MiB each, more than the bound and the sockets'
    // buffers take.
    for (int i = 0; i < 6; ++i)
        deaf.askForAnswerOf((16u << 20) + 12);
    for (int round = 0; round < 5; ++round)
        serve();
    ASSERT_EQ(QEDI_STATUS_OK, client.execContinue());
    rt_test::ProgramResult result = program->finish(60);
    EXPECT_EQ(0, result.status) << result.err;
    EXPECT_EQ(1u, rt_test::occurrences(result.err, "does not read what is sent to it")) << result.err;
}

// The run ends while what a debugger was owed still waits for it: two
// answers larger than the sockets take, made before its run, and the run's
// own answer. It reads only once another debugger was told that the session
// ended, and still gets every answer whole, the end's callback and then the
// end of the connection (the waiting bytes were dropped before).
TEST_F(BoardQEDI, ADebuggerToldTheRunEndedStillGetsEveryAnswerItWasOwed)
{
    start();
    RawPeer owed(port);
    owed.bind(core);
    owed.sendMessage(message({QEDI_KIND_CALL, OXDI_XFACE_ADDCALLBACK, 0, 0, 0, 0}));
    ASSERT_EQ(16u, owed.receive(16).size()) << "callbacks added";
    const uint32_t largeAnswer = 16u << 20;
    owed.askForAnswerOf(largeAnswer);
    owed.askForAnswerOf(largeAnswer);
    owed.sendMessage(message({QEDI_KIND_CALL, OXDI_EXEC_CONTINUE}));
    ASSERT_TRUE(recorder.waitKilled()) << program->finish(1).out;

    std::vector<std::vector<uint8_t>> received;
    for (IPCMessage answer; owed.connection.waitReadable(10000) == 1 && owed.connection.receiveMessage(answer);)
        received.emplace_back(answer.data(), answer.data() + answer.size());
    ASSERT_EQ(4u, received.size()) << program->finish(60).err;
    EXPECT_EQ(size_t(largeAnswer), received[0].size());
    EXPECT_EQ(size_t(largeAnswer), received[1].size());
    // The run's answer may come before or after the end's callback.
    std::vector<std::vector<uint8_t>> last(received.begin() + 2, received.end());
    std::sort(last.begin(), last.end());
    EXPECT_EQ((std::vector<std::vector<uint8_t>>{message({QEDI_KIND_CALL, OXDI_EXEC_CONTINUE, QEDI_STATUS_OK}),
                                                message({QEDI_KIND_CALLBACK, QEDI_CB_NUMBER_KillInterface})}),
              last);
    rt_test::ProgramResult result = program->finish(60);
    EXPECT_EQ(0, result.status) << result.err;
}

// The resident memory of the program, in bytes.
size_t residentBytes(int pid)
{
    std::string status = rt_test::readFile("/proc/" + std::to_string(pid) + "/status");
    size_t at = status.find("VmRSS:");
    return at == std::string::npos ? 0 : size_t(std::strtoull(status.c_str() + at + 6, nullptr, 10)) * 1024;
}

// A receive buffer that a large message grew is given back once the message
// is done: four idle peers that each sent the largest message leave less
// than one such message behind (each kept 64 MiB before).
TEST_F(BoardQEDI, LargeMessagesLeaveNoBuffersBehind)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer keeps freed memory in quarantine";
#endif
    start();
    const size_t before = residentBytes(program->processId());
    ASSERT_GT(before, 0u);
    std::vector<std::unique_ptr<RawPeer>> peers;
    std::vector<uint8_t> large(QEDI_MAX_MESSAGE_SIZE, 0);
    for (int i = 0; i < 4; ++i) {
        peers.emplace_back(new RawPeer(port));
        peers.back()->sendMessage(large);
        // A request of no known number: its answer shows the message done.
        EXPECT_EQ(message({12, 0, 0, QEDI_STATUS_UnknownCommand}), peers.back()->receive(16));
    }
    // The buffer goes right after the answer: a later answer shows it gone.
    RawPeer last(port);
    last.sendMessage(message({0, 0}));
    EXPECT_EQ(message({12, 0, 0, QEDI_STATUS_UnknownCommand}), last.receive(16));
    const size_t after = residentBytes(program->processId());
    EXPECT_LT(after, before + QEDI_MAX_MESSAGE_SIZE) << before << " before, " << after << " after";
    ASSERT_EQ(QEDI_STATUS_OK, client.execContinue());
    EXPECT_EQ(0, program->finish(60).status);
}

// With -L, a debugger binds to the core, reads its description and its PC
// and runs it to the end; the core's log file.
void runLoggedDebugger(const rt_test::TemporaryDirectory& directory,
                       const std::map<std::string, std::string>& environment, std::string& log)
{
    std::filesystem::current_path(directory.path());
    rt_test::RunningProgram program(rt_test::platformProgram(), programArguments({"-L"}), environment);
    std::string text = waitForServer(program);
    ASSERT_NE("", text);
    QEDIClient client;
    ASSERT_TRUE(client.connect("127.0.0.1", std::atoi(text.c_str())));
    std::vector<QEDIClientTarget> targets;
    ASSERT_TRUE(client.listTargets(targets));
    std::string core;
    for (const QEDIClientTarget& target : targets)
        if (target.info.executesSoftware)
            core = target.info.instanceName;
    ASSERT_TRUE(client.bind(core));
    QEDITargetInfo_t info;
    ASSERT_EQ(QEDI_STATUS_OK, client.getTargetInfo(info));
    uint64_t pc = 0;
    ASSERT_TRUE(client.getPC(pc));
    ASSERT_EQ(QEDI_STATUS_OK, client.execContinue());
    rt_test::ProgramResult result = program.finish(60);
    EXPECT_EQ(0, result.status) << result.out << result.err;
    for (const auto& entry : std::filesystem::directory_iterator(directory.path()))
        if (entry.path().filename().string().rfind("QEDIlog-" + core + "-", 0) == 0)
            log = entry.path().string();
    ASSERT_NE("", log);
}

// Every log file parses; the calls of the core's, each as the python
// expression of c.
std::string loggedCalls(const rt_test::TemporaryDirectory& directory, const std::string& log,
                        const std::string& eachCall)
{
    std::string check = "python3 -c \"import sys, glob, xml.etree.ElementTree as E\n"
                        "[E.parse(f) for f in glob.glob('" + directory.path() + "/QEDIlog-*.xml')]\n"
                        "print(' '.join(" + eachCall + " for c in E.parse(sys.argv[1]).getroot()))\" " + log +
                        " > " + directory.file("calls.txt");
    if (std::system(check.c_str()) != 0)
        return "invalid";
    return rt_test::readFile(directory.file("calls.txt"));
}

TEST(BoardQEDILog, CallsOfTheDebuggerAreLoggedInOrderAsXml)
{
    rt_test::TemporaryDirectory directory;
    std::string log;
    ASSERT_NO_FATAL_FAILURE(runLoggedDebugger(directory, {}, log));
    std::string calls = loggedCalls(directory, log, "c.tag");
    size_t add = calls.find("QEDIXfaceAddCallback");
    size_t infoCall = calls.find("QEDIGetTargetInfo", add);
    size_t pcCall = calls.find("QEDIGetPC", infoCall);
    size_t run = calls.find("QEDIExecContinue", pcCall);
    EXPECT_NE(std::string::npos, add) << calls;
    EXPECT_NE(std::string::npos, infoCall) << calls;
    EXPECT_NE(std::string::npos, pcCall) << calls;
    EXPECT_NE(std::string::npos, run) << calls;
    std::string xml = rt_test::readFile(log);
    EXPECT_NE(std::string::npos, xml.find("<executesSoftware>true</executesSoftware>")) << "the results";
}

// A parameter file named in the environment filters the log: calls before
// its first number and calls it names keep their element but lose their
// arguments and results.
TEST(BoardQEDILog, ParameterFileLeavesOnlyTheCallsItLetsThrough)
{
    rt_test::TemporaryDirectory directory;
    {
        std::FILE* filter = std::fopen(directory.file("filter.txt").c_str(), "w");
        ASSERT_NE(nullptr, filter);
        std::fputs("# the first registration, the debugger's PC reads and mode changes bare\n"
                   "fromCallNo=2\nQEDIGetPC\nModeChange\n",
                   filter);
        std::fclose(filter);
    }
    std::string log;
    ASSERT_NO_FATAL_FAILURE(
        runLoggedDebugger(directory, {{"KQ_QEDI_LOG_PARAMETER_FILE", directory.file("filter.txt")}}, log));
    // Each call as its element name, "+" when it holds more than its return time.
    std::string calls = " " + loggedCalls(directory, log, "c.tag + ('+' if len(c) > 1 else '-')");
    EXPECT_EQ(0u, calls.find(" QEDIXfaceAddCallback- QEDIXfaceAddCallback+")) << calls;
    for (const char* kept : {" QEDIGetTargetInfo+", " QEDIExecContinue+", " QEDIXfaceRemoveCallback+"})
        EXPECT_NE(std::string::npos, calls.find(kept)) << kept << calls;
    for (const char* bare : {" QEDIGetPC-", " QEDICallbackObj.modeChange-"})
        EXPECT_NE(std::string::npos, calls.find(bare)) << bare << calls;
    for (const char* filtered : {" QEDIGetPC+", " QEDICallbackObj.modeChange+"})
        EXPECT_EQ(std::string::npos, calls.find(filtered)) << filtered << calls;
}

// Without the server the engine's own calls are logged all the same.
TEST(BoardQEDILog, LoggingAloneWritesAFilePerTarget)
{
    rt_test::TemporaryDirectory directory;
    std::filesystem::current_path(directory.path());
    rt_test::ProgramResult result = rt_test::runPlatform(
        {"-L", "-C", "qxt_tkb2.telnetterminal0.start_telnet=0", "-C", "qxt_tkb2.telnetterminal1.start_telnet=0", "-C",
         "qxt_tkb2.telnetterminal2.start_telnet=0", BOARD_QEDI_IMAGE});
    EXPECT_EQ(0, result.status) << result.out << result.err;
    size_t files = 0;
    std::string core;
    for (const auto& entry : std::filesystem::directory_iterator(directory.path())) {
        ++files;
        if (entry.path().filename().string().find("zorvgx9ct-") != std::string::npos)
            core = entry.path().string();
    }
    EXPECT_GT(files, 20u);
    ASSERT_NE("", core);
    std::string check = "python3 -c \"import sys, xml.etree.ElementTree as E\n"
                        "print(' '.join(c.tag for c in E.parse(sys.argv[1]).getroot()))\" '" + core + "' > " +
                        directory.file("calls.txt");
    ASSERT_EQ(0, std::system(check.c_str()));
    EXPECT_NE(std::string::npos, rt_test::readFile(directory.file("calls.txt")).find("QEDIXfaceAddCallback"));
}

TEST(BoardQEDIClientTool, ListsTargetsAndReadsTheCore)
{
    rt_test::RunningProgram program(rt_test::platformProgram(), programArguments({}));
    std::string port = waitForServer(program);
    ASSERT_NE("", port);
    rt_test::RunningProgram tool(QEDI_CLIENT_PROGRAM, {"--port", std::to_string(std::atoi(port.c_str())), "-e",
                                                        "targets"});
    rt_test::ProgramResult listed = tool.finish(30);
    ASSERT_EQ(0, listed.status) << listed.out << listed.err;
    std::string core;
    for (size_t start = 0; start < listed.out.size();) {
        size_t end = listed.out.find('\n', start);
        std::string line = listed.out.substr(start, end - start);
        if (line.find("(executes software)") != std::string::npos)
            core = line.substr(0, line.find(' '));
        start = end == std::string::npos ? listed.out.size() : end + 1;
    }
    ASSERT_NE("", core) << listed.out;
    rt_test::RunningProgram session(QEDI_CLIENT_PROGRAM, {"--port", std::to_string(std::atoi(port.c_str())), "-e",
                                                           "bind " + core, "-e", "info", "-e", "read-reg R0", "-e",
                                                           "callbacks", "-e", "run", "-e", "wait-stop 30"});
    rt_test::ProgramResult done = session.finish(60);
    EXPECT_NE(std::string::npos, done.out.find(core)) << done.out << done.err;
    EXPECT_NE(std::string::npos, done.out.find("R0 0x")) << done.out;
    EXPECT_NE(std::string::npos, done.out.find("output 1: qedi: round 3")) << done.out;
    EXPECT_EQ(0, program.finish(60).status);
}

// A mistaken command ends the tool with status 1 and says what would do: a
// command's own arguments, or where the commands are listed.
TEST(BoardQEDIClientTool, AMistakenCommandSaysWhatItTakes)
{
    rt_test::RunningProgram program(rt_test::platformProgram(), programArguments({}));
    const std::string port = std::to_string(std::atoi(waitForServer(program).c_str()));
    ASSERT_NE("0", port);
    struct Case
    {
        const char* command;
        const char* answer;
    };
    const Case cases[] = {
        {"bnd zorvgx9ct", "error: unknown command: bnd zorvgx9ct (qedi-client --help lists the commands)\n"},
        {"bind", "error: bind takes: bind INSTANCE\n"},
        {"read-mem 0x20000000", "error: read-mem takes: read-mem ADDRESS COUNT\n"},
        // An argument's name in the usage is no command.
        {"COUNT", "error: unknown command: COUNT (qedi-client --help lists the commands)\n"},
    };
    for (const Case& item : cases) {
        rt_test::RunningProgram tool(QEDI_CLIENT_PROGRAM, {"--port", port, "-e", item.command});
        rt_test::ProgramResult done = tool.finish(30);
        EXPECT_EQ(1, done.status) << item.command;
        EXPECT_EQ(item.answer, done.out) << item.command;
    }
    program.signal(SIGINT);
    EXPECT_EQ(0, program.finish(60).status);
}

} // namespace
