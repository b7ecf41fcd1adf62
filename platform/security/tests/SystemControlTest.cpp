#include "platform/peripherals/tests/DeviceViews.h"
#include "platform/power/tests/TestBench.h"
#include "platform/security/Ombra_SystemControl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace QXT_TKB2_Gardix_GX9_HJV_DUZ;
using namespace testbench;
using kq::Signal;
using pv::Tx_Result;

constexpr uint64_t SECDBGSTAT = 0x000, SECDBGSET = 0x004, SECDBGCLR = 0x008, RESET_SYNDROME = 0x100,
                   RESET_MASK = 0x104, SWRESET = 0x108, GRETREG = 0x10C, INITSVRTOR0 = 0x110, INITSVRTOR1 = 0x114,
                   CPUWAIT = 0x118, WICCTRL = 0x120;

enum Request
{
    NonsecureWatchdog,
    SecureWatchdog,
    SlowClockWatchdog,
    SystemResetCpu0,
    SystemResetCpu1,
    LockupCpu0,
    LockupCpu1,
    ExternalWarm
};

const char* const requestNames[8] = {"nonsecure_watchdog_reset_request", "secure_watchdog_reset_request",
                                     "slow_clock_watchdog_reset_request", "system_reset_cpu0_reset_request",
                                     "system_reset_cpu1_reset_request",  "lockup_cpu0_reset_request",
                                     "lockup_cpu1_reset_request",         "external_warm_reset_request"};

// The matrix behind the pass-through window.
struct MatrixProbe
{
    MatrixProbe()
    {
        port.doReadAccess.bind<&MatrixProbe::read>(this);
        port.doWriteAccess.bind<&MatrixProbe::write>(this);
    }
    Tx_Result read(pv::DownstreamRequest<pv::AccessRead>* request)
    {
        // The bus discovery's walk carries no data.
        if (!request->access->data)
            return Tx_Result::OK;
        reads.push_back(request->address);
        std::memcpy(request->access->data, &value, 4);
        return Tx_Result::OK;
    }
    Tx_Result write(pv::DownstreamRequest<pv::AccessWrite>* request)
    {
        std::memcpy(&value, request->access->data, 4);
        writes.push_back(request->address);
        return Tx_Result::OK;
    }

    pv::Bus port;
    uint32_t value = 0x107F;
    std::vector<uint64_t> reads, writes;
};

class SystemControlTest : public testing::Test
{
protected:
    void build(int platformType, bool cpu0wait = false, bool cpu1wait = true)
    {
        kq::Params params;
        params["platform_type"].setInt(platformType);
        params["cpu0wait"].setBool(cpu0wait);
        params["cpu1wait"].setBool(cpu1wait);
        kq::ComponentFactory* factory = Ombra_SystemControl_GetFactory();
        block.reset(static_cast<Component__Ombra_SystemControl*>(
            factory->instantiate("zubra:ombra_systemcontrol", nullptr, params)));
        factory->release();
        bus.connectTo(*block->findPort("pvbus_s"));
        block->findPort("pdcm_pvbus_m")->connectTo(matrix.port);
        block->findPort("po_reset")->connectTo(powerOn.port);
        block->findPort("warm_reset")->connectTo(warm.port);
        block->findPort("dbgen_out")->connectTo(dbgen.port);
        block->findPort("spniden_out")->connectTo(spniden.port);
        block->findPort("initsvtor", 0)->connectTo(vector0.port);
        for (int cpu = 0; cpu < 2; ++cpu) {
            block->findPort("cpuwait_out", cpu)->connectTo(cpuWait[cpu].port);
            block->findPort("wicenable_out", cpu)->connectTo(wakeUp[cpu].port);
        }
        for (int i = 0; i < 8; ++i)
            requests[i].connectTo(*block->findPort(requestNames[i]));
        dbgenIn.connectTo(*block->findPort("dbgen_in"));
        lifecycle.reset(new Lifecycle(*block));
        lifecycle->start();
    }

