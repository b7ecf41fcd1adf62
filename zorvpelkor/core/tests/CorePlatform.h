// A small platform for the core component, built the way the platform program
// builds one: the core comes from zorvpelkor.so through dlopen and its factory,
// on the real SystemC kernel and scheduler, with the framework's clocks, a bus
// decoder with two RAMs, a ROM, a RAM that serves only Secure accesses and a
// test device, signal sources and sinks on every line, and the control behaviours
// "quit" and "message" bound here.
#pragma once

#include "zorvpelkor/core/CoreModelInterface.h"

#include "Framework/Core/Components/ComponentBase.h"
#include "Framework/Core/Components/BuiltinProtocols.h"
#include "Framework/Core/Components/ComponentWithPorts.h"
#include "Framework/Core/Debug/QEDIExecutionControlProtocolNimbrel.h"
#include "Framework/Core/Debug/SimExecutionControlProtocolNimbrel.h"
#include "Framework/Core/Components/Params.h"
#include "Framework/Core/Components/PeripheralProtocols.h"
#include "Framework/Core/Components/SignalProtocols.h"
#include "Framework/Core/Scheduler/ClockDivider.h"
#include "Framework/Core/Scheduler/MasterClock.h"
#include "Framework/Core/Scheduler/tests/SchedulerTestSupport.h"
#include "Framework/Core/eslapi/QEDI.h"
#include "pv/Bus.h"
#include "pv/BusDecoder.h"
#include "pv/BusSlave.h"
#include "pv/PVBusMapper.h"

#include <systemc>
#include <tlm>

#include <dlfcn.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace core_test {

using kq::Signal;
using QXT_TKB2_Gardix_GX9_HJV_DUZ::Signal_89;

inline std::string firmware(const std::string& name) { return std::string(PELKOR_FIRMWARE_DIR) + "/" + name + ".elf"; }

// The library, loaded once per process and never unloaded, as the loader does.
struct CoreLibrary
{
    CoreLibrary()
    {
        handle = dlopen(CORE_MODEL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            throw std::runtime_error(dlerror());
        getVersion = reinterpret_cast<GetPelkorVersionFunction>(dlsym(handle, pelkor::kGetPelkorVersionSymbol));
        makeFactory = reinterpret_cast<MakeCpuFactoryFunction>(dlsym(handle, pelkor::kMakeCpuFactorySymbol));
    }

    void* handle = nullptr;
    GetPelkorVersionFunction getVersion = nullptr;
    MakeCpuFactoryFunction makeFactory = nullptr;
};

// At 0x40000000: a transmit register (each write adds a character to the
// output), a timer that raises its interrupt line that many microseconds
// after a write, and a register that lowers the line again.
class TestDevice
{
public:
    TestDevice(kq::v1_scheduler::SchedulerInterfaceForComponents& scheduler)
        : timerCallback([this] {
              irq.setValue(Signal::Asserted);
              return uint64_t(0);
          }),
          timer(scheduler.createTimer("test device timer", &timerCallback)), scheduler(scheduler)
    {
        device.read.bind<&TestDevice::read>(this);
        device.write.bind<&TestDevice::write>(this);
        device.debugRead.bind<&TestDevice::read>(this);
        device.debugWrite.bind<&TestDevice::write>(this);
    }

    pv::Tx_Result read(pv::ReadTransaction transaction)
    {
        if (transaction.getAddress() != 0xC)
            return transaction.setReturnData32(0);
        scratchReads.push_back({scratch, *transaction.getAttributes()});
        return transaction.setReturnData32(scratch);
    }

    pv::Tx_Result write(pv::WriteTransaction transaction)
    {
        uint32_t value = transaction.getData32();
        switch (transaction.getAddress()) {
        case 0x0: output += static_cast<char>(value); break;
        case 0x4: timer->set(value * 1000000ull); break;
        case 0x8: irq.setValue(Signal::Deasserted); break;
        case 0xC:
            scratch = value;
            scratchWrites.push_back({value, *transaction.getAttributes()});
            break;
        default: return pv::Tx_Result::ABORT;
        }
        return pv::Tx_Result::OK;
    }

