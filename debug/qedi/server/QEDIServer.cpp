#include "debug/qedi/server/QEDIServer.h"

#include "debug/qedi/ipc/TCPIPConnection.h"
#include "debug/qedi/server/QEDIServerBuffers.h"
#include "debug/qedi/server/VXRRegistry.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace eslapi {

namespace {

// The bypass command is read into a buffer of this size; a longer command
// is refused.
constexpr uint32_t bypassBufferSize = 100000;
const char versionPrefix[] = "OXDI_VERSION ";
const char appliInputPrefix[] = "AcceptsAppliInput";
constexpr uint32_t inputAvailableValue = 0xFFFFFFFFu;

// A response buffer larger than this is given back after its call; smaller
// ones are kept for the next call, so that repeated block reads neither
// allocate nor fault in fresh pages.
constexpr size_t keptResponseCapacity = 4u << 20;

// Collects what a disassembler reports during one query.
class QEDIServerDisassemblerCB : public QEDIDisassemblerCB
{
public:
    CAInterface* ObtainInterface(if_name_t, if_rev_t, if_rev_t*) override { return nullptr; }
    void ReceiveModeName(uint32_t mode, const char* modename) override
    {
        ++itemCount;
        modes.push_back(mode);
        modeNames.push_back(modename ? modename : "");
    }
    void ReceiveSourceReference(const QEDIAddr_t& addr, const char* sourceFile, uint32_t sourceLine) override
    {
        ++itemCount;
        sourceAddress = addr;
        sourceFileName = sourceFile ? sourceFile : "";
        line = sourceLine;
    }
    void ReceiveDisassembly(const QEDIAddr_t& addr, const char* opcodes, const char* disassembly) override
    {
        ++itemCount;
        addresses.push_back(addr);
        opcodeTexts.push_back(opcodes ? opcodes : "");
        disassemblyTexts.push_back(disassembly ? disassembly : "");
    }

    int32_t itemCount = 0;
    std::vector<uint32_t> modes;
    std::vector<std::string> modeNames;
    QEDIAddr_t sourceAddress;
    std::string sourceFileName;
    uint32_t line = 0;
    std::vector<QEDIAddr_t> addresses;
    std::vector<std::string> opcodeTexts;
    std::vector<std::string> disassemblyTexts;
};

// Drops the proxies of one debugger's channel.
template <class Proxy>
void removeChannelProxies(std::list<std::unique_ptr<Proxy>>& proxies, IChannel* channel)
{
    proxies.remove_if([channel](const std::unique_ptr<Proxy>& proxy) { return proxy->channel() == channel; });
}

} // namespace

// ---- Server: life ----------------------------------------------------------------

QEDIServer::QEDIServer(IResponseReceiver* responses, QEDICallSender* sender)
    : responses(responses), sender(sender), interfaces("eslapi::QEDIServer")
{
    marshaller.setVersion(QEDI_VERSION_2_0);
    interfaces.RegisterInterface(QEDICallbackObj::IFNAME(), 0, static_cast<QEDICallbackObj*>(this));
    interfaces.RegisterInterface(QEDIProfilingCallbacks::IFNAME(), 0, static_cast<QEDIProfilingCallbacks*>(this));
    interfaces.RegisterInterface(QEDIErrorCallback::IFNAME(), 0, static_cast<QEDIErrorCallback*>(this));
    interfaces.RegisterInterface(QEDISimulationCallback::IFNAME(), 0, static_cast<QEDISimulationCallback*>(this));
}

QEDIServer::~QEDIServer()
{
    if (simulation)
        simulation->RemoveCallbackObject(this);
}

CAInterface* QEDIServer::ObtainInterface(if_name_t ifName, if_rev_t minRev, if_rev_t* actualRev)
{
    return interfaces.ObtainInterface(ifName, minRev, actualRev);
}

void QEDIServer::attachTarget(QEDIWrapperHostInterface* host)
{
    wrapperHost = host;
    target = host->getTarget();
    if (!target)
        return;
    char enable[QEDI_CB_Count];
    std::memset(enable, 1, sizeof enable);
    registeredWithTarget = target->QEDIXfaceAddCallback(this, enable) == QEDI_STATUS_OK;
    profiling = static_cast<QEDIProfiling*>(target->ObtainInterface(QEDIProfiling::IFNAME(), 0, nullptr));
}

void QEDIServer::attachBroker(QEDIBroker* value)
{
    broker = value;
}

void QEDIServer::detachTarget()
{
    if (target && registeredWithTarget)
        target->QEDIXfaceRemoveCallback(this);
    registeredWithTarget = false;
    if (profiling && profilingCallbackRegistered)
        profiling->unregisterCallback(this);
    profilingCallbackRegistered = false;
}

QEDIDisassembler* QEDIServer::getDisassembler()
{
    return target ? target->QEDIGetDisassembler() : nullptr;
}

QEDIServerCallback* QEDIServer::callbackProxy(IChannel* channel, const char* enable)
{
    std::lock_guard<std::mutex> guard(lock);
    // One proxy per channel: a debugger that registers again asks for more
    // callbacks, each of which it still gets once.
    for (auto& proxy : callbackProxies)
        if (proxy->channel() == channel) {
            proxy->enable(enable);
            return proxy.get();
        }
    callbackProxies.emplace_back(new QEDIServerCallback(channel, sender, &marshaller, enable));
    return callbackProxies.back().get();
}

void QEDIServer::removeProxies(IChannel* channel)
{
    {
        // A wait for this debugger's input ends with it.
        std::lock_guard<std::mutex> input(inputLock);
        if (channel == inputChannel) {
            inputChannelGone = true;
            inputCondition.notify_all();
        }
    }
    removeChannelProxies(callbackProxies, channel);
    removeChannelProxies(errorProxies, channel);
    removeChannelProxies(simulationProxies, channel);
}

void QEDIServer::connectionClosed(IChannel* channel)
{
    std::lock_guard<std::mutex> guard(lock);
    removeProxies(channel);
    // A later connection may be given the same channel: it must not inherit
    // an input name it never announced.
    pendingNames.erase(channel);
}

// ---- Server: requests ---------------------------------------------------------------

void QEDIServer::handleRequest(const QEDIRequest& request)
{
    answer(request, responseBuffer, false);
    if (responseBuffer.capacity() > keptResponseCapacity)
        std::vector<uint8_t>().swap(responseBuffer);
}

bool QEDIServer::handleAtOnce(const QEDIRequest& request)
{
    std::vector<uint8_t> response;
    return answer(request, response, true);
}

