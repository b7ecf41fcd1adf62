// Memory spaces of a debug view, the direct forms of memory access and their
// hand-over to the simulation thread.
#include "Framework/Core/Debug/QEDIBase.h"
#include "Framework/Core/Debug/SQEDI.h"
#include "Framework/Core/Debug/tests/QEDITestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

using namespace eslapi;
using namespace kq_testing;
using kq::QEDIBase;

// Byte-addressed storage behind one block, reachable through MAU functions.
struct Ram
{
    std::vector<uint8_t> bytes = std::vector<uint8_t>(64, 0);
    int calls = 0;
    QEDIBase::AccessFuncResult failAt = 0;

    static QEDIBase::AccessFuncResult read(void* user, uint32_t, uint32_t, uint64_t offset, uint32_t maus,
                                           uint64_t* values, int8_t, QEDIBase::MemAccessInfo*)
    {
        Ram& ram = *static_cast<Ram*>(user);
        ++ram.calls;
        for (uint32_t i = 0; i < maus; ++i)
            values[i] = ram.bytes[offset + i];
        return ram.failAt && ram.calls == static_cast<int>(ram.failAt) ? QEDI_STATUS_TargetBusy : QEDI_STATUS_OK;
    }
    static QEDIBase::AccessFuncResult write(void* user, uint32_t, uint32_t, uint64_t offset, uint32_t maus,
                                            uint64_t* values, int8_t, QEDIBase::MemAccessInfo*)
    {
        Ram& ram = *static_cast<Ram*>(user);
        ++ram.calls;
        for (uint32_t i = 0; i < maus; ++i)
            ram.bytes[offset + i] = static_cast<uint8_t>(values[i]);
        return QEDI_STATUS_OK;
    }
};

class QEDIMemory : public ::testing::Test
{
protected:
    QEDIMemory()
    {
        view.AddMemorySpace("Memory", "Main memory", 0, 8, 0xFFFF, true, 1, 0, 0, 0);
        uint32_t multiples[32] = {1, 2, 4};
        block = view.AddMemoryBlock(0, "RAM", "", 0xFFFF, 0x100, 64, 1, QEDI_MEM_ReadWrite, multiples, nullptr, 1, 0);
        block->readMAUs = {&ram, &Ram::read};
        block->writeMAUs = {&ram, &Ram::write};
        for (size_t i = 0; i < ram.bytes.size(); ++i)
            ram.bytes[i] = static_cast<uint8_t>(i);
        view.QEDIXfaceAddCallback(&debugger, refreshFlags.data());
    }

    static QEDIAddrComplete_t at(uint64_t addr, uint32_t space = 0)
    {
        QEDIAddrComplete_t address;
        address.location = QEDIAddr_t(space, addr);
        return address;
    }

    FakeEngine engine;
    QEDIBase view{"ram", &engine};
    Ram ram;
    QEDIBase::MemoryBlock* block = nullptr;
    RecordingCallback debugger;
    std::vector<char> refreshFlags = RecordingCallback::flags({QEDI_CB_Refresh});
};

TEST_F(QEDIMemory, SpacesAndBlocksAreDescribed)
{
    QEDIMemSpaceInfo_t space;
    uint32_t count = 0;
    ASSERT_EQ(QEDI_STATUS_OK, view.QEDIMemGetSpaces(0, 4, &count, &space));
    ASSERT_EQ(1u, count);
    EXPECT_STREQ("Memory", space.name);
    EXPECT_EQ(8u, space.bitsPerMau);
    EXPECT_EQ(1u, space.nrMemBlocks);
    EXPECT_EQ(1u, space.isProgramMemory);

    QEDIMemBlockInfo_t info;
    ASSERT_EQ(QEDI_STATUS_OK, view.QEDIMemGetBlocks(0, 0, 4, &count, &info));
    ASSERT_EQ(1u, count);
    EXPECT_EQ(0x100u, info.startAddr);
    EXPECT_EQ(0x13Fu, info.endAddr);
    EXPECT_EQ(4u, info.supportedMultiplesOfMAU[2]);
    EXPECT_EQ(QEDI_STATUS_OK, view.QEDIMemGetBlocks(0, 1, 4, &count, &info));
    EXPECT_EQ(0u, count);

    QEDITargetFeatures_t features;
    view.QEDIXfaceGetFeatures(&features);
    EXPECT_EQ(1u, features.nrMemSpaces);

    ::testing::internal::CaptureStderr();
    view.AddMemorySpace("Again", "", 0, 8, 0, false, 0, 0, 0, 0);
    EXPECT_EQ("QEDIBase::AddMemorySpace(): a memory space with id 0 already exists\n",
              ::testing::internal::GetCapturedStderr());
    EXPECT_EQ(nullptr, view.AddMemoryBlock(5, "X", "", 0, 0, 1, 0, 0, nullptr, nullptr, 0, 0));
}