    pv::Device device;
    Signal_89 irq;
    std::string output;
    // The scratch register at 0xC and its accesses: the value and attributes.
    struct ScratchAccess
    {
        uint32_t value;
        pv::TransactionAttributes attributes;
    };
    uint32_t scratch = 0;
    std::vector<ScratchAccess> scratchReads;
    std::vector<ScratchAccess> scratchWrites;

private:
    kq_test::LambdaTimerCallback timerCallback;
    std::unique_ptr<kq::v1_scheduler::Timer> timer;
    kq::v1_scheduler::SchedulerInterfaceForComponents& scheduler;
};

// In front of the guarded RAM: lets Secure accesses through and aborts
// Non-secure ones, as a memory protection controller does, and counts both;
// lets debug accesses through and counts them apart.
class SecureOnlyGate
{
public:
    SecureOnlyGate() { control.remap.bind<&SecureOnlyGate::remap>(this); }

    uint32_t remap(pv::RemapRequest& request)
    {
        if (request.attributes.isDebug()) {
            ++debugPassed;
            return 0;
        }
        if (request.attributes.isNonSecure()) {
            ++refused;
            return pv::RemapRequest::Abort;
        }
        ++passed;
        return 0;
    }

    pv::PVBusMapperControl control;
    int passed = 0;
    int refused = 0;
    int debugPassed = 0;
};

// The simulation engine as the core's debug view sees it: "qediExec" answers
// run and the execution mode, "simExec" stops the simulation the way the
// engine does, through the scheduler.
class TestEngine : public kq::ComponentWithPorts
{
public:
    explicit TestEngine(kq::v1_scheduler::SchedulerInterfaceForComponents& scheduler)
        : kq::ComponentWithPorts("engine"), scheduler(scheduler)
    {
        qediExec.run.bind<&TestEngine::run>(this);
        qediExec.getExecMode.bind<&TestEngine::getExecMode>(this);
        simExec.stop.bind<&TestEngine::stop>(this);
        publishPeerPort("qediExec", &qediExec);
        publishPeerPort("simExec", &simExec);
    }

    eslapi::QEDIReturn_t run()
    {
        ++runs;
        return eslapi::QEDI_STATUS_OK;
    }
    uint32_t getExecMode() { return execMode; }
    void stop()
    {
        ++stops;
        scheduler.stopRequest();
    }

    kq::QEDIExecutionControlProtocolNimbrel qediExec;
    kq::SimExecutionControlProtocolNimbrel simExec;
    kq::v1_scheduler::SchedulerInterfaceForComponents& scheduler;
    uint32_t execMode = eslapi::QEDI_EXECMODE_Stop;
    int runs = 0;
    int stops = 0;
};

// The test scheduler's simulation, with the engine stand-in as its engine.
class PlatformSimulation : public kq_test::TestSimulation
{
public:
    PlatformSimulation() : engine(*scheduler) {}
    // The engine lives above the core's library, which sees it only as this pointer.
    scx::SimulationEngine* getSimulationEngine() override
    {
        return reinterpret_cast<scx::SimulationEngine*>(static_cast<kq::ComponentBase*>(&engine));
    }

    TestEngine engine;
};

class CorePlatform
{
public:
    static constexpr uint64_t kPicosecondsPerCycle = 40000; // 25 MHz

