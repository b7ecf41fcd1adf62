// The core component as the platform uses it: loaded from the library, wired
// to clocks, a bus and signal lines, and running real firmware.
#include "zorvpelkor/core/tests/CorePlatform.h"

#include "Framework/Core/Debug/tests/QEDITestSupport.h"
#include "Framework/Core/Services/CheckpointInterface.h"
#include "Framework/Core/Services/SCXStreamInterface.h"
#include "Framework/Core/Services/tests/CheckpointTestSupport.h"
#include "Framework/Core/eslapi/ProcessorStepInterface.h"
#include "Framework/Core/eslapi/StreamInterface.h"

#include "Framework/Core/Support/SimulationSingletons.h"
#include "Framework/Core/Support/SingletonRegistry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

namespace core_test {
namespace {

using ::testing::HasSubstr;

int targetExitStatus()
{
    auto* status = kq::Singleton<scx::TargetExitStatusHolder>::get();
    return status->set ? status->status : -1;
}

TEST(CoreComponent, FirmwarePrintsThroughTheBusAndSemihostingAndItsExitEndsTheRun)
{
    CorePlatform platform;
    platform.start(firmware("core_hello"));
    testing::internal::CaptureStdout();
    platform.run(100000);
    std::string console = testing::internal::GetCapturedStdout();

    EXPECT_EQ(platform.device->output, "hello through the device\n");
    EXPECT_EQ(console, "hello through semihosting\n");
    EXPECT_EQ(platform.quits, 1);
    EXPECT_EQ(targetExitStatus(), 7);
    // The run paused at the exit, long before the time asked for.
    EXPECT_LT(platform.now(), 100000ull * 1000000);
}

// 256 would end the process as a success: the core reports it and fails.
TEST(CoreComponent, ExitCodeOutsideAByteEndsTheRunAsAFailure)
{
    CorePlatform platform;
    platform.start(firmware("exit_256"));
    platform.run(1000);
    EXPECT_EQ(platform.quits, 1);
    EXPECT_EQ(targetExitStatus(), 1);
    ASSERT_FALSE(platform.messages.empty());
    EXPECT_THAT(platform.messages.back().first, HasSubstr("the target exited with code 256, outside 0-255"));
}

// The attributes the bus sees follow the access: privilege as the code has
// it, the non-secure bit as the access's security is (Secure code reaching
// Non-secure memory makes Non-secure accesses), the exclusive bit on LDREX
// and STREX, the debug bit on debugger accesses, and the core's master id.
TEST(CoreComponent, BusAccessesCarryTheAttributesOfTheAccess)
{
    CorePlatform platform;
    platform.start(firmware("core_attributes"));
    platform.run(1000);
    ASSERT_EQ(platform.quits, 1);
    EXPECT_EQ(targetExitStatus(), 0) << "the exclusive store failed";
    const TestDevice& device = *platform.device;

    struct Expected
    {
        uint32_t value;
        bool nonSecure, privileged, exclusive;
    };
    const Expected writes[] = {
        {1, false, true, false}, // Secure, privileged
        {2, false, true, true},  // STREX
        {3, false, false, false}, // Secure, unprivileged
        {4, true, true, false},  // Secure code, Non-secure memory
        {5, true, true, false},  // Non-secure code
        {6, true, false, false}, // Non-secure code, unprivileged
    };
    ASSERT_EQ(device.scratchWrites.size(), std::size(writes));
    for (size_t i = 0; i < std::size(writes); ++i) {
        const TestDevice::ScratchAccess& seen = device.scratchWrites[i];
        SCOPED_TRACE("write of " + std::to_string(writes[i].value));
        EXPECT_EQ(seen.value, writes[i].value);
        EXPECT_EQ(seen.attributes.isNonSecure(), writes[i].nonSecure);
        EXPECT_EQ(seen.attributes.isPrivileged(), writes[i].privileged);
        EXPECT_EQ(seen.attributes.isExclusive(), writes[i].exclusive);
        EXPECT_FALSE(seen.attributes.isDebug() || seen.attributes.isInstruction());
        EXPECT_EQ(seen.attributes.masterId, 0u);
    }
    ASSERT_EQ(device.scratchReads.size(), 1u);
    const pv::TransactionAttributes& ldrex = device.scratchReads[0].attributes;
    EXPECT_TRUE(ldrex.isExclusive() && ldrex.isPrivileged() && !ldrex.isNonSecure() && !ldrex.isDebug());

    uint32_t value = 0, read = 0;
    eslapi::QEDIAddrComplete_t address;
    address.location = eslapi::QEDIAddr_t(0, 0x4000000C);
    ASSERT_EQ(platform.view().QEDIMemRead(address, 1, 4, reinterpret_cast<uint8_t*>(&value), &read, 0),
              eslapi::QEDI_STATUS_OK);
    EXPECT_EQ(value, 6u);
    EXPECT_TRUE(device.scratchReads.back().attributes.isDebug());
}

// The guarded RAM serves Secure accesses only. The core holds its grant after
// the first Secure reads; once the SAU makes the RAM Non-secure, the next
// read is a Non-secure access, which must reach the guard and be refused
// rather than be served from the Secure grant.
TEST(CoreComponent, NonSecureAccessesDoNotUseAGrantMadeForSecureOnes)
{
    CorePlatform platform;
    platform.start(firmware("core_guarded"));
    testing::internal::CaptureStdout();
    platform.run(1000);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "secure reads 0x00071c50\nbus fault at 0x30000000\n");
    EXPECT_EQ(targetExitStatus(), 5);
    EXPECT_EQ(platform.gate.refused, 1);
    // The Secure reads were served from the grant, not each through the guard.
    EXPECT_LT(platform.gate.passed, 50);
}

// Memory the bus takes back is no longer served from the grant: the spinning
// firmware's next read of the mailbox aborts and it ends in its fault handler.
TEST(CoreComponent, RevokedMemoryIsNoLongerServedFromItsGrant)
{
    CorePlatform platform;
    platform.start(firmware("core_mailbox"));
    platform.run(500);
    ASSERT_EQ(platform.quits, 0);
    platform.dataRam->setAccess(0x300000, 0x300FFF, pv::ACCESSTYPE_RW, pv::ACCESSMODE_ABORT);
    testing::internal::CaptureStdout();
    platform.run(500);
    EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("unexpected exception 003"));
    EXPECT_EQ(targetExitStatus(), 99);
}

