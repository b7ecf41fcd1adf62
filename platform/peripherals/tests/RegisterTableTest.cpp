// The register table's walk: bus decode with each access kind and hook, the
// debug view's list, reset, checkpoints, and the trace of an access where no
// register is.
#include "platform/peripherals/BusPeripheral.h"

#include "Framework/Core/Services/CheckpointArrays.h"
#include "Framework/Core/Services/CheckpointInterface.h"
#include "Framework/Core/Services/SCXStreamInterface.h"
#include "Framework/Core/Services/tests/CheckpointTestSupport.h"
#include "platform/peripherals/tests/PlatformTestSupport.h"
#include "pv/BusSlave.h"
#include "pv/tests/TraceFieldLog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {
namespace {

using namespace platform_test;
using testing::ElementsAre;

class ParameterFilter_busslave_of_PVBusSlave_to_TableProbe : public BusSlaveSizeFilter
{
};

// A device with a register of every kind: a constant, a masked control with
// an after-write hook, write-1-to-clear and write-1-to-set registers of 8 and
// 16 bits, a write-only command, a counter computed on read, a FIFO whose
// writes a hook takes, a write-only clear register of the enables, a latch
// that keeps its value over reset, an array of four channel registers, a
// constant the debug view does not list, a register that only a power-on
// reset sets, and a window onto a table whose checkpoint keeps the window's
// base and the table in one object.
class Component__TableProbe : public BusPeripheral
{
public:
    Component__TableProbe(const char* name, scx::SimulationContext* context, const kq::Params& params)
        : BusPeripheral(name, context, params, type(), ReadRule::Any, WriteRule::Any)
    {
        // The saved registers give it a checkpoint.
        useRegisterTable(registers());
        construct();
    }

    static const ComponentType& type()
    {
        static const ComponentType probe(
            {"TableProbe",
             "Peripheral",
             "A register table probe",
             "1.0",
             "1.0",
             "",
             false,
             {},
             {{"busslave", &pv::PVBusSlave_GetFactory,
               &newFilter<ParameterFilter_busslave_of_PVBusSlave_to_TableProbe>}}});
        return probe;
    }

    static const RegisterTable& registers()
    {
        using Probe = Component__TableProbe;
        static const RegisterTable table({
            registerRow("ID", 0x00, "Identity").readOnly().resetTo(0x5A),
            registerRow("CTRL", 0x04, "Control")
                .readWrite(0x0F)
                .resetTo(0x3)
                .stored<&Probe::control>()
                .checkpoint("control")
                .afterWrite<&Probe::controlWritten>(),
            registerRow("STATUS", 0x08, "Status").writeOneToClear(0xF0).resetTo(0xF1).bits(8).stored<&Probe::status>()
                .checkpoint("status"),
            registerRow("ENABLE", 0x0C, "Enable").writeOneToSet(0xFF00).bits(16).stored<&Probe::enable>().checkpoint(
                "enable"),
            registerRow("COMMAND", 0x10, "Command").writeOnly().stored<&Probe::command>().notSaved("a command"),
            registerRow("READS", 0x14, "Reads so far").readOnly().onRead<&Probe::countRead>(),
            registerRow("FIFO", 0x18, "FIFO").readWrite(0xFF).listedAs(eslapi::QEDI_REG_WRITE_ONLY).onWrite<&Probe::push>(),
            registerRow("ENABLE_CLR", 0x1C, "Enable clear").writeOnlyOneToClear().bits(16).stored<&Probe::enable>(),
            registerRow("LATCH", 0x20, "Latch").readWrite().stored<&Probe::latch>().keptOverReset().checkpoint("latch"),
            registerRow("CH%uADDR", 0x100, "Channel %u address")
                .readWrite()
                .array(4, 0x10)
                .resetTo(0x1000)
                .stored<&Probe::channelAddress>()
                .checkpoint("channel_address"),
            registerRow("REVISION", 0xFFC).readOnly().resetTo(7).unlisted(),
            registerRow("RETAINED", 0x30)
                .readWrite()
                .resetTo(1)
                .keptOverWarmReset()
                .stored<&Probe::retained>()
                .checkpoint("retained"),
            registerRow("WINDOW_BASE", 0x34).readWrite().stored<&Probe::windowBase>().checkpoint("window.base"),
            registerRow("WINDOW", 0x38)
                .readWrite()
                .onRead<&Probe::readWindow>()
                .checkpointWith<&Probe::serializeTable>("window.table"),
        });
        return table;
    }

