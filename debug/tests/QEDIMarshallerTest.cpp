// The bytes of QEDI records at each protocol version: what an older peer
// gets less of, texts cut at their bounds, and every record read back as it
// was written.
#include "debug/qedi/server/QEDICallMarshaller.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace eslapi;

const uint32_t versions[] = {QEDI_VERSION_2_0, QEDI_VERSION_3_0, QEDI_VERSION_6_0, QEDI_VERSION_7_0, QEDI_VERSION_7_1};

template <class Record>
std::vector<uint8_t> encoded(uint32_t version, const Record& record)
{
    QEDICallMarshaller marshaller;
    marshaller.setVersion(version);
    std::vector<uint8_t> bytes;
    WireWriter out(bytes);
    marshaller.put(out, record);
    return bytes;
}

TEST(QEDIMarshaller, FieldsThatOlderPeersDoNotGet)
{
    QEDIReg_t reg;
    QEDIBptRequest_t request;
    QEDITargetFeatures_t features;
    QEDIMemSpaceInfo_t space;
    QEDIParameterInfo_t parameter;
    QEDICacheInfo_t cache;
    QEDINamedFlagsEntry_t flags;
    QEDINamedValueEntry_t named;
    QEDISimulationDesc_t simulation;
    // Sizes with empty texts: each version adds what it adds.
    const struct
    {
        uint32_t version;
        size_t reg, request, features, space, parameter, cache, flags, named, simulation;
    } rows[] = {
        {QEDI_VERSION_2_0, 20, 4 + 4 + 4 + 4 + 256, 2 + 4 + 2 + 32 + 28, 2 + 16 + 4, 0, 0, 0, 0, 0},
        {QEDI_VERSION_3_0, 21, 4 + 4 + 8 + 4 + 256 + 12, 2 + 4 + 2 + 32 + 28, 2 + 16 + 8 + 8 + 4 + 1, 0, 7, 0, 0, 0},
        {QEDI_VERSION_6_0, 27, 4 + 4 + 8 + 8 + 4 + 1024 + 1 + 20 + 12 + 1 + 4, 2 + 4 + 2 + 28 + 6,
         2 + 16 + 8 + 8 + 4 + 4 + 2, 4 + 1 + 4 + 1 + 4 + 24 + 1, 7, 4 + 1 + 2, 4 + 1 + 4, 0},
        {QEDI_VERSION_7_0, 27, 4 + 4 + 8 + 8 + 4 + 1024 + 1 + 24 + 12 + 1 + 4, 2 + 4 + 2 + 28 + 6 + 5 + 2 + 1,
         2 + 16 + 8 + 8 + 4 + 4 + 2 + 8, 4 + 1 + 4 + 1 + 4 + 24 + 1, 7, 4 + 1 + 2, 4 + 1 + 4, 4 + 1 + 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.version);
        EXPECT_EQ(row.reg, encoded(row.version, reg).size());
        EXPECT_EQ(row.request, encoded(row.version, request).size());
        EXPECT_EQ(row.features, encoded(row.version, features).size());
        EXPECT_EQ(row.space, encoded(row.version, space).size());
        EXPECT_EQ(row.parameter, encoded(row.version, parameter).size());
        EXPECT_EQ(row.cache, encoded(row.version, cache).size());
        EXPECT_EQ(row.flags, encoded(row.version, flags).size());
        EXPECT_EQ(row.named, encoded(row.version, named).size());
        EXPECT_EQ(row.simulation, encoded(row.version, simulation).size());
    }
}

TEST(QEDIMarshaller, AddressesShrinkOnlyForTheOldestPeer)
{
    std::vector<uint8_t> old = encoded(QEDI_VERSION_2_0, QEDIAddr_t(1, 0x1FFFFFFFFull));
    EXPECT_EQ((std::vector<uint8_t>{1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}), old);
    QEDICallMarshaller marshaller;
    WireReader in(old.data(), old.size());
    QEDIAddr_t back;
    marshaller.get(in, back);
    EXPECT_EQ(0xFFFFFFFFull, back.addr) << "the upper half is zero";
    EXPECT_EQ(12u, encoded(QEDI_VERSION_3_0, QEDIAddr_t(1, 2)).size());
}