TEST(CoreComponent, SemihostingOutputCarriesThePrefixWhenAsked)
{
    kq::Params params;
    params["semihosting-prefix"].assign("1");
    CorePlatform platform(params);
    platform.start(firmware("core_hello"));
    testing::internal::CaptureStdout();
    platform.run(100000);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Top.zorvgx9ct: hello through semihosting\n");
}

TEST(CoreComponent, SemihostingOutputGoesToTheDebuggerThatAsksForIt)
{
    CorePlatform platform;
    platform.start(firmware("core_hello"));
    kq_testing::RecordingCallback debugger;
    std::vector<char> enable = kq_testing::RecordingCallback::flags({eslapi::QEDI_CB_AppliOutput});
    ASSERT_EQ(platform.view().QEDIXfaceAddCallback(&debugger, enable.data()), eslapi::QEDI_STATUS_OK);
    testing::internal::CaptureStdout();
    platform.run(100000);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_THAT(debugger.log, ::testing::Contains(std::string("appliOutput 26")));
}

// The core sleeps in WFI until the device's timer (500 us) and then until the
// test raises line 5; its cycle count follows simulated time through both.
TEST(CoreComponent, InterruptLinesWakeTheCoreFromWfi)
{
    CorePlatform platform;
    platform.start(firmware("core_interrupts"));
    testing::internal::CaptureStdout();
    platform.run(2000);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "the timer woke the core\n");
    EXPECT_EQ(platform.quits, 0);
    uint64_t sleptInstructions = platform.ticks.getValue();

    // NMI is taken on each rising edge; a line held set adds nothing more.
    platform.pulse(platform.nmi);
    platform.run(100);
    platform.nmi.setValue(Signal::Asserted);
    platform.run(100);
    platform.pulse(platform.lines[5]);
    testing::internal::CaptureStdout();
    platform.run(2000);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "line 5 was taken 1 time(s), NMI 2 time(s)\n");
    EXPECT_EQ(platform.quits, 1);
    EXPECT_EQ(targetExitStatus(), 0);

    uint64_t cycles = 0;
    ASSERT_EQ(platform.view().QEDIGetCycleCount(&cycles, false), eslapi::QEDI_STATUS_OK);
    uint64_t expected = platform.now() / CorePlatform::kPicosecondsPerCycle;
    EXPECT_NEAR(double(cycles), double(expected), 2600.0);
    // Sleeping is not executing: 4 ms of time, a few thousand instructions.
    EXPECT_LT(platform.ticks.getValue(), sleptInstructions + 5000);
}