    void clearLogs()
    {
        for (SignalLog* log : {&powerOn, &warm, &dbgen, &spniden, &cpuWait[0], &cpuWait[1], &wakeUp[0], &wakeUp[1]})
            log->values.clear();
    }

    uint32_t read(uint64_t offset)
    {
        uint32_t value = 0;
        EXPECT_EQ(Tx_Result::OK, BusAccess::read(bus, offset, value).getStatus()) << std::hex << offset;
        return value;
    }
    void write(uint64_t offset, uint32_t value)
    {
        EXPECT_EQ(Tx_Result::OK, BusAccess::write(bus, offset, value).getStatus()) << std::hex << offset;
    }
    void request(Request which, Signal::State level) { requests[which].setValue(level); }

    std::unique_ptr<Component__Ombra_SystemControl> block;
    pv::Bus bus;
    MatrixProbe matrix;
    SignalLog powerOn, warm, dbgen, spniden, cpuWait[2], wakeUp[2];
    ValueLog vector0;
    Signal_89 requests[8];
    Signal_89 dbgenIn;
    std::unique_ptr<Lifecycle> lifecycle;
};

const std::vector<Signal::State> asserted = {Signal::Asserted};
const std::vector<Signal::State> released = {Signal::Deasserted};

TEST_F(SystemControlTest, StartsWithTheCpuWaitOfItsParametersAndTheResetValues)
{
    build(2);
    EXPECT_EQ(0x2u, read(CPUWAIT));
    EXPECT_EQ(released, cpuWait[0].values);
    EXPECT_EQ(asserted, cpuWait[1].values);
    EXPECT_EQ(0x1u, read(RESET_SYNDROME));
    EXPECT_EQ(0u, read(SECDBGSTAT));
    EXPECT_EQ(0x10000000u, read(INITSVRTOR0));
    EXPECT_EQ(released, powerOn.values);
    EXPECT_EQ(released, dbgen.values) << "inputs low after reset";

    clearLogs();
    write(CPUWAIT, 0);
    EXPECT_TRUE(cpuWait[0].values.empty()) << "only a changed bit is driven";
    EXPECT_EQ(released, cpuWait[1].values);
    write(CPUWAIT, 0);
    EXPECT_EQ(1u, cpuWait[1].values.size());

    lifecycle->port.reset(1);
    EXPECT_EQ(2u, cpuWait[1].values.size()) << "every reset re-drives the kept CPU wait";
    EXPECT_EQ(released, cpuWait[0].values);
}

TEST_F(SystemControlTest, OnTheBoardVariantCpuWaitAndDebugEnablesAreFixed)
{
    build(0, true, false);
    EXPECT_EQ(0x1u, read(CPUWAIT));
    write(CPUWAIT, 2);
    lifecycle->port.reset(0);
    EXPECT_EQ(0x1u, read(CPUWAIT));
    write(SECDBGSET, 0xFF);
    EXPECT_EQ(0xAAu, read(SECDBGSTAT)) << "the selects are stored";
    EXPECT_TRUE(cpuWait[0].values.empty());
    EXPECT_TRUE(dbgen.values.empty());
}

TEST_F(SystemControlTest, OverridesReplaceTheDebugEnableInputs)
{
    build(2);
    dbgenIn.setValue(Signal::Asserted);
    clearLogs();
    write(SECDBGSET, 0x2);
    EXPECT_EQ(0x3u, read(SECDBGSTAT));
    EXPECT_EQ(released, dbgen.values) << "selected with override value 0";
    write(SECDBGSET, 0x1);
    EXPECT_EQ(Signal::Asserted, dbgen.values.back());
    write(SECDBGCLR, 0x2);
    EXPECT_EQ(0x1u, read(SECDBGSTAT));
    EXPECT_EQ(Signal::Asserted, dbgen.values.back()) << "following the input again";
    EXPECT_EQ(3u, spniden.values.size()) << "every write drives all four outputs";

    write(SECDBGSET, 0x80);
    EXPECT_EQ(0x81u, read(SECDBGSTAT));
    EXPECT_EQ(Signal::Deasserted, spniden.values.back());

    dbgenIn.setValue(static_cast<Signal::State>(2));
    EXPECT_EQ(0x80u, read(SECDBGSTAT)) << "a level other than 0 counts as low";
}

