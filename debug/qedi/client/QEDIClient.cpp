#include "debug/qedi/client/QEDIClient.h"

#include <chrono>
#include <cstring>

namespace eslapi {

namespace {

constexpr uint32_t bindKind = 7;
constexpr uint32_t targetsOnServerPort = 6;
constexpr uint32_t heartbeatRequest = 3;
// How long the connection is left to the calls after the last one ended.
constexpr std::chrono::milliseconds quietPause(10);

// Notes the time when a call begins and when it ends.
class CallStamp
{
public:
    explicit CallStamp(std::atomic<int64_t>& last) : last(last) { stamp(); }
    ~CallStamp() { stamp(); }

private:
    void stamp() { last.store(std::chrono::steady_clock::now().time_since_epoch().count()); }
    std::atomic<int64_t>& last;
};

} // namespace

QEDIClient::QEDIClient() = default;

QEDIClient::~QEDIClient()
{
    close();
}

bool QEDIClient::connect(const std::string& host, int port)
{
    close();
    if (!connection.connect(host, port))
        return false;
    running.store(true);
    receiver = std::thread([this] { receive(); });
    return true;
}

void QEDIClient::close()
{
    running.store(false);
    connection.shutdown();
    if (receiver.joinable())
        receiver.join();
    connection.close();
}

bool QEDIClient::isCallback(const IPCMessage& message) const
{
    WireReader in(message.data(), size_t(message.size()));
    uint32_t kind = in.u32();
    if (kind == QEDI_SEQUENCE_MARKER && codec.version() > QEDI_VERSION_7_0) {
        in.u32();
        kind = in.u32();
    }
    return kind == QEDI_KIND_CALLBACK;
}

void QEDIClient::receive()
{
    while (running.load()) {
        // While calls follow one another each reads its own answer; this
        // thread waits on the connection only once it has been quiet for a
        // moment, or every answer would wake it too.
        const std::chrono::steady_clock::time_point quietFrom =
            std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(lastCall.load())) + quietPause;
        if (std::chrono::steady_clock::now() < quietFrom) {
            std::this_thread::sleep_until(quietFrom);
            continue;
        }
        int ready = connection.waitReadable(100);
        if (ready == 0)
            continue;
        if (ready < 0)
            break;
        // A call in progress reads its own answer and the callbacks before
        // it; what is left once it is done is read here.
        std::lock_guard<std::mutex> reading(readLock);
        if (!running.load())
            break;
        ready = connection.waitReadable(0);
        if (ready == 0)
            continue;
        IPCMessage message;
        if (ready < 0 || !connection.receiveMessage(message))
            break;
        // An answer that no call waits for any more is dropped.
        if (isCallback(message))
            handleCallback(message.data(), size_t(message.size()));
    }
    running.store(false);
}

void QEDIClient::handleCallback(const uint8_t* data, size_t size)
{
    WireReader in(data, size);
    std::vector<uint8_t> reply;
    WireWriter out(reply);
    uint32_t first = in.u32();
    if (first == QEDI_SEQUENCE_MARKER && codec.version() > QEDI_VERSION_7_0) {
        out.u32(QEDI_SEQUENCE_MARKER);
        out.u32(in.u32());
        in.u32();
    }
    const uint32_t number = in.u32();
    out.u32(QEDI_KIND_CALLBACK_REPLY);
    out.u32(number);
    QEDIClientCallbacks fallback;
    QEDIClientCallbacks& handler = callbacks ? *callbacks : fallback;
    bool waits = true;
    switch (number) {
    case QEDI_CB_NUMBER_AppliOpen: {
        std::string file = in.string();
        std::string mode = in.string();
        out.u32(handler.appliOpen(file, mode));
        break;
    }
    case QEDI_CB_NUMBER_AppliInput: {
        uint32_t stream = in.u32();
        uint32_t count = in.u32();
        std::string input = handler.appliInput(stream, count);
        if (input.size() > count)
            input.resize(count);
        out.u32(uint32_t(input.size()));
        out.bytes(input.data(), input.size());
        break;
    }
    case QEDI_CB_NUMBER_AppliOutput: {
        uint32_t stream = in.u32();
        uint32_t count = in.u32();
        const uint8_t* bytes = in.take(count);
        out.u32(bytes ? handler.appliOutput(stream, std::string(reinterpret_cast<const char*>(bytes), count)) : 0);
        break;
    }
    case QEDI_CB_NUMBER_AppliClose:
        out.u32(handler.appliClose(in.u32()));
        break;
    case QEDI_CB_NUMBER_Bypass: {
        uint32_t length = in.u32();
        const uint8_t* command = in.take(length);
        uint32_t maximum = in.u32();
        std::string response =
            command ? handler.bypass(std::string(reinterpret_cast<const char*>(command), length)) : std::string();
        out.chars(response.c_str(), response.size() + 1, maximum);
        break;
    }
    case QEDI_CB_NUMBER_LookupSymbol: {
        in.u32();
        in.text(in.remaining());
        uint32_t maximum = in.u32();
        out.text("", 1, maximum);
        out.u32(0);
        break;
    }
    default:
        waits = false;
        break;
    }
    if (waits) {
        connection.sendMessage(reply.data(), uint32_t(reply.size()));
        return;
    }
    switch (number) {
    case QEDI_CB_NUMBER_String:
        handler.doString(in.text(in.remaining()));
        break;
    case QEDI_CB_NUMBER_ModeChange: {
        uint32_t mode = in.u32();
        handler.modeChange(mode, in.u32());
        break;
    }
    case QEDI_CB_NUMBER_Reset:
        handler.reset(in.u32());
        break;
    case QEDI_CB_NUMBER_KillInterface:
        handler.killInterface();
        break;
    case QEDI_CB_NUMBER_Refresh:
        handler.refresh(in.u32());
        break;
    case QEDI_CB_NUMBER_SimMessage:
        codec.getAddr(in);
        handler.simMessage(in.string());
        break;
    case QEDI_CB_NUMBER_SimShutdown:
        handler.simShutdown();
        break;
    default:
        break;
    }
}

