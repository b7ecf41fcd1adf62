// A debugger's side of the QEDI transport: connects to a server, lists its
// targets, binds to one and makes calls. A call reads its own answer and the
// server's callbacks that come before it; between calls a thread of its own
// takes the callbacks. Callbacks that wait for an answer are answered.
#pragma once

#include "Framework/Core/eslapi/QEDITypes.h"
#include "debug/qedi/ipc/TCPIPConnection.h"
#include "debug/qedi/server/QEDICallMarshaller.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace eslapi {

// What the debugger does with the server's callbacks; called on the client's
// receiving thread, or on the thread of a call in progress. The defaults take
// output and answer nothing else.
class QEDIClientCallbacks
{
public:
    virtual ~QEDIClientCallbacks() {}
    virtual uint32_t appliOpen(const std::string&, const std::string&) { return 0; }
    virtual std::string appliInput(uint32_t, uint32_t) { return std::string(); }
    virtual uint32_t appliOutput(uint32_t, const std::string& bytes) { return uint32_t(bytes.size()); }
    virtual uint32_t appliClose(uint32_t) { return 0; }
    virtual void doString(const std::string&) {}
    virtual void modeChange(uint32_t, uint32_t) {}
    virtual void reset(uint32_t) {}
    virtual void killInterface() {}
    virtual std::string bypass(const std::string&) { return std::string(); }
    virtual void refresh(uint32_t) {}
    virtual void simMessage(const std::string&) {}
    virtual void simShutdown() {}
};

// A target as the server lists it before binding.
struct QEDIClientTarget
{
    uint32_t port = 0;
    QEDITargetInfo_t info;
};

class QEDIClient
{
public:
    QEDIClient();
    ~QEDIClient();
    QEDIClient(const QEDIClient&) = delete;
    QEDIClient& operator=(const QEDIClient&) = delete;

    // Connects and checks the server's hello.
    bool connect(const std::string& host, int port);
    void close();
    bool connected() const { return running.load(); }
    uint32_t connectionId() const { return connection.connectionId(); }
    // How long a call waits for its answer.
    void setTimeout(int milliseconds) { timeout = milliseconds; }
    void setCallbacks(QEDIClientCallbacks* handler) { callbacks = handler; }

    // ---- Before binding ------------------------------------------------------
    bool heartbeat();
    bool listTargets(std::vector<QEDIClientTarget>& targets);
    // Binds the connection to a target's instance name or "_BROKER_CHANNEL_".
    bool bind(const std::string& name);

    // ---- Calls -------------------------------------------------------------------
    // Sends one call; results are the bytes after the answer's kind and
    // number. False when no answer came.
    bool call(uint32_t number, const std::vector<uint8_t>& arguments, std::vector<uint8_t>& results);
    // The same, handing the results to take while they are still in the
    // receive buffer.
    bool call(uint32_t number, const std::vector<uint8_t>& arguments, const std::function<void(WireReader&)>& take);
    // A call that the server never answers.
    bool send(uint32_t number, const std::vector<uint8_t>& arguments);
    const QEDICallMarshaller& marshaller() const { return codec; }
    // Announces the version, from then on spoken on both sides.
    QEDIReturn_t announceVersion(uint32_t version);

    QEDIReturn_t getTargetInfo(QEDITargetInfo_t& info);
    QEDIReturn_t getFeatures(QEDITargetFeatures_t& features);
    QEDIReturn_t addCallback(const char (&enable)[QEDI_CB_Count]);
    QEDIReturn_t bypass(const std::string& command, uint32_t maxResponseLength, std::string& response);
    QEDIReturn_t regGetGroups(std::vector<QEDIRegGroup_t>& groups);
    QEDIReturn_t regGetMap(uint32_t groupID, std::vector<QEDIRegInfo_t>& registers);
    QEDIReturn_t regRead(std::vector<QEDIReg_t>& registers);
    QEDIReturn_t regWrite(const std::vector<QEDIReg_t>& registers, uint32_t& written);
    QEDIReturn_t memGetSpaces(std::vector<QEDIMemSpaceInfo_t>& spaces);
    QEDIReturn_t memRead(const QEDIAddrComplete_t& address, uint32_t units, uint32_t unitSize,
                         std::vector<uint8_t>& data);
    QEDIReturn_t memWrite(const QEDIAddrComplete_t& address, uint32_t unitSize, const std::vector<uint8_t>& data,
                          uint32_t& written);
    QEDIReturn_t bptSet(const QEDIBptRequest_t& request, uint32_t& breakpoint);
    QEDIReturn_t bptClear(uint32_t breakpoint);
    QEDIReturn_t execContinue();
    QEDIReturn_t execStop();
    QEDIReturn_t execSingleStep(uint32_t instructions);
    QEDIReturn_t execGetMode(uint32_t& mode);
    QEDIReturn_t getInstructionCount(uint64_t& count);
    bool getPC(uint64_t& pc);
    QEDIReturn_t notifyInput();
    QEDIReturn_t removeCallback();

private:
    void receive();
    bool isCallback(const IPCMessage& message) const;
    void handleCallback(const uint8_t* data, size_t size);
    std::vector<uint8_t> header(uint32_t number);
    QEDIReturn_t status(bool answered, WireReader& in);
    QEDIReturn_t simple(uint32_t number, const std::vector<uint8_t>& arguments);
    // A request of the connection level; the reply after its leading word.
    bool connectionRequest(const std::vector<uint8_t>& request, std::vector<uint8_t>& reply);
    // Sends the request and hands its answer to take; the callbacks that
    // come first are served on the way. False when no answer came or take
    // refused it.
    bool exchange(const std::vector<uint8_t>& request, const std::function<bool(const IPCMessage&)>& take);

    TCPIPConnection connection;
    QEDICallMarshaller codec;
    QEDIRegSymbolStore symbols;
    QEDIClientCallbacks* callbacks = nullptr;
    std::thread receiver;
    std::atomic<bool> running{false};
    std::mutex callLock;
    // Held by whichever thread reads the connection: a call waiting for its
    // answer, or the receiving thread between calls.
    std::mutex readLock;
    // When the last call began or ended, in ticks of the steady clock.
    std::atomic<int64_t> lastCall{0};
    uint32_t sequence = 0;
    int timeout = 60000;
};

} // namespace eslapi
