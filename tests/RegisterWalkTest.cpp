// Every register that the debug views list comes back as it was, on each
// platform type: from a checkpoint into a fresh board, and from a step back
// in the run's history. Debug writes first move every register away from
// its reset value as far as its table row lets a write: a read-write one to
// the reset value with every writable bit turned over, a set register (and
// a write-only one) to all its writable bits; a read-only register and one
// that a write of ones clears get no write, nor a row that says why it is
// not saved or that its write sets off more than a value (a reset request).
// The registers are then read in the same order on both sides, so that a
// read that changes what it reads does so on both.
#include "Framework/Runtime/tests/ProgramRunner.h"
#include "debug/qedi/client/QEDIClient.h"
#include "platform/board/tests/BoardBench.h"
#include "platform/peripherals/RegisterTable.h"
#include "platform/power/PowerPolicyUnitBase.h"
#include "tests/BoardOptions.h"
#include "tests/QEDIRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace eslapi;
using QXT_TKB2_Gardix_GX9_HJV_DUZ::DebugRegister;
using QXT_TKB2_Gardix_GX9_HJV_DUZ::GeneratedComponent;
using QXT_TKB2_Gardix_GX9_HJV_DUZ::RegisterAccess;
using QXT_TKB2_Gardix_GX9_HJV_DUZ::RegisterRow;

// The table rows of the registers each debug view lists, by instance and
// register name. The program's board shows a debugger no rows; the same
// board built in this process does.
using ListedRows = std::map<std::string, std::map<std::string, const RegisterRow*>>;

void collectRows(kq::ComponentBase& component, ListedRows& rows)
{
    std::vector<DebugRegister> listed;
    if (auto* generated = dynamic_cast<GeneratedComponent*>(&component)) {
        listed = generated->registerMap();
        for (uint32_t i = 0; i < generated->getType().subInstances.size(); ++i)
            if (kq::ComponentBase* child = generated->subInstance<kq::ComponentBase>(i))
                collectRows(*child, rows);
    } else if (auto* unit = dynamic_cast<PPUBaseNS::PowerPolicyUnitBase*>(&component)) {
        unit->getRegisterFile().describe(listed, 0);
    }
    // The program's instance names start at the board.
    const std::string path = component.getHierarchicalName();
    const std::string instance = path.substr(path.find("qxt_tkb2"));
    for (const DebugRegister& described : listed) {
        if (!described.row)
            continue;
        if (!rows[instance].emplace(described.name, described.row).second)
            ADD_FAILURE() << instance << " lists " << described.name << " twice";
    }
}

ListedRows listedRows(int platformType)
{
    kq::Params params;
    params["platform_type"].assign(std::to_string(platformType));
    for (const char* terminal : {"telnetterminal0", "telnetterminal1", "telnetterminal2"})
        params[std::string(terminal) + ".start_telnet"].assign("0");
    board_test::BoardBench bench(params);
    ListedRows rows;
    collectRows(*bench.board, rows);
    return rows;
}

// The write that moves the register away from its reset value, if its row
// lets a write do so.
std::optional<uint32_t> awayFromReset(const RegisterRow& row)
{
    if (row.unsavedBecause || row.writeAction || row.writableBits == 0)
        return std::nullopt;
    const uint32_t width = row.bitsWide >= 32 ? ~0u : (1u << row.bitsWide) - 1;
    switch (row.access) {
    case RegisterAccess::ReadWrite: return (row.resetValue ^ row.writableBits) & width;
    case RegisterAccess::WriteOnly:
    case RegisterAccess::WriteOneToSet:
    case RegisterAccess::WriteOnlyOneToSet: return row.writableBits & width;
    case RegisterAccess::ReadOnly:
    case RegisterAccess::WriteOneToClear:
    case RegisterAccess::WriteOnlyOneToClear: break;
    }
    return std::nullopt;
}

std::string firmwareOf(int platformType)
{
    return platformType == 0 ? BOARD_BOOT_IMAGE : BOARD_BOOT_SECURE_IMAGE;
}

