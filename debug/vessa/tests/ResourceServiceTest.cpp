// The resource service over a few registers of the test's own: ids and
// groups, the layout of several values in one read, writes that stop at the
// first value they lack, and values made from a user's text.
#include "debug/vessa/core/VessaConnection.h"
#include "debug/vessa/core/VessaErrors.h"
#include "debug/vessa/core/VessaInstance.h"
#include "debug/vessa/core/VessaInstanceBuilder.h"
#include "debug/vessa/services/VessaInstanceResource.h"
#include "debug/vessa/tests/VessaFixture.h"
#include "debug/vessa/tests/VessaTestCalls.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace vessa;
using namespace vessa::r0master;
using vessa_test::Answer;
using vessa_test::call;

class VessaResourceTest : public vessa_test::VessaFixture
{
protected:
    VessaResourceTest()
        : VessaFixture("component.uart", "client.resources"), resources(target->getBuilder().getResource())
    {
        resources.beginResourceGroup("Registers", "UART registers", 256, "");
        numeric("DATA", 32);
        numeric("WIDE", 72);
        ResourceEntry& name = resources.addResource("string", "NAME", "a text");
        name.readDelegate = [this](const ResourceInfo&, ResourceReadResult& result) {
            result.strings.push_back(text);
            return int32_t(E_ok);
        };
        name.writeDelegate = [this](const ResourceInfo&, const ResourceWriteValue& value) {
            text = *value.text;
            return int32_t(E_ok);
        };
        resources.beginResourceGroup("Other", "", 0, "other_c");
        ResourceEntry& broken = resources.addResource("", "BROKEN", "");
        broken.info.bitWidth = 64;
        broken.readDelegate = [](const ResourceInfo&, ResourceReadResult& result) {
            result.data.push_back(0x1234);
            return int32_t(E_error_reading_resource);
        };
        ResourceEntry& fuzzy = resources.addResource("", "FUZZY", "");
        fuzzy.info.bitWidth = 8;
        fuzzy.readDelegate = [](const ResourceInfo&, ResourceReadResult& result) {
            result.data.push_back(1);
            result.undefinedBits.push_back(0xFF);
            return int32_t(E_ok);
        };
    }

    void numeric(const std::string& name, uint64_t bits)
    {
        ResourceEntry& entry = resources.addResource("", name, "");
        entry.info.bitWidth = bits;
        const uint64_t words = entry.info.valueWords();
        entry.readDelegate = [this, name, words](const ResourceInfo&, ResourceReadResult& result) {
            for (uint64_t i = 0; i < words; ++i)
                result.data.push_back(values[name] + i);
            return int32_t(E_ok);
        };
        entry.writeDelegate = [this, name](const ResourceInfo&, const ResourceWriteValue& value) {
            values[name] = value.data[0];
            ++writes;
            return int32_t(E_ok);
        };
    }

    VessaInstanceResource& resources;
    std::map<std::string, uint64_t> values;
    std::string text = "uart0";
    int writes = 0;
};

TEST_F(VessaResourceTest, ListsAndGroups)
{
    EXPECT_EQ("[{\"rscId\":257,\"name\":\"WIDE\",\"cname\":\"WIDE\",\"bitWidth\":72}]", ask("resource_getList", "{rscId:257}").text);
    EXPECT_EQ("[]", ask("resource_getList", "{rscId:0,group:'Registers'}").text);
    EXPECT_EQ(E_unknown_resource_id, ask("resource_getList", "{rscId:9,group:'Registers'}").status);
    EXPECT_EQ("Unknown resource group.", ask("resource_getList", "{group:'Nope'}").text);
    EXPECT_EQ("[{\"name\":\"Registers\",\"cname\":\"Registers\",\"descr\":\"UART registers\",\"resourceList\":[256,257,258]},"
              "{\"name\":\"Other\",\"cname\":\"other_c\",\"resourceList\":[0,1]}]",
              ask("resource_getListOfResourceGroups", "{}").text);
    // Beginning a group again continues with the lowest free id from its start.
    resources.beginResourceGroup("Registers", "", 256, "");
    EXPECT_EQ(259u, resources.addResource("", "LATE", "").info.rscId);
    resources.setTag(259, "hidden");
    EXPECT_EQ("[{\"rscId\":259,\"name\":\"LATE\",\"cname\":\"LATE\",\"bitWidth\":0,\"tags\":{\"hidden\":true}}]",
              ask("resource_getList", "{rscId:259}").text);
    VessaInstance bare(connection.get(), "component.bare", 0);
    VessaInstanceResource& ungrouped = bare.getBuilder().getResource();
    EXPECT_THROW(ungrouped.addResource("", "X", ""), VessaInternalError);
    // The resource outside every group is kept and indexed all the same.
    ASSERT_NE(nullptr, ungrouped.findResource(0));
    EXPECT_EQ("X", ungrouped.findResource(0)->info.name);
    EXPECT_THROW(ungrouped.addResource("", "Y", ""), VessaInternalError);
    EXPECT_EQ("Y", ungrouped.findResource(1)->info.name);
}

