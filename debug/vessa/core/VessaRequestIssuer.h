// Outgoing calls of an instance: ids that carry the caller's instance id, the
// set of requests that wait for their responses, synchronous calls that keep
// handling their thread's queue while they wait, and per-function helpers.
#pragma once

#include "debug/vessa/core/VessaConnection.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace vessa {

class VessaValue;
class VessaLogger;

namespace r0master {

class VessaRequest;

class VessaPendingRequestSet : public VessaInterface
{
public:
    explicit VessaPendingRequestSet(const VessaLogger* logger) : logger(logger) {}

    // Where a stored response wakes a caller that drains its queue.
    void setConnection(VessaConnectionInterface* connection) { this->connection = connection; }

    // Takes a request in to wait for its response; false, with an error
    // stored as its response, once no response can reach its caller.
    bool add(VessaRequest* request);
    // Takes a request out that no longer waits; after it returns no response
    // can be stored in it any more, and a response stored before is done with
    // this set.
    void remove(VessaRequest* request);
    void waitForResponse(VessaRequest* request);
    // Ends a request that waits, as if its response were the error; false
    // when it waits no more (or not yet).
    bool giveUp(VessaRequest* request, int32_t code, const std::string& message);
    size_t size();

    void vessaHandleMessage(const uint64_t* message) override;
    void* obtainInterface(uint64_t instId, uint64_t argument) override;
    // Every request of the instance that waits ends with an error, and so
    // does every one added from now on, for the life of the set.
    void routeClosed(uint64_t instId) override;

private:
    std::condition_variable responseStored;
    std::mutex mutex;
    std::set<VessaRequest*> pending;
    // Callers that no response reaches any more.
    std::set<uint64_t> unrouted;
    const VessaLogger* logger;
    VessaConnectionInterface* connection = nullptr;
};

class VessaRequestIssuer
{
public:
    explicit VessaRequestIssuer(const VessaLogger* logger) : pendingRequests(logger) {}

    void setConnection(VessaConnectionInterface* connection, VessaInterface* outgoing)
    {
        this->connection = connection;
        this->outgoing = outgoing;
        pendingRequests.setConnection(connection);
    }
    void setInstanceId(uint64_t instId) { idHighHalf = instId << 32; }
    // True when a successful response has been read into the request. A
    // request made with noWait is only sent: awaitResponse waits for its
    // answer, and sending it again then reads that answer.
    bool sendRequest(VessaRequest& request, bool throwOnError);
    // Handles the thread's queue until the sent request's answer is stored;
    // on failure the request waits no more.
    void awaitResponse(VessaRequest& request);
    VessaPendingRequestSet& getPendingRequests() { return pendingRequests; }
    const std::string& getLastErrorMessage() const { return lastErrorMessage; }

private:
    VessaConnectionInterface* connection = nullptr;
    VessaInterface* outgoing = nullptr;
    VessaPendingRequestSet pendingRequests;
    std::string lastErrorMessage;
    uint32_t requestCounter = 0;
    uint64_t idHighHalf = 0;
};

// One operation per remote function; each returns the request's status code.
class VessaRequestSender
{
public:
    VessaRequestSender(VessaRequestIssuer* issuer, bool throwOnError) : issuer(issuer), throwOnError(throwOnError) {}

    // Sends a request whose message the caller built.
    int32_t send(VessaRequest& request);

    int32_t instanceRegistry_registerInstance(VessaRequest& request, const std::string& instName, uint64_t channelId,
                                              bool uniquify, bool marshalRequests, uint64_t* instId,
                                              std::string* registeredName);
    int32_t instanceRegistry_unregisterInstance(VessaRequest& request, uint64_t aInstId);
    int32_t instanceRegistry_unregisterInstance(uint64_t aInstId);
    int32_t simulationTime_get(VessaRequest& request, uint64_t* ticks, uint64_t* tickHz, bool* running);
    int32_t simulationTime_get(uint64_t* ticks, uint64_t* tickHz, bool* running);
    int32_t simulationTime_stop();
    // attrib, when given, is sent as the request's "attrib" object; error is
    // filled only when the response holds one.
    int32_t memory_read(uint64_t target, uint64_t spaceId, uint64_t address, uint64_t byteWidth, uint64_t count,
                        const std::map<std::string, VessaValue>* attrib, std::vector<uint64_t>& data,
                        std::vector<uint64_t>& error);
    int32_t memory_write(uint64_t target, uint64_t spaceId, uint64_t address, uint64_t byteWidth, uint64_t count,
                         const std::vector<uint64_t>& data, std::vector<uint64_t>& error);

    VessaRequestIssuer* getIssuer() { return issuer; }
    bool throwsOnError() const { return throwOnError; }

private:
    VessaRequestIssuer* issuer;
    bool throwOnError;
};

} // namespace r0master
} // namespace vessa
