// A component's debug view through its instance: registers and parameters as
// resources, read and written through the view's register and parameter
// calls, and memory spaces read and written through its memory calls.
#include "Framework/Core/Debug/QEDIBase.h"
#include "debug/vessa/adapters/QEDIVessaAdapter.h"
#include "debug/vessa/core/VessaConnection.h"
#include "debug/vessa/core/VessaInstance.h"
#include "debug/vessa/tests/VessaTestCalls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace eslapi;
using namespace vessa;
using namespace vessa::r0master;
using vessa_test::call;

template <class Record>
QEDIReturn_t listFrom(const std::vector<Record>& records, uint32_t start, uint32_t desired, uint32_t* actual,
                      Record* out)
{
    *actual = 0;
    for (size_t i = start; i < records.size() && *actual < desired; ++i)
        out[(*actual)++] = records[i];
    return QEDI_STATUS_OK;
}

QEDIRegInfo_t reg(const char* name, uint32_t number, uint32_t bitsWide, uint32_t display = QEDI_REGTYPE_HEX,
                  uint32_t attribute = QEDI_REG_READ_WRITE)
{
    return QEDIRegInfo_t(name, "a register", number, bitsWide, 0, QEDIRegDetails_t(), display, QEDIRegSymbols_t(), "",
                         0, 0, false, false, 0, attribute, 0);
}

QEDIParameterInfo_t parameter(uint32_t id, const char* name, uint32_t dataType, int64_t minValue, int64_t maxValue,
                              int64_t defaultValue = 0, const char* defaultString = "")
{
    return QEDIParameterInfo_t(id, name, dataType, "a parameter", 1, minValue, maxValue, defaultValue, defaultString);
}

// A view whose lists the test sets and whose accesses it records. A register
// chunk reads as the register number in every byte but the first, which is
// the chunk's index; a string register reads as its text; a parameter reads
// as ten times its id, or as its name; memory gives the units the test allows
// with the status it sets, each byte 0x11.
class ScriptedView : public kq::QEDIBase
{
public:
    ScriptedView() : QEDIBase("scripted", nullptr) {}

    QEDIReturn_t QEDIRegGetGroups(uint32_t start, uint32_t desired, uint32_t* actual, QEDIRegGroup_t* out) override
    {
        return listFrom(groups, start, desired, actual, out);
    }
    QEDIReturn_t QEDIRegGetMap(uint32_t groupID, uint32_t start, uint32_t desired, uint32_t* actual,
                               QEDIRegInfo_t* out) override
    {
        return listFrom(registers[groupID], start, desired, actual, out);
    }
    QEDIReturn_t QEDIRegRead(uint32_t count, QEDIReg_t* regs, uint32_t* read, int8_t) override
    {
        reads.emplace_back(regs, regs + count);
        for (uint32_t i = 0; i < count; ++i) {
            const auto found = strings.find(regs[i].regNumber);
            if (found == strings.end()) {
                std::memset(regs[i].bytes, int(regs[i].regNumber), 16);
                regs[i].bytes[0] = uint8_t(regs[i].offset128);
                continue;
            }
            const size_t at = size_t(regs[i].offset128) * 16;
            if (at < found->second.size())
                std::memcpy(regs[i].bytes, found->second.data() + at, std::min<size_t>(16, found->second.size() - at));
        }
        *read = count;
        return QEDI_STATUS_OK;
    }
    QEDIReturn_t QEDIRegWrite(uint32_t count, QEDIReg_t* regs, uint32_t* written, int8_t) override
    {
        writes.emplace_back(regs, regs + count);
        *written = count;
        return QEDI_STATUS_OK;
    }
    QEDIReturn_t QEDIGetParameters(uint32_t start, uint32_t desired, uint32_t* actual,
                                   QEDIParameterInfo_t* out) override
    {
        return listFrom(parameters, start, desired, actual, out);
    }
    QEDIReturn_t QEDIGetParameterValues(uint32_t count, uint32_t* read, QEDIParameterValue_t* values) override
    {
        for (uint32_t i = 0; i < count; ++i) {
            parameterReads.push_back(values[i]);
            values[i].intValue = int64_t(values[i].parameterID) * 10;
            for (const QEDIParameterInfo_t& info : parameters)
                if (info.id == values[i].parameterID)
                    copyQEDIText(values[i].stringValue, info.name);
        }
        *read = count;
        return QEDI_STATUS_OK;
    }
    QEDIReturn_t QEDISetParameters(uint32_t count, QEDIParameterValue_t* values, QEDIFactoryErrorMessage_t*) override
    {
        parameterWrites.insert(parameterWrites.end(), values, values + count);
        return QEDI_STATUS_OK;
    }
    QEDIReturn_t QEDIMemGetSpaces(uint32_t start, uint32_t desired, uint32_t* actual,
                                  QEDIMemSpaceInfo_t* out) override
    {
        return listFrom(spaces, start, desired, actual, out);
    }
    QEDIReturn_t QEDIMemRead(QEDIAddrComplete_t address, uint32_t units, uint32_t unitSize, uint8_t* data,
                             uint32_t* actual, int8_t) override
    {
        memoryCalls.push_back({address.location.spaceId, address.location.addr, units, unitSize});
        *actual = std::min(units, unitsGiven);
        std::memset(data, 0x11, size_t(*actual) * unitSize);
        return memoryStatus;
    }
    QEDIReturn_t QEDIMemWrite(QEDIAddrComplete_t address, uint32_t units, uint32_t unitSize, const uint8_t*,
                              uint32_t* actual, int8_t) override
    {
        memoryCalls.push_back({address.location.spaceId, address.location.addr, units, unitSize});
        *actual = std::min(units, unitsGiven);
        return memoryStatus;
    }

