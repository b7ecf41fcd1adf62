// Registers of a debug view: numbering, groups, compounds, the chunked value
// exchange and the defaults for registers without access functions.
#include "Framework/Core/Debug/QEDIBase.h"
#include "Framework/Core/Debug/tests/QEDITestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace eslapi;
using namespace kq_testing;
using kq::QEDIBase;
using ::testing::HasSubstr;

// Adds a register with only a variable (or nothing) behind it.
bool addPlain(QEDIBase& view, const char* name, const char* groups, uint32_t id, uint32_t bits, void* variable,
              uint32_t display = QEDI_REGTYPE_HEX, uint32_t attribute = QEDI_REG_READ_WRITE)
{
    return view.AddRegister(name, groups, id, bits, display, "", attribute, {}, {}, variable, 0, 0, nullptr, 0, nullptr,
                            0, 0, {}, {}, {}, {}, -1, 0, 0, 0, 0, 0);
}

QEDIReg_t chunk(uint32_t regNumber, uint16_t offset128 = 0)
{
    QEDIReg_t reg;
    reg.regNumber = regNumber;
    reg.offset128 = offset128;
    return reg;
}

uint64_t low64(const QEDIReg_t& reg)
{
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value |= uint64_t(reg.bytes[i]) << (8 * i);
    return value;
}

uint64_t high64(const QEDIReg_t& reg)
{
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value |= uint64_t(reg.bytes[8 + i]) << (8 * i);
    return value;
}

QEDIReg_t valueChunk(uint32_t regNumber, uint64_t low, uint64_t high = 0, uint16_t offset128 = 0)
{
    QEDIReg_t reg = chunk(regNumber, offset128);
    for (int i = 0; i < 8; ++i) {
        reg.bytes[i] = static_cast<uint8_t>(low >> (8 * i));
        reg.bytes[8 + i] = static_cast<uint8_t>(high >> (8 * i));
    }
    return reg;
}

QEDIReturn_t readOne(QEDIBase& view, QEDIReg_t& reg)
{
    uint32_t count = 0;
    return view.QEDIRegRead(1, &reg, &count, 0);
}

QEDIReturn_t writeOne(QEDIBase& view, QEDIReg_t reg)
{
    uint32_t count = 0;
    return view.QEDIRegWrite(1, &reg, &count, 0);
}

TEST(QEDIRegisterGroups, GroupsAreCreatedInOrderAndListRegisters)
{
    QEDIBase view("cpu", nullptr);
    uint32_t r0 = 0, r1 = 0, r2 = 0;
    addPlain(view, "R0", "Core", 0, 32, &r0);
    addPlain(view, "R1", " Core , Debug ", 1, 32, &r1);
    addPlain(view, "R2", "Debug,,", 2, 32, &r2);

    QEDIRegGroup_t groups[4];
    uint32_t count = 0;
    ASSERT_EQ(QEDI_STATUS_OK, view.QEDIRegGetGroups(0, 4, &count, groups));
    ASSERT_EQ(2u, count);
    EXPECT_STREQ("Core", groups[0].name);
    EXPECT_STREQ("Core", groups[0].description);
    EXPECT_EQ(2u, groups[0].numRegsInGroup);
    EXPECT_EQ(1u, groups[1].groupID);
    EXPECT_STREQ("Debug", groups[1].name);

    QEDIRegInfo_t infos[8];
    ASSERT_EQ(QEDI_STATUS_OK, view.QEDIRegGetMap(1, 0, 8, &count, infos));
    ASSERT_EQ(2u, count);
    EXPECT_STREQ("R1", infos[0].name);
    EXPECT_EQ(2u, infos[1].regNumber);

    // All registers: once per group they are in.
    ASSERT_EQ(QEDI_STATUS_OK, view.QEDIRegGetMap(0xFFFFFFFF, 0, 8, &count, infos));
    ASSERT_EQ(4u, count);
    EXPECT_STREQ("R0", infos[0].name);
    EXPECT_STREQ("R1", infos[1].name);
    EXPECT_STREQ("R1", infos[2].name);
    EXPECT_STREQ("R2", infos[3].name);

    ASSERT_EQ(QEDI_STATUS_OK, view.QEDIRegGetMap(0xFFFFFFFF, 1, 2, &count, infos));
    ASSERT_EQ(2u, count);
    EXPECT_STREQ("R1", infos[0].name);
    EXPECT_STREQ("R1", infos[1].name);

    EXPECT_EQ(QEDI_STATUS_OK, view.QEDIRegGetMap(5, 0, 8, &count, infos));
    EXPECT_EQ(0u, count);
}

