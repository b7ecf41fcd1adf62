// Test doubles for the scheduler on the real SystemC kernel: a report handler
// that records, a simulation controller that pauses the kernel where a stop is
// acknowledged, and runnables and callbacks made of lambdas.
#pragma once

#include "Framework/Core/Components/SimulationContext.h"
#include "Framework/Core/Scheduler/scx_scheduler_mapping.h"
#include "Framework/Core/Scheduler/scx_simcontrol_if.h"
#include "Framework/Core/eslapi/ComponentRegistry.h"
#include "Framework/Core/Support/SimulationSingleton.h"
#include "Framework/Core/Support/scx_report_handler_if.h"
#include "Framework/Core/eslapi/SchedulerInterfaceForComponents.h"
#include "Framework/Core/eslapi/tests/IdleScheduler.h"

#include <systemc>

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kq_test {

using namespace kq::v1_scheduler;

struct Report
{
    std::string kind;
    std::string type;
    std::string text;
};

class RecordingReportHandler : public scx::scx_report_handler_if
{
public:
    RecordingReportHandler() { scx::scx_install_report_handler(this); }
    ~RecordingReportHandler() override { scx::scx_install_report_handler(nullptr); }

    void set_verbosity_level(int level) override { verbosity = level; }
    int get_verbosity_level() override { return verbosity; }
    void info(const char* type, const char*, int, const char* format, ...) override
    {
        va_list args;
        va_start(args, format);
        record("info", type, format, args);
        va_end(args);
    }
    void info(int level, const char* type, const char*, int, const char* format, ...) override
    {
        if (level > verbosity)
            return;
        va_list args;
        va_start(args, format);
        record("info", type, format, args);
        va_end(args);
    }
    void warning(const char* type, const char*, int, const char* format, ...) override
    {
        va_list args;
        va_start(args, format);
        record("warning", type, format, args);
        va_end(args);
    }
    void error(const char* type, const char*, int, const char* format, ...) override
    {
        va_list args;
        va_start(args, format);
        record("error", type, format, args);
        va_end(args);
    }
    void fatal(const char* type, const char*, int, const char* format, ...) override
    {
        va_list args;
        va_start(args, format);
        record("fatal", type, format, args);
        va_end(args);
    }

    bool has(const std::string& kind, const std::string& type, const std::string& text) const
    {
        for (const Report& report : reports)
            if (report.kind == kind && report.type == type && report.text == text)
                return true;
        return false;
    }
    size_t countOfType(const std::string& type) const
    {
        size_t count = 0;
        for (const Report& report : reports)
            count += report.type == type;
        return count;
    }

    std::vector<Report> reports;
    int verbosity = 1000;

private:
    void record(const char* kind, const char* type, const char* format, va_list args)
    {
        char text[1024];
        std::vsnprintf(text, sizeof text, format, args);
        reports.push_back({kind, type, text});
    }
};

// Pauses the kernel where a stop is acknowledged, so that sc_start returns
// there and the acknowledgement returns on the next sc_start; shutdown stops
// the kernel.
class PausingController : public scx::scx_simcontrol_if
{
public:
    struct Acknowledgement
    {
        uint64_t time;
        std::string runnable;
    };

    void stop_acknowledge(SchedulerRunnable* runnable) override
    {
        acknowledgements.push_back({sc_core::sc_time_stamp().value(), runnable ? runnable->getName() : "(NULL)"});
        if (runnable)
            runnable->clearStopRequest();
        // Blocks the acknowledging process until the next sc_start.
        sc_core::sc_pause();
        sc_core::wait(sc_core::SC_ZERO_TIME);
    }
    void shutdown() override
    {
        shutdownTimes.push_back(sc_core::sc_time_stamp().value());
        sc_core::sc_stop();
    }
    // The scheduler reaches the controller only through the two above.
    SchedulerInterfaceForComponents* get_scheduler() override { return nullptr; }
    scx::scx_report_handler_if* get_report_handler() override { return nullptr; }
    void run() override {}
    void stop() override {}
    bool status() override { return false; }
    void process_idle() override {}
    void add_callback(scx::scx_simcallback_if*) override {}
    void remove_callback(scx::scx_simcallback_if*) override {}

    std::vector<Acknowledgement> acknowledgements;
    std::vector<uint64_t> shutdownTimes;
};

class LambdaRunnable : public SchedulerRunnable
{
public:
    explicit LambdaRunnable(std::function<void()> body, const char* name = "runnable")
        : body(std::move(body)), name(name)
    {
    }

    const char* getName() const override { return name; }
    void threadProc() override { body(); }
    void breakQuantum(uint64_t ticks) override { quantumBreaks.push_back(ticks); }
    bool stopRequest() override
    {
        stopRequested = acceptsStop;
        return acceptsStop;
    }
    void clearStopRequest() override { stopRequested = false; }
    bool setThreadProperty(uint32_t property, uint64_t value) override
    {
        setProperties.push_back({property, value});
        return true;
    }
    bool getThreadProperty(uint32_t property, uint64_t& value) override
    {
        auto found = answers.find(property);
        if (found == answers.end())
            return false;
        value = found->second;
        return true;
    }

    std::function<void()> body;
    const char* name;
    bool acceptsStop = false;
    bool stopRequested = false;
    std::map<uint32_t, uint64_t> answers;
    std::vector<std::pair<uint32_t, uint64_t>> setProperties;
    std::vector<uint64_t> quantumBreaks;
};

class LambdaTimerCallback : public TimerCallback
{
public:
    explicit LambdaTimerCallback(std::function<uint64_t()> body) : body(std::move(body)) {}
    const char* getName() const override { return "timer callback"; }
    uint64_t timerCallback() override { return body(); }

    std::function<uint64_t()> body;
};

class LambdaSchedulerCallback : public SchedulerCallback
{
public:
    explicit LambdaSchedulerCallback(std::function<void()> body) : body(std::move(body)) {}
    const char* getName() const override { return "scheduler callback"; }
    void schedulerCallback() override { body(); }

    std::function<void()> body;
};

// A simulation with the scheduler on SystemC as its global component
// "scheduler", for components that find it through their context. Its
// registry keeps the global components registered in it, so that the
// components of the simulation share their per-simulation objects; the
// simulation ends when it is destroyed, and those objects go with their last
// user.
class TestSimulation : public scx::SimulationContext, public kq::ComponentRegistry
{
public:
    TestSimulation() { scheduler.reset(new scx::scheduler_mapping(&controller)); }
    ~TestSimulation() override { kq::details::SimulationSingletonRegistry::releaseRegistry(this); }
    TestSimulation(const TestSimulation&) = delete;
    TestSimulation& operator=(const TestSimulation&) = delete;

    scx::SimulationEngine* getSimulationEngine() override { return nullptr; }
    eslapi::CAInterface* getGlobalInterface() override { return this; }
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t name, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return std::string(name) == kq::ComponentRegistry::IFNAME() ? this : nullptr;
    }
    eslapi::CAInterface* findComponent(const char* name) override
    {
        if (std::string(name) == "scheduler")
            return replacement ? replacement : static_cast<eslapi::CAInterface*>(scheduler.get());
        auto found = components.find(name);
        return found != components.end() ? found->second : nullptr;
    }
    // Components made from now on find this scheduler instead.
    void replaceScheduler(SchedulerInterfaceForComponents* other) { replacement = other; }
    void registerComponent(const char* name, eslapi::CAInterface* component) override { components[name] = component; }
    void unregisterComponent(const char* name) override { components.erase(name); }

    RecordingReportHandler reports;
    PausingController controller;
    std::unique_ptr<scx::scheduler_mapping> scheduler;

private:
    SchedulerInterfaceForComponents* replacement = nullptr;
    std::map<std::string, eslapi::CAInterface*> components;
};