TEST(QEDIMarshaller, ShortTextsAreCutAtTheBoundOfTheVersion)
{
    const std::string longName(100, 'n');
    QEDITargetInfo_t info(1, longName.c_str(), "core", "", "", "", 0, false, 0, "", 0, "", false);
    for (uint32_t version : {QEDI_VERSION_6_0, QEDI_VERSION_7_0}) {
        QEDICallMarshaller marshaller;
        EXPECT_EQ(version < QEDI_VERSION_7_0 ? 64u : 1024u, marshaller.setVersion(version));
        std::vector<uint8_t> bytes = encoded(version, info);
        WireReader in(bytes.data(), bytes.size());
        QEDITargetInfo_t back;
        marshaller.get(in, back);
        ASSERT_TRUE(in.ok());
        EXPECT_EQ(version < QEDI_VERSION_7_0 ? longName.substr(0, 63) : longName, back.targetName);
    }
}

TEST(QEDIMarshaller, GroupNameOfTheFullBoundTravelsWithoutItsTerminator)
{
    const std::string name(64, 'g');
    QEDIRegGroup_t group(3, "d", 2, name.c_str(), 0x5A);
    std::vector<uint8_t> bytes = encoded(QEDI_VERSION_6_0, group);
    EXPECT_EQ(4 + 2 + 4 + 64 + 1, bytes.size());
    QEDICallMarshaller marshaller;
    marshaller.setVersion(QEDI_VERSION_6_0);
    WireReader in(bytes.data(), bytes.size());
    QEDIRegGroup_t back;
    marshaller.get(in, back);
    EXPECT_TRUE(in.ok());
    EXPECT_EQ(name, back.name);
    EXPECT_EQ(0x5A, back.groupFlag);
}