TEST(QEDIRegisterGroups, AGroupKeepsTheFlagOfTheRegisterThatMadeIt)
{
    QEDIBase view("cpu", nullptr);
    uint32_t r0 = 0, r1 = 0;
    ASSERT_TRUE(view.AddRegister("R0", "Hidden", 0, 32, QEDI_REGTYPE_HEX, "", QEDI_REG_READ_WRITE, {}, {}, &r0, 0, 0,
                                 nullptr, 0, nullptr, 1, 0, {}, {}, {}, {}, -1, 0, 0, 0, 0, 0));
    addPlain(view, "R1", "Hidden", 1, 32, &r1);

    QEDIRegGroup_t groups[2];
    uint32_t count = 0;
    ASSERT_EQ(QEDI_STATUS_OK, view.QEDIRegGetGroups(0, 2, &count, groups));
    ASSERT_EQ(1u, count);
    EXPECT_STREQ("Hidden", groups[0].name);
    EXPECT_EQ(2u, groups[0].numRegsInGroup);
    EXPECT_EQ(1u, groups[0].groupFlag);
}

TEST(QEDIRegisterMap, DescribesARegisterFromTextsItsCallerNoLongerHolds)
{
    QEDIBase view("cpu", nullptr);
    double value = 0;
    {
        std::string name = "F0", description = "First floating-point register", format = "%g";
        view.AddRegister(name.c_str(), "Float", 7, 64, QEDI_REGTYPE_FLOAT, description.c_str(), QEDI_REG_READ_ONLY, {},
                         {}, &value, 1, 0, format.c_str(), 0, nullptr, 0, 0, {}, {}, {}, {}, 40, 0, 0, 0, 0, 0);
        name.assign(name.size(), 'x');
        description.assign(description.size(), 'x');
        format.assign(format.size(), 'x');
    }

    QEDIRegInfo_t info;
    uint32_t count = 0;
    ASSERT_EQ(QEDI_STATUS_OK, view.QEDIRegGetMap(0, 0, 1, &count, &info));
    ASSERT_EQ(1u, count);
    EXPECT_STREQ("F0", info.name);
    EXPECT_STREQ("First floating-point register", info.description);
    EXPECT_STREQ("%g", info.fpFormat);
    EXPECT_EQ(0u, info.regNumber);
    EXPECT_EQ(64u, info.bitsWide);
    EXPECT_EQ(1u, info.hasSideEffects);
    EXPECT_EQ(uint32_t(QEDI_REGTYPE_FLOAT), info.display);
    EXPECT_EQ(uint32_t(QEDI_REG_READ_ONLY), info.attribute);
    EXPECT_EQ(40u, info.dwarfIndex);
    EXPECT_EQ(uint32_t(QEDI_REGTYPE_Simple), info.details.type);
}

TEST(QEDIRegisterCompounds, MembersAreListedAndUnknownCompoundsRefused)
{
    QEDIBase view("cpu", nullptr);
    uint64_t storage = 0;
    addPlain(view, "CPSR", "Core", 100, 64, &storage);
    EXPECT_TRUE(view.AddRegister("N", 100, 1, QEDI_REGTYPE_BOOL, "", 31, 0, nullptr, 0, nullptr));
    EXPECT_TRUE(view.AddRegister("Z", 100, 1, QEDI_REGTYPE_BOOL, "", 30, 0, nullptr, 0, nullptr));
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(view.AddRegister("X", 555, 1, QEDI_REGTYPE_BOOL, "", 0, 0, nullptr, 0, nullptr));
    EXPECT_THAT(::testing::internal::GetCapturedStdout(),
                HasSubstr("Component register 'X' references no existing compound register with registerId 555."));
    addPlain(view, "R1", "Core", 1, 32, &storage);

    QEDIRegInfo_t infos[4];
    uint32_t count = 0;
    view.QEDIRegGetMap(0, 0, 4, &count, infos);
    ASSERT_EQ(4u, count);
    EXPECT_EQ(QEDI_REGTYPE_Compound, infos[0].details.type);
    EXPECT_EQ(2u, infos[0].details.count);
    EXPECT_STREQ("N", infos[1].name);
    EXPECT_EQ(3u, infos[3].regNumber);

    uint32_t members[4];
    ASSERT_EQ(QEDI_STATUS_OK, view.QEDIRegGetCompound(0, 0, 4, &count, members));
    ASSERT_EQ(2u, count);
    EXPECT_EQ(1u, members[0]);
    EXPECT_EQ(2u, members[1]);
    ASSERT_EQ(QEDI_STATUS_OK, view.QEDIRegGetCompound(0, 1, 4, &count, members));
    EXPECT_EQ(1u, count);
    EXPECT_EQ(QEDI_STATUS_OK, view.QEDIRegGetCompound(3, 0, 4, &count, members));
    EXPECT_EQ(0u, count);
    EXPECT_EQ(QEDI_STATUS_OK, view.QEDIRegGetCompound(99, 0, 4, &count, members));
    EXPECT_EQ(0u, count);
}

