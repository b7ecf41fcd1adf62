#include "debug/vessa/services/VessaPluginFactory.h"

#include "debug/vessa/core/VessaErrors.h"
#include "debug/vessa/core/VessaFunctionDecoder.h"
#include "debug/vessa/core/VessaInstance.h"
#include "debug/vessa/core/VessaMessages.h"

namespace vessa {
namespace r0master {

namespace {

const VessaU64JsonEncodedKey instNameKey("instName");
const VessaU64JsonEncodedKey paramValuesKey("paramValues");

} // namespace

VessaPluginFactory::VessaPluginFactory(VessaInstance* owner, const std::vector<ResourceInfo>& parameters,
                                       const std::string& defaultInstanceName,
                                       const InstantiateDelegate& instantiate)
    : owner(owner), parameters(parameters), defaultInstanceName(defaultInstanceName), instantiate(instantiate)
{
    VessaFunctionDecoder& decoder = owner->getDecoder();
    decoder.registerFunction(this, "plugin_getInstantiationParameterInfo",
                             &VessaPluginFactory::plugin_getInstantiationParameterInfo,
                             functionInfoText("Gets the meta information of all instantiation parameters of the "
                                              "plug-in.",
                                              targetInstIdArg, "", "ResourceInfo[]", "One entry per parameter."),
                             "VessaPluginFactory");
    decoder.registerFunction(
        this, "plugin_instantiate", &VessaPluginFactory::plugin_instantiate,
        functionInfoText("Instantiates the plug-in with the given instantiation parameter values; parameters "
                         "without a value take their defaults.",
                         std::string(targetInstIdArg) +
                             ",instName:{descr:'Name of the new instance; the factory chooses one when it is "
                             "omitted.',type:'String',optional:true},"
                             "paramValues:{descr:'Instantiation parameter values.',"
                             "type:'InstantiationParameterValue[]',optional:true}",
                         "", "InstantiationResult", "Whether the plug-in was instantiated, and the problems met."),
        "VessaPluginFactory");
}

void VessaPluginFactory::plugin_getInstantiationParameterInfo(VessaReceivedRequest& request)
{
    VessaU64JsonWriter& result = request.beginResult();
    {
        VessaU64JsonWriter::ArrayWriter list = result.beginArray();
        for (const ResourceInfo& parameter : parameters) {
            writeResourceInfo(result, parameter);
            list.countElement();
        }
    }
    request.sendResponse(owner->getOutgoingInterface());
}

void VessaPluginFactory::plugin_instantiate(VessaReceivedRequest& request)
{
    // A name the factory chooses may be made unique; one the client gives
    // may not.
    std::string instName;
    const bool named = request.readOptionalString(instNameKey, instName);
    const uint64_t flags = named ? VessaInstance::throwOnError : VessaInstance::throwOnError | VessaInstance::uniquify;
    if (!named)
        instName = defaultInstanceName;
    std::vector<InstantiationParameterValue> given;
    VessaValue list;
    if (request.readOptionalValue(paramValuesKey, list)) {
        if (list.getType() != VessaValue::Array)
            throw VessaErrorTypeMismatch("Expected array.", "paramValues", E_argument_type_mismatch);
        VessaU64JsonReader reader;
        reader.init(list);
        readArrayElements(reader, [&] {
            given.emplace_back();
            readInstantiationParameterValue(reader, given.back());
        });
    }
    InstantiationResult result;
    try {
        InstantiationParameterContext context(result, parameters, given, "", instName, flags);
        if (result.success)
            instantiate(context, instName);
    } catch (const VessaErrorException& error) {
        result.success = false;
        result.errors.push_back({"error", "error_general_error", error.getMessage(), ""});
    } catch (...) {
        result.success = false;
        result.errors.push_back({"error", "error_general_error", "Internal error while instantiating plugin", ""});
    }
    writeInstantiationResult(request.beginResult(), result);
    request.sendResponse(owner->getOutgoingInterface());
}

} // namespace r0master
} // namespace vessa
