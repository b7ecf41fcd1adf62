#include "platform/peripherals/TX514_SSP_TKB2.h"

#include "Framework/Core/Scheduler/ClockDivider.h"
#include "Framework/Core/Services/JSONValue.h"
#include "Framework/Core/eslapi/SerializationInterface.h"
#include "Framework/Core/Services/CheckpointArrays.h"
#include "platform/peripherals/SignalLines.h"
#include "pv/BusSlave.h"

#include <cstdio>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

namespace {

constexpr uint32_t kCR0 = 0x000;
constexpr uint32_t kCR1 = 0x004;
constexpr uint32_t kDR = 0x008;
constexpr uint32_t kSR = 0x00C;
constexpr uint32_t kCPSR = 0x010;
constexpr uint32_t kIMSC = 0x014;
constexpr uint32_t kRIS = 0x018;
constexpr uint32_t kMIS = 0x01C;
constexpr uint32_t kICR = 0x020;
constexpr uint32_t kDMACR = 0x024;
constexpr uint32_t kPeriphID0 = 0xFE0;
constexpr uint32_t kVtxID0 = 0xFF0;

// Status bits.
constexpr uint32_t kTxEmpty = 1u << 0;
constexpr uint32_t kTxNotFull = 1u << 1;
constexpr uint32_t kRxNotEmpty = 1u << 2;
constexpr uint32_t kRxFull = 1u << 3;

// Interrupt bits.
constexpr uint32_t kReceiveOverrun = 1u << 0;
constexpr uint32_t kReceiveTimeout = 1u << 1;
constexpr uint32_t kReceive = 1u << 2;
constexpr uint32_t kTransmit = 1u << 3;

constexpr uint32_t kFifoThreshold = 4;
// The part number 0x514 and the family's 8-bit designer code.
constexpr uint32_t kPartNumber = 0x514;
constexpr uint32_t kDesignerCode = 0x41;

// DMA request kinds on "rx_dma_port".
constexpr uint32_t kSingleRequest = 1;
constexpr uint32_t kBurstRequest = 2;

enum SubInstance : uint32_t
{
    kPrescaler,
    kBusSlave
};

class ParameterFilter_busslave_of_PVBusSlave_to_TX514_SSP_TKB2 : public BusSlaveSizeFilter
{
};

} // namespace

const ComponentType& Component__TX514_SSP_TKB2::type()
{
    static const ComponentType ssp(
        {"TX514_SSP_TKB2",
         "Peripheral",
         "ZORV Vantix Synchronous Serial Port(TX514)",
         "0.0.2479",
         "11.6.36",
         "../#SSP-TRM#",
         false,
         {},
         {{"prescaler", &frameworkFactory<kq::ClockDividerFactory>},
          {"busslave", &pv::PVBusSlave_GetFactory,
           &newFilter<ParameterFilter_busslave_of_PVBusSlave_to_TX514_SSP_TKB2>}}});
    return ssp;
}

Component__TX514_SSP_TKB2::Component__TX514_SSP_TKB2(const char* name, scx::SimulationContext* context,
                                                     const kq::Params& params)
    : BusPeripheral(name, context, params, type(), ReadRule::Aligned, WriteRule::Any)
{
    enableCheckpoint();
    construct();
}

void Component__TX514_SSP_TKB2::setSubInstanceParameters(uint32_t index, kq::Params& subParams)
{
    if (index == kBusSlave)
        subParams["size"].setUInt64(0x1000);
}

void Component__TX514_SSP_TKB2::bindBehaviours()
{
    rxd.setValue.bind<&Component__TX514_SSP_TKB2::receive>(this);
    rx_dma_port.response.bind<&Component__TX514_SSP_TKB2::ignoreResponse>(this);
    tx_dma_port.response.bind<&Component__TX514_SSP_TKB2::ignoreResponse>(this);
}

void Component__TX514_SSP_TKB2::publishPorts()
{
    publishPort("rxintr", rxintr);
    publishPort("txintr", txintr);
    publishPort("rorintr", rorintr);
    publishPort("rtintr", rtintr);
    publishPort("intr", intr);
    publishPort("txd", txd);
    publishPort("rxd", rxd);
    publishPort("clkin", clkin);
    publishPort("clk", clk);
    publishPort("clkout", clkout);
    publishPort("rx_dma_port", rx_dma_port);
    publishPort("tx_dma_port", tx_dma_port);
    publishPort("pvbus", pvbus);
}