class CoreBreakpoints : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform.start(firmware("count"));
        std::vector<char> enable = kq_testing::RecordingCallback::flags({eslapi::QEDI_CB_ModeChange});
        ASSERT_EQ(view().QEDIXfaceAddCallback(&debugger, enable.data()), eslapi::QEDI_STATUS_OK);
    }

    eslapi::QEDI& view() { return platform.view(); }

    uint32_t setBreakpoint(uint64_t address)
    {
        eslapi::QEDIBptRequest_t request;
        request.type = eslapi::QEDI_BPT_PROGRAM;
        request.enabled = 1;
        request.address.location = eslapi::QEDIAddr_t(0, address);
        request.useFormalCondition = true;
        uint32_t id = 0;
        EXPECT_EQ(view().QEDIBptSet(&request, &id), eslapi::QEDI_STATUS_OK);
        return id;
    }

    uint64_t pc() { return view().QEDIGetPC(); }

    uint64_t instructions()
    {
        uint64_t count = 0;
        EXPECT_EQ(view().QEDIGetInstructionCount(&count), eslapi::QEDI_STATUS_OK);
        return count;
    }

    CorePlatform platform;
    kq_testing::RecordingCallback debugger;
};

// count.elf: 2 instructions to set up, its loop at 0xE, 3008 instructions in all.
TEST_F(CoreBreakpoints, BreakpointStepsAndCycleStepStopTheCoreWhereAsked)
{
    uint32_t id = setBreakpoint(0xE);
    platform.run(1000);
    EXPECT_EQ(pc(), 0xEu);
    EXPECT_EQ(instructions(), 2u);
    EXPECT_THAT(debugger.log, ::testing::Contains("modeChange 2 " + std::to_string(id)));
    EXPECT_EQ(platform.sim->engine.stops, 1);

    // Resuming on the breakpoint runs it: the next stop is one round later.
    platform.run(1000);
    EXPECT_EQ(pc(), 0xEu);
    EXPECT_EQ(instructions(), 5u);
    ASSERT_EQ(view().QEDIBptClear(id), eslapi::QEDI_STATUS_OK);

    ASSERT_EQ(view().QEDIExecSingleStep(1, 0, 0), eslapi::QEDI_STATUS_OK);
    EXPECT_EQ(platform.sim->engine.runs, 1);
    platform.run(1000);
    EXPECT_EQ(pc(), 0x10u);
    EXPECT_EQ(instructions(), 6u);

    // The cycle limit of a run arrives as cycle steps that add up.
    ASSERT_EQ(view().QEDIExecSingleStep(100, 1, 0), eslapi::QEDI_STATUS_OK);
    ASSERT_EQ(view().QEDIExecSingleStep(0, 1, 0), eslapi::QEDI_STATUS_OK);
    ASSERT_EQ(view().QEDIExecSingleStep(50, 1, 0), eslapi::QEDI_STATUS_OK);
    platform.run(1000);
    EXPECT_EQ(instructions(), 156u);

    platform.run(1000);
    EXPECT_EQ(platform.quits, 1);
    EXPECT_EQ(targetExitStatus(), 0);
    EXPECT_EQ(instructions(), 3008u);
}

kq::ProcessorStepInterface* stepsOf(eslapi::QEDI& view)
{
    return static_cast<kq::ProcessorStepInterface*>(view.ObtainInterface(
        kq::ProcessorStepInterface::IFNAME(), kq::ProcessorStepInterface::IFREVISION(), nullptr));
}