bool QEDIClient::connectionRequest(const std::vector<uint8_t>& request, std::vector<uint8_t>& reply)
{
    return exchange(request, [&reply](const IPCMessage& message) {
        reply.assign(message.data(), message.data() + message.size());
        return true;
    });
}

bool QEDIClient::exchange(const std::vector<uint8_t>& request, const std::function<bool(const IPCMessage&)>& take)
{
    std::lock_guard<std::mutex> call(callLock);
    // The caller reads its answer itself: handing it over from the receiving
    // thread would cost a thread wake-up on every call.
    std::lock_guard<std::mutex> reading(readLock);
    CallStamp stamp(lastCall);
    if (!running.load() || !connection.sendMessage(request.data(), uint32_t(request.size())))
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || connection.waitReadable(int(left.count())) == 0)
            return false;
        IPCMessage message;
        if (!connection.receiveMessage(message)) {
            running.store(false);
            return false;
        }
        if (isCallback(message)) {
            handleCallback(message.data(), size_t(message.size()));
            continue;
        }
        return take(message);
    }
}

bool QEDIClient::heartbeat()
{
    std::vector<uint8_t> request, reply;
    WireWriter out(request);
    out.u32(0);
    out.u32(heartbeatRequest);
    if (!connectionRequest(request, reply))
        return false;
    WireReader in(reply.data(), reply.size());
    return in.u32() == 0 && in.u32() == heartbeatRequest && in.u32() == 0 && in.ok();
}

bool QEDIClient::listTargets(std::vector<QEDIClientTarget>& targets)
{
    std::vector<uint8_t> request, reply;
    WireWriter out(request);
    out.u32(0);
    out.u32(targetsOnServerPort);
    // Flag 0: the long names of 7.0.
    out.u32(0);
    if (!connectionRequest(request, reply))
        return false;
    WireReader in(reply.data(), reply.size());
    in.u32();
    if (in.u32() != 8)
        return false;
    in.u32();
    for (int i = 0; i < 5; ++i)
        in.text(in.remaining());
    uint32_t count = in.u32();
    targets.clear();
    for (uint32_t i = 0; i < count && in.ok(); ++i) {
        QEDIClientTarget target;
        target.port = in.u32();
        QEDITargetInfo_t& info = target.info;
        in.text(info.targetName, QEDI_TEXT_SIZE, QEDI_TEXT_SIZE);
        in.text(info.instanceName, QEDI_TEXT_SIZE, QEDI_TEXT_SIZE);
        in.text(info.version, QEDI_TEXT_SIZE, QEDI_TEXT_SIZE);
        in.text(info.description, QEDI_TEXT_SIZE, QEDI_TEXT_SIZE);
        in.text(info.componentType, QEDI_TEXT_SIZE, QEDI_TEXT_SIZE);
        info.numberOfParameters = in.u32();
        info.executesSoftware = in.u8() != 0;
        info.isHardwareModel = in.u32();
        in.text(info.systemName, QEDI_TEXT_SIZE, QEDI_TEXT_SIZE);
        copyQEDIText(info.systemDescription, in.string().c_str());
        targets.push_back(target);
    }
    return in.ok();
}