// A SystemC kernel of one test's own, current while it lives: a kernel that
// has run takes no new channels and starts no new processes, so each test of
// a binary that runs its tests in one process starts from a fresh one.
// Declare it before everything made on the kernel. The kernel itself stays
// until the process ends: its processes keep pointers to the scheduler that
// spawned them, which is gone by then, and must never be destroyed.
class FreshKernel
{
public:
    FreshKernel() : previous(sc_core::sc_get_curr_simcontext())
    {
        retired().push_back(new sc_core::sc_simcontext);
        use(retired().back());
    }
    ~FreshKernel() { use(previous); }
    FreshKernel(const FreshKernel&) = delete;
    FreshKernel& operator=(const FreshKernel&) = delete;

private:
    static void use(sc_core::sc_simcontext* context)
    {
        sc_core::sc_curr_simcontext = context;
        sc_core::sc_default_global_context = context;
    }
    static std::vector<sc_core::sc_simcontext*>& retired()
    {
        static std::vector<sc_core::sc_simcontext*>* kernels = new std::vector<sc_core::sc_simcontext*>;
        return *kernels;
    }

    sc_core::sc_simcontext* previous;
};

inline uint64_t now()
{
    return sc_core::sc_time_stamp().value();
}

inline void runFor(uint64_t ticks)
{
    sc_core::sc_start(sc_core::sc_time::from_value(ticks));
}

} // namespace kq_test