// A debugger's steps are armed apart from the run, and each replaces the
// last of its unit; the run's cycle limit stands beside them.
TEST_F(CoreBreakpoints, DebuggerStepsArmWithoutRunningAndReplaceOneAnother)
{
    using Steps = kq::ProcessorStepInterface;
    Steps* steps = stepsOf(view());
    ASSERT_NE(steps, nullptr);
    steps->setRemainingSteps(Steps::Instructions, 10);
    steps->setRemainingSteps(Steps::Instructions, 5);
    EXPECT_EQ(steps->getRemainingSteps(Steps::Instructions), 5u);
    EXPECT_EQ(platform.sim->engine.runs, 0);
    platform.run(1000);
    EXPECT_EQ(instructions(), 5u);
    EXPECT_EQ(steps->getRemainingSteps(Steps::Instructions), 0u);

    // count.elf takes a cycle per instruction.
    ASSERT_EQ(view().QEDIExecSingleStep(200, 1, 0), eslapi::QEDI_STATUS_OK);
    steps->setRemainingSteps(Steps::Cycles, 50);
    platform.run(1000);
    EXPECT_EQ(instructions(), 55u);
    steps->setRemainingSteps(Steps::Cycles, 30);
    EXPECT_EQ(steps->getRemainingSteps(Steps::Cycles), 30u);
    steps->setRemainingSteps(Steps::Cycles, 0);
    platform.run(1000);
    EXPECT_EQ(instructions(), 205u);
}

// A step ends inside the core's quantum, ahead of simulated time: the core's
// own time says where it stands, as its cycles do on count.elf (a cycle per
// instruction, from 0 at the reset).
TEST_F(CoreBreakpoints, AStepLeavesTheCoreAtItsOwnTimeAheadOfSimulatedTime)
{
    using Steps = kq::ProcessorStepInterface;
    Steps* steps = stepsOf(view());
    ASSERT_NE(steps, nullptr);
    for (uint64_t cycles : {445u, 890u}) {
        steps->setRemainingSteps(Steps::Instructions, 445);
        platform.run(1000);
        ASSERT_EQ(instructions(), cycles);
        EXPECT_EQ(steps->getOwnTime(), cycles * CorePlatform::kPicosecondsPerCycle);
    }
    EXPECT_LT(platform.now(), 890 * CorePlatform::kPicosecondsPerCycle);
    steps->setRemainingSteps(Steps::Cycles, 1000);
    platform.run(1000);
    ASSERT_EQ(instructions(), 1890u);
    EXPECT_EQ(steps->getOwnTime(), 1890 * CorePlatform::kPicosecondsPerCycle);
}

// The core sleeps in WFI until its device's timer at 500 us; a cycle step set
// while it sleeps ends where it says, not at the core's next wake-up.
TEST(CoreComponent, ACycleStepSetWhileTheCoreSleepsEndsWhereItSays)
{
    CorePlatform platform;
    platform.start(firmware("core_interrupts"));
    platform.run(100);
    const uint64_t instructions = platform.ticks.getValue();
    kq::ProcessorStepInterface* steps = stepsOf(platform.view());
    ASSERT_NE(steps, nullptr);
    steps->setRemainingSteps(kq::ProcessorStepInterface::Cycles, 2500);
    testing::internal::CaptureStdout();
    platform.run(1000);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_NEAR(double(platform.now()), 200e6, double(CorePlatform::kPicosecondsPerCycle));
    EXPECT_EQ(platform.ticks.getValue(), instructions);
    // Asleep, the core stands where simulated time does.
    EXPECT_EQ(steps->getOwnTime(), platform.now());
}

TEST_F(CoreBreakpoints, BreakpointsSurviveResetAndLoading)
{
    setBreakpoint(0x14);
    platform.control.reset(0);
    platform.control.loadApplicationFile(firmware("count"));
    platform.run(1000);
    EXPECT_EQ(pc(), 0x14u);
    EXPECT_EQ(instructions(), 3002u);
}

// count.elf's loop: adds at 0xE, subs at 0x10, bne at 0x12.
TEST_F(CoreBreakpoints, ARangeBreakpointStopsAtEachInstructionInsideIt)
{
    eslapi::QEDIBptRequest_t request;
    request.type = eslapi::QEDI_BPT_PROGRAM_RANGE;
    request.enabled = 1;
    request.address.location = eslapi::QEDIAddr_t(0, 0xE);
    request.sizeOfAddressRange = 6;
    request.useFormalCondition = true;
    uint32_t id = 0;
    ASSERT_EQ(view().QEDIBptSet(&request, &id), eslapi::QEDI_STATUS_OK);
    for (uint64_t expected : {0xEu, 0x10u, 0x12u, 0xEu}) {
        platform.run(1000);
        EXPECT_EQ(pc(), expected);
    }
    EXPECT_EQ(instructions(), 5u);
    EXPECT_THAT(debugger.log, ::testing::Contains("modeChange 2 " + std::to_string(id)));
}

