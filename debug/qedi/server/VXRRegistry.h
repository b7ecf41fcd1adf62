// The process-wide owner of everything the QEDI server needs: the targets
// debuggers may attach to, the simulation's broker, the embedding program's
// host objects, and, once started, the transport objects and one request
// server per target plus one for the broker.
#pragma once

#include "Framework/Core/eslapi/QEDITypes.h"
#include "debug/qedi/server/QEDICallSender.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace eslapi {

class ConnServer;
class QEDI;
class QEDIBroker;
class QEDICallMarshaller;
class QEDIConnServer;
class QEDIServer;
class PortMapDb;
struct PortMapRecord;

// How the embedding program takes part: every call message passes it.
class QEDIHostInterface
{
public:
    virtual void simulationSelected() = 0;
    virtual void shutdownRequested(bool shutdown) = 0;
    virtual void passRequest(const QEDIRequest& request, IRequestServer* server) = 0;
    virtual void getTargetInfo(const PortMapRecord& record, QEDITargetInfo_t& info) = 0;
    virtual ~QEDIHostInterface() {}
};

// The embedding program's object for one target.
class QEDIWrapperHostInterface
{
public:
    virtual ~QEDIWrapperHostInterface() {}
    virtual void attachServer(QEDIServer* server) = 0;
    // The target's debug interface (or the call logger in front of it).
    virtual QEDI* getTarget() = 0;
    virtual QEDIReturn_t addReference(uint16_t& revision) = 0;
    virtual QEDIReturn_t releaseReference(uint16_t& revision) = 0;
    virtual void afterRelease() = 0;
    virtual void versionChanged(uint32_t version) = 0;
    virtual QEDIReturn_t setApplication(const char* application) = 0;
    virtual void showMessage(const char* text) = 0;
    virtual void readConsoleInput(uint32_t flag, uint32_t count, uint32_t* actualCount, char* buffer) = 0;
};

// Released by requestShutdown, waited for by waitForShutdown; never above
// its maximum of 10.
class ShutdownSemaphore
{
public:
    void release();
    void wait();
    // False when the time ran out before a release.
    bool wait(int milliseconds);

private:
    std::mutex lock;
    std::condition_variable released;
    int count = 0;
};

class DefaultVXRRegistry
{
public:
    static DefaultVXRRegistry* get();
    static void destroy();
    // The registry debug level, from VXRSERVER_DEBUG.
    int debugLevel() const { return debug; }

    void setBroker(QEDIBroker* value) { broker = value; }
    QEDIBroker* getBroker() const { return broker; }
    void registerTarget(const std::string& instanceName, QEDIWrapperHostInterface* host,
                        const std::string& targetName);
    void unregisterTarget(const std::string& instanceName);
    QEDI* getTargetInterface(const std::string& instanceName);
    std::string getTargetName(const std::string& instanceName);
    void setHostInterface(QEDIHostInterface* value) { hostInterface = value; }
    QEDIHostInterface* getHostInterface() const { return hostInterface; }
    const std::vector<QEDIWrapperHostInterface*>& getWrapperHosts() const { return wrapperHosts; }

    void createTargetServers();
    // The listening port, or 0xFFFFFFFF when listening failed.
    uint32_t start(const std::string& listenAddress, int firstPort, int lastPort);
    void stop();
    void enableAccepting();
    void waitForShutdown() { shutdownSemaphore.wait(); }
    void requestShutdown();
    void killOtherInterfaces(QEDIServer* except);
    void simulationShutdown();
    // Detaches every target server from its target; the number of them.
    size_t detachAll();
    // Without a server: application output of every target, for every
    // debugger that takes it; with one: a message of that target's host.
    void sendText(const char* text, QEDIServer* server);
    uint32_t listeningPort() const { return port; }

private:
    DefaultVXRRegistry();
    ~DefaultVXRRegistry();

    QEDIBroker* broker = nullptr;
    std::map<std::string, QEDIWrapperHostInterface*> targets;
    std::map<std::string, std::string> targetNames;
    std::vector<QEDIWrapperHostInterface*> wrapperHosts;
    QEDIHostInterface* hostInterface = nullptr;
    ShutdownSemaphore shutdownSemaphore;
    int debug = 0;

    std::unique_ptr<PortMapDb> portMap;
    std::unique_ptr<QEDIConnServer> vxrConnServer;
    std::unique_ptr<QEDICallMarshaller> marshaller;
    std::unique_ptr<QEDICallSender> callSender;
    std::unique_ptr<QEDICallReceiver> callReceiver;
    std::unique_ptr<IRequestServer> frontEndReceiver;
    std::unique_ptr<QEDIConnectionCB> connectionCallback;
    ConnServer* connServer = nullptr;
    std::unique_ptr<QEDIServer> brokerServer;
    std::vector<std::unique_ptr<QEDIServer>> targetServers;
    uint32_t port = 0;
};

} // namespace eslapi