TEST_F(QEDIMemory, ReadsAndWritesUnitsLittleEndian)
{
    uint8_t data[8] = {};
    uint32_t actual = 0;
    ASSERT_EQ(QEDI_STATUS_OK, view.QEDIMemRead(at(0x104), 2, 4, data, &actual, 0));
    EXPECT_EQ(2u, actual);
    EXPECT_EQ(4, data[0]);
    EXPECT_EQ(11, data[7]);

    const uint8_t values[2] = {0xAA, 0xBB};
    ASSERT_EQ(QEDI_STATUS_OK, view.QEDIMemWrite(at(0x110), 1, 2, values, &actual, 0));
    EXPECT_EQ(1u, actual);
    EXPECT_EQ(0xAA, ram.bytes[0x10]);
    EXPECT_EQ(0xBB, ram.bytes[0x11]);
    EXPECT_EQ(std::vector<std::string>{"refresh 1"}, debugger.log);
}

TEST_F(QEDIMemory, AccessStopsAtTheEndOfTheBlock)
{
    uint8_t data[10] = {};
    uint32_t actual = 0;
    EXPECT_EQ(QEDI_STATUS_OK, view.QEDIMemRead(at(0x13E), 10, 1, data, &actual, 0));
    EXPECT_EQ(2u, actual);
    EXPECT_EQ(QEDI_STATUS_GeneralError, view.QEDIMemWrite(at(0x13E), 10, 1, data, &actual, 0));
    EXPECT_EQ(2u, actual);
    EXPECT_TRUE(debugger.log.empty());
}

TEST_F(QEDIMemory, FailingUnitStopsTheReadUncounted)
{
    ram.failAt = 2;
    uint8_t data[4] = {};
    uint32_t actual = 0;
    EXPECT_EQ(QEDI_STATUS_TargetBusy, view.QEDIMemRead(at(0x100), 4, 1, data, &actual, 0));
    EXPECT_EQ(1u, actual);
    EXPECT_EQ(1, data[1]);
}

struct RefusedAccess
{
    const char* name;
    uint32_t space;
    uint64_t address;
    uint32_t unitSize;
    uint32_t readWrite;
    QEDIReturn_t read;
    QEDIReturn_t write;
};

void PrintTo(const RefusedAccess& access, std::ostream* out)
{
    *out << access.name;
}

class QEDIMemoryRefusals : public QEDIMemory, public ::testing::WithParamInterface<RefusedAccess>
{
};

TEST_P(QEDIMemoryRefusals, GiveTheirCodeAndTouchNothing)
{
    const RefusedAccess& access = GetParam();
    block->readWrite = access.readWrite;
    uint8_t data[16] = {};
    uint32_t actual = 7;
    EXPECT_EQ(access.read, view.QEDIMemRead(at(access.address, access.space), 1, access.unitSize, data, &actual, 0));
    EXPECT_EQ(0u, actual);
    EXPECT_EQ(access.write, view.QEDIMemWrite(at(access.address, access.space), 1, access.unitSize, data, &actual, 0));
    EXPECT_EQ(0u, actual);
    EXPECT_EQ(0, ram.calls);
}

const RefusedAccess refusedAccesses[] = {
    {"OutsideEveryBlock", 0, 0x10, 1, QEDI_MEM_ReadWrite, QEDI_STATUS_ArgNotSupported, QEDI_STATUS_ArgNotSupported},
    {"UnsupportedUnitSize", 0, 0x100, 8, QEDI_MEM_ReadWrite, QEDI_STATUS_ArgNotSupported, QEDI_STATUS_ArgNotSupported},
    {"UnknownSpace", 3, 0x100, 1, QEDI_MEM_ReadWrite, QEDI_STATUS_ArgNotSupported, QEDI_STATUS_ArgNotSupported},
    {"NeitherReadNorWrite", 0, 0x100, 1, 7, QEDI_STATUS_PermissionDenied, QEDI_STATUS_PermissionDenied},
};

