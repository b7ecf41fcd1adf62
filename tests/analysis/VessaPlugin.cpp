// A Vessa plug-in built on its own: its entry point registers one factory
// instance through the connection record that the global instance hands it,
// and keeps a copy of the record for every later message. The factory
// describes three parameters and writes a line to standard output for every
// call it answers, so that a test sees what the simulation asked of it:
//   vessa_test_plugin: plugin_getInstantiationParameterInfo
//   vessa_test_plugin: plugin_instantiate NAME level=N label=TEXT verbose=N
#include "debug/vessa/core/VessaConnection.h"
#include "debug/vessa/core/VessaErrors.h"
#include "debug/vessa/core/VessaFunctionDecoder.h"
#include "debug/vessa/core/VessaInstance.h"
#include "debug/vessa/core/VessaMessages.h"
#include "debug/vessa/core/VessaU64JsonReader.h"
#include "debug/vessa/services/VessaInstanceResource.h"
#include "debug/vessa/services/VessaInstanceSimulation.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace vessa;
using namespace vessa::r0master;

using ConnectionRecord = impl::VessaCConnectionRecord;

// The plug-in's side of the connection: everything goes through the record.
class RecordConnection : public VessaConnectionInterface, public VessaInterface
{
public:
    explicit RecordConnection(const ConnectionRecord& record) : record(record) {}

    uint64_t registerChannel(VessaInterface* channel) override
    {
        const impl::VessaCChannelRecord entry{0, &RecordConnection::deliver, channel, nullptr, nullptr};
        uint64_t channelId = 0;
        check(record.registerChannel(record.context, &entry, &channelId));
        return channelId;
    }
    void unregisterChannel(uint64_t channelId) override { check(record.unregisterChannel(record.context, channelId)); }
    int32_t processAsyncMessages(bool waitForAMessage) override
    {
        return int32_t(int64_t(record.processAsyncMessages(record.context, waitForAMessage)));
    }
    VessaInterface* getVessaInterface() override { return this; }
    // The record has no such function; the plug-in waits on no other thread.
    void wakeThread(uint32_t) override {}

    void vessaHandleMessage(const uint64_t* message) override { check(record.handleMessage(record.context, message)); }
    void* obtainInterface(uint64_t instId, uint64_t argument) override
    {
        void* found = nullptr;
        check(record.obtainInterface(record.context, instId, argument, &found));
        return found;
    }

private:
    static void check(uint64_t code)
    {
        if (code != 0)
            throw VessaErrorException(int32_t(int64_t(code)));
    }

    // No exception crosses the record's functions.
    static uint64_t deliver(void* channel, const uint64_t* message)
    {
        try {
            static_cast<VessaInterface*>(channel)->vessaHandleMessage(message);
            return 0;
        } catch (const VessaErrorException& error) {
            return uint64_t(int64_t(error.errorCode));
        }
    }

    const ConnectionRecord record;
};

ResourceInfo parameter(uint64_t rscId, const char* name, const char* type, uint64_t bitWidth, const char* descr)
{
    ResourceInfo info;
    info.rscId = rscId;
    info.name = name;
    info.type = type;
    info.bitWidth = bitWidth;
    info.descr = descr;
    info.isParameter = true;
    info.parameterInfo.initOnly = true;
    return info;
}

std::vector<ResourceInfo> parameters()
{
    ResourceInfo level = parameter(10, "level", "numeric", 32, "How much the plug-in reports");
    level.parameterInfo.defaultData = {3};
    level.parameterInfo.min = {0};
    level.parameterInfo.max = {9};
    ResourceInfo label = parameter(11, "label", "string", 0, "The name it reports under");
    label.parameterInfo.defaultString = "none";
    ResourceInfo verbose = parameter(12, "verbose", "numeric", 1, "Whether it says more");
    return {level, label, verbose};
}

// A value as the plug-in prints it: a text as it is, a number in decimal.
std::string text(const VessaValue& value)
{
    if (value.getType() == VessaValue::String)
        return value.getString();
    std::vector<uint64_t> words;
    return value.getU64Array(words) == E_ok && !words.empty() ? std::to_string(words[0]) : "?";
}

const VessaU64JsonEncodedKey instNameKey("instName");
const VessaU64JsonEncodedKey paramValuesKey("paramValues");

class Factory
{
public:
    explicit Factory(const ConnectionRecord& record)
        : connection(record), instance(&connection, "vessa_test_plugin.PluginFactory", 0)
    {
        const std::string instId = "instId:{descr:'This instance.',type:'NumberU64'}";
        instance.getDecoder().registerFunction(
            this, "plugin_getInstantiationParameterInfo", &Factory::plugin_getInstantiationParameterInfo,
            functionInfoText("Describes the parameters.", instId, "", "ResourceInfo[]", "One per parameter."),
            "Factory");
        instance.getDecoder().registerFunction(
            this, "plugin_instantiate", &Factory::plugin_instantiate,
            functionInfoText("Makes an instance.",
                             instId + ",instName:{descr:'Its name.',type:'String'},paramValues:{descr:'Its "
                                      "parameters.',type:'InstantiationParameterValue[]'}",
                             "", "InstantiationResult", "Whether it was made."),
            "Factory");
    }

    bool registered() const { return instance.isRegistered(); }

private:
    void plugin_getInstantiationParameterInfo(VessaReceivedRequest& request)
    {
        say("plugin_getInstantiationParameterInfo");
        VessaU64JsonWriter& writer = request.beginResult();
        {
            VessaU64JsonWriter::ArrayWriter list = writer.beginArray();
            for (const ResourceInfo& info : parameters()) {
                writeResourceInfo(writer, info);
                list.countElement();
            }
        }
        request.sendResponse(instance.getOutgoingInterface());
    }

    void plugin_instantiate(VessaReceivedRequest& request)
    {
        std::string line = "plugin_instantiate " + request.readRequiredString(instNameKey);
        request.readRequiredRecordArray(paramValuesKey, [&](VessaU64JsonReader& reader) {
            InstantiationParameterValue value;
            readInstantiationParameterValue(reader, value);
            line += " " + value.name + "=" + text(value.value);
        });
        say(line);
        writeInstantiationResult(request.beginResult(), InstantiationResult());
        request.sendResponse(instance.getOutgoingInterface());
    }

    static void say(const std::string& line)
    {
        std::printf("vessa_test_plugin: %s\n", line.c_str());
        std::fflush(stdout);
    }

    RecordConnection connection;
    VessaInstance instance;
};

Factory* factory = nullptr;

// The global instance marks the factory's instance unregistered when it
// shuts down, before it unloads the library; until then it may still call
// it, so a process that ends without shutting it down keeps the factory.
__attribute__((destructor)) void release()
{
    if (factory && !factory->registered())
        delete factory;
}

} // namespace

extern "C" __attribute__((visibility("default"))) void vessaInitPlugin(const ConnectionRecord* record)
{
    factory = new Factory(*record);
}