TEST(QEDIMarshaller, EveryRecordReadsBackAsWritten)
{
    const char* symbolNames[] = {"off", "on"};
    for (uint32_t version : versions) {
        SCOPED_TRACE(version);
        QEDICallMarshaller marshaller;
        marshaller.setVersion(version);
        std::vector<uint8_t> bytes;
        WireWriter out(bytes);
        QEDIBptRequest_t request;
        request.address.location = QEDIAddr_t(2, 0x8000);
        request.enabled = 1;
        copyQEDIText(request.conditions, "x > 1");
        request.type = QEDI_BPT_MEMORY;
        request.triggerType = QEDI_BPT_TRIGGER_ON_WRITE;
        // Any value of the 32-bit flag, not only 0 and 1.
        request.continueExecution = 2;
        QEDIRegInfo_t reg("MODE", "the mode", 9, 2, 0, QEDIRegDetails_t{QEDI_REGTYPE_Compound, 2},
                          QEDI_REGTYPE_SYMBOL, QEDIRegSymbols_t{2, symbolNames}, "", 1, 2, true, false, 0,
                          QEDI_REG_READ_ONLY, 9);
        QEDIReg_t value;
        value.regNumber = 4;
        value.bytes[0] = 0x2A;
        value.isUndefined = true;
        QEDIException_t exception;
        exception.number = 3;
        copyQEDIText(exception.name, "HardFault");
        exception.vector = QEDIAddr_t(0, 0xC);
        // Names beyond the short bound of the older versions, and a text
        // beyond what the copy keeps.
        const std::string longName(100, 'n');
        const std::string longText(1500, 't');
        QEDINamedFlagsEntry_t flags;
        flags.number = 5;
        copyQEDIText(flags.name, longName.c_str());
        flags.second = true;
        QEDINamedValueEntry_t named;
        named.number = 6;
        copyQEDIText(named.name, "count");
        named.value = 0xC0FFEE;
        QEDISimulationDesc_t simulation;
        simulation.id = 7;
        copyQEDIText(simulation.name, longName.c_str());
        copyQEDIText(simulation.description, "the board");
        const QEDIPipeStageField_t field{8, 9};
        marshaller.put(out, request);
        marshaller.put(out, reg);
        marshaller.put(out, value);
        marshaller.put(out, exception);
        marshaller.put(out, flags);
        marshaller.put(out, named);
        marshaller.put(out, simulation);
        // The pipe-stage field of any version and the gated text have no
        // encoder of their own: their forms are two words and a short text.
        out.u32(field.pipeStageId);
        out.u32(field.registerId);
        if (version >= QEDI_VERSION_6_0)
            marshaller.putShortText(out, longName.c_str());
        out.text(longText, longText.size() + 1);

        WireReader in(bytes.data(), bytes.size());
        QEDIBptRequest_t requestBack;
        QEDIRegInfo_t regBack;
        QEDIReg_t valueBack;
        QEDIException_t exceptionBack;
        QEDINamedFlagsEntry_t flagsBack;
        QEDINamedValueEntry_t namedBack;
        QEDISimulationDesc_t simulationBack;
        QEDIPipeStageField_t fieldBack;
        char gated[QEDI_TEXT_SIZE] = "untouched";
        QEDIRegSymbolStore symbols;
        marshaller.get(in, requestBack);
        marshaller.get(in, regBack, symbols);
        marshaller.get(in, valueBack);
        marshaller.get(in, exceptionBack);
        marshaller.get(in, flagsBack);
        marshaller.get(in, namedBack);
        marshaller.get(in, simulationBack);
        marshaller.getPipeStageFieldOfAnyVersion(in, fieldBack);
        marshaller.getShortTextFrom(in, QEDI_VERSION_6_0, gated);
        const std::string copied = marshaller.getTextCopy(in);
        ASSERT_TRUE(in.ok());
        EXPECT_EQ(0u, in.remaining());
        const std::string shortName = longName.substr(0, version >= QEDI_VERSION_7_0 ? 100 : 63);
        const bool from6 = version >= QEDI_VERSION_6_0;
        EXPECT_EQ(from6 ? 5u : 0u, flagsBack.number);
        EXPECT_EQ(from6 ? shortName : "", flagsBack.name);
        EXPECT_FALSE(flagsBack.first);
        EXPECT_EQ(from6, flagsBack.second);
        EXPECT_EQ(from6 ? 0xC0FFEEu : 0u, namedBack.value);
        EXPECT_STREQ(from6 ? "count" : "", namedBack.name);
        const bool from7 = version >= QEDI_VERSION_7_0;
        EXPECT_EQ(from7 ? 7u : 0u, simulationBack.id);
        EXPECT_EQ(from7 ? shortName : "", simulationBack.name);
        EXPECT_STREQ(from7 ? "the board" : "", simulationBack.description);
        EXPECT_EQ(8u, fieldBack.pipeStageId);
        EXPECT_EQ(9u, fieldBack.registerId);
        EXPECT_EQ(from6 ? shortName : "untouched", gated);
        EXPECT_EQ(longText.substr(0, 1000), copied);
        EXPECT_EQ(0x8000u, requestBack.address.location.addr);
        EXPECT_STREQ("x > 1", requestBack.conditions);
        EXPECT_EQ(version > QEDI_VERSION_2_0 ? uint32_t(QEDI_BPT_MEMORY) : 0u, requestBack.type);
        EXPECT_EQ(version >= QEDI_VERSION_6_0 ? 2u : 0u, requestBack.triggerType);
        EXPECT_EQ(version >= QEDI_VERSION_6_0 ? 2u : 0u, requestBack.continueExecution);
        EXPECT_STREQ("MODE", regBack.name);
        EXPECT_EQ(2u, regBack.details.count);
        ASSERT_EQ(version > QEDI_VERSION_2_0 ? 2u : 0u, regBack.symbols.numSymbols);
        if (regBack.symbols.numSymbols) {
            EXPECT_STREQ("on", regBack.symbols.symbolNames[1]);
        }
        EXPECT_EQ(0x2A, valueBack.bytes[0]);
        EXPECT_EQ(version > QEDI_VERSION_2_0, valueBack.isUndefined);
        EXPECT_STREQ("HardFault", exceptionBack.name);
        EXPECT_EQ(0xCu, exceptionBack.vector.addr);
    }
}

