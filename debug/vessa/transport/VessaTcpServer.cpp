#include "debug/vessa/transport/VessaTcpServer.h"

#include "debug/vessa/core/VessaErrors.h"
#include "debug/vessa/core/VessaText.h"
#include "debug/vessa/transport/VessaRpcAdapterTcp.h"
#include "debug/vessa/transport/VessaTcpSocket.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace vessa {
namespace impl {

using namespace r0master;

namespace {

int64_t nowMs()
{
    return int64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                       .count());
}

} // namespace

struct VessaTcpLink {
    VessaTcpLink(VessaTcpSocket* socket, const std::shared_ptr<VessaTcpSocketSet>& socketSet, const VessaLogger* logger)
        : socketSet(socketSet), socket(socket), adapter(logger)
    {
    }

    // What the adapter reaches while it sends: the set it wakes, and its socket.
    const std::shared_ptr<VessaTcpSocketSet> socketSet;
    const std::unique_ptr<VessaTcpSocket> socket;
    VessaRpcAdapterTcp adapter;
};

namespace {

// The socket thread lets a connection go: what its worker was handed is
// done, its requests are answered, its socket leaves the set, and its channel
// is handed over to be unregistered with the peer's instances. Whoever still
// delivers to it finds it closed.
void retire(VessaTcpLink& link)
{
    link.adapter.stopTextWork();
    link.adapter.setState(VessaRpcAdapterTcp::Closed);
    link.adapter.reportLostRequests();
    link.socketSet->removeSocket(link.socket.get());
    link.adapter.releaseChannel();
}

// What still waits for the clients when the server stops, such as the
// answer to the request that ended the run, reaches them before their
// connections close. A client that takes none of it for the closing time
// holds the end no longer; one that keeps reading gets everything, unless
// the run keeps sending to it past the longest wait.
void deliverPendingData(const std::vector<std::shared_ptr<VessaTcpLink>>& connections)
{
    constexpr int64_t closingTimeMs = 2000;
    constexpr int64_t longestWaitMs = 30000;
    std::vector<VessaTcpSocket*> waiting;
    for (const std::shared_ptr<VessaTcpLink>& link : connections)
        if (link->socket->isConnected() && link->socket->hasPendingSendData())
            waiting.push_back(link->socket.get());
    const int64_t end = nowMs() + longestWaitMs;
    int64_t progressAt = nowMs();
    std::vector<pollfd> entries;
    while (!waiting.empty()) {
        const int64_t left = std::min(progressAt + closingTimeMs, end) - nowMs();
        if (left <= 0)
            return;
        entries.clear();
        for (VessaTcpSocket* socket : waiting)
            entries.push_back({socket->getHandle(), POLLOUT, 0});
        if (::poll(entries.data(), entries.size(), int(left)) < 0 && errno != EINTR)
            return;
        for (size_t i = waiting.size(); i-- > 0;) {
            if (entries[i].revents == 0)
                continue;
            VessaTcpSocket* socket = waiting[i];
            const size_t before = socket->pendingSendBytes();
            const bool failed = (entries[i].revents & (POLLERR | POLLHUP | POLLNVAL)) || socket->sendPendingData() != E_ok;
            if (socket->pendingSendBytes() < before)
                progressAt = nowMs();
            if (failed || !socket->hasPendingSendData())
                waiting.erase(waiting.begin() + std::ptrdiff_t(i));
        }
    }
}

} // namespace

VessaTcpServer::VessaTcpServer(VessaConnectionInterface* connection)
    : connection(connection), verbosity(int(getEnvU64("VESSA_TCP_SERVER_VERBOSE", 0)))
{
    if (verbosity != 0)
        logger.info("VessaTcpServer::VessaTcpServer(): verbose logging enabled (level %d)\n", verbosity);
    listenSocket.reset(new VessaTcpSocket(&logger, verbosity));
    socketSet = std::make_shared<VessaTcpSocketSet>(&logger, verbosity);
    socketSet->addSocket(listenSocket.get());
}

VessaTcpServer::~VessaTcpServer()
{
    if (listenSocket->hasHandle() || thread)
        stopServer();
}

int32_t VessaTcpServer::startServer(uint16_t minPort, uint16_t maxPort)
{
    if (listenSocket->hasHandle())
        stopServer();
    const bool allowRemote = getEnvU64("VESSA_ALLOW_REMOTE_CONNECTION", 0) != 0;
    int32_t code = listenSocket->create();
    if (code == E_ok)
        code = listenSocket->bindAndListen(minPort, maxPort, allowRemote);
    if (code != E_ok)
        return code;
    if (!listenSocket->makeNonBlocking())
        return E_socket_error;
    socketSet->addSocket(listenSocket.get());
    port = listenSocket->getLocalPort();
    if (verbosity > 0)
        logger.info("VessaTcpServer::startServer(): started on port %d\n", int(port));
    thread.reset(new VessaWorkerThread(this, "TcpServerSock"));
    return E_ok;
}

