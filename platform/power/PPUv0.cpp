#include "platform/power/PPUv0.h"

#include "Framework/Core/Components/Params.h"
#include "Framework/Core/eslapi/QEDITypes.h"
#include "platform/peripherals/RegisterTable.h"

namespace PPUv0NS {

namespace {

using QXT_TKB2_Gardix_GX9_HJV_DUZ::registerRow;
using QXT_TKB2_Gardix_GX9_HJV_DUZ::RegisterTable;

// The unit's identification: part number and the designer's JEP106 code.
constexpr uint32_t kPartNumber = 0x4B7;
constexpr uint32_t kDesignerIdentity = 0x2D;
constexpr uint32_t kDesignerContinuation = 0x0A;
// Architecture revision 0.8.
constexpr uint32_t kArchitectureId = 0x08;

constexpr uint32_t kIdentificationRegister = (kPartNumber << 20) | (kDesignerContinuation << 8) | kDesignerIdentity;

// The bits that a write of the policy, power configuration and interrupt
// mask registers keeps.
constexpr uint32_t kPolicyBits = 0x00001307;
constexpr uint32_t kPowerConfigurationBits = 0x0001FFFF;
constexpr uint32_t kInterruptMaskBits = 0x010000FF;

// Bits of the registers the unit works on.
constexpr uint32_t kDynamicEnable = 1u << 8;
constexpr uint32_t kStaticOffInterrupt = 1u << 0;
constexpr uint32_t kChannelOffInterrupt = 1u << 16;
constexpr uint32_t kWakeInterrupt = 1u << 22;
constexpr uint32_t kDynamicOffInterrupt = 1u << 24;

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

void setBit(uint32_t& word, uint32_t bit, bool on)
{
    word = on ? word | bit : word & ~bit;
}

// In the support register, bit 8 + mode: the mode is supported; bit 16 +
// mode: supported dynamically.
void setSupport(uint32_t& support, unsigned int mode, bool statically, bool dynamically)
{
    setBit(support, 1u << (8 + mode), statically);
    setBit(support, 1u << (16 + mode), dynamically);
}

} // namespace

PPUv0::PPUv0(const std::string& name, scx::SimulationContext* context, const kq::Params& params)
    : PPUBaseNS::PowerPolicyUnitBase(name, context, params)
{
    controlPort.init.bind<&PPUv0::ignoreControlCall>(this);
    controlPort.terminate.bind<&PPUv0::ignoreControlCall>(this);
    useRegisterTable(registers());
    getDebugView()->setTargetName("PPUv0");
    getDebugView()->populateRegisters();
}

const RegisterTable& PPUv0::registers()
{
    // A register of only the bits a write may change, and a constant.
    auto stored = [](const char* name, uint32_t offset, uint32_t writable) {
        return registerRow(name, offset).readWrite(writable);
    };
    auto constant = [](const char* name, uint32_t offset, uint32_t value) {
        return registerRow(name, offset).readOnly().resetTo(value);
    };
    static const RegisterTable table({
        stored("PPU_PWPR", 0x000, kPolicyBits)
            .stored<&PPUv0::PPU_PWPR>()
            .checkpoint("pwpr")
            .afterWrite<&PPUv0::onPolicyWrite>(),
        // The mode and dynamic enable the policy gave.
        registerRow("PPU_PWSR", 0x004).readOnly().holds(kPolicyBits).stored<&PPUv0::PPU_PWSR>().checkpoint("pwsr"),
        // Static support of OFF and ON, and reserved bits 14 and 15, read 1.
        registerRow("PPU_SCSR", 0x008).readOnly().resetTo(0x0000C100).stored<&PPUv0::PPU_SCSR>().checkpoint("scsr"),
        registerRow("PPU_DISR", 0x00C).readOnly().stored<&PPUv0::PPU_DISR>().checkpoint("disr"),
        registerRow("PPU_MISR", 0x010).readOnly().stored<&PPUv0::PPU_MISR>().checkpoint("misr"),
        registerRow("PPU_STSR", 0x014).readOnly().stored<&PPUv0::PPU_STSR>().checkpoint("stsr"),
        registerRow("PPU_UNLK", 0x018).writeOnly(0x1).stored<&PPUv0::PPU_UNLK>().checkpoint("unlk"),
        stored("PPU_PWCR", 0x020, kPowerConfigurationBits).stored<&PPUv0::PPU_PWCR>().checkpoint("pwcr"),
        stored("PPU_IMR", 0x030, kInterruptMaskBits).stored<&PPUv0::PPU_IMR>().checkpoint("imr"),
        registerRow("PPU_ISR", 0x034)
            .writeOneToClear(0x01FF01FF)
            .stored<&PPUv0::PPU_ISR>()
            .checkpoint("isr")
            .afterWrite<&PPUv0::updateInterruptOutput>(),
        stored("PPU_IESR", 0x038, 0x0003FFFF)
            .stored<&PPUv0::PPU_IESR>()
            .checkpoint("iesr")
            .afterWrite<&PPUv0::onEdgeSensitivityWrite>(),
        stored("PPU_FUNRR", 0x050, 0x000000FF).stored<&PPUv0::PPU_FUNRR>().checkpoint("funrr"),
        stored("PPU_FULRR", 0x054, 0x000000FF).stored<&PPUv0::PPU_FULRR>().checkpoint("fulrr"),
        stored("PPU_MEMRR", 0x058, 0x000000FF).stored<&PPUv0::PPU_MEMRR>().checkpoint("memrr"),
        stored("PPU_EDTR0", 0x060, 0xFFFFFFFF).stored<&PPUv0::PPU_EDTR0>().checkpoint("edtr0"),
        stored("PPU_EDTR1", 0x064, 0x0000FFFF).stored<&PPUv0::PPU_EDTR1>().checkpoint("edtr1"),
        stored("PPU_DCCR0", 0x070, 0x00FFFFFF).stored<&PPUv0::PPU_DCCR0>().checkpoint("dccr0"),
        stored("PPU_DCCR1", 0x074, 0x0000FFFF).stored<&PPUv0::PPU_DCCR1>().checkpoint("dccr1"),
        constant("PPU_IIDR", 0xFC8, kIdentificationRegister),
        constant("PPU_AIDR", 0xFCC, kArchitectureId),
        constant("PERIPH_ID_4", 0xFD0, kDesignerContinuation),
        constant("PERIPH_ID_5", 0xFD4, 0),
        constant("PERIPH_ID_6", 0xFD8, 0),
        constant("PERIPH_ID_7", 0xFDC, 0),
        constant("PERIPH_ID_0", 0xFE0, kPartNumber & 0xFF),
        constant("PERIPH_ID_1", 0xFE4, ((kDesignerIdentity & 0xF) << 4) | (kPartNumber >> 8)),
        constant("PERIPH_ID_2", 0xFE8, 0x8 | (kDesignerIdentity >> 4)),
        constant("PERIPH_ID_3", 0xFEC, 0),
        constant("COMPONENT_ID_0", 0xFF0, 0x0D),
        constant("COMPONENT_ID_1", 0xFF4, 0xF0),
        constant("COMPONENT_ID_2", 0xFF8, 0x05),
        constant("COMPONENT_ID_3", 0xFFC, 0xB1),
    });
    return table;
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

    setPolicy(default_power_state_on ? ON : OFF);
    drive(powerdown, default_power_state_on ? kq::Signal::Deasserted : kq::Signal::Asserted);

    PPU_SCSR = (PPU_SCSR & ~0xFu) | (device_channels & 0xF);
    const struct
    {
        unsigned int mode;
        uint32_t setting;
    } retentionModes[] = {{MEM_RET, mem_ret}, {FULL_RET, full_ret}, {MEM_OFF, mem_off}, {FUNC_RET, func_ret}};
    for (const auto& retention : retentionModes)
        setSupport(PPU_SCSR, retention.mode, supported(retention.setting), retention.setting == 2);
    // Logic retention and dynamic warm reset exist only with a P-Channel.
    if (device_channels == 0) {
        setSupport(PPU_SCSR, LOGIC_RET, supported(logic_ret), logic_ret == 2);
        setBit(PPU_SCSR, 1u << (16 + WARM_RST), dynamic_warm_reset);
    }
    setBit(PPU_SCSR, 1u << (16 + OFF), dynamic_off);
    setBit(PPU_SCSR, 1u << (16 + ON), dynamic_on);

    uint32_t channels = 0x10000;
    if (device_channels >= 1) {
        // One bit per device channel, in both bytes.
        const uint32_t lowBits = device_channels >= 32 ? 0xFFFFFFFFu : (1u << device_channels) - 1;
        channels |= lowBits;
        PPU_PWCR = channels & kPowerConfigurationBits;
        PPU_PWCR = (PPU_PWCR | ((PPU_PWCR & 0xFF) << 8)) & kPowerConfigurationBits;
    } else {
        // Bit 0 for OFF, then one bit per dynamically supported mode.
        channels |= 1;
        PPU_PWCR = channels & kPowerConfigurationBits;
        PPU_PWCR = (PPU_PWCR | (((PPU_SCSR >> 17) & 0x7F) << 1)) & kPowerConfigurationBits;
    }

    PPU_IMR = (revision == "r0p8" ? 0x0100007A : 0x0000007A) & kInterruptMaskBits;

    drive(irq, kq::Signal::Deasserted);

    if (default_power_state_on) {
        setMode(ON);
        reportStatus();
        offRequestPending = false;
        drive(powerdown, kq::Signal::Deasserted);
    }
    reportStatus();
}

void PPUv0::onPolicyWrite()
{
    if (!offRequestPending) {
        dynamicEnabled = (PPU_PWPR & kDynamicEnable) != 0;
        setBit(PPU_PWSR, kDynamicEnable, dynamicEnabled);
    }
    switch (policy()) {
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
    setMode(ON);
    if (report)
        reportStatus();
    offRequestPending = false;
    drive(powerdown, kq::Signal::Deasserted);
    if (wakeEdge() != 0) {
        if (raiseInterrupt)
            drive(irq, kq::Signal::Asserted);
        setBit(PPU_ISR, kWakeInterrupt, true);
        setBit(PPU_ISR, kChannelOffInterrupt, false);
    }
}

void PPUv0::powerOff()
{
    PPU_PWSR = PPU_PWPR;
    reportStatus();
    offRequestPending = false;
    drive(powerdown, kq::Signal::Asserted);
    if (device_channels != 0)
        setBit(PPU_ISR, kChannelOffInterrupt, true);
    setBit(PPU_ISR, kWakeInterrupt, false);
    if (dynamicEnabled) {
        if (!(PPU_IMR & kDynamicOffInterrupt)) {
            setBit(PPU_ISR, kDynamicOffInterrupt, true);
            drive(irq, kq::Signal::Asserted);
        }
    } else if (!(PPU_IMR & kStaticOffInterrupt)) {
        setBit(PPU_ISR, kStaticOffInterrupt, true);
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
        reported = mode();
        ppuhwstat.setValueConnector(statusOf(reported));
    } while (mode() != reported);
    --reportsInProgress;
}

void PPUv0::onWakeRequest(kq::Signal::State state)
{
    const unsigned int edge = wakeEdge();
    if (state == kq::Signal::Asserted) {
        if (dynamicEnabled) {
            // A domain already ON reports again, but not while any unit's
            // report is under way: the dependency matrix answers every report
            // with a wake request to every unit, and each such re-report
            // would bring another round without end.
            const bool report = mode() != ON || reportsInProgress == 0;
            setPolicy(ON);
            powerOn(false, report);
        }
        setBit(PPU_ISR, kWakeInterrupt, edge == 1 || edge == 3);
    } else {
        setBit(PPU_ISR, kWakeInterrupt, edge == 2);
    }
    if (PPU_ISR & kWakeInterrupt)
        drive(irq, kq::Signal::Asserted);
}

void PPUv0::onStandbyWfi(kq::Signal::State state)
{
    if (state != kq::Signal::Asserted) {
        inStandby = false;
        return;
    }
    inStandby = true;
    if (offRequestPending && policy() == OFF && (!dynamicEnabled || !smpenAsserted))
        powerOff();
}

void PPUv0::updateInterruptOutput()
{
    if (PPU_ISR == 0)
        drive(irq, kq::Signal::Deasserted);
}

void PPUv0::onEdgeSensitivityWrite()
{
    if (wakeEdge() == 0)
        setBit(PPU_ISR, kWakeInterrupt, false);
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