bool QEDIClient::bind(const std::string& name)
{
    std::vector<uint8_t> request, reply;
    WireWriter out(request);
    out.u32(bindKind);
    out.text(name, name.size() + 1);
    // An unknown name gets no answer.
    if (!connectionRequest(request, reply))
        return false;
    WireReader in(reply.data(), reply.size());
    return in.u32() == bindKind && in.u32() == 0 && in.ok();
}

std::vector<uint8_t> QEDIClient::header(uint32_t number)
{
    std::vector<uint8_t> message;
    WireWriter out(message);
    if (codec.version() > QEDI_VERSION_7_0) {
        out.u32(QEDI_SEQUENCE_MARKER);
        out.u32(sequence++);
    }
    out.u32(QEDI_KIND_CALL);
    out.u32(number);
    return message;
}

bool QEDIClient::call(uint32_t number, const std::vector<uint8_t>& arguments,
                      const std::function<void(WireReader&)>& take)
{
    std::vector<uint8_t> request;
    {
        std::lock_guard<std::mutex> call(callLock);
        request = header(number);
    }
    request.insert(request.end(), arguments.begin(), arguments.end());
    return exchange(request, [&](const IPCMessage& message) {
        WireReader in(message.data(), size_t(message.size()));
        if (in.u32() == QEDI_SEQUENCE_MARKER && codec.version() > QEDI_VERSION_7_0)
            in.u32();
        else
            in = WireReader(message.data(), size_t(message.size()));
        in.u32();
        if (in.u32() != number || !in.ok())
            return false;
        take(in);
        return true;
    });
}

bool QEDIClient::call(uint32_t number, const std::vector<uint8_t>& arguments, std::vector<uint8_t>& results)
{
    return call(number, arguments, [&results](WireReader& in) {
        const size_t size = in.remaining();
        const uint8_t* bytes = in.take(size);
        results.assign(bytes, bytes + size);
    });
}

bool QEDIClient::send(uint32_t number, const std::vector<uint8_t>& arguments)
{
    std::lock_guard<std::mutex> call(callLock);
    std::vector<uint8_t> request = header(number);
    request.insert(request.end(), arguments.begin(), arguments.end());
    return connection.sendMessage(request.data(), uint32_t(request.size()));
}

QEDIReturn_t QEDIClient::status(bool wasAnswered, WireReader& in)
{
    if (!wasAnswered)
        return QEDI_STATUS_TargetNotResponding;
    uint32_t value = in.u32();
    return in.ok() ? QEDIReturn_t(value) : QEDI_STATUS_GeneralError;
}

QEDIReturn_t QEDIClient::simple(uint32_t number, const std::vector<uint8_t>& arguments)
{
    std::vector<uint8_t> results;
    bool ok = call(number, arguments, results);
    WireReader in(results.data(), results.size());
    return status(ok, in);
}

QEDIReturn_t QEDIClient::announceVersion(uint32_t version)
{
    std::string command = "OXDI_VERSION " + std::to_string(version >> 16) + "." + std::to_string(version & 0xFFFF);
    std::vector<uint8_t> arguments;
    WireWriter out(arguments);
    out.u32(uint32_t(command.size()));
    out.chars(command.c_str(), command.size() + 1, uint32_t(command.size()));
    out.u32(0);
    QEDIReturn_t result = simple(OXDI_XFACE_BYPASS, arguments);
    if (result == QEDI_STATUS_OK)
        codec.setVersion(version);
    return result;
}

QEDIReturn_t QEDIClient::getTargetInfo(QEDITargetInfo_t& info)
{
    std::vector<uint8_t> results;
    bool ok = call(QEDI_GET_TARGET_INFO, {}, results);
    WireReader in(results.data(), results.size());
    if (ok)
        codec.get(in, info);
    return status(ok, in);
}

QEDIReturn_t QEDIClient::getFeatures(QEDITargetFeatures_t& features)
{
    std::vector<uint8_t> results;
    bool ok = call(OXDI_XFACE_GETFEATURES, {}, results);
    WireReader in(results.data(), results.size());
    if (ok)
        codec.get(in, features);
    return status(ok, in);
}