bool QEDIServer::answer(const QEDIRequest& request, std::vector<uint8_t>& response, bool atOnceOnly)
{
    WireReader in(request.data, request.size);
    uint32_t first = in.u32();
    bool sequenced = false;
    uint32_t sequence = 0;
    if (request.channel->getVersion() > QEDI_VERSION_7_0 && first == QEDI_SEQUENCE_MARKER) {
        sequenced = true;
        sequence = in.u32();
        in.u32();
    }
    uint32_t number = in.u32();
    if (!in.ok())
        return !atOnceOnly;
    // The simulation thread may wait for an announcement of input while the
    // calls being served wait for the simulation thread.
    if (atOnceOnly && number != OXDI_CONSOLE_NOTIFY_INPUT)
        return false;

    response.clear();
    WireWriter out(response);
    if (sequenced) {
        out.u32(QEDI_SEQUENCE_MARKER);
        out.u32(sequence);
    }
    out.u32(QEDI_KIND_CALL);
    out.u32(number);
    const size_t header = response.size();

    Outcome outcome = serve(number, in, out, request.channel);
    if (outcome == Outcome::Silent)
        return true;
    if (outcome != Outcome::Respond || !in.ok()) {
        response.resize(header);
        out.u32(outcome == Outcome::NoTarget ? QEDI_STATUS_CmdNotSupported : QEDI_STATUS_IllegalArgument);
    }
    responses->sendResponse(MessageView{uint32_t(response.size()), response.data()}, request.channel);
    return true;
}

template <class Record, class Call>
QEDIServer::Outcome QEDIServer::serveList(WireReader& in, WireWriter& out, bool withSelector,
                                          bool statusBeforeRecords, Call call)
{
    uint32_t selector = withSelector ? in.u32() : 0;
    uint32_t start = in.u32();
    uint32_t desired = in.u32();
    if (!in.ok())
        return Outcome::Malformed;
    if (!target)
        return Outcome::NoTarget;
    std::vector<Record> records;
    if (!allocate(records, desired))
        return Outcome::Silent;
    uint32_t actual = 0;
    QEDIReturn_t status = call(selector, start, desired, &actual, records.data());
    actual = atMost(actual, desired);
    out.u32(actual);
    if (statusBeforeRecords)
        out.u32(status);
    for (uint32_t i = 0; i < actual; ++i)
        marshaller.put(out, records[i]);
    if (!statusBeforeRecords)
        out.u32(status);
    return Outcome::Respond;
}

template <class Record, class Call>
QEDIServer::Outcome QEDIServer::serveRecord(WireWriter& out, Call call)
{
    if (!target)
        return Outcome::NoTarget;
    Record record;
    QEDIReturn_t status = call(&record);
    marshaller.put(out, record);
    out.u32(status);
    return Outcome::Respond;
}

template <class Item, class Call>
QEDIServer::Outcome QEDIServer::serveNumberList(WireReader& in, WireWriter& out, bool withSelector, Call call)
{
    uint32_t selector = withSelector ? in.u32() : 0;
    uint32_t start = in.u32();
    uint32_t desired = in.u32();
    if (!in.ok())
        return Outcome::Malformed;
    if (!target)
        return Outcome::NoTarget;
    std::vector<Item> items;
    if (!allocate(items, desired))
        return Outcome::Silent;
    uint32_t actual = 0;
    QEDIReturn_t status = call(selector, start, desired, &actual, items.data());
    actual = atMost(actual, desired);
    out.u32(actual);
    for (uint32_t i = 0; i < actual; ++i) {
        if (sizeof(Item) == 8)
            marshaller.putAddr(out, items[i]);
        else
            out.u32(uint32_t(items[i]));
    }
    out.u32(status);
    return Outcome::Respond;
}