// The program of a platform type stopped before its first instruction, a
// QEDI client on its processor, and one on each target in turn.
class Board
{
public:
    Board(int platformType, const std::vector<std::string>& options)
    {
        std::vector<std::string> arguments{"-S", "-p", "-C", "qxt_tkb2.platform_type=" + std::to_string(platformType)};
        const std::vector<std::string> quiet = board_test::quietTerminals();
        arguments.insert(arguments.end(), quiet.begin(), quiet.end());
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.push_back(firmwareOf(platformType));
        program.reset(new rt_test::RunningProgram(rt_test::platformProgram(), arguments, board_test::kNoDisplay));
        port = std::atoi(program->waitForLine("QEDI server started listening to port ", 60).c_str());
        if (port <= 0 || !program->waitForOutput("simulation stopped until a debugger runs it", 60) ||
            !processor.connect("127.0.0.1", port) || !processor.listTargets(targets) || !processor.bind("zorvgx9ct")) {
            ADD_FAILURE() << "no QEDI session: " << program->finish(10).err;
            return;
        }
        processor.setCallbacks(&recorder);
        char enable[QEDI_CB_Count] = {};
        enable[QEDI_CB_ModeChange] = 1;
        EXPECT_EQ(QEDI_STATUS_OK, processor.addCallback(enable));
        ready = true;
    }

    // Moves every register that a row lets a write move away from its reset
    // value.
    void moveAwayFromReset(const ListedRows& rows)
    {
        forEachTarget([&](const std::string& instance, QEDIClient& client, const std::vector<QEDIRegInfo_t>& listed) {
            const auto device = rows.find(instance);
            if (device == rows.end())
                return;
            for (const QEDIRegInfo_t& info : listed) {
                const auto row = device->second.find(info.name);
                const std::optional<uint32_t> value =
                    row == device->second.end() ? std::nullopt : awayFromReset(*row->second);
                if (!value)
                    continue;
                std::vector<QEDIReg_t> write(1);
                write[0].regNumber = info.regNumber;
                std::memcpy(write[0].bytes, &*value, sizeof *value);
                uint32_t written = 0;
                EXPECT_EQ(QEDI_STATUS_OK, client.regWrite(write, written)) << instance << " " << info.name;
                ++moved;
            }
        });
    }

    // "instance register value" for every register every debug view lists,
    // in the views' order.
    std::vector<std::string> readEveryRegister()
    {
        std::vector<std::string> lines;
        forEachTarget([&](const std::string& instance, QEDIClient& client, const std::vector<QEDIRegInfo_t>& listed) {
            for (const QEDIRegInfo_t& info : listed) {
                std::vector<QEDIReg_t> read(1);
                read[0].regNumber = info.regNumber;
                const QEDIReturn_t status = client.regRead(read);
                std::string line = instance + " " + info.name;
                if (status != QEDI_STATUS_OK || read.empty()) {
                    line += " unreadable";
                } else {
                    for (uint32_t byte = (info.bitsWide + 7) / 8; byte-- > 0;) {
                        char hex[4];
                        std::snprintf(hex, sizeof hex, "%02x", read[0].bytes[byte]);
                        line += (byte + 1 == (info.bitsWide + 7) / 8 ? " " : "") + std::string(hex);
                    }
                }
                lines.push_back(line);
            }
        });
        return lines;
    }

    void stepTo(uint64_t instruction)
    {
        uint64_t count = 0;
        ASSERT_EQ(QEDI_STATUS_OK, processor.getInstructionCount(count));
        const size_t before = recorder.modeCount();
        ASSERT_EQ(QEDI_STATUS_OK, processor.execSingleStep(uint32_t(instruction - count)));
        ASSERT_TRUE(recorder.waitStopAfterRun(before, 120));
    }

    std::string command(const std::string& text)
    {
        std::string answer;
        EXPECT_EQ(QEDI_STATUS_OK, processor.bypass(text, 1 << 16, answer)) << text;
        return answer;
    }

    // The orderly end (SIGINT), which saves a checkpoint when asked to.
    rt_test::ProgramResult end()
    {
        processor.close();
        program->signal(SIGINT);
        return program->finish(60);
    }

    bool ready = false;
    // The registers the walk wrote.
    size_t moved = 0;

private:
    // Each target whose debug view lists registers of a value, in the
    // server's order, with a client bound to it.
    template <class Visit>
    void forEachTarget(Visit visit)
    {
        for (const QEDIClientTarget& target : targets) {
            QEDIClient client;
            if (!client.connect("127.0.0.1", port) || !client.bind(target.info.instanceName)) {
                ADD_FAILURE() << "no session with " << target.info.instanceName;
                continue;
            }
            std::vector<QEDIRegGroup_t> groups;
            client.regGetGroups(groups);
            std::vector<QEDIRegInfo_t> listed;
            std::map<uint32_t, bool> seen;
            for (const QEDIRegGroup_t& group : groups) {
                std::vector<QEDIRegInfo_t> map;
                client.regGetMap(group.groupID, map);
                for (const QEDIRegInfo_t& info : map)
                    if (info.bitsWide > 0 && seen.emplace(info.regNumber, true).second)
                        listed.push_back(info);
            }
            if (!listed.empty())
                visit(std::string(target.info.instanceName), client, listed);
            client.close();
        }
    }

