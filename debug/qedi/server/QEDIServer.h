// Serves one component's debug interface, or the simulation as a whole, to
// debuggers in other processes: decodes each call of a bound channel, calls
// the target, its disassembler or its profiling interface, and sends the
// results back on the same channel. The same object is the callback object it
// registers with its target and its profiling, and the error and simulation
// callback it gives the simulation; it fans their callbacks out to the
// debuggers that asked for them.
#pragma once

#include "Framework/Core/eslapi/CAInterfaceRegistry.h"
#include "Framework/Core/eslapi/QEDI.h"
#include "Framework/Core/eslapi/QEDIProfiling.h"
#include "Framework/Core/eslapi/QEDISimulation.h"
#include "debug/qedi/server/QEDICallMarshaller.h"
#include "debug/qedi/server/QEDICallSender.h"
#include "debug/qedi/server/QEDIServerCallback.h"

#include <atomic>
#include <condition_variable>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace eslapi {

class QEDIWrapperHostInterface;

class QEDIServer : public QEDICallbackObj,
                   public QEDIProfilingCallbacks,
                   public QEDIErrorCallback,
                   public QEDISimulationCallback,
                   public IRequestServer
{
public:
    QEDIServer(IResponseReceiver* responses, QEDICallSender* sender);
    ~QEDIServer() override;

    void attachTarget(QEDIWrapperHostInterface* host);
    void attachBroker(QEDIBroker* broker);
    void detachTarget();
    // Tells every debugger that the target's interface is killed and drops
    // them; unlike the target's own killInterface, the target stays alive
    // and holds the server until it is detached.
    void endSessions();

    void handleRequest(const QEDIRequest& request) override;
    void connectionClosed(IChannel* channel) override;
    // An announcement of input is served at once.
    bool handleAtOnce(const QEDIRequest& request) override;
    QEDIDisassembler* getDisassembler();

    CAInterface* ObtainInterface(if_name_t ifName, if_rev_t minRev, if_rev_t* actualRev) override;

    // The target's callbacks.
    uint32_t appliOpen(const char* sFileName, const char* mode) override;
    void appliInput(uint32_t streamId, uint32_t count, uint32_t* actualCount, char* buffer) override;
    uint32_t appliOutput(uint32_t streamId, uint32_t count, uint32_t* actualCount, const char* buffer) override;
    uint32_t appliClose(uint32_t streamID) override;
    void doString(const char* stringArg) override;
    void modeChange(uint32_t newMode, uint32_t bptNumber) override;
    void reset(uint32_t resetLevel) override;
    void cycleTick() override;
    void killInterface() override;
    uint32_t bypass(uint32_t commandLength, const char* command, uint32_t maxResponseLength,
                    char* response) override;
    uint32_t lookupSymbol(uint32_t symbolLength, const char* symbol, uint32_t maxResponseLength,
                          char* response) override;
    void refresh(uint32_t refreshReason) override;

    // The target's profiling callbacks.
    void profileResourceAccess(const char* resource, uint32_t value) override;
    void profileRegisterHazard(const QEDIProfileRegisterHazard_t& hazard) override;

    // The simulation's callbacks.
    void Error(uint32_t first, uint32_t second, uint32_t third, const char* message) override;
    void simMessage(const char* message) override;
    void simShutdown() override;
    void simKilled() override;

private:
    enum class Outcome
    {
        Respond,
        // No answer: the call has none, or its buffers could not be had.
        Silent,
        // The arguments ended early or held a text without its terminator.
        Malformed,
        // The call needs a target and this server serves the broker.
        NoTarget
    };

    // Serves the request, or with atOnceOnly only a call served at once;
    // false when it was not served.
    bool answer(const QEDIRequest& request, std::vector<uint8_t>& response, bool atOnceOnly);
    Outcome serve(uint32_t number, WireReader& in, WireWriter& out, IChannel* channel);
    Outcome serveBypass(WireReader& in, WireWriter& out, IChannel* channel);
    Outcome serveAddCallback(WireReader& in, WireWriter& out, IChannel* channel);
    Outcome serveCache(uint32_t number, WireReader& in, WireWriter& out);
    Outcome serveDisassembler(uint32_t number, WireReader& in, WireWriter& out);
    Outcome serveProfiling(uint32_t number, WireReader& in, WireWriter& out);
    Outcome serveSimulation(uint32_t number, WireReader& in, WireWriter& out, IChannel* channel);
    template <class Record, class Call>
    Outcome serveList(WireReader& in, WireWriter& out, bool withSelector, bool statusBeforeRecords, Call call);
    template <class Item, class Call>
    Outcome serveNumberList(WireReader& in, WireWriter& out, bool withSelector, Call call);
    // A call answered by one record, then the status.
    template <class Record, class Call>
    Outcome serveRecord(WireWriter& out, Call call);

    void endSessionsLocked();
    QEDIServerCallback* callbackProxy(IChannel* channel, const char* enable);
    void removeProxies(IChannel* channel);

    // The proxies of the channel are added under the lock.
    void addSimulationProxies(IChannel* channel, uint64_t errorHandle, uint64_t simulationHandle,
                              const uint8_t* enable);

    std::list<std::unique_ptr<QEDIServerCallback>> callbackProxies;
    std::list<std::unique_ptr<QEDIServerErrorCallback>> errorProxies;
    std::list<std::unique_ptr<QEDIServerSimulationCallback>> simulationProxies;
    std::mutex lock;
    // Guards the input flag, the debugger asked for input and whether its
    // proxies went; never held while waiting for a debugger.
    std::mutex inputLock;
    std::condition_variable inputCondition;
    IChannel* inputChannel = nullptr;
    bool inputChannelGone = false;
    QEDISimulation* simulation = nullptr;
    // The target holds this server as its callback object until the server
    // removes itself (detachTarget, simShutdown).
    bool registeredWithTarget = false;
    // The target's interface was killed: registrations are refused from then on.
    bool interfaceKilled = false;
    std::map<IChannel*, std::string> pendingNames;
    QEDI* target = nullptr;
    QEDIWrapperHostInterface* wrapperHost = nullptr;
    QEDIBroker* broker = nullptr;
    // The target's "eslapi.QEDIProfiling2", or null; whether this server is
    // registered with it as a debugger asked.
    QEDIProfiling* profiling = nullptr;
    bool profilingCallbackRegistered = false;
    // Shared with the proxies; its version changes under the lock.
    QEDICallMarshaller marshaller;
    // The answer being built; requests arrive one at a time on the receiver
    // thread, so one buffer serves them all.
    std::vector<uint8_t> responseBuffer;
    IResponseReceiver* responses;
    // Read on the receiver thread too.
    std::atomic<uint32_t> peerVersion{QEDI_VERSION_2_0};
    bool inputAvailable = false;
    QEDICallSender* sender;
    CAInterfaceRegistry interfaces;
};

} // namespace eslapi
