#include "debug/qedi/server/VXRRegistry.h"

#include "Framework/Core/Support/EnvironmentVariables.h"
#include "debug/qedi/ipc/ConnServer.h"
#include "debug/qedi/ipc/PortMapDb.h"
#include "debug/qedi/server/QEDICallMarshaller.h"
#include "debug/qedi/server/QEDIServer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace eslapi {

namespace {

DefaultVXRRegistry* theRegistry = nullptr;
constexpr int shutdownMaximum = 10;
const char* const brokerChannel = "_BROKER_CHANNEL_";
const char* const portMapFile = "target.xml";
// The port text of every record: the targets share the server's one port.
const char* const recordPort = "6666";

// Every call message passes the host on its way to the request servers.
class QEDIFrontEndCallReceiver : public IRequestServer
{
public:
    explicit QEDIFrontEndCallReceiver(QEDICallReceiver* callReceiver) : callReceiver(callReceiver) {}

    void handleRequest(const QEDIRequest& request) override
    {
        if (QEDIHostInterface* host = DefaultVXRRegistry::get()->getHostInterface())
            host->passRequest(request, callReceiver);
    }
    void connectionClosed(IChannel* channel) override { callReceiver->connectionClosed(channel); }
    bool handleAtOnce(const QEDIRequest& request) override { return callReceiver->handleAtOnce(request); }

private:
    QEDICallReceiver* callReceiver;
};

} // namespace

void ShutdownSemaphore::release()
{
    std::lock_guard<std::mutex> guard(lock);
    if (count < shutdownMaximum)
        ++count;
    released.notify_all();
}

void ShutdownSemaphore::wait()
{
    std::unique_lock<std::mutex> guard(lock);
    released.wait(guard, [this] { return count > 0; });
    --count;
}

bool ShutdownSemaphore::wait(int milliseconds)
{
    std::unique_lock<std::mutex> guard(lock);
    if (!released.wait_for(guard, std::chrono::milliseconds(milliseconds), [this] { return count > 0; }))
        return false;
    --count;
    return true;
}

DefaultVXRRegistry* DefaultVXRRegistry::get()
{
    if (!theRegistry)
        theRegistry = new DefaultVXRRegistry;
    return theRegistry;
}

void DefaultVXRRegistry::destroy()
{
    delete theRegistry;
    theRegistry = nullptr;
}

DefaultVXRRegistry::DefaultVXRRegistry()
{
    std::string level;
    if (BKEnvironmentVariables::try_get_env("VXRSERVER_DEBUG", level))
        debug = int(std::strtol(level.c_str(), nullptr, 0));
    if (debug != 0)
        std::printf("QEDIServer: TCP-only-version p0\n");
}

DefaultVXRRegistry::~DefaultVXRRegistry()
{
    stop();
}

void DefaultVXRRegistry::registerTarget(const std::string& instanceName, QEDIWrapperHostInterface* host,
                                        const std::string& targetName)
{
    targets[instanceName] = host;
    targetNames[instanceName] = targetName;
}

void DefaultVXRRegistry::unregisterTarget(const std::string& instanceName)
{
    targets.erase(instanceName);
    targetNames.erase(instanceName);
}

QEDI* DefaultVXRRegistry::getTargetInterface(const std::string& instanceName)
{
    auto found = targets.find(instanceName);
    return found == targets.end() ? nullptr : found->second->getTarget();
}

std::string DefaultVXRRegistry::getTargetName(const std::string& instanceName)
{
    return targetNames[instanceName];
}

void DefaultVXRRegistry::createTargetServers()
{
    for (const auto& entry : targets) {
        const std::string targetName = getTargetName(entry.first);
        targetServers.emplace_back(new QEDIServer(callReceiver.get(), callSender.get()));
        QEDIServer* server = targetServers.back().get();
        entry.second->attachServer(server);
        server->attachTarget(entry.second);
        wrapperHosts.push_back(entry.second);
        if (connServer)
            connServer->registerServer(entry.first, server);
        if (vxrConnServer && vxrConnServer->portMap())
            vxrConnServer->portMap()->addRecord(
                std::unique_ptr<PortMapRecord>(new PortMapRecord{targetName, entry.first, recordPort}));
    }
}

