#include "platform/security/Ombra_SystemControl.h"

#include "Framework/Core/Services/CheckpointArrays.h"
#include "Framework/Core/Services/JSONValue.h"
#include "pv/BusMaster.h"
#include "pv/BusSlave.h"
#include "pv/TransactionGenerator.h"

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

namespace {

constexpr uint32_t kPartNumber = 0x854;
constexpr uint32_t kResetVectorTable = 0x10000000;
constexpr uint32_t kSoftwareRequest = 9;
// Requests that count only when their mask bit is set.
constexpr uint32_t kMaskableRequests = 0xF2;
// Requests that reset as at power-on; the others cause a warm reset.
constexpr uint32_t kPowerOnRequests = (1u << 1) | (1u << 2) | (1u << 3) | (1u << 6) | (1u << 7);

const char* const debugOutputNames[4] = {"dbgen_out", "niden_out", "spiden_out", "spniden_out"};
const char* const debugInputNames[4] = {"dbgen_in", "niden_in", "spiden_in", "spniden_in"};
const char* const requestNames[8] = {"nonsecure_watchdog_reset_request", "secure_watchdog_reset_request",
                                     "slow_clock_watchdog_reset_request", "system_reset_cpu0_reset_request",
                                     "system_reset_cpu1_reset_request",  "lockup_cpu0_reset_request",
                                     "lockup_cpu1_reset_request",         "external_warm_reset_request"};

class ParameterFilter_busslave_of_PVBusSlave_to_Ombra_SystemControl : public BusSlaveSizeFilter
{
};

// Whether a handler listens on the value output: its empty default binding
// keeps it from ever counting as unbound.
bool hasListener(kq::ConnectorBase& connector)
{
    const kq::ConnectorBase::BehaviourList* list = connector.getActiveBehaviourList();
    return list && !list->empty();
}

kq::Signal::State levelOf(bool asserted)
{
    return asserted ? kq::Signal::Asserted : kq::Signal::Deasserted;
}

} // namespace

const ComponentType& Component__Ombra_SystemControl::type()
{
    static const ComponentType description(
        {"Ombra_SystemControl",
         "Other",
         "Ombra System Control registers",
         "11.6.36",
         "11.6.36",
         "../../../#OMBRA-TRM#",
         false,
         {intParameter(0x10000008, "platform_type", field<&Component__Ombra_SystemControl::platform_type>(),
                       "0:TKB2 ; 1:Fennik ; 2:Zubra 3:Drusk", 0, 3, 0, "0"),
          boolParameter(0x10000048, "cpu0wait", field<&Component__Ombra_SystemControl::cpu0wait>(),
                        "Whether to hold cpu0 in reset at boot", "false"),
          boolParameter(0x10000049, "cpu1wait", field<&Component__Ombra_SystemControl::cpu1wait>(),
                        "Whether to hold cpu1 in reset at boot", "true", 1)},
         {{"busslave", &pv::PVBusSlave_GetFactory,
           &newFilter<ParameterFilter_busslave_of_PVBusSlave_to_Ombra_SystemControl>},
          {"busmaster", &pv::PVBusMaster_GetFactory}}});
    return description;
}

Component__Ombra_SystemControl::Component__Ombra_SystemControl(const char* name, scx::SimulationContext* context,
                                                               const kq::Params& params)
    : RegisterBlock(name, context, params, type())
{
    for (uint32_t& level : requestLevel)
        level = kq::Signal::Deasserted;
    useRegisterTable(registers());
    construct();
}

