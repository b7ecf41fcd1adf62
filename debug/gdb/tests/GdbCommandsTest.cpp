// The commands of a GDB server session over a stand-in target: the reply
// to every packet, and the run control, whose reply comes with the stop.
#include "debug/gdb/GdbCommands.h"
#include "debug/gdb/tests/FakeTarget.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gdb_test {
namespace {

using gdb::BreakpointType;
using gdb::Resume;
using gdb::Stop;

class SessionTest : public ::testing::Test
{
protected:
    // Every payload the packet made the session send, joined by '|'.
    std::string ask(const std::string& packet)
    {
        sent.clear();
        session.packet(packet);
        std::string replies;
        for (const std::string& reply : sent)
            replies += (replies.empty() ? "" : "|") + reply;
        return replies;
    }

    std::string stopWith(const Stop& stop)
    {
        target.nextStop = stop;
        sent.clear();
        session.targetStopped();
        return sent.size() == 1 ? sent[0] : "(" + std::to_string(sent.size()) + " replies)";
    }

    FakeTarget target;
    std::vector<std::string> sent;
    int wakes = 0;
    gdb::Session session{target, [this](const std::string& payload) { sent.push_back(payload); }, [this] { ++wakes; }};
};

struct Exchange
{
    const char* packet;
    const char* reply;
};

TEST_F(SessionTest, AnswersEveryPacketFromItsTable)
{
    const Exchange exchanges[] = {
        {"qSupported:multiprocess+;swbreak+;hwbreak+",
         "PacketSize=4000;qXfer:features:read+;qXfer:memory-map:read+;QStartNoAckMode+;swbreak+;hwbreak+;"
         "vContSupported+;multiprocess+;qXfer:threads:read+"},
        {"vMustReplyEmpty", ""},
        {"qTStatus", ""},
        {"qCRC:0,4", ""},
        {"vCont?", "vCont;c;C;s;S;t;r"},
        {"?", "T05thread:p1.1;"},
        {"qC", "QCp1.1"},
        {"qfThreadInfo", "mp1.1"},
        {"qsThreadInfo", "l"},
        {"qAttached:1", "1"},
        {"Hgp1.1", "OK"},
        {"Tp1.1", "OK"},
        {"Tp1.2", "E01"},
        {"qSymbol::", "OK"},
        {"!", "OK"},
        // Registers of 4, 8 and 4 bytes, little-endian.
        {"g", "443322110807060504030201ddccbbaa"},
        {"p1", "0807060504030201"},
        {"p3", "E01"},
        {"pz", "E01"},
        {"P2=efbeadde", "OK"},
        {"p2", "efbeadde"},
        {"P2=efbead", "E01"},
        {"P2", "E01"},
        {"G0100000002000000000000000300000004", "E01"},
        {"G010000000200000000000000030000000", "E01"},
        // Memory at 0x1000 holds its own low address bits; nothing is elsewhere.
        {"m1000,4", "00010203"},
        {"m10fe,4", "feff"},
        {"m2000,4", "E01"},
        {"m1000", "E01"},
        {"m1000,4z", "E01"},
        {"M1002,2:abcd", "OK"},
        {"m1000,4", "0001abcd"},
        {"M1000,2:abc", "E01"},
        {"M1000,3:abcd", "E01"},
        {"M2000,1:00", "E01"},
        {"X1001,2:xy", "OK"},
        {"m1000,4", "007879cd"},
        {"X1000,0:", "OK"},
        {"X1000,3:ab", "E01"},
        // Breakpoints and watchpoints of every type; conditions are not offered.
        {"Z0,1000,2", "OK"},
        {"Z1,1004,4", "OK"},
        {"Z2,20000000,4", "OK"},
        {"Z3,20000004,1", "OK"},
        {"Z4,20000008,8", "OK"},
        {"Z5,1000,2", ""},
        {"Z0,10zz,2", "E01"},
        {"Z0,1000", "E01"},
        {"z0,1000,2", "OK"},
        {"z0,1000,2", "E01"},
        // Documents in pieces.
        {"qXfer:features:read:target.xml:0,10", "m<target>01234567"},
        {"qXfer:features:read:target.xml:10,100", "l89abcdefghij</target>"},
        {"qXfer:features:read:target.xml:100,10", "l"},
        {"qXfer:features:read:other.xml:0,10", "E.no such description"},
        {"qXfer:features:read:target.xml:0", "E01"},
        {"qXfer:memory-map:read::0,100", "l<memory-map/>"},
        {"qXfer:memory-map:read:x:0,100", "E.no such memory map"},
        {"qXfer:threads:read::0,100", "l<threads>\n<thread id=\"p1.1\"/>\n</threads>\n"},
        {"qXfer:threads:read:x:0,100", "E.no such thread list"},
        // Monitor commands: output, then the reply.
        {"qRcmd,68656c70", "O6d6f6e69746f722072657365743a207265736574732074686520626f6172643b206974207374616e6473"
                          "2061742074686520726573657420766563746f720a6d6f6e69746f7220736e617073686f743a206c6973"
                          "747320746865206d6f6d656e7473207468652072756e277320686973746f7279206b656570730a6d6f6e"
                          "69746f7220676f746f204e3a206d6f766573207468652072756e20746f20696e737472756374696f6e20"
                          "4e206f662069747320686973746f72790a6d6f6e69746f722068656c703a206c69737473207468657365"
                          "20636f6d6d616e64730a|OK"},
        {"qRcmd,6e6f", "O756e6b6e6f776e206d6f6e69746f7220636f6d6d616e6420276e6f273b"
                      "20276d6f6e69746f722068656c7027206c69737473207468656d0a|OK"},
        {"qRcmd,6", "E01"},
        {"c1000", "E01"},
        {"vCont;x", "E01"},
        {"vCont;c:p2.1", "E01"},
        {"vCont;r10,zz", "E01"},
        {"", ""},
    };
    for (const Exchange& exchange : exchanges)
        EXPECT_EQ(ask(exchange.packet), exchange.reply) << exchange.packet;
    EXPECT_EQ(target.registers[2], 0xDEADBEEFu);
    const std::vector<FakeTarget::Breakpoint> inserted = {
        {BreakpointType::Hardware, 0x1004, 4},
        {BreakpointType::WriteWatch, 0x20000000, 4},
        {BreakpointType::ReadWatch, 0x20000004, 1},
        {BreakpointType::AccessWatch, 0x20000008, 8},
    };
    EXPECT_EQ(target.breakpoints, inserted);
    EXPECT_TRUE(target.resumes.empty());
}

TEST_F(SessionTest, AcknowledgementsEndWhenGdbAsks)
{
    EXPECT_FALSE(session.noAckMode());
    EXPECT_EQ(ask("QStartNoAckMode"), "OK");
    EXPECT_TRUE(session.noAckMode());
}

TEST_F(SessionTest, WritesAllRegistersFromOnePacket)
{
    EXPECT_EQ(ask("G0100000002000000000000000300000004"), "E01");
    EXPECT_EQ(ask("G01000000020000000000000003000000"), "OK");
    EXPECT_EQ(target.registers[0], 1u);
    EXPECT_EQ(target.registers[1], 2u);
    EXPECT_EQ(target.registers[2], 3u);
    // A register the target cannot read is shown as unavailable.
    target.unreadableRegister = 1;
    EXPECT_EQ(ask("g"), "01000000xxxxxxxxxxxxxxxx03000000");
}

struct RunCase
{
    const char* packet;
    Resume::Kind kind;
    uint64_t start;
    uint64_t end;
};

TEST_F(SessionTest, ResumesAsAskedAndRepliesWithTheStop)
{
    const RunCase cases[] = {
        {"vCont;c", Resume::Continue, 0, 0},
        {"vCont;c:p1.1", Resume::Continue, 0, 0},
        {"vCont;s:p1.1", Resume::Step, 0, 0},
        {"vCont;s:p2.2;c", Resume::Continue, 0, 0},
        {"vCont;r1000,1010:p1.1", Resume::RangeStep, 0x1000, 0x1010},
        {"c", Resume::Continue, 0, 0},
        {"s", Resume::Step, 0, 0},
        {"C05", Resume::Continue, 0, 0},
        {"S05", Resume::Step, 0, 0},
    };
    for (const RunCase& run : cases) {
        target.resumes.clear();
        EXPECT_EQ(ask(run.packet), "") << run.packet;
        ASSERT_EQ(target.resumes.size(), 1u) << run.packet;
        EXPECT_EQ(target.resumes[0].kind, run.kind) << run.packet;
        EXPECT_EQ(target.resumes[0].start, run.start) << run.packet;
        EXPECT_EQ(target.resumes[0].end, run.end) << run.packet;
        EXPECT_TRUE(session.running());
        // Nothing but the interrupt is served while the target runs.
        EXPECT_EQ(ask("g"), "E01");
        target.whenStopped();
        EXPECT_EQ(wakes, 1);
        wakes = 0;
        EXPECT_EQ(stopWith(Stop()), "T05thread:p1.1;") << run.packet;
        EXPECT_FALSE(session.running());
    }
}

struct StopCase
{
    Stop stop;
    const char* reply;
};

Stop breakpointStop(BreakpointType type, uint64_t address)
{
    Stop stop;
    stop.kind = Stop::Breakpoint;
    stop.breakpoint = type;
    stop.address = address;
    return stop;
}

TEST_F(SessionTest, StopRepliesSayWhatStoppedTheTarget)
{
    Stop exited;
    exited.kind = Stop::Exited;
    exited.exitStatus = 3;
    const StopCase cases[] = {
        {breakpointStop(BreakpointType::Software, 0x1000), "T05swbreak:;thread:p1.1;"},
        {breakpointStop(BreakpointType::Hardware, 0x1000), "T05hwbreak:;thread:p1.1;"},
        {breakpointStop(BreakpointType::WriteWatch, 0x20000a1c), "T05watch:20000a1c;thread:p1.1;"},
        {breakpointStop(BreakpointType::ReadWatch, 0x20000a1c), "T05rwatch:20000a1c;thread:p1.1;"},
        {breakpointStop(BreakpointType::AccessWatch, 0x20000a1c), "T05awatch:20000a1c;thread:p1.1;"},
        {exited, "W03;process:1"},
    };
    for (const StopCase& stop : cases) {
        ASSERT_EQ(ask("vCont;c"), "");
        EXPECT_EQ(stopWith(stop.stop), stop.reply);
        // Asked again, the stop reply is the same.
        EXPECT_EQ(ask("?"), stop.reply);
    }
    // Once the program has exited there are no threads, and nothing reaches the target.
    EXPECT_EQ(ask("qfThreadInfo"), "l");
    EXPECT_EQ(ask("qXfer:threads:read::0,100"), "l<threads/>\n");
    EXPECT_EQ(ask("qC"), "");
    for (const char* packet : {"m0,4", "g", "Z0,100,2", "vCont;c"})
        EXPECT_EQ(ask(packet), "E.the program has exited") << packet;
    // A monitor command answers as gdb can show it.
    EXPECT_EQ(ask("qRcmd,7265736574"), "O7468652070726f6772616d20686173206578697465640a|OK");
    EXPECT_EQ(target.resumes.size(), 6u);
    EXPECT_TRUE(target.breakpoints.empty());
}

TEST_F(SessionTest, StopRepliesCarryTheRegistersTheTargetExpedites)
{
    target.expedited = {0, 2};
    ASSERT_EQ(ask("vCont;c"), "");
    EXPECT_EQ(stopWith(breakpointStop(BreakpointType::WriteWatch, 0x20)),
              "T05watch:20;thread:p1.1;00:44332211;02:ddccbbaa;");
    // A register the target cannot read is left for gdb to ask for.
    target.unreadableRegister = 0;
    EXPECT_EQ(ask("?"), "T05watch:20;thread:p1.1;02:ddccbbaa;");
    Stop exited;
    exited.kind = Stop::Exited;
    ASSERT_EQ(ask("vCont;c"), "");
    EXPECT_EQ(stopWith(exited), "W00;process:1");
}

TEST_F(SessionTest, AnInterruptStopsTheRunningTargetOnceWithSigint)
{
    session.interrupt();
    EXPECT_EQ(target.interrupts, 0);
    ASSERT_EQ(ask("vCont;c"), "");
    session.interrupt();
    session.interrupt();
    EXPECT_EQ(target.interrupts, 1);
    EXPECT_EQ(stopWith(Stop()), "T02thread:p1.1;");
    // A stop at a breakpoint that came first is the one reported.
    ASSERT_EQ(ask("vCont;c"), "");
    session.interrupt();
    EXPECT_EQ(stopWith(breakpointStop(BreakpointType::Software, 0)), "T05swbreak:;thread:p1.1;");
    // A stop is answered once.
    EXPECT_EQ(stopWith(Stop()), "(0 replies)");
}

TEST_F(SessionTest, ATargetThatCannotRunSaysSo)
{
    target.canRun = false;
    EXPECT_EQ(ask("vCont;c"), "E.the target cannot run");
    EXPECT_FALSE(session.running());
}

// A gdb that arrives after the run ended (one that failed before it began,
// say) hears how it ended, not the registers of a board that never ran.
TEST_F(SessionTest, ASessionAfterTheRunsEndFindsTheProgramExited)
{
    FakeTarget over;
    over.runOver = true;
    over.nextStop.kind = Stop::Exited;
    over.nextStop.exitStatus = 1;
    std::vector<std::string> replies;
    gdb::Session late(over, [&](const std::string& payload) { replies.push_back(payload); }, [] {});
    late.packet("?");
    late.packet("g");
    EXPECT_EQ(replies, (std::vector<std::string>{"W01;process:1", "E.the program has exited"}));
}

TEST_F(SessionTest, DetachLetsTheTargetRunOnAndKillEndsIt)
{
    EXPECT_EQ(ask("D;1"), "OK");
    EXPECT_EQ(target.released, std::vector<bool>{true});
    EXPECT_TRUE(session.finished());
    FakeTarget killed;
    std::vector<std::string> replies;
    gdb::Session other(killed, [&](const std::string& payload) { replies.push_back(payload); }, [] {});
    other.packet("vKill;1");
    EXPECT_EQ(replies, std::vector<std::string>{"OK"});
    other.packet("k");
    EXPECT_EQ(killed.kills, 2);
    EXPECT_TRUE(other.finished());
}

// gdb's run in extended mode kills the program and restarts it, and `k` and
// `R` have no reply: the board outlives the kill, starts again from its
// reset, and the simulation ends only when gdb leaves with the program
// killed.
TEST_F(SessionTest, RunInExtendedModeRestartsTheProgramThatGdbKilled)
{
    EXPECT_EQ(ask("!"), "OK");
    const std::vector<std::string> none;
    const struct
    {
        const char* packet;
        std::vector<std::string> replies;
    } kills[] = {{"vKill;1", {"OK"}}, {"k", none}};
    for (const auto& kill : kills) {
        SCOPED_TRACE(kill.packet);
        ASSERT_EQ(ask("vCont;c"), "");
        ASSERT_EQ(stopWith(breakpointStop(BreakpointType::Software, 0x1000)), "T05swbreak:;thread:p1.1;");
        target.released.clear();
        const int resets = target.resets;
        ask(kill.packet);
        EXPECT_EQ(sent, kill.replies);
        EXPECT_EQ(target.released, std::vector<bool>{false});
        ask("R00");
        EXPECT_EQ(sent, none);
        EXPECT_EQ(target.resets, resets + 1);
        EXPECT_EQ(ask("?"), "T05thread:p1.1;");
    }
    EXPECT_EQ(target.kills, 0);
    EXPECT_FALSE(session.finished());
    // Left with the program running, the board stands for the next gdb.
    target.released.clear();
    session.peerLeft();
    EXPECT_EQ(target.released, std::vector<bool>{false});
    EXPECT_EQ(target.kills, 0);
    ASSERT_EQ(ask("vKill;1"), "OK");
    session.peerLeft();
    EXPECT_EQ(target.kills, 1);

    // Once the program has exited, the packets still get no reply.
    ask("R00");
    ASSERT_EQ(ask("vCont;c"), "");
    Stop exited;
    exited.kind = Stop::Exited;
    ASSERT_EQ(stopWith(exited), "W00;process:1");
    const int resets = target.resets;
    for (const char* packet : {"R00", "k"}) {
        ask(packet);
        EXPECT_EQ(sent, none) << packet;
    }
    EXPECT_EQ(target.resets, resets);
    EXPECT_EQ(target.kills, 1);
}

// A target that keeps a history offers the reverse packets and runs back
// with them; stop replies at the start of the history say so, and its
// monitor commands are the target's. Without a history the packets are
// unknown.
TEST_F(SessionTest, ReversePacketsRunTheTargetBackWhenItKeepsAHistory)
{
    EXPECT_EQ(ask("bc"), "");
    EXPECT_EQ(ask("bs"), "");
    EXPECT_TRUE(target.resumes.empty());

    target.canReverse = true;
    EXPECT_EQ(ask("qSupported:multiprocess+"),
              "PacketSize=4000;qXfer:features:read+;qXfer:memory-map:read+;QStartNoAckMode+;swbreak+;hwbreak+;"
              "vContSupported+;multiprocess+;qXfer:threads:read+;ReverseStep+;ReverseContinue+");
    const RunCase cases[] = {{"bc", Resume::ReverseContinue, 0, 0}, {"bs", Resume::ReverseStep, 0, 0}};
    for (const RunCase& run : cases) {
        target.resumes.clear();
        EXPECT_EQ(ask(run.packet), "") << run.packet;
        ASSERT_EQ(target.resumes.size(), 1u) << run.packet;
        EXPECT_EQ(target.resumes[0].kind, run.kind) << run.packet;
        Stop start;
        start.historyStart = true;
        EXPECT_EQ(stopWith(start), "T05replaylog:begin;thread:p1.1;") << run.packet;
    }
    EXPECT_EQ(ask("?"), "T05replaylog:begin;thread:p1.1;");
}

// The target's own monitor commands may run it for hours: the session
// serves the interrupt meanwhile and answers when the command ends; one that
// ran the program to its end leaves nothing more to debug.
TEST_F(SessionTest, MonitorCommandsOfATargetWithAHistoryAreAnsweredWhenTheyEnd)
{
    target.canReverse = true;
    const struct
    {
        const char* packet;
        const char* command;
        Stop::Kind stop;
        const char* reply;
    } cases[] = {
        {"qRcmd,736e617073686f74", "snapshot", Stop::Signal,
         "O696e737472756374696f6e20302c20302e30303030303030303020730a|OK"},
        {"qRcmd,676f746f2039", "goto 9", Stop::Signal,
         "O756e6b6e6f776e206d6f6e69746f7220636f6d6d616e642027676f746f2039273b"
         "20276d6f6e69746f722068656c7027206c69737473207468656d0a|OK"},
        {"qRcmd,736e617073686f74", "snapshot", Stop::Exited,
         "O696e737472756374696f6e20302c20302e30303030303030303020730a|OK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        target.interrupts = 0;
        EXPECT_EQ(ask(c.packet), "");
        ASSERT_EQ(target.monitors.back(), c.command);
        EXPECT_TRUE(session.running());
        session.interrupt();
        session.interrupt();
        EXPECT_EQ(target.interrupts, 1);
        target.whenStopped();
        target.nextStop.kind = c.stop;
        sent.clear();
        session.targetStopped();
        std::string replies;
        for (const std::string& reply : sent)
            replies += (replies.empty() ? "" : "|") + reply;
        EXPECT_EQ(replies, c.reply);
        EXPECT_FALSE(session.running());
    }
    EXPECT_EQ(ask("m1000,4"), "E.the program has exited");
    EXPECT_EQ(ask("qRcmd,676f746f2039"), "O7468652070726f6772616d20686173206578697465640a|OK");
    // gdb, which may not know, leaves as from a program that runs.
    EXPECT_EQ(ask("D;1"), "OK");
    EXPECT_EQ(ask("vKill;1"), "OK");
    EXPECT_TRUE(target.released.empty());
    EXPECT_EQ(target.kills, 0);
}

// On Ctrl+C gdb stops waiting for a monitor command and sends its next
// packet: the command stops, and only that packet is answered.
TEST_F(SessionTest, AMonitorCommandThatGdbGivesUpOnStopsAndTheNextPacketIsServed)
{
    target.canReverse = true;
    EXPECT_EQ(ask("qRcmd,676f746f2039"), "");
    EXPECT_EQ(ask("m1000,4"), "");
    EXPECT_EQ(target.interrupts, 1);
    EXPECT_TRUE(session.running());
    target.whenStopped();
    EXPECT_EQ(stopWith(Stop()), "00010203");
    EXPECT_FALSE(session.running());
    EXPECT_EQ(ask("m1000,4"), "00010203");
}

TEST_F(SessionTest, MonitorResetResetsTheTarget)
{
    EXPECT_EQ(ask("qRcmd,7265736574"), "O54686520626f617264207761732072657365743b206974207374616e647320617420746865207265"
                                       "73657420766563746f722e0a|OK");
    EXPECT_EQ(target.resets, 1);
}

} // namespace
} // namespace gdb_test