TEST(QEDIMarshaller, ProfilingRecordsAtEachVersion)
{
    QEDIProfileSetup_t setup{1, 2, 3, 0x100000004ull, 5};
    QEDIProfileTraceEntry_t traces[] = {{0, 7, 0x2000}, {1, 8, 0}, {9, 0, 0}};
    QEDIProfileRegAccess_t regAccess{4, 10, 0x1000000000ull};
    QEDIProfileMemAccess_t memAccess{0x20000000ull, 11, 12};
    QEDIProfileInstructionResult_t result;
    result.instructionNumber = 13;
    copyQEDIText(result.firstText, "add");
    copyQEDIText(result.secondText, "r0, r1");
    result.frequency = 14;
    // The accesses and instruction results carry nothing before 6.0.
    const struct
    {
        uint32_t version;
        size_t setup, traceWithAddress, regAccess, memAccess, result;
    } rows[] = {
        {QEDI_VERSION_2_0, 20, 12, 0, 0, 0},
        {QEDI_VERSION_3_0, 28, 16, 0, 0, 0},
        {QEDI_VERSION_6_0, 28, 16, 20, 24, 4 + 4 + 7 + 8},
        {QEDI_VERSION_7_1, 28, 16, 20, 24, 4 + 4 + 7 + 8},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.version);
        EXPECT_EQ(row.setup, encoded(row.version, setup).size());
        EXPECT_EQ(row.traceWithAddress, encoded(row.version, traces[0]).size());
        EXPECT_EQ(8u, encoded(row.version, traces[1]).size());
        EXPECT_EQ(4u, encoded(row.version, traces[2]).size());
        EXPECT_EQ(row.regAccess, encoded(row.version, regAccess).size());
        EXPECT_EQ(row.memAccess, encoded(row.version, memAccess).size());
        EXPECT_EQ(row.result, encoded(row.version, result).size());

        QEDICallMarshaller marshaller;
        marshaller.setVersion(row.version);
        std::vector<uint8_t> bytes;
        WireWriter out(bytes);
        marshaller.put(out, setup);
        for (const QEDIProfileTraceEntry_t& trace : traces)
            marshaller.put(out, trace);
        marshaller.put(out, regAccess);
        marshaller.put(out, memAccess);
        marshaller.put(out, result);
        WireReader in(bytes.data(), bytes.size());
        QEDIProfileSetup_t setupBack;
        QEDIProfileTraceEntry_t tracesBack[3];
        QEDIProfileRegAccess_t regBack;
        QEDIProfileMemAccess_t memBack;
        QEDIProfileInstructionResult_t resultBack;
        marshaller.get(in, setupBack);
        for (QEDIProfileTraceEntry_t& trace : tracesBack)
            marshaller.get(in, trace);
        marshaller.get(in, regBack);
        marshaller.get(in, memBack);
        marshaller.get(in, resultBack);
        ASSERT_TRUE(in.ok());
        EXPECT_EQ(0u, in.remaining());
        EXPECT_EQ(row.version == QEDI_VERSION_2_0 ? 4u : 0x100000004ull, setupBack.fourth);
        EXPECT_EQ(5u, setupBack.fifth);
        EXPECT_EQ(0x2000u, tracesBack[0].address);
        EXPECT_EQ(8u, tracesBack[1].number);
        EXPECT_EQ(9u, tracesBack[2].kind);
        const bool from6 = row.version >= QEDI_VERSION_6_0;
        EXPECT_EQ(from6 ? 0x1000000000ull : 0u, regBack.second);
        EXPECT_EQ(from6 ? 0x20000000ull : 0u, memBack.location);
        EXPECT_EQ(from6 ? 12u : 0u, memBack.second);
        EXPECT_STREQ(from6 ? "r0, r1" : "", resultBack.secondText);
        EXPECT_EQ(from6 ? 14u : 0u, resultBack.frequency);
    }
}

