// The two ends of the TCP transport: the server that accepts debugger
// connections on a port of a range, and the service client that opens
// connections to another server. Each serves its connections on its own
// socket thread.
#pragma once

#include "debug/vessa/core/VessaConnection.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vessa {
namespace impl {

class VessaRpcAdapterTcp;
class VessaTcpSocket;
class VessaTcpSocketSet;
// One connection: its socket and its adapter, shared by the server or client
// whose socket thread serves it and by every thread that delivers a message
// to it, for the time of the delivery.
struct VessaTcpLink;

class VessaTcpServer : public VessaProcessEventsInterface
{
public:
    explicit VessaTcpServer(r0master::VessaConnectionInterface* connection);
    ~VessaTcpServer() override;

    int32_t startServer(uint16_t minPort, uint16_t maxPort);
    void stopServer();
    uint16_t getPort() const { return port; }

    void processEvents() override;
    void waitForEvent() override;
    void stopWaitForEvent() override;

private:
    VessaLogger logger{"framework.TcpServer"};
    r0master::VessaConnectionInterface* connection;
    uint16_t port = 0;
    int verbosity;
    std::unique_ptr<VessaTcpSocket> listenSocket;
    std::shared_ptr<VessaTcpSocketSet> socketSet;
    // Changed by the socket thread alone while it runs.
    std::vector<std::shared_ptr<VessaTcpLink>> connections;
    std::unique_ptr<VessaWorkerThread> thread;
};

class VessaServiceClient : public VessaProcessEventsInterface
{
public:
    explicit VessaServiceClient(r0master::VessaConnectionInterface* connection);
    ~VessaServiceClient() override;

    int32_t connectService(const std::string& hostname, uint32_t port, uint32_t timeoutMs, std::string& errorResponse);
    int32_t disconnectService(const std::string& hostname, uint32_t port);

    void processEvents() override;
    void waitForEvent() override;
    void stopWaitForEvent() override;

private:
    void remove(VessaTcpLink& link);

    VessaLogger logger{"framework.ServiceClient"};
    r0master::VessaConnectionInterface* connection;
    int verbosity;
    std::shared_ptr<VessaTcpSocketSet> socketSet;
    // Guards the connections and the socket set between the thread that
    // connects and disconnects and the socket thread. Neither waits for
    // another thread while it holds it.
    std::mutex connectionsMutex;
    std::map<std::string, std::shared_ptr<VessaTcpLink>> connections;
    std::unique_ptr<VessaWorkerThread> thread;
};

} // namespace impl
} // namespace vessa
