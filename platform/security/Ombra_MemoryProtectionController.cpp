#include "platform/security/Ombra_MemoryProtectionController.h"

#include "Framework/Core/Services/JSONValue.h"
#include "Framework/Core/eslapi/SerializationInterface.h"
#include "platform/security/IdauMark.h"
#include "platform/security/IdentificationRegisters.h"
#include "platform/timers/SchedulerThread.h"
#include "pv/BusSlave.h"
#include "pv/PVBusMapper.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

namespace {

using Controller = Component__Ombra_MemoryProtectionController;

constexpr uint32_t kPartNumber = 0x860;
constexpr uint32_t kWindowBytes = 0x1000;
// The largest block configuration the parameter accepts (1 MiB blocks). A
// debugger may store more; beyond it a table word would span 2^32 bytes.
constexpr uint32_t kLargestBlockConfiguration = 15;

// CTRL bits.
constexpr uint32_t kSecurityResponse = 1u << 4;
constexpr uint32_t kGatingRequest = 1u << 6;
constexpr uint32_t kGatingAcknowledge = 1u << 7;
constexpr uint32_t kAutoIncrement = 1u << 8;

uint32_t blockSizeOf(uint32_t configuration)
{
    return 1u << (std::min(configuration, kLargestBlockConfiguration) + 5);
}

class ParameterFilter_busslave_of_PVBusSlave_to_Ombra_MemoryProtectionController : public BusSlaveSizeFilter
{
};

} // namespace

const ComponentType& Controller::type()
{
    static const ComponentType description(
        {"Ombra_MemoryProtectionController",
         "Peripheral",
         "Ombra Memory Protection Controller",
         "11.6.36",
         "11.6.36",
         "../#OMBRA-TRM#",
         false,
         {intParameter(0x1000001B, "BLK_CFG", field<&Controller::BLK_CFG>(), "Block size configuration", 0, 15, 3,
                       "0x3"),
          intParameter(0x1000001C, "BLK_MAX", field<&Controller::BLK_MAX>(), "Maximum block index configuration", 1,
                       0x7FFFFFF, 0xFFFF, "0xFFFF"),
          intParameter(0x1000001D, "GATE_RESP", field<&Controller::GATE_RESP>(),
                       "Response on data AHB when accessed during programming lock: 0 = wait, 1 = bus error", 0, 1, 0,
                       "0x0"),
          boolParameter(0x1000000A, "DISABLE_GATING", field<&Controller::DISABLE_GATING>(),
                        "Disable Memory gating logic", "false")},
         {{"busslave", &pv::PVBusSlave_GetFactory,
           &newFilter<ParameterFilter_busslave_of_PVBusSlave_to_Ombra_MemoryProtectionController>},
          {"bus_mapper", &pv::PVBusModifier_GetFactory},
          {"gating_disabled_thread_event", &SchedulerThreadEvent_GetFactory}}});
    return description;
}

Controller::Component__Ombra_MemoryProtectionController(const char* name, scx::SimulationContext* context,
                                                        const kq::Params& params)
    : GeneratedComponent(name, context, params, type())
{
    enableCheckpoint();
    useRegisterTable(registers());
    construct();
}