    struct MemoryCall {
        uint64_t spaceId, address, units, unitSize;
        bool operator==(const MemoryCall& other) const
        {
            return spaceId == other.spaceId && address == other.address && units == other.units &&
                   unitSize == other.unitSize;
        }
    };

    std::vector<QEDIRegGroup_t> groups;
    std::map<uint32_t, std::vector<QEDIRegInfo_t>> registers;
    std::map<uint32_t, std::string> strings;
    std::vector<QEDIParameterInfo_t> parameters;
    std::vector<QEDIMemSpaceInfo_t> spaces;
    std::vector<std::vector<QEDIReg_t>> reads;
    std::vector<std::vector<QEDIReg_t>> writes;
    std::vector<QEDIParameterValue_t> parameterReads;
    std::vector<QEDIParameterValue_t> parameterWrites;
    std::vector<MemoryCall> memoryCalls;
    uint32_t unitsGiven = ~0u;
    QEDIReturn_t memoryStatus = QEDI_STATUS_OK;
};

// The two 64-bit words of a register chunk.
std::vector<uint64_t> wordsOf(const QEDIReg_t& reg)
{
    uint64_t words[2];
    std::memcpy(words, reg.bytes, 16);
    return {words[0], words[1]};
}

class ViewAdapterTest : public ::testing::Test
{
protected:
    ~ViewAdapterTest() override
    {
        client.reset();
        target.reset();
        adapter.reset();
    }

    void fill()
    {
        adapter.reset(new kq::QEDIVessaAdapter(target.get(), &view, nullptr, nullptr));
        adapter->fill();
    }

    vessa_test::Answer toTarget(const std::string& method, const std::string& params = "{}")
    {
        return call(*client, target->getInstanceId(), method, params);
    }

    // The listed description of the resource, from its "{" to its "}".
    std::string resource(const std::string& list, uint64_t rscId)
    {
        const size_t at = list.find("{\"rscId\":" + std::to_string(rscId) + ",");
        if (at == std::string::npos)
            return std::string();
        size_t end = at;
        for (int depth = 0; end < list.size(); ++end) {
            depth += list[end] == '{' ? 1 : list[end] == '}' ? -1 : 0;
            if (depth == 0)
                break;
        }
        return list.substr(at, end + 1 - at);
    }

    ScriptedView view;
    VessaCoreConnection connection;
    std::unique_ptr<VessaInstance> target{new VessaInstance(&connection, "component.scripted", 0)};
    std::unique_ptr<VessaInstance> client{new VessaInstance(&connection, "client.debugger", 0)};
    std::unique_ptr<kq::QEDIVessaAdapter> adapter;
};