TEST(QEDIRegisterValues, DefaultVariableAccessByWidth)
{
    QEDIBase view("cpu", nullptr);
    bool flag = false;
    uint8_t byte = 0;
    uint16_t half = 0;
    uint32_t word = 0;
    uint64_t dword = 0;
    addPlain(view, "F", "G", 0, 1, &flag);
    addPlain(view, "B", "G", 1, 8, &byte);
    addPlain(view, "H", "G", 2, 16, &half);
    addPlain(view, "W", "G", 3, 32, &word);
    addPlain(view, "D", "G", 4, 64, &dword);

    EXPECT_EQ(QEDI_STATUS_OK, writeOne(view, valueChunk(0, 0x03)));
    EXPECT_TRUE(flag);
    EXPECT_EQ(QEDI_STATUS_OK, writeOne(view, valueChunk(0, 0x02)));
    EXPECT_FALSE(flag);
    writeOne(view, valueChunk(1, 0x1FF));
    EXPECT_EQ(0xFF, byte);
    writeOne(view, valueChunk(2, 0x12345));
    EXPECT_EQ(0x2345, half);
    writeOne(view, valueChunk(3, 0x1122334455667788ull));
    EXPECT_EQ(0x55667788u, word);
    writeOne(view, valueChunk(4, 0x1122334455667788ull, 0xFFFF));
    EXPECT_EQ(0x1122334455667788ull, dword);

    QEDIReg_t reg = chunk(3);
    ASSERT_EQ(QEDI_STATUS_OK, readOne(view, reg));
    EXPECT_EQ(0x55667788u, low64(reg));
    EXPECT_EQ(0u, high64(reg));
    flag = true;
    reg = chunk(0);
    readOne(view, reg);
    EXPECT_EQ(1u, low64(reg));
}

// A 1-bit register's variable is a byte that anyone may have set: any
// non-zero value reads as 1.
TEST(QEDIRegisterValues, OneBitVariableReadsOneForAnyNonZeroByte)
{
    QEDIBase view("cpu", nullptr);
    uint8_t stored = 0;
    addPlain(view, "F", "G", 0, 1, &stored);
    const struct
    {
        uint8_t stored;
        uint64_t read;
    } cases[] = {{0x00, 0}, {0x01, 1}, {0x02, 1}, {0x80, 1}, {0xFF, 1}};
    for (const auto& c : cases) {
        stored = c.stored;
        QEDIReg_t reg = chunk(0);
        ASSERT_EQ(QEDI_STATUS_OK, readOne(view, reg));
        EXPECT_EQ(c.read, low64(reg)) << int(c.stored);
    }
}

TEST(QEDIRegisterValues, VariableWithLsbOffsetHasNoDefaultAndReadsZero)
{
    QEDIBase view("cpu", nullptr);
    uint32_t storage = 0xFFFFFFFF;
    QEDIBase::RegisterEntry entry;
    entry.name = "Shifted";
    entry.groups = "G";
    entry.bitsWide = 32;
    entry.lsbOffset = 4;
    entry.variable = &storage;
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(view.AddRegister(entry, nullptr));
    std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(printed, HasSubstr("Cannot assign default register access read function for register table entry 0, "
                                   "LSB offset 4\n"));
    EXPECT_THAT(printed, HasSubstr("Cannot assign default register access write function for register table entry 0, "
                                   "LSB offset 4\n"));
    QEDIReg_t reg = chunk(0);
    EXPECT_EQ(QEDI_STATUS_OK, readOne(view, reg));
    EXPECT_EQ(0u, low64(reg));
}