// mailbox.c clears the mailbox, then reads it until the debugger writes it.
class CoreMemoryBreakpoints : public CoreBreakpoints
{
protected:
    void SetUp() override
    {
        platform.start(firmware("core_mailbox"));
        std::vector<char> enable = kq_testing::RecordingCallback::flags({eslapi::QEDI_CB_ModeChange});
        ASSERT_EQ(view().QEDIXfaceAddCallback(&debugger, enable.data()), eslapi::QEDI_STATUS_OK);
    }

    eslapi::QEDIReturn_t watch(uint32_t trigger, uint32_t& id, uint64_t size = 2)
    {
        eslapi::QEDIBptRequest_t request;
        request.type = eslapi::QEDI_BPT_MEMORY;
        request.enabled = 1;
        request.address.location = eslapi::QEDIAddr_t(0, kMailbox + 1);
        request.sizeOfAddressRange = size;
        request.triggerType = trigger;
        request.useFormalCondition = true;
        return view().QEDIBptSet(&request, &id);
    }

    uint32_t mailbox()
    {
        uint32_t value = 0, read = 0;
        eslapi::QEDIAddrComplete_t address;
        address.location = eslapi::QEDIAddr_t(0, kMailbox);
        EXPECT_EQ(view().QEDIMemRead(address, 1, 4, reinterpret_cast<uint8_t*>(&value), &read, 0),
                  eslapi::QEDI_STATUS_OK);
        return value;
    }

    static constexpr uint32_t kMailbox = 0x20300000;
};

TEST_F(CoreMemoryBreakpoints, StopBeforeTheAccessThatTheyWatch)
{
    uint32_t value = 0xAAAAAAAA, written = 0;
    eslapi::QEDIAddrComplete_t address;
    address.location = eslapi::QEDIAddr_t(0, kMailbox);
    ASSERT_EQ(view().QEDIMemWrite(address, 1, 4, reinterpret_cast<const uint8_t*>(&value), &written, 0),
              eslapi::QEDI_STATUS_OK);
    uint32_t writes = 0;
    ASSERT_EQ(watch(eslapi::QEDI_BPT_TRIGGER_ON_WRITE, writes), eslapi::QEDI_STATUS_OK);
    platform.run(1000);
    EXPECT_THAT(debugger.log, ::testing::Contains("modeChange 2 " + std::to_string(writes)));
    // Stopped at the store that clears the mailbox, which has not run.
    EXPECT_EQ(mailbox(), 0xAAAAAAAAu);
    const uint64_t storePc = pc();
    const uint64_t stored = instructions();

    ASSERT_EQ(view().QEDIBptClear(writes), eslapi::QEDI_STATUS_OK);
    uint32_t reads = 0;
    ASSERT_EQ(watch(eslapi::QEDI_BPT_TRIGGER_ON_READ, reads), eslapi::QEDI_STATUS_OK);
    platform.run(1000);
    EXPECT_THAT(debugger.log, ::testing::Contains("modeChange 2 " + std::to_string(reads)));
    EXPECT_EQ(mailbox(), 0u);
    EXPECT_GT(instructions(), stored);
    EXPECT_NE(pc(), storePc);
    // Every round of the wait reads the mailbox again.
    const uint64_t loadPc = pc();
    platform.run(1000);
    EXPECT_EQ(pc(), loadPc);

    value = 9;
    ASSERT_EQ(view().QEDIMemWrite(address, 1, 4, reinterpret_cast<const uint8_t*>(&value), &written, 0),
              eslapi::QEDI_STATUS_OK);
    ASSERT_EQ(view().QEDIBptClear(reads), eslapi::QEDI_STATUS_OK);
    platform.run(1000);
    EXPECT_EQ(platform.quits, 1);
    EXPECT_EQ(targetExitStatus(), 9);
}

// A range longer than the rest of the address space watches up to its end.
TEST_F(CoreMemoryBreakpoints, ThatRunPastTheEndOfTheSpaceWatchUpToIt)
{
    for (uint64_t size : {uint64_t(0x100000000) - (kMailbox + 1), uint64_t(0x100000000), uint64_t(1) << 63,
                          ~uint64_t(0) - kMailbox, ~uint64_t(0) - kMailbox + 1, ~uint64_t(0)}) {
        SCOPED_TRACE(size);
        uint32_t id = 0;
        ASSERT_EQ(watch(eslapi::QEDI_BPT_TRIGGER_ON_WRITE | eslapi::QEDI_BPT_TRIGGER_ON_READ, id, size),
                  eslapi::QEDI_STATUS_OK);
        debugger.log.clear();
        platform.run(1000);
        EXPECT_THAT(debugger.log, ::testing::Contains("modeChange 2 " + std::to_string(id)));
        ASSERT_EQ(view().QEDIBptClear(id), eslapi::QEDI_STATUS_OK);
    }
}