class RegisterResourceTest : public ViewAdapterTest
{
protected:
    RegisterResourceTest()
    {
        view.groups = {QEDIRegGroup_t(1, "core registers", 0, "Core"), QEDIRegGroup_t(2, "none", 0, "Empty"),
                       QEDIRegGroup_t(3, "wide registers", 0, "Wide")};
        view.registers[1] = {reg("R64", 3, 64), reg("R100", 4, 100, QEDI_REGTYPE_INT, QEDI_REG_READ_WRITE_RESTRICTED),
                             reg("R200", 5, 200, QEDI_REGTYPE_FLOAT, QEDI_REG_WRITE_ONLY_RESTRICTED),
                             reg("NAME", 6, 0, QEDI_REGTYPE_STRING, QEDI_REG_READ_ONLY), reg("EMPTY", 7, 0)};
        view.registers[3] = {reg("R128", 8, 128), reg("R192", 9, 192), reg("R136", 10, 136)};
        view.strings[6] = "0123456789abcdef";
        fill();
    }
};

// Each register is a resource of its group, typed and moded from its view's
// display and attribute; a group without registers is no resource group.
TEST_F(RegisterResourceTest, RegistersAreResourcesOfTheirGroups)
{
    const std::string list = toTarget("resource_getList").text;
    const struct
    {
        uint64_t rscId;
        std::vector<std::string> fragments;
        std::vector<std::string> absent;
    } cases[] = {
        {0, {"\"name\":\"R64\"", "\"bitWidth\":64", "\"subRscId\":3", "\"registerInfo\":{\"lsbOffset\":0}"},
         {"\"type\"", "\"rwMode\""}},
        {1, {"\"bitWidth\":100", "\"type\":\"numericSigned\"", "\"rwMode\":\"w\"", "\"subRscId\":4"}, {}},
        {2, {"\"bitWidth\":200", "\"type\":\"numericFp\"", "\"subRscId\":5"}, {"\"rwMode\""}},
        {3, {"\"name\":\"NAME\"", "\"type\":\"string\"", "\"rwMode\":\"r\"", "\"subRscId\":6", "\"registerInfo\":{}"},
         {}},
        {4, {"\"name\":\"EMPTY\"", "\"bitWidth\":0", "\"subRscId\":7"}, {"\"type\""}},
    };
    for (const auto& c : cases) {
        const std::string description = resource(list, c.rscId);
        for (const std::string& fragment : c.fragments)
            EXPECT_NE(std::string::npos, description.find(fragment)) << fragment << " in " << description;
        for (const std::string& fragment : c.absent)
            EXPECT_EQ(std::string::npos, description.find(fragment)) << fragment << " in " << description;
    }
    const std::string groups = toTarget("resource_getListOfResourceGroups").text;
    EXPECT_NE(std::string::npos, groups.find("\"name\":\"Core\",\"cname\":\"Core\",\"descr\":\"core registers\","
                                             "\"resourceList\":[0,1,2,3,4]"))
        << groups;
    EXPECT_EQ(std::string::npos, groups.find("\"Empty\"")) << groups;
    EXPECT_EQ(std::string::npos, groups.find("Simulation Parameters")) << groups;
}

// A read adds one word per 64 bits of the register, from one view call of
// as many 128-bit chunks as it has; a register without bits is asked as
// register 0 and adds none; a string register is read chunk by chunk until
// a chunk is not full.
TEST_F(RegisterResourceTest, ReadsAskTheViewForEveryChunkAndKeepTheRegistersWords)
{
    const struct
    {
        uint64_t rscId;
        const char* data;
        std::vector<std::vector<std::pair<uint32_t, uint16_t>>> calls; // (register, chunk) per view call
    } cases[] = {
        {0, "{\"data\":[217020518514230016]}", {{{3, 0}}}},
        {1, "{\"data\":[289360691352306688,289360691352306692]}", {{{4, 0}}}},
        {2, "{\"data\":[361700864190383360,361700864190383365,361700864190383361,361700864190383365]}",
         {{{5, 0}, {5, 1}}}},
        {7, "{\"data\":[723401728380766720,723401728380766730,723401728380766721]}", {{{10, 0}, {10, 1}}}},
        {3, "{\"data\":[],\"strings\":[\"0123456789abcdef\"]}", {{{6, 0}}, {{6, 1}}}},
        {4, "{\"data\":[]}", {{{0, 0}}}},
    };
    for (const auto& c : cases) {
        view.reads.clear();
        EXPECT_EQ(c.data, toTarget("resource_read", "{rscIds:[" + std::to_string(c.rscId) + "]}").text) << c.rscId;
        std::vector<std::vector<std::pair<uint32_t, uint16_t>>> calls;
        for (const std::vector<QEDIReg_t>& read : view.reads) {
            calls.emplace_back();
            for (const QEDIReg_t& chunk : read)
                calls.back().emplace_back(chunk.regNumber, chunk.offset128);
        }
        EXPECT_EQ(c.calls, calls) << c.rscId;
    }
}