TEST(QEDIRegisterValues, RegisterWithoutFunctionsUsesTheViewsById)
{
    QEDIBase view("cpu", nullptr);
    addPlain(view, "Virtual", "G", 7, 32, nullptr);
    QEDIReg_t reg = valueChunk(0, 0xABCD);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(QEDI_STATUS_OK, readOne(view, reg));
    EXPECT_EQ(QEDI_STATUS_OK, writeOne(view, valueChunk(0, 1)));
    std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(0u, low64(reg));
    EXPECT_THAT(printed, HasSubstr("QEDIBase::RegisterRead not implemented for component 'cpu'\n"));
    EXPECT_THAT(printed, HasSubstr("QEDIBase::RegisterWrite not implemented for component 'cpu'\n"));

    QEDIBase unnamed("", nullptr);
    addPlain(unnamed, "Virtual", "G", 7, 32, nullptr);
    ::testing::internal::CaptureStdout();
    readOne(unnamed, reg);
    EXPECT_EQ("QEDIBase::RegisterRead not implemented for component '<Unknown>'\n",
              ::testing::internal::GetCapturedStdout());
}

// Storage of 64-bit words served through the by-id functions.
struct WideStorage
{
    uint64_t words[4] = {};

    static QEDIBase::AccessFuncResult read(void* user, uint32_t, uint64_t* out, int8_t)
    {
        std::memcpy(out, static_cast<WideStorage*>(user)->words, sizeof(words));
        return QEDI_STATUS_OK;
    }
    static QEDIBase::AccessFuncResult write(void* user, uint32_t, uint64_t* in, int8_t)
    {
        std::memcpy(static_cast<WideStorage*>(user)->words, in, sizeof(words));
        return QEDI_STATUS_OK;
    }
};

TEST(QEDIRegisterValues, WideRegisterChunksAreMaskedToTheWidth)
{
    QEDIBase view("cpu", nullptr);
    WideStorage storage;
    storage.words[0] = ~0ull;
    storage.words[1] = ~0ull;
    storage.words[2] = ~0ull;
    view.AddRegister("Wide", "G", 0, 100, QEDI_REGTYPE_HEX, "", 0, {}, {}, nullptr, 0, 0, nullptr, 0, nullptr, 0, 0,
                     {&storage, &WideStorage::read}, {}, {&storage, &WideStorage::write}, {}, -1, 0, 0, 0, 0, 0);
    QEDIReg_t reg = chunk(0, 0);
    ASSERT_EQ(QEDI_STATUS_OK, readOne(view, reg));
    EXPECT_EQ(~0ull, low64(reg));
    EXPECT_EQ((1ull << 36) - 1, high64(reg));
    reg = chunk(0, 1);
    ASSERT_EQ(QEDI_STATUS_OK, readOne(view, reg));
    EXPECT_EQ(0u, low64(reg));
    EXPECT_EQ(0u, high64(reg));
}

TEST(QEDIRegisterValues, WriteOfAChunkBeyondTheWidthLeavesTheStorage)
{
    QEDIBase view("cpu", nullptr);
    WideStorage storage;
    storage.words[2] = 0x2222;
    storage.words[3] = 0x3333;
    view.AddRegister("Wide", "G", 0, 100, QEDI_REGTYPE_HEX, "", 0, {}, {}, nullptr, 0, 0, nullptr, 0, nullptr, 0, 0,
                     {&storage, &WideStorage::read}, {}, {&storage, &WideStorage::write}, {}, -1, 0, 0, 0, 0, 0);
    QEDIReg_t reg = valueChunk(0, ~0ull, ~0ull, 1);
    uint32_t count = 0;
    ASSERT_EQ(QEDI_STATUS_OK, view.QEDIRegWrite(1, &reg, &count, 0));
    EXPECT_EQ(1u, count);
    EXPECT_EQ(0u, storage.words[0]);
    EXPECT_EQ(0x2222u, storage.words[2]) << "the words past the register's 100 bits";
    EXPECT_EQ(0x3333u, storage.words[3]);
}

// A view that serves registers without functions of their own from one
// 128-bit storage, as a component's view does for compound registers.
struct WideView : QEDIBase
{
    using QEDIBase::QEDIBase;

    AccessFuncResult RegisterRead(uint32_t, uint64_t* words, int8_t) override
    {
        words[0] = 0x1111222233334444ull;
        words[1] = 0x5555666677778888ull;
        return QEDI_STATUS_OK;
    }
};