TEST_F(CoreMemoryBreakpoints, OnAChangeOfTheValueAreRefused)
{
    uint32_t id = 0;
    EXPECT_EQ(watch(eslapi::QEDI_BPT_TRIGGER_ON_MODIFY, id), eslapi::QEDI_STATUS_ArgNotSupported);
    EXPECT_EQ(watch(eslapi::QEDI_BPT_TRIGGER_ON_WRITE | eslapi::QEDI_BPT_TRIGGER_ON_MODIFY, id),
              eslapi::QEDI_STATUS_ArgNotSupported);
}

// The memory map below the whole address space: the test platform's RAMs
// (the guarded one included: debug accesses pass its gate), its ROM, its
// device, and the core's own private peripheral bus.
TEST(CoreComponent, MemoryBlocksListTheMapTheCoreReaches)
{
    CorePlatform platform;
    platform.start("");
    std::vector<eslapi::QEDIMemBlockInfo_t> blocks(16);
    uint32_t count = 0;
    ASSERT_EQ(platform.view().QEDIMemGetBlocks(0, 0, 16, &count, blocks.data()), eslapi::QEDI_STATUS_OK);
    blocks.resize(count);
    std::vector<std::string> listed;
    for (const eslapi::QEDIMemBlockInfo_t& block : blocks) {
        char line[128];
        std::snprintf(line, sizeof line, "%s %d %llx-%llx %s", block.name, int(int16_t(block.parentID)),
                      static_cast<unsigned long long>(block.startAddr), static_cast<unsigned long long>(block.endAddr),
                      block.readWrite == eslapi::QEDI_MEM_ReadWrite ? "rw" : "ro");
        listed.push_back(line);
    }
    EXPECT_THAT(listed, ::testing::ElementsAre("Memory -1 0-ffffffff rw", "RAM 0 0-3fffff rw",
                                               "ROM 0 10000000-10001fff ro", "RAM 0 20000000-203fffff rw", "RAM 0 30000000-3000ffff rw",
                                               "Device 0 40000000-40000fff rw", "Device 0 e0000000-e00fffff rw"));
}

TEST(CoreComponent, LockupDrivesItsLineUntilAReset)
{
    CorePlatform platform;
    platform.start(firmware("lockup"));
    testing::internal::CaptureStdout();
    platform.run(1000);
    EXPECT_EQ(platform.lockupStates, std::vector<Signal::State>{Signal::Asserted});
    ASSERT_FALSE(platform.messages.empty());
    EXPECT_THAT(platform.messages.back().first, HasSubstr("Top.zorvgx9ct: lockup at PC="));
    EXPECT_EQ(platform.messages.back().second, -1);

    platform.pulse(platform.poreset);
    platform.run(1000);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "faulting with UsageFault disabled\nfaulting with UsageFault disabled\n");
    EXPECT_THAT(platform.lockupStates, ::testing::ElementsAre(Signal::Asserted, Signal::Deasserted, Signal::Asserted));
}

TEST(CoreComponent, DebuggerWritesReachTheRunningFirmware)
{
    CorePlatform platform;
    platform.start(firmware("core_mailbox"));
    platform.run(500);
    EXPECT_EQ(platform.quits, 0);

    uint32_t value = 42;
    eslapi::QEDIAddrComplete_t address;
    address.location = eslapi::QEDIAddr_t(0, 0x20300000);
    uint32_t written = 0;
    ASSERT_EQ(platform.view().QEDIMemWrite(address, 1, 4, reinterpret_cast<const uint8_t*>(&value), &written, 0),
              eslapi::QEDI_STATUS_OK);
    EXPECT_EQ(written, 1u);
    uint32_t readBack = 0;
    uint32_t read = 0;
    ASSERT_EQ(platform.view().QEDIMemRead(address, 4, 1, reinterpret_cast<uint8_t*>(&readBack), &read, 0),
              eslapi::QEDI_STATUS_OK);
    EXPECT_EQ(readBack, 42u);
    platform.run(500);
    EXPECT_EQ(platform.quits, 1);
    EXPECT_EQ(targetExitStatus(), 42);
}