TEST(QEDIMarshaller, ShortOrUnterminatedMessagesFailTheReader)
{
    QEDICallMarshaller marshaller;
    marshaller.setVersion(QEDI_VERSION_7_0);
    std::vector<uint8_t> bytes = encoded(QEDI_VERSION_7_0, QEDITargetInfo_t(1, "Core", "c", "", "", "", 0, false, 0,
                                                                           "", 0, "", false));
    for (size_t cut : {size_t(0), size_t(3), size_t(6), bytes.size() - 1}) {
        WireReader in(bytes.data(), cut);
        QEDITargetInfo_t back;
        marshaller.get(in, back);
        EXPECT_FALSE(in.ok()) << cut;
    }
    // A symbol count far beyond the message is refused before anything is made.
    std::vector<uint8_t> lie;
    WireWriter out(lie);
    out.text("R", 2, 2);
    out.text("", 1, 1);
    for (uint32_t word : {0u, 0u, 0u, 0u, uint32_t(QEDI_REGTYPE_SYMBOL), 0xFFFFFFFFu})
        out.u32(word);
    WireReader in(lie.data(), lie.size());
    QEDIRegInfo_t reg;
    QEDIRegSymbolStore symbols;
    marshaller.get(in, reg, symbols);
    EXPECT_FALSE(in.ok());
    EXPECT_EQ(0u, reg.symbols.numSymbols);

    // A text to copy whose NUL the message does not hold.
    const uint8_t unterminated[] = {'a', 'b'};
    WireReader cut(unterminated, sizeof unterminated);
    EXPECT_EQ("", marshaller.getTextCopy(cut));
    EXPECT_FALSE(cut.ok());
}

// A text bounded by 0 travels as its NUL alone, as the writer writes it, and
// the field after it is read where it is.
TEST(QEDIMarshaller, AnEmptyTextUnderABoundOfZeroIsItsNul)
{
    std::vector<uint8_t> bytes;
    WireWriter out(bytes);
    out.text("", 1, 0);
    out.u32(7);
    WireReader in(bytes.data(), bytes.size());
    EXPECT_EQ("", in.text(0));
    EXPECT_EQ(7u, in.u32());
    EXPECT_TRUE(in.ok());
}

TEST(QEDIMarshaller, NamesOfCallsAndCallbacks)
{
    QEDICallMarshaller marshaller;
    EXPECT_STREQ("OXDI_XFACE_ADDREF", marshaller.nameOf(0, 0));
    EXPECT_STREQ("Unknown Call", marshaller.nameOf(1, 150));
    EXPECT_STREQ("Unknown Call Type", marshaller.nameOf(4, 0));
    EXPECT_STREQ("QEDI_CB_AppliClose", marshaller.nameOf(2, 3));
    const uint8_t sequenced[] = {3, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 25, 0, 0, 0};
    EXPECT_STREQ("OXDI_MEM_READ", marshaller.nameOfMessage(sequenced, sizeof sequenced));
}

TEST(QEDIMarshaller, VersionAnnouncements)
{
    EXPECT_EQ(0x70000u, parseQEDIVersion("7.0"));
    EXPECT_EQ(0x70001u, parseQEDIVersion("7.1"));
    EXPECT_EQ(0x60000u, parseQEDIVersion("6"));
    EXPECT_EQ(0x20003u, parseQEDIVersion("2.3beta"));
    EXPECT_EQ(0u, parseQEDIVersion("x.y"));
    EXPECT_EQ(0x60000u, parseQEDIVersion("6.65536")) << "a minor number beyond 16 bits leaves the major as it is";
}

} // namespace
