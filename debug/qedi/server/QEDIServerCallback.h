// The proxies through which a request server's callbacks reach one
// debugger each: the target's callbacks for a debugger that registered for
// them, and the simulation's errors, messages and end for a debugger that
// selected the simulation. Each turns a callback into a callback message on
// its debugger's channel, and reads the answer of those that wait for one.
#pragma once

#include "Framework/Core/eslapi/QEDI.h"
#include "Framework/Core/eslapi/QEDIProfiling.h"
#include "Framework/Core/eslapi/QEDISimulation.h"
#include "debug/qedi/server/QEDICallMarshaller.h"
#include "debug/qedi/server/QEDICallSender.h"

#include <cstdint>
#include <string>
#include <vector>

namespace eslapi {

// One debugger's callback registration: turns the target's callbacks into
// callback messages on the debugger's channel.
class QEDIServerCallback : public QEDICallbackObj, public QEDIProfilingCallbacks
{
public:
    QEDIServerCallback(IChannel* channel, QEDICallSender* sender, const QEDICallMarshaller* marshaller,
                       const char* enable);

    CAInterface* ObtainInterface(if_name_t, if_rev_t, if_rev_t*) override { return nullptr; }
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
    // Sent to debuggers from 7.0 on.
    void profileResourceAccess(const char* resource, uint32_t value) override;
    void profileRegisterHazard(const QEDIProfileRegisterHazard_t& hazard) override;

    IChannel* channel() const { return link; }
    bool enabled(uint32_t number) const { return flags[number]; }
    // Adds the callbacks the enable flags ask for.
    void enable(const char* kinds);
    void acceptInput(const std::string& debuggerName);

private:
    IChannel* link;
    QEDICallSender* sender;
    const QEDICallMarshaller* marshaller;
    uint32_t peerVersion;
    bool flags[QEDI_CB_Count] = {};
    bool inputAccepted = false;
    std::string name;
};

// A simulation selection's error callback: every error for the debugger,
// under the handle the debugger gave.
class QEDIServerErrorCallback : public QEDIErrorCallback
{
public:
    QEDIServerErrorCallback(IChannel* channel, QEDICallSender* sender, const QEDICallMarshaller* marshaller,
                            uint64_t handle);

    CAInterface* ObtainInterface(if_name_t, if_rev_t, if_rev_t*) override { return nullptr; }
    void Error(uint32_t first, uint32_t second, uint32_t third, const char* message) override;
    IChannel* channel() const { return link; }

private:
    IChannel* link;
    QEDICallSender* sender;
    const QEDICallMarshaller* marshaller;
    uint64_t handle;
};

// One simulation selection: the simulation's messages and end for a debugger.
class QEDIServerSimulationCallback
{
public:
    QEDIServerSimulationCallback(IChannel* channel, QEDICallSender* sender, const QEDICallMarshaller* marshaller,
                                 uint64_t handle, const uint8_t* enable);

    void simMessage(const char* text);
    void simShutdown();
    void simKilled();
    IChannel* channel() const { return link; }

private:
    void send(uint32_t number, const char* text);

    IChannel* link;
    QEDICallSender* sender;
    const QEDICallMarshaller* marshaller;
    uint64_t handle;
    bool flags[3];
};

} // namespace eslapi
