// The GDB server as the built-in plug-in "GDBRemoteConnection" of type
// "REMOTE_CONNECTION": registering the simulation finds the processor that
// executes software and starts the server on its debug view; releasing the
// instance tells a waiting gdb how the run ended and stops the server.
#pragma once

#include "Framework/Core/eslapi/PluginInterface.h"
#include "Framework/Core/eslapi/QEDISimulation.h"

#include <cstdint>
#include <memory>
#include <string>

namespace gdb {

class Server;
class ViewBridge;

class Plugin : public XTV::v0::PluginInstance, public eslapi::QEDISimulationCallback
{
public:
    Plugin(const char* instanceName, uint32_t count, const eslapi::QEDIParameterValue_t* values);
    ~Plugin() override;

    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override;
    eslapi::QEDIReturn_t RegisterSimulation(eslapi::CAInterface* simulation) override;
    void Release() override;
    const char* GetName() const override { return instanceName_.c_str(); }

    void simMessage(const char*) override {}
    void simShutdown() override;
    void simKilled() override;

    // The ports of the default: the first free one from the first.
    static constexpr uint32_t kFirstPort = 3333;
    static constexpr uint32_t kLastPort = 3396;

private:
    eslapi::QEDIReturn_t fail(const std::string& message);

    std::string instanceName_;
    bool enableRemote_ = false;
    std::string listenAddress_ = "127.0.0.1";
    int64_t port_ = 0;
    eslapi::QEDISimulation* simulation_ = nullptr;
    std::unique_ptr<ViewBridge> bridge_;
    std::unique_ptr<Server> server_;
};

} // namespace gdb