void Component__TX514_SSP_TKB2::wirePorts()
{
    connectBusSlave(kBusSlave, pvbus);
    clk.connectTo(subInstancePort(kPrescaler, "clk_in"));
    subInstancePort(kPrescaler, "clk_out").connectTo(clkout);
}

void Component__TX514_SSP_TKB2::clearRegisterState()
{
    cr0 = cr1 = sr = cpsr = imsc = ris = mis = dmacr = 0;
}

void Component__TX514_SSP_TKB2::initBody()
{
    forwardInit();
    periphId[0] = kPartNumber & 0xFF;
    periphId[1] = static_cast<uint8_t>(((kPartNumber >> 8) & 0xF) | (kDesignerCode & 0xF) << 4);
    periphId[2] = (kDesignerCode >> 4) & 0xF;
    periphId[3] = 0;
}

void Component__TX514_SSP_TKB2::resetBody(int level)
{
    forwardReset(level);
    // The receive FIFO keeps its entries.
    sr = kTxEmpty | kTxNotFull;
    ris = kTransmit;
}

void Component__TX514_SSP_TKB2::describeRegisters(std::vector<DebugRegister>& registers)
{
    const struct
    {
        const char* name;
        uint32_t offset;
        const char* description;
        uint32_t* storage;
    } table[] = {{"SSPCR0", kCR0, "Control register 0", &cr0},
                 {"SSPCR1", kCR1, "Control register 1", &cr1},
                 {"SSPDR", kDR, "FIFO data", nullptr},
                 {"SSPSR", kSR, "Status", &sr},
                 {"SSPCPSR", kCPSR, "Clock prescale", &cpsr},
                 {"SSPIMSC", kIMSC, "Interrupt mask set/clear", &imsc},
                 {"SSPRIS", kRIS, "Raw interrupt status", &ris},
                 {"SSPMIS", kMIS, "Masked interrupt status", &mis},
                 {"SSPICR", kICR, "Interrupt clear", nullptr},
                 {"SSPDMACR", kDMACR, "DMA control", &dmacr}};
    for (const auto& entry : table)
        registers.push_back({entry.name, entry.offset, 32, entry.description, eslapi::QEDI_REG_READ_WRITE,
                             eslapi::QEDI_REGTYPE_HEX, entry.storage});
    const char* const identification[] = {"SSPPeriphID0", "SSPPeriphID1", "SSPPeriphID2", "SSPPeriphID3",
                                          "SSPVtxID0",    "SSPVtxID1",    "SSPVtxID2",    "SSPVtxID3"};
    const char* const descriptions[] = {"Peripheral ID bits 7:0", "Peripheral ID bits 15:8",
                                        "Peripheral ID bits 23:16", "Peripheral ID bits 31:24",
                                        "Vantix ID bits 7:0",     "Vantix ID bits 15:8",
                                        "Vantix ID bits 23:16",   "Vantix ID bits 31:24"};
    for (uint32_t i = 0; i < 8; ++i)
        registers.push_back({identification[i], kPeriphID0 + 4 * i, 32, descriptions[i], eslapi::QEDI_REG_READ_ONLY,
                             eslapi::QEDI_REGTYPE_HEX});
}

uint32_t Component__TX514_SSP_TKB2::readRegister(uint32_t offset)
{
    switch (offset) {
    case kCR0: return cr0;
    case kCR1: return cr1;
    case kDR: return readData();
    case kSR: return sr | kRxNotEmpty;
    case kCPSR: return cpsr;
    case kIMSC: return imsc;
    case kRIS: return ris;
    case kMIS:
        mis = ris & imsc;
        return mis;
    case kICR: return 0;
    case kDMACR: return dmacr;
    case kPeriphID0:
    case kPeriphID0 + 4:
    case kPeriphID0 + 8:
    case kPeriphID0 + 12: return periphId[(offset - kPeriphID0) / 4];
    case kVtxID0: return 0x0D;
    case kVtxID0 + 4: return 0xF0;
    case kVtxID0 + 8: return 0x05;
    case kVtxID0 + 12: return 0xB1;
    default: break;
    }
    std::printf("%s: Access(read) Error: Invalid address 0x%x\n", getName().c_str(), offset);
    return 0;
}