    explicit CorePlatform(const kq::Params& params = kq::Params())
    {
        setenv("QUARN_DISABLE_TA", "1", 0);
        sim = std::make_unique<PlatformSimulation>();
        tlm::tlm_global_quantum::instance().set(sc_core::sc_time(100, sc_core::SC_US));
        sim->scheduler->setMinSyncLatency(1000000);

        static CoreLibrary library;
        pelkor::CoreFactory* factory = nullptr;
        std::string error;
        if (library.makeFactory("ZORV_GX9", &factory, &error) != 0)
            throw std::runtime_error(error);
        std::string name = "Top:zorvgx9ct";
        if (factory->instantiate(&core, &name, sim.get(), &params, &error) != 0)
            throw std::runtime_error(error);
        factory->destroy(1);

        masterClock = std::make_unique<kq::MasterClock>("Top:masterclock", sim.get());
        coreClock = std::make_unique<kq::ClockDivider>("Top:clk25Mhz", sim.get(), 25000000, 1);
        referenceClock = std::make_unique<kq::ClockDivider>("Top:clk25khz", sim.get(), 25000, 1);
        connect(*masterClock, "clk_out", *coreClock, "clk_in");
        connect(*coreClock, "clk_out", *core, "clk_in");
        connect(*masterClock, "clk_out", *referenceClock, "clk_in");
        connect(*referenceClock, "clk_out", *core, "stclk");

        decoder = std::make_unique<pv::BusDecoder>("Top:decoder");
        codeRam.reset(pv::createBusSlave("Top:code", sim.get(), 0x400000, 3));
        dataRam.reset(pv::createBusSlave("Top:data", sim.get(), 0x400000, 3));
        deviceSlave.reset(pv::createBusSlave("Top:device", sim.get(), 0x1000, 2));
        guardedRam.reset(pv::createBusSlave("Top:guarded", sim.get(), 0x10000, 3));
        rom.reset(pv::createBusSlave("Top:rom", sim.get(), 0x2000, 3));
        guard = std::make_unique<pv::PVBusMapper<1, 1>>("Top:guard", sim.get(), kq::Params());
        codeRam->setAccess(0, 0, pv::ACCESSTYPE_RW, pv::ACCESSMODE_MEMORY);
        dataRam->setAccess(0, 0, pv::ACCESSTYPE_RW, pv::ACCESSMODE_MEMORY);
        deviceSlave->setAccess(0, 0, pv::ACCESSTYPE_RW, pv::ACCESSMODE_DEVICE);
        guardedRam->setAccess(0, 0, pv::ACCESSTYPE_RW, pv::ACCESSMODE_MEMORY);
        rom->setAccess(0, 0, pv::ACCESSTYPE_READ, pv::ACCESSMODE_MEMORY);
        rom->setAccess(0, 0, pv::ACCESSTYPE_WRITE, pv::ACCESSMODE_ABORT);
        core->findPort("pvbus_m")->connectTo(decoder->pvbus_s);
        decoder->mapRange(0x00000000, 0x003FFFFF, 0, 0)->connectTo(codeRam->pvbus_s);
        decoder->mapRange(0x10000000, 0x10001FFF, 0, 0)->connectTo(rom->pvbus_s);
        decoder->mapRange(0x20000000, 0x203FFFFF, 0, 0)->connectTo(dataRam->pvbus_s);
        decoder->mapRange(0x30000000, 0x3000FFFF, 0, 0)->connectTo(*guard->findPort("pvbus_s"));
        guard->findPort("pvbus_m")->connectTo(guardedRam->pvbus_s);
        guard->control.connectTo(gate.control);
        decoder->mapRange(0x40000000, 0x40000FFF, 0, 0)->connectTo(deviceSlave->pvbus_s);
        device = std::make_unique<TestDevice>(*sim->scheduler);
        deviceSlave->device.connectTo(device->device);

        for (int line = 0; line < 16; ++line)
            if (line != 3)
                lines[line].connectTo(*core->findPort("intisr", line));
        device->irq.connectTo(*core->findPort("intisr", 3));
        nmi.connectTo(*core->findPort("intnmi"));
        poreset.connectTo(*core->findPort("poreset"));
        sysreset.connectTo(*core->findPort("sysreset"));
        core->findPort("lockup")->connectTo(lockup);
        core->findPort("sysresetreq")->connectTo(sysresetreq);
        core->findPort("ticks")->connectTo(ticks);
        lockup.setValue.bind<&CorePlatform::lockupChanged>(this);
        sysresetreq.setValue.bind<&CorePlatform::resetRequestChanged>(this);

        control.quit.bind<&CorePlatform::quit>(this);
        control.message.bind<&CorePlatform::message>(this);
        control.connectTo(*core->findPort("$control"));
    }

