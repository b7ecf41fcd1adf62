#include "platform/zubra/Zubra.h"

#include "Framework/Core/Scheduler/MasterClock.h"
#include "Framework/Core/Scheduler/tests/SchedulerTestSupport.h"
#include "platform/peripherals/tests/DeviceViews.h"
#include "platform/peripherals/tests/PlatformTestSupport.h"
#include "platform/power/tests/TestBench.h"
#include "platform/timers/TORVA_Timer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace QXT_TKB2_Gardix_GX9_HJV_DUZ;
using testbench::attributesOf;
using testbench::BusAccess;
using kq::Signal;
using pv::Tx_Result;

// The IDAU outside: one region over the whole space, not secure, so that no
// access carries the secure mark. It keeps the base, limit and attributes of
// each record the secure control block writes.
struct Idau
{
    Idau()
    {
        port.doReadAccess.bind<&Idau::read>(this);
        port.doWriteAccess.bind<&Idau::write>(this);
    }
    Tx_Result read(pv::DownstreamRequest<pv::AccessRead>* request)
    {
        pv::AccessRead& access = *request->access;
        if (!access.data)
            return Tx_Result::OK;
        const uint64_t record[4] = {0, ~0ull, 0, 0};
        std::memcpy(access.data, record, sizeof record);
        access.finishAllBeats(Tx_Result::OK);
        return Tx_Result::OK;
    }
    Tx_Result write(pv::DownstreamRequest<pv::AccessWrite>* request)
    {
        const pv::AccessWrite& access = *request->access;
        uint64_t record[4] = {};
        if (access.data && access.totalBytes() == sizeof record) {
            std::memcpy(record, access.data, sizeof record);
            records.push_back({record[0], record[1], record[2]});
        }
        return Tx_Result::OK;
    }
    pv::Bus port;
    std::vector<std::vector<uint64_t>> records;
};

// The board behind "customer_ext_pvbus_m": reads see 0xAB; it records the
// address of every access that arrives.
struct Board
{
    Board()
    {
        port.doReadAccess.bind<&Board::read>(this);
        port.doWriteAccess.bind<&Board::write>(this);
    }
    Tx_Result read(pv::DownstreamRequest<pv::AccessRead>* request)
    {
        if (!request->access->data)
            return Tx_Result::OK;
        addresses.push_back(request->address);
        std::memset(request->access->data, 0xAB, request->access->totalBytes());
        return Tx_Result::OK;
    }
    Tx_Result write(pv::DownstreamRequest<pv::AccessWrite>* request)
    {
        addresses.push_back(request->address);
        return Tx_Result::OK;
    }
    pv::Bus port;
    std::vector<uint64_t> addresses;
};

// Lines whose values go, with their names, into one log in arrival order.
struct Line
{
    Line(const std::string& name, std::vector<std::string>& log) : name(name), log(&log)
    {
        port.setValue.bind<&Line::record>(this);
    }
    void record(Signal::State state) { log->push_back(name + "=" + std::to_string(state)); }
    Signal_89 port;
    std::string name;
    std::vector<std::string>* log;
};

const pv::TransactionAttributes securePrivileged = attributesOf(false, true);

class ZubraBench
{
public:
    // Without an IDAU the subsystem's "idau" stays unconnected, as the board
    // leaves its own.
    explicit ZubraBench(int platformType, kq::Params params = kq::Params(), bool withIdau = true)
    {
        params["platform_type"].setInt(platformType);
        kq::ComponentFactory* factory = Zubra_GetFactory();
        zubra.reset(static_cast<Component__Zubra*>(factory->instantiate("board:zubra", &simulation, params)));
        factory->release();
        cpu.connectTo(*zubra->findPort("pvbus_s"));
        dma.connectTo(*zubra->findPort("dma_pvbus_s"));
        zubra->findPort("customer_ext_pvbus_m")->connectTo(board.port);
        if (withIdau)
            zubra->findPort("idau")->connectTo(idau.port);
        clock.findPort("clk_out")->connectTo(*zubra->findPort("master_clock"));
    }

    void start()
    {
        lifecycle.reset(new testbench::Lifecycle(*zubra));
        lifecycle->start();
    }

    // Firmware's register accesses: secure and privileged, on the processor path.
    uint32_t get(uint64_t address)
    {
        uint32_t value = 0;
        EXPECT_EQ(Tx_Result::OK, BusAccess::read(cpu, address, value, 2, securePrivileged).getStatus())
            << std::hex << address;
        return value;
    }
    void set(uint64_t address, uint32_t value)
    {
        EXPECT_EQ(Tx_Result::OK, BusAccess::write(cpu, address, value, 2, securePrivileged).getStatus())
            << std::hex << address;
    }

    kq_test::TestSimulation simulation;
    kq::MasterClock clock{"test:master_clock", &simulation};
    std::unique_ptr<Component__Zubra> zubra;
    pv::Bus cpu, dma;
    Board board;
    Idau idau;
    std::unique_ptr<testbench::Lifecycle> lifecycle;
};

