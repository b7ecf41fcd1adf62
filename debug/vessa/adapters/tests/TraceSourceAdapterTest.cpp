// A component's trace sources as event sources of its instance, those the
// component lists after its adapter was built included.
#include "Framework/Core/Services/ComponentTrace.h"
#include "Framework/Core/Services/EventSource.h"
#include "debug/vessa/adapters/QEDIVessaAdapter.h"
#include "debug/vessa/core/VessaConnection.h"
#include "debug/vessa/core/VessaInstance.h"
#include "debug/vessa/tests/VessaTestCalls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using namespace vessa;
using namespace vessa::r0master;
using vessa_test::call;
using vessa_test::Collector;

// A component that offers its trace registry as debug views do.
class TracedComponent : public eslapi::CAInterface
{
public:
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override
    {
        if (std::strcmp(ifName, kq::ComponentTrace::KQ_IFNAME()) == 0)
            return &trace;
        return std::strcmp(ifName, kq::ComponentTrace::IFNAME()) == 0 ? trace.ObtainInterface(ifName, minRev, actualRev)
                                                                       : nullptr;
    }

    kq::ComponentTrace trace{"TORVA_UART", "1.0"};
};

class TraceSourceAdapterTest : public ::testing::Test
{
protected:
    TraceSourceAdapterTest()
        : connection(new VessaCoreConnection), target(new VessaInstance(connection.get(), "component.uart", 0)),
          client(new VessaInstance(connection.get(), "client.events", 0))
    {
        collector.owner = client.get();
        client->getDecoder().registerFunction(&collector, "ec_collect", &Collector::collect, "{}", "t");
        early.addField("DATA", "the byte", XTV::v1::FIELD_TYPE_UNSIGNED, 1, 1);
        late.addField("DATA", "the byte", XTV::v1::FIELD_TYPE_UNSIGNED, 1, 1);
        component.trace.addTraceSource(&early);
        adapter.reset(new kq::QEDIVessaAdapter(target.get(), &component, nullptr, nullptr));
        adapter->fill();
        kq::followLateTraceSources(lateSources, *adapter, &component);
    }
    ~TraceSourceAdapterTest() override
    {
        lateSources.cancel();
        client.reset();
        target.reset();
        adapter.reset();
        connection.reset();
    }

    std::string sourceNames()
    {
        const std::string list = call(*client, target->getInstanceId(), "event_getEventSources").text;
        std::string names;
        for (const char* name : {"EARLY", "LATE"})
            if (list.find(std::string("\"") + name + "\"") != std::string::npos)
                names += std::string(names.empty() ? "" : " ") + name;
        return names;
    }

    TracedComponent component;
    kq::EventSource1<uint8_t> early{"EARLY", "listed before the adapter"};
    kq::EventSource1<uint8_t> late{"LATE", "listed after the adapter"};
    std::unique_ptr<VessaCoreConnection> connection;
    std::unique_ptr<VessaInstance> target;
    std::unique_ptr<VessaInstance> client;
    std::unique_ptr<kq::QEDIVessaAdapter> adapter;
    kq::TraceSourceSubscription lateSources;
    Collector collector;
};

TEST_F(TraceSourceAdapterTest, ASourceListedLaterIsPublishedAndStreamed)
{
    EXPECT_EQ("EARLY", sourceNames());
    component.trace.addTraceSource(&late);
    EXPECT_EQ("EARLY LATE", sourceNames());

    const std::string source = call(*client, target->getInstanceId(), "event_getEventSource", "{name:'LATE'}").text;
    const std::string id = source.substr(source.find("\"evSrcId\":") + 10, 1);
    const vessa_test::Answer stream =
        call(*client, target->getInstanceId(), "eventStream_create",
             "{evSrcId:" + id + ",ecInstId:" + std::to_string(client->getInstanceId()) +
                 ",ecFunc:'ec_collect',fields:['DATA']}");
    ASSERT_EQ(E_ok, stream.status) << stream.text;
    late.fire(0xA5);
    EXPECT_EQ(std::vector<std::string>{"0: DATA=165"}, collector.seen);
}

// Its events are chosen by their event class: a range filter is refused
// rather than taken and never applied.
TEST_F(TraceSourceAdapterTest, AStreamOfATraceSourceTakesNoTraceRanges)
{
    const std::string source = call(*client, target->getInstanceId(), "event_getEventSource", "{name:'EARLY'}").text;
    const std::string id = source.substr(source.find("\"evSrcId\":") + 10, 1);
    const vessa_test::Answer stream =
        call(*client, target->getInstanceId(), "eventStream_create",
             "{evSrcId:" + id + ",ecInstId:" + std::to_string(client->getInstanceId()) + ",ecFunc:'ec_collect'}");
    ASSERT_EQ(E_ok, stream.status) << stream.text;
    const vessa_test::Answer ranges = call(*client, target->getInstanceId(), "eventStream_setTraceRanges",
                                           "{esId:" + stream.text + ",aspect:'DATA',ranges:[0,15,255]}");
    EXPECT_EQ(E_not_supported_for_event_source, ranges.status) << ranges.text;
    early.fire(0xA5);
    EXPECT_EQ(std::vector<std::string>{"0: DATA=165"}, collector.seen);
}

