#include "debug/vessa/core/VessaFunctionDecoder.h"

#include "debug/vessa/core/VessaErrors.h"
#include "debug/vessa/core/VessaJson.h"
#include "debug/vessa/core/VessaMessages.h"
#include "debug/vessa/core/VessaText.h"
#include "debug/vessa/core/VessaU64JsonReader.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace vessa {
namespace r0master {

namespace {

const VessaU64JsonEncodedKey functionsKey("functions");
const VessaU64JsonEncodedKey nameKey("name");
const VessaU64JsonEncodedKey argsKey("args");
const VessaU64JsonEncodedKey prefixKey("prefix");

const char* const checkFunctionSupportInfo =
    "{descr:'Checks whether a specific instance supports a specific set of functions and, optionally, function "
    "arguments. If a Boolean result is not sufficient, use instance_getFunctionInfo() to retrieve a list of all "
    "supported functions and their arguments. This function does not return errors for unknown functions or "
    "arguments listed in \\'functions\\'.',"
    "args:{functions:{descr:'List of function names with optional argument list per function.',"
    "type:'FunctionSupportRequest[]'},"
    "instId:{descr:'Opaque number uniquely identifying the instance.',type:'NumberU64'}},"
    "errors:['E_unknown_instance_id'],"
    "retval:{descr:'True: Instance supports all functions and all their arguments that are specified in "
    "\\'functions\\'. The instance might support functions not specified in \\'functions\\' and might also support "
    "more arguments than are specified in \\'functions\\'. False: Instance either does not support at least one of "
    "the specified functions or it does not support at least one of the specified function arguments.',"
    "type:'Boolean'}}";

const char* const getFunctionInfoInfo =
    "{descr:'Returns a list of all functions supported by a specific instance and their meta information, for "
    "example the description, the mandatory and optional arguments, and the type of the return value.',"
    "args:{instId:{descr:'Opaque number uniquely identifying the instance to query. Specifying the value 0 queries "
    "the list of functions supported by the global instance, for example instanceRegistry_registerInstance().',"
    "type:'NumberU64'},"
    "prefix:{descr:'Get FunctionInfo only for functions whose name starts with \\'prefix\\'. If this argument is "
    "missing or empty, all supported functions are returned.',optional:true,type:'String'}},"
    "errors:['E_unknown_instance_id'],"
    "retval:{descr:'Object that maps function names onto FunctionInfo Objects. The map might be empty, for example "
    "if \\'prefix\\' does not match any function.',type:'Map[String]FunctionInfo'}}";

// Every instance of a kind registers the same function descriptions, so each
// text is parsed once per process; a text that fails is parsed (and
// reported) again.
VessaValue parsedFunctionInfo(const std::string& functionInfo)
{
    static std::mutex lock;
    static std::unordered_map<std::string, VessaValue> parsed;
    {
        std::lock_guard<std::mutex> guard(lock);
        auto found = parsed.find(functionInfo);
        if (found != parsed.end())
            return found->second;
    }
    VessaU64JsonWriter words;
    jsonToU64Json(functionInfo, words);
    VessaU64JsonReader reader(words.data(), words.size());
    VessaValue value;
    reader.readValue(value);
    std::lock_guard<std::mutex> guard(lock);
    parsed.emplace(functionInfo, value);
    return value;
}

} // namespace

const char* const targetInstIdArg =
    "instId:{descr:'Opaque number uniquely identifying the target instance.',type:'NumberU64'}";

std::string functionInfoText(const std::string& descr, const std::string& args, const std::string& errors,
                             const std::string& retvalType, const std::string& retvalDescr)
{
    return "{descr:'" + descr + "',args:{" + args + "},errors:[" + errors + "],retval:{descr:'" + retvalDescr +
           "',type:'" + retvalType + "'}}";
}

bool functionInfoArgs(const VessaValue& functionInfo, std::vector<std::string>& names)
{
    names.clear();
    if (functionInfo.getType() != VessaValue::Object)
        return false;
    VessaU64JsonReader reader;
    reader.init(functionInfo);
    VessaU64JsonReader::ObjectReader info = reader.openObject();
    if (!info.findMemberByName("args"))
        return false;
    VessaU64JsonReader::ObjectReader args = reader.openObject();
    std::string name;
    VessaValue value;
    while (args.nextMember(name, value))
        names.push_back(name);
    return true;
}

VessaFunctionDecoder::VessaFunctionDecoder(const VessaLogger* logger)
    : logger(logger), checkUnsupportedArguments(getEnvU64("VESSA_CHECK_UNSUPPORTED_ARGUMENTS", 0) != 0)
{
    registerFunction(this, "instance_checkFunctionSupport", &VessaFunctionDecoder::instance_checkFunctionSupport,
                     checkFunctionSupportInfo, "VessaFunctionDecoder");
    registerFunction(this, "instance_getFunctionInfo", &VessaFunctionDecoder::instance_getFunctionInfo,
                     getFunctionInfoInfo, "VessaFunctionDecoder");
}

VessaFunctionDecoder::~VessaFunctionDecoder() {}

void VessaFunctionDecoder::addEntry(const std::string& name, std::unique_ptr<FunctionMapEntry> entry,
                                    const std::string& functionInfo, const std::string& logPrefix)
{
    if (functions.count(name))
        throw VessaInternalError("VessaFunctionDecoderInternal::registerFunction(" + name +
                                 "): function is already registered");
    try {
        entry->functionInfo = parsedFunctionInfo(functionInfo);
    } catch (const VessaErrorException& error) {
        // The function stays registered with no information (Null).
        entry->functionInfo = VessaValue();
        VessaLogger(logPrefix).error("Error while parsing FunctionInfo JSON for function '%s':\n%s\n", name.c_str(),
                                     error.what());
    }
    functions[name] = std::move(entry);
}

void VessaFunctionDecoder::unregisterFunction(const std::string& name)
{
    if (!functions.erase(name))
        throw VessaInternalError("VessaFunctionDecoderInternal::unregisterFunction(" + name +
                                 "): No function by that name registered");
}

void* VessaFunctionDecoder::obtainInterface(uint64_t, uint64_t)
{
    throw VessaErrorExceptionString(E_function_not_supported_by_instance, "obtainInterface() is reserved for future use.");
}

void VessaFunctionDecoder::routeClosed(uint64_t instId)
{
    if (localResponseHandler)
        localResponseHandler->routeClosed(instId);
}

void VessaFunctionDecoder::vessaHandleMessage(const uint64_t* message)
{
    const unsigned kind = u64json::messageKind(message);
    if (kind != u64json::requestKind && kind != u64json::notificationKind) {
        if (!localResponseHandler)
            throw VessaInternalError("VessaFunctionDecoderInternal::vessaHandleResponse() called but no local response "
                                     "handler was set (forwardResponsesTo() was not called)");
        localResponseHandler->vessaHandleMessage(message);
        return;
    }
    bool opened = false;
    try {
        VessaReceivedRequest request(message);
        opened = true;
        dispatch(request);
    } catch (const VessaErrorException& error) {
        if (opened)
            throw;
        // A header that cannot be read calls no handler; the caller still gets its answer.
        if (kind == u64json::notificationKind) {
            logger->error("VessaFunctionDecoderInternal::vessaHandleRequest(): %s\n", error.what());
            return;
        }
        if (!remoteVessaInterface)
            throw VessaInternalError("VessaFunctionDecoderInternal::vessaHandleRequest(): function caused an error but "
                                     "no remoteVessaInterface set to report the error to");
        remoteVessaInterface->vessaHandleMessage(
            makeErrorResponse(message, error.errorCode, error.getMessage()).data());
    }
}

void VessaFunctionDecoder::dispatch(VessaReceivedRequest& request)
{
    if (firstUse && firstUse(request.getMethod()))
        firstUse = nullptr;
    auto found = functions.find(request.getMethod());
    if (found == functions.end()) {
        if (request.isNotification()) {
            logger->error("VessaFunctionDecoderInternal::vessaHandleRequest(): notification '%s' not supported by "
                          "instance instId=%lld",
                          request.getMethod().c_str(), (long long)request.getTargetInstId());
            return;
        }
        if (!remoteVessaInterface)
            throw VessaInternalError("VessaFunctionDecoderInternal::vessaHandleRequest(): function not supported by "
                                     "instance but no remoteVessaInterface set to report the "
                                     "E_function_not_supported_by_instance error to");
        request.sendError(remoteVessaInterface, E_function_not_supported_by_instance,
                          "instance does not support this function");
        return;
    }
    try {
        if (checkUnsupportedArguments)
            checkArguments(*found->second, request);
        found->second->call(request);
    } catch (const VessaErrorException& error) {
        if (!remoteVessaInterface)
            throw VessaInternalError("VessaFunctionDecoderInternal::vessaHandleRequest(): function caused an error but "
                                     "no remoteVessaInterface set to report the error to");
        if (!request.isNotification())
            remoteVessaInterface->vessaHandleMessage(
                request.writeResponse(error.errorCode, error.getMessage(), error.getData()));
    } catch (const std::exception& error) {
        if (request.isNotification())
            throw;
        answerFailure(request, error.what());
    } catch (...) {
        if (request.isNotification())
            throw;
        answerFailure(request, "an exception of unknown type");
    }
}

void VessaFunctionDecoder::answerFailure(VessaReceivedRequest& request, const char* what)
{
    logger->error("VessaFunctionDecoderInternal::vessaHandleRequest(): function '%s' failed: %s\n",
                  request.getMethod().c_str(), what);
    if (remoteVessaInterface)
        request.sendError(remoteVessaInterface, E_internal_error, what);
}

void VessaFunctionDecoder::checkArguments(const FunctionMapEntry& entry, VessaReceivedRequest& request)
{
    std::vector<std::string> declared;
    functionInfoArgs(entry.functionInfo, declared);
    std::string name;
    VessaValue value;
    VessaU64JsonReader walk(request.getMessage(), size_t(u64json::messageWords(request.getMessage())));
    VessaU64JsonReader::RequestReader header = walk.readRequest();
    while (header.params().nextMember(name, value)) {
        if (name == "instId" || std::find(declared.begin(), declared.end(), name) != declared.end())
            continue;
        VessaErrorUnknownMember unsupported(name);
        unsupported.errorCode = E_unsupported_argument_name;
        unsupported.setMessage("Unsupported argument");
        throw unsupported;
    }
}

void VessaFunctionDecoder::instance_checkFunctionSupport(VessaReceivedRequest& request)
{
    VessaValue list;
    request.readRequiredValue(functionsKey, list);
    if (list.getType() != VessaValue::Array) {
        VessaErrorTypeMismatch wrong("Expected array.", "functions", E_argument_type_mismatch);
        throw wrong;
    }
    bool supported = true;
    VessaU64JsonReader reader;
    reader.init(list);
    if ((reader.position()[0] >> 60) == 0xA) {
        VessaU64JsonReader::ObjectReader elements = reader.openArray();
        for (uint64_t i = 0; supported && i < elements.count() && reader.hasData(); ++i) {
            VessaU64JsonReader::ObjectReader element = reader.openObject();
            std::string name;
            element.readMember(nameKey, name);
            auto found = functions.find(name);
            if (found == functions.end()) {
                supported = false;
                break;
            }
            if (!element.findMember(argsKey))
                continue;
            std::vector<std::string> declared;
            if (!functionInfoArgs(found->second->functionInfo, declared))
                throw VessaErrorUnknownMember("args");
            VessaU64JsonReader::ObjectReader args = reader.openArray();
            for (uint64_t a = 0; supported && a < args.count() && reader.hasData(); ++a)
                supported = std::find(declared.begin(), declared.end(), reader.readString()) != declared.end();
        }
    } else if ((reader.position()[0] & 0x0FFFFFFFFFFFFFFFull) != 0) {
        // A packed array holds numbers, never function names.
        throw VessaErrorTypeMismatch("Expected object.", "functions", E_argument_type_mismatch);
    }
    request.sendResult(remoteVessaInterface, VessaValue(supported));
}

void VessaFunctionDecoder::instance_getFunctionInfo(VessaReceivedRequest& request)
{
    std::string prefix;
    request.readOptionalString(prefixKey, prefix);
    VessaU64JsonWriter& result = request.beginResult();
    {
        VessaU64JsonWriter::ObjectWriter object = result.openObject();
        for (const auto& function : functions)
            if (startsWith(function.first, prefix))
                object.writeMember(function.first, function.second->functionInfo);
    }
    request.sendResponse(remoteVessaInterface);
}

} // namespace r0master
} // namespace vessa