// The map as both entries see it.
enum Kind
{
    External,
    // A 4 KiB register block: its PIDR0 names the component.
    Registers,
    Sram,
    Hole
};

struct Region
{
    uint64_t base;
    uint64_t last;
    Kind kind;
    uint32_t pidr0 = 0;
    // Reachable only on the full subsystem (platform type 2).
    bool fullOnly = false;
};

constexpr uint32_t kTimer = 0x22, kDualTimer = 0x23, kWatchdog = 0x24, kMhu = 0x56, kCpuIdentity = 0x55,
                   kSystemInfo = 0x58, kSystemControl = 0x54, kSecureWindow = 0x52, kNonSecureWindow = 0x53,
                   kMpc = 0x60, kPpu = 0xB7;

std::vector<Region> internalMap()
{
    std::vector<Region> map = {
        {0x00000000, 0x1FFFFFFF, External},
        {0x20000000, 0x20007FFF, Sram},
        {0x20008000, 0x2001FFFF, Sram, 0, true},
        {0x20020000, 0x2FFFFFFF, External},
        {0x30000000, 0x30007FFF, Sram},
        {0x30008000, 0x3001FFFF, Sram, 0, true},
        {0x30020000, 0x3FFFFFFF, External},
        {0x40080000, 0x40080FFF, Registers, kNonSecureWindow},
        {0x40081000, 0x40081FFF, Registers, kWatchdog},
        {0x40082000, 0x40087FFF, Hole},
        {0x4008D000, 0x4FFFFFFF, External},
        {0x40021000, 0x4002EFFF, Hole},
        {0x50021000, 0x50021FFF, Registers, kSystemControl},
        {0x5002E000, 0x5002EFFF, Registers, kWatchdog},
        {0x50080000, 0x50080FFF, Registers, kSecureWindow},
        {0x50081000, 0x50081FFF, Registers, kWatchdog},
        {0x50082000, 0x50082FFF, Hole},
        {0x50083000, 0x50083FFF, Registers, kMpc},
        {0x50087000, 0x50087FFF, Hole},
        {0x5008D000, 0xFFFFFFFF, External},
    };
    for (uint32_t unit = 0; unit < 12; ++unit)
        map.push_back({0x50022000 + unit * 0x1000, 0x50022FFF + unit * 0x1000, Registers, kPpu, true});
    for (uint32_t bank = 1; bank < 4; ++bank)
        map.push_back({0x50083000 + bank * 0x1000, 0x50083FFF + bank * 0x1000, Registers, kMpc, true});
    // The peripheral region, in both aliases.
    for (uint64_t alias : {0x40000000, 0x50000000}) {
        const uint32_t slots[5] = {kTimer, kTimer, kDualTimer, kMhu, kMhu};
        for (uint32_t slot = 0; slot < 5; ++slot)
            map.push_back({alias + slot * 0x1000, alias + slot * 0x1000 + 0xFFF, Registers, slots[slot]});
        map.push_back({alias + 0x05000, alias + 0x1EFFF, Hole});
        map.push_back({alias + 0x1F000, alias + 0x1FFFF, Registers, kCpuIdentity});
        map.push_back({alias + 0x20000, alias + 0x20FFF, Registers, kSystemInfo});
        map.push_back({alias + 0x2F000, alias + 0x2FFFF, Registers, kTimer});
        map.push_back({alias + 0x30000, alias + 0x7FFFF, Hole});
        // The protection controller's slot without a target.
        map.push_back({alias + 0x88000, alias + 0x8CFFF, Hole});
    }
    return map;
}

class ZubraMapTest : public testing::TestWithParam<int>
{
};

TEST_P(ZubraMapTest, EachRegionAnswersThroughBothEntriesAndEachHoleAborts)
{
    const int platformType = GetParam();
    ZubraBench bench(platformType);
    bench.start();
    for (pv::Bus* entry : {&bench.cpu, &bench.dma}) {
        const char* entryName = entry == &bench.cpu ? "pvbus_s" : "dma_pvbus_s";
        for (const Region& region : internalMap()) {
            SCOPED_TRACE(testing::Message() << entryName << " type " << platformType << " region " << std::hex
                                            << region.base);
            const bool reachable = !region.fullOnly || platformType == 2;
            for (uint64_t address : {region.base, region.last - 3}) {
                bench.board.addresses.clear();
                uint32_t value = 0;
                const Tx_Result::Status status =
                    BusAccess::read(*entry, address, value, 2, securePrivileged).getStatus();
                if (region.kind == Hole || !reachable) {
                    EXPECT_EQ(Tx_Result::ABORT, status);
                } else {
                    EXPECT_EQ(Tx_Result::OK, status);
                }
                if (region.kind == External) {
                    EXPECT_EQ(std::vector<uint64_t>{address}, bench.board.addresses) << "unchanged address";
                    EXPECT_EQ(0xABABABABu, value);
                } else {
                    EXPECT_TRUE(bench.board.addresses.empty()) << "served inside";
                }
            }
            if (region.kind == Registers && reachable) {
                uint32_t id = 0;
                EXPECT_EQ(Tx_Result::OK,
                          BusAccess::read(*entry, region.base + 0xFE0, id, 2, securePrivileged).getStatus());
                // Below platform type 2 the message handling units and the CPU
                // identity block read as zero.
                const bool readsZero = platformType < 2 && (region.pidr0 == kMhu || region.pidr0 == kCpuIdentity);
                EXPECT_EQ(readsZero ? 0 : region.pidr0, id);
            }
        }
    }
}

