#include "platform/dma/TX718_DMAC.h"

#include "Framework/Core/Scheduler/ClockTimer.h"
#include "Framework/Core/Scheduler/SchedulerComponentFactory.h"
#include "pv/BusMaster.h"
#include "pv/BusSlave.h"
#include "pv/TransactionGenerator.h"

#include <vector>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

namespace {

class ParameterFilter_busslave_of_PVBusSlave_to_TX718_DMAC : public BusSlaveSizeFilter
{
};

enum SubInstance : uint32_t
{
    BusSlave = 0,
    BusMaster0 = 1,
    BusMaster1 = 2,
    Timer = 3
};

// Part number 0x718, designer 0x4B, revision 1, then the family's cell id:
// constants the debug view does not list.
std::vector<RegisterRow> identificationRows()
{
    const char* const names[] = {"PeriphID0", "PeriphID1", "PeriphID2", "PeriphID3",
                                 "CellID0",   "CellID1",   "CellID2",   "CellID3"};
    const uint32_t values[] = {0x18, 0xB7, 0x14, 0x0A, 0x0D, 0xF0, 0x05, 0xB1};
    std::vector<RegisterRow> rows;
    for (uint32_t index = 0; index < 8; ++index)
        rows.push_back(
            registerRow(names[index], 0xFE0 + 4 * index).readOnly().bits(8).resetTo(values[index]).unlisted());
    return rows;
}

} // namespace

const ComponentType& Component__TX718_DMAC::type()
{
    static const ComponentType dmac(
        {"TX718_DMAC",
         "SystemIP",
         "ZORV Vantix DMA Controller(TX718/719)",
         "11.6.36",
         "11.6.36",
         "../#0718#",
         false,
         {intParameter(0x1000002B, "fifo_size", field<&Component__TX718_DMAC::fifo_size>(),
                       "Channel FIFO size in bytes", kAnyMinimum, kAnyMaximum, 16, "16"),
          intParameter(0x1000002C, "max_transfer", field<&Component__TX718_DMAC::max_transfer>(),
                       "Largest atomic transfer", kAnyMinimum, kAnyMaximum, 256, "256"),
          boolParameter(0x1000002D, "generate_clear", field<&Component__TX718_DMAC::generate_clear>(),
                        "Generate clear response", "false"),
          intParameter(0x1000002E, "activate_delay", field<&Component__TX718_DMAC::activate_delay>(),
                       "request delay", kAnyMinimum, kAnyMaximum, 0, "0")},
         {{"busslave", &pv::PVBusSlave_GetFactory, &newFilter<ParameterFilter_busslave_of_PVBusSlave_to_TX718_DMAC>},
          {"busmaster0", &pv::PVBusMaster_GetFactory},
          {"busmaster1", &pv::PVBusMaster_GetFactory},
          {"timer", &frameworkFactory<kq::SchedulerComponentFactory0<kq::ClockTimer>>}}});
    return dmac;
}

Component__TX718_DMAC::Component__TX718_DMAC(const char* name, scx::SimulationContext* context,
                                             const kq::Params& params)
    : BusPeripheral(name, context, params, type(), ReadRule::Word, WriteRule::Word)
{
    enableCheckpoint();
    useRegisterTable(registers());
    construct();
}

template <auto Operation>
uint32_t Component__TX718_DMAC::readEngine()
{
    return (engine.*Operation)();
}

template <auto Operation>
void Component__TX718_DMAC::writeEngine(uint32_t value)
{
    (engine.*Operation)(value);
}

template <auto Operation>
uint32_t Component__TX718_DMAC::readChannel(uint32_t n)
{
    return (engine.*Operation)(n);
}

template <auto Operation>
void Component__TX718_DMAC::writeChannel(uint32_t n, uint32_t value)
{
    (engine.*Operation)(n, value);
}

template <uint32_t Bit>
uint32_t Component__TX718_DMAC::readRequests()
{
    return engine.requestingLines(Bit);
}

template <uint32_t Bit>
void Component__TX718_DMAC::writeRequests(uint32_t lineBits)
{
    engine.setSoftwareRequests(lineBits, Bit);
}