TEST_F(SystemControlTest, ResetRequestsAreRecordedAndGatedByTheMask)
{
    build(2);
    clearLogs();
    request(NonsecureWatchdog, Signal::Asserted);
    EXPECT_EQ(0x1u, read(RESET_SYNDROME));
    EXPECT_TRUE(powerOn.values.empty()) << "masked";
    write(RESET_MASK, 0x2);
    request(NonsecureWatchdog, Signal::Asserted);
    EXPECT_EQ(0x3u, read(RESET_SYNDROME));
    EXPECT_EQ(asserted, powerOn.values);
    request(NonsecureWatchdog, Signal::Deasserted);
    EXPECT_EQ(Signal::Deasserted, powerOn.values.back());
    EXPECT_EQ(0x3u, read(RESET_SYNDROME)) << "the syndrome bit stays";

    request(SecureWatchdog, Signal::Asserted);
    EXPECT_EQ(0x7u, read(RESET_SYNDROME)) << "not maskable";
    write(RESET_SYNDROME, 0);
    EXPECT_EQ(0u, read(RESET_SYNDROME));
    write(SWRESET, 0);
    EXPECT_EQ(0x4u, read(RESET_SYNDROME)) << "every evaluation ORs in every active request";
    request(SecureWatchdog, Signal::Deasserted);

    write(SWRESET, 0x200);
    EXPECT_EQ(0x204u, read(RESET_SYNDROME));
    EXPECT_EQ(Signal::Asserted, warm.values.back());
    lifecycle->port.reset(1);
    EXPECT_EQ(Signal::Deasserted, warm.values.back()) << "a warm reset releases warm_reset";
    EXPECT_EQ(0x204u, read(RESET_SYNDROME)) << "and keeps the syndrome";
    request(ExternalWarm, static_cast<Signal::State>(2));
    EXPECT_EQ(Signal::Asserted, warm.values.back()) << "the kept software request counts again";
    EXPECT_EQ(0x304u, read(RESET_SYNDROME)) << "a level other than 1 counts as asserted";
    request(ExternalWarm, Signal::Deasserted);
    write(SWRESET, 0);
    EXPECT_EQ(Signal::Deasserted, warm.values.back());

    lifecycle->port.reset(0);
    EXPECT_EQ(0x1u, read(RESET_SYNDROME));
    EXPECT_EQ(0u, read(RESET_MASK));
}

TEST_F(SystemControlTest, OnTheBoardVariantOnlySystemResetRequestsCountAsWarm)
{
    build(0);
    clearLogs();
    request(LockupCpu0, Signal::Asserted);
    request(SecureWatchdog, Signal::Asserted);
    write(SWRESET, 0x200);
    EXPECT_TRUE(powerOn.values.empty());
    EXPECT_TRUE(warm.values.empty());
    request(SystemResetCpu1, Signal::Asserted);
    EXPECT_EQ(asserted, warm.values);
    EXPECT_EQ(0x1u, read(RESET_SYNDROME)) << "nothing is recorded";
    request(SystemResetCpu1, Signal::Deasserted);
    EXPECT_EQ(Signal::Deasserted, warm.values.back());
}