QEDIServer::Outcome QEDIServer::serve(uint32_t number, WireReader& in, WireWriter& out, IChannel* channel)
{
    const bool v6 = peerVersion >= QEDI_VERSION_6_0;
    // Calls the server answers without a target.
    switch (number) {
    case OXDI_XFACE_REMOVECALLBACK: {
        // The channel stays: an input name it announced before adding its
        // callbacks still waits for them.
        std::lock_guard<std::mutex> guard(lock);
        removeProxies(channel);
        out.u32(QEDI_STATUS_OK);
        return Outcome::Respond;
    }
    case OXDI_XFACE_BYPASS:
        return serveBypass(in, out, channel);
    case OXDI_XFACE_ADDCALLBACK:
        return serveAddCallback(in, out, channel);
    case 104: // OXDI_SEMI_HOSTING_GET_INPUT_CHANNELS
    case 106: // OXDI_CONSOLE_GET_CHANNELS
        in.u32();
        in.u32();
        out.u32(0);
        out.u32(QEDI_STATUS_CmdNotSupported);
        return Outcome::Respond;
    case 105: { // OXDI_SEMI_HOSTING_SEND_INPUT
        in.u32();
        uint32_t count = in.u32();
        if (count > in.remaining() / 4)
            return Outcome::Malformed;
        in.take(size_t(count) * 4);
        out.u32(QEDI_STATUS_CmdNotSupported);
        return Outcome::Respond;
    }
    case OXDI_CONSOLE_NOTIFY_INPUT: {
        uint32_t value = in.u32();
        if (!in.ok())
            return Outcome::Malformed;
        if (value != inputAvailableValue) {
            out.u32(QEDI_STATUS_CmdNotSupported);
            return Outcome::Respond;
        }
        {
            std::lock_guard<std::mutex> guard(inputLock);
            inputAvailable = true;
            inputCondition.notify_all();
        }
        out.u32(QEDI_STATUS_OK);
        return Outcome::Respond;
    }
    case 108: // OXDI_EXEC_TO
    case 109: // OXDI_EXEC_WHILE
        marshaller.getAddr(in);
        marshaller.getAddr(in);
        out.u32(QEDI_STATUS_CmdNotSupported);
        return Outcome::Respond;
    case 112: { // OXDI_EXEC_SET_APPLICATION_PARAMETERS
        uint32_t length = in.u32();
        in.text(length);
        out.u32(QEDI_STATUS_CmdNotSupported);
        return Outcome::Respond;
    }
    case OXDI_GET_DISASSEMBLER:
        out.u8(1);
        out.u32(QEDI_STATUS_OK);
        return Outcome::Respond;
    case 32: case 33: case 34: case 35: case 36: case 37:
    case 119: case 120: case 121: case 122: case 123: case 124: case 125: case 126: case 127: case 128:
    case 146: case 147: case 148: case 149:
        return serveProfiling(number, in, out);
    case OXDI_CACHE_READ:
    case OXDI_CACHE_WRITE:
        return serveCache(number, in, out);
    case 152: case 153: case 154: case 155: case 156: case 157: case 158: case 159:
        return serveDisassembler(number, in, out);
    case QEDI_SHUTDOWN:
    case QEDIBroker_SelectSimulation:
    case QEDISimulation_GetTargetInfos:
    case QEDISimulation_Release:
    case QEDISimulationFactory_GetParameterInfos:
    case QEDISimulationFactory_Instantiate:
        return serveSimulation(number, in, out, channel);
    default:
        break;
    }

    QEDI* const t = target;
    switch (number) {
    case OXDI_XFACE_ADDREF: {
        if (!wrapperHost)
            return Outcome::NoTarget;
        uint16_t revision = 1;
        QEDIReturn_t status = wrapperHost->addReference(revision);
        out.u16(revision);
        out.u32(status);
        return Outcome::Respond;
    }
    case OXDI_XFACE_RELEASE: {
        uint16_t revision = in.u16();
        if (!in.ok())
            return Outcome::Malformed;
        if (!wrapperHost)
            return Outcome::NoTarget;
        QEDIReturn_t status = wrapperHost->releaseReference(revision);
        out.u16(revision);
        out.u32(status);
        if (peerVersion < QEDI_VERSION_7_1)
            wrapperHost->afterRelease();
        return Outcome::Respond;
    }
    case OXDI_XFACE_GETFEATURES:
        return serveRecord<QEDITargetFeatures_t>(out, [t](QEDITargetFeatures_t* features) {
            return t->QEDIXfaceGetFeatures(features);
        });
    case OXDI_XFACE_GETERROR: {
        uint32_t maximum = in.u32();
        if (!in.ok())
            return Outcome::Malformed;
        if (!t)
            return Outcome::NoTarget;
        std::vector<char> text;
        if (!allocate(text, uint64_t(maximum) + 1))
            return Outcome::Silent;
        uint32_t actual = 0;
        QEDIReturn_t status = t->QEDIXfaceGetError(maximum, &actual, text.data());
        // The bound counts the NUL: a bound of the text's length would cut
        // its last character.
        uint32_t length = status == QEDI_STATUS_OK ? atMost(actual, maximum) + 1 : 0;
        out.u32(length);
        out.text(text.data(), text.size(), length);
        out.u32(status);
        return Outcome::Respond;
    }
    case OXDI_BPT_GETLIST:
        return serveList<QEDIBptDescription_t>(in, out, false, false, [t](uint32_t, uint32_t start, uint32_t desired, uint32_t* actual, QEDIBptDescription_t* records) {
            return t->QEDIBptGetList(start, desired, actual, records);
        });
    case OXDI_BPT_SET: {
        QEDIBptRequest_t request;
        marshaller.get(in, request);
        if (!in.ok())
            return Outcome::Malformed;
        if (!t)
            return Outcome::NoTarget;
        uint32_t breakpoint = 0;
        QEDIReturn_t status = t->QEDIBptSet(&request, &breakpoint);
        out.u32(breakpoint);
        out.u32(status);
        return Outcome::Respond;
    }
    case OXDI_BPT_CLEAR:
    case OXDI_EXEC_SETMODE:
    case OXDI_EXEC_RESET: {
        uint32_t value = in.u32();
        if (!in.ok())
            return Outcome::Malformed;
        if (!t)
            return Outcome::NoTarget;
        QEDIReturn_t status = number == OXDI_BPT_CLEAR     ? t->QEDIBptClear(value)
                              : number == OXDI_EXEC_SETMODE ? t->QEDIExecSetMode(value)
                                                            : t->QEDIExecReset(value);
        out.u32(status);
        return Outcome::Respond;
    }
    case OXDI_BPT_CONFIGURE:
    case OXDI_EXEC_ASSERTEXCEPTION: {
        uint32_t first = in.u32();
        uint32_t second = in.u32();
        if (!in.ok())
            return Outcome::Malformed;
        if (!t)
            return Outcome::NoTarget;
        out.u32(number == OXDI_BPT_CONFIGURE ? t->QEDIBptConfigure(first, QEDIBptConfigure_t(second))
                                             : t->QEDIExecAssertException(first, second));
        return Outcome::Respond;
    }
    case OXDI_EXEC_GETMODES:
        return serveList<QEDIExecMode_t>(in, out, false, false, [t](uint32_t, uint32_t start, uint32_t desired, uint32_t* actual, QEDIExecMode_t* records) {
            return t->QEDIExecGetModes(start, desired, actual, records);
        });
    case OXDI_EXEC_GETRESETLEVELS:
        return serveList<QEDIResetLevel_t>(in, out, false, false, [t](uint32_t, uint32_t start, uint32_t desired, uint32_t* actual, QEDIResetLevel_t* records) {
            return t->QEDIExecGetResetLevels(start, desired, actual, records);
        });
    case OXDI_EXEC_GETMODE: {
        if (!t)
            return Outcome::NoTarget;
        uint32_t mode = 0;
        QEDIReturn_t status = t->QEDIExecGetMode(&mode);
        out.u32(mode);
        out.u32(status);
        return Outcome::Respond;
    }
    case OXDI_EXEC_SINGLESTEP: {
        uint32_t count = in.u32();
        int8_t stepCycle = int8_t(in.u8());
        int8_t stepOver = int8_t(in.u8());
        if (!in.ok())
            return Outcome::Malformed;
        if (!t)
            return Outcome::NoTarget;
        out.u32(t->QEDIExecSingleStep(count, stepCycle, stepOver));
        return Outcome::Respond;
    }
    case OXDI_EXEC_CONTINUE:
    case OXDI_EXEC_STOP:
        if (!t)
            return Outcome::NoTarget;
        out.u32(number == OXDI_EXEC_CONTINUE ? t->QEDIExecContinue() : t->QEDIExecStop());
        return Outcome::Respond;
    case OXDI_EXEC_GETEXCEPTIONS:
        return serveList<QEDIException_t>(in, out, false, false, [t](uint32_t, uint32_t start, uint32_t desired, uint32_t* actual, QEDIException_t* records) {
            return t->QEDIExecGetExceptions(start, desired, actual, records);
        });
    case OXDI_EXEC_GETPIPESTAGES:
        return serveList<QEDIPipeStage_t>(in, out, false, false, [t](uint32_t, uint32_t start, uint32_t desired, uint32_t* actual, QEDIPipeStage_t* records) {
            return t->QEDIExecGetPipeStages(start, desired, actual, records);
        });
    case OXDI_MEM_GETSPACES:
        return serveList<QEDIMemSpaceInfo_t>(in, out, false, false, [t](uint32_t, uint32_t start, uint32_t desired, uint32_t* actual, QEDIMemSpaceInfo_t* records) {
            return t->QEDIMemGetSpaces(start, desired, actual, records);
        });
    case OXDI_MEM_GETBLOCKS:
        return serveList<QEDIMemBlockInfo_t>(in, out, true, false, [t](uint32_t space, uint32_t start, uint32_t desired, uint32_t* actual, QEDIMemBlockInfo_t* records) {
            return t->QEDIMemGetBlocks(space, start, desired, actual, records);
        });
    case OXDI_MEM_WRITE:
    case OXDI_MEM_READ: {
        QEDIAddrComplete_t address;
        marshaller.get(in, address);
        uint32_t units = in.u32();
        uint32_t unitSize = in.u32();
        const uint64_t bytes = uint64_t(units) * unitSize;
        const uint8_t* data = number == OXDI_MEM_WRITE && bytes <= in.remaining() ? in.take(size_t(bytes)) : nullptr;
        if (number == OXDI_MEM_WRITE && !data)
            in.fail();
        int8_t sideEffects = int8_t(v6 ? in.u8() : in.u32());
        if (!in.ok())
            return Outcome::Malformed;
        if (!t)
            return Outcome::NoTarget;
        uint32_t done = 0;
        if (number == OXDI_MEM_WRITE) {
            std::vector<uint8_t> buffer;
            if (!allocate(buffer, bytes))
                return Outcome::Silent;
            // An empty write has no bytes to copy, and no buffer.
            if (!buffer.empty())
                std::memcpy(buffer.data(), data, buffer.size());
            QEDIReturn_t status = t->QEDIMemWrite(address, units, unitSize, buffer.data(), &done, sideEffects);
            out.u32(done);
            out.u32(status);
            return Outcome::Respond;
        }
        if (!fitsMessage(bytes, 1))
            return Outcome::Silent;
        // The target reads straight into the response: a block is copied
        // once on its way to the socket.
        const size_t countAt = out.size();
        out.reserve(countAt + 4 + size_t(bytes) + 4);
        out.u32(0);
        // An empty read hands the target no buffer, as it always has.
        uint8_t* destination = bytes ? out.extend(size_t(bytes)) : nullptr;
        QEDIReturn_t status = t->QEDIMemRead(address, units, unitSize, destination, &done, sideEffects);
        done = atMost(done, units);
        out.patchU32(countAt, done);
        out.truncate(countAt + 4 + size_t(done) * unitSize);
        out.u32(status);
        return Outcome::Respond;
    }
    case OXDI_MEM_GETOVERLAYS:
        return serveNumberList<uint32_t>(in, out, false, [t](uint32_t, uint32_t start, uint32_t desired, uint32_t* actual, uint32_t* items) {
            return t->QEDIGetOverlays(start, desired, actual, items);
        });
    case OXDI_REG_GETGROUPS:
        return serveList<QEDIRegGroup_t>(in, out, false, true, [t](uint32_t, uint32_t start, uint32_t desired, uint32_t* actual, QEDIRegGroup_t* records) {
            return t->QEDIRegGetGroups(start, desired, actual, records);
        });
    case OXDI_REG_GETMAP:
        return serveList<QEDIRegInfo_t>(in, out, true, true, [t](uint32_t group, uint32_t start, uint32_t desired, uint32_t* actual, QEDIRegInfo_t* records) {
            return t->QEDIRegGetMap(group, start, desired, actual, records);
        });
    case OXDI_REG_GETCOMPOUND:
        return serveNumberList<uint32_t>(in, out, true, [t](uint32_t reg, uint32_t start, uint32_t desired, uint32_t* actual, uint32_t* items) {
            return t->QEDIRegGetCompound(reg, start, desired, actual, items);
        });
    case OXDI_REG_WRITE:
    case OXDI_REG_READ: {
        uint32_t count = in.u32();
        // Every register takes at least 20 bytes: a count beyond the message is a lie.
        if (count > in.remaining() / 20)
            return Outcome::Malformed;
        std::vector<QEDIReg_t> registers(count);
        for (QEDIReg_t& reg : registers)
            marshaller.get(in, reg);
        int8_t sideEffects = int8_t(number == OXDI_REG_WRITE ? in.u32() : in.u8());
        if (!in.ok())
            return Outcome::Malformed;
        if (!t)
            return Outcome::NoTarget;
        uint32_t done = 0;
        if (number == OXDI_REG_WRITE) {
            QEDIReturn_t status = t->QEDIRegWrite(count, registers.data(), &done, sideEffects);
            out.u32(done);
            out.u32(status);
        } else {
            QEDIReturn_t status = t->QEDIRegRead(count, registers.data(), &done, sideEffects);
            done = atMost(done, count);
            out.u32(done);
            for (uint32_t i = 0; i < done; ++i)
                marshaller.put(out, registers[i]);
            out.u32(status);
        }
        return Outcome::Respond;
    }
    case OXDI_CACHE_GETINFO: {
        uint32_t space = in.u32();
        if (!in.ok())
            return Outcome::Malformed;
        return serveRecord<QEDICacheInfo_t>(out, [t, space](QEDICacheInfo_t* info) {
            return t->QEDIGetCacheInfo(space, info);
        });
    }
    case OXDI_GET_PARAMETERS:
        return serveList<QEDIParameterInfo_t>(in, out, false, false, [t](uint32_t, uint32_t start, uint32_t desired, uint32_t* actual, QEDIParameterInfo_t* records) {
            return t->QEDIGetParameters(start, desired, actual, records);
        });
    case OXDI_SET_PARAMETERS: {
        uint32_t count = in.u32();
        // From 6.0 a value takes at least 17 bytes; before, it carries none
        // and the target gets it zero-filled.
        if (!in.ok() || (v6 && count > in.remaining() / 17))
            return Outcome::Malformed;
        std::vector<QEDIParameterValue_t> values;
        if (!allocate(values, count))
            return Outcome::Silent;
        for (QEDIParameterValue_t& value : values)
            marshaller.get(in, value);
        if (!in.ok())
            return Outcome::Malformed;
        if (!t)
            return Outcome::NoTarget;
        QEDIFactoryErrorMessage_t error(QEDIFACT_ERROR_OK, 0xFFFFFFFFu, "", QEDIFACT_SEVERITY_OK);
        QEDIReturn_t status = t->QEDISetParameters(count, values.data(), &error);
        marshaller.put(out, error);
        out.u32(status);
        return Outcome::Respond;
    }
    case 110: // OXDI_EXEC_GET_PIPE_STAGE_FIELDS
        return serveList<QEDIPipeStageField_t>(in, out, false, false, [t](uint32_t, uint32_t start, uint32_t desired, uint32_t* actual, QEDIPipeStageField_t* records) {
            return t->QEDIExecGetPipeStageFields(start, desired, actual, records);
        });
    case 111: { // OXDI_EXEC_SET_APPLICATION
        uint32_t length = in.u32();
        std::string application = in.text(length);
        if (!in.ok())
            return Outcome::Malformed;
        if (!wrapperHost)
            return Outcome::NoTarget;
        out.u32(wrapperHost->setApplication(application.c_str()));
        return Outcome::Respond;
    }
    case OXDI_EXEC_GET_INSTRUCTION_COUNT:
    case OXDI_EXEC_GET_CYCLE_COUNT: {
        bool systemCycles = number == OXDI_EXEC_GET_CYCLE_COUNT ? in.boolean() : false;
        if (!in.ok())
            return Outcome::Malformed;
        if (!t)
            return Outcome::NoTarget;
        uint64_t count = 0;
        QEDIReturn_t status = number == OXDI_EXEC_GET_CYCLE_COUNT ? t->QEDIGetCycleCount(&count, systemCycles)
                                                                  : t->QEDIGetInstructionCount(&count);
        marshaller.putAddr(out, count);
        out.u32(status);
        return Outcome::Respond;
    }
    case OXDI_GET_PC:
        if (!t)
            return Outcome::NoTarget;
        marshaller.putAddr(out, t->QEDIGetPC());
        return Outcome::Respond;
    case OXDI_GET_PC2: {
        if (!t)
            return Outcome::NoTarget;
        bool isVirtual = false;
        uint64_t pc = t->QEDIGetPC(&isVirtual);
        out.u8(isVirtual);
        marshaller.putAddr(out, pc);
        return Outcome::Respond;
    }
    case 117: // OXDI_VIRTUAL_TO_PHYSICAL
    case 118: { // OXDI_PHYSICAL_TO_VIRTUAL
        QEDIAddrComplete_t address;
        marshaller.get(in, address);
        if (!in.ok())
            return Outcome::Malformed;
        if (!t)
            return Outcome::NoTarget;
        marshaller.put(out, number == 117 ? t->VirtualToPhysical(address) : t->PhysicalToVirtual(address));
        return Outcome::Respond;
    }
    case QEDI_BPT_READ: {
        uint32_t breakpoint = in.u32();
        if (!in.ok())
            return Outcome::Malformed;
        return serveRecord<QEDIBptRequest_t>(out, [t, breakpoint](QEDIBptRequest_t* request) {
            return t->QEDIBptRead(breakpoint, request);
        });
    }
    case 139: { // QEDI_EXEC_GET_LOADED_APPLICATIONS
        uint32_t start = in.u32();
        uint32_t desired = in.u32();
        uint32_t filenameLength = in.u32();
        uint32_t parametersLength = in.u32();
        if (!in.ok())
            return Outcome::Malformed;
        if (!t)
            return Outcome::NoTarget;
        std::vector<char> filenames, parameters;
        if (!allocate(filenames, uint64_t(desired) * filenameLength) ||
            !allocate(parameters, uint64_t(desired) * parametersLength))
            return Outcome::Silent;
        uint32_t actual = 0;
        QEDIReturn_t status = t->QEDIExecGetLoadedApplications(start, desired, &actual, filenames.data(),
                                                               filenameLength, parameters.data(), parametersLength);
        actual = atMost(actual, desired);
        out.u32(actual);
        out.bytes(filenames.data(), size_t(actual) * filenameLength);
        out.bytes(parameters.data(), size_t(actual) * parametersLength);
        out.u32(status);
        return Outcome::Respond;
    }
    case QEDI_EXEC_LOAD_APPLICATION: {
        std::string filename = in.string();
        bool loadData = in.boolean();
        bool verbose = in.boolean();
        std::string parameters = in.string();
        if (!in.ok())
            return Outcome::Malformed;
        if (!t)
            return Outcome::NoTarget;
        // The wire always carries the parameters; an empty text means none.
        out.u32(t->QEDIExecLoadApplication(filename.c_str(), loadData, verbose,
                                           parameters.empty() ? nullptr : parameters.c_str()));
        return Outcome::Respond;
    }
    case 141: { // QEDI_EXEC_UNLOAD_APPLICATION
        std::string filename = in.string();
        if (!in.ok())
            return Outcome::Malformed;
        if (!t)
            return Outcome::NoTarget;
        out.u32(t->QEDIExecUnloadApplication(filename.c_str()));
        return Outcome::Respond;
    }
    case 142: // QEDI_GET_COMMITED_PCS
        return serveNumberList<uint64_t>(in, out, false, [t](uint32_t, uint32_t start, uint32_t desired, uint32_t* actual, uint64_t* items) {
            return t->QEDICommitedPCs(start, desired, actual, items);
        });
    case QEDI_GET_PARAMETER_INFO: {
        std::string name = in.string();
        if (!in.ok())
            return Outcome::Malformed;
        return serveRecord<QEDIParameterInfo_t>(out, [t, &name](QEDIParameterInfo_t* info) {
            return t->QEDIGetParameterInfo(name.c_str(), info);
        });
    }
    case QEDI_GET_PARAMETER_VALUES: {
        uint32_t count = in.u32();
        std::vector<QEDIParameterValue_t> values;
        if (!in.ok())
            return Outcome::Malformed;
        if (!allocate(values, count))
            return Outcome::Silent;
        if (peerVersion > QEDI_VERSION_7_1) {
            for (QEDIParameterValue_t& value : values) {
                value.parameterID = in.u32();
                value.dataType = in.u32();
            }
        }
        if (!in.ok())
            return Outcome::Malformed;
        if (!t)
            return Outcome::NoTarget;
        uint32_t actual = 0;
        QEDIReturn_t status = t->QEDIGetParameterValues(count, &actual, values.data());
        actual = atMost(actual, count);
        out.u32(actual);
        for (uint32_t i = 0; i < actual; ++i)
            marshaller.put(out, values[i]);
        out.u32(status);
        return Outcome::Respond;
    }
    case QEDI_GET_TARGET_INFO:
        return serveRecord<QEDITargetInfo_t>(out, [t](QEDITargetInfo_t* info) { return t->QEDIGetTargetInfo(info); });
    default:
        out.u32(QEDI_STATUS_UnknownCommand);
        return Outcome::Respond;
    }
}