QEDIReturn_t QEDIClient::addCallback(const char (&enable)[QEDI_CB_Count])
{
    std::vector<uint8_t> arguments;
    WireWriter out(arguments);
    out.bytes(enable, codec.version() == QEDI_VERSION_2_0 ? 14u : uint32_t(QEDI_CB_Count));
    return simple(OXDI_XFACE_ADDCALLBACK, arguments);
}

QEDIReturn_t QEDIClient::removeCallback()
{
    return simple(OXDI_XFACE_REMOVECALLBACK, {});
}

QEDIReturn_t QEDIClient::bypass(const std::string& command, uint32_t maxResponseLength, std::string& response)
{
    std::vector<uint8_t> arguments, results;
    WireWriter out(arguments);
    out.u32(uint32_t(command.size()));
    out.chars(command.c_str(), command.size() + 1, uint32_t(command.size()));
    out.u32(maxResponseLength);
    bool ok = call(OXDI_XFACE_BYPASS, arguments, results);
    WireReader in(results.data(), results.size());
    const uint8_t* bytes = ok ? in.take(maxResponseLength) : nullptr;
    if (bytes)
        response.assign(reinterpret_cast<const char*>(bytes), strnlen(reinterpret_cast<const char*>(bytes), maxResponseLength));
    return status(ok, in);
}

QEDIReturn_t QEDIClient::regGetGroups(std::vector<QEDIRegGroup_t>& groups)
{
    std::vector<uint8_t> arguments, results;
    WireWriter out(arguments);
    out.u32(0);
    out.u32(1000);
    bool ok = call(OXDI_REG_GETGROUPS, arguments, results);
    WireReader in(results.data(), results.size());
    uint32_t count = in.u32();
    QEDIReturn_t result = status(ok, in);
    groups.assign(count <= in.remaining() ? count : 0, QEDIRegGroup_t());
    for (QEDIRegGroup_t& group : groups)
        codec.get(in, group);
    return in.ok() ? result : QEDI_STATUS_GeneralError;
}

QEDIReturn_t QEDIClient::regGetMap(uint32_t groupID, std::vector<QEDIRegInfo_t>& registers)
{
    std::vector<uint8_t> arguments, results;
    WireWriter out(arguments);
    out.u32(groupID);
    out.u32(0);
    out.u32(1000);
    bool ok = call(OXDI_REG_GETMAP, arguments, results);
    WireReader in(results.data(), results.size());
    uint32_t count = in.u32();
    QEDIReturn_t result = status(ok, in);
    registers.assign(count <= in.remaining() ? count : 0, QEDIRegInfo_t());
    for (QEDIRegInfo_t& reg : registers)
        codec.get(in, reg, symbols);
    return in.ok() ? result : QEDI_STATUS_GeneralError;
}

QEDIReturn_t QEDIClient::regRead(std::vector<QEDIReg_t>& registers)
{
    std::vector<uint8_t> arguments, results;
    WireWriter out(arguments);
    out.u32(uint32_t(registers.size()));
    for (const QEDIReg_t& reg : registers)
        codec.put(out, reg);
    out.u8(0);
    bool ok = call(OXDI_REG_READ, arguments, results);
    WireReader in(results.data(), results.size());
    uint32_t count = in.u32();
    registers.assign(count <= in.remaining() ? count : 0, QEDIReg_t());
    for (QEDIReg_t& reg : registers)
        codec.get(in, reg);
    return status(ok, in);
}

QEDIReturn_t QEDIClient::regWrite(const std::vector<QEDIReg_t>& registers, uint32_t& written)
{
    std::vector<uint8_t> arguments, results;
    WireWriter out(arguments);
    out.u32(uint32_t(registers.size()));
    for (const QEDIReg_t& reg : registers)
        codec.put(out, reg);
    out.u32(0);
    bool ok = call(OXDI_REG_WRITE, arguments, results);
    WireReader in(results.data(), results.size());
    written = in.u32();
    return status(ok, in);
}

QEDIReturn_t QEDIClient::memGetSpaces(std::vector<QEDIMemSpaceInfo_t>& spaces)
{
    std::vector<uint8_t> arguments, results;
    WireWriter out(arguments);
    out.u32(0);
    out.u32(100);
    bool ok = call(OXDI_MEM_GETSPACES, arguments, results);
    WireReader in(results.data(), results.size());
    uint32_t count = in.u32();
    spaces.assign(count <= in.remaining() ? count : 0, QEDIMemSpaceInfo_t());
    for (QEDIMemSpaceInfo_t& space : spaces)
        codec.get(in, space);
    return status(ok, in);
}