// Built without an instance, the service keeps resources and their groups
// and registers no function anywhere.
TEST(VessaResourceWithoutInstance, KeepsResources)
{
    VessaInstanceResource resources(nullptr);
    resources.beginResourceGroup("Parameters", "", 4, "");
    ResourceEntry& level = resources.addResource("", "level", "");
    EXPECT_EQ(4u, level.info.rscId);
    resources.setTag(4, "hidden");
    EXPECT_EQ(&level, resources.findResource(4));
    EXPECT_EQ(1u, level.info.tags.count("hidden"));
}

TEST_F(VessaResourceTest, ReadsLayValuesOut)
{
    values["DATA"] = 7;
    values["WIDE"] = 9;
    EXPECT_EQ("{\"data\":[]}", ask("resource_read", "{rscIds:[]}").text);
    EXPECT_EQ("{\"data\":[7,9,10,7],\"strings\":[\"uart0\"]}", ask("resource_read", "{rscIds:[256,257,258,256]}").text);
    EXPECT_EQ("{\"data\":[0],\"error\":[0,57657]}", ask("resource_read", "{rscIds:[0]}").text);
    EXPECT_EQ("{\"data\":[7,1],\"undefinedBits\":[0,255]}", ask("resource_read", "{rscIds:[256,1]}").text);
    EXPECT_EQ("Unknown resource id.", ask("resource_read", "{rscIds:[256,77]}").text);
    EXPECT_EQ(E_missing_mandatory_argument, ask("resource_read", "{}").status);
}

TEST_F(VessaResourceTest, WritesStopAtTheFirstMissingValue)
{
    EXPECT_EQ("{}", ask("resource_write", "{rscIds:[],data:[]}").text);
    EXPECT_EQ(0, writes);
    EXPECT_EQ("{}", ask("resource_write", "{rscIds:[256,258],data:[5],strings:['com1']}").text);
    EXPECT_EQ(5u, values["DATA"]);
    EXPECT_EQ("com1", text);
    const Answer shortData = ask("resource_write", "{rscIds:[256,257],data:[6,1]}");
    EXPECT_EQ(E_data_size_error, shortData.status);
    EXPECT_EQ("Not enough data for specified resources.", shortData.text);
    EXPECT_EQ(6u, values["DATA"]);
    EXPECT_EQ("Not enough strings for specified resources.", ask("resource_write", "{rscIds:[258],data:[]}").text);
    EXPECT_EQ("{\"error\":[1,57659]}", ask("resource_write", "{rscIds:[1],data:[3]}").text);
    EXPECT_EQ(E_argument_type_mismatch, ask("resource_write", "{rscIds:[258],data:[],strings:[1]}").status);
}

