// The QEDI remote debug server as the built-in plug-in
// "QEDIIPCRemoteConnection" of type "REMOTE_CONNECTION": registering the
// simulation collects every target, hands them to the server registry and
// starts the server; releasing the instance stops it.
#pragma once

#include "Framework/Core/eslapi/PluginInterface.h"
#include "Framework/Core/eslapi/QEDI.h"
#include "debug/qedi/server/VXRRegistry.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace QEDIIPCRemoteConnection {

class HostInterface : public eslapi::QEDIHostInterface
{
public:
    void simulationSelected() override {}
    void shutdownRequested(bool) override {}
    void passRequest(const eslapi::QEDIRequest& request, eslapi::IRequestServer* server) override;
    void getTargetInfo(const eslapi::PortMapRecord& record, eslapi::QEDITargetInfo_t& info) override;

    std::map<std::string, eslapi::QEDITargetInfo_t> targetInfos;
};

class QEDIWrapperHostInterface : public eslapi::QEDIWrapperHostInterface
{
public:
    explicit QEDIWrapperHostInterface(eslapi::QEDI* target) : target(target) {}

    void attachServer(eslapi::QEDIServer*) override {}
    eslapi::QEDI* getTarget() override { return target; }
    eslapi::QEDIReturn_t addReference(uint16_t&) override { return eslapi::QEDI_STATUS_OK; }
    eslapi::QEDIReturn_t releaseReference(uint16_t&) override { return eslapi::QEDI_STATUS_OK; }
    void afterRelease() override {}
    void versionChanged(uint32_t) override {}
    eslapi::QEDIReturn_t setApplication(const char*) override { return eslapi::QEDI_STATUS_OK; }
    void showMessage(const char*) override {}
    // One line of the simulator's standard input, its line end kept.
    void readConsoleInput(uint32_t flag, uint32_t count, uint32_t* actualCount, char* buffer) override;

private:
    eslapi::QEDI* target;
};

// Registered with every target, so that each has a callback object; it hears
// only that the target's interface is killed, after which the target is
// not called again.
class QEDICallback : public eslapi::QEDICallbackObj
{
public:
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override;
    uint32_t appliOpen(const char*, const char*) override { return 0; }
    void appliInput(uint32_t, uint32_t, uint32_t* actualCount, char*) override;
    uint32_t appliOutput(uint32_t, uint32_t, uint32_t* actualCount, const char*) override;
    uint32_t appliClose(uint32_t) override { return 0; }
    void doString(const char*) override {}
    void modeChange(uint32_t, uint32_t) override {}
    void reset(uint32_t) override {}
    void cycleTick() override {}
    void killInterface() override { targetGone = true; }
    uint32_t bypass(uint32_t, const char*, uint32_t, char*) override { return 0; }
    uint32_t lookupSymbol(uint32_t, const char*, uint32_t, char*) override { return 0; }
    void refresh(uint32_t) override {}

    bool targetGone = false;
};

class Plugin : public XTV::v0::PluginInstance
{
public:
    Plugin(const char* instanceName, uint32_t count, const eslapi::QEDIParameterValue_t* values);

    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override;
    eslapi::QEDIReturn_t RegisterSimulation(eslapi::CAInterface* simulation) override;
    void Release() override;
    const char* GetName() const override { return instanceName.c_str(); }

private:
    struct Target
    {
        eslapi::QEDI* qedi = nullptr;
        // The call logger in front of the target, when calls are logged.
        eslapi::QEDI* logger = nullptr;
        std::unique_ptr<QEDICallback> callback;
        bool callbackAdded = false;
        std::unique_ptr<QEDIWrapperHostInterface> host;
    };

    eslapi::QEDIReturn_t fail(const std::string& message);

    std::unique_ptr<HostInterface> hostInterface;
    std::vector<Target> targets;
    std::string instanceName;
    bool enableRemote = false;
    std::string listenAddress;
    int64_t port = 31627;
    int64_t range = 0;
    int32_t boundPort = -1;
};

class PluginFactory : public XTV::v1::PluginFactory
{
public:
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override;
    uint32_t GetNumberOfParameters() override;
    eslapi::QEDIReturn_t GetParameterInfos(eslapi::QEDIParameterInfo_t* parameterInfos) override;
    eslapi::CAInterface* Instantiate(const char* instanceName, uint32_t count,
                                     eslapi::QEDIParameterValue_t* values) override;
    void Release() override {}
    const char* GetType() override { return "REMOTE_CONNECTION"; }
};

} // namespace QEDIIPCRemoteConnection

// The factory that the program's entry "QEDIIPCRemoteConnection" returns.
eslapi::CAInterface* qediRemoteConnectionPluginFactory();
