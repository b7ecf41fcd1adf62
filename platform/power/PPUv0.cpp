#include "platform/power/PPUv0.h"

#include "Framework/Core/Components/Params.h"
#include "Framework/Core/eslapi/QEDITypes.h"

#include <initializer_list>

namespace PPUv0NS {

namespace {

using KitsNS::RegisterBase;

// The unit's identification: part number and the designer's JEP106 code.
constexpr uint32_t kPartNumber = 0x4B7;
constexpr uint32_t kDesignerIdentity = 0x2D;
constexpr uint32_t kDesignerContinuation = 0x0A;
// Architecture revision 0.8.
constexpr uint32_t kArchitectureId = 0x08;

constexpr uint32_t kIdentificationRegister = (kPartNumber << 20) | (kDesignerContinuation << 8) | kDesignerIdentity;

// Power state reports under way in any unit of this simulation thread; a
// report can run inside another through the dependency matrix.
thread_local unsigned int reportsInProgress = 0;

// The one-hot power status of a mode.
uint32_t statusOf(unsigned int mode)
{
    return 1u << mode;
}

bool supported(uint32_t setting)
{
    return setting == 1 || setting == 2;
}

} // namespace

void PPU_PWPR_Reg::write(uint32_t value)
{
    *this = value;
    if (owner)
        owner->onPolicyWrite();
}

void PPU_ISR_Reg::write(uint32_t value)
{
    *this = read() & ~value;
    if (owner)
        owner->updateInterruptOutput();
}

void PPU_IESR_Reg::write(uint32_t value)
{
    PPU_IESR_t_with_accessors::operator=(value);
    if (owner)
        owner->onEdgeSensitivityWrite();
}

PPUv0::PPUv0(const std::string& name, scx::SimulationContext* context, const kq::Params& params)
    : PPUBaseNS::PowerPolicyUnitBase(name, context, params),
      PPU_PWPR(0, RegisterBase::ReadWrite, "PPU_PWPR", ""), PPU_PWSR(0, RegisterBase::ReadOnly, "PPU_PWSR", ""),
      PPU_SCSR(0, RegisterBase::ReadOnly, "PPU_SCSR", ""), PPU_DISR(0, RegisterBase::ReadOnly, "PPU_DISR", ""),
      PPU_MISR(0, RegisterBase::ReadOnly, "PPU_MISR", ""), PPU_STSR(0, RegisterBase::ReadOnly, "PPU_STSR", ""),
      PPU_UNLK(0, RegisterBase::WriteOnly, "PPU_UNLK", ""), PPU_PWCR(0, RegisterBase::ReadWrite, "PPU_PWCR", ""),
      PPU_IMR(0, RegisterBase::ReadWrite, "PPU_IMR", ""), PPU_ISR(0, RegisterBase::ReadWrite, "PPU_ISR", ""),
      PPU_IESR(0, RegisterBase::ReadWrite, "PPU_IESR", ""),
      PPU_FUNRR(0, 0x000000FF, RegisterBase::ReadWrite, "PPU_FUNRR", ""),
      PPU_FULRR(0, 0x000000FF, RegisterBase::ReadWrite, "PPU_FULRR", ""),
      PPU_MEMRR(0, 0x000000FF, RegisterBase::ReadWrite, "PPU_MEMRR", ""),
      PPU_EDTR0(0, 0xFFFFFFFF, RegisterBase::ReadWrite, "PPU_EDTR0", ""),
      PPU_EDTR1(0, 0x0000FFFF, RegisterBase::ReadWrite, "PPU_EDTR1", ""),
      PPU_DCCR0(0, 0x00FFFFFF, RegisterBase::ReadWrite, "PPU_DCCR0", ""),
      PPU_DCCR1(0, 0x0000FFFF, RegisterBase::ReadWrite, "PPU_DCCR1", ""),
      PPU_IIDR(kIdentificationRegister, 0xFFF00FFF, RegisterBase::ReadOnly, "PPU_IIDR", ""),
      PPU_AIDR(kArchitectureId, 0x000000FF, RegisterBase::ReadOnly, "PPU_AIDR", ""),
      PERIPH_ID_4(kDesignerContinuation, 0x0000000F, RegisterBase::ReadOnly, "PERIPH_ID_4", ""),
      PERIPH_ID_5(0, 0, RegisterBase::ReadOnly, "PERIPH_ID_5", ""),
      PERIPH_ID_6(0, 0, RegisterBase::ReadOnly, "PERIPH_ID_6", ""),
      PERIPH_ID_7(0, 0, RegisterBase::ReadOnly, "PERIPH_ID_7", ""),
      PERIPH_ID_0(kPartNumber & 0xFF, 0x000000FF, RegisterBase::ReadOnly, "PERIPH_ID_0", ""),
      PERIPH_ID_1(((kDesignerIdentity & 0xF) << 4) | (kPartNumber >> 8), 0x000000FF, RegisterBase::ReadOnly,
                  "PERIPH_ID_1", ""),
      PERIPH_ID_2(0x8 | (kDesignerIdentity >> 4), 0x0000000F, RegisterBase::ReadOnly, "PERIPH_ID_2", ""),
      PERIPH_ID_3(0, 0, RegisterBase::ReadOnly, "PERIPH_ID_3", ""),
      COMPONENT_ID_0(0x0D, 0x000000FF, RegisterBase::ReadOnly, "COMPONENT_ID_0", ""),
      COMPONENT_ID_1(0xF0, 0x000000FF, RegisterBase::ReadOnly, "COMPONENT_ID_1", ""),
      COMPONENT_ID_2(0x05, 0x000000FF, RegisterBase::ReadOnly, "COMPONENT_ID_2", ""),
      COMPONENT_ID_3(0xB1, 0x000000FF, RegisterBase::ReadOnly, "COMPONENT_ID_3", "")
{
    controlPort.init.bind<&PPUv0::ignoreControlCall>(this);
    controlPort.terminate.bind<&PPUv0::ignoreControlCall>(this);

    const struct
    {
        uint64_t offset;
        RegisterBase* reg;
    } map[] = {
        {0x000, &PPU_PWPR},    {0x004, &PPU_PWSR},    {0x008, &PPU_SCSR},       {0x00C, &PPU_DISR},
        {0x010, &PPU_MISR},    {0x014, &PPU_STSR},    {0x018, &PPU_UNLK},       {0x020, &PPU_PWCR},
        {0x030, &PPU_IMR},     {0x034, &PPU_ISR},     {0x038, &PPU_IESR},       {0x050, &PPU_FUNRR},
        {0x054, &PPU_FULRR},   {0x058, &PPU_MEMRR},   {0x060, &PPU_EDTR0},      {0x064, &PPU_EDTR1},
        {0x070, &PPU_DCCR0},   {0x074, &PPU_DCCR1},   {0xFC8, &PPU_IIDR},       {0xFCC, &PPU_AIDR},
        {0xFD0, &PERIPH_ID_4}, {0xFD4, &PERIPH_ID_5}, {0xFD8, &PERIPH_ID_6},    {0xFDC, &PERIPH_ID_7},
        {0xFE0, &PERIPH_ID_0}, {0xFE4, &PERIPH_ID_1}, {0xFE8, &PERIPH_ID_2},    {0xFEC, &PERIPH_ID_3},
        {0xFF0, &COMPONENT_ID_0}, {0xFF4, &COMPONENT_ID_1}, {0xFF8, &COMPONENT_ID_2}, {0xFFC, &COMPONENT_ID_3},
    };
    for (const auto& entry : map)
        addRegister(entry.offset, entry.reg);
    PPU_PWPR.setOwner(this);
    PPU_IESR.setOwner(this);
    PPU_ISR.setOwner(this);

    getDebugView()->setTargetName("PPUv0");
    getDebugView()->populateRegisters();
}

void PPUv0::drive(kq::Signal& output, kq::Signal::State state)
{
    if (!output.setValueConnector.isUnbound())
        output.setValueConnector(state);
}

void PPUv0::resetUnit()
{
    offRequestPending = false;
    inStandby = false;
    smpenAsserted = true;

    PPU_PWPR.setPolicy(default_power_state_on ? ON : OFF);
    drive(powerdown, default_power_state_on ? kq::Signal::Deasserted : kq::Signal::Asserted);

    PPU_SCSR.setDeviceChannels(device_channels);
    const struct
    {
        unsigned int mode;
        uint32_t setting;
    } retentionModes[] = {{MEM_RET, mem_ret}, {FULL_RET, full_ret}, {MEM_OFF, mem_off}, {FUNC_RET, func_ret}};
    for (const auto& retention : retentionModes) {
        PPU_SCSR.setStaticSupport(retention.mode, supported(retention.setting));
        PPU_SCSR.setDynamicSupport(retention.mode, retention.setting == 2);
    }
    // Logic retention and dynamic warm reset exist only with a P-Channel.
    if (device_channels == 0) {
        PPU_SCSR.setStaticSupport(LOGIC_RET, supported(logic_ret));
        PPU_SCSR.setDynamicSupport(LOGIC_RET, logic_ret == 2);
        PPU_SCSR.setDynamicSupport(WARM_RST, dynamic_warm_reset);
    }
    PPU_SCSR.setDynamicSupport(OFF, dynamic_off);
    PPU_SCSR.setDynamicSupport(ON, dynamic_on);

    PPU_DISR.reset();
    PPU_MISR.reset();
    PPU_STSR.reset();

    uint32_t channels = 0x10000;
    if (device_channels >= 1) {
        // One bit per device channel, in both bytes.
        const uint32_t lowBits = device_channels >= 32 ? 0xFFFFFFFFu : (1u << device_channels) - 1;
        channels |= lowBits;
        PPU_PWCR.write(channels);
        PPU_PWCR.write(PPU_PWCR.read() | ((PPU_PWCR.read() & 0xFF) << 8));
    } else {
        // Bit 0 for OFF, then one bit per dynamically supported mode.
        channels |= 1;
        PPU_PWCR.write(channels);
        PPU_PWCR.write(PPU_PWCR.read() | (((PPU_SCSR.dynamicSupport() >> 1) & 0x7F) << 1));
    }

    PPU_IMR.write(revision == "r0p8" ? 0x0100007A : 0x0000007A);

    PPU_ISR.reset();
    drive(irq, kq::Signal::Deasserted);

    for (RegisterBase* reg : std::initializer_list<RegisterBase*>{&PPU_IESR, &PPU_FUNRR, &PPU_FULRR, &PPU_MEMRR,
                                                                  &PPU_EDTR0, &PPU_EDTR1, &PPU_DCCR0, &PPU_DCCR1,
                                                                  &PPU_IIDR, &PPU_AIDR})
        reg->reset();

    if (default_power_state_on) {
        PPU_PWSR.setMode(ON);
        reportStatus();
        offRequestPending = false;
        drive(powerdown, kq::Signal::Deasserted);
    }
    reportStatus();
}

void PPUv0::onPolicyWrite()
{
    if (!offRequestPending) {
        dynamicEnabled = PPU_PWPR.dynamicEnable();
        PPU_PWSR.setDynamicStatus(dynamicEnabled);
    }
    switch (PPU_PWPR.policy()) {
    case ON:
        powerOn(true);
        break;
    case OFF:
        requestPowerOff();
        break;
    default:
        break;
    }
}

void PPUv0::requestPowerOff()
{
    if (!use_active_signal || (inStandby && (!dynamicEnabled || !smpenAsserted)))
        powerOff();
    else
        offRequestPending = true;
}

void PPUv0::powerOn(bool raiseInterrupt, bool report)
{
    PPU_PWSR.setMode(ON);
    if (report)
        reportStatus();
    offRequestPending = false;
    drive(powerdown, kq::Signal::Deasserted);
    if (PPU_IESR.wakeEdge() != 0) {
        if (raiseInterrupt)
            drive(irq, kq::Signal::Asserted);
        PPU_ISR.setWakeEvent(true);
        PPU_ISR.setChannelOff(false);
    }
}

void PPUv0::powerOff()
{
    PPU_PWSR.write(PPU_PWPR.read());
    reportStatus();
    offRequestPending = false;
    drive(powerdown, kq::Signal::Asserted);
    if (device_channels != 0)
        PPU_ISR.setChannelOff(true);
    PPU_ISR.setWakeEvent(false);
    if (dynamicEnabled) {
        if (!PPU_IMR.dynamicOffMasked()) {
            PPU_ISR.setDynamicOff(true);
            drive(irq, kq::Signal::Asserted);
        }
    } else if (!PPU_IMR.staticOffMasked()) {
        PPU_ISR.setStaticOff(true);
        drive(irq, kq::Signal::Asserted);
    }
}

void PPUv0::reportStatus()
{
    // A listener can change the mode inside the report (the dependency
    // matrix answers with a wake request); the listeners served before that
    // heard a stale state, so the report is repeated until it holds.
    ++reportsInProgress;
    unsigned int reported;
    do {
        reported = PPU_PWSR.mode();
        ppuhwstat.setValueConnector(statusOf(reported));
    } while (PPU_PWSR.mode() != reported);
    --reportsInProgress;
}

void PPUv0::onWakeRequest(kq::Signal::State state)
{
    const unsigned int edge = PPU_IESR.wakeEdge();
    if (state == kq::Signal::Asserted) {
        if (dynamicEnabled) {
            // A domain already ON reports again, but not while any unit's
            // report is under way: the dependency matrix answers every report
            // with a wake request to every unit, and each such re-report
            // would bring another round without end.
            const bool report = PPU_PWSR.mode() != ON || reportsInProgress == 0;
            PPU_PWPR.setPolicy(ON);
            powerOn(false, report);
        }
        PPU_ISR.setWakeEvent(edge == 1 || edge == 3);
    } else {
        PPU_ISR.setWakeEvent(edge == 2);
    }
    if (PPU_ISR.wakeEvent())
        drive(irq, kq::Signal::Asserted);
}

void PPUv0::onStandbyWfi(kq::Signal::State state)
{
    if (state != kq::Signal::Asserted) {
        inStandby = false;
        return;
    }
    inStandby = true;
    if (offRequestPending && PPU_PWPR.policy() == OFF && (!dynamicEnabled || !smpenAsserted))
        powerOff();
}

void PPUv0::updateInterruptOutput()
{
    if (PPU_ISR.read() == 0)
        drive(irq, kq::Signal::Deasserted);
}

void PPUv0::onEdgeSensitivityWrite()
{
    if (PPU_IESR.wakeEdge() == 0)
        PPU_ISR.setWakeEvent(false);
    updateInterruptOutput();
}

} // namespace PPUv0NS

PPUv0ComponentFactory::PPUv0ComponentFactory()
{
    appendBuiltinParameterGroup("PPUv0");
}

kq::ComponentBase* PPUv0ComponentFactory::instantiate(const std::string& name, scx::SimulationContext* context,
                                                      const kq::Params& params)
{
    return new PPUv0NS::PPUv0(name, context, params);
}