QEDIReturn_t QEDIClient::memRead(const QEDIAddrComplete_t& address, uint32_t units, uint32_t unitSize,
                                 std::vector<uint8_t>& data)
{
    std::vector<uint8_t> arguments;
    WireWriter out(arguments);
    codec.put(out, address);
    out.u32(units);
    out.u32(unitSize);
    if (codec.version() >= QEDI_VERSION_6_0)
        out.u8(0);
    else
        out.u32(0);
    // The block goes from the receive buffer straight into the caller's.
    data.clear();
    QEDIReturn_t result = QEDI_STATUS_TargetNotResponding;
    call(OXDI_MEM_READ, arguments, [&](WireReader& in) {
        uint64_t count = uint64_t(in.u32()) * unitSize;
        const uint8_t* bytes = in.take(size_t(count <= in.remaining() ? count : in.remaining() + 1));
        data.assign(bytes, bytes ? bytes + count : bytes);
        result = status(true, in);
    });
    return result;
}

QEDIReturn_t QEDIClient::memWrite(const QEDIAddrComplete_t& address, uint32_t unitSize,
                                  const std::vector<uint8_t>& data, uint32_t& written)
{
    std::vector<uint8_t> arguments, results;
    WireWriter out(arguments);
    codec.put(out, address);
    out.u32(unitSize ? uint32_t(data.size() / unitSize) : 0);
    out.u32(unitSize);
    out.bytes(data.data(), unitSize ? data.size() / unitSize * unitSize : 0);
    if (codec.version() >= QEDI_VERSION_6_0)
        out.u8(0);
    else
        out.u32(0);
    bool ok = call(OXDI_MEM_WRITE, arguments, results);
    WireReader in(results.data(), results.size());
    written = in.u32();
    return status(ok, in);
}

QEDIReturn_t QEDIClient::bptSet(const QEDIBptRequest_t& request, uint32_t& breakpoint)
{
    std::vector<uint8_t> arguments, results;
    WireWriter out(arguments);
    codec.put(out, request);
    bool ok = call(OXDI_BPT_SET, arguments, results);
    WireReader in(results.data(), results.size());
    breakpoint = in.u32();
    return status(ok, in);
}

QEDIReturn_t QEDIClient::bptClear(uint32_t breakpoint)
{
    std::vector<uint8_t> arguments;
    WireWriter out(arguments);
    out.u32(breakpoint);
    return simple(OXDI_BPT_CLEAR, arguments);
}

QEDIReturn_t QEDIClient::execContinue()
{
    return simple(OXDI_EXEC_CONTINUE, {});
}

QEDIReturn_t QEDIClient::execStop()
{
    return simple(OXDI_EXEC_STOP, {});
}

QEDIReturn_t QEDIClient::execSingleStep(uint32_t instructions)
{
    std::vector<uint8_t> arguments;
    WireWriter out(arguments);
    out.u32(instructions);
    out.u8(0);
    out.u8(0);
    return simple(OXDI_EXEC_SINGLESTEP, arguments);
}

QEDIReturn_t QEDIClient::execGetMode(uint32_t& mode)
{
    std::vector<uint8_t> results;
    bool ok = call(OXDI_EXEC_GETMODE, {}, results);
    WireReader in(results.data(), results.size());
    mode = in.u32();
    return status(ok, in);
}

QEDIReturn_t QEDIClient::getInstructionCount(uint64_t& count)
{
    std::vector<uint8_t> results;
    bool ok = call(OXDI_EXEC_GET_INSTRUCTION_COUNT, {}, results);
    WireReader in(results.data(), results.size());
    count = codec.getAddr(in);
    return status(ok, in);
}

bool QEDIClient::getPC(uint64_t& pc)
{
    std::vector<uint8_t> results;
    if (!call(OXDI_GET_PC, {}, results))
        return false;
    WireReader in(results.data(), results.size());
    pc = codec.getAddr(in);
    return in.ok();
}

QEDIReturn_t QEDIClient::notifyInput()
{
    std::vector<uint8_t> arguments;
    WireWriter out(arguments);
    out.u32(0xFFFFFFFFu);
    return simple(OXDI_CONSOLE_NOTIFY_INPUT, arguments);
}

} // namespace eslapi