const RegisterTable& Component__Ombra_SystemControl::registers()
{
    using Control = Component__Ombra_SystemControl;
    constexpr uint32_t kListedReadWrite = eslapi::QEDI_REG_READ_WRITE;
    // The power dependency control matrix's registers, which the window at
    // 0x200 reaches: those of domains 0 to 6, 12 and 16 to 19.
    auto matrix = [](const char* name, uint32_t offset) {
        return registerRow(name, offset).readWrite().unlisted().onRead<&Control::readMatrix>().onWrite<
            &Control::writeMatrix>();
    };
    static const RegisterTable table(
        {registerRow("SECDBGSTAT", 0x000).readOnly().listedAs(kListedReadWrite).onRead<&Control::readDebugStatus>(),
         registerRow("SECDBGSET", 0x004)
             .writeOnlyOneToSet(0xFF)
             .listedAs(kListedReadWrite)
             .onWrite<&Control::writeOverrides<1>>(),
         registerRow("SECDBGCLR", 0x008)
             .writeOnlyOneToClear(0xFF)
             .listedAs(kListedReadWrite)
             .onWrite<&Control::writeOverrides<0>>(),
         registerRow("RESET_SYNDROME", 0x100)
             .readWrite(0x3FF)
             .resetTo(1)
             .keptOverWarmReset()
             .stored<&Control::syndrome>()
             .checkpoint("reset_syndrome"),
         registerRow("RESET_MASK", 0x104)
             .readWrite(kMaskableRequests)
             .keptOverWarmReset()
             .stored<&Control::mask>()
             .checkpoint("reset_mask"),
         registerRow("SWRESET", 0x108)
             .writeOnly(1u << kSoftwareRequest)
             .listedAs(kListedReadWrite)
             .writeActs("requests a warm reset")
             .onWrite<&Control::writeSoftwareReset>(),
         registerRow("GRETREG", 0x10C)
             .readWrite(0xFFFF)
             .keptOverWarmReset()
             .stored<&Control::retention>()
             .checkpoint("gretreg"),
         registerRow("INITSVRTOR0", 0x110)
             .readWrite(~0x3Fu)
             .resetTo(kResetVectorTable)
             .keptOverWarmReset()
             .stored<&Control::vectorTable>(0)
             .checkpoint("initsvrtor0")
             .onWrite<&Control::writeVectorTable<0>>(),
         registerRow("INITSVRTOR1", 0x114)
             .readWrite(~0x3Fu)
             .resetTo(kResetVectorTable)
             .keptOverWarmReset()
             .stored<&Control::vectorTable>(1)
             .checkpoint("initsvrtor1")
             .onWrite<&Control::writeVectorTable<1>>()
             .unlisted(),
         // Init sets it from the parameters; resets keep it.
         registerRow("CPUWAIT", 0x118)
             .readWrite(0x3)
             .keptOverReset()
             .stored<&Control::cpuWait>()
             .checkpoint("cpuwait")
             .onWrite<&Control::writeCpuWait>(),
         registerRow("BUSWAIT", 0x11C).readOnly().listedAs(kListedReadWrite),
         registerRow("WICCTRL", 0x120)
             .readWrite(0x3)
             .keptOverWarmReset()
             .stored<&Control::wakeUp>()
             .checkpoint("wicctrl")
             .onRead<&Control::readWakeUp>()
             .onWrite<&Control::writeWakeUp>(),
         matrix("PDCM_PD%u", 0x200).array(7, 4), matrix("PDCM_PD12", 0x230), matrix("PDCM_PD16", 0x240),
         matrix("PDCM_PD17", 0x244), matrix("PDCM_PD18", 0x248), matrix("PDCM_PD19", 0x24C)},
        identificationRows(kPartNumber));
    return table;
}

Component__Ombra_SystemControl::~Component__Ombra_SystemControl() = default;

void Component__Ombra_SystemControl::bindBehaviours()
{
    for (uint32_t channel = 0; channel < 4; ++channel)
        debugEnableIn[channel].setValue.bindIndexed<&Component__Ombra_SystemControl::setDebugInput>(channel, this);
    for (uint32_t request = 0; request < 8; ++request)
        resetRequests[request].setValue.bindIndexed<&Component__Ombra_SystemControl::setResetRequest>(request + 1,
                                                                                                       this);
    RegisterBlock::bindBehaviours();
}

void Component__Ombra_SystemControl::publishPorts()
{
    RegisterBlock::publishPorts();
    publishPort("pdcm_pvbus_m", pdcm_pvbus_m);
    publishPort("busmaster_control", busmaster_control);
    for (uint32_t channel = 0; channel < 4; ++channel)
        publishPort(debugOutputNames[channel], debugEnableOut[channel]);
    publishPortArray("initsvtor", initsvtor);
    publishPortArray("cpuwait_out", cpuwait_out);
    publishPortArray("wicenable_out", wicenable_out);
    for (uint32_t channel = 0; channel < 4; ++channel)
        publishPort(debugInputNames[channel], debugEnableIn[channel]);
    for (uint32_t request = 0; request < 8; ++request)
        publishPort(requestNames[request], resetRequests[request]);
    publishPort("po_reset", po_reset);
    publishPort("warm_reset", warm_reset);
}