const RegisterTable& Controller::registers()
{
    constexpr uint32_t kListedReadWrite = eslapi::QEDI_REG_READ_WRITE;
    // The debug view lists PIDR5 to PIDR7, which read 0, after PIDR4, and
    // not PIDR3.
    auto identification = [] {
        std::vector<RegisterRow> rows = identificationRows(kPartNumber, kIdentificationNames, true);
        rows[4].unlisted();
        const RegisterRow zeros[] = {
            registerRow("PIDR5", 0xFD4, "Peripheral ID 5").readOnly().listedAs(kListedReadWrite),
            registerRow("PIDR6", 0xFD8, "Peripheral ID 6").readOnly().listedAs(kListedReadWrite),
            registerRow("PIDR7", 0xFDC, "Peripheral ID 7").readOnly().listedAs(kListedReadWrite)};
        rows.insert(rows.begin() + 1, std::begin(zeros), std::end(zeros));
        return rows;
    };
    static const RegisterTable table(
        {registerRow("CTRL", 0x000, "CTRL")
             .readWrite(kSecurityResponse | kGatingRequest | kAutoIncrement)
             .resetTo(kAutoIncrement)
             .stored<&Controller::CTRL>()
             .checkpoint("ctrl")
             .onWrite<&Controller::writeControl>(),
         registerRow("BLK_MAX", 0x010, "BLK_MAX")
             .readOnly()
             .listedAs(kListedReadWrite)
             .onRead<&Controller::readBlockMax>(),
         registerRow("BLK_CFG", 0x014, "BLK_CFG")
             .readOnly()
             .listedAs(kListedReadWrite)
             .onRead<&Controller::readBlockConfiguration>(),
         registerRow("BLK_IDX", 0x018, "BLK_IDX")
             .readWrite()
             .stored<&Controller::BLK_IDX>()
             .checkpoint("blk_idx")
             .onWrite<&Controller::writeBlockIndex>(),
         registerRow("BLK_LUT", 0x01C, "BLK_LUT[n]")
             .readWrite()
             .checkpointWith<&Controller::serializeTable>("blk_lut")
             .onRead<&Controller::readTableWord>()
             .onWrite<&Controller::writeTableWord>(),
         registerRow("INT_STAT", 0x020, "INT_STAT")
             .readOnly()
             .listedAs(kListedReadWrite)
             .keptOverReset()
             .stored<&Controller::INT_STAT>()
             .checkpoint("int_stat"),
         registerRow("INT_CLEAR", 0x024, "INT_CLEAR")
             .writeOnly(1)
             .listedAs(kListedReadWrite)
             .onWrite<&Controller::writeInterruptClear>(),
         registerRow("INT_EN", 0x028, "INT_EN")
             .readWrite(1)
             .stored<&Controller::INT_EN>()
             .checkpoint("int_en")
             .afterWrite<&Controller::interruptEnableWritten>(),
         registerRow("INT_INFO1_virtual", 0x02C, "INT_INFO1")
             .readOnly()
             .listedAs(kListedReadWrite)
             .onRead<&Controller::readOffenderAddress>(),
         registerRow("INT_INFO2_virtual", 0x030, "INT_INFO2")
             .readOnly()
             .listedAs(kListedReadWrite)
             .onRead<&Controller::readOffenderInfo>(),
         registerRow("INT_SET", 0x034, "INT_SET")
             .writeOnly(1)
             .listedAs(kListedReadWrite)
             .onWrite<&Controller::writeInterruptSet>()},
        identification());
    return table;
}

void Controller::setSubInstanceParameters(uint32_t index, kq::Params& subParams)
{
    if (index == 0)
        subParams["size"].setUInt64(kWindowBytes);
}

void Controller::bindBehaviours()
{
    mapperControl.remap.bind<&Controller::remap>(this);
    device.read.bind<&Controller::deviceRead<true>>(this);
    device.write.bind<&Controller::deviceWrite<true>>(this);
    device.debugRead.bind<&Controller::deviceRead<false>>(this);
    device.debugWrite.bind<&Controller::deviceWrite<false>>(this);
    interruptState.setValue.bind<&Controller::setInterruptState>(this);
    interruptState.getValue.bind<&Controller::getInterruptState>(this);
    idau_invalidate_region.setValue.bind<&Controller::invalidateRegion>(this);
}

void Controller::publishPorts()
{
    publishPort("idau_invalidate_region", idau_invalidate_region);
    publishPort("mpc_irq", mpc_irq);
    publishPort("pvbus_s", pvbus_s);
    publishPort("pvbus_m", pvbus_m);
    publishPort("config_pvbus_s", config_pvbus_s);
}

void Controller::wirePorts()
{
    kq::ComponentBase* slave = subInstance<kq::ComponentBase>(0);
    kq::ComponentBase* mapper = subInstance<kq::ComponentBase>(1);
    kq::ComponentBase* event = subInstance<kq::ComponentBase>(2);
    config_pvbus_s.connectTo(*slave->findPort("pvbus_s"));
    slave->findPort("device")->connectTo(device);
    pvbus_s.connectTo(*mapper->findPort("pvbus_s"));
    mapper->findPort("pvbus_m")->connectTo(pvbus_m);
    mapper->findPort("control")->connectTo(mapperControl);
    eventControl.connectTo(*event->findPort("control"));
}

void Controller::initBody()
{
    forwardInit();
    const uint64_t covered = (uint64_t(BLK_MAX) + 1) * 32 * blockSizeOf(BLK_CFG);
    // Beyond 32 bits the table covers the whole address space unreduced.
    coveredSize = covered >= (uint64_t(1) << 32) ? 0 : static_cast<uint32_t>(covered);
    gating.interrupt.connectTo(interruptState);
    INT_STAT = 0;
}

void Controller::resetBody(int level)
{
    forwardReset(level);
    gating.captured = OmbraMemGating::Capture();
    reconfigure();
}

void Controller::reconfigure()
{
    MemGating::Configuration config;
    config.abort = (CTRL & kSecurityResponse) != 0;
    config.blockSize = blockSizeOf(BLK_CFG);
    config.coveredSize = coveredSize;
    config.tableEnabled = true;
    gating.configure(config);
    gating.interruptEnable = (INT_EN & 1) != 0;
    mapperControl.allBusMapChanging();
}