    void controlWritten(uint32_t previous) { journal.push_back("control was " + std::to_string(previous)); }
    uint32_t countRead() { return ++reads; }
    void push(uint32_t value) { fifo.push_back(value); }
    uint32_t readWindow() { return table[windowBase % 3]; }
    void serializeTable(cp::SerializationInterface& state, const char* key)
    {
        cp::serializeArray(state, key, table);
        journal.push_back(std::string(state.is_saving() ? "saved " : "restored ") + key);
    }

    uint32_t control = 0;
    uint8_t status = 0;
    uint16_t enable = 0;
    uint32_t command = 0;
    uint32_t latch = 0;
    uint32_t channelAddress[4] = {};
    uint32_t retained = 0;
    uint32_t windowBase = 0;
    uint32_t table[3] = {};
    uint32_t reads = 0;
    std::vector<uint32_t> fifo;
    std::vector<std::string> journal;

protected:
    void setSubInstanceParameters(uint32_t, kq::Params& subParams) override
    {
        subParams["size"].setUInt64(0x1000);
    }
    void publishPorts() override { publishPort("pvbus", pvbus); }
    void wirePorts() override { connectBusSlave(0, pvbus); }

private:
    pv::Bus pvbus;
};

kq::ComponentFactory* TableProbe_GetFactory()
{
    return newGeneratedFactory<Component__TableProbe>();
}

class RegisterTableTest : public testing::Test
{
protected:
    RegisterTableTest()
    {
        probe = make<Component__TableProbe>(&TableProbe_GetFactory, &simulation, kq::Params(), "board:probe");
        parent.reset(new Parent(*probe));
        bus.reset(new BusDriver(&simulation, *probe->findPort("pvbus")));
        parent->start();
    }