void Component__Ombra_SystemControl::wirePorts()
{
    RegisterBlock::wirePorts();
    kq::ComponentBase* master = subInstance<kq::ComponentBase>(1);
    master->findPort("pvbus_m")->connectTo(pdcm_pvbus_m);
    busmaster_control.connectTo(*master->findPort("control"));
}

void Component__Ombra_SystemControl::initBody()
{
    generator.reset(busmaster_control.createRandomContextTransactionGenerator());
    forwardInit();
    cpuWait = (cpu1wait ? 2 : 0) | (cpu0wait ? 1 : 0);
    for (uint32_t& level : requestLevel)
        level = kq::Signal::Deasserted;
    powerOnAsserted = false;
    warmAsserted = false;
}

void Component__Ombra_SystemControl::resetBody(int level)
{
    forwardReset(level);
    if (level == 0) {
        for (uint32_t channel = 0; channel < 4; ++channel) {
            debugInput[channel] = kq::Signal::Deasserted;
            overrideSelect[channel] = 0;
            overrideValue[channel] = 0;
        }
        driveDebugEnables();
        for (uint32_t& request : requestLevel)
            request = kq::Signal::Deasserted;
        po_reset.setValue(kq::Signal::Deasserted);
        powerOnAsserted = false;
        warm_reset.setValue(kq::Signal::Deasserted);
        warmAsserted = false;
    } else if (level == 1) {
        warm_reset.setValue(kq::Signal::Deasserted);
        warmAsserted = false;
    }
    driveCpuWait();
}

void Component__Ombra_SystemControl::terminateBody()
{
    generator.reset();
    forwardTerminate();
}

// After the registers, what the block keeps outside them: the debug inputs
// and overrides, the reset requests and the levels last driven on the reset
// outputs. Nothing is driven again: the receivers keep their levels.
void Component__Ombra_SystemControl::serialize(const char*, cp::SerializationInterface* serializer)
{
    cp::SerializationInterface& state = *serializer;
    cp::serializeArray(state, "debug_inputs", debugInput);
    cp::serializeArray(state, "override_selects", overrideSelect);
    cp::serializeArray(state, "override_values", overrideValue);
    cp::serializeArray(state, "reset_requests", requestLevel);
    state.field("po_reset", powerOnAsserted);
    state.field("warm_reset", warmAsserted);
    if (state.is_saving())
        return;
    for (uint32_t channel = 0; channel < 4; ++channel)
        if (overrideSelect[channel] > 1 || overrideValue[channel] > 1)
            throw kq::JSONValue::SerializationException("debug override other than 0 or 1");
}

void Component__Ombra_SystemControl::setDebugInput(uint32_t channel, kq::Signal::State level)
{
    debugInput[channel] = level;
    driveDebugEnables();
}

void Component__Ombra_SystemControl::setResetRequest(uint32_t index, kq::Signal::State level)
{
    requestLevel[index] = level;
    evaluateResetRequests();
}

void Component__Ombra_SystemControl::driveDebugEnables()
{
    if (platform_type == 0)
        return;
    for (uint32_t channel = 0; channel < 4; ++channel) {
        const bool effective = overrideSelect[channel] ? overrideValue[channel] != 0
                                                       : debugInput[channel] == kq::Signal::Asserted;
        if (!debugEnableOut[channel].setValue.isUnbound())
            debugEnableOut[channel].setValue(levelOf(effective));
    }
}

void Component__Ombra_SystemControl::evaluateResetRequests()
{
    bool powerOn = false;
    bool warm = false;
    if (platform_type == 0) {
        // Only the two system-reset requests count, as a warm reset.
        warm = requestLevel[4] == kq::Signal::Asserted || requestLevel[5] == kq::Signal::Asserted;
    } else {
        for (uint32_t request = 1; request <= kSoftwareRequest; ++request) {
            const uint32_t bit = 1u << request;
            if (requestLevel[request] == kq::Signal::Deasserted)
                continue;
            if ((bit & kMaskableRequests) && !(mask & bit))
                continue;
            syndrome |= bit;
            if (bit & kPowerOnRequests)
                powerOn = true;
            else
                warm = true;
        }
    }
    if (powerOn != powerOnAsserted) {
        powerOnAsserted = powerOn;
        po_reset.setValue(levelOf(powerOn));
    }
    if (warm != warmAsserted) {
        warmAsserted = warm;
        warm_reset.setValue(levelOf(warm));
    }
}

