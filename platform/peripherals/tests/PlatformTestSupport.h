// Test benches for generated platform components on the real scheduler: the
// parent's control port, a bus master on the component's bus port, clocks,
// signal probes, and the engine's end of the debug view.
#pragma once

#include "Framework/Core/Components/KQControlProtocol.h"
#include "Framework/Core/Components/SignalProtocols.h"
#include "Framework/Core/Debug/QEDIBase.h"
#include "Framework/Core/Debug/SimExecutionControlProtocolNimbrel.h"
#include "Framework/Core/Scheduler/ClockDivider.h"
#include "Framework/Core/Scheduler/MasterClock.h"
#include "Framework/Core/Scheduler/tests/SchedulerTestSupport.h"
#include "Framework/Core/Services/CheckpointInterface.h"
#include "Framework/Core/Services/SCXStreamInterface.h"
#include "Framework/Core/Services/tests/CheckpointTestSupport.h"
#include "platform/peripherals/GeneratedComponent.h"
#include "pv/BusMaster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace platform_test {

using kq_test::now;

// Runs the simulation for the ticks, up to and including the events at the
// end time.
inline void runFor(uint64_t ticks)
{
    kq_test::runFor(ticks);
    sc_core::sc_start(sc_core::SC_ZERO_TIME);
}

// The parent's end of a component's "$control", recording the messages that
// come up.
struct Parent
{
    kq::KQControlProtocol port;
    std::vector<std::pair<std::string, int>> messages;

    explicit Parent(kq::ComponentBase& child)
    {
        port.message.bind<&Parent::onMessage>(this);
        port.connectTo(*child.findPort("$control"));
    }
    void onMessage(const std::string& text, int level) { messages.emplace_back(text, level); }
    // configure, init and a reset, as the simulation starts a component.
    void start()
    {
        port.configure(kq::Params());
        port.init();
        port.reset(0);
    }
};

// A line's events: (time, state) of every setValue that reached it.
struct SignalProbe
{
    QXT_TKB2_Gardix_GX9_HJV_DUZ::Signal_89 port;
    std::vector<std::pair<uint64_t, uint32_t>> events;

    SignalProbe() { port.setValue.bind<&SignalProbe::onValue>(this); }
    void onValue(kq::Signal::State state) { events.emplace_back(now(), state); }
    void attach(kq::ComponentBase& component, const std::string& name) { port.connectTo(*component.findPort(name)); }
    void attach(kq::ComponentBase& component, const std::string& name, int index)
    {
        port.connectTo(*component.findPort(name, index));
    }
    std::vector<uint32_t> states() const
    {
        std::vector<uint32_t> result;
        for (const auto& event : events)
            result.push_back(event.second);
        return result;
    }
    std::vector<uint64_t> times() const
    {
        std::vector<uint64_t> result;
        for (const auto& event : events)
            result.push_back(event.first);
        return result;
    }
    // The state it was last driven to; deasserted when never driven.
    uint32_t level() const { return events.empty() ? kq::Signal::Deasserted : events.back().second; }
};

// A bus master whose accesses reach a component's bus port.
class BusDriver
{
public:
    BusDriver(scx::SimulationContext* context, kq::Port& bus) : master("test:master", context)
    {
        master.pvbus_m.connectTo(bus);
        generator.reset(master.createTransactionGenerator());
    }

    uint32_t read(uint64_t address)
    {
        uint32_t value = 0xDEADBEEF;
        EXPECT_TRUE(generator->read32(address, value)) << std::hex << address;
        return value;
    }
    void write(uint64_t address, uint32_t value) { EXPECT_TRUE(generator->write32(address, value)) << std::hex << address; }

    pv::BusMaster master;
    std::unique_ptr<pv::TransactionGenerator> generator;
};

// One access of a table of off-the-board cases, and what the framework
// reports of the calls it makes on standard error; the connectors' dumps on
// standard output are dropped.
struct ReportedAccess
{
    uint32_t offset;
    bool write;
    std::string reported;
};