TEST_P(ZubraMapTest, BothSramAliasesAndBothEntriesReachTheSameBanks)
{
    const int platformType = GetParam();
    ZubraBench bench(platformType);
    bench.start();
    const uint32_t banks = platformType == 2 ? 4 : 1;
    for (uint32_t bank = 0; bank < banks; ++bank) {
        SCOPED_TRACE(bank);
        const uint64_t first = 0x20000000 + bank * 0x8000, last = first + 0x7FFC;
        EXPECT_EQ(Tx_Result::OK,
                  BusAccess::write(bench.cpu, first, 0x1000 + bank, 2, securePrivileged).getStatus());
        EXPECT_EQ(Tx_Result::OK,
                  BusAccess::write(bench.dma, last + 0x10000000, 0x2000 + bank, 2, securePrivileged).getStatus());
        uint32_t value = 0;
        EXPECT_EQ(Tx_Result::OK, BusAccess::read(bench.dma, first + 0x10000000, value, 2, securePrivileged).getStatus());
        EXPECT_EQ(0x1000 + bank, value);
        EXPECT_EQ(Tx_Result::OK, BusAccess::read(bench.cpu, last, value, 2, securePrivileged).getStatus());
        EXPECT_EQ(0x2000 + bank, value);
    }
    EXPECT_TRUE(bench.board.addresses.empty());
}

INSTANTIATE_TEST_SUITE_P(PlatformTypes, ZubraMapTest, testing::Values(1, 2, 3));

// Registers of the secure control block's windows and the system control block.
constexpr uint64_t kSecureWindow0 = 0x50080000, kNonSecureWindow0 = 0x40080000;
constexpr uint64_t SECRESPCFG = 0x010, SECMPCINTSTATUS = 0x01C, SECPPCINTSTAT = 0x020, SECPPCINTCLR = 0x024,
                   SECPPCINTEN = 0x028, APBNSPPC0 = 0x070, APBSPPPC0 = 0x0B0, APBNSPPPC0 = 0x0B0;
constexpr uint64_t kSystemControl0 = 0x50021000, SWRESET = 0x108, RESET_RETENTION = 0x10C;

TEST(Zubra, ResetInputsResetEverySubInstanceBeforeDrivingAndPulsingTheOutputs)
{
    ZubraBench bench(2);
    std::vector<std::string> log;
    Line poResetOut("po_reset_out", log), pulsed0("po_reset_pulsed[0]", log), pulsed1("po_reset_pulsed[1]", log),
        warmResetOut("warm_reset_out", log), warmPulsed("warm_reset_pulsed", log), cpuWait("cpuwait_out[0]", log);
    poResetOut.port.connectTo(*bench.zubra->findPort("po_reset_out"));
    pulsed0.port.connectTo(*bench.zubra->findPort("po_reset_pulsed", 0));
    pulsed1.port.connectTo(*bench.zubra->findPort("po_reset_pulsed", 1));
    warmResetOut.port.connectTo(*bench.zubra->findPort("warm_reset_out"));
    warmPulsed.port.connectTo(*bench.zubra->findPort("warm_reset_pulsed"));
    cpuWait.port.connectTo(*bench.zubra->findPort("cpuwait_out", 0));
    Signal_89 poReset, warmReset;
    poReset.connectTo(*bench.zubra->findPort("po_reset"));
    warmReset.connectTo(*bench.zubra->findPort("warm_reset"));
    bench.start();
    const uint64_t retention = kSystemControl0 + RESET_RETENTION;
    const std::vector<std::string> powerOnTail = {"po_reset_out=0", "po_reset_pulsed[0]=0", "po_reset_pulsed[0]=1",
                                                  "po_reset_pulsed[1]=0", "po_reset_pulsed[1]=1"};
    const std::vector<std::string> warmTail = {"warm_reset_out=0", "warm_reset_pulsed=0", "warm_reset_pulsed=1"};
    auto endsWith = [&](const std::vector<std::string>& tail) {
        return log.size() >= tail.size() && std::equal(tail.begin(), tail.end(), log.end() - tail.size());
    };
    auto resetRanFirst = [&](size_t tailSize) {
        return std::find(log.begin(), log.end() - tailSize, "cpuwait_out[0]=1") != log.end() - tailSize;
    };

    // Warm resets run level 1, which keeps the reset retention register.
    bench.set(retention, 0xBEEF);
    for (int round = 0; round < 2; ++round) {
        log.clear();
        warmReset.setValue(Signal::Asserted);
        EXPECT_TRUE(endsWith(warmTail)) << testing::PrintToString(log);
        EXPECT_TRUE(resetRanFirst(warmTail.size())) << testing::PrintToString(log);
        EXPECT_EQ(0xBEEFu, bench.get(retention));
    }
    log.clear();
    warmReset.setValue(Signal::Deasserted);
    EXPECT_EQ(std::vector<std::string>{"warm_reset_out=1"}, log);

    log.clear();
    poReset.setValue(Signal::Deasserted);
    EXPECT_EQ(std::vector<std::string>{"po_reset_out=1"}, log) << "no reset, no pulse";
    EXPECT_EQ(0xBEEFu, bench.get(retention));

    log.clear();
    poReset.setValue(Signal::Asserted);
    EXPECT_TRUE(endsWith(powerOnTail)) << testing::PrintToString(log);
    EXPECT_TRUE(resetRanFirst(powerOnTail.size())) << testing::PrintToString(log);
    EXPECT_EQ(0u, bench.get(retention)) << "level 0";

    // Firmware's software reset request reaches the same warm reset behaviour.
    bench.set(retention, 0xBEEF);
    log.clear();
    bench.set(kSystemControl0 + SWRESET, 0x200);
    EXPECT_TRUE(endsWith(warmTail)) << testing::PrintToString(log);
    EXPECT_EQ(0xBEEFu, bench.get(retention));
}

