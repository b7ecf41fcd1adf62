#include "platform/peripherals/tests/DeviceViews.h"
#include "platform/power/PDCM.h"
#include "platform/power/tests/TestBench.h"

#include "Framework/Core/Components/KQControlProtocol.h"
#include "Framework/Core/Components/Params.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace testbench;
using kq::Signal;
using pv::Tx_Result;

const char* const requestNames[] = {"pd_cpu0core_powerrequest", "pd_cpu1core_powerrequest", "pd_sys_powerrequest",
                                    "pd_sram0_powerrequest",    "pd_sram1_powerrequest",    "pd_sram2_powerrequest",
                                    "pd_sram3_powerrequest"};

class PDCMTest : public testing::Test
{
protected:
    void build(const kq::Params& params = kq::Params())
    {
        PDCMComponentFactory* factory = new PDCMComponentFactory;
        matrix.reset(static_cast<PDCM::PDCM*>(factory->instantiate("zubra:pdcm", &simulation, params)));
        factory->release();
        bus.connectTo(*matrix->findPort("pvbus_s"));
        for (int i = 0; i < 7; ++i)
            matrix->findPort(requestNames[i])->connectTo(requests[i].port);
        for (const char* input : {"pd_sys_hwstate", "combinedpd_sram1_hwstate", "pd_cc_hwstate"})
            states[input].connectTo(*matrix->findPort(input));
        control.connectTo(*matrix->findPort("$control"));
    }

    // The last value of every published output, or empty where none came.
    std::vector<int> lastRequests() const
    {
        std::vector<int> last;
        for (const SignalLog& log : requests)
            last.push_back(log.values.empty() ? -1 : static_cast<int>(log.values.back()));
        return last;
    }
    size_t driveCount() const { return requests[0].values.size(); }

    uint32_t read(uint64_t offset)
    {
        uint32_t value = 0;
        EXPECT_EQ(Tx_Result::OK, BusAccess::read(bus, offset, value).getStatus());
        return value;
    }
    void write(uint64_t offset, uint32_t value)
    {
        EXPECT_EQ(Tx_Result::OK, BusAccess::write(bus, offset, value).getStatus());
    }

    TestSimulation simulation;
    std::unique_ptr<PDCM::PDCM> matrix;
    pv::Bus bus;
    SignalLog requests[7];
    std::map<std::string, kq::ValuePort> states;
    kq::KQControlProtocol control;
};

const std::vector<int> allRequested(7, Signal::Asserted);
const std::vector<int> noneRequested(7, Signal::Deasserted);

TEST_F(PDCMTest, RegistersKeepTheirWritableBits)
{
    build();
    EXPECT_EQ(0x107Eu, read(0x200)) << "before the first reset";
    control.reset(0);
    EXPECT_EQ(0x107Fu, read(0x200));
    EXPECT_EQ(lastRequests(), noneRequested);

    struct Case
    {
        uint64_t offset;
        uint32_t written;
        uint32_t readBack;
    } cases[] = {
        {0x200, 0, 0x107E},          {0x200, 0xFFFFFFFF, 0x000F107F}, {0x204, 0xFFFFFFFF, 0x000F0001},
        {0x20C, 0xFFFFFFFF, 0x000F000F}, {0x210, 0xFFFFFFFF, 0x000F0017}, {0x214, 0xFFFFFFFF, 0x000F0027},
        {0x218, 0xFFFFFFFF, 0x000F0047}, {0x230, 0xFFFFFFFF, 0},          {0x24C, 0xFFFFFFFF, 0x000F0001},
        {0x100, 0xFFFFFFFF, 0},
    };
    for (const Case& c : cases) {
        const size_t before = driveCount();
        write(c.offset, c.written);
        EXPECT_EQ(c.readBack, read(c.offset)) << std::hex << c.offset;
        EXPECT_EQ(before + 1, driveCount()) << "every accepted write re-drives the outputs";
    }

    uint32_t value;
    const size_t before = driveCount();
    EXPECT_EQ(Tx_Result::ABORT, BusAccess::write(bus, 0x204, 1, 1).getStatus());
    EXPECT_EQ(Tx_Result::ABORT, BusAccess::read(bus, 0x204, value, 0).getStatus());
    EXPECT_EQ(Tx_Result::ABORT, BusAccess::write(bus, 0x206, 1).getStatus());
    EXPECT_EQ(before, driveCount()) << "a refused access drives nothing";
}