// A write sends every 128-bit chunk of the register in one view call, the
// words beyond the register's width zero; a string goes in chunks of 16
// characters and ends with a zero byte, in a chunk of its own when it fills
// the last one.
TEST_F(RegisterResourceTest, WritesSendEveryChunkInOneCall)
{
    const struct
    {
        uint64_t rscId;
        const char* value;
        std::vector<std::vector<uint64_t>> chunks;
    } cases[] = {
        {5, "data:[1,2]", {{1, 2}}},
        {6, "data:[1,2,3]", {{1, 2}, {3, 0}}},
        {3, "data:[],strings:['0123456789abcdef']", {{0x3736353433323130, 0x6665646362613938}, {0, 0}}},
    };
    for (const auto& c : cases) {
        view.writes.clear();
        EXPECT_EQ(E_ok, toTarget("resource_write", "{rscIds:[" + std::to_string(c.rscId) + "]," + c.value + "}").status)
            << c.value;
        ASSERT_EQ(1u, view.writes.size()) << c.value;
        std::vector<std::vector<uint64_t>> chunks;
        for (size_t i = 0; i < view.writes[0].size(); ++i) {
            EXPECT_EQ(uint16_t(i), view.writes[0][i].offset128) << c.value;
            chunks.push_back(wordsOf(view.writes[0][i]));
        }
        EXPECT_EQ(c.chunks, chunks) << c.value;
    }
}

class ParameterResourceTest : public ViewAdapterTest
{
protected:
    ParameterResourceTest()
    {
        view.parameters = {parameter(10, "enabled", QEDI_PARAM_BOOL, 0, 1, 1),
                           parameter(11, "file", QEDI_PARAM_STRING, 0, 0, 0, "out.txt"),
                           parameter(12, "offset", QEDI_PARAM_INT, -1, 1),
                           parameter(13, "size", QEDI_PARAM_INT, 0, 0x100000000),
                           parameter(14, "odd", QEDI_PARAM_INT, 5, -3)};
        fill();
    }
};

// Parameters are resources of the group "Simulation Parameters", typed and
// sized by their data type and range.
TEST_F(ParameterResourceTest, ParametersAreResourcesOfTheirOwnGroup)
{
    const std::string list = toTarget("resource_getList").text;
    const struct
    {
        uint64_t rscId;
        std::vector<std::string> fragments;
        std::vector<std::string> absent;
    } cases[] = {
        {0, {"\"name\":\"enabled\"", "\"bitWidth\":1", "\"subRscId\":10", "\"defaultData\":[1]"},
         {"\"type\"", "\"min\"", "\"registerInfo\""}},
        {1, {"\"name\":\"file\"", "\"type\":\"string\"", "\"subRscId\":11", "\"defaultString\":\"out.txt\""},
         {"\"registerInfo\""}},
        {2, {"\"bitWidth\":32", "\"type\":\"numericSigned\"", "\"subRscId\":12"}, {}},
        {3, {"\"bitWidth\":64", "\"subRscId\":13"}, {"\"type\""}},
        {4, {"\"bitWidth\":32", "\"subRscId\":14"}, {"\"type\""}},
    };
    for (const auto& c : cases) {
        const std::string description = resource(list, c.rscId);
        for (const std::string& fragment : c.fragments)
            EXPECT_NE(std::string::npos, description.find(fragment)) << fragment << " in " << description;
        for (const std::string& fragment : c.absent)
            EXPECT_EQ(std::string::npos, description.find(fragment)) << fragment << " in " << description;
    }
    const std::string groups = toTarget("resource_getListOfResourceGroups").text;
    EXPECT_EQ(0u, groups.find("[{\"name\":\"Simulation Parameters\"")) << groups;
    EXPECT_NE(std::string::npos,
              groups.find("\"descr\":\"Group containing parameter resources for this component.\",\"resourceList\":"
                          "[0,1,2,3,4]"))
        << groups;
}

