#include "platform/peripherals/RegisterTable.h"
#include "platform/peripherals/tests/DeviceViews.h"
#include "platform/power/PDCM.h"
#include "platform/power/PPUv0.h"
#include "platform/power/tests/TestBench.h"

#include "Framework/Core/Components/Params.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace testbench;
using kq::Signal;
using pv::Tx_Result;

constexpr uint64_t PWPR = 0x000, PWSR = 0x004, SCSR = 0x008, UNLK = 0x018, PWCR = 0x020, IMR = 0x030, ISR = 0x034,
                   IESR = 0x038, FUNRR = 0x050;

class PPUv0Test : public testing::Test
{
protected:
    void build(const kq::Params& params = kq::Params())
    {
        PPUv0ComponentFactory* factory = new PPUv0ComponentFactory;
        unit.reset(static_cast<PPUv0NS::PPUv0*>(factory->instantiate("zubra:unit", &simulation, params)));
        factory->release();
        bus.connectTo(*unit->findPort("pvbus_s"));
        unit->findPort("irq")->connectTo(irq.port);
        unit->findPort("powerdown")->connectTo(powerdown.port);
        unit->findPort("ppuhwstat")->connectTo(status.port);
        wake.connectTo(*unit->findPort("wakerequest"));
        standby.connectTo(*unit->findPort("standbywfi"));
        smpen.connectTo(*unit->findPort("smpen"));
        clearLogs();
        reset();
    }

    // The reset the simulation gives; the logs keep what it drives.
    void reset()
    {
        kq::KQControlProtocol control;
        control.connectTo(*unit->findPort("$control"));
        control.reset(0);
    }