// The controller's registers, then the eight channels' at 0x100, 0x20 bytes
// apart.
const RegisterTable& Component__TX718_DMAC::registers()
{
    using DMAC = Component__TX718_DMAC;
    using Engine = TX718Controller;
    static const RegisterTable table(
        [] {
            std::vector<RegisterRow> rows = {
                registerRow("IntStatus", 0x000, "Interrupt Status (R0)")
                    .readOnly()
                    .onRead<&DMAC::readEngine<&Engine::interruptStatus>>(),
                registerRow("IntTCStatus", 0x004, "Terminal Condition Status (R0)")
                    .readOnly()
                    .onRead<&DMAC::readEngine<&Engine::terminalCountStatus>>(),
                registerRow("IntTCClear", 0x008, "Terminal Condition Clear (W0)")
                    .writeOnly()
                    .onWrite<&DMAC::writeEngine<&Engine::clearTerminalCount>>(),
                registerRow("IntErrorStatus", 0x00C, "Error Status (R0)")
                    .readOnly()
                    .onRead<&DMAC::readEngine<&Engine::errorStatus>>(),
                registerRow("IntErrClear", 0x010, "Error Status Clear (WO)")
                    .writeOnly()
                    .onWrite<&DMAC::writeEngine<&Engine::clearErrors>>(),
                registerRow("RawIntTCStatus", 0x014, "Raw TC Status")
                    .readOnly()
                    .onRead<&DMAC::readEngine<&Engine::rawTerminalCountStatus>>(),
                registerRow("RawIntErrorStatus", 0x018, "Raw Error Status")
                    .readOnly()
                    .onRead<&DMAC::readEngine<&Engine::rawErrorStatus>>(),
                registerRow("EnabledChannels", 0x01C, "Enabled Channels")
                    .readOnly()
                    .onRead<&DMAC::readEngine<&Engine::enabledChannels>>(),
                registerRow("SoftBReq", 0x020, "Software Burst Request")
                    .onRead<&DMAC::readRequests<Engine::kBurst>>()
                    .onWrite<&DMAC::writeRequests<Engine::kBurst>>(),
                registerRow("SoftSReq", 0x024, "Software Single Request")
                    .onRead<&DMAC::readRequests<Engine::kSingle>>()
                    .onWrite<&DMAC::writeRequests<Engine::kSingle>>(),
                registerRow("SoftLBReq", 0x028, "Software Last Burst Request")
                    .onRead<&DMAC::readRequests<Engine::kLastBurst>>()
                    .onWrite<&DMAC::writeRequests<Engine::kLastBurst>>(),
                registerRow("SoftLSReq", 0x02C, "Software Last Single Request")
                    .onRead<&DMAC::readRequests<Engine::kLastSingle>>()
                    .onWrite<&DMAC::writeRequests<Engine::kLastSingle>>(),
                registerRow("Configuration", 0x030, "Configuration")
                    .readWrite(0x7)
                    .onRead<&DMAC::readEngine<&Engine::getConfiguration>>()
                    .onWrite<&DMAC::writeEngine<&Engine::writeConfiguration>>(),
                registerRow("Sync", 0x034, "Synchronisation")
                    .readWrite(0xFFFF)
                    .onRead<&DMAC::readEngine<&Engine::getSync>>()
                    .onWrite<&DMAC::writeEngine<&Engine::writeSync>>()};
            const std::vector<RegisterRow> channels = registerBlock(
                Engine::kChannels, 0x20,
                {registerRow("C%uSrcAddr", 0x100, "Channel Source Address")
                     .onRead<&DMAC::readChannel<&Engine::sourceAddress>>()
                     .onWrite<&DMAC::writeChannel<&Engine::writeSourceAddress>>(),
                 registerRow("C%uDstAddr", 0x104, "Channel Dest Address")
                     .onRead<&DMAC::readChannel<&Engine::destinationAddress>>()
                     .onWrite<&DMAC::writeChannel<&Engine::writeDestinationAddress>>(),
                 // Bit 1 of a list item's address is reserved.
                 registerRow("C%uLLI", 0x108, "Channel Linked List")
                     .readWrite(~2u)
                     .onRead<&DMAC::readChannel<&Engine::link>>()
                     .onWrite<&DMAC::writeChannel<&Engine::writeLink>>(),
                 registerRow("C%uControl", 0x10C, "Channel Control")
                     .onRead<&DMAC::readChannel<&Engine::readControl>>()
                     .onWrite<&DMAC::writeChannel<&Engine::writeControl>>(),
                 registerRow("C%uConfig", 0x110, "Channel Config")
                     .onRead<&DMAC::readChannel<&Engine::readChannelConfiguration>>()
                     .onWrite<&DMAC::writeChannel<&Engine::writeChannelConfiguration>>()});
            rows.insert(rows.end(), channels.begin(), channels.end());
            return rows;
        }(),
        identificationRows());
    return table;
}

Component__TX718_DMAC::~Component__TX718_DMAC() = default;

void Component__TX718_DMAC::setSubInstanceParameters(uint32_t index, kq::Params& subParams)
{
    if (index == BusSlave)
        subParams["size"].setUInt64(0x1000);
}

void Component__TX718_DMAC::bindBehaviours()
{
    timerCallback.signal.bind<&Component__TX718_DMAC::timerSignal>(this);
    reset_in.setValue.bind<&Component__TX718_DMAC::resetIn>(this);
    for (uint32_t line = 0; line < TX718Controller::kLines; ++line)
        dma_port[line].request.bindIndexed<&Component__TX718_DMAC::request>(line, this);
}

void Component__TX718_DMAC::publishPorts()
{
    publishPort("pvbus_s", pvbus_s);
    publishPort("clk_in", clk_in);
    publishPort("reset_in", reset_in);
    publishPort("pvbus0_m", pvbus0_m);
    publishPort("pvbus1_m", pvbus1_m);
    publishPort("interr", interr);
    publishPort("intr", intr);
    publishPort("inttc", inttc);
    publishPortArray("dma_port", dma_port);
}