TEST(Zubra, WithNothingOnTheResetOutputsTheResetsStillPulse)
{
    ZubraBench bench(1);
    std::vector<std::string> log;
    Line pulsed1("po_reset_pulsed[1]", log), warmPulsed("warm_reset_pulsed", log);
    pulsed1.port.connectTo(*bench.zubra->findPort("po_reset_pulsed", 1));
    warmPulsed.port.connectTo(*bench.zubra->findPort("warm_reset_pulsed"));
    Signal_89 poReset, warmReset;
    poReset.connectTo(*bench.zubra->findPort("po_reset"));
    warmReset.connectTo(*bench.zubra->findPort("warm_reset"));
    bench.start();
    log.clear();
    poReset.setValue(Signal::Asserted);
    ASSERT_LE(2u, log.size());
    EXPECT_EQ(std::vector<std::string>({"po_reset_pulsed[1]=0", "po_reset_pulsed[1]=1"}),
              std::vector<std::string>(log.end() - 2, log.end()));
    log.clear();
    warmReset.setValue(Signal::Asserted);
    ASSERT_LE(2u, log.size());
    EXPECT_EQ(std::vector<std::string>({"warm_reset_pulsed=0", "warm_reset_pulsed=1"}),
              std::vector<std::string>(log.end() - 2, log.end()));
}

// Its checkpoint keeps its state; "serializeState" on its control port saves
// none of it and says so, as every generated component without it does.
TEST(Zubra, SerializeStateSaysTheSubsystemCannotSerializeThatWay)
{
    ZubraBench bench(2);
    platform_test::Parent parent(*bench.zubra);
    parent.start();
    parent.messages.clear();
    parent.port.serializeState("zubra", nullptr);
    EXPECT_EQ((std::vector<std::pair<std::string, int>>{
                  {"zubra : component needs serialization, but it hasn't been implemented yet!\n", kq::MessageError}}),
              parent.messages);
}

// Outputs joined to one input carry each value set on any of them, the last
// one last; the non-maskable interrupt is the slow and the secure watchdog's
// only, and the non-secure watchdog's reset request also reaches the router.
TEST(Zubra, JoinedSignalsReachEveryInputOfTheirGroup)
{
    ZubraBench bench(2);
    std::vector<std::string> log;
    // With platform type 2 the router routes the dual timer to line 5 and the
    // non-secure watchdog's reset request to line 0.
    Line dualTimerLine("IRQ0[5]", log), resetRequestLine("IRQ0[0]", log), nmi("NMI", log);
    dualTimerLine.port.connectTo(*bench.zubra->findPort("IRQ0", 5));
    resetRequestLine.port.connectTo(*bench.zubra->findPort("IRQ0", 0));
    nmi.port.connectTo(*bench.zubra->findPort("NMI"));
    bench.start();
    std::vector<std::unique_ptr<Signal_89>> drivers;
    auto output = [&](uint32_t instance, const char* name) -> Signal_89& {
        drivers.emplace_back(new Signal_89);
        drivers.back()->connectTo(*bench.zubra->subInstance<kq::ComponentBase>(instance)->findPort(name));
        return *drivers.back();
    };

    log.clear();
    output(Component__Zubra::torva_dualtimer, "irq_out0").setValue(Signal::Asserted);
    output(Component__Zubra::torva_dualtimer, "irq_out1").setValue(Signal::Deasserted);
    EXPECT_EQ((std::vector<std::string>{"IRQ0[5]=0", "IRQ0[5]=1"}), log);

    log.clear();
    output(Component__Zubra::nonsecure_watchdog, "irq_out").setValue(Signal::Asserted);
    output(Component__Zubra::nonsecure_watchdog, "reset_out").setValue(Signal::Asserted);
    EXPECT_EQ(std::vector<std::string>{"IRQ0[0]=0"}, log) << "no NMI";

    for (uint32_t watchdog : {uint32_t(Component__Zubra::s32k_watchdog), uint32_t(Component__Zubra::secure_watchdog)}) {
        log.clear();
        Signal_89& irq = output(watchdog, "irq_out");
        irq.setValue(Signal::Asserted);
        irq.setValue(Signal::Deasserted);
        EXPECT_EQ((std::vector<std::string>{"NMI=0", "NMI=1"}), log) << watchdog;
    }
}

