#include "debug/vessa/core/VessaRequestIssuer.h"

#include "debug/vessa/core/VessaErrors.h"
#include "debug/vessa/core/VessaMessages.h"
#include "debug/vessa/core/VessaU64JsonReader.h"

#include <algorithm>

namespace vessa {
namespace r0master {

namespace {
const VessaU64JsonEncodedKey instNameKey("instName");
const VessaU64JsonEncodedKey channelIdKey("channelId");
const VessaU64JsonEncodedKey uniquifyKey("uniquify");
const VessaU64JsonEncodedKey marshalRequestsKey("marshalRequests");
const VessaU64JsonEncodedKey instIdKey("instId");
const VessaU64JsonEncodedKey aInstIdKey("aInstId");
const VessaU64JsonEncodedKey ticksKey("ticks");
const VessaU64JsonEncodedKey tickHzKey("tickHz");
const VessaU64JsonEncodedKey runningKey("running");
const VessaU64JsonEncodedKey spaceIdKey("spaceId");
const VessaU64JsonEncodedKey addressKey("address");
const VessaU64JsonEncodedKey byteWidthKey("byteWidth");
const VessaU64JsonEncodedKey countKey("count");
const VessaU64JsonEncodedKey attribKey("attrib");
const VessaU64JsonEncodedKey dataKey("data");
const VessaU64JsonEncodedKey errorKey("error");

// Ends a request whose caller no response can reach any more.
void storeUnrouted(VessaRequest* request)
{
    request->storeResponse(makeErrorResponse(request->requestId, E_unknown_instance_id,
                                             "The instance was unregistered by another caller: no response can "
                                             "reach it")
                               .data());
}

void beginMemoryRequest(VessaRequest& request, const char* method, uint64_t target, uint64_t spaceId,
                        uint64_t address, uint64_t byteWidth, uint64_t count)
{
    request.beginRequest(method, target);
    request.writeParam(spaceIdKey, VessaValue(spaceId));
    request.writeParam(addressKey, VessaValue(address));
    request.writeParam(byteWidthKey, VessaValue(byteWidth));
    request.writeParam(countKey, VessaValue(count));
}
} // namespace

bool VessaPendingRequestSet::add(VessaRequest* request)
{
    std::lock_guard<std::mutex> guard(mutex);
    if (unrouted.count(request->requestId >> 32)) {
        storeUnrouted(request);
        return false;
    }
    pending.insert(request);
    return true;
}

void VessaPendingRequestSet::routeClosed(uint64_t instId)
{
    std::vector<uint32_t> waiters;
    VessaConnectionInterface* wakeThrough = nullptr;
    {
        std::lock_guard<std::mutex> guard(mutex);
        unrouted.insert(instId);
        for (auto it = pending.begin(); it != pending.end();) {
            VessaRequest* request = *it;
            if (request->requestId >> 32 != instId) {
                ++it;
                continue;
            }
            waiters.push_back(request->waitingThreadId);
            storeUnrouted(request);
            it = pending.erase(it);
        }
        wakeThrough = connection;
        responseStored.notify_all();
    }
    // As after a response: the instance may be gone once the lock is released.
    if (wakeThrough)
        for (uint32_t waiter : waiters)
            wakeThrough->wakeThread(waiter);
}

bool VessaPendingRequestSet::giveUp(VessaRequest* request, int32_t code, const std::string& message)
{
    uint32_t waiter = 0;
    VessaConnectionInterface* wakeThrough = nullptr;
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (!pending.erase(request))
            return false;
        waiter = request->waitingThreadId;
        wakeThrough = connection;
        request->storeResponse(makeErrorResponse(request->requestId, code, message).data());
        responseStored.notify_all();
    }
    if (wakeThrough)
        wakeThrough->wakeThread(waiter);
    return true;
}

void VessaPendingRequestSet::remove(VessaRequest* request)
{
    std::lock_guard<std::mutex> guard(mutex);
    pending.erase(request);
}

size_t VessaPendingRequestSet::size()
{
    std::lock_guard<std::mutex> guard(mutex);
    return pending.size();
}

void VessaPendingRequestSet::waitForResponse(VessaRequest* request)
{
    impl::VessaPostBatch::releaseHeld();
    std::unique_lock<std::mutex> guard(mutex);
    responseStored.wait(guard, [request] { return request->responseReceived.load(); });
}

void VessaPendingRequestSet::vessaHandleMessage(const uint64_t* message)
{
    const unsigned kind = u64json::messageKind(message);
    if (kind == u64json::requestKind || kind == u64json::notificationKind)
        throw VessaInternalError("VessaPendingRequestSet::vessaHandleMessage() must only be called with responses.");
    const uint64_t id = getMessageId(message);
    uint32_t waiter = 0;
    VessaConnectionInterface* wakeThrough = nullptr;
    {
        // The set stays locked while the response is stored, so that a caller
        // that gives up waiting (remove) cannot free a request being written.
        std::lock_guard<std::mutex> guard(mutex);
        auto found = std::find_if(pending.begin(), pending.end(),
                                  [id](const VessaRequest* request) { return request->requestId == id; });
        if (found == pending.end()) {
            logger->warning("VessaPendingRequestSet: Received response with request id 0x%016llx but no such request "
                            "is waiting for a response (numPendingRequests=%lld).\n",
                            (unsigned long long)id, (long long)pending.size());
            return;
        }
        VessaRequest* request = *found;
        pending.erase(found);
        waiter = request->waitingThreadId;
        wakeThrough = connection;
        request->storeResponse(message);
        responseStored.notify_all();
    }
    // Once the lock is released the caller may return and free its instance,
    // this set with it: only what was copied out is used from here on.
    if (wakeThrough)
        wakeThrough->wakeThread(waiter);
}

void* VessaPendingRequestSet::obtainInterface(uint64_t, uint64_t)
{
    throw VessaErrorExceptionString(E_function_not_supported_by_instance, "obtainInterface() is reserved for future use.");
}

bool VessaRequestIssuer::sendRequest(VessaRequest& request, bool throwOnError)
{
    if (!outgoing)
        throw VessaInternalError("VessaRequestIssuer::sendRequest(): instance has no connection");
    if (!request.isRequest) {
        outgoing->vessaHandleMessage(request.prepareForSending());
        return false;
    }
    if (!request.responseReceived.load()) {
        request.requestId = idHighHalf | requestCounter++;
        request.idInMessage = false;
        request.waitingThreadId = impl::currentThreadId();
        // Not sent when its answer could not come back.
        if (pendingRequests.add(&request)) {
            try {
                outgoing->vessaHandleMessage(request.prepareForSending());
            } catch (...) {
                // The request dies with the caller's frame; no response may reach it.
                pendingRequests.remove(&request);
                throw;
            }
            if (request.noWait)
                return false;
            awaitResponse(request);
        }
    }
    // The response is visible before the thread that stored it lets go of the
    // set: wait for that, so that the caller may free its instance as soon as
    // this returns.
    pendingRequests.remove(&request);
    request.readResponse();
    if (request.statusCode == E_ok)
        return true;
    if (throwOnError)
        throw VessaErrorExceptionString(request.statusCode, request.getErrorText());
    lastErrorMessage = request.getErrorText();
    return false;
}

void VessaRequestIssuer::awaitResponse(VessaRequest& request)
{
    try {
        while (!request.responseReceived.load()) {
            const int32_t code = connection->processAsyncMessages(true);
            if (code == E_no_marshalling_for_current_thread)
                pendingRequests.waitForResponse(&request);
            else if (code != E_ok)
                throw VessaErrorException(code);
        }
    } catch (...) {
        pendingRequests.remove(&request);
        throw;
    }
}

int32_t VessaRequestSender::send(VessaRequest& request)
{
    issuer->sendRequest(request, throwOnError);
    return request.statusCode;
}

int32_t VessaRequestSender::instanceRegistry_registerInstance(VessaRequest& request, const std::string& instName,
                                                              uint64_t channelId, bool uniquify, bool marshalRequests,
                                                              uint64_t* instId, std::string* registeredName)
{
    if (!request.hasMessage()) {
        request.beginRequest("instanceRegistry_registerInstance", 0);
        request.writeParam(instNameKey, VessaValue::fromString(instName));
        request.writeParam(channelIdKey, VessaValue(channelId));
        request.writeParam(uniquifyKey, VessaValue(uniquify));
        request.writeParam(marshalRequestsKey, VessaValue(marshalRequests));
    }
    if (issuer->sendRequest(request, throwOnError)) {
        VessaU64JsonReader::ObjectReader result = request.resultReader.openObject();
        result.readRequiredU64(instIdKey, *instId);
        result.readMember(instNameKey, *registeredName);
    }
    return request.statusCode;
}

int32_t VessaRequestSender::instanceRegistry_unregisterInstance(VessaRequest& request, uint64_t aInstId)
{
    if (!request.hasMessage()) {
        request.beginRequest("instanceRegistry_unregisterInstance", 0);
        request.writeParam(aInstIdKey, VessaValue(aInstId));
    }
    return send(request);
}

int32_t VessaRequestSender::instanceRegistry_unregisterInstance(uint64_t aInstId)
{
    VessaRequest request;
    return instanceRegistry_unregisterInstance(request, aInstId);
}

int32_t VessaRequestSender::simulationTime_get(VessaRequest& request, uint64_t* ticks, uint64_t* tickHz, bool* running)
{
    if (!request.hasMessage())
        request.beginRequest("simulationTime_get", 1);
    if (issuer->sendRequest(request, throwOnError)) {
        VessaU64JsonReader::ObjectReader result = request.resultReader.openObject();
        result.readRequiredU64(ticksKey, *ticks);
        result.readRequiredU64(tickHzKey, *tickHz);
        result.readRequiredBool(runningKey, *running);
    }
    return request.statusCode;
}

int32_t VessaRequestSender::simulationTime_get(uint64_t* ticks, uint64_t* tickHz, bool* running)
{
    VessaRequest request;
    return simulationTime_get(request, ticks, tickHz, running);
}

int32_t VessaRequestSender::simulationTime_stop()
{
    VessaRequest request;
    request.beginRequest("simulationTime_stop", 1);
    return send(request);
}

int32_t VessaRequestSender::memory_read(uint64_t target, uint64_t spaceId, uint64_t address, uint64_t byteWidth,
                                        uint64_t count, const std::map<std::string, VessaValue>* attrib,
                                        std::vector<uint64_t>& data, std::vector<uint64_t>& error)
{
    VessaRequest request;
    beginMemoryRequest(request, "memory_read", target, spaceId, address, byteWidth, count);
    if (attrib) {
        request.writeParamName(attribKey);
        VessaU64JsonWriter::ObjectWriter object = request.paramWriter().openObject();
        for (const auto& member : *attrib)
            object.writeMember(member.first, member.second);
    }
    if (issuer->sendRequest(request, throwOnError)) {
        VessaU64JsonReader::ObjectReader result = request.resultReader.openObject();
        result.readRequiredU64Array(dataKey, data);
        result.readOptionalU64Array(errorKey, error);
    }
    return request.statusCode;
}

int32_t VessaRequestSender::memory_write(uint64_t target, uint64_t spaceId, uint64_t address, uint64_t byteWidth,
                                         uint64_t count, const std::vector<uint64_t>& data,
                                         std::vector<uint64_t>& error)
{
    VessaRequest request;
    beginMemoryRequest(request, "memory_write", target, spaceId, address, byteWidth, count);
    request.writeParamName(dataKey);
    request.paramWriter().writeU64Array(data);
    if (issuer->sendRequest(request, throwOnError)) {
        VessaU64JsonReader::ObjectReader result = request.resultReader.openObject();
        result.readOptionalU64Array(errorKey, error);
    }
    return request.statusCode;
}

} // namespace r0master
} // namespace vessa
