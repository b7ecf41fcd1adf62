// The objects through which requests, notifications and responses are
// written and read: an outgoing request that later holds its response, and a
// received request through which a handler reads its arguments and answers.
#pragma once

#include "debug/vessa/core/VessaU64JsonReader.h"
#include "debug/vessa/core/VessaU64JsonWriter.h"
#include "debug/vessa/core/VessaValue.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vessa {
namespace r0master {

class VessaInterface;

class VessaRequest
{
public:
    explicit VessaRequest(bool noWait = false);
    virtual ~VessaRequest();
    VessaRequest(const VessaRequest&) = delete;
    VessaRequest& operator=(const VessaRequest&) = delete;

    void beginRequest(const std::string& method, uint64_t instId);
    void beginNotification(const std::string& method, uint64_t instId);
    bool hasMessage() const { return writer != nullptr || !words.empty(); }
    void writeParam(const VessaU64JsonEncodedKey& key, const VessaValue& value) { writer->writeParam(key, value); }
    // For params that need more than one value: the caller writes the value.
    void writeParamName(const VessaU64JsonEncodedKey& key) { writer->params().writeMemberName(key); }
    VessaU64JsonWriter& paramWriter() { return words; }

    const uint64_t* prepareForSending();
    // Stores a copy of a response; called by the thread that receives it.
    void storeResponse(const uint64_t* message);
    void readResponse();
    std::string getErrorText() const;

    std::vector<uint64_t> response;
    std::atomic<bool> responseReceived{false};
    VessaU64JsonReader resultReader;
    VessaU64JsonReader errorDataReader;
    const uint64_t* errorDataBegin = nullptr;
    const uint64_t* errorDataEnd = nullptr;
    VessaU64JsonWriter words;
    std::unique_ptr<VessaRequestWriter> writer;
    int32_t statusCode;
    std::string errorMessage;
    bool isRequest = true;
    bool noWait;
    bool idInMessage = true;
    uint64_t requestId = 0;
    // The thread that waits for the response.
    uint32_t waitingThreadId = 0;
    std::mutex lock;
};

class VessaReceivedRequest
{
public:
    explicit VessaReceivedRequest(const uint64_t* message);
    ~VessaReceivedRequest();
    VessaReceivedRequest(const VessaReceivedRequest&) = delete;
    VessaReceivedRequest& operator=(const VessaReceivedRequest&) = delete;

    std::string getMethod() const { return method; }
    bool isNotification() const { return header->isNotification(); }
    uint64_t getRequestId() const;
    uint64_t getRequestIdOrZero() const { return isNotification() ? 0 : header->requestId(); }
    uint64_t getCallerInstId() const { return getRequestIdOrZero() >> 32; }
    uint64_t getTargetInstId() const { return header->targetInstId(); }
    const uint64_t* getMessage() const { return message; }
    VessaU64JsonReader::ObjectReader& params() { return header->params(); }

    // Opens a success response; the handler writes exactly one value.
    VessaU64JsonWriter& beginResult();
    // An error response; a non-empty data text is parsed as relaxed JSON.
    const uint64_t* writeResponse(int32_t code, const std::string& messageText, const std::string& data);
    // Closes the open response and gives its words.
    const uint64_t* endResponse();
    // Sends the response to a request; a notification gets none.
    void sendResponse(VessaInterface* to);
    void sendResult(VessaInterface* to, const VessaValue& value);
    void sendError(VessaInterface* to, int32_t code, const std::string& messageText);

    // Arguments: an absent required one is E_missing_mandatory_argument, one
    // of the wrong type E_argument_type_mismatch; both name the argument.
    std::string readRequiredString(const VessaU64JsonEncodedKey& key);
    uint64_t readRequiredU64(const VessaU64JsonEncodedKey& key);
    bool readRequiredBool(const VessaU64JsonEncodedKey& key);
    void readRequiredValue(const VessaU64JsonEncodedKey& key, VessaValue& value);
    void readRequiredU64Array(const VessaU64JsonEncodedKey& key, std::vector<uint64_t>& values);
    void readRequiredObjectMap(const VessaU64JsonEncodedKey& key, std::map<std::string, VessaValue>& values);
    bool readOptionalString(const VessaU64JsonEncodedKey& key, std::string& value);
    bool readOptionalU64(const VessaU64JsonEncodedKey& key, uint64_t& value);
    bool readOptionalBool(const VessaU64JsonEncodedKey& key, bool& value);
    bool readOptionalValue(const VessaU64JsonEncodedKey& key, VessaValue& value);
    bool readOptionalU64Array(const VessaU64JsonEncodedKey& key, std::vector<uint64_t>& values);
    bool readOptionalObjectMap(const VessaU64JsonEncodedKey& key, std::map<std::string, VessaValue>& values);
    // Records: readOne reads one record from a reader bounded to the argument.
    using RecordReader = std::function<void(VessaU64JsonReader& reader)>;
    void readRequiredRecordArray(const VessaU64JsonEncodedKey& key, const RecordReader& readOne);
    bool readOptionalRecord(const VessaU64JsonEncodedKey& key, const RecordReader& readOne);

private:
    template <class Read>
    auto typedArgument(Read read) -> decltype(read());
    template <class Read>
    auto argument(Read read) -> decltype(read());

    VessaU64JsonReader reader;
    std::string method;
    std::unique_ptr<VessaU64JsonReader::RequestReader> header;
    VessaU64JsonWriter responseWords;
    VessaU64JsonWriter::ResponseWriter openResponse;
    const uint64_t* message;
};

} // namespace r0master
} // namespace vessa

namespace vessa {
namespace r0master {
// An error response with no data to the request that starts at message.
std::vector<uint64_t> makeErrorResponse(const uint64_t* message, int32_t code, const std::string& text);
// The same to the request of that id.
std::vector<uint64_t> makeErrorResponse(uint64_t requestId, int32_t code, const std::string& text);
} // namespace r0master
} // namespace vessa
