#include "debug/vessa/core/VessaMessages.h"

#include "debug/vessa/core/VessaConnection.h"
#include "debug/vessa/core/VessaErrors.h"
#include "debug/vessa/core/VessaJson.h"

#include <sstream>

namespace vessa {
namespace r0master {

VessaRequest::VessaRequest(bool noWait) : statusCode(E_no_response_yet), noWait(noWait) {}

VessaRequest::~VessaRequest()
{
    std::lock_guard<std::mutex> guard(lock);
    response.clear();
}

void VessaRequest::beginRequest(const std::string& method, uint64_t instId)
{
    words.clear();
    writer.reset(new VessaRequestWriter(words, method, instId));
}

void VessaRequest::beginNotification(const std::string& method, uint64_t instId)
{
    beginRequest(method, instId);
    isRequest = false;
}

const uint64_t* VessaRequest::prepareForSending()
{
    if (writer) {
        if (!idInMessage)
            writer->setRequestId(requestId);
        writer->close();
        writer.reset();
    }
    return words.data();
}

void VessaRequest::storeResponse(const uint64_t* message)
{
    std::lock_guard<std::mutex> guard(lock);
    response.assign(message, message + u64json::messageWords(message));
    responseReceived.store(true);
}

void VessaRequest::readResponse()
{
    std::lock_guard<std::mutex> guard(lock);
    VessaU64JsonReader reader(response);
    VessaU64JsonReader::ResponseReader header = reader.readResponse();
    if (header.getStatusCode() == 0) {
        statusCode = E_ok;
        resultReader = header.getResult();
        return;
    }
    int32_t code = 0;
    const bool hasData = header.getError(code, errorMessage);
    statusCode = code;
    if (hasData) {
        errorDataReader = header.getErrorData();
        errorDataBegin = errorDataReader.position();
        errorDataEnd = header.messageEnd();
    }
}

std::string VessaRequest::getErrorText() const
{
    if (errorDataBegin == errorDataEnd)
        return errorMessage;
    std::ostringstream data;
    u64JsonToJson(3, errorDataBegin, size_t(errorDataEnd - errorDataBegin), data);
    return errorMessage + ", data=" + data.str();
}

VessaReceivedRequest::VessaReceivedRequest(const uint64_t* message) : message(message)
{
    try {
        reader = VessaU64JsonReader(message, size_t(VessaU64JsonReader::valueSize(message[0])));
        header.reset(new VessaU64JsonReader::RequestReader(reader.readRequest()));
        method = header->method();
    } catch (const VessaErrorException&) {
        throw VessaErrorExceptionCString(E_malformatted_request,
                                         "Received malformatted request. Expecting optional id (NumberU64), "
                                         "mandatory method (String), optional params (Object).");
    }
}

VessaReceivedRequest::~VessaReceivedRequest()
{
    openResponse = VessaU64JsonWriter::ResponseWriter();
}

uint64_t VessaReceivedRequest::getRequestId() const
{
    if (isNotification())
        throw VessaInternalError("Tried to read request id from a notification");
    return header->requestId();
}

VessaU64JsonWriter& VessaReceivedRequest::beginResult()
{
    openResponse = responseWords.openResponse(getCallerInstId());
    openResponse.setRequestId(getRequestIdOrZero());
    openResponse.clearResult();
    return responseWords;
}

const uint64_t* VessaReceivedRequest::writeResponse(int32_t code, const std::string& messageText,
                                                    const std::string& data)
{
    openResponse = VessaU64JsonWriter::ResponseWriter();
    responseWords.clear();
    VessaU64JsonWriter::ResponseWriter response = responseWords.openResponse(getCallerInstId());
    response.clearResult();
    response.setStatus(code);
    responseWords.writeString(messageText);
    if (!data.empty())
        jsonToU64Json(data, responseWords);
    response.setRequestId(getRequestIdOrZero());
    response.close();
    return responseWords.data();
}

const uint64_t* VessaReceivedRequest::endResponse()
{
    openResponse.close();
    return responseWords.data();
}

void VessaReceivedRequest::sendResponse(VessaInterface* to)
{
    const uint64_t* words = endResponse();
    if (!isNotification())
        to->vessaHandleMessage(words);
}

void VessaReceivedRequest::sendResult(VessaInterface* to, const VessaValue& value)
{
    beginResult().writeValue(value);
    sendResponse(to);
}

void VessaReceivedRequest::sendError(VessaInterface* to, int32_t code, const std::string& messageText)
{
    const uint64_t* words = writeResponse(code, messageText, std::string());
    if (!isNotification())
        to->vessaHandleMessage(words);
}

template <class Read>
auto VessaReceivedRequest::typedArgument(Read read) -> decltype(read())
{
    try {
        return read();
    } catch (VessaErrorTypeMismatch& wrong) {
        wrong.errorCode = E_argument_type_mismatch;
        throw;
    }
}

template <class Read>
auto VessaReceivedRequest::argument(Read read) -> decltype(read())
{
    try {
        return typedArgument(read);
    } catch (VessaErrorUnknownMember& absent) {
        absent.errorCode = E_missing_mandatory_argument;
        absent.setMessage("Missing mandatory argument.");
        throw;
    }
}

std::string VessaReceivedRequest::readRequiredString(const VessaU64JsonEncodedKey& key)
{
    return argument([&] {
        std::string value;
        params().readMember(key, value);
        return value;
    });
}

uint64_t VessaReceivedRequest::readRequiredU64(const VessaU64JsonEncodedKey& key)
{
    return argument([&] {
        uint64_t value = 0;
        params().readRequiredU64(key, value);
        return value;
    });
}

bool VessaReceivedRequest::readRequiredBool(const VessaU64JsonEncodedKey& key)
{
    return argument([&] {
        bool value = false;
        params().readRequiredBool(key, value);
        return value;
    });
}

void VessaReceivedRequest::readRequiredValue(const VessaU64JsonEncodedKey& key, VessaValue& value)
{
    argument([&] { params().readRequiredValue(key, value); });
}

void VessaReceivedRequest::readRequiredU64Array(const VessaU64JsonEncodedKey& key, std::vector<uint64_t>& values)
{
    argument([&] { params().readRequiredU64Array(key, values); });
}

void VessaReceivedRequest::readRequiredObjectMap(const VessaU64JsonEncodedKey& key,
                                                 std::map<std::string, VessaValue>& values)
{
    argument([&] { params().readRequiredObjectMap(key, values); });
}

bool VessaReceivedRequest::readOptionalString(const VessaU64JsonEncodedKey& key, std::string& value)
{
    return argument([&] { return params().readOptionalString(key, value); });
}

bool VessaReceivedRequest::readOptionalU64(const VessaU64JsonEncodedKey& key, uint64_t& value)
{
    return argument([&] { return params().readOptionalU64(key, value); });
}

bool VessaReceivedRequest::readOptionalBool(const VessaU64JsonEncodedKey& key, bool& value)
{
    return argument([&] { return params().readOptionalBool(key, value); });
}

bool VessaReceivedRequest::readOptionalValue(const VessaU64JsonEncodedKey& key, VessaValue& value)
{
    return argument([&] { return params().readOptionalValue(key, value); });
}

bool VessaReceivedRequest::readOptionalU64Array(const VessaU64JsonEncodedKey& key, std::vector<uint64_t>& values)
{
    return argument([&] { return params().readOptionalU64Array(key, values); });
}

bool VessaReceivedRequest::readOptionalObjectMap(const VessaU64JsonEncodedKey& key,
                                                 std::map<std::string, VessaValue>& values)
{
    return argument([&] { return params().readOptionalObjectMap(key, values); });
}

namespace {
// A copy of the argument, so that a hostile count cannot lead a record
// reader past the argument's own words.
void readBounded(VessaU64JsonReader::ObjectReader& params, const VessaU64JsonEncodedKey& key, bool required,
                 VessaValue::Type type, const VessaReceivedRequest::RecordReader& read)
{
    VessaValue value;
    if (required)
        params.readRequiredValue(key, value);
    else if (!params.readOptionalValue(key, value))
        return;
    if (value.getType() != type)
        throw VessaErrorTypeMismatch(type == VessaValue::Array ? "Expected array." : "Expected object.",
                                     key.toString());
    VessaU64JsonReader reader;
    reader.init(value);
    try {
        read(reader);
    } catch (const VessaErrorTypeMismatch& wrong) {
        throw VessaErrorTypeMismatch(wrong.getMessage(), key.toString());
    }
}
} // namespace

void VessaReceivedRequest::readRequiredRecordArray(const VessaU64JsonEncodedKey& key, const RecordReader& readOne)
{
    argument([&] {
        readBounded(params(), key, true, VessaValue::Array, [&](VessaU64JsonReader& reader) {
            VessaU64JsonReader::ObjectReader list = reader.openArray();
            for (uint64_t i = 0; i < list.count(); ++i)
                readOne(reader);
        });
    });
}

bool VessaReceivedRequest::readOptionalRecord(const VessaU64JsonEncodedKey& key, const RecordReader& readOne)
{
    // The argument may be absent, but a member missing inside it is the
    // record's fault: it stays an unknown member, named as such.
    return typedArgument([&] {
        bool present = false;
        readBounded(params(), key, false, VessaValue::Object, [&](VessaU64JsonReader& reader) {
            present = true;
            readOne(reader);
        });
        return present;
    });
}

} // namespace r0master
} // namespace vessa

namespace vessa {
namespace r0master {

std::vector<uint64_t> makeErrorResponse(const uint64_t* message, int32_t code, const std::string& text)
{
    return makeErrorResponse(message[1], code, text);
}

std::vector<uint64_t> makeErrorResponse(uint64_t requestId, int32_t code, const std::string& text)
{
    VessaU64JsonWriter words;
    {
        VessaU64JsonWriter::ResponseWriter response = words.openResponse(requestId >> 32);
        response.setRequestId(requestId);
        response.clearResult();
        response.setStatus(code);
        words.writeString(text);
    }
    return words.release();
}

} // namespace r0master
} // namespace vessa
