// The test bench of the secure subsystem's components: a simulation context
// whose "scheduler" global component runs nothing, bus accesses issued into a
// port with chosen attributes, and recorders of signal values and trace events.
#pragma once

#include "Framework/Core/Components/ComponentBase.h"
#include "Framework/Core/Components/KQControlProtocol.h"
#include "Framework/Core/Components/Params.h"
#include "Framework/Core/Components/SimulationContext.h"
#include "Framework/Core/Components/Signal.h"
#include "Framework/Core/Components/ValuePort.h"
#include "Framework/Core/Services/EventSource.h"
#include "Framework/Core/eslapi/ComponentRegistry.h"
#include "Framework/Core/eslapi/tests/IdleScheduler.h"
#include "pv/Bus.h"
#include "pv/tests/IssuedAccess.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace testbench {

class TestSimulation : public scx::SimulationContext, public eslapi::CAInterface
{
public:
    class Scheduler : public kq_test::IdleScheduler
    {
    public:
        eslapi::CAInterface* ObtainInterface(eslapi::if_name_t name, eslapi::if_rev_t minRev,
                                             eslapi::if_rev_t* actual) override
        {
            if (std::strcmp(name, IFNAME()) || minRev > IFREVISION())
                return nullptr;
            if (actual)
                *actual = IFREVISION();
            return this;
        }
    };

    class Registry : public kq::ComponentRegistry
    {
    public:
        eslapi::CAInterface* ObtainInterface(eslapi::if_name_t name, eslapi::if_rev_t, eslapi::if_rev_t*) override
        {
            return std::strcmp(name, IFNAME()) ? nullptr : this;
        }
        eslapi::CAInterface* findComponent(const char* name) override
        {
            auto found = components.find(name);
            return found == components.end() ? nullptr : found->second;
        }
        void registerComponent(const char* name, eslapi::CAInterface* component) override
        {
            components[name] = component;
        }
        void unregisterComponent(const char* name) override { components.erase(name); }

        std::map<std::string, eslapi::CAInterface*> components;
    };

    TestSimulation() { registry.registerComponent("scheduler", &scheduler); }

    scx::SimulationEngine* getSimulationEngine() override { return nullptr; }
    eslapi::CAInterface* getGlobalInterface() override { return this; }
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t name, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return std::strcmp(name, kq::ComponentRegistry::IFNAME()) ? nullptr : &registry;
    }

    Registry registry;
    Scheduler scheduler;
};

// The attributes of an access as a test master issues it.
inline pv::TransactionAttributes attributesOf(bool nonSecure, bool privileged, bool debug = false,
                                              uint32_t masterId = 0, uint64_t user = 0)
{
    pv::TransactionAttributes attributes;
    attributes.set(pv::TransactionAttributes::NonSecure, nonSecure);
    attributes.set(pv::TransactionAttributes::Privileged, privileged);
    attributes.set(pv::TransactionAttributes::Debug, debug);
    attributes.masterId = masterId;
    attributes.user = user;
    return attributes;
}

// A parent's end of a component's "$control".
struct Lifecycle
{
    explicit Lifecycle(kq::ComponentBase& component) { port.connectTo(*component.findPort("$control")); }
    // configure, init, interconnect and the start-up reset, as the simulation runs them.
    void start()
    {
        port.configure(kq::Params());
        port.init();
        port.interconnect();
        port.reset(0);
    }

    kq::KQControlProtocol port;
};

// A 32-bit access (or one of the given width) into a bus port.
struct BusAccess
{
    static pv::Tx_Result read(pv::Bus& port, uint64_t address, uint32_t& value, int32_t log2Size = 2,
                              const pv::TransactionAttributes& attributes = pv::TransactionAttributes())
    {
        pv::testing::IssuedAccess<pv::AccessRead> access(address, attributes, log2Size);
        pv::Tx_Result result = access.through(port);
        value = 0;
        std::memcpy(&value, access.data, log2Size >= 2 ? 4 : 1u << log2Size);
        return result;
    }
    static pv::Tx_Result write(pv::Bus& port, uint64_t address, uint32_t value, int32_t log2Size = 2,
                               const pv::TransactionAttributes& attributes = pv::TransactionAttributes())
    {
        pv::testing::IssuedAccess<pv::AccessWrite> access(address, attributes, log2Size);
        std::memcpy(access.data, &value, sizeof value);
        return access.through(port);
    }
};

// Every value set on the signal's group.
struct SignalLog
{
    SignalLog() { port.setValueConnector.bind<&SignalLog::record>(this); }
    void record(kq::Signal::State state) { values.push_back(state); }

    kq::Signal port;
    std::vector<kq::Signal::State> values;
};

struct ValueLog
{
    ValueLog() { port.setValueConnector.bind<&ValueLog::record>(this); }
    void record(uint32_t value) { values.push_back(value); }

    kq::ValuePort port;
    std::vector<uint32_t> values;
};

// The records of one trace source, every field selected.
class TraceLog
{
public:
    explicit TraceLog(kq::EventSourceBase& source)
    {
        XTV::v1::EventClass* eventClass = source.CreateEventClass(kq::fieldMaskForCount(source.GetNumFields()));
        eventClass->RegisterCallback(&TraceLog::record, this);
        recordSize = eventClass->GetRecordSize();
    }

    std::vector<std::vector<uint8_t>> records;
    uint64_t recordSize = 0;

private:
    static void record(void* self, const XTV::v1::EventClass*, const uint8_t* data)
    {
        TraceLog* log = static_cast<TraceLog*>(self);
        log->records.emplace_back(data, data + log->recordSize);
    }
};

template <class T>
T fieldAt(const std::vector<uint8_t>& record, size_t offset)
{
    T value;
    std::memcpy(&value, record.data() + offset, sizeof value);
    return value;
}

} // namespace testbench
