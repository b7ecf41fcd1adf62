#include "debug/qedi/server/QEDIServerCallback.h"

#include "debug/qedi/server/QEDIServerBuffers.h"

#include <algorithm>
#include <cstring>

namespace eslapi {

// ---- Callback proxy ------------------------------------------------------------

QEDIServerCallback::QEDIServerCallback(IChannel* channel, QEDICallSender* sender,
                                       const QEDICallMarshaller* marshaller, const char* kinds)
    : link(channel), sender(sender), marshaller(marshaller), peerVersion(channel->getVersion())
{
    enable(kinds);
}

void QEDIServerCallback::enable(const char* kinds)
{
    for (uint32_t i = 0; i < QEDI_CB_Count; ++i)
        flags[i] = flags[i] || kinds[i] != 0;
    // Up to 7.0 a debugger takes console input only once it says so.
    if (peerVersion <= QEDI_VERSION_7_0 && !inputAccepted)
        flags[QEDI_CB_AppliInput] = false;
}

void QEDIServerCallback::acceptInput(const std::string& debuggerName)
{
    inputAccepted = true;
    flags[QEDI_CB_AppliInput] = true;
    name = debuggerName;
}

namespace {

// A callback's message up to its arguments: room for the sequence prefix,
// the kind and the callback's number.
std::vector<uint8_t> callbackMessage(uint32_t number)
{
    std::vector<uint8_t> message(QEDI_SEQUENCE_ROOM, 0);
    WireWriter out(message);
    out.u32(QEDI_KIND_CALLBACK);
    out.u32(number);
    return message;
}

// The results of an answer, after its sequence prefix, kind and number.
WireReader answerResults(const std::vector<uint8_t>& answer)
{
    WireReader in(answer.data(), answer.size());
    if (in.u32() == QEDI_SEQUENCE_MARKER)
        in.u32();
    else
        in = WireReader(answer.data(), answer.size());
    in.u32();
    in.u32();
    return in;
}

} // namespace

uint32_t QEDIServerCallback::appliOpen(const char* sFileName, const char* mode)
{
    if (!flags[QEDI_CB_AppliOpen])
        return 0;
    std::vector<uint8_t> message = callbackMessage(QEDI_CB_NUMBER_AppliOpen);
    WireWriter out(message);
    out.string(sFileName);
    out.string(mode);
    std::vector<uint8_t> answer = sender->sendAndWait(message, link);
    if (answer.empty())
        return 0;
    WireReader in = answerResults(answer);
    uint32_t stream = in.u32();
    return in.ok() ? stream : 0;
}

void QEDIServerCallback::appliInput(uint32_t streamId, uint32_t count, uint32_t* actualCount, char* buffer)
{
    if (!flags[QEDI_CB_AppliInput])
        return;
    std::vector<uint8_t> message = callbackMessage(QEDI_CB_NUMBER_AppliInput);
    WireWriter out(message);
    out.u32(streamId);
    out.u32(count);
    std::vector<uint8_t> answer = sender->sendAndWait(message, link);
    if (answer.empty())
        return;
    WireReader in = answerResults(answer);
    uint32_t actual = in.u32();
    if (!in.ok())
        return;
    if (actualCount)
        *actualCount = actual;
    if (actual == 0 || actual == 0xFFFFFFFFu || !buffer)
        return;
    uint32_t taken = atMost(actual, count);
    taken = uint32_t(std::min<size_t>(taken, in.remaining()));
    in.bytes(buffer, taken);
    if (actualCount)
        *actualCount = taken;
}

uint32_t QEDIServerCallback::appliOutput(uint32_t streamId, uint32_t count, uint32_t* actualCount,
                                         const char* buffer)
{
    if (!flags[QEDI_CB_AppliOutput])
        return 0;
    std::vector<uint8_t> message = callbackMessage(QEDI_CB_NUMBER_AppliOutput);
    WireWriter out(message);
    out.u32(streamId);
    out.u32(count);
    out.bytes(buffer, count);
    std::vector<uint8_t> answer = sender->sendAndWait(message, link);
    uint32_t actual = 0;
    if (!answer.empty()) {
        WireReader in = answerResults(answer);
        actual = in.u32();
    }
    if (actualCount)
        *actualCount = actual;
    return 0;
}

uint32_t QEDIServerCallback::appliClose(uint32_t streamID)
{
    if (!flags[QEDI_CB_AppliClose])
        return 0;
    std::vector<uint8_t> message = callbackMessage(QEDI_CB_NUMBER_AppliClose);
    WireWriter out(message);
    out.u32(streamID);
    std::vector<uint8_t> answer = sender->sendAndWait(message, link);
    if (answer.empty())
        return 0;
    WireReader in = answerResults(answer);
    return in.u32();
}

void QEDIServerCallback::doString(const char* stringArg)
{
    if (!flags[QEDI_CB_String])
        return;
    std::vector<uint8_t> message = callbackMessage(QEDI_CB_NUMBER_String);
    WireWriter out(message);
    const char* text = stringArg ? stringArg : "";
    out.text(text, std::strlen(text) + 1, std::strlen(text) + 1);
    sender->sendOnly(message, link);
}

void QEDIServerCallback::modeChange(uint32_t newMode, uint32_t bptNumber)
{
    if (!flags[QEDI_CB_ModeChange])
        return;
    std::vector<uint8_t> message = callbackMessage(QEDI_CB_NUMBER_ModeChange);
    WireWriter out(message);
    out.u32(newMode);
    out.u32(bptNumber);
    sender->sendOnly(message, link);
}

void QEDIServerCallback::reset(uint32_t resetLevel)
{
    if (!flags[QEDI_CB_Reset])
        return;
    std::vector<uint8_t> message = callbackMessage(QEDI_CB_NUMBER_Reset);
    WireWriter out(message);
    out.u32(resetLevel);
    sender->sendOnly(message, link);
}

void QEDIServerCallback::cycleTick()
{
    if (!flags[QEDI_CB_CycleTick])
        return;
    std::vector<uint8_t> message = callbackMessage(QEDI_CB_NUMBER_CycleTick);
    sender->sendOnly(message, link);
}

void QEDIServerCallback::killInterface()
{
    std::vector<uint8_t> message = callbackMessage(QEDI_CB_NUMBER_KillInterface);
    sender->sendOnly(message, link);
    link->disconnect();
}

uint32_t QEDIServerCallback::bypass(uint32_t commandLength, const char* command, uint32_t maxResponseLength,
                                    char* response)
{
    if (peerVersion <= QEDI_VERSION_2_0 || !flags[QEDI_CB_Bypass])
        return 0;
    std::vector<uint8_t> message = callbackMessage(QEDI_CB_NUMBER_Bypass);
    WireWriter out(message);
    out.u32(commandLength);
    out.bytes(command, command ? commandLength : 0);
    if (!command)
        out.bytes(std::vector<uint8_t>(commandLength).data(), commandLength);
    out.u32(maxResponseLength);
    std::vector<uint8_t> answer = sender->sendAndWait(message, link);
    if (!answer.empty() && response && maxResponseLength > 0) {
        WireReader in = answerResults(answer);
        std::vector<char> text(size_t(maxResponseLength) + 1);
        in.chars(text.data(), text.size(), maxResponseLength);
        if (in.ok())
            std::memcpy(response, text.data(), std::min<size_t>(std::strlen(text.data()) + 1, maxResponseLength));
    }
    return 0;
}

uint32_t QEDIServerCallback::lookupSymbol(uint32_t symbolLength, const char* symbol, uint32_t maxResponseLength,
                                          char* response)
{
    if (peerVersion <= QEDI_VERSION_2_0 || !flags[QEDI_CB_LookupSymbol])
        return 0;
    std::vector<uint8_t> message = callbackMessage(QEDI_CB_NUMBER_LookupSymbol);
    WireWriter out(message);
    out.u32(symbolLength);
    out.text(symbol, symbol ? symbolLength : 0, symbolLength);
    out.u32(maxResponseLength);
    std::vector<uint8_t> answer = sender->sendAndWait(message, link);
    if (answer.empty())
        return 0;
    WireReader in = answerResults(answer);
    std::string text = in.text(maxResponseLength);
    uint32_t result = in.u32();
    if (!in.ok())
        return 0;
    if (response && maxResponseLength > 0)
        copyQEDIText(response, maxResponseLength, text.c_str());
    return result;
}

void QEDIServerCallback::refresh(uint32_t refreshReason)
{
    if (peerVersion < QEDI_VERSION_7_0) {
        modeChange(QEDI_EXECMODE_Stop, 0);
        return;
    }
    if (!flags[QEDI_CB_Refresh])
        return;
    std::vector<uint8_t> message = callbackMessage(QEDI_CB_NUMBER_Refresh);
    WireWriter out(message);
    out.u32(refreshReason);
    sender->sendOnly(message, link);
}

void QEDIServerCallback::profileResourceAccess(const char* resource, uint32_t value)
{
    if (peerVersion < QEDI_VERSION_7_0)
        return;
    std::vector<uint8_t> message = callbackMessage(QEDI_CB_NUMBER_ProfileResourceAccess);
    WireWriter out(message);
    out.string(resource ? resource : "");
    marshaller->putU32From(out, QEDI_VERSION_6_0, value);
    sender->sendOnly(message, link);
}

void QEDIServerCallback::profileRegisterHazard(const QEDIProfileRegisterHazard_t& hazard)
{
    if (peerVersion < QEDI_VERSION_7_0)
        return;
    std::vector<uint8_t> message = callbackMessage(QEDI_CB_NUMBER_ProfileRegisterHazard);
    WireWriter out(message);
    out.bytes(hazard.bytes, sizeof hazard.bytes);
    sender->sendOnly(message, link);
}

// ---- Error-callback proxy --------------------------------------------------------

QEDIServerErrorCallback::QEDIServerErrorCallback(IChannel* channel, QEDICallSender* sender,
                                                 const QEDICallMarshaller* marshaller, uint64_t handle)
    : link(channel), sender(sender), marshaller(marshaller), handle(handle)
{
}

void QEDIServerErrorCallback::Error(uint32_t first, uint32_t second, uint32_t third, const char* message)
{
    std::vector<uint8_t> bytes = callbackMessage(QEDI_CB_NUMBER_ErrorCallback);
    WireWriter out(bytes);
    marshaller->putAddr(out, handle);
    marshaller->putU32From(out, QEDI_VERSION_6_0, first);
    marshaller->putU32From(out, QEDI_VERSION_6_0, second);
    out.u32(third);
    out.string(message ? message : "");
    sender->sendOnly(bytes, link);
}

// ---- Simulation-callback proxy ------------------------------------------------------

QEDIServerSimulationCallback::QEDIServerSimulationCallback(IChannel* channel, QEDICallSender* sender,
                                                           const QEDICallMarshaller* marshaller, uint64_t handle,
                                                           const uint8_t* enable)
    : link(channel), sender(sender), marshaller(marshaller), handle(handle)
{
    for (int i = 0; i < 3; ++i)
        flags[i] = enable[i] != 0;
}

void QEDIServerSimulationCallback::send(uint32_t number, const char* text)
{
    std::vector<uint8_t> message = callbackMessage(number);
    WireWriter out(message);
    marshaller->putAddr(out, handle);
    if (text)
        out.string(text);
    sender->sendOnly(message, link);
}

void QEDIServerSimulationCallback::simMessage(const char* text)
{
    if (flags[0])
        send(QEDI_CB_NUMBER_SimMessage, text ? text : "");
}

void QEDIServerSimulationCallback::simShutdown()
{
    if (flags[1])
        send(QEDI_CB_NUMBER_SimShutdown, nullptr);
}

void QEDIServerSimulationCallback::simKilled()
{
    if (flags[2])
        send(QEDI_CB_NUMBER_SimKilled, nullptr);
}

} // namespace eslapi