inline void expectReports(BusDriver& bus, const ReportedAccess& access, uint32_t value)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    if (access.write)
        bus.write(access.offset, value);
    else
        bus.read(access.offset);
    const std::string reported = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(access.reported, reported) << std::hex << access.offset << " write " << access.write;
}

// A clock of the given frequency, made from the 1 Hz master clock.
class TestClock
{
public:
    TestClock(scx::SimulationContext* context, uint64_t hz)
        : master("test:master_clock", context), divider("test:clock", context, hz, 1)
    {
        master.findPort("clk_out")->connectTo(*divider.findPort("clk_in"));
    }
    void drive(kq::ComponentBase& component, const std::string& port)
    {
        divider.findPort("clk_out")->connectTo(*component.findPort(port));
    }

    kq::MasterClock master;
    kq::ClockDivider divider;
};

// A component's checkpoint, which the engine finds through its debug view.
inline cp::CheckpointInterface& checkpointOf(eslapi::CAInterface& view)
{
    return *static_cast<cp::CheckpointInterface*>(view.ObtainInterface(cp::CheckpointInterface::IFNAME(), 0, nullptr));
}

inline cp::CheckpointInterface& checkpointOf(QXT_TKB2_Gardix_GX9_HJV_DUZ::GeneratedComponent& component)
{
    return checkpointOf(*component.getDebugView());
}

// The engine's end of a debug view: counts its stop and shutdown requests.
struct EngineProbe
{
    kq::SimExecutionControlProtocolNimbrel port;
    int stops = 0;
    int shutdowns = 0;

    EngineProbe()
    {
        port.stop.bind<&EngineProbe::onStop>(this);
        port.simShutdown.bind<&EngineProbe::onShutdown>(this);
    }
    void attach(kq::QEDIBase& view) { view.getSimulationControlPort().connectTo(port); }
    void onStop() { ++stops; }
    void onShutdown() { ++shutdowns; }
};

// A component made through its exported factory function.
template <class Component>
std::unique_ptr<Component> make(kq::ComponentFactory* (*getFactory)(), scx::SimulationContext* context,
                                 const kq::Params& params = kq::Params(), const char* name = "board:dut")
{
    struct Release
    {
        void operator()(kq::ComponentFactory* factory) const { factory->release(); }
    };
    std::unique_ptr<kq::ComponentFactory, Release> factory(getFactory());
    return std::unique_ptr<Component>(dynamic_cast<Component*>(factory->instantiate(name, context, params)));
}

// Debug-view register access by register name.
inline uint32_t registerNumber(kq::QEDIBase& view, const char* name)
{
    eslapi::QEDIRegInfo_t infos[64];
    uint32_t count = 0;
    EXPECT_EQ(eslapi::QEDI_STATUS_OK, view.QEDIRegGetMap(0xFFFFFFFF, 0, 64, &count, infos));
    for (uint32_t i = 0; i < count; ++i)
        if (std::strcmp(infos[i].name, name) == 0)
            return infos[i].regNumber;
    ADD_FAILURE() << "no register " << name;
    return 0;
}

inline uint32_t debugRead(kq::QEDIBase& view, const char* name)
{
    eslapi::QEDIReg_t reg;
    reg.regNumber = registerNumber(view, name);
    uint32_t read = 0;
    EXPECT_EQ(eslapi::QEDI_STATUS_OK, view.QEDIRegRead(1, &reg, &read, 1));
    uint32_t value;
    std::memcpy(&value, reg.bytes, sizeof value);
    return value;
}

inline eslapi::QEDIReturn_t debugWrite(kq::QEDIBase& view, const char* name, uint32_t value)
{
    eslapi::QEDIReg_t reg;
    reg.regNumber = registerNumber(view, name);
    std::memcpy(reg.bytes, &value, sizeof value);
    uint32_t written = 0;
    return view.QEDIRegWrite(1, &reg, &written, 1);
}