void Component__TX514_SSP_TKB2::writeRegister(uint32_t offset, uint32_t value)
{
    switch (offset) {
    case kCR0: cr0 = value; break;
    case kCR1: cr1 = value; break;
    case kDR:
        txd.setValue(value);
        sr |= kTxEmpty | kTxNotFull;
        break;
    case kSR:
    case kRIS:
    case kMIS: break;
    case kCPSR: cpsr = value & 0xFE; break;
    case kIMSC:
        // Takes effect at the next event: no line is driven now.
        imsc = value;
        mis = ris & imsc;
        break;
    case kICR: interruptClear(value); break;
    case kDMACR: dmacr = value; break;
    default: std::printf("%s: Access(write) Error: Invalid address 0x%x\n", getName().c_str(), offset); break;
    }
}

// The registers and the receive FIFO. The interrupt lines are not driven
// again: the processor keeps their levels.
void Component__TX514_SSP_TKB2::serialize(const char*, cp::SerializationInterface* serializer)
{
    cp::SerializationInterface& state = *serializer;
    state.field("cr0", cr0);
    state.field("cr1", cr1);
    state.field("sr", sr);
    state.field("cpsr", cpsr);
    state.field("imsc", imsc);
    state.field("ris", ris);
    state.field("mis", mis);
    state.field("dmacr", dmacr);
    state.field("fifo_first", fifoFirst);
    state.field("fifo_count", fifoCount);
    cp::serializeArray(state, "fifo", fifo);
    if (!state.is_saving() && (fifoFirst >= kFifoDepth || fifoCount > kFifoDepth))
        throw kq::JSONValue::SerializationException("serial port FIFO out of range");
}

uint32_t Component__TX514_SSP_TKB2::readData()
{
    uint32_t value = 0;
    if (fifoCount != 0) {
        value = fifo[fifoFirst];
        fifoFirst = (fifoFirst + 1) % kFifoDepth;
        --fifoCount;
    }
    sr = fifoCount != 0 ? sr | kRxNotEmpty : sr & ~kRxNotEmpty;
    if (fifoCount <= kFifoThreshold) {
        ris |= kReceive;
        mis = ris & imsc;
        if (mis & kReceive) {
            driveLine(rxintr, kq::Signal::Asserted);
            driveLine(intr, kq::Signal::Asserted);
        }
        requestDma(kSingleRequest);
    } else {
        requestDma(kBurstRequest);
    }
    return value;
}

void Component__TX514_SSP_TKB2::receive(unsigned int value)
{
    if (fifoCount == kFifoDepth) {
        // The word is lost.
        ris |= kReceiveOverrun;
        mis = ris & imsc;
        if (mis & kReceiveOverrun) {
            driveLine(rorintr, kq::Signal::Asserted);
            driveLine(intr, kq::Signal::Asserted);
        }
        return;
    }
    fifo[(fifoFirst + fifoCount) % kFifoDepth] = static_cast<uint16_t>(value);
    ++fifoCount;
    sr |= kRxNotEmpty;
    sr = fifoCount == kFifoDepth ? sr | kRxFull : sr & ~kRxFull;
    requestDma(fifoCount < kFifoThreshold ? kSingleRequest : kBurstRequest);
}

void Component__TX514_SSP_TKB2::interruptClear(uint32_t value)
{
    // The lines are released; RIS keeps its bits until reset.
    if (value & kReceiveTimeout) {
        driveLine(rtintr, kq::Signal::Deasserted);
        driveLine(intr, kq::Signal::Deasserted);
    }
    if (value & kReceiveOverrun) {
        driveLine(rorintr, kq::Signal::Deasserted);
        driveLine(intr, kq::Signal::Deasserted);
    }
}

void Component__TX514_SSP_TKB2::requestDma(uint32_t kind)
{
    if (!rx_dma_port.request.isUnbound())
        rx_dma_port.request(kind);
}

kq::ComponentFactory* TX514_SSP_TKB2_GetFactory()
{
    return newGeneratedFactory<Component__TX514_SSP_TKB2>();
}

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