TEST_F(SystemControlTest, StoredRegistersKeepTheirBitsAndSurviveAsTheResetLevelSays)
{
    build(1);
    write(RESET_MASK, 0xFFFFFFFF);
    EXPECT_EQ(0xF2u, read(RESET_MASK));
    write(RESET_SYNDROME, 0xFFFFFFFF);
    EXPECT_EQ(0x3FFu, read(RESET_SYNDROME));
    write(GRETREG, 0x12345678);
    EXPECT_EQ(0x5678u, read(GRETREG));
    write(INITSVRTOR0, 0x1000007F);
    EXPECT_EQ(0x10000040u, read(INITSVRTOR0));
    EXPECT_EQ(std::vector<uint32_t>{0x10000040}, vector0.values);
    write(INITSVRTOR1, 0x20000000);
    EXPECT_EQ(0x10000000u, read(INITSVRTOR1)) << "the unconnected output drops the write";

    clearLogs();
    write(WICCTRL, 0x3);
    EXPECT_EQ(0x00030003u, read(WICCTRL));
    write(WICCTRL, 0x2);
    EXPECT_EQ(0x00020002u, read(WICCTRL));
    EXPECT_EQ((std::vector<Signal::State>{Signal::Asserted, Signal::Deasserted}), wakeUp[0].values);
    uint32_t byte = 0;
    write(WICCTRL, 0x1);
    BusAccess::read(bus, 0x122, byte, 0);
    EXPECT_EQ(0x1u, byte & 0xFF);

    lifecycle->port.reset(1);
    EXPECT_EQ(0x5678u, read(GRETREG));
    EXPECT_EQ(0x10000040u, read(INITSVRTOR0));
    EXPECT_EQ(0xF2u, read(RESET_MASK));
    lifecycle->port.reset(0);
    EXPECT_EQ(0u, read(GRETREG));
    EXPECT_EQ(0x10000000u, read(INITSVRTOR0));
    EXPECT_EQ(0u, read(WICCTRL));

    uint32_t value;
    EXPECT_EQ(Tx_Result::ABORT, BusAccess::write(bus, GRETREG, 1, 1).getStatus());
    EXPECT_EQ(Tx_Result::ABORT, BusAccess::read(bus, GRETREG, value, 3).getStatus());

    // Security and privilege play no part.
    for (bool ns : {false, true}) {
        for (bool privileged : {false, true}) {
            const uint32_t word = (ns ? 2 : 0) + (privileged ? 1 : 0) + 0x10;
            EXPECT_EQ(Tx_Result::OK,
                      BusAccess::write(bus, GRETREG, word, 2, attributesOf(ns, privileged)).getStatus());
            EXPECT_EQ(Tx_Result::OK, BusAccess::read(bus, GRETREG, value, 2, attributesOf(!ns, !privileged)).getStatus());
            EXPECT_EQ(word, value);
        }
    }
}

TEST_F(SystemControlTest, TheMatrixWindowPassesThroughOnTheZubraAndDruskVariants)
{
    for (int type : {1, 2}) {
        build(type);
        matrix.reads.clear();
        matrix.writes.clear();
        const bool through = type == 2;
        EXPECT_EQ(through ? 0x107Fu : 0u, read(0x200)) << type;
        write(0x20C, 0x4);
        EXPECT_EQ(through ? std::vector<uint64_t>{0x200} : std::vector<uint64_t>{}, matrix.reads);
        EXPECT_EQ(through ? std::vector<uint64_t>{0x20C} : std::vector<uint64_t>{}, matrix.writes);
        EXPECT_EQ(0u, read(0x21C));
        EXPECT_EQ(0u, read(0x234));
        EXPECT_EQ(through ? 1u : 0u, matrix.reads.size()) << "offsets outside the window make no access";
    }
}