TEST(QEDIRegisterValues, NarrowMemberOfAWideStorageReadsOnlyItsBits)
{
    WideView view("cpu", nullptr);
    addPlain(view, "Pair", "G", 9, 128, nullptr);
    ASSERT_TRUE(view.AddRegister("Middle", 9, 32, QEDI_REGTYPE_HEX, "", 16, 0, nullptr, 0, nullptr));
    QEDIReg_t reg = chunk(1);
    ASSERT_EQ(QEDI_STATUS_OK, readOne(view, reg));
    EXPECT_EQ(0x22223333u, low64(reg));
    EXPECT_EQ(0u, high64(reg));
}

// A 16-bit storage that a register of 8 bits at bit 4 lives in.
struct HalfStorage
{
    uint16_t value = 0;

    static QEDIBase::AccessFuncResult read(void* user, void*, uint8_t* buffer, int8_t)
    {
        uint16_t value = static_cast<HalfStorage*>(user)->value;
        buffer[0] = static_cast<uint8_t>(value);
        buffer[1] = static_cast<uint8_t>(value >> 8);
        return QEDI_STATUS_OK;
    }
    static QEDIBase::AccessFuncResult write(void* user, void*, uint8_t* buffer, int8_t)
    {
        static_cast<HalfStorage*>(user)->value = static_cast<uint16_t>(buffer[0] | (buffer[1] << 8));
        return QEDI_STATUS_OK;
    }
};

TEST(QEDIRegisterValues, WriteAtLsbOffsetChangesOnlyItsBits)
{
    QEDIBase view("cpu", nullptr);
    HalfStorage storage;
    storage.value = 0xF00F;
    QEDIBase::RegisterEntry entry;
    entry.name = "Field";
    entry.groups = "G";
    entry.bitsWide = 8;
    entry.lsbOffset = 4;
    entry.readFunc = {&storage, &HalfStorage::read};
    entry.writeFunc = {&storage, &HalfStorage::write};
    ASSERT_TRUE(view.AddRegister(entry, nullptr));

    ASSERT_EQ(QEDI_STATUS_OK, writeOne(view, valueChunk(0, 0xFF)));
    EXPECT_EQ(0xFFFF, storage.value);
    storage.value = 0x0AB0;
    QEDIReg_t reg = chunk(0);
    readOne(view, reg);
    EXPECT_EQ(0xABu, low64(reg));
}

// A text served in 15-character pieces, as a string register's read
// function does for long texts.
struct PiecewiseText
{
    std::string text;

    static QEDIBase::AccessFuncResult read(void* user, void*, uint8_t* buffer, int8_t)
    {
        const std::string& text = static_cast<PiecewiseText*>(user)->text;
        size_t piece = buffer[15];
        size_t from = std::min(text.size(), piece * 15);
        std::string part = text.substr(from, 15);
        std::memcpy(buffer, part.data(), part.size());
        return QEDI_STATUS_OK;
    }
};

TEST(QEDIRegisterStrings, LongTextIsReadInPiecesAndServedInChunks)
{
    QEDIBase view("cpu", nullptr);
    PiecewiseText source{"ABCDEFGHIJKLMNOPQRST"};
    QEDIBase::RegisterEntry entry;
    entry.name = "Text";
    entry.groups = "G";
    entry.display = QEDI_REGTYPE_STRING;
    entry.bitsWide = 8;
    entry.readFunc = {&source, &PiecewiseText::read};
    view.AddRegister(entry, nullptr);

    QEDIReg_t regs[2] = {chunk(0, 0), chunk(0, 1)};
    uint32_t count = 0;
    ASSERT_EQ(QEDI_STATUS_OK, view.QEDIRegRead(2, regs, &count, 0));
    EXPECT_EQ(2u, count);
    EXPECT_EQ(0, std::memcmp(regs[0].bytes, "ABCDEFGHIJKLMNOP", 16));
    EXPECT_EQ(0, std::memcmp(regs[1].bytes, "QRST\0\0\0\0\0\0\0\0\0\0\0\0", 16));
}

TEST(QEDIRegisterStrings, WriteWaitsForTheLastChunk)
{
    QEDIBase view("cpu", nullptr);
    std::string text = "old";
    addPlain(view, "Text", "G", 0, 8, &text, QEDI_REGTYPE_STRING);

    QEDIReg_t first = chunk(0, 0);
    std::memcpy(first.bytes, "0123456789abcdef", 16);
    ASSERT_EQ(QEDI_STATUS_OK, writeOne(view, first));
    EXPECT_EQ("old", text);
    QEDIReg_t second = chunk(0, 1);
    std::memcpy(second.bytes, "xyz", 3);
    ASSERT_EQ(QEDI_STATUS_OK, writeOne(view, second));
    EXPECT_EQ("0123456789abcdefxyz", text);

    QEDIReg_t back = chunk(0, 1);
    readOne(view, back);
    EXPECT_EQ(0, std::memcmp(back.bytes, "xyz", 4));
}

