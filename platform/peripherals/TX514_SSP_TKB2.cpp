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
    useRegisterTable(registers());
    construct();
}

// The status and interrupt status registers ignore writes, which the debug
// view does not show.
const RegisterTable& Component__TX514_SSP_TKB2::registers()
{
    using SSP = Component__TX514_SSP_TKB2;
    constexpr uint32_t kListedAsReadWrite = eslapi::QEDI_REG_READ_WRITE;
    constexpr uint32_t kPeriphID0 = 0xFE0;
    constexpr uint32_t kVtxID0 = 0xFF0;
    static const RegisterTable table({
        registerRow("SSPCR0", 0x000, "Control register 0").readWrite().stored<&SSP::cr0>().checkpoint("cr0"),
        registerRow("SSPCR1", 0x004, "Control register 1").readWrite().stored<&SSP::cr1>().checkpoint("cr1"),
        registerRow("SSPDR", 0x008, "FIFO data").readWrite().onRead<&SSP::readData>().onWrite<&SSP::writeData>(),
        registerRow("SSPSR", 0x00C, "Status")
            .readOnly()
            .resetTo(kTxEmpty | kTxNotFull)
            .stored<&SSP::sr>()
            .checkpoint("sr")
            .onRead<&SSP::readStatus>()
            .listedAs(kListedAsReadWrite),
        registerRow("SSPCPSR", 0x010, "Clock prescale").readWrite(0xFE).stored<&SSP::cpsr>().checkpoint("cpsr"),
        registerRow("SSPIMSC", 0x014, "Interrupt mask set/clear")
            .readWrite()
            .stored<&SSP::imsc>()
            .checkpoint("imsc")
            .afterWrite<&SSP::maskWritten>(),
        registerRow("SSPRIS", 0x018, "Raw interrupt status")
            .readOnly()
            .resetTo(kTransmit)
            .stored<&SSP::ris>()
            .checkpoint("ris")
            .listedAs(kListedAsReadWrite),
        registerRow("SSPMIS", 0x01C, "Masked interrupt status")
            .readOnly()
            .stored<&SSP::mis>()
            .checkpoint("mis")
            .onRead<&SSP::readMaskedStatus>()
            .listedAs(kListedAsReadWrite),
        registerRow("SSPICR", 0x020, "Interrupt clear")
            .writeOnly()
            .onWrite<&SSP::interruptClear>()
            .listedAs(kListedAsReadWrite),
        registerRow("SSPDMACR", 0x024, "DMA control").readWrite().stored<&SSP::dmacr>().checkpoint("dmacr"),
        identification("SSPPeriphID0", kPeriphID0, "Peripheral ID bits 7:0", kPartNumber & 0xFF),
        identification("SSPPeriphID1", kPeriphID0 + 4, "Peripheral ID bits 15:8",
                       ((kPartNumber >> 8) & 0xF) | (kDesignerCode & 0xF) << 4),
        identification("SSPPeriphID2", kPeriphID0 + 8, "Peripheral ID bits 23:16", (kDesignerCode >> 4) & 0xF),
        identification("SSPPeriphID3", kPeriphID0 + 12, "Peripheral ID bits 31:24", 0),
        identification("SSPVtxID0", kVtxID0, "Vantix ID bits 7:0", 0x0D),
        identification("SSPVtxID1", kVtxID0 + 4, "Vantix ID bits 15:8", 0xF0),
        identification("SSPVtxID2", kVtxID0 + 8, "Vantix ID bits 23:16", 0x05),
        identification("SSPVtxID3", kVtxID0 + 12, "Vantix ID bits 31:24", 0xB1),
    });
    return table;
}

RegisterRow Component__TX514_SSP_TKB2::identification(const char* name, uint32_t offset, const char* description,
                                                      uint32_t value)
{
    return registerRow(name, offset, description)
        .readOnly()
        .resetTo(value)
        .onWrite<&Component__TX514_SSP_TKB2::reportWrite>();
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

void Component__TX514_SSP_TKB2::writeData(uint32_t value)
{
    txd.setValue(value);
    sr |= kTxEmpty | kTxNotFull;
}

uint32_t Component__TX514_SSP_TKB2::readStatus()
{
    return sr | kRxNotEmpty;
}

uint32_t Component__TX514_SSP_TKB2::readMaskedStatus()
{
    mis = ris & imsc;
    return mis;
}

// Takes effect at the next event: no line is driven now.
void Component__TX514_SSP_TKB2::maskWritten()
{
    mis = ris & imsc;
}

uint32_t Component__TX514_SSP_TKB2::unmappedRead(uint32_t offset)
{
    std::printf("%s: Access(read) Error: Invalid address 0x%x\n", getName().c_str(), offset);
    return 0;
}

void Component__TX514_SSP_TKB2::unmappedWrite(uint32_t offset, uint32_t)
{
    reportWrite({offset, 0, 0});
}

void Component__TX514_SSP_TKB2::reportWrite(const RegisterCall& call)
{
    std::printf("%s: Access(write) Error: Invalid address 0x%x\n", getName().c_str(), call.offset);
}

// After the registers, the receive FIFO. The interrupt lines are not driven
// again: the processor keeps their levels.
void Component__TX514_SSP_TKB2::serialize(const char*, cp::SerializationInterface* serializer)
{
    cp::SerializationInterface& state = *serializer;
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
    // Requested whether connected or not: a receive side without its DMA is
    // a wiring fault, which the framework reports.
    rx_dma_port.request(kind);
}

kq::ComponentFactory* TX514_SSP_TKB2_GetFactory()
{
    return newGeneratedFactory<Component__TX514_SSP_TKB2>();
}

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