    ~CorePlatform()
    {
        delete core;
    }

    static void connect(kq::ComponentBase& from, const char* fromPort, kq::ComponentBase& to, const char* toPort)
    {
        from.findPort(fromPort)->connectTo(*to.findPort(toPort));
    }

    // The lifecycle as the program drives it, up to the start of the run.
    void start(const std::string& image)
    {
        // Like the top, only behaviours the core binds.
        if (!control.configure.isUnbound())
            control.configure(kq::Params());
        if (!control.init.isUnbound())
            control.init();
        if (!control.interconnect.isUnbound())
            control.interconnect();
        control.populateQEDIMap(qediMap, "Top.");
        control.reset(0);
        if (!image.empty())
            control.loadApplicationFile(image);
    }

    eslapi::QEDI& view()
    {
        return *static_cast<eslapi::QEDI*>(qediMap.at("Top.zorvgx9ct"));
    }

    // Runs until the time has passed or the simulation pauses at a stop.
    void run(uint64_t microseconds) { sc_core::sc_start(sc_core::sc_time(double(microseconds), sc_core::SC_US)); }

    uint64_t now() const { return sc_core::sc_time_stamp().value(); }

    void pulse(Signal_89& line)
    {
        line.setValue(Signal::Asserted);
        line.setValue(Signal::Deasserted);
    }

    void quit()
    {
        ++quits;
        // As the engine does: the run ends, here by a stop that can be resumed.
        sim->scheduler->stopRequest();
    }

    void message(const std::string& text, int level) { messages.push_back({text, level}); }
    void lockupChanged(Signal::State state) { lockupStates.push_back(state); }

    void resetRequestChanged(Signal::State state)
    {
        resetRequests.push_back(state);
        // As the board does: a warm reset pulse, inside the core's own call.
        if (state == Signal::Asserted && pulseOnResetRequest)
            pulse(sysreset);
    }

    std::unique_ptr<PlatformSimulation> sim;
    kq::ComponentBase* core = nullptr;
    std::unique_ptr<kq::MasterClock> masterClock;
    std::unique_ptr<kq::ClockDivider> coreClock;
    std::unique_ptr<kq::ClockDivider> referenceClock;
    std::unique_ptr<pv::BusDecoder> decoder;
    std::unique_ptr<pv::BusSlave> codeRam;
    std::unique_ptr<pv::BusSlave> dataRam;
    std::unique_ptr<pv::BusSlave> deviceSlave;
    SecureOnlyGate gate;
    std::unique_ptr<pv::BusSlave> guardedRam;
    std::unique_ptr<pv::BusSlave> rom;
    std::unique_ptr<pv::PVBusMapper<1, 1>> guard;
    std::unique_ptr<TestDevice> device;
    Signal_89 lines[16];
    Signal_89 nmi;
    Signal_89 poreset;
    Signal_89 sysreset;
    Signal_89 lockup;
    Signal_89 sysresetreq;
    QXT_TKB2_Gardix_GX9_HJV_DUZ::InstructionCount_89 ticks;
    QXT_TKB2_Gardix_GX9_HJV_DUZ::Builtin__ControlProtocol_89 control;
    std::map<std::string, eslapi::CAInterface*> qediMap;

    bool pulseOnResetRequest = true;
    int quits = 0;
    std::vector<std::pair<std::string, int>> messages;
    std::vector<Signal::State> lockupStates;
    std::vector<Signal::State> resetRequests;
};

} // namespace core_test