// Each parameter is read and written as the view's data type of the
// resource: Boolean for one bit, string for text, integer otherwise.
TEST_F(ParameterResourceTest, ParametersAreReadAndWrittenByTheirDataType)
{
    const struct
    {
        uint64_t rscId;
        const char* read;
        const char* value;
        uint32_t dataType;
        int64_t intValue;
        const char* text;
    } cases[] = {
        {0, "{\"data\":[100]}", "data:[1]", QEDI_PARAM_BOOL, 1, ""},
        {1, "{\"data\":[],\"strings\":[\"file\"]}", "data:[],strings:['in.txt']", QEDI_PARAM_STRING, 0, "in.txt"},
        {3, "{\"data\":[130]}", "data:[4096]", QEDI_PARAM_INT, 4096, ""},
    };
    for (const auto& c : cases) {
        const std::string rscIds = "rscIds:[" + std::to_string(c.rscId) + "]";
        view.parameterReads.clear();
        view.parameterWrites.clear();
        EXPECT_EQ(c.read, toTarget("resource_read", "{" + rscIds + "}").text) << c.rscId;
        ASSERT_EQ(1u, view.parameterReads.size()) << c.rscId;
        EXPECT_EQ(c.dataType, view.parameterReads[0].dataType) << c.rscId;
        EXPECT_EQ(E_ok, toTarget("resource_write", "{" + rscIds + "," + c.value + "}").status) << c.rscId;
        ASSERT_EQ(1u, view.parameterWrites.size()) << c.rscId;
        EXPECT_EQ(c.dataType, view.parameterWrites[0].dataType) << c.rscId;
        EXPECT_EQ(c.intValue, view.parameterWrites[0].intValue) << c.rscId;
        EXPECT_STREQ(c.text, view.parameterWrites[0].stringValue) << c.rscId;
    }
}

class MemorySpaceTest : public ViewAdapterTest
{
protected:
    MemorySpaceTest()
    {
        view.spaces = {QEDIMemSpaceInfo_t("Code", "program memory", 7, 8, 0xFFFF, 0, 1, 0x100, 0, 0, 2, 0, 0),
                       QEDIMemSpaceInfo_t("Data", "data memory", 3, 8, 0xFFFFF, 0, 0, 0, 0, 0, 7, 0, 0)};
        fill();
    }
};

// The view's spaces are the instance's spaces 0, 1, ... in the view's order,
// each reaching the view's own space.
TEST_F(MemorySpaceTest, SpacesKeepTheViewsOrderAndReachTheViewsIds)
{
    const std::string spaces = toTarget("memory_getMemorySpaces").text;
    for (const char* fragment :
         {"\"spaceId\":0,\"name\":\"Code\",\"description\":\"program memory\",\"minAddr\":256,\"maxAddr\":65535,"
          "\"endianness\":\"big\"",
          "\"spaceId\":1,\"name\":\"Data\",\"description\":\"data memory\",\"maxAddr\":1048575,"
          "\"endianness\":\"none\""})
        EXPECT_NE(std::string::npos, spaces.find(fragment)) << fragment << " in " << spaces;
    EXPECT_EQ("{\"data\":[18764998447377]}",
              toTarget("memory_read", "{spaceId:1,address:256,byteWidth:2,count:3}").text);
    EXPECT_EQ(E_ok, toTarget("memory_write", "{spaceId:0,address:512,byteWidth:4,count:2,data:[0]}").status);
    const std::vector<ScriptedView::MemoryCall> calls = {{3, 256, 3, 2}, {7, 512, 2, 4}};
    EXPECT_EQ(calls, view.memoryCalls);
}

// Units the view did not transfer are each reported with the view's status
// as a protocol code; the call itself succeeds.
TEST_F(MemorySpaceTest, UnitsTheViewLeftAreReportedOneByOne)
{
    const struct
    {
        QEDIReturn_t status;
        int32_t code;
    } cases[] = {
        {QEDI_STATUS_GeneralError, E_error_memory_abort},
        {QEDI_STATUS_PermissionDenied, E_error_memory_abort},
        {QEDI_STATUS_TargetBusy, E_internal_error},
    };
    view.unitsGiven = 2;
    for (const auto& c : cases) {
        view.memoryStatus = c.status;
        const std::string errors = "[" + std::to_string(0x104) + "," + std::to_string(c.code) + "," +
                                   std::to_string(0x106) + "," + std::to_string(c.code) + "]";
        EXPECT_EQ("{\"data\":[" + std::to_string(0x11111111) + "],\"error\":" + errors + "}",
                  toTarget("memory_read", "{spaceId:1,address:256,byteWidth:2,count:4}").text)
            << c.status;
        EXPECT_EQ("{\"error\":" + errors + "}",
                  toTarget("memory_write", "{spaceId:1,address:256,byteWidth:2,count:4,data:[0]}").text)
            << c.status;
    }
}

} // namespace
