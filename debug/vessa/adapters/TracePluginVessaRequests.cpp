#include "debug/vessa/adapters/TracePluginVessaRequests.h"

#include "debug/vessa/core/VessaErrors.h"
#include "debug/vessa/core/VessaInstance.h"
#include "debug/vessa/core/VessaMessages.h"
#include "debug/vessa/core/VessaText.h"
#include "debug/vessa/core/VessaU64JsonReader.h"
#include "debug/vessa/services/InstantiationParameterContext.h"
#include "debug/vessa/services/VessaInstanceResource.h"
#include "debug/vessa/services/VessaInstanceSimulation.h"

#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace kq {

using namespace vessa;
using namespace vessa::r0master;

namespace {

const VessaU64JsonEncodedKey instIdKey("instId");
const VessaU64JsonEncodedKey instNameKey("instName");
const VessaU64JsonEncodedKey pathKey("path");
const VessaU64JsonEncodedKey functionsKey("functions");
const VessaU64JsonEncodedKey nameKey("name");
const VessaU64JsonEncodedKey paramValuesKey("paramValues");
const VessaU64JsonEncodedKey valueKey("value");

// While a request waits, ends it as unanswered once the limit has passed
// or the run is to end: the plug-in's code may never answer, and the
// waiting thread is the simulation's.
class AnswerWatch
{
public:
    AnswerWatch(VessaPendingRequestSet& pending, VessaRequest& request, std::chrono::seconds limit,
                const std::function<bool()>& stopping)
        : deadline(std::chrono::steady_clock::now() + limit),
          thread([this, &pending, &request, &stopping] { watch(pending, request, stopping); })
    {
    }
    ~AnswerWatch() { stop(); }

    // Ends the watch; true when the request was ended for want of an answer in time.
    bool stop()
    {
        {
            std::lock_guard<std::mutex> guard(mutex);
            done = true;
        }
        changed.notify_all();
        if (thread.joinable())
            thread.join();
        return timedOut;
    }

private:
    void watch(VessaPendingRequestSet& pending, VessaRequest& request, const std::function<bool()>& stopping)
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (!done) {
            // A stop comes as a flag, so it is looked at now and then.
            changed.wait_for(lock, std::chrono::milliseconds(20));
            if (done)
                return;
            const bool overdue = std::chrono::steady_clock::now() >= deadline;
            if (!overdue && !stopping())
                continue;
            // Not yet sent, or answered meanwhile: the next turn sees.
            if (pending.giveUp(&request, E_timeout, overdue ? "no answer in time" : "the run ends")) {
                timedOut = overdue;
                return;
            }
        }
    }

    const std::chrono::steady_clock::time_point deadline;
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    bool timedOut = false;
    std::thread thread;
};

// The default of a parameter as a user writes it.
std::string defaultText(const r0master::ResourceInfo& resource)
{
    const std::vector<uint64_t>& data = resource.parameterInfo.defaultData;
    const uint64_t word = data.empty() ? 0 : data[0];
    for (const EnumElementInfo& element : resource.enums) {
        const VessaValue::Type type = element.value.getType();
        if ((type == VessaValue::NumberU64 || type == VessaValue::NumberS64) && element.value.getScalar() == word)
            return element.symbol;
    }
    if (resource.type == "numericSigned")
        return std::to_string(int64_t(word));
    if (resource.type == "numericFp") {
        double number;
        std::memcpy(&number, &word, sizeof number);
        char text[32];
        return std::string(text, std::to_chars(text, text + sizeof text, number).ptr);
    }
    return std::to_string(word);
}

} // namespace

TracePluginVessaRequests::TracePluginVessaRequests(VessaInstance& instance, const std::function<bool()>& stopping)
    : instance(instance), stopping(stopping), answerLimit(getEnvU64("BK_PLUGINS_TIMEOUT", 30))
{
}

// Sends the request and reads its result; a failure, answered or raised
// while sending or reading, is false.
template <class Read>
bool TracePluginVessaRequests::call(VessaRequest& request, const char* function, Read read)
{
    try {
        AnswerWatch watch(instance.getIssuer().getPendingRequests(), request, answerLimit, stopping);
        const int32_t status = instance.getNonThrowingSender().send(request);
        if (watch.stop())
            std::fprintf(stderr, "The Vessa plug-in gave no answer to %s within %lld s.\n", function,
                         (long long)answerLimit.count());
        if (status != E_ok)
            return false;
        read(request.resultReader);
        return true;
    } catch (const VessaErrorException&) {
        return false;
    }
}