// Secure and non-secure, privileged and unprivileged, debug and normal
// accesses reach the registers alike, and each accepted write re-drives.
TEST_F(PDCMTest, EveryKindOfAccessReachesTheRegistersAlike)
{
    build();
    control.reset(0);
    uint32_t written = 0;
    for (bool ns : {false, true}) {
        for (bool privileged : {false, true}) {
            for (bool debug : {false, true}) {
                SCOPED_TRACE(testing::Message() << "ns " << ns << " privileged " << privileged << " debug " << debug);
                const pv::TransactionAttributes attributes = attributesOf(ns, privileged, debug);
                written += 0x10000;
                const size_t before = driveCount();
                EXPECT_EQ(Tx_Result::OK, BusAccess::write(bus, 0x204, written, 2, attributes).getStatus());
                EXPECT_EQ(before + 1, driveCount());
                uint32_t value = 0;
                EXPECT_EQ(Tx_Result::OK, BusAccess::read(bus, 0x204, value, 2, attributes).getStatus());
                EXPECT_EQ(written & 0x000F0001, value);
            }
        }
    }
}

TEST_F(PDCMTest, AnOnDomainWithADependencyRequestsPowerForAll)
{
    build();
    control.reset(0);
    states["pd_sys_hwstate"].setValueConnector(0x40);
    EXPECT_EQ(lastRequests(), allRequested) << "the system register is never zero";
    states["pd_sys_hwstate"].setValueConnector(0x100);
    EXPECT_EQ(lastRequests(), noneRequested);

    states["combinedpd_sram1_hwstate"].setValueConnector(0x40);
    EXPECT_EQ(lastRequests(), noneRequested);
    write(0x210, 4);
    EXPECT_EQ(lastRequests(), allRequested);
    write(0x210, 0);
    EXPECT_EQ(lastRequests(), noneRequested);

    states["combinedpd_sram1_hwstate"].setValueConnector(0);
    states["pd_cc_hwstate"].setValueConnector(0x40);
    write(0x230, 0xFFFFFFFF);
    EXPECT_EQ(lastRequests(), noneRequested) << "the crypto domain's register is always zero";

    const size_t before = driveCount();
    states["pd_cc_hwstate"].setValueConnector(0x40);
    EXPECT_EQ(before + 1, driveCount()) << "every input value re-drives, changed or not";

    control.reset(0);
    EXPECT_EQ(lastRequests(), noneRequested) << "reset forgets every state";
}

TEST_F(PDCMTest, ThePPUVersionSelectsTheOnValue)
{
    struct Case
    {
        const char* version;
        uint32_t value;
        bool requested;
    } cases[] = {{"0", 0x40, true}, {"0", 0x100, false}, {"1", 0x100, true}, {"1", 0x40, false},
                 {"2", 0x40, false}, {"2", 0x100, false}};
    for (const Case& c : cases) {
        kq::Params params;
        params["ppu_version"].assign(c.version);
        build(params);
        control.reset(0);
        states["pd_sys_hwstate"].setValueConnector(c.value);
        EXPECT_EQ(lastRequests(), c.requested ? allRequested : noneRequested) << c.version << " " << c.value;
    }
}

// Each word of the window after reset and after all ones were written to it:
// "offset reset written" where either is not 0.
TEST_F(PDCMTest, EveryWordOfTheWindowAfterResetAndAfterWritingOnes)
{
    build();
    control.reset(0);
    EXPECT_EQ((std::vector<std::string>{
                  "0x200 0x0000107f 0x000f107f",
                  "0x204 0x00000000 0x000f0001",
                  "0x208 0x00000000 0x000f0001",
                  "0x20c 0x00000000 0x000f000f",
                  "0x210 0x00000000 0x000f0017",
                  "0x214 0x00000000 0x000f0027",
                  "0x218 0x00000000 0x000f0047",
                  "0x240 0x00000000 0x000f0001",
                  "0x244 0x00000000 0x000f0001",
                  "0x248 0x00000000 0x000f0001",
                  "0x24c 0x00000000 0x000f0001",
              }),
              platform_test::windowSweep(
                  0x1000, [&](uint32_t offset) { return read(offset); },
                  [&](uint32_t offset, uint32_t value) { write(offset, value); }));
}

} // namespace