QEDIServer::Outcome QEDIServer::serveBypass(WireReader& in, WireWriter& out, IChannel* channel)
{
    uint32_t commandLength = in.u32();
    if (commandLength > bypassBufferSize)
        return Outcome::Malformed;
    std::vector<char> command(size_t(commandLength) + 1);
    in.chars(command.data(), command.size(), commandLength);
    uint32_t maxResponseLength = in.u32();
    if (!in.ok())
        return Outcome::Malformed;
    const std::string text(command.data());
    if (text.compare(0, sizeof versionPrefix - 1, versionPrefix) == 0) {
        uint32_t version = parseQEDIVersion(text.substr(sizeof versionPrefix - 1));
        {
            // The proxies encode callbacks with the marshaller under the
            // lock: each callback goes out wholly at one version.
            std::lock_guard<std::mutex> guard(lock);
            peerVersion = version;
            marshaller.setVersion(version);
        }
        if (wrapperHost)
            wrapperHost->versionChanged(version);
        channel->setVersion(version);
        out.u32(QEDI_STATUS_OK);
        return Outcome::Respond;
    }
    std::vector<char> response;
    if (!allocate(response, maxResponseLength))
        return Outcome::Silent;
    if (text.compare(0, sizeof appliInputPrefix - 1, appliInputPrefix) == 0) {
        size_t colon = text.find(':');
        std::string name = colon == std::string::npos ? "Debugger" : text.substr(colon + 1);
        {
            std::lock_guard<std::mutex> guard(lock);
            QEDIServerCallback* proxy = nullptr;
            for (auto& each : callbackProxies)
                if (each->channel() == channel) {
                    proxy = each.get();
                    break;
                }
            if (proxy)
                proxy->acceptInput(name);
            else
                pendingNames[channel] = name;
        }
        out.bytes(response.data(), response.size());
        out.u32(QEDI_STATUS_OK);
        return Outcome::Respond;
    }
    if (!target)
        return Outcome::NoTarget;
    QEDIReturn_t status = target->QEDIXfaceBypass(commandLength, command.data(), maxResponseLength, response.data());
    out.bytes(response.data(), response.size());
    out.u32(status);
    return Outcome::Respond;
}

