#include "platform/security/Ombra_SystemControl.h"

#include "platform/security/IdentificationRegisters.h"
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

bool isMatrixWindow(uint32_t offset)
{
    return (offset >= 0x200 && offset <= 0x218) || offset == 0x230 || (offset >= 0x240 && offset <= 0x24C);
}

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
         "../../../#14113#",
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
    for (kq::Signal::State& level : requestLevel)
        level = kq::Signal::Deasserted;
    construct();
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

void Component__Ombra_SystemControl::clearRegisterState()
{
    for (uint32_t& word : debugWords)
        word = 0;
}

void Component__Ombra_SystemControl::initBody()
{
    generator.reset(busmaster_control.createRandomContextTransactionGenerator());
    forwardInit();
    cpuWait = (cpu1wait ? 2 : 0) | (cpu0wait ? 1 : 0);
    for (kq::Signal::State& level : requestLevel)
        level = kq::Signal::Deasserted;
    powerOnAsserted = false;
    warmAsserted = false;
    retention = 0;
}

void Component__Ombra_SystemControl::resetBody(int level)
{
    forwardReset(level);
    if (level == 0) {
        retention = 0;
        for (uint32_t channel = 0; channel < 4; ++channel) {
            debugInput[channel] = kq::Signal::Deasserted;
            overrideSelect[channel] = 0;
            overrideValue[channel] = 0;
        }
        driveDebugEnables();
        for (kq::Signal::State& request : requestLevel)
            request = kq::Signal::Deasserted;
        syndrome = 1;
        mask = 0;
        po_reset.setValue(kq::Signal::Deasserted);
        powerOnAsserted = false;
        warm_reset.setValue(kq::Signal::Deasserted);
        warmAsserted = false;
        vectorTable[0] = vectorTable[1] = kResetVectorTable;
        wakeUpEnable[0] = wakeUpEnable[1] = false;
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

void Component__Ombra_SystemControl::updateCpuWait(uint32_t bits)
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

void Component__Ombra_SystemControl::updateWakeUp(uint32_t value)
{
    for (uint32_t cpu = 0; cpu < 2; ++cpu) {
        const bool on = (value >> cpu) & 1;
        if (!wicenable_out[cpu].setValue.isUnbound())
            wicenable_out[cpu].setValue(levelOf(on));
        wakeUpEnable[cpu] = on;
    }
}

uint32_t Component__Ombra_SystemControl::passThroughRead(uint32_t offset)
{
    uint32_t word = 0;
    if (!generator)
        return word;
    pv::TransactionAttributes attributes;
    attributes.masterId = 0xFFFFFFFF;
    pv::AccessRead record;
    pv::RandomContextTransactionGenerator::Piece piece;
    piece.log2BeatSize = 2;
    piece.data = reinterpret_cast<uint8_t*>(&word);
    piece.beats = 1;
    generator->read(attributes, record, offset, piece);
    return word;
}

void Component__Ombra_SystemControl::passThroughWrite(uint32_t offset, uint32_t value)
{
    if (!generator)
        return;
    pv::TransactionAttributes attributes;
    attributes.masterId = 0xFFFFFFFF;
    pv::AccessWrite record;
    pv::RandomContextTransactionGenerator::Piece piece;
    piece.log2BeatSize = 2;
    piece.data = reinterpret_cast<uint8_t*>(&value);
    piece.beats = 1;
    generator->write(attributes, record, offset, piece);
}

uint32_t Component__Ombra_SystemControl::registerRead(uint32_t offset, uint32_t)
{
    switch (offset) {
    case 0x000: {
        uint32_t status = 0;
        for (uint32_t channel = 0; channel < 4; ++channel) {
            status |= overrideSelect[channel] << (2 * channel + 1);
            if (debugInput[channel] == kq::Signal::Asserted)
                status |= 1u << (2 * channel);
        }
        return status;
    }
    case 0x100: return syndrome;
    case 0x104: return mask;
    case 0x10C: return retention;
    case 0x110: return vectorTable[0];
    case 0x114: return vectorTable[1];
    case 0x118: return cpuWait;
    case 0x120: return (wakeUpEnable[0] ? 0x00010001 : 0) | (wakeUpEnable[1] ? 0x00020002 : 0);
    default:
        if (isMatrixWindow(offset))
            return platform_type >= 2 ? passThroughRead(offset) : 0;
        return identificationRegister(offset, kPartNumber);
    }
}

void Component__Ombra_SystemControl::registerWrite(uint32_t offset, uint32_t value)
{
    switch (offset) {
    case 0x004:
    case 0x008: {
        const uint32_t target = offset == 0x004 ? 1 : 0;
        for (uint32_t channel = 0; channel < 4; ++channel) {
            if ((value >> (2 * channel)) & 1)
                overrideValue[channel] = static_cast<uint8_t>(target);
            if ((value >> (2 * channel + 1)) & 1)
                overrideSelect[channel] = target;
        }
        driveDebugEnables();
        break;
    }
    case 0x100: syndrome = value & 0x3FF; break;
    case 0x104: mask = value & kMaskableRequests; break;
    case 0x108:
        requestLevel[kSoftwareRequest] = levelOf((value >> 9) & 1);
        evaluateResetRequests();
        break;
    case 0x10C: retention = value & 0xFFFF; break;
    case 0x110:
    case 0x114: {
        const uint32_t cpu = (offset - 0x110) / 4;
        if (!hasListener(initsvtor[cpu].setValue))
            break;
        vectorTable[cpu] = value & ~0x3Fu;
        initsvtor[cpu].setValue(vectorTable[cpu]);
        break;
    }
    case 0x118: updateCpuWait(value & 0x3); break;
    case 0x120: updateWakeUp(value); break;
    default:
        if (isMatrixWindow(offset) && platform_type >= 2)
            passThroughWrite(offset, value);
        break;
    }
}

void Component__Ombra_SystemControl::describeRegisters(std::vector<DebugRegister>& registers)
{
    static const struct
    {
        const char* name;
        uint32_t offset;
    } layout[] = {{"SECDBGSTAT", 0x000}, {"SECDBGSET", 0x004},   {"SECDBGCLR", 0x008},   {"RESET_SYNDROME", 0x100},
                  {"RESET_MASK", 0x104}, {"SWRESET", 0x108},     {"GRETREG", 0x10C},     {"INITSVRTOR0", 0x110},
                  {"CPUWAIT", 0x118},    {"BUSWAIT", 0x11C},     {"WICCTRL", 0x120}};
    uint32_t word = 0;
    for (const auto& entry : layout) {
        uint32_t* storage = entry.offset == 0x118 ? &cpuWait : &debugWords[word++];
        registers.push_back(
            {entry.name, entry.offset, 32, "", eslapi::QEDI_REG_READ_WRITE, eslapi::QEDI_REGTYPE_HEX, storage});
    }
}

uint32_t Component__Ombra_SystemControl::readDebugRegister(uint32_t id, uint64_t& value)
{
    value = registerRead(id, 0);
    return 0;
}

uint32_t Component__Ombra_SystemControl::writeDebugRegister(uint32_t id, uint64_t value)
{
    registerWrite(id, static_cast<uint32_t>(value));
    return 0;
}

kq::ComponentFactory* Ombra_SystemControl_GetFactory()
{
    return newGeneratedFactory<Component__Ombra_SystemControl>();
}

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
