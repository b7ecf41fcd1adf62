// The board alone on the real scheduler: a 1 Hz master clock on its
// "master_clock", a bus master in the processor's place on "pvbus", probes on
// its interrupt lines, and the parent's end of its "$control".
#pragma once

#include "platform/board/QXT_TKB2.h"

#include "Framework/Core/Scheduler/MasterClock.h"
#include "platform/peripherals/tests/PlatformTestSupport.h"
#include "pv/BusMaster.h"

#include <memory>
#include <string>

namespace board_test {

using QXT_TKB2_Gardix_GX9_HJV_DUZ::Component__QXT_TKB2;

// What one access through the board's "pvbus" found.
struct Access
{
    pv::Tx_Result result;
    uint32_t value = 0;
    // The host storage granted for the access's page, or null.
    uint8_t* grant = nullptr;
};

class BoardBench
{
public:
    explicit BoardBench(kq::Params params = kq::Params())
        : clock("test:masterclock", &simulation), cpu("test:cpu", &simulation)
    {
        kq::ComponentFactory* factory = QXT_TKB2_Gardix_GX9_HJV_DUZ::QXT_TKB2_GetFactory();
        board.reset(static_cast<Component__QXT_TKB2*>(factory->instantiate("top:qxt_tkb2", &simulation, params)));
        factory->release();
        clock.findPort("clk_out")->connectTo(*board->findPort("master_clock"));
        cpu.pvbus_m.connectTo(*board->findPort("pvbus"));
        parent.reset(new platform_test::Parent(*board));
    }

    void start() { parent->start(); }

    // A secure, privileged 32-bit access, as the processor makes them.
    Access read(uint64_t address)
    {
        Access result;
        result.result = access(true, address, result.value, result.grant);
        return result;
    }
    Access write(uint64_t address, uint32_t value)
    {
        Access result;
        result.value = value;
        result.result = access(false, address, result.value, result.grant);
        return result;
    }

    kq_test::TestSimulation simulation;
    kq::MasterClock clock;
    pv::BusMaster cpu;
    std::unique_ptr<Component__QXT_TKB2> board;
    std::unique_ptr<platform_test::Parent> parent;

private:
    pv::Tx_Result access(bool isRead, uint64_t address, uint32_t& value, uint8_t*& grant)
    {
        pv::TransactionAttributes attributes;
        attributes.set(pv::TransactionAttributes::Privileged, true);
        pv::AccessBase access;
        access.op = isRead ? ACE::ReadNoSnoop : ACE::WriteNoSnoop;
        access.data = reinterpret_cast<uint8_t*>(&value);
        access.log2BeatSize = 2;
        access.beats = 1;
        pv::ServedRange served;
        pv::Tx_Result status = cpu.access(isRead, attributes, access, address, served);
        grant = served.data && served.range.first <= address && served.range.last >= address + 3
                    ? served.data + (address - served.range.first)
                    : nullptr;
        return status;
    }
};

} // namespace board_test