void Component__TX718_DMAC::wirePorts()
{
    kq::ComponentBase* master0 = subInstance<kq::ComponentBase>(BusMaster0);
    kq::ComponentBase* master1 = subInstance<kq::ComponentBase>(BusMaster1);
    kq::ComponentBase* timer = subInstance<kq::ComponentBase>(Timer);
    connectBusSlave(BusSlave, pvbus_s);
    clk_in.connectTo(*timer->findPort("clk_in"));
    timer->findPort("timer_callback")->connectTo(timerCallback);
    timerControl.connectTo(*timer->findPort("timer_control"));
    master0->findPort("pvbus_m")->connectTo(pvbus0_m);
    master1->findPort("pvbus_m")->connectTo(pvbus1_m);
    master0Control.connectTo(*master0->findPort("control"));
    master1Control.connectTo(*master1->findPort("control"));
}

void Component__TX718_DMAC::initBody()
{
    forwardInit();
    // A master the board leaves unconnected reaches nothing: its transfers fail.
    if (!pvbus0_m.doReadAccess.isUnbound()) {
        generators[TX718Controller::Master0Source].reset(master0Control.createTransactionGenerator());
        generators[TX718Controller::Master0Destination].reset(master0Control.createTransactionGenerator());
    }
    if (!pvbus1_m.doReadAccess.isUnbound()) {
        generators[TX718Controller::Master1Source].reset(master1Control.createTransactionGenerator());
        generators[TX718Controller::Master1Destination].reset(master1Control.createTransactionGenerator());
    }
    engine.setParameters(fifo_size, max_transfer, generate_clear, activate_delay);
    engine.init();
}

void Component__TX718_DMAC::resetBody(int level)
{
    forwardReset(level);
    engine.setParameters(fifo_size, max_transfer, generate_clear, activate_delay);
    engine.reset();
}

void Component__TX718_DMAC::terminateBody()
{
    for (std::unique_ptr<pv::TransactionGenerator>& generator : generators)
        generator.reset();
    forwardTerminate();
}

// ---- Inputs ------------------------------------------------------------------

void Component__TX718_DMAC::resetIn(kq::Signal::State state)
{
    if (state == kq::Signal::Asserted)
        resetBody(0);
}

void Component__TX718_DMAC::request(uint32_t line, unsigned int bits)
{
    engine.request(line, bits);
}

unsigned int Component__TX718_DMAC::timerSignal()
{
    return engine.timerSignal();
}

// ---- The engine's environment --------------------------------------------------

pv::TransactionGenerator* Component__TX718_DMAC::masterFor(TX718Controller::Generator generator, uint32_t address,
                                                            const char* access)
{
    pv::TransactionGenerator* bus = generators[generator].get();
    if (!bus) {
        const bool second = generator == TX718Controller::Master1Source || generator == TX718Controller::Master1Destination;
        messagef(kq::MessageWarning, "%s: %s of 0x%08x through %s, which is connected to nothing\n",
                 getHierarchicalName().c_str(), access, address, second ? "pvbus1_m" : "pvbus0_m");
    }
    return bus;
}

bool Component__TX718_DMAC::read(TX718Controller::Generator generator, uint32_t address, uint32_t width,
                                 uint32_t& value)
{
    pv::TransactionGenerator* bus = masterFor(generator, address, "read");
    if (!bus)
        return false;
    switch (width) {
    case 0: {
        uint8_t byte = 0;
        const bool ok = bus->read8(address, byte);
        value = byte;
        return ok;
    }
    case 1: {
        uint16_t half = 0;
        const bool ok = bus->read16(address, half);
        value = half;
        return ok;
    }
    default:
        return bus->read32(address, value);
    }
}

bool Component__TX718_DMAC::write(TX718Controller::Generator generator, uint32_t address, uint32_t width,
                                  uint32_t value)
{
    pv::TransactionGenerator* bus = masterFor(generator, address, "write");
    if (!bus)
        return false;
    switch (width) {
    case 0:
        return bus->write8(address, static_cast<uint8_t>(value));
    case 1:
        return bus->write16(address, static_cast<uint16_t>(value));
    default:
        return bus->write32(address, value);
    }
}

void Component__TX718_DMAC::setTimer(uint32_t ticks)
{
    timerControl.set(ticks);
}

void Component__TX718_DMAC::cancelTimer()
{
    timerControl.cancel();
}

bool Component__TX718_DMAC::isTimerSet()
{
    return timerControl.isSet();
}

void Component__TX718_DMAC::response(uint32_t line, uint32_t bits)
{
    if (!dma_port[line].response.isUnbound())
        dma_port[line].response(bits);
}

bool Component__TX718_DMAC::driveInterrupt(TX718Controller::Interrupt output, bool asserted)
{
    Signal_89& port = output == TX718Controller::TerminalCount ? inttc : output == TX718Controller::Error ? interr : intr;
    if (port.setValue.isUnbound())
        return false;
    port.setValue(asserted ? kq::Signal::Asserted : kq::Signal::Deasserted);
    return true;
}

kq::ComponentFactory* TX718_DMAC_GetFactory()
{
    return newGeneratedFactory<Component__TX718_DMAC>();
}

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
