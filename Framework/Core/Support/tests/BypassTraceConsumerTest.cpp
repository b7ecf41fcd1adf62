#include "Framework/Core/Support/BypassTraceConsumer.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <vector>

namespace kq {
namespace {

// A trace source as the printer sees it: a name, fields and value names.
class FakeSource : public BypassTraceSource
{
public:
    FakeSource(std::string name, std::vector<std::string> fields)
        : name(std::move(name)), fields(std::move(fields))
    {
    }

    std::string getFullName() const override { return name; }
    void setBypass(BypassTraceConsumer* newConsumer, BypassFormatRecord* newRecord, bool newOn) override
    {
        consumer = newConsumer;
        record = newRecord;
        on = newOn;
    }
    uint32_t getBypassFieldCount() const override { return static_cast<uint32_t>(fields.size()); }
    const char* getBypassFieldName(uint32_t field) const override { return fields.at(field).c_str(); }
    bool bypassFieldHasValueNames(uint32_t field) const override { return valueNames.count(field) != 0; }
    const char* getBypassFieldValueName(uint32_t field, uint64_t value) const override
    {
        auto names = valueNames.find(field);
        if (names == valueNames.end())
            return nullptr;
        auto found = names->second.find(value);
        return found == names->second.end() ? nullptr : found->second;
    }

    std::string name;
    std::vector<std::string> fields;
    std::map<uint32_t, std::map<uint64_t, const char*>> valueNames;
    BypassTraceConsumer* consumer = nullptr;
    BypassFormatRecord* record = nullptr;
    bool on = false;
};

struct BypassPrinterFixture : testing::Test
{
    std::unique_ptr<qn::OstreamBypassTraceConsumer> makePrinter(int32_t format)
    {
        return std::unique_ptr<qn::OstreamBypassTraceConsumer>(qn::OstreamBypassTraceConsumer::create(out, format));
    }

    std::ostringstream out;
};

TEST_F(BypassPrinterFixture, PlainFormatPrintsHexFieldsOnOneLine)
{
    auto printer = makePrinter(0);
    FakeSource source("cpu.INST", {"PC", "OP", "S8", "VALID", "NAME"});
    printer->registerSource(&source);
    EXPECT_EQ(source.consumer, printer.get());
    EXPECT_TRUE(source.on);
    ASSERT_NE(source.record, nullptr);

    out << std::dec;
    printer->valueUInt(source.record, 0, 0x80);
    printer->valueU8(source.record, 1, 0x47);
    printer->valueS8(source.record, 2, -1);
    printer->valueBool(source.record, 3, true);
    printer->valueString(source.record, 4, "add");
    printer->endEvent(source.record);
    EXPECT_EQ(out.str(), "cpu.INST: PC: 0x80 OP: 0x47 S8: 0xffffffffffffffff VALID: Y NAME: add\n");
    out << 10; // the stream's own decimal mode is back
    EXPECT_EQ(out.str().substr(out.str().size() - 2), "10");
    printer->unregisterSource(&source, source.record);
}

TEST_F(BypassPrinterFixture, SignedFieldsAreSignExtended)
{
    auto printer = makePrinter(0);
    FakeSource source("s", {"A", "B", "C", "D"});
    printer->registerSource(&source);
    printer->valueS16(source.record, 0, -2);
    printer->valueInt(source.record, 1, -3);
    printer->valueU16(source.record, 2, 0xFFFF);
    printer->valueS64(source.record, 3, -4);
    printer->endEvent(source.record);
    EXPECT_EQ(out.str(), "s: A: 0xfffffffffffffffe B: 0xfffffffffffffffd C: 0xffff D: 0xfffffffffffffffc\n");
    printer->unregisterSource(&source, source.record);
}

TEST_F(BypassPrinterFixture, SourceWithoutFieldsPrintsItsName)
{
    auto printer = makePrinter(0);
    FakeSource source("board.RESET", {});
    printer->registerSource(&source);
    printer->endEvent(source.record);
    printer->endEvent(source.record);
    EXPECT_EQ(out.str(), "board.RESET: \nboard.RESET: \n");
    printer->unregisterSource(&source, source.record);
}

TEST_F(BypassPrinterFixture, ByteArrayFieldsPrintAsHexPairs)
{
    auto printer = makePrinter(0);
    FakeSource source("bus.ACCESS", {"DATA"});
    printer->registerSource(&source);
    const uint8_t data[] = {1, 2, 3, 0xAB};
    out.fill('#');
    printer->valueBytes(source.record, 0, data, 4);
    printer->endEvent(source.record);
    EXPECT_EQ(out.str(), "bus.ACCESS: DATA[4]: 01:02:03:ab\n");
    EXPECT_EQ(out.fill(), '#');
    printer->unregisterSource(&source, source.record);
}

TEST_F(BypassPrinterFixture, NamedFormatPrintsValueNames)
{
    auto printer = makePrinter(1);
    FakeSource source("<UNKNOWN COMPONENT>.MODE", {"STATE", "RAW"});
    source.valueNames[0] = {{1, "RUN"}};
    printer->registerSource(&source);
    printer->valueEnum(source.record, 0, 1);
    printer->valueUInt(source.record, 1, 5);
    printer->endEvent(source.record);
    printer->valueEnum(source.record, 0, 3);
    printer->valueUInt(source.record, 1, 9);
    printer->endEvent(source.record);
    EXPECT_EQ(out.str(), "MODE: STATE: RUN RAW: 0x5\nMODE: STATE: ?0x3 RAW: 0x9\n");
    printer->unregisterSource(&source, source.record);
}

TEST_F(BypassPrinterFixture, OtherFormatsPrintNoNumericFields)
{
    auto printer = makePrinter(7);
    FakeSource source("x.Y", {"A", "B"});
    printer->registerSource(&source);
    printer->valueUInt(source.record, 0, 5);
    printer->valueBool(source.record, 1, false);
    printer->endEvent(source.record);
    EXPECT_EQ(out.str(), " B: N\n");
    printer->unregisterSource(&source, source.record);
}

TEST_F(BypassPrinterFixture, DetachedSourceKeepsPrinterWithoutRecord)
{
    auto printer = makePrinter(0);
    FakeSource source("a.B", {"F"});
    printer->registerSource(&source);
    BypassFormatRecord* first = source.record;
    printer->unregisterSource(&source, first);
    printer->detachSource(&source);
    EXPECT_EQ(source.consumer, printer.get());
    EXPECT_EQ(source.record, nullptr);
    EXPECT_FALSE(source.on);
}

} // namespace
} // namespace kq
