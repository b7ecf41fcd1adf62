// A bus master with a write-back cache of whole 64-byte lines, programmed by
// firmware through four registers: ADDR (0x0), DATA (0x4), CMD (0x8: 1 loads
// the word at ADDR into DATA through the cache, 2 stores DATA at ADDR into the
// cache, 3 writes every dirty line back and empties the cache) and LINES
// (0xC, read-only: the lines it holds). Loads fill lines shared, stores take
// them unique; it answers the snoops that reach its "pvbus_m" as ACE asks,
// so a coherent interconnect can share its lines with other masters.
#pragma once

#include "Framework/Core/Components/Component.h"
#include "platform/peripherals/GeneratedComponent.h"
#include "pv/Bus.h"
#include "pv/pvbusmaster_t.h"

#include <array>
#include <cstdint>
#include <map>

namespace cache_coherency_test {

class CachingTestMaster : public QXT_TKB2_Gardix_GX9_HJV_DUZ::GeneratedComponent,
                          public pv::pvbusmaster_t::device_if
{
public:
    static constexpr uint32_t kLine = 64;

    CachingTestMaster(const char* name, scx::SimulationContext* context, const kq::Params& params);

    static const QXT_TKB2_Gardix_GX9_HJV_DUZ::ComponentType& type();

    void aceSnoopRequest(uint32_t port, ACE::SnoopRequest* snoop, void* passedOn) override;
    void debugACESnoopRequest(uint32_t port, ACE::SnoopRequest* snoop, void* passedOn) override;

private:
    struct Line
    {
        bool unique = false;
        bool dirty = false;
        std::array<uint8_t, kLine> data{};
    };

    void setSubInstanceParameters(uint32_t index, kq::Params& subParams) override;
    void bindBehaviours() override;
    void publishPorts() override;
    void wirePorts() override;

    pv::Tx_Result registerRead(pv::ReadTransaction transaction);
    pv::Tx_Result registerWrite(pv::WriteTransaction transaction);
    Line* fill(uint64_t address, ACE::ace_operation_t op);
    bool writeBackAll();

    pv::Bus pvbus_s;
    pv::Device device;
    // Owns the bus master behind "pvbus_m".
    kq::Component busOwner;
    pv::pvbusmaster_t pvbus_m;
    std::map<uint64_t, Line> lines;
    uint32_t address = 0;
    uint32_t data = 0;
};

kq::ComponentFactory* CachingTestMaster_GetFactory();

} // namespace cache_coherency_test