// Every field becomes an event field of its kind: a signed value is
// sign-extended, a float of four bytes widened; a float of another size is not
// sent, and a field of an unknown kind is neither published nor sent.
TEST(TraceFieldTest, EachFieldIsSentAsItsKind)
{
    kq::EventSource<uint8_t, uint8_t, bool, uint32_t, uint32_t, uint16_t, uint8_t, const char*> source{
        "FIELDS", "one field of each kind"};
    source.addField("U", "unsigned", XTV::v1::FIELD_TYPE_UNSIGNED, 1, 1);
    source.addField("S", "signed", XTV::v1::FIELD_TYPE_SIGNED, 1, 1);
    source.addField("B", "Boolean", XTV::v1::FIELD_TYPE_BOOL, 1, 1);
    const uint32_t mode = source.addField("E", "enumerated", XTV::v1::FIELD_TYPE_ENUM, 4, 4);
    source.addEnumConstant(mode, 0, "OFF");
    source.addEnumConstant(mode, 3, "ON");
    source.addField("F", "single", XTV::v1::FIELD_TYPE_FLOAT, 4, 4);
    source.addField("H", "half", XTV::v1::FIELD_TYPE_FLOAT, 2, 2);
    source.addField("X", "unknown kind", 7, 1, 1);
    source.addField("T", "text", XTV::v1::FIELD_TYPE_STRING, 0, 16);
    TracedComponent component;
    component.trace.addTraceSource(&source);
    VessaCoreConnection connection;
    VessaInstance target(&connection, "component.uart", 0);
    VessaInstance client(&connection, "client.events", 0);
    std::vector<std::string> events;
    struct Recorder {
        std::vector<std::string>* events;
        VessaInstance* owner;
        void record(VessaReceivedRequest& request)
        {
            const std::string text = messageToJsonText(request.getMessage());
            events->push_back(text.substr(text.find("\"fields\":")));
            request.sendResult(owner->getOutgoingInterface(), VessaValue());
        }
    } recorder{&events, &client};
    client.getDecoder().registerFunction(&recorder, "ec_record", &Recorder::record, "{}", "t");
    kq::QEDIVessaAdapter adapter(&target, &component, nullptr, nullptr);
    adapter.fill();

    const std::string description =
        call(client, target.getInstanceId(), "event_getEventSource", "{name:'FIELDS'}").text;
    for (const char* fragment : {"\"name\":\"U\",\"type\":\"uint\"", "\"name\":\"S\",\"type\":\"int\"",
                                 "\"name\":\"B\",\"type\":\"bool\"", "\"name\":\"E\",\"type\":\"uint\"",
                                 "\"name\":\"F\",\"type\":\"float\"", "\"name\":\"T\",\"type\":\"string\"",
                                 "{\"value\":0,\"symbol\":\"OFF\"},{\"value\":3,\"symbol\":\"ON\"}"})
        EXPECT_NE(std::string::npos, description.find(fragment)) << fragment << " in " << description;
    EXPECT_EQ(std::string::npos, description.find("\"X\"")) << description;

    const std::string create = "{evSrcId:" + description.substr(description.find("\"evSrcId\":") + 10, 1) +
                               ",ecInstId:" + std::to_string(client.getInstanceId()) + ",ecFunc:'ec_record'";
    EXPECT_EQ(E_unknown_event_field,
              call(client, target.getInstanceId(), "eventStream_create", create + ",fields:['U','NONE']}").status);
    const vessa_test::Answer stream = call(client, target.getInstanceId(), "eventStream_create", create + "}");
    ASSERT_EQ(E_ok, stream.status) << stream.text;
    // The refused stream was never made: the first stream made has id 0.
    EXPECT_EQ("0", stream.text);
    float single = 1.5f;
    uint32_t singleBits;
    std::memcpy(&singleBits, &single, 4);
    source.fire(0xFF, 0xFF, true, 3, singleBits, 0x3C00, 1, "abc");
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(0u, events[0].find("\"fields\":{\"U\":255,\"S\":-1,\"B\":true,\"E\":3,\"F\":1.5,\"T\":\"abc\"}"))
        << events[0];
}

TEST_F(TraceSourceAdapterTest, NothingIsPublishedOnceTheOwnerCancels)
{
    lateSources.cancel();
    component.trace.addTraceSource(&late);
    EXPECT_EQ("EARLY", sourceNames());
}

} // namespace
