// Stand-ins for the simulation engine, a component and a debugger, shared by
// the debug-view tests.
#pragma once

#include "Framework/Core/Components/ComponentWithPorts.h"
#include "Framework/Core/Components/QEDIProtocol.h"
#include "Framework/Core/Debug/QEDIBase.h"
#include "Framework/Core/Debug/Runnable.h"

#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace kq_testing {

using namespace eslapi;

// The engine's "qediExec" and "simExec" ports with answers a test sets.
class FakeEngine : public kq::ComponentWithPorts
{
public:
    FakeEngine() : kq::ComponentWithPorts("engine")
    {
        qediExec.run.bind<&FakeEngine::run>(this);
        qediExec.stop.bind<&FakeEngine::stop>(this);
        qediExec.stepCycle.bind<&FakeEngine::stepCycle>(this);
        qediExec.reset.bind<&FakeEngine::reset>(this);
        qediExec.getExecMode.bind<&FakeEngine::getExecMode>(this);
        qediExec.getProxyingOK.bind<&FakeEngine::getProxyingOK>(this);
        qediExec.runRunnable.bind<&FakeEngine::runRunnable>(this);
        qediExec.getSystemProperty.bind<&FakeEngine::getSystemProperty>(this);
        qediExec.getTargetInfo.bind<&FakeEngine::getTargetInfo>(this);
        simExec.stop.bind<&FakeEngine::simStop>(this);
        simExec.simShutdown.bind<&FakeEngine::simShutdown>(this);
        publishPeerPort("qediExec", &qediExec);
        publishPeerPort("simExec", &simExec);
    }

    QEDIReturn_t run()
    {
        calls.push_back("run");
        return runResult;
    }
    QEDIReturn_t stop()
    {
        calls.push_back("stop");
        return QEDI_STATUS_OK;
    }
    QEDIReturn_t stepCycle(uint64_t cycles)
    {
        calls.push_back("stepCycle " + std::to_string(cycles));
        return QEDI_STATUS_CmdNotSupported;
    }
    QEDIReturn_t reset(uint32_t level)
    {
        calls.push_back("reset " + std::to_string(level));
        return resetResult;
    }
    uint32_t getExecMode() { return execMode; }
    bool getProxyingOK() { return proxying; }
    // Runs the work on a thread of its own, as the simulation thread would.
    QEDIReturn_t runRunnable(kq::Runnable& runnable)
    {
        if (runRunnableResult != QEDI_STATUS_OK)
            return runRunnableResult;
        std::thread simulation([&] {
            runnableThread = std::this_thread::get_id();
            runnable.run();
        });
        simulation.join();
        return QEDI_STATUS_OK;
    }
    std::string getSystemProperty(const std::string& name) { return systemProperties[name]; }
    QEDIReturn_t getTargetInfo(QEDI*, QEDITargetInfo_t* info)
    {
        copyQEDIText(info->targetName, "engine answer");
        copyQEDIText(info->instanceName, instanceName.c_str());
        return QEDI_STATUS_OK;
    }
    void simStop() { calls.push_back("simExec.stop"); }
    void simShutdown() { calls.push_back("simExec.simShutdown"); }

    kq::QEDIExecutionControlProtocolNimbrel qediExec;
    kq::SimExecutionControlProtocolNimbrel simExec;
    std::vector<std::string> calls;
    uint32_t execMode = QEDI_EXECMODE_Stop;
    bool proxying = false;
    QEDIReturn_t runResult = QEDI_STATUS_OK;
    QEDIReturn_t resetResult = QEDI_STATUS_OK;
    QEDIReturn_t runRunnableResult = QEDI_STATUS_OK;
    std::thread::id runnableThread;
    std::map<std::string, std::string> systemProperties;
    // The name the engine gives every view it describes.
    std::string instanceName;
};

// The component's side of the debug protocol.
class FakeComponent
{
public:
    explicit FakeComponent(kq::QEDIBase& view)
    {
        port.GetInstructionCount.bind<&FakeComponent::getInstructionCount>(this);
        port.GetCycleCount.bind<&FakeComponent::getCycleCount>(this);
        port.LoadApplicationFile.bind<&FakeComponent::loadApplicationFile>(this);
        port.GetProperty.bind<&FakeComponent::getProperty>(this);
        port.GetApplicationsAndCommandLineParams.bind<&FakeComponent::getApplications>(this);
        view.getQEDIProtocolPort().connectTo(port);
    }

    QEDIReturn_t getInstructionCount(uint64_t& count)
    {
        count = instructions;
        return QEDI_STATUS_OK;
    }
    QEDIReturn_t getCycleCount(uint64_t& count, bool systemCycles)
    {
        count = systemCycles ? 1000 : 10;
        return QEDI_STATUS_OK;
    }
    void loadApplicationFile(const std::string& file) { loaded.push_back(file); }
    QEDIReturn_t getProperty(const std::string& name, std::string& value)
    {
        value = properties[name];
        return QEDI_STATUS_OK;
    }
    void getApplications(std::map<std::string, std::string>& out) { out = applications; }

    kq::QEDIProtocol port;
    uint64_t instructions = 42;
    std::vector<std::string> loaded;
    std::map<std::string, std::string> properties;
    std::map<std::string, std::string> applications;
};

// A debugger's callback object that logs what it receives.
class RecordingCallback : public QEDICallbackObj
{
public:
    CAInterface* ObtainInterface(if_name_t, if_rev_t, if_rev_t*) override { return nullptr; }
    uint32_t appliOpen(const char* name, const char*) override
    {
        log.push_back(std::string("appliOpen ") + name);
        return 7;
    }
    void appliInput(uint32_t, uint32_t, uint32_t*, char*) override { log.push_back("appliInput"); }
    uint32_t appliOutput(uint32_t, uint32_t count, uint32_t*, const char*) override
    {
        log.push_back("appliOutput " + std::to_string(count));
        return 0;
    }
    uint32_t appliClose(uint32_t) override
    {
        log.push_back("appliClose");
        return 3;
    }
    void doString(const char* text) override { log.push_back(std::string("doString ") + text); }
    void modeChange(uint32_t mode, uint32_t bpt) override
    {
        log.push_back("modeChange " + std::to_string(mode) + " " + std::to_string(bpt));
    }
    void reset(uint32_t level) override { log.push_back("reset " + std::to_string(level)); }
    void cycleTick() override { log.push_back("cycleTick"); }
    void killInterface() override { log.push_back("killInterface"); }
    uint32_t bypass(uint32_t, const char*, uint32_t, char*) override
    {
        log.push_back("bypass");
        return bypassResult;
    }
    uint32_t lookupSymbol(uint32_t, const char*, uint32_t, char*) override
    {
        log.push_back("lookupSymbol");
        return lookupResult;
    }
    void refresh(uint32_t reason) override { log.push_back("refresh " + std::to_string(reason)); }

    // Enable flags with the given callback kinds set.
    static std::vector<char> flags(std::initializer_list<uint32_t> kinds)
    {
        std::vector<char> enable(QEDI_CB_Count, 0);
        for (uint32_t kind : kinds)
            enable[kind] = 1;
        return enable;
    }

    std::vector<std::string> log;
    uint32_t bypassResult = 0;
    uint32_t lookupResult = 0;
};

} // namespace kq_testing