// The protection controllers check only with gating enabled.
kq::Params gated()
{
    kq::Params params;
    params["DISABLE_GATING"].setBool(false);
    return params;
}

// Firmware makes timer0's slot non-secure and lets unprivileged accesses
// into timer1's secure slot; the dual timer's slot stays secure and
// privileged. Every kind of access then tries each slot, with both
// responses. The unprivileged settings of both windows drive one mask of the
// controller, so the last write of either decides it.
TEST(Zubra, FirmwareConfiguresThePeripheralProtectionThroughTheSecureControlBlock)
{
    ZubraBench bench(2, gated());
    testbench::SignalLog irq;
    irq.port.connectTo(*bench.zubra->findPort("IRQ0", 10));
    bench.start();
    bench.set(kSecureWindow0 + APBNSPPC0, 0x1);
    bench.set(kSecureWindow0 + APBSPPPC0, 0x2);
    bench.set(kSecureWindow0 + SECPPCINTEN, 0x1);
    EXPECT_EQ(0x1u, bench.get(kSecureWindow0 + APBNSPPC0));

    struct Slot
    {
        uint64_t address;
        uint32_t pidr0;
        bool nonSecure;
        bool unprivileged;
    };
    auto tryEveryAccess = [&](const std::vector<Slot>& slots) {
        for (uint32_t response : {0u, 1u}) {
            bench.set(kSecureWindow0 + SECRESPCFG, response);
            for (const Slot& slot : slots) {
                for (bool ns : {false, true}) {
                    for (bool privileged : {false, true}) {
                        SCOPED_TRACE(testing::Message() << std::hex << slot.address << " ns " << ns
                                                        << " privileged " << privileged << " response " << response);
                        irq.values.clear();
                        const bool passes = ns == slot.nonSecure && (privileged || slot.unprivileged);
                        uint32_t value = 0;
                        const Tx_Result::Status status =
                            BusAccess::read(bench.cpu, slot.address + 0xFE0, value, 2, attributesOf(ns, privileged))
                                .getStatus();
                        EXPECT_EQ(passes || !response ? Tx_Result::OK : Tx_Result::ABORT, status);
                        if (passes) {
                            EXPECT_EQ(slot.pidr0, value);
                        } else if (!response) {
                            EXPECT_EQ(0u, value) << "read as zero";
                        }
                        EXPECT_EQ(passes ? 0u : 1u, bench.get(kSecureWindow0 + SECPPCINTSTAT));
                        EXPECT_EQ(passes ? std::vector<Signal::State>()
                                         : std::vector<Signal::State>{Signal::Asserted},
                                  irq.values);
                        bench.set(kSecureWindow0 + SECPPCINTCLR, 0x1);
                    }
                }
            }
        }
    };
    tryEveryAccess({{0x40000000, kTimer, true, false},
                    {0x50001000, kTimer, false, true},
                    {0x40002000, kDualTimer, false, false}});
    bench.set(kNonSecureWindow0 + APBNSPPPC0, 0x1);
    tryEveryAccess({{0x50000000, kTimer, true, true}, {0x40001000, kTimer, false, false}});

    // A refused write changes nothing behind the slot.
    bench.set(kSecureWindow0 + SECRESPCFG, 0);
    EXPECT_EQ(Tx_Result::OK, BusAccess::write(bench.cpu, 0x40002000, 0x1234, 2, attributesOf(true, true)).getStatus());
    EXPECT_NE(0x1234u, bench.get(0x40002000));
    bench.set(kSecureWindow0 + SECPPCINTCLR, 0x1);

    // Without the interrupt enable the refusal is not latched.
    bench.set(kSecureWindow0 + SECPPCINTEN, 0);
    irq.values.clear();
    uint32_t value = 0;
    BusAccess::read(bench.cpu, 0x40002000, value, 2, attributesOf(true, true));
    EXPECT_EQ(0u, bench.get(kSecureWindow0 + SECPPCINTSTAT));
    EXPECT_TRUE(irq.values.empty());
}

constexpr uint64_t NSCCFG = 0x014;

// Firmware marks both regions non-secure-callable and the first one no more:
// each change leaves the subsystem through its "idau" port as the region's
// record, for the IDAU that serves it.
TEST(Zubra, NonSecureCallableChangesLeaveThroughTheIdauPort)
{
    ZubraBench bench(2);
    bench.start();
    bench.set(kSecureWindow0 + NSCCFG, 0x3);
    bench.set(kSecureWindow0 + NSCCFG, 0x2);
    EXPECT_EQ((std::vector<std::vector<uint64_t>>{{0x10000000, 0x1FFFFFFF, 0x501},
                                                  {0x30000000, 0x3FFFFFFF, 0x503},
                                                  {0x10000000, 0x1FFFFFFF, 0x101}}),
              bench.idau.records);
}