void Component__Ombra_SystemControl::writeCpuWait(uint32_t bits)
{
    if (platform_type == 0)
        return;
    for (uint32_t cpu = 0; cpu < 2; ++cpu) {
        const bool wait = (bits >> cpu) & 1;
        if (wait != (((cpuWait >> cpu) & 1) != 0) && !cpuwait_out[cpu].setValue.isUnbound())
            cpuwait_out[cpu].setValue(levelOf(wait));
    }
    cpuWait = bits;
}

void Component__Ombra_SystemControl::driveCpuWait()
{
    if (platform_type == 0)
        return;
    for (uint32_t cpu = 0; cpu < 2; ++cpu) {
        if (!cpuwait_out[cpu].setValue.isUnbound())
            cpuwait_out[cpu].setValue(levelOf((cpuWait >> cpu) & 1));
    }
}

void Component__Ombra_SystemControl::writeWakeUp(uint32_t bits)
{
    for (uint32_t cpu = 0; cpu < 2; ++cpu) {
        if (!wicenable_out[cpu].setValue.isUnbound())
            wicenable_out[cpu].setValue(levelOf((bits >> cpu) & 1));
    }
    wakeUp = bits;
}

uint32_t Component__Ombra_SystemControl::readDebugStatus()
{
    uint32_t status = 0;
    for (uint32_t channel = 0; channel < 4; ++channel) {
        status |= overrideSelect[channel] << (2 * channel + 1);
        if (debugInput[channel] == kq::Signal::Asserted)
            status |= 1u << (2 * channel);
    }
    return status;
}

template <uint32_t Target>
void Component__Ombra_SystemControl::writeOverrides(uint32_t bits)
{
    for (uint32_t channel = 0; channel < 4; ++channel) {
        if ((bits >> (2 * channel)) & 1)
            overrideValue[channel] = static_cast<uint8_t>(Target);
        if ((bits >> (2 * channel + 1)) & 1)
            overrideSelect[channel] = Target;
    }
    driveDebugEnables();
}

void Component__Ombra_SystemControl::writeSoftwareReset(uint32_t bits)
{
    requestLevel[kSoftwareRequest] = levelOf(bits != 0);
    evaluateResetRequests();
}

template <uint32_t Cpu>
void Component__Ombra_SystemControl::writeVectorTable(uint32_t address)
{
    if (!hasListener(initsvtor[Cpu].setValue))
        return;
    vectorTable[Cpu] = address;
    initsvtor[Cpu].setValue(address);
}

// The matrix's window is open on the Zubra and Drusk variants only.
uint32_t Component__Ombra_SystemControl::readMatrix(const RegisterCall& call)
{
    uint32_t word = 0;
    if (platform_type < 2 || !generator)
        return word;
    pv::TransactionAttributes attributes;
    attributes.masterId = 0xFFFFFFFF;
    pv::AccessRead record;
    pv::RandomContextTransactionGenerator::Piece piece;
    piece.log2BeatSize = 2;
    piece.data = reinterpret_cast<uint8_t*>(&word);
    piece.beats = 1;
    generator->read(attributes, record, call.offset, piece);
    return word;
}

void Component__Ombra_SystemControl::writeMatrix(const RegisterCall& call, uint32_t value)
{
    if (platform_type < 2 || !generator)
        return;
    pv::TransactionAttributes attributes;
    attributes.masterId = 0xFFFFFFFF;
    pv::AccessWrite record;
    pv::RandomContextTransactionGenerator::Piece piece;
    piece.log2BeatSize = 2;
    piece.data = reinterpret_cast<uint8_t*>(&value);
    piece.beats = 1;
    generator->write(attributes, record, call.offset, piece);
}

kq::ComponentFactory* Ombra_SystemControl_GetFactory()
{
    return newGeneratedFactory<Component__Ombra_SystemControl>();
}

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
