// A bus target for addresses where nothing should be accessed: reads return
// one fixed value or abort, writes are dropped or abort, and each bus access
// can print a warning that names it. Debug accesses get the same answers
// without a warning.
#pragma once

#include "platform/peripherals/GeneratedComponent.h"
#include "pv/Bus.h"

#include <cstdint>
#include <string>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

class Component__WarningMemory : public GeneratedComponent
{
public:
    Component__WarningMemory(const char* name, scx::SimulationContext* context, const kq::Params& params);

    static const ComponentType& type();

    bool warn_on_reads = true;
    bool warn_on_writes = true;
    bool abort_on_reads = false;
    bool abort_on_writes = false;
    uint64_t read_data = 0;
    std::string warning;

private:
    void bindBehaviours() override;
    void publishPorts() override;
    void wirePorts() override;

    pv::Tx_Result read(pv::ReadTransaction transaction);
    pv::Tx_Result write(pv::WriteTransaction transaction);
    pv::Tx_Result debugRead(pv::ReadTransaction transaction);
    pv::Tx_Result debugWrite(pv::WriteTransaction transaction);
    pv::Tx_Result answerRead(pv::ReadTransaction& transaction);

    pv::Bus pvbus;
    pv::Device device;
};

kq::ComponentFactory* WarningMemory_GetFactory();

namespace MT {
using Component__WarningMemory = kq::MTTwin<QXT_TKB2_Gardix_GX9_HJV_DUZ::Component__WarningMemory>;
} // namespace MT

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