// Words are read in one piece where storage serves them, across pages the
// core never touched, and up to the first that cannot be read.
TEST(CoreComponent, WordReadsCrossPagesAndCountTheWordsBeforeAFailure)
{
    CorePlatform platform;
    platform.start(firmware("core_mailbox"));
    struct Case
    {
        uint32_t address;
        uint32_t words;
        eslapi::QEDIReturn_t status;
        uint32_t read;
    };
    const Case cases[] = {
        {0x20000FF8, 4, eslapi::QEDI_STATUS_OK, 4},           // across a page boundary
        {0x203FFFF8, 4, eslapi::QEDI_STATUS_GeneralError, 2}, // past the end of the RAM
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.address);
        eslapi::QEDIAddrComplete_t address;
        address.location = eslapi::QEDIAddr_t(0, each.address);
        std::vector<uint32_t> words;
        for (uint32_t i = 0; i < each.read; ++i)
            words.push_back(0x11111111u * (i + 1));
        uint32_t count = 0;
        ASSERT_EQ(platform.view().QEDIMemWrite(address, each.read, 4, reinterpret_cast<const uint8_t*>(words.data()),
                                               &count, 0),
                  eslapi::QEDI_STATUS_OK);
        std::vector<uint32_t> readBack(each.words, 0);
        uint32_t read = 0;
        EXPECT_EQ(each.status,
                  platform.view().QEDIMemRead(address, each.words, 4, reinterpret_cast<uint8_t*>(readBack.data()),
                                              &read, 0));
        EXPECT_EQ(each.read, read);
        readBack.resize(each.read);
        EXPECT_EQ(words, readBack);
    }
}

// A debug write (a loader's, a debugger's) fills storage a page at a time,
// one bus access for each page it reaches; a device still takes it word by
// word, each word a debug write of its own.
TEST(CoreComponent, DebugWritesFillStorageAPageAtATimeAndReachDevicesWordByWord)
{
    CorePlatform platform;
    platform.start(firmware("core_mailbox"));

    std::vector<uint32_t> image(0x800);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint32_t>(i * 0x01010101u + 0x10203);
    const uint32_t units = static_cast<uint32_t>(image.size());
    eslapi::QEDIAddrComplete_t address;
    address.location = eslapi::QEDIAddr_t(0, 0x30000FF0); // across three pages of the guarded RAM
    uint32_t count = 0;
    const int walksBefore = platform.gate.debugPassed;
    ASSERT_EQ(platform.view().QEDIMemWrite(address, units, 4, reinterpret_cast<const uint8_t*>(image.data()), &count, 0),
              eslapi::QEDI_STATUS_OK);
    EXPECT_EQ(count, units);
    EXPECT_EQ(platform.gate.debugPassed - walksBefore, 3);
    std::vector<uint32_t> readBack(image.size());
    ASSERT_EQ(platform.view().QEDIMemRead(address, units, 4, reinterpret_cast<uint8_t*>(readBack.data()), &count, 0),
              eslapi::QEDI_STATUS_OK);
    EXPECT_EQ(readBack, image);

    const uint32_t words[] = {0, 0x5CA1AB1E}; // the interrupt line's clear, then the scratch register
    address.location = eslapi::QEDIAddr_t(0, 0x40000008);
    ASSERT_EQ(platform.view().QEDIMemWrite(address, 2, 4, reinterpret_cast<const uint8_t*>(words), &count, 0),
              eslapi::QEDI_STATUS_OK);
    ASSERT_EQ(platform.device->scratchWrites.size(), 1u);
    EXPECT_EQ(platform.device->scratchWrites[0].value, 0x5CA1AB1Eu);
    EXPECT_TRUE(platform.device->scratchWrites[0].attributes.isDebug());
}

TEST(CoreComponent, AProgramCounterBeyondTheAddressSpaceIsRefusedNotCut)
{
    CorePlatform platform;
    platform.start(firmware("core_mailbox"));
    eslapi::QEDITargetFeatures_t features;
    ASSERT_EQ(platform.view().QEDIXfaceGetFeatures(&features), eslapi::QEDI_STATUS_OK);
    const uint64_t before = platform.view().QEDIGetPC();
    eslapi::QEDIReg_t pc;
    pc.regNumber = features.nPCRegNum;
    pc.bytes[4] = 1; // 0x100000000
    uint32_t written = 1;
    EXPECT_EQ(platform.view().QEDIRegWrite(1, &pc, &written, 1), eslapi::QEDI_STATUS_IllegalArgument);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(platform.view().QEDIGetPC(), before);
    pc.bytes[4] = 0;
    pc.bytes[0] = 0x40;
    EXPECT_EQ(platform.view().QEDIRegWrite(1, &pc, &written, 1), eslapi::QEDI_STATUS_OK);
    EXPECT_EQ(platform.view().QEDIGetPC(), 0x40u);
}

