// The top of the QEDI transport on the server side: owns the receiver,
// listens on a port range, keeps the named request servers, lets each client
// bind its channel to one of them, answers the requests of unbound channels
// through the connection-level server and hands every message of a bound
// channel to the connection callback.
#pragma once

#include "debug/qedi/ipc/IPCReceiver.h"

#include <map>
#include <memory>
#include <string>

namespace eslapi {

class QEDIConnectionCB;

class ConnServer : public IUpdateConnectionCB, public IReceiveMessageCB
{
public:
    // The process's connection server, made on first use.
    static ConnServer* instance();
    static void destroyInstance();

    bool initialize(const std::string& listenAddress, int startPort, int endPort, QEDIConnectionCB* callback);
    // An entry of the same name is replaced.
    void registerServer(const std::string& name, IRequestServer* server);
    bool start();
    bool stop();
    int port() const { return receiver ? receiver->port() : 0; }
    void enableAccepting();
    void disableAccepting();

    void receiveMessage(ChannelInfo* channel, IPCMessage& message) override;
    void connectionAdded(ChannelInfo*) override {}
    void connectionRemoved(ChannelInfo* channel) override;

    // The environment variable prefix_name; whether it is set.
    static bool readSetting(const char* prefix, const char* name, std::string& value);
    static bool readSetting(const char* prefix, const char* name, std::string& value, const std::string& fallback);
    static bool readSetting(const char* prefix, const char* name, int& value, int fallback);

private:
    ConnServer() = default;

    std::map<std::string, IRequestServer*> servers;
    std::unique_ptr<IPCReceiver> receiver;
    std::string m_listenAddress;
    int m_startPort = 0;
    int m_endPort = 0;
    QEDIConnectionCB* connectionCallback = nullptr;
};

} // namespace eslapi