TEST(QEDIRegisterAccess, AttributesRefuseAndCountTheRecordsBefore)
{
    QEDIBase view("cpu", nullptr);
    uint32_t a = 1, b = 2;
    addPlain(view, "A", "G", 0, 32, &a);
    addPlain(view, "RO", "G", 1, 32, &b, QEDI_REGTYPE_HEX, QEDI_REG_READ_ONLY);

    QEDIReg_t regs[3] = {chunk(0), chunk(1), chunk(0)};
    regs[1].attribute = QEDI_REG_WRITE_ONLY;
    uint32_t count = 9;
    EXPECT_EQ(QEDI_STATUS_PermissionDenied, view.QEDIRegRead(3, regs, &count, 0));
    EXPECT_EQ(1u, count);

    regs[1].attribute = 0;
    EXPECT_EQ(QEDI_STATUS_PermissionDenied, view.QEDIRegWrite(3, regs, &count, 0));
    EXPECT_EQ(1u, count);

    // An unknown register number ends the call early, reported by the count.
    QEDIReg_t unknown[2] = {chunk(0), chunk(50)};
    EXPECT_EQ(QEDI_STATUS_OK, view.QEDIRegRead(2, unknown, &count, 0));
    EXPECT_EQ(1u, count);
}

TEST(QEDIRegisterAccess, PcWriteRefreshesOncePerCall)
{
    FakeEngine engine;
    QEDIBase view("cpu", &engine);
    FakeComponent component(view);
    uint64_t pc = 0, r1 = 0;
    addPlain(view, "PC", "Core", 0, 64, &pc);
    addPlain(view, "R1", "Core", 1, 64, &r1);
    view.getTargetFeatures().nPCRegNum = 0;
    RecordingCallback debugger;
    auto flags = RecordingCallback::flags({QEDI_CB_Refresh});
    view.QEDIXfaceAddCallback(&debugger, flags.data());

    QEDIReg_t regs[2] = {valueChunk(0, 0x8000), valueChunk(1, 5)};
    uint32_t count = 0;
    ASSERT_EQ(QEDI_STATUS_OK, view.QEDIRegWrite(2, regs, &count, 0));
    EXPECT_EQ(2u, count);
    EXPECT_EQ(0x8000u, pc);
    EXPECT_EQ(0x8000u, view.QEDIGetPC());
    EXPECT_EQ(std::vector<std::string>{"refresh 2"}, debugger.log);
}

TEST(QEDIRegisterTables, InitFromTablesConsumesAccessRecordsOnlyForFlaggedEntries)
{
    QEDIBase view("cpu", nullptr);
    uint32_t a = 0x11, b = 0x22;
    QEDIBase::RegisterEntry entries[3];
    entries[0].name = "A";
    entries[0].groups = "G";
    entries[0].bitsWide = 32;
    entries[0].hasAccessFunctions = 1;
    entries[1].name = "PC_MEMSPACE";
    entries[1].groups = "G";
    entries[1].id = 1;
    entries[1].bitsWide = 32;
    entries[2].name = "B";
    entries[2].groups = "G";
    entries[2].id = 2;
    entries[2].bitsWide = 32;
    entries[2].hasAccessFunctions = 1;
    QEDIBase::RegisterAccessFunctions access[2];
    access[0].variable = &a;
    access[1].variable = &b;
    view.initFromTables(entries, 3, access, nullptr, 0, nullptr, 0);
    view.setRegistersComplete();

    QEDIReg_t reg = chunk(2);
    ASSERT_EQ(QEDI_STATUS_OK, readOne(view, reg));
    EXPECT_EQ(0x22u, low64(reg));
    EXPECT_EQ(3u, view.getRegisterCount());

    // Only the first call initialises.
    view.initFromTables(entries, 3, access, nullptr, 0, nullptr, 0);
    EXPECT_EQ(3u, view.getRegisterCount());
}

TEST(QEDIRegisterTables, OverwideRegisterIsRefused)
{
    QEDIBase view("cpu", nullptr);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(addPlain(view, "Huge", "G", 0, 4096, nullptr));
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(0u, view.getRegisterCount());
}

} // namespace
