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
    std::unique_ptr<VessaTcpSocketSet> socketSet;
    std::vector<std::unique_ptr<VessaRpcAdapterTcp>> connections;
    std::vector<std::unique_ptr<VessaTcpSocket>> sockets;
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
    struct Entry {
        std::unique_ptr<VessaTcpSocket> socket;
        std::unique_ptr<VessaRpcAdapterTcp> adapter;
    };
    void removeEntry(Entry& entry);

    VessaLogger logger{"framework.ServiceClient"};
    r0master::VessaConnectionInterface* connection;
    int verbosity;
    std::unique_ptr<VessaTcpSocketSet> socketSet;
    // Guards the connections and the socket set against the socket thread.
    std::mutex connectionsMutex;
    std::map<std::string, Entry> connections;
    std::unique_ptr<VessaWorkerThread> thread;
};

} // namespace impl
} // namespace vessa