// The checkpoint holds the stored registers and the debug, override and
// reset-request state behind them.
TEST_F(SystemControlTest, TheDebugViewListsTheRegistersAndTheCheckpointHoldsTheState)
{
    build(2);
    EXPECT_EQ((std::vector<std::string>{
                  "SECDBGSTAT 0x0 32 rw \"\"",
                  "SECDBGSET 0x4 32 rw \"\"",
                  "SECDBGCLR 0x8 32 rw \"\"",
                  "RESET_SYNDROME 0x100 32 rw \"\"",
                  "RESET_MASK 0x104 32 rw \"\"",
                  "SWRESET 0x108 32 rw \"\"",
                  "GRETREG 0x10c 32 rw \"\"",
                  "INITSVRTOR0 0x110 32 rw \"\"",
                  "CPUWAIT 0x118 32 rw \"\"",
                  "BUSWAIT 0x11c 32 rw \"\"",
                  "WICCTRL 0x120 32 rw \"\"",
                  "ETFR - 0 ro \"Extended Target Features\"",
              }),
              platform_test::debugRegisterLines(*block));
    EXPECT_EQ((std::vector<std::string>{
                  "component \"\"",
                  "cpuwait 0x2",
                  "debug_inputs [4] 0=0x1 1=0x1 2=0x1 3=0x1",
                  "gretreg 0x0",
                  "initsvrtor0 0x10000000",
                  "initsvrtor1 0x10000000",
                  "override_selects [4]",
                  "override_values [4]",
                  "po_reset false",
                  "preconditions.cpu0wait 0x0",
                  "preconditions.cpu1wait 0x1",
                  "preconditions.platform_type 0x2",
                  "reset_mask 0x0",
                  "reset_requests [10] 0=0x1 1=0x1 2=0x1 3=0x1 4=0x1 5=0x1 6=0x1 7=0x1 8=0x1 9=0x1",
                  "reset_syndrome 0x1",
                  "version [3] 0=0xb 1=0x6 2=0x24",
                  "warm_reset false",
                  "wicctrl 0x0",
              }),
              platform_test::checkpointLines(*block));
}

// Each word of the window after reset and after all ones were written to it:
// "offset reset written" where either is not 0. The pass-through window
// answers with the matrix's value on the subsystem variants.
TEST_F(SystemControlTest, EveryWordOfTheWindowAfterResetAndAfterWritingOnes)
{
    const struct
    {
        int type;
        std::vector<std::string> words;
    } cases[] = {
        {0,
         {
             "0x100 0x00000001 0x000003ff",
             "0x104 0x00000000 0x000000f2",
             "0x10c 0x00000000 0x0000ffff",
             "0x110 0x10000000 0xffffffc0",
             "0x114 0x10000000 0x10000000",
             "0x118 0x00000002 0x00000002",
             "0x120 0x00000000 0x00030003",
             "0xfd0 0x0000000a 0x0000000a",
             "0xfe0 0x00000054 0x00000054",
             "0xfe4 0x00000088 0x00000088",
             "0xfe8 0x0000000b 0x0000000b",
             "0xff0 0x0000000d 0x0000000d",
             "0xff4 0x000000f0 0x000000f0",
             "0xff8 0x00000005 0x00000005",
             "0xffc 0x000000b1 0x000000b1",
         }},
        {2,
         {
             "0x100 0x00000001 0x000003ff",
             "0x104 0x00000000 0x000000f2",
             "0x10c 0x00000000 0x0000ffff",
             "0x110 0x10000000 0xffffffc0",
             "0x114 0x10000000 0x10000000",
             "0x118 0x00000002 0x00000003",
             "0x120 0x00000000 0x00030003",
             "0x200 0x0000107f 0xffffffff",
             "0x204 0x0000107f 0xffffffff",
             "0x208 0x0000107f 0xffffffff",
             "0x20c 0x0000107f 0xffffffff",
             "0x210 0x0000107f 0xffffffff",
             "0x214 0x0000107f 0xffffffff",
             "0x218 0x0000107f 0xffffffff",
             "0x230 0x0000107f 0xffffffff",
             "0x240 0x0000107f 0xffffffff",
             "0x244 0x0000107f 0xffffffff",
             "0x248 0x0000107f 0xffffffff",
             "0x24c 0x0000107f 0xffffffff",
             "0xfd0 0x0000000a 0x0000000a",
             "0xfe0 0x00000054 0x00000054",
             "0xfe4 0x00000088 0x00000088",
             "0xfe8 0x0000000b 0x0000000b",
             "0xff0 0x0000000d 0x0000000d",
             "0xff4 0x000000f0 0x000000f0",
             "0xff8 0x00000005 0x00000005",
             "0xffc 0x000000b1 0x000000b1",
         }},
    };
    for (const auto& c : cases) {
        build(c.type);
        EXPECT_EQ(c.words, platform_test::windowSweep(
                               0x1000, [&](uint32_t offset) { return read(offset); },
                               [&](uint32_t offset, uint32_t value) { write(offset, value); }))
            << c.type;
    }
}

} // namespace