QEDIServer::Outcome QEDIServer::serveAddCallback(WireReader& in, WireWriter& out, IChannel* channel)
{
    char enable[QEDI_CB_Count] = {};
    in.bytes(enable, peerVersion == QEDI_VERSION_2_0 ? 14u : uint32_t(QEDI_CB_Count));
    if (!in.ok())
        return Outcome::Malformed;
    QEDIServerCallback* proxy = callbackProxy(channel, enable);
    {
        std::lock_guard<std::mutex> guard(lock);
        auto pending = pendingNames.find(channel);
        if (pending != pendingNames.end()) {
            proxy->acceptInput(pending->second);
            pendingNames.erase(pending);
        }
    }
    out.u32(registeredWithTarget && !interfaceKilled ? QEDI_STATUS_OK : QEDI_STATUS_CmdNotSupported);
    return Outcome::Respond;
}

QEDIServer::Outcome QEDIServer::serveCache(uint32_t number, WireReader& in, WireWriter& out)
{
    QEDIAddr_t address;
    marshaller.get(in, address);
    uint32_t lines = in.u32();
    int8_t sideEffects = 0;
    if (number == OXDI_CACHE_READ)
        sideEffects = in.u32() != 0;
    if (!in.ok())
        return Outcome::Malformed;
    if (!target)
        return Outcome::NoTarget;
    QEDICacheInfo_t info;
    if (target->QEDIGetCacheInfo(address.spaceId, &info) != QEDI_STATUS_OK) {
        std::perror("QEDIServer::handleRequest: cannot get cache len size");
        return Outcome::Silent;
    }
    std::vector<uint8_t> data, tags;
    std::vector<uint8_t> dirty, valid;
    if (!allocate(data, uint64_t(info.cacheLineSize) * lines) || !allocate(tags, lines) ||
        !allocate(dirty, lines) || !allocate(valid, lines))
        return Outcome::Silent;
    // The target takes bool flags; one byte each on this host, as on the wire.
    static_assert(sizeof(bool) == 1, "cache flags travel as bytes");
    uint32_t done = 0;
    if (number == OXDI_CACHE_READ) {
        QEDIReturn_t status =
            target->QEDICacheRead(address, lines, data.data(), tags.data(), reinterpret_cast<bool*>(dirty.data()),
                                  reinterpret_cast<bool*>(valid.data()), &done, sideEffects);
        done = atMost(done, lines);
        out.u32(done);
        out.bytes(data.data(), size_t(info.cacheLineSize) * done);
        for (uint32_t i = 0; i < done; ++i) {
            out.u8(tags[i]);
            out.u8(dirty[i]);
            out.u8(valid[i]);
        }
        out.u32(status);
        return Outcome::Respond;
    }
    in.bytes(data.data(), data.size());
    for (uint32_t i = 0; i < lines && in.ok(); ++i) {
        tags[i] = in.u8();
        dirty[i] = in.boolean();
        valid[i] = in.boolean();
    }
    sideEffects = in.u32() != 0;
    if (!in.ok())
        return Outcome::Malformed;
    QEDIReturn_t status = target->QEDICacheWrite(address, lines, data.data(), tags.data(),
                                                 reinterpret_cast<const bool*>(dirty.data()),
                                                 reinterpret_cast<const bool*>(valid.data()), &done, sideEffects);
    out.u32(done);
    out.u32(status);
    return Outcome::Respond;
}

