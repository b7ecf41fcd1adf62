#include "platform/memory/WarningMemory.h"

#include "Framework/Core/Components/ComponentMessages.h"
#include "pv/BusSlave.h"

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

const ComponentType& Component__WarningMemory::type()
{
    static const ComponentType memory(
        {"WarningMemory",
         "Peripheral",
         "Memory that prints warnings, and RAZ/WIs or aborts",
         "11.6.36",
         "11.6.36",
         "",
         false,
         {boolParameter(0x10000018, "warn_on_reads", field<&Component__WarningMemory::warn_on_reads>(),
                        "Warn on reads", "true", 1),
          boolParameter(0x10000019, "warn_on_writes", field<&Component__WarningMemory::warn_on_writes>(),
                        "Warn on writes", "true", 1),
          boolParameter(0x1000002F, "abort_on_reads", field<&Component__WarningMemory::abort_on_reads>(),
                        "Abort on reads (read 0 if false)", "false"),
          boolParameter(0x10000030, "abort_on_writes", field<&Component__WarningMemory::abort_on_writes>(),
                        "Abort on writes (ignore if false)", "false"),
          intParameter(0x10000031, "read_data", field<&Component__WarningMemory::read_data>(),
                       "Data to return on reads, if not aborting", kAnyMinimum, kAnyMaximum, 0, "0"),
          textParameter(0x1000001A, "warning", field<&Component__WarningMemory::warning>(), "Warning string",
                        "Invalid access")},
         {{"busslave", &pv::PVBusSlave_GetFactory}}});
    return memory;
}

Component__WarningMemory::Component__WarningMemory(const char* name, scx::SimulationContext* context,
                                                   const kq::Params& params)
    : GeneratedComponent(name, context, params, type())
{
    construct();
}

void Component__WarningMemory::bindBehaviours()
{
    device.read.bind<&Component__WarningMemory::read>(this);
    device.write.bind<&Component__WarningMemory::write>(this);
    device.debugRead.bind<&Component__WarningMemory::debugRead>(this);
    device.debugWrite.bind<&Component__WarningMemory::debugWrite>(this);
}

void Component__WarningMemory::publishPorts()
{
    publishPort("pvbus", pvbus);
}

void Component__WarningMemory::wirePorts()
{
    kq::ComponentBase* busSlave = subInstance<kq::ComponentBase>(0);
    pvbus.connectTo(*busSlave->findPort("pvbus_s"));
    busSlave->findPort("device")->connectTo(device);
}

pv::Tx_Result Component__WarningMemory::answerRead(pv::ReadTransaction& transaction)
{
    if (abort_on_reads)
        return pv::Tx_Result::ABORT;
    return transaction.setReturnData(read_data);
}

pv::Tx_Result Component__WarningMemory::read(pv::ReadTransaction transaction)
{
    if (warn_on_reads)
        messagef(kq::MessageWarning, "%s: Read %d bytes from 0x%llx%s.\n", warning.c_str(),
                 static_cast<int>(transaction.getAccessByteWidth()),
                 static_cast<unsigned long long>(transaction.getAddress()), abort_on_reads ? ". Aborting" : "");
    return answerRead(transaction);
}

pv::Tx_Result Component__WarningMemory::write(pv::WriteTransaction transaction)
{
    if (warn_on_writes) {
        // A write without data names the value 0.
        const int32_t width = transaction.getAccessWidthCode();
        const uint64_t value = width < 0 ? 0 : width >= 3 ? transaction.getData64() : transaction.getData32();
        messagef(kq::MessageWarning, "%s: Write %d bytes 0x%llx to 0x%llx. %s.\n", warning.c_str(),
                 static_cast<int>(transaction.getAccessByteWidth()), static_cast<unsigned long long>(value),
                 static_cast<unsigned long long>(transaction.getAddress()), abort_on_writes ? "Aborting" : "Ignoring");
    }
    return abort_on_writes ? pv::Tx_Result::ABORT : pv::Tx_Result::OK;
}

pv::Tx_Result Component__WarningMemory::debugRead(pv::ReadTransaction transaction)
{
    return answerRead(transaction);
}

pv::Tx_Result Component__WarningMemory::debugWrite(pv::WriteTransaction)
{
    return abort_on_writes ? pv::Tx_Result::ABORT : pv::Tx_Result::OK;
}

kq::ComponentFactory* WarningMemory_GetFactory()
{
    return newGeneratedFactory<Component__WarningMemory>();
}

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