// Beside the registers and the lookup table, the first offender. The
// interrupt line is not driven again: its receiver keeps the level.
void Controller::serialize(const char*, cp::SerializationInterface* serializer)
{
    cp::SerializationInterface& state = *serializer;
    state.field("offender_master_id", gating.captured.masterId);
    state.field("offender_non_secure", gating.captured.nonSecure);
    state.field("offender_bit", gating.captured.bit);
    state.field("offender_address", gating.captured.address);
    if (state.is_saving())
        return;
    if ((CTRL & ~(kSecurityResponse | kGatingRequest | kGatingAcknowledge | kAutoIncrement)) != 0 ||
        BLK_IDX > BLK_MAX || INT_EN > 1 || INT_STAT > 1)
        throw kq::JSONValue::SerializationException("memory protection register out of range");
}

void Controller::restoredBody()
{
    reconfigure();
}

uint32_t Controller::remap(pv::RemapRequest& request)
{
    const pv::TransactionAttributes& attributes = request.attributes;
    if (DISABLE_GATING || attributes.isDebug())
        return 0;
    if (CTRL & kGatingRequest) {
        if (GATE_RESP != 0)
            return pv::RemapRequest::Abort;
        // The scheduler thread of the access sleeps until a CTRL write ends
        // the gating; every waiter tests the bit again.
        while (CTRL & kGatingRequest)
            eventControl.wait();
    }
    const bool nonSecure = attributes.isNonSecure();
    if (nonSecure && idauMarkOf(attributes))
        return (CTRL & kSecurityResponse) ? pv::RemapRequest::Abort : pv::RemapRequest::ControllerEndPoint;
    return gating.checkAccess(request, request.address, nonSecure, false);
}

template <bool IsGuest>
pv::Tx_Result Controller::deviceRead(pv::ReadTransaction transaction)
{
    const pv::TransactionAttributes* attributes = transaction.getAttributes();
    if (transaction.getAccessWidthCode() > 2 || !attributes || !attributes->isPrivileged())
        return pv::Tx_Result::ABORT;
    const uint32_t offset = static_cast<uint32_t>(transaction.getAddress() & ~3ull);
    uint32_t value = 0;
    if (!registerFile().read(offset, value) && IsGuest)
        registerFile().reportUnmapped(true, offset, transaction.getAccessByteWidth());
    return transaction.setReturnData32(value);
}

template <bool IsGuest>
pv::Tx_Result Controller::deviceWrite(pv::WriteTransaction transaction)
{
    const pv::TransactionAttributes* attributes = transaction.getAttributes();
    if (transaction.getAccessWidthCode() > 2 || !attributes || !attributes->isPrivileged() ||
        attributes->isNonSecure())
        return pv::Tx_Result::ABORT;
    const uint32_t offset = static_cast<uint32_t>(transaction.getAddress() & ~3ull);
    if (!registerFile().write(offset, transaction.getData32()) && IsGuest)
        registerFile().reportUnmapped(false, offset, transaction.getAccessByteWidth());
    return pv::Tx_Result::OK;
}

void Controller::writeControl(uint32_t bits)
{
    CTRL = bits;
    if (CTRL & kGatingRequest)
        CTRL |= kGatingAcknowledge;
    reconfigure();
    if (!(CTRL & kGatingRequest))
        eventControl.notify();
}

void Controller::writeBlockIndex(uint32_t index)
{
    if (index <= BLK_MAX)
        BLK_IDX = index;
}

uint32_t Controller::readTableWord()
{
    const uint32_t word = gating.tableWord(BLK_IDX);
    nextTableWord();
    return word;
}

void Controller::writeTableWord(uint32_t word)
{
    gating.setTableWord(BLK_IDX, word);
    nextTableWord();
    reconfigure();
}

void Controller::nextTableWord()
{
    if ((CTRL & kAutoIncrement) && BLK_IDX < BLK_MAX)
        ++BLK_IDX;
}

void Controller::writeInterruptClear(uint32_t bits)
{
    if (!bits)
        return;
    driveInterrupt(kq::Signal::Deasserted);
    INT_STAT = 0;
}

uint32_t Controller::readOffenderInfo()
{
    return (gating.captured.bit ? 0x20000 : 0) | (gating.captured.nonSecure ? 0x10000 : 0) |
           (gating.captured.masterId & 0xFFFF);
}

void Controller::writeInterruptSet(uint32_t bits)
{
    if (!bits || !(INT_EN & 1))
        return;
    driveInterrupt(kq::Signal::Asserted);
    INT_STAT = 1;
}

void Controller::setInterruptState(kq::Signal::State state)
{
    INT_STAT = state == kq::Signal::Asserted;
    driveInterrupt(state);
}

void Controller::driveInterrupt(kq::Signal::State state)
{
    if (!mpc_irq.setValue.isUnbound())
        mpc_irq.setValue(state);
}

kq::ComponentFactory* Ombra_MemoryProtectionController_GetFactory()
{
    return newGeneratedFactory<Component__Ombra_MemoryProtectionController>();
}

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