QEDIServer::Outcome QEDIServer::serveDisassembler(uint32_t number, WireReader& in, WireWriter& out)
{
    const bool v7 = peerVersion >= QEDI_VERSION_7_0;
    QEDIDisassembler* disassembler = getDisassembler();
    QEDIServerDisassemblerCB collector;
    switch (number) {
    case 152: // QEDIDISASM_GetType
        if (v7)
            out.u32(disassembler ? uint32_t(disassembler->GetType()) : 0);
        return Outcome::Respond;
    case 153: // QEDIDISASM_GetModeCount
        out.u32(disassembler ? disassembler->GetModeCount() : 0xFFFFFFFFu);
        return Outcome::Respond;
    case 154: // QEDIDISASM_GetModeNames
        if (disassembler)
            disassembler->GetModeNames(&collector);
        out.u32(uint32_t(collector.modes.size()));
        for (size_t i = 0; i < collector.modes.size(); ++i) {
            out.u32(collector.modes[i]);
            out.string(collector.modeNames[i].c_str());
        }
        return Outcome::Respond;
    case 155: // QEDIDISASM_GetCurrentMode
        out.u32(disassembler ? disassembler->GetCurrentMode() : 0xFFFFFFFFu);
        return Outcome::Respond;
    case 156: { // QEDIDISASM_GetSourceReferenceForAddress
        QEDIAddr_t address;
        marshaller.get(in, address);
        if (!in.ok())
            return Outcome::Malformed;
        uint32_t status = disassembler ? uint32_t(disassembler->GetSourceReferenceForAddress(&collector, address))
                                       : uint32_t(QEDI_STATUS_IllegalArgument);
        marshaller.put(out, collector.sourceAddress);
        out.string(collector.sourceFileName.c_str());
        out.u32(collector.line);
        if (v7)
            out.u32(status);
        return Outcome::Respond;
    }
    case 157: { // QEDIDISASM_GetAddressForSourceReference
        std::string file = in.string();
        uint32_t line = in.u32();
        if (!in.ok())
            return Outcome::Malformed;
        QEDIAddr_t address;
        uint32_t status = disassembler ? uint32_t(disassembler->GetAddressForSourceReference(file.c_str(), line, address))
                                       : uint32_t(QEDI_STATUS_IllegalArgument);
        marshaller.put(out, address);
        if (v7)
            out.u32(status);
        return Outcome::Respond;
    }
    case 158: { // QEDIDISASM_GetDisassembly
        QEDIAddr_t address;
        marshaller.get(in, address);
        uint32_t mode = in.u32();
        uint32_t desired = in.u32();
        if (!in.ok())
            return Outcome::Malformed;
        QEDIAddr_t next;
        uint32_t status = disassembler ? uint32_t(disassembler->GetDisassembly(&collector, address, next, mode, desired))
                                       : uint32_t(QEDI_STATUS_IllegalArgument);
        out.u32(uint32_t(collector.addresses.size()));
        for (size_t i = 0; i < collector.addresses.size(); ++i) {
            marshaller.put(out, collector.addresses[i]);
            out.string(collector.opcodeTexts[i].c_str());
            out.string(collector.disassemblyTexts[i].c_str());
        }
        marshaller.put(out, next);
        if (v7)
            out.u32(status);
        return Outcome::Respond;
    }
    default: { // 159, QEDIDISASM_GetInstructionType
        QEDIAddr_t address;
        marshaller.get(in, address);
        if (!in.ok())
            return Outcome::Malformed;
        QEDIInstructionType_t type = QEDI_DISASSEMBLER_INSN_NOCALL;
        uint32_t status = disassembler ? uint32_t(disassembler->GetInstructionType(address, type))
                                       : uint32_t(QEDI_STATUS_IllegalArgument);
        if (v7) {
            out.u32(type);
            out.u32(status);
        }
        return Outcome::Respond;
    }
    }
}

