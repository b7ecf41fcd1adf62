// The register model of the board's synchronous serial port: words written
// to SSPDR leave at once on "txd", words arriving on "rxd" wait in an 8-entry
// receive FIFO; raw and masked interrupt status with their lines, and receive
// DMA requests. No serial timing is modelled.
#pragma once

#include "Framework/Core/Components/ClockProtocols.h"
#include "Framework/Core/Components/PeripheralProtocols.h"
#include "Framework/Core/Components/SignalProtocols.h"
#include "platform/peripherals/BusPeripheral.h"

#include <cstdint>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

class Component__TX514_SSP_TKB2 : public BusPeripheral
{
public:
    Component__TX514_SSP_TKB2(const char* name, scx::SimulationContext* context, const kq::Params& params);

    static const ComponentType& type();
    static const RegisterTable& registers();

private:
    void setSubInstanceParameters(uint32_t index, kq::Params& subParams) override;
    void bindBehaviours() override;
    void publishPorts() override;
    void wirePorts() override;
    void serialize(const char* name, cp::SerializationInterface* serializer) override;
    uint32_t unmappedRead(uint32_t offset) override;
    void unmappedWrite(uint32_t offset, uint32_t value) override;

    // A read-only identification register that reports writes as errors.
    static RegisterRow identification(const char* name, uint32_t offset, const char* description, uint32_t value);

    // The registers' side effects.
    uint32_t readData();
    void writeData(uint32_t value);
    uint32_t readStatus();
    uint32_t readMaskedStatus();
    void maskWritten();
    void reportWrite(const RegisterCall& call);
    void receive(unsigned int value);
    void interruptClear(uint32_t value);
    void requestDma(uint32_t kind);
    void ignoreResponse(unsigned int) {}

    uint32_t cr0 = 0;
    uint32_t cr1 = 0;
    uint32_t sr = 0;
    uint32_t cpsr = 0;
    uint32_t imsc = 0;
    uint32_t ris = 0;
    uint32_t mis = 0;
    uint32_t dmacr = 0;

    // The receive FIFO, whose entries a reset keeps.
    static constexpr uint32_t kFifoDepth = 8;
    uint16_t fifo[kFifoDepth] = {};
    uint32_t fifoFirst = 0;
    uint32_t fifoCount = 0;

    Signal_89 rxintr;
    Signal_89 txintr;
    Signal_89 rorintr;
    Signal_89 rtintr;
    Signal_89 intr;
    Value_89 txd;
    Value_89 rxd;
    ClockSignal_89 clkin;
    ClockSignal_89 clk;
    ClockSignal_89 clkout;
    TX718_DMAC_DmaPortProtocol_89 rx_dma_port;
    TX718_DMAC_DmaPortProtocol_89 tx_dma_port;
    pv::Bus pvbus;
};

kq::ComponentFactory* TX514_SSP_TKB2_GetFactory();

namespace MT {
using Component__TX514_SSP_TKB2 = kq::MTTwin<QXT_TKB2_Gardix_GX9_HJV_DUZ::Component__TX514_SSP_TKB2>;
} // namespace MT

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
