#include "platform/dma/TX718_DMAC.h"

#include "Framework/Core/Scheduler/ClockTimer.h"
#include "Framework/Core/Scheduler/SchedulerComponentFactory.h"
#include "pv/BusMaster.h"
#include "pv/BusSlave.h"
#include "pv/TransactionGenerator.h"

#include <string>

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

struct RegisterName
{
    const char* name;
    uint32_t offset;
    uint32_t attribute;
    const char* description;
};

const RegisterName kControllerRegisters[] = {
    {"IntStatus", 0x000, eslapi::QEDI_REG_READ_ONLY, "Interrupt Status (R0)"},
    {"IntTCStatus", 0x004, eslapi::QEDI_REG_READ_ONLY, "Terminal Condition Status (R0)"},
    {"IntTCClear", 0x008, eslapi::QEDI_REG_WRITE_ONLY, "Terminal Condition Clear (W0)"},
    {"IntErrorStatus", 0x00C, eslapi::QEDI_REG_READ_ONLY, "Error Status (R0)"},
    {"IntErrClear", 0x010, eslapi::QEDI_REG_WRITE_ONLY, "Error Status Clear (WO)"},
    {"RawIntTCStatus", 0x014, eslapi::QEDI_REG_READ_ONLY, "Raw TC Status"},
    {"RawIntErrorStatus", 0x018, eslapi::QEDI_REG_READ_ONLY, "Raw Error Status"},
    {"EnabledChannels", 0x01C, eslapi::QEDI_REG_READ_ONLY, "Enabled Channels"},
    {"SoftBReq", 0x020, eslapi::QEDI_REG_READ_WRITE, "Software Burst Request"},
    {"SoftSReq", 0x024, eslapi::QEDI_REG_READ_WRITE, "Software Single Request"},
    {"SoftLBReq", 0x028, eslapi::QEDI_REG_READ_WRITE, "Software Last Burst Request"},
    {"SoftLSReq", 0x02C, eslapi::QEDI_REG_READ_WRITE, "Software Last Single Request"},
    {"Configuration", 0x030, eslapi::QEDI_REG_READ_WRITE, "Configuration"},
    {"Sync", 0x034, eslapi::QEDI_REG_READ_WRITE, "Synchronisation"},
};

const RegisterName kChannelRegisters[] = {
    {"SrcAddr", 0x00, eslapi::QEDI_REG_READ_WRITE, "Channel Source Address"},
    {"DstAddr", 0x04, eslapi::QEDI_REG_READ_WRITE, "Channel Dest Address"},
    {"LLI", 0x08, eslapi::QEDI_REG_READ_WRITE, "Channel Linked List"},
    {"Control", 0x0C, eslapi::QEDI_REG_READ_WRITE, "Channel Control"},
    {"Config", 0x10, eslapi::QEDI_REG_READ_WRITE, "Channel Config"},
};

// "C0SrcAddr" to "C7Config", made once for the process.
const std::vector<std::string>& channelRegisterNames()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (uint32_t n = 0; n < TX718Controller::kChannels; ++n)
            for (const RegisterName& entry : kChannelRegisters)
                all.push_back("C" + std::to_string(n) + entry.name);
        return all;
    }();
    return names;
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
    : GeneratedComponent(name, context, params, type())
{
    enableCheckpoint();
    construct();
}

Component__TX718_DMAC::~Component__TX718_DMAC() = default;

void Component__TX718_DMAC::setSubInstanceParameters(uint32_t index, kq::Params& subParams)
{
    if (index == BusSlave)
        subParams["size"].setUInt64(0x1000);
}

void Component__TX718_DMAC::bindBehaviours()
{
    device.read.bind<&Component__TX718_DMAC::registerRead>(this);
    device.write.bind<&Component__TX718_DMAC::registerWrite>(this);
    device.debugRead.bind<&Component__TX718_DMAC::registerDebugRead>(this);
    device.debugWrite.bind<&Component__TX718_DMAC::registerDebugWrite>(this);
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
    kq::ComponentBase* busSlave = subInstance<kq::ComponentBase>(BusSlave);
    kq::ComponentBase* master0 = subInstance<kq::ComponentBase>(BusMaster0);
    kq::ComponentBase* master1 = subInstance<kq::ComponentBase>(BusMaster1);
    kq::ComponentBase* timer = subInstance<kq::ComponentBase>(Timer);
    pvbus_s.connectTo(*busSlave->findPort("pvbus_s"));
    busSlave->findPort("device")->connectTo(device);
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

void Component__TX718_DMAC::describeRegisters(std::vector<DebugRegister>& registers)
{
    for (const RegisterName& entry : kControllerRegisters)
        registers.push_back({entry.name, entry.offset, 32, entry.description, entry.attribute});
    const std::vector<std::string>& names = channelRegisterNames();
    for (uint32_t n = 0; n < TX718Controller::kChannels; ++n) {
        for (uint32_t r = 0; r < 5; ++r) {
            const RegisterName& entry = kChannelRegisters[r];
            registers.push_back({names[n * 5 + r].c_str(), 0x100 + 0x20 * n + entry.offset, 32, entry.description,
                                 entry.attribute});
        }
    }
}

uint32_t Component__TX718_DMAC::readDebugRegister(uint32_t id, uint64_t& value)
{
    value = engine.readRegister(id);
    return 0;
}

uint32_t Component__TX718_DMAC::writeDebugRegister(uint32_t id, uint64_t value)
{
    engine.writeRegister(id, static_cast<uint32_t>(value));
    return 0;
}

// ---- Inputs ------------------------------------------------------------------

pv::Tx_Result Component__TX718_DMAC::registerRead(pv::ReadTransaction transaction)
{
    if (transaction.getAccessWidthCode() != 2 || transaction.getAddress() % 4 != 0)
        return pv::Tx_Result::ABORT;
    return transaction.setReturnData32(engine.readRegister(static_cast<uint32_t>(transaction.getAddress())));
}

pv::Tx_Result Component__TX718_DMAC::registerWrite(pv::WriteTransaction transaction)
{
    if (transaction.getAccessWidthCode() != 2 || transaction.getAddress() % 4 != 0)
        return pv::Tx_Result::ABORT;
    engine.writeRegister(static_cast<uint32_t>(transaction.getAddress()), transaction.getData32());
    return pv::Tx_Result::OK;
}

pv::Tx_Result Component__TX718_DMAC::registerDebugRead(pv::ReadTransaction transaction)
{
    return device.read(transaction);
}

pv::Tx_Result Component__TX718_DMAC::registerDebugWrite(pv::WriteTransaction transaction)
{
    return device.write(transaction);
}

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
