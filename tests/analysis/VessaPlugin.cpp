// A Vessa plug-in built on its own: its entry point registers one factory
// instance through the connection record that the global instance hands it,
// and keeps a copy of the record for every later message. The factory
// describes a parameter of each type and writes a line to standard output
// for every call it answers, so that a test sees what the simulation asked
// of it:
//   vessa_test_plugin: plugin_getInstantiationParameterInfo
//   vessa_test_plugin: plugin_instantiate NAME level=N label=TEXT ...
// VESSA_TEST_PLUGIN makes it misbehave: "throw-at-init" throws from the
// entry point after registering the factory; "load:PATH" asks plugin_load of
// PATH from the entry point and prints the answer; "silent" never answers
// plugin_instantiate; "throw-instantiate" and "throw-describe" throw from
// those functions.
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
#include <cstdlib>
#include <cstring>
#include <stdexcept>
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
    ResourceInfo offset = parameter(13, "offset", "numericSigned", 32, "Where it starts counting");
    offset.parameterInfo.defaultData = {uint64_t(-2)};
    offset.parameterInfo.min = {uint64_t(-5)};
    offset.parameterInfo.max = {5};
    ResourceInfo rate = parameter(14, "rate", "numericFp", 64, "How often it samples");
    rate.parameterInfo.defaultData = {VessaValue(1.5).getScalar()};
    rate.parameterInfo.min = {VessaValue(0.0).getScalar()};
    rate.parameterInfo.max = {VessaValue(100.0).getScalar()};
    ResourceInfo mode = parameter(15, "mode", "numeric", 8, "How it runs");
    mode.enums = {{VessaValue(uint64_t(0)), "slow", "Carefully"}, {VessaValue(uint64_t(1)), "fast", "Quickly"}};
    mode.parameterInfo.defaultData = {1};
    ResourceInfo marker = parameter(16, "marker", "noValue", 0, "Present or not");
    return {level, label, verbose, offset, rate, mode, marker};
}

// A value as the plug-in prints it: a text as it is, a number in decimal by
// its parameter's type.
std::string text(const std::string& name, const VessaValue& value)
{
    if (value.getType() == VessaValue::String)
        return value.getString();
    std::vector<uint64_t> words;
    if (value.getU64Array(words) != E_ok || words.empty())
        return "?";
    if (name == "offset")
        return std::to_string(int64_t(words[0]));
    if (name == "rate") {
        double number;
        std::memcpy(&number, &words[0], sizeof number);
        char printed[32];
        std::snprintf(printed, sizeof printed, "%g", number);
        return printed;
    }
    return std::to_string(words[0]);
}

// What VESSA_TEST_PLUGIN asks, or empty.
std::string misbehaviour()
{
    const char* asked = std::getenv("VESSA_TEST_PLUGIN");
    return asked ? asked : "";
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

    // Asks the global instance to load a library, and says what it answered.
    void load(const std::string& path)
    {
        VessaRequest request;
        request.beginRequest("plugin_load", 0);
        request.writeParam(VessaU64JsonEncodedKey("path"), VessaValue::fromString(path));
        const int32_t status = instance.getNonThrowingSender().send(request);
        say("plugin_load " + path + ": " + (status == E_ok ? "loaded" : errorCodeName(status)));
    }

private:
    void plugin_getInstantiationParameterInfo(VessaReceivedRequest& request)
    {
        if (misbehaviour() == "throw-describe")
            throw std::runtime_error("no description today");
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
        if (misbehaviour() == "throw-instantiate")
            throw std::runtime_error("the plug-in gave up");
        std::string line = "plugin_instantiate " + request.readRequiredString(instNameKey);
        request.readRequiredRecordArray(paramValuesKey, [&](VessaU64JsonReader& reader) {
            InstantiationParameterValue value;
            readInstantiationParameterValue(reader, value);
            line += " " + value.name + "=" + text(value.name, value.value);
        });
        say(line);
        if (misbehaviour() == "silent")
            return;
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
    const std::string asked = misbehaviour();
    if (asked == "throw-at-init") {
        // Left behind with the library: its instance goes by its channel.
        new Factory(*record);
        throw std::runtime_error("the plug-in cannot start");
    }
    factory = new Factory(*record);
    if (asked.compare(0, 5, "load:") == 0)
        factory->load(asked.substr(5));
}
