#include "debug/vessa/adapters/TracePluginVessaRequests.h"

#include "debug/vessa/core/VessaErrors.h"
#include "debug/vessa/core/VessaInstance.h"
#include "debug/vessa/core/VessaMessages.h"
#include "debug/vessa/core/VessaU64JsonReader.h"
#include "debug/vessa/services/VessaInstanceResource.h"
#include "debug/vessa/services/VessaInstanceSimulation.h"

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

// Sends the request and reads its result; a failure, answered or raised
// while sending or reading, is false.
template <class Read>
bool call(VessaInstance& instance, VessaRequest& request, Read read)
{
    try {
        if (instance.getNonThrowingSender().send(request) != E_ok)
            return false;
        read(request.resultReader);
        return true;
    } catch (const VessaErrorException&) {
        return false;
    }
}

} // namespace

bool TracePluginVessaRequests::plugin_load(const std::string& path, std::vector<InstanceInfo>& instances)
{
    VessaRequest request;
    request.beginRequest("plugin_load", 0);
    request.writeParam(instIdKey, VessaValue(uint64_t(0)));
    request.writeParam(pathKey, VessaValue::fromString(path));
    return call(instance, request, [&](VessaU64JsonReader& result) {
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
    return call(instance, request, [&](VessaU64JsonReader& result) { supported = result.readBool(); }) && supported;
}

bool TracePluginVessaRequests::plugin_getInstantiationParameterInfo(uint64_t instId,
                                                                    std::vector<ResourceInfo>& parameters)
{
    VessaRequest request;
    request.beginRequest("plugin_getInstantiationParameterInfo", instId);
    request.writeParam(instIdKey, VessaValue(instId));
    return call(instance, request, [&](VessaU64JsonReader& result) {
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
    return call(instance, request, [&](VessaU64JsonReader& result) { readInstantiationResult(result, answer); }) &&
           answer.success;
}

TracePluginVessaInstance::InstantiationParameterValue
TracePluginVessaRequests::resourceValueFromText(const ResourceInfo& parameter, const std::string& text)
{
    r0master::ResourceInfo resource;
    VessaU64JsonReader reader(parameter.encoded);
    readResourceInfo(reader, resource);
    InstantiationParameterValue element;
    VessaValue value;
    r0master::resourceValueFromText(resource, text, element.name, value);
    VessaU64JsonWriter words;
    words.writeValue(value);
    element.value = words.release();
    return element;
}

} // namespace kq