// With no IDAU behind the port, as on the board, a change is kept and sent
// nowhere: nothing is said of a call without a receiver.
TEST(Zubra, NonSecureCallableChangesWithoutAnIdauAreKeptQuietly)
{
    ZubraBench bench(2, kq::Params(), false);
    bench.start();
    testing::internal::CaptureStderr();
    bench.set(kSecureWindow0 + NSCCFG, 0x3);
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    EXPECT_EQ(0x3u, bench.get(kSecureWindow0 + NSCCFG));
}

constexpr uint64_t kPpu0 = 0x50022000, PWPR = 0x000, PWSR = 0x004;

// Firmware marks the first block of bank 0 and of bank 1 non-secure, with
// bus errors for refusals; the processor and the DMA masters try every kind
// of access.
TEST(Zubra, FirmwareConfiguresTheMemoryProtectionOfTheSramBanks)
{
    ZubraBench bench(2, gated());
    testbench::SignalLog irq;
    irq.port.connectTo(*bench.zubra->findPort("IRQ0", 9));
    bench.start();
    const uint64_t mpc0 = 0x50083000, mpc1 = 0x50084000;
    // Bank 1's domain is powered on first; its gate refuses while it is off.
    bench.set(kPpu0 + 9 * 0x1000, 0x6);
    EXPECT_EQ(3u, bench.get(mpc0 + 0x010)) << "BLK_MAX of the subsystem";
    EXPECT_EQ(3u, bench.get(mpc0 + 0x014)) << "BLK_CFG of the subsystem";
    for (uint64_t mpc : {mpc0, mpc1}) {
        bench.set(mpc + 0x000, 0x110);
        bench.set(mpc + 0x01C, 0x1);
        bench.set(mpc + 0x028, 0x1);
    }

    for (pv::Bus* entry : {&bench.cpu, &bench.dma}) {
        for (uint64_t bankBase : {0x20000000, 0x20008000}) {
            for (uint64_t offset : {0x000, 0x100}) {
                for (bool ns : {false, true}) {
                    for (bool privileged : {false, true}) {
                        SCOPED_TRACE(testing::Message() << std::hex << bankBase + offset << " ns " << ns
                                                        << " privileged " << privileged);
                        irq.values.clear();
                        const bool passes = ns == (offset == 0);
                        uint32_t value = 0;
                        EXPECT_EQ(passes ? Tx_Result::OK : Tx_Result::ABORT,
                                  BusAccess::read(*entry, bankBase + offset, value, 2, attributesOf(ns, privileged))
                                      .getStatus());
                        const uint64_t mpc = bankBase == 0x20000000 ? mpc0 : mpc1;
                        const uint32_t bank = bankBase == 0x20000000 ? 0 : 1;
                        EXPECT_EQ(passes ? 0u : 1u, bench.get(mpc + 0x020)) << "INT_STAT";
                        EXPECT_EQ(passes ? 0u : 1u << bank, bench.get(kSecureWindow0 + SECMPCINTSTATUS));
                        if (!passes) {
                            EXPECT_EQ((bankBase & 0xFFFF) + offset, bench.get(mpc + 0x02C))
                                << "the address the bank's controller sees";
                            EXPECT_EQ(std::vector<Signal::State>{Signal::Asserted}, irq.values);
                        }
                        bench.set(mpc + 0x024, 1);
                        EXPECT_EQ(0u, bench.get(kSecureWindow0 + SECMPCINTSTATUS));
                    }
                }
            }
        }
    }

    // The configuration port takes only secure privileged writes.
    for (bool ns : {false, true}) {
        for (bool privileged : {false, true}) {
            EXPECT_EQ(!ns && privileged ? Tx_Result::OK : Tx_Result::ABORT,
                      BusAccess::write(bench.cpu, mpc0 + 0x028, 0, 2, attributesOf(ns, privileged)).getStatus());
            bench.set(mpc0 + 0x028, 1);
        }
    }
}

enum Unit : uint32_t
{
    Sys,
    Cpu0Core,
    Cpu0Dbg,
    Cpu1Core,
    Cpu1Dbg,
    Crypto,
    Velloq,
    Dbg,
    Ram0,
    Ram1,
    Ram2,
    Ram3
};

uint32_t powerState(ZubraBench& bench, Unit unit)
{
    return bench.get(kPpu0 + unit * 0x1000 + PWSR);
}