QEDIServer::Outcome QEDIServer::serveSimulation(uint32_t number, WireReader& in, WireWriter& out,
                                                IChannel* channel)
{
    DefaultVXRRegistry* registry = DefaultVXRRegistry::get();
    switch (number) {
    case QEDI_SHUTDOWN: {
        uint32_t flag = in.u32();
        if (!in.ok())
            return Outcome::Silent;
        if (simulation)
            simulation->Release(flag != 0);
        if (QEDIHostInterface* host = registry->getHostInterface())
            host->shutdownRequested(flag != 0);
        return Outcome::Silent;
    }
    case QEDIBroker_SelectSimulation: {
        in.u32();
        uint64_t errorHandle = marshaller.getAddr(in);
        uint64_t simulationHandle = marshaller.getAddr(in);
        uint8_t enable[3];
        in.bytes(enable, sizeof enable);
        if (!in.ok())
            return Outcome::Malformed;
        if (!broker)
            return Outcome::NoTarget;
        addSimulationProxies(channel, errorHandle, simulationHandle, enable);
        // The simulation the broker lists first is selected, whatever id
        // the debugger asked for.
        QEDISimulationDesc_t description;
        uint32_t count = 0;
        broker->GetSimulationInfos(0, 1, &description, &count);
        // The server takes every kind of report and hands on what each
        // debugger's proxy asked for.
        static const bool allEnabled[3] = {true, true, true};
        simulation = broker->SelectSimulation(description.id, this, this, allEnabled);
        if (simulation)
            if (QEDIHostInterface* host = registry->getHostInterface())
                host->simulationSelected();
        marshaller.putAddr(out, reinterpret_cast<uintptr_t>(simulation));
        return Outcome::Respond;
    }
    case QEDISimulation_GetTargetInfos: {
        marshaller.getAddr(in);
        uint32_t start = in.u32();
        uint32_t desired = in.u32();
        if (!in.ok())
            return Outcome::Malformed;
        std::vector<QEDITargetInfo_t> infos;
        if (!allocate(infos, desired))
            return Outcome::Silent;
        uint32_t actual = 0;
        QEDIReturn_t status = simulation ? simulation->GetTargetInfos(start, desired, infos.data(), &actual)
                                         : QEDI_STATUS_GeneralError;
        actual = atMost(actual, desired);
        out.u32(status);
        out.u32(actual);
        for (uint32_t i = 0; i < actual; ++i)
            marshaller.put(out, infos[i]);
        return Outcome::Respond;
    }
    case QEDISimulation_Release: {
        marshaller.getAddr(in);
        in.boolean();
        std::lock_guard<std::mutex> guard(lock);
        removeChannelProxies(errorProxies, channel);
        removeChannelProxies(simulationProxies, channel);
        return Outcome::Silent;
    }
    case QEDISimulationFactory_GetParameterInfos:
        // No call of this server hands out a factory: no handle names one.
        marshaller.getAddr(in);
        in.u32();
        in.u32();
        if (!in.ok())
            return Outcome::Malformed;
        out.u32(QEDI_STATUS_GeneralError);
        out.u32(0);
        return Outcome::Respond;
    default: { // QEDISimulationFactory_Instantiate
        marshaller.getAddr(in);
        for (;;) {
            // Before 6.0 a value carries no bytes: the first, as made, ends the list.
            QEDIParameterValue_t value(0xFFFFFFFFu, QEDI_PARAM_INVALID, 0, "");
            marshaller.get(in, value);
            if (!in.ok())
                return Outcome::Malformed;
            if (value.parameterID == 0xFFFFFFFFu)
                break;
        }
        uint64_t errorHandle = marshaller.getAddr(in);
        uint64_t simulationHandle = marshaller.getAddr(in);
        uint8_t enable[3];
        in.bytes(enable, sizeof enable);
        if (!in.ok())
            return Outcome::Malformed;
        addSimulationProxies(channel, errorHandle, simulationHandle, enable);
        marshaller.putAddr(out, reinterpret_cast<uintptr_t>(simulation));
        return Outcome::Respond;
    }
    }
}

void QEDIServer::addSimulationProxies(IChannel* channel, uint64_t errorHandle, uint64_t simulationHandle,
                                      const uint8_t* enable)
{
    std::lock_guard<std::mutex> guard(lock);
    errorProxies.emplace_back(new QEDIServerErrorCallback(channel, sender, &marshaller, errorHandle));
    simulationProxies.emplace_back(
        new QEDIServerSimulationCallback(channel, sender, &marshaller, simulationHandle, enable));
}

// ---- Server: callbacks of the target and the simulation ----------------------------

uint32_t QEDIServer::appliOpen(const char* sFileName, const char* mode)
{
    std::lock_guard<std::mutex> guard(lock);
    uint32_t result = 0xFFFFFFFFu;
    for (auto& proxy : callbackProxies)
        result = proxy->appliOpen(sFileName, mode);
    return result;
}