    void clearLogs()
    {
        irq.values.clear();
        powerdown.values.clear();
        status.values.clear();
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

    TestSimulation simulation;
    std::unique_ptr<PPUv0NS::PPUv0> unit;
    pv::Bus bus;
    SignalLog irq, powerdown;
    ValueLog status;
    Signal wake, standby, smpen;
};

// The bus slave refuses an access width it cannot serve; a unit without its
// bus slave is refused too, as a generated component is.
TEST_F(PPUv0Test, ABusSlaveThatRefusesItsParametersRefusesTheUnit)
{
    kq::Params params;
    params["busslave.max_access_width"].assign("3");
    PPUv0ComponentFactory* factory = new PPUv0ComponentFactory;
    EXPECT_THROW(factory->instantiate("zubra:unit", &simulation, params), std::runtime_error);
    factory->release();
}

TEST_F(PPUv0Test, ResetBuildsTheRegistersFromTheParameters)
{
    struct Case
    {
        std::vector<std::pair<std::string, std::string>> parameters;
        uint32_t pwpr, pwsr, scsr, pwcr, imr;
        std::vector<uint32_t> status;
        std::vector<Signal::State> powerdown;
    } cases[] = {
        {{}, 0, 0, 0x0000C100, 0x00010001, 0x0000007A, {1}, {Signal::Asserted}},
        {{{"mem_ret", "2"}}, 0, 0, 0x0002C300, 0x00010003, 0x7A, {1}, {Signal::Asserted}},
        {{{"func_ret", "2"}}, 0, 0, 0x0020E100, 0x00010021, 0x7A, {1}, {Signal::Asserted}},
        {{{"logic_ret", "2"}, {"dynamic_warm_reset", "true"}, {"device_channels", "3"}},
         0, 0, 0x0000C103, 0x00010707, 0x7A, {1}, {Signal::Asserted}},
        {{{"dynamic_on", "1"}}, 0, 0, 0x0040C100, 0x00010041, 0x7A, {1}, {Signal::Asserted}},
        {{{"default_power_state_on", "true"}}, 6, 6, 0x0000C100, 0x00010001, 0x7A, {64, 64},
         {Signal::Deasserted, Signal::Deasserted}},
        {{{"revision", "r0p8"}}, 0, 0, 0x0000C100, 0x00010001, 0x0100007A, {1}, {Signal::Asserted}},
        {{{"revision", "r0p80"}}, 0, 0, 0x0000C100, 0x00010001, 0x7A, {1}, {Signal::Asserted}},
    };
    for (const Case& c : cases) {
        kq::Params params;
        for (const auto& entry : c.parameters)
            params[entry.first].assign(entry.second);
        build(params);
        SCOPED_TRACE(c.parameters.empty() ? std::string("defaults") : c.parameters.front().first);
        EXPECT_EQ(read(PWPR), c.pwpr);
        EXPECT_EQ(read(PWSR), c.pwsr);
        EXPECT_EQ(read(SCSR), c.scsr);
        EXPECT_EQ(read(PWCR), c.pwcr);
        EXPECT_EQ(read(IMR), c.imr);
        EXPECT_EQ(status.values, c.status);
        EXPECT_EQ(powerdown.values, c.powerdown);
        EXPECT_EQ(irq.values, std::vector<Signal::State>{Signal::Deasserted});
    }
}

TEST_F(PPUv0Test, RefusedAndOrdinaryAccessesAreAnsweredAndTraced)
{
    build();
    TraceLog reads(unit->traceRegRead), writes(unit->traceRegWrite), toWriteOnly(unit->traceReadToWriteOnly),
        toReadOnly(unit->traceWriteToReadOnly), toAbsent(unit->traceAccessToUnimplemented);
    auto eventCount = [&] {
        return reads.records.size() + writes.records.size() + toWriteOnly.records.size() +
               toReadOnly.records.size() + toAbsent.records.size();
    };

    uint32_t value;
    for (int32_t log2Size : {0, 1, 3})
        EXPECT_EQ(Tx_Result::ABORT, BusAccess::read(bus, FUNRR, value, log2Size).getStatus()) << log2Size;
    EXPECT_EQ(Tx_Result::ABORT, BusAccess::read(bus, 0x002, value).getStatus());
    EXPECT_EQ(Tx_Result::ABORT, BusAccess::write(bus, 0x002, 1).getStatus());
    EXPECT_EQ(0u, eventCount()) << "refused widths and alignments fire nothing";

    EXPECT_EQ(0u, read(0x01C));
    write(0x01C, 5);
    ASSERT_EQ(2u, toAbsent.records.size());
    EXPECT_EQ(11u, toAbsent.recordSize);
    EXPECT_EQ(1, fieldAt<uint8_t>(toAbsent.records[0], 2));
    EXPECT_EQ(0x1Cu, fieldAt<uint64_t>(toAbsent.records[0], 3));
    EXPECT_EQ(0, fieldAt<uint8_t>(toAbsent.records[1], 2));

    write(UNLK, 1);
    EXPECT_EQ(0u, read(UNLK));
    ASSERT_EQ(1u, toWriteOnly.records.size());
    EXPECT_EQ(UNLK, fieldAt<uint64_t>(toWriteOnly.records[0], 2));

    write(PWSR, 6);
    EXPECT_EQ(0u, read(PWSR)) << "a read-only register keeps its value";
    ASSERT_EQ(1u, toReadOnly.records.size());
    EXPECT_EQ(PWSR, fieldAt<uint64_t>(toReadOnly.records[0], 2));

    writes.records.clear();
    write(FUNRR, 0x12345678);
    ASSERT_EQ(1u, writes.records.size());
    ASSERT_EQ(84u, writes.recordSize);
    EXPECT_EQ(FUNRR, fieldAt<uint64_t>(writes.records[0], 2));
    EXPECT_EQ(0u, fieldAt<uint32_t>(writes.records[0], 10));
    EXPECT_EQ(0x78u, fieldAt<uint32_t>(writes.records[0], 14)) << "the value read back, not the value written";
    EXPECT_EQ(10, fieldAt<uint16_t>(writes.records[0], 18));
    EXPECT_STREQ("PPU_FUNRR", reinterpret_cast<const char*>(writes.records[0].data() + 20));

    reads.records.clear();
    EXPECT_EQ(0x78u, read(0x10000 + FUNRR)) << "the window folds every 64 KiB";
    ASSERT_EQ(1u, reads.records.size());
    EXPECT_EQ(80u, reads.recordSize);
    EXPECT_EQ(0x78u, fieldAt<uint32_t>(reads.records[0], 10));
}

// A read of the unlock register is refused, but its write reports what the
// register held before and holds after, as every write does.
TEST_F(PPUv0Test, AWriteOfTheWriteOnlyUnlockRegisterTracesWhatTheRegisterHolds)
{
    build();
    TraceLog writes(unit->traceRegWrite);
    const struct
    {
        uint32_t written;
        uint32_t before;
        uint32_t after;
    } cases[] = {{1, 0, 1}, {3, 1, 1}, {2, 1, 0}};
    for (const auto& c : cases) {
        writes.records.clear();
        write(UNLK, c.written);
        ASSERT_EQ(1u, writes.records.size());
        EXPECT_EQ(c.before, fieldAt<uint32_t>(writes.records[0], 10)) << c.written;
        EXPECT_EQ(c.after, fieldAt<uint32_t>(writes.records[0], 14)) << c.written;
    }
}

// Secure and non-secure, privileged and unprivileged, debug and normal
// accesses reach the registers alike, with the same effects.
TEST_F(PPUv0Test, EveryKindOfAccessReachesTheRegistersAlike)
{
    build();
    uint32_t written = 0;
    for (bool ns : {false, true}) {
        for (bool privileged : {false, true}) {
            for (bool debug : {false, true}) {
                SCOPED_TRACE(testing::Message() << "ns " << ns << " privileged " << privileged << " debug " << debug);
                const pv::TransactionAttributes attributes = attributesOf(ns, privileged, debug);
                ++written;
                EXPECT_EQ(Tx_Result::OK, BusAccess::write(bus, FUNRR, written, 2, attributes).getStatus());
                uint32_t value = 0;
                EXPECT_EQ(Tx_Result::OK, BusAccess::read(bus, FUNRR, value, 2, attributes).getStatus());
                EXPECT_EQ(written, value);
                status.values.clear();
                const bool on = written % 2 != 0;
                EXPECT_EQ(Tx_Result::OK, BusAccess::write(bus, PWPR, on ? 6 : 0, 2, attributes).getStatus());
                EXPECT_EQ(std::vector<uint32_t>{on ? 64u : 1u}, status.values);
            }
        }
    }
}

TEST_F(PPUv0Test, TheDebugViewListsTheRegistersAndTakesTheBusPath)
{
    build();
    PPUBaseNS::PPUBase_QEDI* view = unit->getDebugView();
    eslapi::QEDITargetFeatures_t features;
    view->QEDIXfaceGetFeatures(&features);
    EXPECT_STREQ("PPUv0", features.targetName);
    EXPECT_EQ("PPU_PWPR", view->getRegisterName(0));
    EXPECT_EQ("COMPONENT_ID_3", view->getRegisterName(31));
    EXPECT_EQ("", view->getRegisterName(32));

    TraceLog writes(unit->traceRegWrite), toAbsent(unit->traceAccessToUnimplemented);
    uint32_t policy = 6;
    view->writeRegister(PWPR, &policy, 1);
    EXPECT_EQ(6u, read(PWSR)) << "a debugger's write has the bus write's effects";
    EXPECT_EQ(1u, writes.records.size());
    uint32_t value = 0xFFFFFFFF;
    view->readRegister(0x01C, &value, 1);
    EXPECT_EQ(0u, value);
    EXPECT_EQ(1u, toAbsent.records.size());
}

TEST_F(PPUv0Test, PolicyWritesPowerTheDomainOnAndOff)
{
    kq::Params params;
    params["default_power_state_on"].assign("true");
    params["device_channels"].assign("1");
    build(params);
    clearLogs();
    TraceLog writes(unit->traceRegWrite);

    write(PWPR, 0x1200);
    EXPECT_EQ(0x1200u, read(PWSR)) << "powering off copies the policy register";
    EXPECT_EQ(status.values, std::vector<uint32_t>{1});
    EXPECT_EQ(powerdown.values, std::vector<Signal::State>{Signal::Asserted});
    EXPECT_EQ(0x00010001u, read(ISR)) << "static OFF, with device channels";
    EXPECT_EQ(irq.values, std::vector<Signal::State>{Signal::Asserted});
    ASSERT_EQ(1u, writes.records.size());
    EXPECT_EQ(6u, fieldAt<uint32_t>(writes.records[0], 10));
    EXPECT_EQ(0x1200u, fieldAt<uint32_t>(writes.records[0], 14));

    clearLogs();
    write(PWPR, 3);
    EXPECT_EQ(0x1200u, read(PWSR)) << "retention policies are stored without effect";
    EXPECT_TRUE(status.values.empty());

    write(ISR, 0x00010000);
    EXPECT_TRUE(irq.values.empty()) << "bit 0 is still set";
    write(ISR, 0xFFFFFFFF);
    EXPECT_EQ(0u, read(ISR));
    EXPECT_EQ(irq.values, std::vector<Signal::State>{Signal::Deasserted});

    write(IESR, 0x1000);
    clearLogs();
    write(PWPR, 6);
    EXPECT_EQ(6u, read(PWSR) & 7);
    EXPECT_EQ(status.values, std::vector<uint32_t>{64});
    EXPECT_EQ(powerdown.values, std::vector<Signal::State>{Signal::Deasserted});
    EXPECT_EQ(0x00400000u, read(ISR)) << "a wake event clears the channel bit";
    EXPECT_EQ(irq.values, std::vector<Signal::State>{Signal::Asserted});

    clearLogs();
    write(IESR, 0);
    EXPECT_EQ(0u, read(ISR)) << "no sensitivity: no pending wake event";
    EXPECT_EQ(irq.values, std::vector<Signal::State>{Signal::Deasserted});
}

TEST_F(PPUv0Test, DynamicPowerOffInterruptFollowsTheMaskOfTheRevision)
{
    for (const char* revision : {"r0p0", "r0p8"}) {
        kq::Params params;
        params["revision"].assign(revision);
        params["default_power_state_on"].assign("true");
        build(params);
        clearLogs();
        write(PWPR, 0x100);
        const bool masked = std::string(revision) == "r0p8";
        EXPECT_EQ(masked ? 0u : 0x01000000u, read(ISR)) << revision;
        EXPECT_EQ(masked ? std::vector<Signal::State>{} : std::vector<Signal::State>{Signal::Asserted}, irq.values);
        EXPECT_EQ(0x100u, read(PWSR));
    }
}

// The engine takes "off", "no" and the other boolean words for a boolean
// parameter and hands them on as written; the unit reads them as meant.
TEST_F(PPUv0Test, BooleanParametersReadTheBooleanWords)
{
    const struct
    {
        const char* text;
        bool value;
    } cases[] = {{"on", true}, {"yes", true}, {"Y", true}, {"off", false}, {"no", false}, {"n", false}, {"F", false}};
    for (const auto& c : cases) {
        kq::Params params;
        params["default_power_state_on"].assign(c.text);
        params["use_active_signal"].assign(c.text);
        build(params);
        EXPECT_EQ(c.value ? 6u : 0u, read(PWSR)) << c.text;
        write(PWPR, 6);
        clearLogs();
        write(PWPR, 0);
        EXPECT_EQ(c.value ? std::vector<uint32_t>{} : std::vector<uint32_t>{1}, status.values)
            << c.text << ": without the active signal the domain powers off at once";
    }
}

TEST_F(PPUv0Test, WithTheActiveSignalOffWaitsForTheStandbyHandshake)
{
    kq::Params params;
    params["use_active_signal"].assign("true");
    params["default_power_state_on"].assign("true");
    build(params);
    clearLogs();

    write(PWPR, 0);
    EXPECT_TRUE(status.values.empty()) << "the request waits for standby";
    standby.setValueConnector(Signal::Asserted);
    EXPECT_EQ(status.values, std::vector<uint32_t>{1});
    standby.setValueConnector(Signal::Deasserted);

    // Dynamic: smpen, set at reset, holds the request until standby comes
    // while smpen is clear.
    write(PWPR, 0x106);
    clearLogs();
    write(PWPR, 0x100);
    standby.setValueConnector(Signal::Asserted);
    EXPECT_TRUE(status.values.empty());
    smpen.setValueConnector(Signal::Deasserted);
    EXPECT_TRUE(status.values.empty()) << "smpen alone never powers off";
    write(PWPR, 0x003);
    EXPECT_EQ(0x106u, read(PWSR)) << "the dynamic status does not follow while the request is pending";
    standby.setValueConnector(Signal::Deasserted);
    standby.setValueConnector(Signal::Asserted);
    EXPECT_TRUE(status.values.empty()) << "a retention policy leaves the request unable to complete";
    write(PWPR, 0x100);
    EXPECT_EQ(status.values, std::vector<uint32_t>{1});
    EXPECT_EQ(0x100u, read(PWSR)) << "the policy register is copied at power-off";

    // An ON policy cancels a pending request.
    write(PWPR, 0x106);
    smpen.setValueConnector(Signal::Asserted);
    standby.setValueConnector(Signal::Deasserted);
    write(PWPR, 0x100);
    write(PWPR, 0x106);
    clearLogs();
    standby.setValueConnector(Signal::Asserted);
    EXPECT_TRUE(status.values.empty());
}

TEST_F(PPUv0Test, WakeRequestsPowerOnOnlyWithDynamicTransitions)
{
    build();
    write(IESR, 0x3000);
    clearLogs();
    wake.setValueConnector(Signal::Asserted);
    EXPECT_TRUE(status.values.empty()) << "dynamic transitions are off";
    EXPECT_EQ(0x00400000u, read(ISR));
    EXPECT_EQ(irq.values, std::vector<Signal::State>{Signal::Asserted});
    clearLogs();
    wake.setValueConnector(Signal::Deasserted);
    EXPECT_EQ(0u, read(ISR)) << "sensitivity 3 does not record deassertion";
    EXPECT_TRUE(irq.values.empty());

    write(PWPR, 0x100);
    clearLogs();
    write(IESR, 0x2000);
    wake.setValueConnector(Signal::Asserted);
    EXPECT_EQ(6u, read(PWPR) & 7) << "the policy becomes ON without a write";
    EXPECT_EQ(status.values, std::vector<uint32_t>{64});
    EXPECT_EQ(0u, read(ISR) & 0x00400000) << "power-on set the wake event, the assertion cleared it";
    EXPECT_TRUE(irq.values.empty());

    // A reset keeps the latched dynamic enable.
    reset();
    clearLogs();
    EXPECT_EQ(0u, read(PWSR) & 0x100);
    wake.setValueConnector(Signal::Asserted);
    EXPECT_EQ(status.values, std::vector<uint32_t>{64});
}

// The dependency matrix answers every power state report with a wake request
// to the very unit that reported.
struct Echo
{
    Echo() { port.setValueConnector.bind<&Echo::report>(this); }
    void report(uint32_t value)
    {
        reports.push_back(value);
        wake->setValueConnector(Signal::Asserted);
    }
    kq::ValuePort port;
    Signal* wake = nullptr;
    std::vector<uint32_t> reports;
};

TEST_F(PPUv0Test, AWakeRequestThatComesBackWhilePoweringOnIsNotServedAgain)
{
    build();
    write(PWPR, 0x100);
    Echo echo;
    echo.wake = &wake;
    unit->findPort("ppuhwstat")->connectTo(echo.port);
    wake.setValueConnector(Signal::Asserted);
    EXPECT_EQ(std::vector<uint32_t>{64}, echo.reports);
    EXPECT_EQ(0x106u, read(PWSR));
    wake.setValueConnector(Signal::Asserted);
    EXPECT_EQ((std::vector<uint32_t>{64, 64}), echo.reports)
        << "a domain already ON reports again, but not for the request that answers its report";
}

// The system domain and three memory domains with dynamic transitions, wired
// to the dependency matrix as in the secure subsystem: every report reaches
// the matrix, and every request of the matrix reaches every unit. While the
// system domain is ON the matrix answers each report with wake requests.
class PowerDomains : public testing::Test
{
protected:
    static constexpr int count = 4;