TEST(Zubra, PowerPolicyUnitsStartAsTheSubsystemSetsThem)
{
    struct Case
    {
        bool cpu0wait, cpu1wait;
        std::vector<Unit> on;
    } cases[] = {{false, false, {Sys, Cpu0Core, Cpu1Core, Dbg, Ram0}},
                 {true, false, {Sys, Cpu1Core, Dbg, Ram0}},
                 {false, true, {Sys, Cpu0Core, Dbg, Ram0}}};
    for (const Case& c : cases) {
        kq::Params params;
        params["ombra_systemcontrol.cpu0wait"].setBool(c.cpu0wait);
        params["ombra_systemcontrol.cpu1wait"].setBool(c.cpu1wait);
        ZubraBench bench(2, params);
        bench.start();
        for (uint32_t unit = Sys; unit <= Ram3; ++unit) {
            const bool on = std::find(c.on.begin(), c.on.end(), Unit(unit)) != c.on.end();
            EXPECT_EQ(on ? 6u : 0u, powerState(bench, Unit(unit)) & 0xF)
                << "unit " << unit << " cpu0wait " << c.cpu0wait << " cpu1wait " << c.cpu1wait;
        }
    }
}

// While the system domain is on, the dependency matrix answers every power
// state report with wake requests, so a domain with dynamic transitions is
// woken at once. With the gates enabled, an access to a bank is refused while
// the bank's domain or the system domain is off.
TEST(Zubra, PowerDomainsOpenAndCloseTheGatesOfTheSramBanks)
{
    ZubraBench bench(2, gated());
    bench.start();
    bench.set(kPpu0 + Ram1 * 0x1000 + PWPR, 0x100);
    EXPECT_EQ(0x106u, powerState(bench, Ram1));
    // The write repeated the unit's OFF report; the matrix's wake request
    // powered it on inside that report, and the unit reported again, so the
    // gate, served after the matrix, last heard ON.
    uint32_t value = 0;
    EXPECT_EQ(Tx_Result::OK, BusAccess::read(bench.cpu, 0x20008000, value, 2, securePrivileged).getStatus());

    // Bank 2's domain has no dynamic transitions: the gate's wake requests
    // leave it off.
    for (int attempt = 0; attempt < 2; ++attempt)
        EXPECT_EQ(Tx_Result::ABORT, BusAccess::read(bench.dma, 0x20010000, value, 2, securePrivileged).getStatus());
    EXPECT_EQ(0u, powerState(bench, Ram2) & 0xF);
    bench.set(kPpu0 + Ram2 * 0x1000 + PWPR, 0x6);
    EXPECT_EQ(Tx_Result::OK, BusAccess::read(bench.dma, 0x20010000, value, 2, securePrivileged).getStatus());

    // The system domain off closes every bank's gate; the registers are
    // still reachable, so firmware can power it on again.
    bench.set(kPpu0 + Sys * 0x1000 + PWPR, 0x0);
    EXPECT_EQ(0u, powerState(bench, Sys) & 0xF);
    EXPECT_EQ(Tx_Result::ABORT, BusAccess::read(bench.cpu, 0x20000000, value, 2, securePrivileged).getStatus());
    bench.set(kPpu0 + Sys * 0x1000 + PWPR, 0x6);
    EXPECT_EQ(Tx_Result::OK, BusAccess::read(bench.cpu, 0x20000000, value, 2, securePrivileged).getStatus());
}

// The matrix's requests, and the gates', join every connected wake request
// input into one group: a request for one domain reaches all seven units
// that take requests, and none of the others.
TEST(Zubra, AWakeRequestReachesEveryUnitOfTheGroupAndNoOther)
{
    constexpr uint64_t ISR = 0x034, IESR = 0x038;
    constexpr uint32_t kWakeInterrupt = 1u << 22, kWakeOnAssert = 1u << 12;
    ZubraBench bench(2);
    bench.start();
    for (uint32_t unit = Sys; unit <= Ram3; ++unit) {
        bench.set(kPpu0 + unit * 0x1000 + IESR, kWakeOnAssert);
        bench.set(kPpu0 + unit * 0x1000 + ISR, kWakeInterrupt);
    }
    Signal_89 request;
    request.connectTo(*bench.zubra->subInstance<kq::ComponentBase>(Component__Zubra::pdcm)->findPort(
        "pd_sram2_powerrequest"));
    request.setValue(Signal::Asserted);
    const std::vector<Unit> woken = {Sys, Cpu0Core, Cpu1Core, Ram0, Ram1, Ram2, Ram3};
    for (uint32_t unit = Sys; unit <= Ram3; ++unit) {
        const bool inGroup = std::find(woken.begin(), woken.end(), Unit(unit)) != woken.end();
        EXPECT_EQ(inGroup ? kWakeInterrupt : 0u, bench.get(kPpu0 + unit * 0x1000 + ISR) & kWakeInterrupt)
            << "unit " << unit;
    }
}