INSTANTIATE_TEST_SUITE_P(Accesses, QEDIMemoryRefusals, ::testing::ValuesIn(refusedAccesses),
                         [](const ::testing::TestParamInfo<RefusedAccess>& info) { return info.param.name; });

TEST_F(QEDIMemory, BlockAccessDecidesTheDirection)
{
    uint8_t data[1] = {};
    uint32_t actual = 0;
    block->readWrite = QEDI_MEM_ReadOnly;
    EXPECT_EQ(QEDI_STATUS_OK, view.QEDIMemRead(at(0x101), 1, 1, data, &actual, 0));
    EXPECT_EQ(1, data[0]);
    EXPECT_EQ(QEDI_STATUS_PermissionDenied, view.QEDIMemWrite(at(0x101), 1, 1, data, &actual, 0));
    block->readWrite = QEDI_MEM_WriteOnly;
    EXPECT_EQ(QEDI_STATUS_PermissionDenied, view.QEDIMemRead(at(0x101), 1, 1, data, &actual, 0));
    EXPECT_EQ(QEDI_STATUS_OK, view.QEDIMemWrite(at(0x101), 1, 1, data, &actual, 0));
}

TEST(QEDIMemoryUnits, SingleMauUnitsAreAlwaysAccepted)
{
    QEDIBase view("ram", nullptr);
    view.AddMemorySpace("Memory", "", 0, 8, ~0ull, false, 0, 0, 0, 0);
    uint32_t none[32] = {};
    Ram ram;
    QEDIBase::MemoryBlock* block =
        view.AddMemoryBlock(0, "Big", "", 0xFFFF, 0, 1ull << 40, 0, QEDI_MEM_ReadWrite, none, nullptr, 0, 0);
    block->readMAUs = {&ram, &Ram::read};
    uint8_t data[16];
    uint32_t actual = 0;
    EXPECT_EQ(QEDI_STATUS_ArgNotSupported, view.QEDIMemRead({0, {0, 0}}, 4, 4, data, &actual, 0));
    EXPECT_EQ(QEDI_STATUS_OK, view.QEDIMemRead({0, {0, 0}}, 4, 1, data, &actual, 0));
    EXPECT_EQ(4u, actual);
}

TEST(QEDIMemoryUnits, UnitSizeMustBeWholeMaus)
{
    QEDIBase view("dsp", nullptr);
    view.AddMemorySpace("Words", "", 0, 16, 0xFFFF, false, 0, 0, 0, 0);
    view.AddMemoryBlock(0, "W", "", 0xFFFF, 0, 16, 0, QEDI_MEM_ReadWrite, nullptr, nullptr, 0, 0);
    uint8_t data[8];
    uint32_t actual = 0;
    EXPECT_EQ(QEDI_STATUS_ArgNotSupported, view.QEDIMemRead({0, {0, 0}}, 1, 3, data, &actual, 0));
    // A block without access functions.
    EXPECT_EQ(QEDI_STATUS_GeneralError, view.QEDIMemRead({0, {0, 0}}, 1, 2, data, &actual, 0));
}

TEST_F(QEDIMemory, ReadIsHandedToTheSimulationThreadWhenProxyingIsAllowed)
{
    engine.proxying = true;
    uint8_t data[4] = {};
    uint32_t actual = 0;
    ASSERT_EQ(QEDI_STATUS_OK, view.QEDIMemRead(at(0x100), 4, 1, data, &actual, 0));
    EXPECT_EQ(4u, actual);
    EXPECT_EQ(3, data[3]);
    EXPECT_NE(std::thread::id(), engine.runnableThread);
    EXPECT_NE(std::this_thread::get_id(), engine.runnableThread);

    // The direct form's own refusal comes back through the runnable.
    EXPECT_EQ(QEDI_STATUS_ArgNotSupported, view.QEDIMemRead(at(0x10), 1, 1, data, &actual, 0));
}