    kq_test::TestSimulation simulation;
    std::unique_ptr<Component__TableProbe> probe;
    std::unique_ptr<Parent> parent;
    std::unique_ptr<BusDriver> bus;
};

struct AccessCase
{
    const char* what;
    uint32_t offset;
    uint32_t written;
    uint32_t read;
};

TEST_F(RegisterTableTest, EachAccessKindStoresWhatItsWritableBitsLetThrough)
{
    const AccessCase cases[] = {
        {"a constant ignores writes", 0x00, 0xFFFFFFFF, 0x5A},
        {"read-write keeps the bits outside its mask", 0x04, 0xFFFFFFFC, 0x0C},
        {"write-1-to-clear clears the writable ones written", 0x08, 0x31, 0xC1},
        {"write-1-to-set sets the writable ones written", 0x0C, 0x0301, 0x0300},
        {"write-only reads 0", 0x10, 0x77, 0},
        {"write-only-1-to-clear reads 0", 0x1C, 0x0100, 0},
        {"and clears the ones written of its storage", 0x0C, 0, 0x0200},
        {"an array element is a register of its own", 0x120, 0xABCD, 0xABCD},
        {"an unlisted constant still decodes", 0xFFC, 0, 7},
    };
    for (const AccessCase& c : cases) {
        bus->write(c.offset, c.written);
        EXPECT_EQ(c.read, bus->read(c.offset)) << c.what;
    }
    EXPECT_EQ(0x77u, probe->command);
    EXPECT_THAT(probe->channelAddress, ElementsAre(0x1000, 0x1000, 0xABCD, 0x1000));
}

TEST_F(RegisterTableTest, HooksRunInsteadOfOrAfterTheStore)
{
    bus->write(0x04, 0x5);
    bus->write(0x04, 0x6);
    EXPECT_THAT(probe->journal, ElementsAre("control was 3", "control was 5"));

    // The write hook gets the writable bits, and nothing is stored.
    bus->write(0x18, 0x1234);
    EXPECT_THAT(probe->fifo, ElementsAre(0x34));
    EXPECT_EQ(0u, bus->read(0x18));

    EXPECT_EQ(1u, bus->read(0x14));
    EXPECT_EQ(2u, bus->read(0x14));
}

TEST_F(RegisterTableTest, ResetRestoresEveryStoredRegisterButThoseKeptOverIt)
{
    probe->control = 0xF;
    probe->status = 0;
    probe->enable = 0xFFFF;
    probe->command = 9;
    probe->channelAddress[3] = 9;
    probe->latch = 9;
    probe->reads = 9;
    parent->port.reset(0);
    EXPECT_EQ(0x3u, probe->control);
    EXPECT_EQ(0xF1u, probe->status);
    EXPECT_EQ(0u, probe->enable);
    EXPECT_EQ(0u, probe->command);
    EXPECT_THAT(probe->channelAddress, ElementsAre(0x1000, 0x1000, 0x1000, 0x1000));
    EXPECT_EQ(9u, probe->latch);
    // Not a register's storage.
    EXPECT_EQ(9u, probe->reads);
}

TEST_F(RegisterTableTest, TheDebugViewListsTheListedRowsWithTheirElements)
{
    std::vector<std::string> listed;
    for (const DebugRegister& entry : probe->registerMap()) {
        char text[128];
        std::snprintf(text, sizeof text, "%s 0x%X %u %u %s", entry.name, entry.id, entry.bitsWide, entry.attribute,
                      entry.storage ? "stored" : "-");
        listed.push_back(text);
    }
    const std::string rw = std::to_string(eslapi::QEDI_REG_READ_WRITE);
    const std::string ro = std::to_string(eslapi::QEDI_REG_READ_ONLY);
    const std::string wo = std::to_string(eslapi::QEDI_REG_WRITE_ONLY);
    EXPECT_THAT(listed, ElementsAre("ID 0x0 32 " + ro + " -", "CTRL 0x4 32 " + rw + " stored",
                                    "STATUS 0x8 8 " + rw + " stored", "ENABLE 0xC 16 " + rw + " stored",
                                    "COMMAND 0x10 32 " + wo + " -", "READS 0x14 32 " + ro + " -",
                                    "FIFO 0x18 32 " + wo + " -", "ENABLE_CLR 0x1C 16 " + wo + " -",
                                    "LATCH 0x20 32 " + rw + " stored", "CH0ADDR 0x100 32 " + rw + " stored",
                                    "CH1ADDR 0x110 32 " + rw + " stored", "CH2ADDR 0x120 32 " + rw + " stored",
                                    "CH3ADDR 0x130 32 " + rw + " stored", "RETAINED 0x30 32 " + rw + " stored",
                                    "WINDOW_BASE 0x34 32 " + rw + " stored", "WINDOW 0x38 32 " + rw + " -"));

    // A debugger's access has the bus's side effects.
    kq::QEDIBase& view = *probe->getDebugView();
    EXPECT_EQ(1u, debugRead(view, "READS"));
    EXPECT_EQ(eslapi::QEDI_STATUS_OK, debugWrite(view, "CH1ADDR", 0x2000));
    EXPECT_EQ(0x2000u, probe->channelAddress[1]);
}

TEST_F(RegisterTableTest, ABlockIsListedElementByElementNumberedFromItsFirst)
{
    const RegisterTable table(
        {registerRow("MODE", 0x00)},
        registerBlock(2, 0x20, {registerRow("T%uLOAD", 0x10), registerRow("T%uVALUE", 0x14).readOnly()}, 1));
    RegisterFile file(*probe, table);
    std::vector<DebugRegister> listed;
    file.describe(listed, 0x1000);
    std::vector<std::string> names;
    for (const DebugRegister& entry : listed) {
        char text[64];
        std::snprintf(text, sizeof text, "%s 0x%X", entry.name, entry.id);
        names.push_back(text);
    }
    EXPECT_THAT(names, ElementsAre("MODE 0x1000", "T1LOAD 0x1010", "T1VALUE 0x1014", "T2LOAD 0x1030",
                                   "T2VALUE 0x1034"));
    const RegisterTable::Slot* slot = table.decode(0x34);
    ASSERT_NE(nullptr, slot);
    EXPECT_EQ(2u, slot->row);
    EXPECT_EQ(1u, slot->element);
}

TEST_F(RegisterTableTest, BindingTheTableStartsTheRegistersAtTheirPowerOnResetValues)
{
    // Neither initialised nor reset: what it holds comes from its table.
    auto fresh = make<Component__TableProbe>(&TableProbe_GetFactory, &simulation, kq::Params(), "board:fresh");
    EXPECT_EQ(0x3u, fresh->control);
    EXPECT_EQ(0xF1u, fresh->status);
    EXPECT_THAT(fresh->channelAddress, ElementsAre(0x1000, 0x1000, 0x1000, 0x1000));
    EXPECT_EQ(1u, fresh->retained) << "a power-on reset sets it";
}

TEST_F(RegisterTableTest, AWarmResetKeepsTheRegistersThatOnlyAPowerOnResetSets)
{
    probe->retained = 9;
    probe->control = 0xF;
    parent->port.reset(1);
    EXPECT_EQ(9u, probe->retained);
    EXPECT_EQ(0x3u, probe->control) << "the others reset at every level";
    parent->port.reset(0);
    EXPECT_EQ(1u, probe->retained);
}

TEST_F(RegisterTableTest, AnArraysElementsTakeTheirNumberInNameAndDescription)
{
    std::vector<std::string> channels;
    for (const DebugRegister& entry : probe->registerMap()) {
        if (std::string(entry.name).compare(0, 2, "CH") == 0)
            channels.push_back(std::string(entry.name) + ": " + entry.description);
    }
    EXPECT_THAT(channels, ElementsAre("CH0ADDR: Channel 0 address", "CH1ADDR: Channel 1 address",
                                      "CH2ADDR: Channel 2 address", "CH3ADDR: Channel 3 address"));
}

// A checkpoint key "object.key" puts the value in the object; a hook saves
// and restores, under the row's key, what the register is the window of.
TEST_F(RegisterTableTest, KeysOfAnObjectShareItAndAHookKeepsWhatTheRegisterShows)
{
    bus->write(0x34, 4);
    probe->table[1] = 0x77;
    EXPECT_EQ(0x77u, bus->read(0x38));
    checkpoint_test::ScratchDirectory directory;
    scx::SCXStreamInterface saving(directory.path(), "board.probe");
    ASSERT_TRUE(checkpointOf(*probe).save(&saving));
    const std::string saved = directory.read("board.probe-state");
    EXPECT_NE(std::string::npos, saved.find("\"window\" : {\n        \"base\" : 4,\n        \"table\" : [0, 119, 0]\n"))
        << saved;

    parent->port.reset(0);
    probe->table[1] = 0;
    scx::SCXStreamInterface restoring(directory.path(), "board.probe");
    ASSERT_TRUE(checkpointOf(*probe).restore(&restoring));
    EXPECT_EQ(0x77u, bus->read(0x38));
    EXPECT_THAT(probe->journal, ElementsAre("saved table", "restored table"));
}

TEST_F(RegisterTableTest, ACheckpointCarriesTheKeyedRegisters)
{
    bus->write(0x04, 0x9);
    bus->write(0x08, 0x10);
    bus->write(0x0C, 0x0100);
    bus->write(0x130, 0x44);
    checkpoint_test::ScratchDirectory directory;
    scx::SCXStreamInterface saving(directory.path(), "board.probe");
    ASSERT_TRUE(checkpointOf(*probe).save(&saving));
    const std::string saved = directory.read("board.probe-state");
    for (const char* field : {"\"control\" : 9", "\"status\" : 225", "\"enable\" : 256"})
        EXPECT_NE(std::string::npos, saved.find(field)) << field << " in " << saved;
    EXPECT_NE(std::string::npos, saved.find("\"channel_address\" : [4096, 4096, 4096, 68]")) << saved;
    EXPECT_EQ(std::string::npos, saved.find("command")) << saved;
    // The tables are the whole state of a type without a serialize of its own.
    EXPECT_TRUE(parent->messages.empty());

    parent->port.reset(0);
    scx::SCXStreamInterface restoring(directory.path(), "board.probe");
    ASSERT_TRUE(checkpointOf(*probe).restore(&restoring));
    EXPECT_EQ(0x9u, probe->control);
    EXPECT_EQ(0xE1u, probe->status);
    EXPECT_EQ(0x0100u, probe->enable);
    EXPECT_EQ(0x44u, probe->channelAddress[3]);
}

struct RefusedTable
{
    const char* what;
    std::vector<RegisterRow> rows;
    const char* message;
};

// Each is a mistake in a device's description that would otherwise show only
// at run time, if at all: a register that a later row hides, one that the
// word decode never reaches, one that a checkpoint silently leaves behind.
TEST(RegisterTableRefusal, ATableRefusesRowsThatOverlapOrThatTheBusCannotReachOrThatAreNotSaved)
{
    using Probe = Component__TableProbe;
    const RefusedTable cases[] = {
        {"two rows at one offset",
         {registerRow("A", 0x10), registerRow("B", 0x10)},
         "register B at 0x10 overlaps A"},
        {"an array over a later row",
         {registerRow("C%u", 0x0).array(4, 4), registerRow("D", 0x8)},
         "register D at 0x8 overlaps C%u"},
        {"an offset within a word", {registerRow("E", 0x6)}, "register E at 0x6 is not at a word's offset"},
        {"an array's stride within a word",
         {registerRow("F%u", 0x0).array(2, 2)},
         "register F%u at 0x2 is not at a word's offset"},
        {"a stored register without a key",
         {registerRow("G", 0x0).stored<&Probe::latch>()},
         "register G at 0x0 is stored but neither saved nor says why not"},
        {"a clear register whose storage nothing saves",
         {registerRow("H", 0x0).writeOnlyOneToClear().stored<&Probe::latch>()},
         "register H at 0x0 is stored but neither saved nor says why not"},
    };
    for (const RefusedTable& c : cases) {
        try {
            RegisterTable table(c.rows);
            ADD_FAILURE() << c.what << " was taken";
        } catch (const std::logic_error& refusal) {
            EXPECT_THAT(refusal.what(), testing::StartsWith(c.message)) << c.what;
        }
    }
}

TEST(RegisterTableRefusal, AStoredRegisterIsTakenWhenSavedWhenItsRowSaysWhyNotOrWhenItActsOnASavedOne)
{
    using Probe = Component__TableProbe;
    const RegisterTable saved({registerRow("A", 0x0).stored<&Probe::latch>().checkpoint("a")});
    EXPECT_TRUE(saved.savesRegisters());
    const RegisterTable unsaved({registerRow("B", 0x0).stored<&Probe::latch>().notSaved("a command")});
    EXPECT_FALSE(unsaved.savesRegisters());
    const RegisterTable clearing({registerRow("SET", 0x0).writeOnlyOneToSet().stored<&Probe::latch>().checkpoint("c"),
                                  registerRow("CLR", 0x4).writeOnlyOneToClear().stored<&Probe::latch>()});
    EXPECT_TRUE(clearing.savesRegisters());
}

TEST_F(RegisterTableTest, AGuestAccessWhereNoRegisterIsIsTracedWithDeviceOffsetAndWidth)
{
    kq::ComponentTrace& trace = probe->getDebugView()->getComponentTrace();
    XTV::v1::TraceSource* source = trace.GetTraceSource("UnmappedRegisterAccess");
    ASSERT_NE(nullptr, source);
    pv::testing::FieldLog device(source, "DEVICE"), isRead(source, "READ"), offset(source, "OFFSET"),
        width(source, "WIDTH");

    EXPECT_EQ(0u, bus->read(0x24));
    bus->write(0x06, 1);
    uint16_t half = 0;
    EXPECT_TRUE(bus->generator->read16(0x200, half));
    EXPECT_EQ(0u, half);
    // A debugger's access is not the guest's.
    uint32_t word = 0;
    EXPECT_TRUE(bus->generator->read32(0x24, word, 1));

    // The text field carries its terminator.
    EXPECT_THAT(device.texts, ElementsAre(std::string("board.probe", 12), std::string("board.probe", 12),
                                          std::string("board.probe", 12)));
    EXPECT_THAT(isRead.values, ElementsAre(1, 0, 1));
    EXPECT_THAT(offset.values, ElementsAre(0x24, 0x06, 0x200));
    EXPECT_THAT(width.values, ElementsAre(4, 4, 2));
}

} // namespace
} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