// The subsystem's checkpoint carries the power policy units and the
// dependency matrix, which keep none of their own: restored into a fresh
// subsystem, every unit's registers and the matrix's come back, and so do
// the domains the matrix last heard ON, which decide its next requests.
TEST(Zubra, ItsCheckpointCarriesThePowerPolicyUnitsAndTheDependencyMatrix)
{
    constexpr uint64_t kMatrix = kSystemControl0 + 0x200;
    const uint64_t matrixRegisters[] = {0x00, 0x04, 0x08, 0x0C, 0x10, 0x14, 0x18, 0x30, 0x40, 0x44, 0x48, 0x4C};
    const uint64_t unitRegisters[] = {0x000, 0x004, 0x008, 0x020, 0x030, 0x034, 0x038, 0x050, 0x060, 0x070};
    ZubraBench saved(2);
    saved.start();
    saved.set(kMatrix + 0x10, 0x000F0004);
    saved.set(kMatrix + 0x44, 0x00010001);
    saved.set(kPpu0 + Ram1 * 0x1000 + PWPR, 0x100);
    saved.set(kPpu0 + Ram2 * 0x1000 + PWPR, 0x6);
    saved.set(kPpu0 + Velloq * 0x1000 + 0x060, 0x12345678);
    saved.set(kPpu0 + Crypto * 0x1000 + 0x038, 0x3000);

    ZubraBench fresh(2);
    fresh.start();
    platform_test::restoreCheckpoint(*saved.zubra, *fresh.zubra);
    for (uint64_t offset : matrixRegisters)
        EXPECT_EQ(saved.get(kMatrix + offset), fresh.get(kMatrix + offset)) << "matrix 0x" << std::hex << offset;
    for (uint32_t unit = Sys; unit <= Ram3; ++unit)
        for (uint64_t offset : unitRegisters)
            EXPECT_EQ(saved.get(kPpu0 + unit * 0x1000 + offset), fresh.get(kPpu0 + unit * 0x1000 + offset))
                << "unit " << unit << " 0x" << std::hex << offset;

    // With the system domain off, the matrix asks for power while a domain
    // it heard ON has a dependency (bank 1's): bank 3, dynamic, goes OFF and
    // is woken at once.
    for (ZubraBench* bench : {&saved, &fresh}) {
        bench->set(kPpu0 + Sys * 0x1000 + PWPR, 0x0);
        bench->set(kPpu0 + Ram3 * 0x1000 + PWPR, 0x100);
    }
    EXPECT_EQ(0x106u, powerState(fresh, Ram3));
    for (uint32_t unit = Sys; unit <= Ram3; ++unit)
        EXPECT_EQ(powerState(saved, Unit(unit)), powerState(fresh, Unit(unit))) << "unit " << unit;
}

std::vector<std::string> parameterNames(const kq::ParameterGroup* group)
{
    std::vector<std::string> names;
    for (uint32_t i = 0; group && i < group->parameterCount; ++i)
        names.push_back(group->parameters[i].name);
    return names;
}

TEST(Zubra, TheFactoryPublishesOnlyWhatTheSubsystemLeavesOpen)
{
    kq::ComponentFactory* factory = Zubra_GetFactory();
    const kq::ParameterGroup* own = factory->getParameterGroup(0);
    ASSERT_NE(nullptr, own);
    EXPECT_EQ("", own->instancePath);
    EXPECT_EQ((std::vector<std::string>{"ombra_systemcontrol.cpu0wait", "ombra_systemcontrol.cpu1wait", "NSC_CFG_0",
                                        "NSC_CFG_1", "DISABLE_GATING", "has_crypto", "platform_type", "APBPPCEXP_DIS0",
                                        "APBPPCEXP_DIS1", "APBPPCEXP_DIS2", "APBPPCEXP_DIS3", "AHBPPCEXP_DIS0",
                                        "AHBPPCEXP_DIS1", "AHBPPCEXP_DIS2", "AHBPPCEXP_DIS3"}),
              parameterNames(own));
    EXPECT_STREQ("true", own->parameters[4].defaultString);

    const struct
    {
        const char* path;
        std::vector<std::string> names;
    } groups[] = {
        {"acg_cpu0", {}},
        {"mpc_ombra_internal_sram2", {}},
        {"secure_control_register_block",
         {"FLASH_BLOCK_CFG", "SRAM_BLOCK_CFG", "FLASH_WATERMARK_SUPPORTED", "SRAM_WATERMARK_SUPPORTED"}},
        {"cpu0core_ppu", {"revision"}},
        {"ram1_ppu", {"use_active_signal", "revision"}},
    };
    for (const auto& group : groups) {
        const kq::ParameterGroup* found = factory->findParameterGroup(group.path);
        ASSERT_NE(nullptr, found) << group.path;
        EXPECT_EQ(group.names, parameterNames(found)) << group.path;
    }
    EXPECT_EQ(nullptr, factory->findParameterGroup("clockdivider"));
    const std::vector<std::string> ppc = parameterNames(factory->findParameterGroup("apb_ppc_ombra_subsystem0"));
    EXPECT_FALSE(ppc.empty());
    EXPECT_EQ(ppc.end(), std::find(ppc.begin(), ppc.end(), "DISABLE_GATING"));

    kq::ComponentFactory* timer = TORVA_Timer_GetFactory();
    EXPECT_EQ(parameterNames(timer->getParameterGroup(0)), parameterNames(factory->findParameterGroup("timer0")));
    timer->release();
    factory->release();
}

} // namespace