void VessaTcpServer::stopServer()
{
    thread.reset();
    if (!listenSocket->hasHandle())
        return;
    if (verbosity > 0)
        logger.info("VessaTcpServer: stopping and disconnecting from all clients\n");
    // Texts still being printed for a client join what waits for it first.
    for (const std::shared_ptr<VessaTcpLink>& link : connections)
        link->adapter.stopTextWork();
    deliverPendingData(connections);
    for (const std::shared_ptr<VessaTcpLink>& link : connections) {
        link->adapter.closeConnection();
        retire(*link);
    }
    connections.clear();
    listenSocket->close();
    socketSet->removeSocket(listenSocket.get());
}

void VessaTcpServer::processEvents()
{
    if (verbosity > 0)
        logger.info("VessaTcpServer::processEvents() enter\n");
    // A pass woken by anything else finds no connection waiting.
    while (VessaTcpSocket* accepted = listenSocket->wasReadable() ? listenSocket->accept() : nullptr) {
        if (verbosity > 0)
            logger.info("VessaTcpServer::processEvents(): new incoming connection from %s\n",
                        accepted->peerAddressString().c_str());
        accepted->makeNonBlocking();
        std::shared_ptr<VessaTcpLink> link = std::make_shared<VessaTcpLink>(accepted, socketSet, &logger);
        socketSet->addSocket(accepted);
        link->adapter.initForServer(accepted, socketSet.get(), connection, verbosity, link);
        connections.push_back(std::move(link));
    }
    for (size_t i = 0; i < connections.size();) {
        VessaRpcAdapterTcp& adapter = connections[i]->adapter;
        VessaTcpSocket* socket = adapter.getSocket();
        socket->sendReceive();
        switch (adapter.getState()) {
        case VessaRpcAdapterTcp::Connected:
            adapter.handleIncomingMessagesFromClient();
            break;
        case VessaRpcAdapterTcp::Closed:
            adapter.reportLostRequests();
            break;
        case VessaRpcAdapterTcp::Handshake:
            adapter.tryToEstablishConnectionFromServerSide();
            if (adapter.getState() == VessaRpcAdapterTcp::Connected) {
                socket->sendReceive();
                adapter.handleIncomingMessagesFromClient();
            }
            break;
        }
        // A message its worker still parses goes out before the channel:
        // the worker wakes this thread when it is done.
        if (socket->isConnected() || adapter.hasTextWork()) {
            ++i;
            continue;
        }
        if (verbosity > 0)
            logger.info("VessaTcpServer: removing closed connection (%s)\n", socket->peerAddressString().c_str());
        retire(*connections[i]);
        connections.erase(connections.begin() + i);
    }
    if (verbosity > 0)
        logger.info("VessaTcpServer::processEvents(): leave\n");
}

void VessaTcpServer::waitForEvent()
{
    if (verbosity > 0)
        logger.info("VessaTcpServer::waitForEvent() enter\n");
    // Only a handshake in progress bounds the wait: it must end in time.
    int64_t timeout = -1;
    const int64_t now = nowMs();
    for (const std::shared_ptr<VessaTcpLink>& link : connections)
        if (link->adapter.getState() == VessaRpcAdapterTcp::Handshake) {
            const int64_t left = std::max<int64_t>(0, int64_t(link->adapter.handshakeDeadline()) - now);
            timeout = timeout < 0 ? left : std::min(timeout, left);
        }
    socketSet->waitForEvent(int(timeout));
    if (verbosity > 0)
        logger.info("VessaTcpServer::waitForEvent() leave\n");
}

void VessaTcpServer::stopWaitForEvent()
{
    if (verbosity > 0)
        logger.info("VessaTcpServer::stopWaitForEvent()\n");
    socketSet->stopWaitForEvent();
}

VessaServiceClient::VessaServiceClient(VessaConnectionInterface* connection)
    : connection(connection), verbosity(int(getEnvU64("VESSA_TCP_CLIENT_VERBOSE", 0)))
{
    socketSet = std::make_shared<VessaTcpSocketSet>(&logger, verbosity);
    if (verbosity != 0)
        logger.info("VessaServiceClient::VessaServiceClient(): verbose logging enabled (level %d)\n", verbosity);
    thread.reset(new VessaWorkerThread(this, "ServiceClientSock"));
}

VessaServiceClient::~VessaServiceClient()
{
    if (verbosity > 0)
        logger.info("VessaServiceClient: stopping and disconnecting from all servers.\n");
    thread.reset();
    for (auto& entry : connections) {
        entry.second->adapter.closeConnection();
        retire(*entry.second);
    }
    connections.clear();
}