    PowerDomains()
    {
        PDCMComponentFactory* matrixFactory = new PDCMComponentFactory;
        matrix.reset(static_cast<PDCM::PDCM*>(matrixFactory->instantiate("zubra:pdcm", &simulation, kq::Params())));
        matrixFactory->release();
        const char* const states[count] = {"pd_sys_hwstate", "combinedpd_sram0_hwstate", "combinedpd_sram1_hwstate",
                                           "combinedpd_sram2_hwstate"};
        const char* const requests[count] = {"pd_sys_powerrequest", "pd_sram0_powerrequest", "pd_sram1_powerrequest",
                                             "pd_sram2_powerrequest"};
        for (int i = 0; i < count; ++i) {
            kq::Params params;
            params["default_power_state_on"].setBool(i == 0);
            params["dynamic_on"].setBool(true);
            PPUv0ComponentFactory* factory = new PPUv0ComponentFactory;
            units[i].reset(static_cast<PPUv0NS::PPUv0*>(factory->instantiate("zubra:unit", &simulation, params)));
            factory->release();
            // The log first, so that it sees the reports in the order they are sent.
            units[i]->findPort("ppuhwstat")->connectTo(reports[i].port);
            units[i]->findPort("powerdown")->connectTo(powerdowns[i].port);
            units[i]->findPort("ppuhwstat")->connectTo(*matrix->findPort(states[i]));
            matrix->findPort(requests[i])->connectTo(*units[i]->findPort("wakerequest"));
            requestGroup.connectTo(*units[i]->findPort("wakerequest"));
            buses[i].connectTo(*units[i]->findPort("pvbus_s"));
        }
        // The matrix resets before the units, as in the subsystem.
        kq::ComponentBase* const resetOrder[] = {matrix.get(), units[0].get(), units[1].get(), units[2].get(),
                                                 units[3].get()};
        for (kq::ComponentBase* component : resetOrder) {
            kq::KQControlProtocol control;
            control.connectTo(*component->findPort("$control"));
            control.reset(0);
        }
        for (int i = 0; i < count; ++i)
            policy(i, 0x106);
        for (ValueLog& log : reports)
            log.values.clear();
    }