// boots.elf counts its boots in RAM that resets keep: a poreset pulse starts
// boot 2, which asks for a system reset that the platform answers with a
// sysreset pulse inside the core's own call; boot 3 exits with 3.
TEST(CoreComponent, ResetPulsesRestartTheFirmwareAndSteadyLevelsDoNot)
{
    CorePlatform platform;
    platform.start(firmware("core_boots"));
    testing::internal::CaptureStdout();
    platform.run(500);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "boot 1\n");

    // The second power unit holds the line set: nothing happens.
    platform.poreset.setValue(Signal::Asserted);
    platform.run(500);
    platform.poreset.setValue(Signal::Deasserted);
    testing::internal::CaptureStdout();
    platform.run(1000);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "boot 2\nboot 3\n");
    EXPECT_EQ(targetExitStatus(), 3);
    EXPECT_THAT(platform.resetRequests, ::testing::ElementsAre(Signal::Asserted, Signal::Deasserted));
}

TEST(CoreComponent, SystemResetRequestWithoutAResetControllerResetsTheCoreItself)
{
    CorePlatform platform;
    platform.sysresetreq.setValue.unbind<&CorePlatform::resetRequestChanged>(&platform);
    platform.start(firmware("core_boots"));
    testing::internal::CaptureStdout();
    platform.run(500);
    platform.pulse(platform.poreset);
    platform.run(1000);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "boot 1\nboot 2\nboot 3\n");
    EXPECT_EQ(targetExitStatus(), 3);
}

TEST(CoreComponent, CheckpointRoundTripContinuesWhereTheCoreStopped)
{
    CorePlatform platform;
    platform.start(firmware("count"));
    kq_testing::RecordingCallback debugger;
    eslapi::QEDIBptRequest_t request;
    request.type = eslapi::QEDI_BPT_PROGRAM;
    request.enabled = 1;
    request.address.location = eslapi::QEDIAddr_t(0, 0x14);
    request.useFormalCondition = true;
    uint32_t id = 0;
    ASSERT_EQ(platform.view().QEDIBptSet(&request, &id), eslapi::QEDI_STATUS_OK);
    platform.run(1000);
    ASSERT_EQ(platform.view().QEDIGetPC(), 0x14u);
    ASSERT_EQ(platform.view().QEDIBptClear(id), eslapi::QEDI_STATUS_OK);

    auto* checkpoint = static_cast<cp::CheckpointInterface*>(
        platform.view().ObtainInterface(cp::CheckpointInterface::IFNAME(), 0, nullptr));
    ASSERT_NE(checkpoint, nullptr);
    checkpoint_test::ScratchDirectory directory;
    {
        scx::SCXStreamInterface stream(directory.path(), "Top.zorvgx9ct");
        ASSERT_TRUE(checkpoint->save(&stream));
    }
    platform.run(1000);
    ASSERT_EQ(platform.quits, 1);
    ASSERT_EQ(targetExitStatus(), 0);

    // Back to the breakpoint: the same end, at the same instruction count.
    {
        scx::SCXStreamInterface stream(directory.path(), "Top.zorvgx9ct");
        ASSERT_TRUE(checkpoint->restore(&stream));
    }
    EXPECT_EQ(platform.view().QEDIGetPC(), 0x14u);
    platform.run(1000);
    EXPECT_EQ(platform.quits, 2);
    EXPECT_EQ(targetExitStatus(), 0);
    EXPECT_EQ(platform.ticks.getValue(), 3008u);

    // A stream that is not a core state restores nothing.
    directory.write("Top.zorvgx9ct-core", "{\"component\": \"ZORV_GX9\"}");
    scx::SCXStreamInterface stream(directory.path(), "Top.zorvgx9ct");
    EXPECT_FALSE(checkpoint->restore(&stream));
    EXPECT_EQ(platform.ticks.getValue(), 3008u);
}

} // namespace
} // namespace core_test
