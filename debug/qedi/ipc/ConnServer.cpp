#include "debug/qedi/ipc/ConnServer.h"

#include "Framework/Core/Support/EnvironmentVariables.h"
#include "debug/qedi/ipc/IPCLog.h"
#include "debug/qedi/ipc/PortMapDb.h"
#include "debug/qedi/server/QEDICallSender.h"

#include <cstdlib>
#include <vector>

namespace eslapi {

namespace {

ConnServer* theInstance = nullptr;
constexpr uint32_t bindKind = 7;
constexpr uint32_t requestKind = 0;

} // namespace

ConnServer* ConnServer::instance()
{
    if (!theInstance)
        theInstance = new ConnServer;
    return theInstance;
}

void ConnServer::destroyInstance()
{
    delete theInstance;
    theInstance = nullptr;
}

bool ConnServer::initialize(const std::string& listenAddress, int startPort, int endPort, QEDIConnectionCB* callback)
{
    m_listenAddress = listenAddress;
    m_startPort = startPort;
    m_endPort = endPort;
    connectionCallback = callback;
    std::string level;
    if (BKEnvironmentVariables::try_get_env("QEDI_COMM_LOG", level)) {
        int value = std::atoi(level.c_str());
        if (value >= 0 && value <= 3)
            setIpcLogLevel(value);
    }
    if (ipcLogLevel() >= 2)
        ipcLogTrace("ConnServer initialized successfully");
    return true;
}

void ConnServer::registerServer(const std::string& name, IRequestServer* server)
{
    servers[name] = server;
}

bool ConnServer::start()
{
    if (receiver)
        return true;
    std::unique_ptr<TCPIPConnection> listener =
        TCPIPConnection::createListener(m_listenAddress, m_startPort, m_endPort);
    if (!listener) {
        ipcLogError("conn = TCPIPConnection::createListener(m_listenAddress, m_startPort, m_endPort) failed");
        return false;
    }
    if (ipcLogLevel() >= 2)
        ipcLogTrace("Server listening on port = %d", listener->port());
    std::unique_ptr<IPCReceiver> created(new IPCReceiver);
    if (!created->initialize(std::move(listener))) {
        ipcLogError("m_ipcReceiver->initialize(conn) failed");
        return false;
    }
    created->setReceiveCallback(this);
    created->setUpdateCallback(this);
    if (!created->start()) {
        ipcLogError("m_ipcReceiver->start() failed");
        return false;
    }
    receiver = std::move(created);
    if (ipcLogLevel() >= 2)
        ipcLogTrace("ConnServer started successfully");
    return true;
}

bool ConnServer::stop()
{
    if (!receiver) {
        if (ipcLogLevel() >= 2)
            ipcLogTrace("ConnServer wasn't running");
        return true;
    }
    if (!receiver->stop()) {
        ipcLogError("m_ipcReceiver->stop() failed");
        return false;
    }
    receiver.reset();
    if (ipcLogLevel() >= 2)
        ipcLogTrace("ConnServer stopped");
    return true;
}

void ConnServer::enableAccepting()
{
    if (receiver)
        receiver->enableAccepting();
}

void ConnServer::disableAccepting()
{
    if (receiver)
        receiver->disableAccepting();
}

void ConnServer::receiveMessage(ChannelInfo* channel, IPCMessage& message)
{
    if (channel->getServer()) {
        if (connectionCallback)
            connectionCallback->receiveMessage(MessageView{uint32_t(message.size()), message.data()}, channel);
        return;
    }
    message.rewind();
    uint32_t kind = message.readU32();
    if (message.size() < 4)
        return;
    if (kind == requestKind) {
        QEDIConnServer* connection = QEDIConnServer::instance();
        if (!connection)
            return;
        std::vector<uint8_t> reply = connection->handleRequest(message.data(), uint32_t(message.size()));
        IPCMessage wrapped;
        wrapped.init(reply.data(), int32_t(reply.size()), true, false);
        receiver->send(wrapped, channel);
    } else if (kind == bindKind) {
        auto server = servers.find(message.readString());
        if (server == servers.end())
            return;
        channel->setServer(server->second);
        uint8_t bytes[8];
        IPCMessage reply;
        reply.init(bytes, 8, true, false);
        reply.writeU32(bindKind);
        reply.writeU32(0);
        receiver->send(reply, channel);
    }
}

void ConnServer::connectionRemoved(ChannelInfo* channel)
{
    if (channel->getServer() && connectionCallback)
        connectionCallback->connectionRemoved(channel->shared_from_this());
}

bool ConnServer::readSetting(const char* prefix, const char* name, std::string& value)
{
    return BKEnvironmentVariables::try_get_env((std::string(prefix) + "_" + name).c_str(), value);
}

bool ConnServer::readSetting(const char* prefix, const char* name, std::string& value, const std::string& fallback)
{
    value = fallback;
    return readSetting(prefix, name, value);
}

bool ConnServer::readSetting(const char* prefix, const char* name, int& value, int fallback)
{
    value = fallback;
    std::string text;
    if (!readSetting(prefix, name, text))
        return false;
    value = std::atoi(text.c_str());
    return true;
}

} // namespace eslapi