void QEDIServer::appliInput(uint32_t streamId, uint32_t count, uint32_t* actualCount, char* buffer)
{
    std::unique_lock<std::mutex> guard(lock);
    if (streamId != 0) {
        for (auto& proxy : callbackProxies)
            proxy->appliInput(streamId, count, actualCount, buffer);
        return;
    }
    QEDIServerCallback* asked = nullptr;
    for (auto& proxy : callbackProxies)
        if (proxy->enabled(QEDI_CB_AppliInput)) {
            asked = proxy.get();
            break;
        }
    if (!asked) {
        guard.unlock();
        if (wrapperHost)
            wrapperHost->readConsoleInput(0, count, actualCount, buffer);
        return;
    }
    {
        std::lock_guard<std::mutex> input(inputLock);
        inputAvailable = false;
        inputChannel = asked->channel();
        inputChannelGone = false;
    }
    asked->appliInput(0, count, actualCount, buffer);
    // The announcement of input comes on the receiver thread, which takes
    // only the input lock: the server's lock is given up while waiting.
    guard.unlock();
    {
        std::unique_lock<std::mutex> input(inputLock);
        inputCondition.wait(input, [this] { return inputAvailable || inputChannelGone; });
    }
    guard.lock();
    bool gone;
    {
        std::lock_guard<std::mutex> input(inputLock);
        gone = inputChannelGone;
        inputChannel = nullptr;
    }
    // The proxy lives as long as its channel's proxies are not removed.
    if (!gone)
        asked->appliInput(0, count, actualCount, buffer);
}

uint32_t QEDIServer::appliOutput(uint32_t streamId, uint32_t count, uint32_t* actualCount, const char* buffer)
{
    std::lock_guard<std::mutex> guard(lock);
    bool taken = false;
    for (auto& proxy : callbackProxies)
        if (proxy->enabled(QEDI_CB_AppliOutput)) {
            proxy->appliOutput(streamId, count, actualCount, buffer);
            taken = true;
        }
    if (taken)
        return 0;
    std::string text(buffer ? buffer : "", buffer ? count : 0);
    for (auto& proxy : callbackProxies)
        if (proxy->enabled(QEDI_CB_String)) {
            proxy->doString(text.c_str());
            taken = true;
        }
    if (!taken) {
        std::printf("%s", text.c_str());
        std::fflush(stdout);
    }
    if (actualCount)
        *actualCount = count;
    return 0;
}

uint32_t QEDIServer::appliClose(uint32_t streamID)
{
    std::lock_guard<std::mutex> guard(lock);
    uint32_t result = 0xFFFFFFFFu;
    for (auto& proxy : callbackProxies)
        result = proxy->appliClose(streamID);
    return result;
}

void QEDIServer::doString(const char* stringArg)
{
    std::lock_guard<std::mutex> guard(lock);
    for (auto& proxy : callbackProxies)
        proxy->doString(stringArg);
}

void QEDIServer::modeChange(uint32_t newMode, uint32_t bptNumber)
{
    std::lock_guard<std::mutex> guard(lock);
    for (auto& proxy : callbackProxies)
        proxy->modeChange(newMode, bptNumber);
}

void QEDIServer::reset(uint32_t resetLevel)
{
    std::lock_guard<std::mutex> guard(lock);
    for (auto& proxy : callbackProxies)
        proxy->reset(resetLevel);
}

void QEDIServer::cycleTick()
{
    std::lock_guard<std::mutex> guard(lock);
    for (auto& proxy : callbackProxies)
        proxy->cycleTick();
}

void QEDIServer::refresh(uint32_t refreshReason)
{
    std::lock_guard<std::mutex> guard(lock);
    for (auto& proxy : callbackProxies)
        proxy->refresh(refreshReason);
}

uint32_t QEDIServer::bypass(uint32_t commandLength, const char* command, uint32_t maxResponseLength,
                            char* response)
{
    std::lock_guard<std::mutex> guard(lock);
    uint32_t result = 0;
    for (auto& proxy : callbackProxies)
        result = proxy->bypass(commandLength, command, maxResponseLength, response);
    return result;
}

uint32_t QEDIServer::lookupSymbol(uint32_t symbolLength, const char* symbol, uint32_t maxResponseLength,
                                  char* response)
{
    std::lock_guard<std::mutex> guard(lock);
    uint32_t result = 0;
    for (auto& proxy : callbackProxies)
        result = proxy->lookupSymbol(symbolLength, symbol, maxResponseLength, response);
    return result;
}

void QEDIServer::killInterface()
{
    // The target is going: it is not called again, not even to let go of
    // this server.
    std::lock_guard<std::mutex> guard(lock);
    registeredWithTarget = false;
    profilingCallbackRegistered = false;
    endSessionsLocked();
}

void QEDIServer::endSessions()
{
    std::lock_guard<std::mutex> guard(lock);
    endSessionsLocked();
}

void QEDIServer::endSessionsLocked()
{
    interfaceKilled = true;
    while (!callbackProxies.empty()) {
        QEDIServerCallback* first = callbackProxies.front().get();
        IChannel* channel = first->channel();
        first->killInterface();
        removeProxies(channel);
    }
}

void QEDIServer::profileResourceAccess(const char* resource, uint32_t value)
{
    std::lock_guard<std::mutex> guard(lock);
    for (auto& proxy : callbackProxies)
        proxy->profileResourceAccess(resource, value);
}

void QEDIServer::profileRegisterHazard(const QEDIProfileRegisterHazard_t& hazard)
{
    std::lock_guard<std::mutex> guard(lock);
    for (auto& proxy : callbackProxies)
        proxy->profileRegisterHazard(hazard);
}

void QEDIServer::Error(uint32_t first, uint32_t second, uint32_t third, const char* message)
{
    std::lock_guard<std::mutex> guard(lock);
    for (auto& proxy : errorProxies)
        proxy->Error(first, second, third, message);
}

void QEDIServer::simMessage(const char* message)
{
    std::lock_guard<std::mutex> guard(lock);
    for (auto& proxy : simulationProxies)
        proxy->simMessage(message);
}

void QEDIServer::simShutdown()
{
    bool remove = false;
    {
        std::lock_guard<std::mutex> guard(lock);
        remove = target && registeredWithTarget;
        registeredWithTarget = false;
    }
    // Outside the lock: the target may be raising a callback that waits for it.
    if (remove)
        target->QEDIXfaceRemoveCallback(this);
    std::lock_guard<std::mutex> guard(lock);
    for (auto& proxy : simulationProxies)
        proxy->simShutdown();
}

void QEDIServer::simKilled()
{
    std::lock_guard<std::mutex> guard(lock);
    for (auto& proxy : simulationProxies)
        proxy->simKilled();
}

} // namespace eslapi