    void policy(int unit, uint32_t value)
    {
        EXPECT_EQ(Tx_Result::OK, BusAccess::write(buses[unit], PWPR, value).getStatus());
    }

    TestSimulation simulation;
    std::unique_ptr<PDCM::PDCM> matrix;
    std::unique_ptr<PPUv0NS::PPUv0> units[count];
    ValueLog reports[count];
    SignalLog powerdowns[count];
    Signal requestGroup;
    pv::Bus buses[count];
};

TEST_F(PowerDomains, TheMatrixsAnswerToAReportEndsAndEveryListenerHearsTheLastState)
{
    policy(3, 0x106);
    EXPECT_EQ(std::vector<uint32_t>{64}, reports[3].values) << "the policy write's own report only";
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(reports[i].values.empty()) << i;

    // A listener served after the matrix, as the gates of the subsystem are.
    ValueLog after;
    units[2]->findPort("ppuhwstat")->connectTo(after.port);
    reports[3].values.clear();
    policy(2, 0x100);
    EXPECT_EQ((std::vector<uint32_t>{1, 64, 64}), reports[2].values)
        << "off; on, woken by the matrix inside that report; on again, so that every listener ends with it";
    EXPECT_EQ((std::vector<uint32_t>{64, 1, 64}), after.values);
    ASSERT_FALSE(powerdowns[2].values.empty());
    EXPECT_EQ(Signal::Asserted, powerdowns[2].values.back()) << "the power-off goes on after its report";
    for (int i : {0, 1, 3})
        EXPECT_TRUE(reports[i].values.empty()) << i;
    for (int i = 0; i < count; ++i) {
        uint32_t status = 0;
        BusAccess::read(buses[i], PWSR, status);
        EXPECT_EQ(0x106u, status) << i;
    }
}

TEST_F(PowerDomains, AWakeRequestToDomainsAlreadyOnReportsEachOnce)
{
    requestGroup.setValueConnector(Signal::Asserted);
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(std::vector<uint32_t>{64}, reports[i].values)
            << i << ": the matrix's answers to these reports are not served again";
}

// The registers as a debugger lists them, each with its offset.
TEST_F(PPUv0Test, TheDebugViewListsEveryRegisterWithItsOffsetAndAccess)
{
    build();
    std::vector<uint32_t> offsets;
    for (const QXT_TKB2_Gardix_GX9_HJV_DUZ::RegisterRow& row : PPUv0NS::PPUv0::registers().getRows())
        offsets.push_back(row.offset);
    EXPECT_EQ((std::vector<std::string>{
                  "PPU_PWPR 0x0 32 rw \"\"",
                  "PPU_PWSR 0x4 32 ro \"\"",
                  "PPU_SCSR 0x8 32 ro \"\"",
                  "PPU_DISR 0xc 32 ro \"\"",
                  "PPU_MISR 0x10 32 ro \"\"",
                  "PPU_STSR 0x14 32 ro \"\"",
                  "PPU_UNLK 0x18 32 wo \"\"",
                  "PPU_PWCR 0x20 32 rw \"\"",
                  "PPU_IMR 0x30 32 rw \"\"",
                  "PPU_ISR 0x34 32 rw \"\"",
                  "PPU_IESR 0x38 32 rw \"\"",
                  "PPU_FUNRR 0x50 32 rw \"\"",
                  "PPU_FULRR 0x54 32 rw \"\"",
                  "PPU_MEMRR 0x58 32 rw \"\"",
                  "PPU_EDTR0 0x60 32 rw \"\"",
                  "PPU_EDTR1 0x64 32 rw \"\"",
                  "PPU_DCCR0 0x70 32 rw \"\"",
                  "PPU_DCCR1 0x74 32 rw \"\"",
                  "PPU_IIDR 0xfc8 32 ro \"\"",
                  "PPU_AIDR 0xfcc 32 ro \"\"",
                  "PERIPH_ID_4 0xfd0 32 ro \"\"",
                  "PERIPH_ID_5 0xfd4 32 ro \"\"",
                  "PERIPH_ID_6 0xfd8 32 ro \"\"",
                  "PERIPH_ID_7 0xfdc 32 ro \"\"",
                  "PERIPH_ID_0 0xfe0 32 ro \"\"",
                  "PERIPH_ID_1 0xfe4 32 ro \"\"",
                  "PERIPH_ID_2 0xfe8 32 ro \"\"",
                  "PERIPH_ID_3 0xfec 32 ro \"\"",
                  "COMPONENT_ID_0 0xff0 32 ro \"\"",
                  "COMPONENT_ID_1 0xff4 32 ro \"\"",
                  "COMPONENT_ID_2 0xff8 32 ro \"\"",
                  "COMPONENT_ID_3 0xffc 32 ro \"\"",
              }),
              platform_test::debugRegisterLines(*unit->getDebugView(), offsets));
}

// Each word of the window after reset and after all ones were written to it:
// "offset reset written" where either is not 0.
TEST_F(PPUv0Test, EveryWordOfTheWindowAfterResetAndAfterWritingOnes)
{
    build();
    EXPECT_EQ((std::vector<std::string>{
                  "0x000 0x00000000 0x00001307",
                  "0x004 0x00000000 0x00000100",
                  "0x008 0x0000c100 0x0000c100",
                  "0x020 0x00010001 0x0001ffff",
                  "0x030 0x0000007a 0x010000ff",
                  "0x038 0x00000000 0x0003ffff",
                  "0x050 0x00000000 0x000000ff",
                  "0x054 0x00000000 0x000000ff",
                  "0x058 0x00000000 0x000000ff",
                  "0x060 0x00000000 0xffffffff",
                  "0x064 0x00000000 0x0000ffff",
                  "0x070 0x00000000 0x00ffffff",
                  "0x074 0x00000000 0x0000ffff",
                  "0xfc8 0x4b700a2d 0x4b700a2d",
                  "0xfcc 0x00000008 0x00000008",
                  "0xfd0 0x0000000a 0x0000000a",
                  "0xfe0 0x000000b7 0x000000b7",
                  "0xfe4 0x000000d4 0x000000d4",
                  "0xfe8 0x0000000a 0x0000000a",
                  "0xff0 0x0000000d 0x0000000d",
                  "0xff4 0x000000f0 0x000000f0",
                  "0xff8 0x00000005 0x00000005",
                  "0xffc 0x000000b1 0x000000b1",
              }),
              platform_test::windowSweep(
                  0x1000, [&](uint32_t offset) { return read(offset); },
                  [&](uint32_t offset, uint32_t value) { write(offset, value); }));
}

} // namespace