TEST_F(QEDIMemory, RefusedHandOverLeavesTheBuffersUntouched)
{
    engine.proxying = true;
    engine.runRunnableResult = QEDI_STATUS_TargetBusy;
    uint8_t data[4] = {9, 9, 9, 9};
    uint32_t actual = 77;
    EXPECT_EQ(QEDI_STATUS_TargetBusy, view.QEDIMemRead(at(0x100), 4, 1, data, &actual, 0));
    EXPECT_EQ(9, data[0]);
    EXPECT_EQ(77u, actual);
    EXPECT_EQ(QEDI_STATUS_TargetBusy, view.QEDIMemWrite(at(0x100), 4, 1, data, &actual, 0));
    EXPECT_EQ(0, ram.bytes[0]);
}

TEST_F(QEDIMemory, ProxyingWithoutAHandOverFailsInsteadOfReportingUnrunWork)
{
    engine.proxying = true;
    engine.qediExec.runRunnable.unbind<&FakeEngine::runRunnable>(&engine);
    uint8_t data[4] = {9, 9, 9, 9};
    uint32_t actual = 77;
    EXPECT_EQ(QEDI_STATUS_CmdNotSupported, view.QEDIMemRead(at(0x100), 4, 1, data, &actual, 0));
    EXPECT_EQ(9, data[0]);
    EXPECT_EQ(77u, actual);
    char message[QEDI_TEXT_SIZE] = {};
    uint32_t length = 0;
    view.QEDIXfaceGetError(sizeof message, &length, message);
    EXPECT_THAT(message, ::testing::HasSubstr("'runRunnable' is not bound"));

    EXPECT_EQ(QEDI_STATUS_CmdNotSupported, view.QEDIMemWrite(at(0x100), 4, 1, data, &actual, 0));
    EXPECT_EQ(0, ram.bytes[0]);
    EXPECT_EQ(QEDI_STATUS_CmdNotSupported, view.QEDIExecLoadApplication("app.axf", true, false, nullptr));
    const char command[] = "LoadApp:app.axf";
    EXPECT_EQ(QEDI_STATUS_CmdNotSupported, view.QEDIXfaceBypass(sizeof command, command, 0, nullptr));
}

TEST_F(QEDIMemory, ReducedViewReadsDirectlyEvenWhenProxyingIsAllowed)
{
    engine.proxying = true;
    engine.runRunnableResult = QEDI_STATUS_TargetBusy;
    auto* reduced = static_cast<QEDI*>(view.ObtainInterface("eslapi.SQEDI2", 0, nullptr));
    uint8_t data[2] = {};
    uint32_t actual = 0;
    EXPECT_EQ(QEDI_STATUS_OK, reduced->QEDIMemRead(at(0x102), 2, 1, data, &actual, 0));
    EXPECT_EQ(2, data[0]);
    EXPECT_EQ(std::thread::id(), engine.runnableThread);
}

TEST(QEDIMemoryTranslation, VirtualToPhysicalUsesTheBlocksTranslation)
{
    struct Mmu
    {
        static uint32_t translate(void*, uint64_t address, uint32_t, uint64_t* physical, bool,
                                  QEDIBase::TranslateInfo*)
        {
            *physical = address + 0x1000;
            return 0;
        }
    };
    QEDIBase view("mmu", nullptr);
    view.AddMemorySpace("Virtual", "", 0, 8, 0xFFFF, false, 0, 0, 1, 0);
    QEDIBase::MemoryBlock* block =
        view.AddMemoryBlock(0, "V", "", 0xFFFF, 0, 0x100, 0, QEDI_MEM_ReadWrite, nullptr, nullptr, 0, 0);
    block->translateAddress = {nullptr, &Mmu::translate};

    QEDIAddrComplete_t result = view.VirtualToPhysical({0, {0, 0x20}});
    EXPECT_EQ(0u, result.location.spaceId);
    EXPECT_EQ(0x1020u, result.location.addr);
    result = view.VirtualToPhysical({0, {0, 0x200}});
    EXPECT_EQ(0xFFFFFFFFu, result.location.spaceId);
    EXPECT_EQ(~0ull, result.location.addr);
}

} // namespace
