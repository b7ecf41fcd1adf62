#include "debug/gdb/GdbPlugin.h"

#include "debug/gdb/GdbServer.h"
#include "debug/gdb/GdbViewBridge.h"

#include "Framework/Core/Os/HostSockets.h"
#include "Framework/Core/Support/SimulationSingletons.h"
#include "Framework/Core/Support/SingletonRegistry.h"
#include "Framework/Core/eslapi/ComponentRegistry.h"
#include "Framework/Core/eslapi/QEDI.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <vector>

using namespace eslapi;

namespace gdb {

namespace {

const QEDIParameterInfo_t kParameters[] = {
    QEDIParameterInfo_t(0, "port", QEDI_PARAM_INT,
                        "TCP port the GDB server listens on (0: the first free one from 3333)", 0, 0, 65535, 0, ""),
    QEDIParameterInfo_t(1, "enable_remote_gdb", QEDI_PARAM_BOOL,
                        "Allow connections from remote hosts on listen_address (the protocol has no authentication)",
                        0, 0, 1, 0, ""),
    QEDIParameterInfo_t(2, "listen_address", QEDI_PARAM_STRING,
                        "Network address the server listens on if enable_remote_gdb is set (\"127.0.0.1\" by default)",
                        0, 0, 0, 0, "127.0.0.1"),
};

// The status the program ends with: 1 when the run failed, else the
// target's, or 0.
int programExitStatus()
{
    if (kq::Singleton<scx::RunFailureHolder>::get()->failed)
        return 1;
    const scx::TargetExitStatusHolder* status = kq::Singleton<scx::TargetExitStatusHolder>::get();
    return status->set ? status->status : 0;
}

class Factory : public XTV::v1::PluginFactory
{
public:
    CAInterface* ObtainInterface(if_name_t ifName, if_rev_t minRev, if_rev_t* actualRev) override
    {
        if (std::strcmp(ifName, XTV::v0::PluginFactory::IFNAME()) == 0 && minRev <= 1) {
            if (actualRev)
                *actualRev = 1;
            return this;
        }
        if (std::strcmp(ifName, CAInterface::IFNAME()) == 0 && minRev == 0) {
            if (actualRev)
                *actualRev = 0;
            return this;
        }
        return nullptr;
    }
    uint32_t GetNumberOfParameters() override { return sizeof kParameters / sizeof kParameters[0]; }
    QEDIReturn_t GetParameterInfos(QEDIParameterInfo_t* infos) override
    {
        if (!infos)
            return QEDI_STATUS_IllegalArgument;
        for (const QEDIParameterInfo_t& info : kParameters)
            *infos++ = info;
        return QEDI_STATUS_OK;
    }
    CAInterface* Instantiate(const char* instanceName, uint32_t count, QEDIParameterValue_t* values) override
    {
        return static_cast<XTV::v0::PluginInstance*>(new Plugin(instanceName, count, values));
    }
    void Release() override {}
    const char* GetType() override { return "REMOTE_CONNECTION"; }
};

} // namespace

Plugin::Plugin(const char* instanceName, uint32_t count, const QEDIParameterValue_t* values)
    : instanceName_(instanceName ? instanceName : "")
{
    for (uint32_t i = 0; values && i < count; ++i) {
        switch (values[i].parameterID) {
        case 0: port_ = values[i].intValue; break;
        case 1: enableRemote_ = values[i].intValue != 0; break;
        case 2: listenAddress_ = values[i].stringValue; break;
        default: break;
        }
    }
}

Plugin::~Plugin() = default;

CAInterface* Plugin::ObtainInterface(if_name_t ifName, if_rev_t minRev, if_rev_t* actualRev)
{
    if (minRev > 0)
        return nullptr;
    if (actualRev)
        *actualRev = 0;
    if (std::strcmp(ifName, XTV::v0::PluginInstance::IFNAME()) == 0 || std::strcmp(ifName, CAInterface::IFNAME()) == 0)
        return static_cast<XTV::v0::PluginInstance*>(this);
    if (std::strcmp(ifName, QEDISimulationCallback::IFNAME()) == 0)
        return static_cast<QEDISimulationCallback*>(this);
    return nullptr;
}

QEDIReturn_t Plugin::fail(const std::string& message)
{
    std::fprintf(stderr, "Error: %s: %s\n", instanceName_.c_str(), message.c_str());
    return QEDI_STATUS_GeneralError;
}

QEDIReturn_t Plugin::RegisterSimulation(CAInterface* registry)
{
    auto* components = static_cast<kq::ComponentRegistry*>(
        registry ? registry->ObtainInterface(kq::ComponentRegistry::IFNAME(), 0, nullptr) : nullptr);
    CAInterface* component = components ? components->findComponent("qediSimulation") : nullptr;
    simulation_ = component ? static_cast<QEDISimulation*>(component->ObtainInterface(QEDISimulation::IFNAME(), 0,
                                                                                        nullptr))
                            : nullptr;
    if (!simulation_)
        return fail("cannot get the QEDISimulation interface");

    // The processor: the one target that executes software.
    QEDI* processor = nullptr;
    std::vector<QEDITargetInfo_t> infos(32);
    for (uint32_t start = 0; !processor;) {
        uint32_t count = 0;
        if (simulation_->GetTargetInfos(start, static_cast<uint32_t>(infos.size()), infos.data(), &count) !=
                QEDI_STATUS_OK ||
            count == 0)
            break;
        for (uint32_t i = 0; i < count && !processor; ++i)
            if (infos[i].executesSoftware)
                processor = simulation_->GetTarget(infos[i].id);
        start += count;
    }
    if (!processor)
        return fail("no target executes software");

    bridge_ = std::make_unique<ViewBridge>(*processor, *simulation_);
    server_ = std::make_unique<Server>(*bridge_);
    // Without remote access the server listens on the loopback address only:
    // the protocol has no authentication.
    in_addr_t address = htonl(INADDR_LOOPBACK);
    if (enableRemote_ && inet_pton(AF_INET, listenAddress_.c_str(), &address) != 1)
        return fail("listen_address '" + listenAddress_ + "' is no IPv4 address");
    if (const char* fault = kq::net::listenAddressFault(address))
        return fail("listen_address '" + listenAddress_ + "' is " + fault);
    const bool chosen = port_ != 0;
    if (port_ < 0 || port_ > 65535)
        return fail("port " + std::to_string(port_) + " is outside 1 to 65535");
    const int port = server_->start(address, chosen ? uint32_t(port_) : kFirstPort, chosen ? uint32_t(port_) : kLastPort);
    if (port < 0)
        return fail(chosen ? "cannot listen on port " + std::to_string(port_) +
                                 " (another program may hold it); --gdb without --gdb-port takes the first free "
                                 "port from " + std::to_string(kFirstPort)
                           : "cannot listen on any port from " + std::to_string(kFirstPort) + " to " +
                                 std::to_string(kLastPort));
    simulation_->AddCallbackObject(this);
    // gdb needs the port, and the server may have taken another than 3333.
    std::printf("GDB server listening on port %d\n", port);
    std::fflush(stdout);
    return QEDI_STATUS_OK;
}

void Plugin::simShutdown()
{
    if (bridge_)
        bridge_->simulationEnded(programExitStatus());
}

void Plugin::simKilled()
{
    simShutdown();
}

void Plugin::Release()
{
    // A goto that the end cut short owes gdb its answer before the server stops.
    if (bridge_)
        bridge_->stopMove();
    if (server_)
        server_->stop();
    if (simulation_ && bridge_)
        simulation_->RemoveCallbackObject(this);
    server_.reset();
    bridge_.reset();
    delete this;
}

} // namespace gdb

// The built-in plug-in's entry point, looked up in the program by its name.
extern "C" eslapi::CAInterface* GDBRemoteConnection()
{
    static gdb::Factory factory;
    return &factory;
}