uint32_t DefaultVXRRegistry::start(const std::string& listenAddress, int firstPort, int lastPort)
{
    portMap.reset(new PortMapDb(portMapFile));
    vxrConnServer.reset(new QEDIConnServer(portMap.get()));
    marshaller.reset(new QEDICallMarshaller);
    int timeout = 0;
    ConnServer::readSetting("SERVER", "QEDI_TIMEOUT", timeout, 5000);
    callSender.reset(new QEDICallSender(timeout, marshaller.get()));
    callReceiver.reset(new QEDICallReceiver);
    frontEndReceiver.reset(new QEDIFrontEndCallReceiver(callReceiver.get()));
    connectionCallback.reset(new QEDIConnectionCB(marshaller.get(), callSender.get(), frontEndReceiver.get(), true));
    connServer = ConnServer::instance();
    connServer->initialize(listenAddress, firstPort, lastPort, connectionCallback.get());
    if (broker) {
        brokerServer.reset(new QEDIServer(callReceiver.get(), callSender.get()));
        connServer->registerServer(brokerChannel, brokerServer.get());
        brokerServer->attachBroker(broker);
    }
    createTargetServers();
    if (!connServer->start())
        return 0xFFFFFFFFu;
    port = uint32_t(connServer->port());
    std::string print;
    if (ConnServer::readSetting("SERVER", "QEDI_PRINT_PORT", print) || debug != 0) {
        std::fflush(stdout);
        std::printf("QEDI server started listening to port %d\n", int(port));
        std::fflush(stdout);
    } else {
        // Unasked for the line above, the debugger's user still needs the port.
        std::printf("QEDI server listening on port %d\n", int(port));
        std::fflush(stdout);
    }
    return port;
}

void DefaultVXRRegistry::stop()
{
    // No call is served once the transport is gone.
    if (connectionCallback)
        connectionCallback->stop();
    if (connServer)
        connServer->stop();
    brokerServer.reset();
    for (auto& server : targetServers)
        server->detachTarget();
    targetServers.clear();
    wrapperHosts.clear();
    if (connServer)
        ConnServer::destroyInstance();
    connServer = nullptr;
    connectionCallback.reset();
    frontEndReceiver.reset();
    callReceiver.reset();
    callSender.reset();
    marshaller.reset();
    vxrConnServer.reset();
    if (portMap)
        portMap->removeFile();
    portMap.reset();
}

void DefaultVXRRegistry::enableAccepting()
{
    if (connServer)
        connServer->enableAccepting();
}

void DefaultVXRRegistry::requestShutdown()
{
    killOtherInterfaces(nullptr);
    if (connServer)
        connServer->disableAccepting();
    shutdownSemaphore.release();
}

void DefaultVXRRegistry::killOtherInterfaces(QEDIServer* except)
{
    for (auto& server : targetServers)
        if (server.get() != except)
            server->endSessions();
}

void DefaultVXRRegistry::simulationShutdown()
{
    if (brokerServer)
        brokerServer->simShutdown();
}

size_t DefaultVXRRegistry::detachAll()
{
    for (auto& server : targetServers)
        server->detachTarget();
    return targetServers.size();
}

void DefaultVXRRegistry::sendText(const char* text, QEDIServer* server)
{
    if (!server) {
        for (auto& each : targetServers) {
            uint32_t actual = 0;
            each->appliOutput(1, uint32_t(std::strlen(text)), &actual, text);
        }
        return;
    }
    // The wrapper hosts are in the order of the servers.
    for (size_t i = 0; i < targetServers.size() && i < wrapperHosts.size(); ++i)
        if (targetServers[i].get() == server) {
            wrapperHosts[i]->showMessage(text);
            return;
        }
    std::printf("QEDIServer: wrapper not found\n");
    if (!wrapperHosts.empty())
        wrapperHosts.front()->showMessage(text);
}

} // namespace eslapi