TEST(VessaResourceValues, FromText)
{
    ResourceInfo numeric;
    numeric.name = "R";
    numeric.type = "numeric";
    ResourceInfo sign = numeric;
    sign.type = "numericSigned";
    struct Case {
        const ResourceInfo* resource;
        const char* text;
        int32_t code;
        std::vector<uint64_t> words;
    } cases[] = {
        {&numeric, "0x10", E_ok, {16}},
        {&numeric, "-1", E_invalid_numeric_value, {}},
        {&sign, "-1", E_ok, {~0ull}},
        {&numeric, "4k", E_ok, {4096}},
        {&numeric, "010", E_ok, {8}},
        {&numeric, "12 ", E_ok, {12}},
        {&numeric, "12x", E_invalid_numeric_value, {}},
        {&numeric, "0b101", E_ok, {5}},
        {&numeric, "", E_ok, {0}},
        {&numeric, "0x123456789abcdef0123", E_ok, {0x456789abcdef0123ull, 0x123ull}},
        {&sign, "-0x80000000", E_ok, {0xFFFFFFFF80000000ull}},
        {&sign, "-0x100000000", E_ok, {0xFFFFFFFF00000000ull}},
        {&numeric, "1p", E_ok, {1ull << 50}},
    };
    for (const Case& c : cases) {
        std::string name;
        VessaValue value;
        EXPECT_EQ(c.code, resourceValueFromText(*c.resource, c.text, name, value)) << c.text;
        if (c.code != E_ok)
            continue;
        EXPECT_EQ("R", name);
        std::vector<uint64_t> words;
        EXPECT_EQ(E_ok, value.getU64Array(words));
        EXPECT_EQ(c.words, words) << c.text;
    }
    ResourceInfo enumerated = numeric;
    enumerated.enums.push_back({VessaValue(uint64_t(3)), "10", ""});
    std::string name;
    VessaValue value;
    ASSERT_EQ(E_ok, resourceValueFromText(enumerated, "10", name, value));
    std::vector<uint64_t> words;
    value.getU64Array(words);
    EXPECT_EQ((std::vector<uint64_t>{3}), words);
}

// What a parameter's or register's description writes is what reading it gives back.
TEST(VessaResourceInfo, ReadsWhatWasWritten)
{
    ResourceInfo parameter;
    parameter.rscId = 7;
    parameter.name = "level";
    parameter.cname = "Level";
    parameter.descr = "how much";
    parameter.format = "%d";
    parameter.bitWidth = 32;
    parameter.type = "numeric";
    parameter.enums.push_back({VessaValue(uint64_t(1)), "low", "a little"});
    parameter.rwMode = "rw";
    parameter.subRscId = 3;
    parameter.tags["unit"] = VessaValue::fromString("dB");
    parameter.isParameter = true;
    parameter.parameterInfo.defaultData = {3};
    parameter.parameterInfo.defaultString = "three";
    parameter.parameterInfo.min = {0};
    parameter.parameterInfo.max = {9};
    parameter.parameterInfo.initOnly = true;
    parameter.parameterInfo.topology = true;
    ResourceInfo reg;
    reg.name = "PC";
    reg.bitWidth = 32;
    reg.isRegister = true;
    reg.registerInfo.canonicalRn = 15;
    reg.registerInfo.hasCanonicalRn = true;
    reg.registerInfo.lsbOffset = 2;
    reg.registerInfo.writeMask = {0xFFFFFFFE};
    reg.registerInfo.resetData = {0x100};
    reg.registerInfo.resetString = "start";
    reg.registerInfo.addressOffset = 4;
    reg.registerInfo.hasAddressOffset = true;
    for (const ResourceInfo& written : {parameter, reg}) {
        VessaU64JsonWriter words;
        writeResourceInfo(words, written);
        VessaU64JsonReader reader(words.data(), words.size());
        ResourceInfo read;
        readResourceInfo(reader, read);
        EXPECT_FALSE(reader.hasData());
        VessaU64JsonWriter again;
        writeResourceInfo(again, read);
        EXPECT_EQ(std::vector<uint64_t>(words.data(), words.data() + words.size()),
                  std::vector<uint64_t>(again.data(), again.data() + again.size()))
            << written.name;
    }
    // Without a name or a bit width there is no description.
    VessaU64JsonWriter nameless;
    {
        VessaU64JsonWriter::ObjectWriter object = nameless.openObject();
        object.writeMember("bitWidth", VessaValue(uint64_t(8)));
    }
    VessaU64JsonReader reader(nameless.data(), nameless.size());
    ResourceInfo read;
    EXPECT_THROW(readResourceInfo(reader, read), VessaErrorException);
}

} // namespace