// The debug view's registers as a debugger lists them, group by group, one
// line each: group, name, the id the component's register code gets, width,
// access, display, side effects and description.
inline std::vector<std::string> debugRegisterListing(QXT_TKB2_Gardix_GX9_HJV_DUZ::GeneratedComponent& component)
{
    kq::QEDIBase& view = *component.getDebugView();
    const std::vector<QXT_TKB2_Gardix_GX9_HJV_DUZ::DebugRegister> declared = component.registerMap();
    const char* const access[] = {"rw", "ro", "wo"};
    std::vector<eslapi::QEDIRegGroup_t> groups(8);
    uint32_t groupCount = 0;
    EXPECT_EQ(eslapi::QEDI_STATUS_OK, view.QEDIRegGetGroups(0, 8, &groupCount, groups.data()));
    std::vector<std::string> lines;
    for (uint32_t g = 0; g < groupCount; ++g) {
        std::vector<eslapi::QEDIRegInfo_t> infos(groups[g].numRegsInGroup);
        uint32_t count = 0;
        EXPECT_EQ(eslapi::QEDI_STATUS_OK,
                  view.QEDIRegGetMap(groups[g].groupID, 0, groups[g].numRegsInGroup, &count, infos.data()));
        for (uint32_t i = 0; i < count; ++i) {
            const eslapi::QEDIRegInfo_t& info = infos[i];
            auto found = std::find_if(declared.begin(), declared.end(), [&](const auto& r) {
                return std::strcmp(r.name, info.name) == 0;
            });
            std::ostringstream line;
            line << groups[g].name << " " << info.name << " id=";
            if (found == declared.end())
                line << "none";
            else
                line << "0x" << std::hex << found->id << std::dec;
            line << " bits=" << info.bitsWide << " " << (info.attribute < 3 ? access[info.attribute] : "restricted")
                 << " display=" << info.display << " side_effects=" << info.hasSideEffects << " \""
                 << info.description << "\"";
            lines.push_back(line.str());
        }
    }
    return lines;
}

// The fields a serialize call saves, in order, one line each: key, type and
// value ("load u32 1280"); a container opens with its key and "{" or "[" and
// closes with "}" or "]".
class FieldRecorder : public cp::SerializationInterface
{
public:
    std::vector<std::string> lines;

    void report(const char*) override {}
    void field(const char* name, std::string& value) override { add(name, "text", value); }
    void field(const char* name, bool& value) override { add(name, "bool", value); }
    void field(const char* name, double& value) override { add(name, "f64", value); }
    void field(const char* name, int64_t& value) override { add(name, "i64", value); }
    void field(const char* name, int32_t& value) override { add(name, "i32", value); }
    void field(const char* name, int16_t& value) override { add(name, "i16", value); }
    void field(const char* name, int8_t& value) override { add(name, "i8", int(value)); }
    void field(const char* name, uint64_t& value) override { add(name, "u64", value); }
    void field(const char* name, uint32_t& value) override { add(name, "u32", value); }
    void field(const char* name, uint16_t& value) override { add(name, "u16", value); }
    void field(const char* name, uint8_t& value) override { add(name, "u8", unsigned(value)); }
    void start_object(const char* name) override { lines.push_back(key(name) + " {"); }
    void end_object(const char*) override { lines.push_back("}"); }
    void start_array(const char* name, uint64_t*) override { lines.push_back(key(name) + " ["); }
    void end_array(const char*) override { lines.push_back("]"); }
    bool is_saving() override { return true; }

private:
    static std::string key(const char* name) { return name ? name : "-"; }
    template <class T>
    void add(const char* name, const char* type, const T& value)
    {
        std::ostringstream line;
        line << key(name) << " " << type << " " << value;
        lines.push_back(line.str());
    }
};

// The fields of a component's own state as its serialize saves them into
// its checkpoint.
inline std::vector<std::string> savedFields(cp::Serializable& component)
{
    FieldRecorder recorder;
    component.serialize(nullptr, &recorder);
    return recorder.lines;
}

// The state stream of a checkpoint saved through a debug view, as the file
// holds it.
inline std::string savedState(eslapi::CAInterface& view)
{
    checkpoint_test::ScratchDirectory directory;
    {
        scx::SCXStreamInterface saving(directory.path(), "board.dut");
        EXPECT_TRUE(checkpointOf(view).save(&saving));
    }
    return directory.read("board.dut-state");
}

} // namespace platform_test