int32_t VessaServiceClient::connectService(const std::string& hostname, uint32_t port, uint32_t timeoutMs,
                                           std::string& errorResponse)
{
    if (verbosity > 0)
        logger.info("VessaServiceClient::connectService(hostname=%s, port=%u, timeout=%u) enter\n", hostname.c_str(),
                    port, timeoutMs);
    const std::string key = hostname + ":" + std::to_string(port);
    int32_t code = E_ok;
    {
        std::lock_guard<std::mutex> guard(connectionsMutex);
        if (connections.count(key))
            code = E_already_connected;
    }
    if (code == E_ok) {
        std::shared_ptr<VessaTcpLink> link =
            std::make_shared<VessaTcpLink>(new VessaTcpSocket(&logger, verbosity), socketSet, &logger);
        VessaTcpSocket& socket = *link->socket;
        code = socket.create();
        if (code == E_ok) {
            socket.makeNonBlocking();
            code = socket.connect(hostname, uint16_t(port), timeoutMs);
        }
        if (code == E_ok) {
            code = link->adapter.initForClient(&socket, socketSet.get(), connection, verbosity, link);
            if (code == E_ok)
                code = link->adapter.handshakeClient(errorResponse, timeoutMs);
            if (code != E_ok)
                link->adapter.releaseChannel();
        }
        if (code == E_ok) {
            std::lock_guard<std::mutex> guard(connectionsMutex);
            socketSet->addSocket(&socket);
            connections[key] = std::move(link);
            socketSet->stopWaitForEvent();
        }
    }
    if (verbosity > 0)
        logger.info("VessaServiceClient::connectService(): leave (%s)\n", errorCodeToString(code).c_str());
    return code;
}

int32_t VessaServiceClient::disconnectService(const std::string& hostname, uint32_t port)
{
    const std::string key = hostname + ":" + std::to_string(port & 0xFFFF);
    std::lock_guard<std::mutex> guard(connectionsMutex);
    auto found = connections.find(key);
    if (found == connections.end())
        return E_not_connected;
    int32_t code = E_ok;
    VessaRpcAdapterTcp& adapter = found->second->adapter;
    VessaTcpSocket& socket = *found->second->socket;
    if (adapter.getState() == VessaRpcAdapterTcp::Connected) {
        code = socket.isConnected() ? socket.close() : E_ok;
        adapter.setState(VessaRpcAdapterTcp::Closed);
    }
    if (socket.isConnected()) {
        const int32_t closeCode = socket.close();
        if (code == E_ok)
            code = closeCode;
    }
    // The socket thread removes the entry in its next pass.
    socketSet->stopWaitForEvent();
    return code;
}

void VessaServiceClient::remove(VessaTcpLink& link)
{
    if (verbosity > 0)
        logger.info("VessaServiceClient: removing closed connection.\n");
    if (link.socket->isConnected())
        link.socket->close();
    retire(link);
}

void VessaServiceClient::processEvents()
{
    if (verbosity > 0)
        logger.info("VessaServiceClient::processEvents() enter\n");
    std::lock_guard<std::mutex> guard(connectionsMutex);
    for (auto it = connections.begin(); it != connections.end();) {
        VessaRpcAdapterTcp& adapter = it->second->adapter;
        VessaTcpSocket& socket = *it->second->socket;
        if (adapter.getState() == VessaRpcAdapterTcp::Connected) {
            const int32_t code = socket.sendReceive();
            if (code == E_ok) {
                adapter.handleIncomingMessagesFromClient();
            } else if (code == E_not_connected || code == E_socket_error) {
                if (socket.isConnected())
                    socket.close();
                adapter.setState(VessaRpcAdapterTcp::Closed);
                adapter.reportLostRequests();
            }
        } else {
            adapter.reportLostRequests();
        }
        if ((adapter.getState() == VessaRpcAdapterTcp::Connected && socket.isConnected()) || adapter.hasTextWork()) {
            ++it;
            continue;
        }
        remove(*it->second);
        it = connections.erase(it);
    }
    if (verbosity > 0)
        logger.info("VessaServiceClient::processEvents(): leave\n");
}
void VessaServiceClient::waitForEvent()
{
    if (verbosity > 0)
        logger.info("VessaServiceClient::waitForEvent() enter\n");
    socketSet->waitForEvent(-1);
    if (verbosity > 0)
        logger.info("VessaServiceClient::waitForEvent() leave\n");
}

void VessaServiceClient::stopWaitForEvent()
{
    if (verbosity > 0)
        logger.info("VessaServiceClient::stopWaitForEvent()\n");
    socketSet->stopWaitForEvent();
}

} // namespace impl
} // namespace vessa