bool TracePluginVessaRequests::plugin_load(const std::string& path, std::vector<InstanceInfo>& instances)
{
    VessaRequest request;
    request.beginRequest("plugin_load", 0);
    request.writeParam(instIdKey, VessaValue(uint64_t(0)));
    request.writeParam(pathKey, VessaValue::fromString(path));
    return call(request, "plugin_load", [&](VessaU64JsonReader& result) {
        std::vector<InstanceInfo> registered;
        readArrayElements(result, [&] {
            InstanceInfo info;
            VessaU64JsonReader::ObjectReader item = result.openObject();
            item.readRequiredU64(instIdKey, info.instId);
            item.readMember(instNameKey, info.instName);
            registered.push_back(info);
        });
        instances = registered;
    });
}

bool TracePluginVessaRequests::instance_checkFunctionSupport(uint64_t instId, const std::string& function)
{
    VessaRequest request;
    request.beginRequest("instance_checkFunctionSupport", instId);
    request.writeParam(instIdKey, VessaValue(instId));
    request.writeParamName(functionsKey);
    {
        VessaU64JsonWriter& writer = request.paramWriter();
        VessaU64JsonWriter::ArrayWriter list = writer.beginArray();
        VessaU64JsonWriter::ObjectWriter entry = writer.openObject();
        entry.writeMember(nameKey, VessaValue::fromString(function));
        entry.close();
        list.countElement();
    }
    bool supported = false;
    return call(request, "instance_checkFunctionSupport",
                [&](VessaU64JsonReader& result) { supported = result.readBool(); }) &&
           supported;
}

bool TracePluginVessaRequests::plugin_getInstantiationParameterInfo(uint64_t instId,
                                                                    std::vector<ResourceInfo>& parameters)
{
    VessaRequest request;
    request.beginRequest("plugin_getInstantiationParameterInfo", instId);
    request.writeParam(instIdKey, VessaValue(instId));
    return call(request, "plugin_getInstantiationParameterInfo", [&](VessaU64JsonReader& result) {
        std::vector<ResourceInfo> described;
        readArrayElements(result, [&] {
            const uint64_t* begin = result.position();
            r0master::ResourceInfo read;
            readResourceInfo(result, read);
            ResourceInfo parameter;
            parameter.rscId = read.rscId;
            parameter.name = read.name;
            parameter.descr = read.descr;
            parameter.type = read.type;
            parameter.bitWidth = read.bitWidth;
            parameter.defaultData = read.parameterInfo.defaultData;
            parameter.defaultString = read.parameterInfo.defaultString;
            parameter.min = read.parameterInfo.min;
            parameter.max = read.parameterInfo.max;
            parameter.initOnly = read.parameterInfo.initOnly;
            parameter.enumerated = !read.enums.empty();
            parameter.defaultText = defaultText(read);
            parameter.encoded.assign(begin, result.position());
            described.push_back(parameter);
        });
        parameters = described;
    });
}

bool TracePluginVessaRequests::plugin_instantiate(uint64_t instId, const std::string& instName,
                                                  const std::vector<InstantiationParameterValue>& paramValues)
{
    VessaRequest request;
    request.beginRequest("plugin_instantiate", instId);
    request.writeParam(instIdKey, VessaValue(instId));
    request.writeParam(instNameKey, VessaValue::fromString(instName));
    request.writeParamName(paramValuesKey);
    {
        VessaU64JsonWriter& writer = request.paramWriter();
        VessaU64JsonWriter::ArrayWriter list = writer.beginArray();
        for (const InstantiationParameterValue& value : paramValues) {
            VessaU64JsonWriter::ObjectWriter element = writer.openObject();
            element.writeMember(nameKey, VessaValue::fromString(value.name));
            element.writeMemberName(valueKey);
            writer.writeWords(value.value.data(), value.value.size());
            element.close();
            list.countElement();
        }
    }
    InstantiationResult answer;
    return call(request, "plugin_instantiate",
                [&](VessaU64JsonReader& result) { readInstantiationResult(result, answer); }) &&
           answer.success;
}

bool TracePluginVessaRequests::resourceValueFromText(const ResourceInfo& parameter, const std::string& text,
                                                     InstantiationParameterValue& element, std::string& problem)
{
    r0master::ResourceInfo resource;
    VessaU64JsonReader reader(parameter.encoded);
    readResourceInfo(reader, resource);
    VessaValue value;
    const bool converted = r0master::resourceValueFromText(resource, text, element.name, value) == E_ok;
    VessaU64JsonWriter words;
    words.writeValue(value);
    element.value = words.release();
    if (!converted) {
        problem = resource.enums.empty() ? "invalid numeric value" : "neither a number nor one of";
        for (size_t i = 0; i < resource.enums.size(); ++i)
            problem += (i ? ", " : " ") + resource.enums[i].symbol;
        return false;
    }
    // The limits as the plug-in's factory checks them.
    InstantiationResult result;
    InstantiationParameterContext check(result, {resource}, {{resource.name, value}}, "", "", 0);
    if (result.success)
        return true;
    problem = result.errors.front().message;
    return false;
}

} // namespace kq