    std::unique_ptr<rt_test::RunningProgram> program;
    int port = 0;
    QEDIClient processor;
    board_test::QEDIRecorder recorder;
    std::vector<QEDIClientTarget> targets;
};

// The instances that keep state in the checkpoint in the directory, as a
// debugger names them: its files are "platform.instance-stream".
std::set<std::string> checkpointed(const std::string& directory)
{
    std::set<std::string> instances;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        const std::string name = entry.path().filename().string();
        const size_t dot = name.find('.');
        const size_t dash = name.rfind('-');
        if (dot != std::string::npos && dash != std::string::npos && dash > dot)
            instances.insert(name.substr(dot + 1, dash - dot - 1));
    }
    return instances;
}

// The lines that differ, each side's value after the name, of the registers
// a restore brings back: those of devices that keep state in a checkpoint
// or describe the register in a table. A component that does neither (a
// terminal, whose port the host gives) has nothing a restore could bring
// back.
std::string differences(const std::vector<std::string>& expected, const std::vector<std::string>& found,
                        const std::set<std::string>& saving, const ListedRows& rows)
{
    std::string text;
    for (size_t i = 0; i < std::max(expected.size(), found.size()); ++i) {
        const std::string left = i < expected.size() ? expected[i] : "-";
        const std::string right = i < found.size() ? found[i] : "-";
        const std::string instance = left.substr(0, left.find(' '));
        if (left != right && (saving.count(instance) || rows.count(instance)))
            text += left + "  |  " + right + "\n";
    }
    return text;
}

class EveryRegister : public testing::TestWithParam<int>
{
};

// Moved away from reset and saved, the board restored into a fresh program
// reads as a program that the same writes moved.
TEST_P(EveryRegister, ComesBackFromACheckpointIntoAFreshBoard)
{
    const int type = GetParam();
    const ListedRows rows = listedRows(type);
    rt_test::TemporaryDirectory directory;
    {
        Board saving(type, {"--save", directory.path()});
        ASSERT_TRUE(saving.ready);
        saving.moveAwayFromReset(rows);
        EXPECT_LT(0u, saving.moved);
        EXPECT_EQ(0, saving.end().status);
    }
    std::vector<std::string> moved;
    {
        Board board(type, {});
        ASSERT_TRUE(board.ready);
        board.moveAwayFromReset(rows);
        moved = board.readEveryRegister();
        EXPECT_EQ(0, board.end().status);
    }
    Board restored(type, {"--restore", directory.path()});
    ASSERT_TRUE(restored.ready);
    const std::vector<std::string> found = restored.readEveryRegister();
    EXPECT_EQ(0, restored.end().status);
    const std::string different = differences(moved, found, checkpointed(directory.path()), rows);
    EXPECT_TRUE(different.empty()) << "platform type " << type << ", moved  |  restored:\n" << different;
}

// Moved away from reset one instruction on, the run taken back a step reads
// as it read there before: the moment restored brings every register back.
TEST_P(EveryRegister, ComesBackFromAStepBackInTheHistory)
{
    const int type = GetParam();
    const ListedRows rows = listedRows(type);
    rt_test::TemporaryDirectory directory;
    Board board(type, {"--history", "--save", directory.path()});
    ASSERT_TRUE(board.ready);
    board.stepTo(4);
    const std::vector<std::string> before = board.readEveryRegister();
    board.stepTo(5);
    board.moveAwayFromReset(rows);
    EXPECT_LT(0u, board.moved);
    EXPECT_EQ(0u, board.command("goto 4").find("at instruction 4,"));
    const std::vector<std::string> back = board.readEveryRegister();
    EXPECT_EQ(0, board.end().status);
    const std::string different = differences(before, back, checkpointed(directory.path()), rows);
    EXPECT_TRUE(different.empty()) << "platform type " << type << ", before  |  taken back:\n" << different;
}

INSTANTIATE_TEST_SUITE_P(PlatformTypes, EveryRegister, testing::Values(0, 1, 2, 3),
                         [](const testing::TestParamInfo<int>& info) {
                             return "Type" + std::to_string(info.param);
                         });

} // namespace
