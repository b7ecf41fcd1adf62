// Checkpoints of the board at any moment: saved and restored, the rest of
// the run is the rest of the run never stopped. A damaged checkpoint is
// refused, naming the file and what is wrong with it.
#include "Framework/Runtime/tests/ProgramRunner.h"
#include "tests/BoardOptions.h"
#include "tests/RepeatableRun.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <regex>
#include <sys/stat.h>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using board_test::kNoDisplay;

// Moments are tried two at a time: the program is single-threaded, and
// ctest runs other tests beside.
constexpr int kWorkers = 2;

// What a run leaves that does not depend on the host.
struct Outcome
{
    int status = -1;
    std::string uart;
    // The target's semihosting output.
    std::string console;
    std::string instructions;
    std::string simulated;
    std::string log;
    std::string err;
};

// Standard output without the program's own lines: the terminals' ports,
// the messages and the statistics.
std::string targetConsole(const std::string& out)
{
    std::string text = out.substr(0, out.find("\n--- "));
    text = std::regex_replace(text, std::regex("telnetterminal[0-9]: Listening for serial connection on port [0-9]+\n"),
                              "");
    return std::regex_replace(text, std::regex("\nInfo: [^\n]*\n"), "");
}

// The guard is on the wall clock: a run that goes on past it has hung. A
// quiet restore takes a few seconds in the sanitizer build, most of them
// building the board and reading the checkpoint.
constexpr double kGuard = 120;

Outcome run(const std::string& image, const std::string& uartFile, const std::vector<std::string>& options)
{
    std::vector<std::string> arguments = board_test::quietTerminals();
    arguments.insert(arguments.end(), {"--stat", "-C", "qxt_tkb2.UART0.out_file=" + uartFile});
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(image);
    const rt_test::ProgramResult result = rt_test::runPlatform(arguments, kNoDisplay, kGuard);
    Outcome outcome;
    outcome.status = result.status;
    outcome.uart = rt_test::readFile(uartFile);
    outcome.console = targetConsole(result.out);
    outcome.log = result.out + result.err;
    outcome.err = result.err;
    std::smatch match;
    if (std::regex_search(result.out, match, std::regex("\\( *([0-9]+) Inst\\)")))
        outcome.instructions = match[1];
    if (std::regex_search(result.out, match, std::regex("Simulated time *: ([0-9.]+)s")))
        outcome.simulated = match[1];
    if (result.timedOut)
        outcome.log = "no end within the guard of " + std::to_string(kGuard) + " s\n" + outcome.log;
    return outcome;
}

// A limit that ends the saving run: simulated seconds or processor cycles.
struct Moment
{
    const char* limit;
    std::string value;
};

std::vector<Moment> seconds(std::initializer_list<const char*> values)
{
    std::vector<Moment> moments;
    for (const char* value : values)
        moments.push_back({"--simlimit", value});
    return moments;
}

// `count` moments from `first` to `last` seconds, evenly apart.
std::vector<Moment> spread(double first, double last, int count)
{
    std::vector<Moment> moments;
    for (int i = 0; i < count; ++i) {
        char text[32];
        std::snprintf(text, sizeof text, "%.9f", first + (last - first) * i / (count - 1));
        moments.push_back({"--simlimit", text});
    }
    return moments;
}

std::vector<Moment> cycles(std::initializer_list<const char*> values)
{
    std::vector<Moment> moments;
    for (const char* value : values)
        moments.push_back({"--cyclelimit", value});
    return moments;
}

std::vector<Moment> joined(std::initializer_list<std::vector<Moment>> parts)
{
    std::vector<Moment> moments;
    for (const std::vector<Moment>& part : parts)
        moments.insert(moments.end(), part.begin(), part.end());
    return moments;
}

// Saves the run at the moment and restores it: empty when the restored rest
// goes on as the whole run, else what differs.
std::string resumeAt(const std::string& image, const Outcome& whole, const Moment& moment, const std::string& place)
{
    const std::string checkpoint = place + ".checkpoint";
    const Outcome first = run(image, place + ".before", {moment.limit, moment.value, "--save", checkpoint});
    if (first.status != 0)
        return "the save failed:\n" + first.log;
    const Outcome rest = run(image, place + ".after", {"--restore", checkpoint});
    std::string differences;
    if (rest.status != whole.status)
        differences += "status " + std::to_string(rest.status) + "\n";
    if (first.uart + rest.uart != whole.uart)
        differences += "UART0 before:\n" + first.uart + "\nafter:\n" + rest.uart + "\n";
    if (first.console + rest.console != whole.console)
        differences += "console before:\n" + first.console + "\nafter:\n" + rest.console + "\n";
    if (rest.instructions != whole.instructions)
        differences += rest.instructions + " instructions\n";
    if (rest.simulated != whole.simulated)
        differences += "simulated time " + rest.simulated + "\n";
    return differences.empty() ? differences : differences + rest.log;
}

// The whole run, then a save and a restore at every moment, which must give
// the whole run's output, instruction count and simulated time.
void expectEveryMomentGoesOn(const std::string& image, const std::vector<Moment>& moments)
{
    rt_test::TemporaryDirectory directory;
    const Outcome whole = run(image, directory.file("whole"), {});
    ASSERT_EQ(0, whole.status) << whole.log;
    ASSERT_NE("", whole.instructions) << whole.log;

    std::vector<std::string> differences(moments.size());
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i = next++; i < moments.size(); i = next++)
            differences[i] = resumeAt(image, whole, moments[i], directory.file(std::to_string(i)));
    };
    std::vector<std::thread> workers;
    for (int i = 0; i < kWorkers; ++i)
        workers.emplace_back(work);
    for (std::thread& worker : workers)
        worker.join();
    for (size_t i = 0; i < moments.size(); ++i)
        EXPECT_EQ("", differences[i]) << moments[i].limit << " " << moments[i].value << "; whole run: "
                                      << whole.instructions << " instructions, " << whole.simulated << " s";
}

// The demo greets, then prints a line at each of eight ticks, 0.1 s apart,
// polling UART0 for every character, and sleeps between them; it ends at
// 0.80525 s, its last 5 ms waiting for the goodbye to leave; the last
// moments hold a program that has ended, whose restore ends the run again.
TEST(ResumedRun, TheDemoGoesOnFromEveryMoment)
{
    expectEveryMomentGoesOn(BOARD_DEMO_IMAGE,
                            joined({seconds({"0.0003", "0.2", "0.3", "0.4", "0.5", "0.6", "0.7", "0.8"}),
                                    spread(0.00005, 0.0009, 6), seconds({"0.1007", "0.1008", "0.5009"}),
                                    spread(0.8002, 0.8052, 6), cycles({"5000", "100000", "20020000"})}));
}

// Two controllers copy a block each while the processor waits for them.
TEST(ResumedRun, DmaCopiesGoOnFromEveryMoment)
{
    expectEveryMomentGoesOn(BOARD_DMA_IMAGE,
                            joined({seconds({"0.0001", "0.0002"}), spread(0.00001, 0.00069, 22),
                                    cycles({"3000", "9000", "15000"})}));
}

// A restored run that a limit stops before its saved moment still holds
// the board of that moment: its statistics give the board's simulated time,
// and a checkpoint it saves keeps that moment.
TEST(ResumedRun, ALimitBeforeTheSavedMomentLeavesTheBoardAtIt)
{
    rt_test::TemporaryDirectory directory;
    const std::string first = directory.file("first");
    const Outcome saving = run(BOARD_DEMO_IMAGE, directory.file("uart"), {"--simlimit", "0.5", "--save", first});
    ASSERT_EQ(0, saving.status) << saving.log;
    ASSERT_EQ("0.500000", saving.simulated) << saving.log;

    const std::string second = directory.file("second");
    const Outcome early =
        run(BOARD_DEMO_IMAGE, directory.file("uart"), {"--simlimit", "0.2", "--restore", first, "--save", second});
    EXPECT_EQ(0, early.status) << early.log;
    EXPECT_EQ("0.500000", early.simulated) << early.log;

    const Outcome again = run(BOARD_DEMO_IMAGE, directory.file("uart"), {"--simlimit", "0.1", "--restore", second});
    EXPECT_EQ(0, again.status) << again.log;
    EXPECT_EQ("0.500000", again.simulated) << again.log;
}

// Timer ticks, DMA copies and a line per tick sent a character per
// interrupt. At 16 ms a copy runs, at 17.05 ms a character is on its way,
// at 19.95 ms the processor sleeps, and at 100.98 ms the transmit interrupt
// has risen while the processor waits at the end of its quantum.
TEST(ResumedRun, TheChattyFirmwareGoesOnFromEveryMoment)
{
    expectEveryMomentGoesOn(BOARD_REPEAT_IMAGE,
                            joined({seconds({"0.016", "0.01705", "0.01995", "0.100981788"}), spread(0.0003, 0.1245, 24),
                                    cycles({"1000000", "2500000"})}));
}

// A checkpoint of the demo at 0.3 s, where ssram2 holds three pages of the
// firmware's data.
class DamagedCheckpoint : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(0, run(BOARD_DEMO_IMAGE, directory.file("uart"), {"--simlimit", "0.3", "--save", saved}).status);
    }

    // A copy of the checkpoint, to damage.
    std::string copy(const std::string& name) const
    {
        const std::string target = directory.file(name);
        std::filesystem::copy(saved, target);
        return target;
    }

    rt_test::TemporaryDirectory directory;
    const std::string saved = directory.file("saved");
};

void writeFile(const std::string& file, const std::string& content)
{
    std::FILE* out = std::fopen(file.c_str(), "wb");
    ASSERT_NE(nullptr, out) << file;
    std::fwrite(content.data(), 1, content.size(), out);
    std::fclose(out);
}

// Replaces the first occurrence of the text in the file.
void edit(const std::string& file, const std::string& from, const std::string& to)
{
    std::string content = rt_test::readFile(file);
    const size_t at = content.find(from);
    ASSERT_NE(std::string::npos, at) << from << " in " << content;
    content.replace(at, from.size(), to);
    writeFile(file, content);
}

// Replaces the first match of the pattern in the file.
void editMatch(const std::string& file, const std::string& pattern, const std::string& to)
{
    std::smatch match;
    const std::string content = rt_test::readFile(file);
    ASSERT_TRUE(std::regex_search(content, match, std::regex(pattern))) << pattern << " in " << content;
    edit(file, match.str(), to);
}

// Takes the file's entry out of the list of files.
void dropFromList(const std::string& list, const std::string& file)
{
    const std::string name = file.substr(file.rfind('/') + 1);
    editMatch(list, "\"" + std::regex_replace(name, std::regex("\\."), "\\.") + "\" : \\{[^}]*\\},", "");
}

// The files of a copy of the checkpoint that the cases damage.
struct Files
{
    std::string directory;
    std::string root; // ssram2's regions
    std::string data; // and their bytes
    std::string uart; // UART0's state
    std::string core;
    std::string list;
};

// How a damaged checkpoint meets the restore: with the list of its files as
// saved, which refuses the damage itself; with the damaged file listed
// afresh, as a forged list would, so that the checks behind the list see it;
// or without a list, as a checkpoint saved before there was one.
enum class Seal
{
    Listed,
    Resealed,
    Unlisted
};

// Gives the file the size in the list of files, its CRC as it was.
void relist(const Files& f, const std::string& file, uint64_t size)
{
    const std::string name = std::regex_replace(file.substr(file.rfind('/') + 1), std::regex("\\."), "\\.");
    writeFile(f.list, std::regex_replace(rt_test::readFile(f.list),
                                         std::regex("(\"" + name + "\" : \\{[^}]*\"size\" : )[0-9]+"),
                                         "$01" + std::to_string(size)));
}

// A memory root that lists count pages, one after another, from 0x20000000.
std::string rootOfRegions(uint64_t count)
{
    std::string text = "{\n    \"component\" : \"RAMDevice\",\n    \"version\" : [11, 6, 36],\n"
                       "    \"preconditions\" : {\n    },\n    \"regions\" : [";
    for (uint64_t i = 0; i < count; ++i)
        text += (i ? ", {\"base\" : " : "{\"base\" : ") + std::to_string(0x20000000 + i * 0x1000) +
                ", \"size\" : 4096}";
    return text + "]\n}";
}

// What a restore refused for other parameter values ends with, once.
const char kOtherParameters[] = "It was saved with other parameter values";

TEST_F(DamagedCheckpoint, EachIsRefusedNamingItsFileAndWhy)
{
    using Damage = std::function<void(const Files&)>;
    const auto flipBit = [](const Files& f) {
        std::string content = rt_test::readFile(f.data);
        content[100] ^= 0x10;
        writeFile(f.data, content);
    };
    const auto replaceUart = [](std::function<void(const std::string&)> by) {
        return [by](const Files& f) {
            std::filesystem::remove(f.uart);
            by(f.uart);
        };
    };
    const struct
    {
        const char* name;
        Damage damage;
        Seal seal;
        std::string Files::*damaged; // resealed, and named in the refusal
        const char* reason;
    } cases[] = {
        // The list refuses every change to a file, and every file that is
        // not as listed.
        {"a digit of a JSON state", [](const Files& f) { edit(f.uart, "\"baud_div\" : 16", "\"baud_div\" : 17"); },
         Seal::Listed, &Files::uart, "does not match the CRC-32 that crc32.json gives"},
        {"a deleted record", [](const Files& f) { editMatch(f.uart, "\"timer\" : \\{[^}]*\\},", ""); },
         Seal::Listed, &Files::uart, "holds "},
        {"a bit of memory flipped", flipBit, Seal::Listed, &Files::data,
         "does not match the CRC-32 that crc32.json gives"},
        {"an 8 GiB sparse memory file",
         [](const Files& f) { std::filesystem::resize_file(f.data, uint64_t(8) << 30); }, Seal::Listed,
         &Files::data, "holds 8589934592 bytes, not the 12288 that crc32.json gives"},
        // A file no restore could hold is refused unread.
        {"a terabyte sparse memory file, listed so",
         [](const Files& f) {
             std::filesystem::resize_file(f.data, uint64_t(1) << 40);
             relist(f, f.data, uint64_t(1) << 40);
         },
         Seal::Listed, &Files::data, "holds 1099511627776 bytes, more than the "},
        {"a deleted state file", [](const Files& f) { std::filesystem::remove(f.uart); }, Seal::Listed,
         &Files::uart, "is missing: the checkpoint lists it in crc32.json"},
        {"a FIFO for a state", replaceUart([](const std::string& at) { mkfifo(at.c_str(), 0600); }), Seal::Listed,
         &Files::uart, "is not a regular file"},
        {"a directory for a state", replaceUart([](const std::string& at) { std::filesystem::create_directory(at); }),
         Seal::Listed, &Files::uart, "is not a regular file"},
        {"a symbolic link loop for a state",
         replaceUart([](const std::string& at) { std::filesystem::create_symlink(at, at); }), Seal::Listed,
         &Files::uart, "cannot be opened: Too many levels of symbolic links"},
        {"a state dropped from the list", [](const Files& f) { dropFromList(f.list, f.uart); }, Seal::Listed,
         &Files::uart, "is not one of the files crc32.json lists"},
        {"a list that is no JSON", [](const Files& f) { writeFile(f.list, "{"); }, Seal::Listed,
         &Files::list, "Error parsing JSON"},
        // Behind a forged list, each file is checked for what it holds.
        {"a digit of a base, which no page starts at",
         [](const Files& f) { edit(f.root, "536875008", "536875018"); }, Seal::Resealed,
         &Files::root, "Checkpoint region at 0x2000100a of 0x1000 bytes starts inside a page of the memory"},
        {"a region over the one before", [](const Files& f) { edit(f.root, "536875008", "536870912"); },
         Seal::Resealed, &Files::root,
         "Checkpoint region at 0x20000000 of 0x1000 bytes does not lie after the region before it"},
        {"an empty region", [](const Files& f) { edit(f.root, "\"size\" : 4096", "\"size\" : 0"); },
         Seal::Resealed, &Files::root, "Checkpoint region at 0x20000000 of 0x0 bytes is empty"},
        {"a NUL inserted",
         [](const Files& f) { edit(f.data, std::string(1, '\0'), std::string(2, '\0')); }, Seal::Resealed,
         &Files::data, "Memory data is longer than its regions' 12288 bytes"},
        {"a bit of memory flipped behind a forged list", flipBit, Seal::Resealed, &Files::data,
         "Memory data does not match its CRC-32"},
        // 64 MiB of regions, which would cost gigabytes read whole.
        {"1.6 million regions", [](const Files& f) { writeFile(f.root, rootOfRegions(1600000)); },
         Seal::Resealed, &Files::root, "lists more regions than the 3 pages its data and the memory hold"},
        {"a deleted record behind a forged list",
         [](const Files& f) { editMatch(f.uart, "\"timer\" : \\{[^}]*\\},", ""); }, Seal::Resealed,
         &Files::uart, "JSON object has no key \"timer\""},
        // Another model's stream: no parameter, which other settings would not mend.
        {"another model version", [](const Files& f) { edit(f.uart, "[11, 6, 36]", "[11, 6, 35]"); },
         Seal::Resealed, &Files::uart, "Checkpointing preconditions do not hold true: version[2] saved 35, given 36"},
        {"a semihosting handle's file record deleted",
         [](const Files& f) { editMatch(f.core, "\"file\" : \\{[^}]*\\},", ""); }, Seal::Resealed,
         &Files::core, "JSON object has no key \"file\""},
        // Without a list a file is not checked whole, but what it holds is.
        {"a FIFO for a state of an older checkpoint",
         replaceUart([](const std::string& at) { mkfifo(at.c_str(), 0600); }), Seal::Unlisted, &Files::uart,
         "is not a regular file"},
        {"an 8 GiB sparse memory file of an older checkpoint",
         [](const Files& f) { std::filesystem::resize_file(f.data, uint64_t(8) << 30); }, Seal::Unlisted,
         &Files::data, "Memory data is longer than its regions' 12288 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Files files;
        files.directory = copy(c.name);
        files.root = board_repeat::fileEndingIn(files.directory, ".ssram2-root");
        files.data = board_repeat::fileEndingIn(files.directory, ".ssram2-data");
        files.uart = board_repeat::fileEndingIn(files.directory, ".UART0-state");
        files.core = board_repeat::fileEndingIn(files.directory, "-core");
        files.list = files.directory + "/crc32.json";
        for (const std::string* file : {&files.root, &files.data, &files.uart, &files.core})
            ASSERT_NE("", *file);
        c.damage(files);
        if (c.seal == Seal::Resealed)
            board_repeat::reseal(files.*c.damaged);
        else if (c.seal == Seal::Unlisted)
            std::filesystem::remove(files.list);
        const Outcome refused = run(BOARD_DEMO_IMAGE, directory.file("uart"), {"--restore", files.directory});
        EXPECT_EQ(1, refused.status) << refused.log;
        const std::string named = files.*c.damaged + ": " + c.reason;
        EXPECT_NE(std::string::npos, refused.err.find(named)) << named << "\n" << refused.log;
        EXPECT_EQ(std::string::npos, refused.log.find(kOtherParameters)) << refused.log;
        EXPECT_EQ("", refused.uart);
    }
}

// A record edited to a value its register could never hold, with the list
// of files to match, is refused, naming the file, the device and the record;
// one that firmware could have written restores, as BaudDiv 0 (a clock of
// 0 Hz, which sends each character at once) does.
TEST_F(DamagedCheckpoint, AValueNoRegisterCanHoldIsRefusedNamingTheFileTheDeviceAndTheRecord)
{
    const std::string uart = "QXT_TKB2_Gardix_GX9_HJV.qxt_tkb2.UART0";
    const struct
    {
        const char* name;
        const char* file; // the end of its name
        const char* pattern;
        const char* to;
        std::string reason; // empty: restored
    } cases[] = {
        {"all of UART0's CTRL", ".UART0-state", "\"ctrl\" : [0-9]+", "\"ctrl\" : 4294967295",
         "\"ctrl\" holds 0xFFFFFFFF, which register TORVA_UART_Ctrl of " + uart + " cannot hold"},
        {"a BaudDiv past its byte", ".UART0-state", "\"baud_div\" : [0-9]+", "\"baud_div\" : 256",
         "\"baud_div\" holds 0x100, which register TORVA_UART_BaudDiv of " + uart + " cannot hold"},
        {"a State bit no transfer sets", ".UART0-state", "\"state\" : [0-9]+", "\"state\" : 4",
         "\"state\" holds 0x4, which register TORVA_UART_State of " + uart + " cannot hold"},
        {"all of a power unit's PWPR", ".zubra-state", "\"pwpr\" : [0-9]+", "\"pwpr\" : 4294967295",
         "\"pwpr\" holds 0xFFFFFFFF, which register PPU_PWPR of QXT_TKB2_Gardix_GX9_HJV.qxt_tkb2.zubra.cpu0core_ppu "
         "cannot hold"},
        {"a character timer due at the last tick", ".UART0-state", "\"due\" : [0-9]+",
         "\"due\" : 18446744073709551615",
         "\"timer.due\" holds 18446744073709551615, which leaves the step after it no moment"},
        {"a DMA controller's Sync past its sixteen bits", ".dma0-state", "\"sync\" : [0-9]+", "\"sync\" : 65536",
         "DMA state out of range: sync"},
        {"a GPIO input past its pins", ".GPIO0-state", "\"input\" : [0-9]+", "\"input\" : 65536",
         "\"input\" holds pins past the sixteen of the port"},
        {"BaudDiv 0", ".UART0-state", "\"baud_div\" : [0-9]+", "\"baud_div\" : 0", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string checkpoint = copy(c.name);
        const std::string file = board_repeat::fileEndingIn(checkpoint, c.file);
        ASSERT_NE("", file);
        editMatch(file, c.pattern, c.to);
        board_repeat::reseal(file);
        const Outcome outcome = run(BOARD_DEMO_IMAGE, directory.file("uart"), {"--restore", checkpoint});
        if (c.reason.empty()) {
            EXPECT_EQ(0, outcome.status) << outcome.log;
            EXPECT_EQ(std::string::npos, outcome.log.find("did not restore")) << outcome.log;
            EXPECT_NE(std::string::npos, outcome.uart.find("Goodbye.")) << outcome.log;
            continue;
        }
        EXPECT_EQ(1, outcome.status) << outcome.log;
        const std::string named = file + ": " + c.reason + "\n";
        EXPECT_NE(std::string::npos, outcome.err.find(named)) << named << "\n" << outcome.log;
        EXPECT_EQ("", outcome.uart);
    }
}

// A link planted in the save's directory under the name of one of its files
// is refused, naming the file, and what it points to outside is left alone.
TEST(SavedCheckpoint, WritesThroughNoPlantedLink)
{
    rt_test::TemporaryDirectory directory;
    const std::string saved = directory.file("saved");
    const std::string victim = directory.file("victim");
    const std::string planted = saved + "/QXT_TKB2_Gardix_GX9_HJV.qxt_tkb2.UART0-state";
    std::filesystem::create_directory(saved);
    writeFile(victim, "not the board's");
    std::filesystem::create_symlink(victim, planted);
    const Outcome outcome = run(BOARD_DEMO_IMAGE, directory.file("uart"), {"--simlimit", "0.3", "--save", saved});
    EXPECT_EQ(1, outcome.status) << outcome.log;
    const std::string named = planted + ": is a symbolic link: a save does not write through one";
    EXPECT_NE(std::string::npos, outcome.err.find(named)) << named << "\n" << outcome.log;
    EXPECT_EQ("not the board's", rt_test::readFile(victim));
}

// Checkpoints saved before memory data had its CRC, before the list of
// files, and before the core kept an FPCCR for each security state, still
// load, and give the run as it was.
TEST_F(DamagedCheckpoint, OneSavedWithoutTheCrcStillLoads)
{
    const std::string checkpoint = copy("older");
    editMatch(board_repeat::fileEndingIn(checkpoint, ".ssram2-root"), "\n *\"data\" : \\{[^}]*\\},", "");
    editMatch(board_repeat::fileEndingIn(checkpoint, "-core"), "\n *\"ns\\.fpccr\" : \\{[^}]*\\},", "");
    std::filesystem::remove(checkpoint + "/crc32.json");
    const Outcome whole = run(BOARD_DEMO_IMAGE, directory.file("whole"), {});
    const Outcome rest = run(BOARD_DEMO_IMAGE, directory.file("rest"), {"--restore", checkpoint});
    EXPECT_EQ(0, rest.status) << rest.log;
    EXPECT_EQ(whole.instructions, rest.instructions) << rest.log;
    ASSERT_LE(rest.uart.size(), whole.uart.size());
    EXPECT_EQ(whole.uart.substr(whole.uart.size() - rest.uart.size()), rest.uart);
}

// A checkpoint whose list of files predates a device's state (saved before
// the touch screen kept its registers) is refused, naming the file the
// device looks for and the device: the list says what its save wrote, and
// that is not all a restore now takes.
TEST_F(DamagedCheckpoint, OneSavedBeforeADeviceKeptItsRegistersIsRefusedNamingTheFileAndTheDevice)
{
    const std::string checkpoint = copy("before");
    const std::string touch = board_repeat::fileEndingIn(checkpoint, ".touchscreen_interface-state");
    ASSERT_NE("", touch);
    dropFromList(checkpoint + "/crc32.json", touch);
    std::filesystem::remove(touch);
    const Outcome refused = run(BOARD_DEMO_IMAGE, directory.file("uart"), {"--restore", checkpoint});
    EXPECT_EQ(1, refused.status) << refused.log;
    for (const std::string& named :
         {touch + ": is not one of the files crc32.json lists",
          std::string("Target QXT_TKB2_Gardix_GX9_HJV.qxt_tkb2.touchscreen_interface checkpoint did not restore")})
        EXPECT_NE(std::string::npos, refused.log.find(named)) << named << "\n" << refused.log;
}

// Checkpoints written with six digits to a double had a remainder of the
// core's time just below 1 written as 1: they load.
TEST_F(DamagedCheckpoint, ACoreTimingRoundedUpToOneStillLoads)
{
    const std::string checkpoint = copy("rounded");
    editMatch(board_repeat::fileEndingIn(checkpoint, "-core"), "\"tick_remainder\" : [^,\n]*", "\"tick_remainder\" : 1");
    std::filesystem::remove(checkpoint + "/crc32.json");
    const Outcome rest = run(BOARD_DEMO_IMAGE, directory.file("rest"), {"--restore", checkpoint});
    EXPECT_EQ(0, rest.status) << rest.log;
    EXPECT_EQ(std::string::npos, rest.log.find("did not restore")) << rest.log;
}

// A restore into another platform names each parameter that differs, with
// the value saved and the value given, beside the file that holds it; the
// platform type shapes the security modifiers too, which say so as well. The
// copies of a parameter that parts of the board keep under its name refuse
// it too, but only their number is said: one setting of DISABLE_GATING gives
// one line, not one for each protection controller. After them all, one
// warning says how to restore it, its source named as this host names files.
TEST_F(DamagedCheckpoint, AnotherPlatformIsRefusedNamingEachParameterWithBothValues)
{
    const std::string refused = ": Checkpointing preconditions do not hold true: ";
    const std::string otherValues = "It was saved with other parameter values, each named above with the value saved "
                                    "and the value given";
    const std::string howTo = ": restore it with the -C settings it was saved with";
    const struct
    {
        const char* setting;
        std::vector<std::string> lines;
        size_t refusals;
        std::string copies;
    } cases[] = {
        {"qxt_tkb2.platform_type=1",
         {".qxt_tkb2-state" + refused + "qxt_tkb2.platform_type saved 0, given 1\n",
          ".qxt_tkb2.dma0_securitymodifier-state" + refused +
              "qxt_tkb2.dma0_securitymodifier.behaviour_s_to_ns saved 2, given 0\n"},
         5, " (6 parts of the board that keep a copy of one refused it too; their lines are left out)"},
        {"qxt_tkb2.DISABLE_GATING=0",
         {".qxt_tkb2-state" + refused + "qxt_tkb2.DISABLE_GATING saved 1, given 0\n"},
         1, " (17 parts of the board that keep a copy of one refused it too; their lines are left out)"},
        {"qxt_tkb2.dma1.fifo_size=32",
         {".qxt_tkb2.dma1-state" + refused + "qxt_tkb2.dma1.fifo_size saved 16, given 32\n"}, 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        const Outcome outcome = run(BOARD_DEMO_IMAGE, directory.file("uart"), {"-C", c.setting, "--restore", saved});
        EXPECT_EQ(1, outcome.status) << outcome.log;
        for (const std::string& line : c.lines)
            EXPECT_NE(std::string::npos, outcome.err.find(line)) << line << "\n" << outcome.log;
        EXPECT_EQ(c.refusals, rt_test::occurrences(outcome.err, refused)) << outcome.log;
        EXPECT_EQ(std::string::npos, outcome.err.find("hold true\n")) << outcome.log;
        const std::string closing = "checkpoint '" + saved + "' not restored; the simulation keeps its state. " +
                                    otherValues + c.copies + howTo + "\nIn file: Framework/Runtime/";
        EXPECT_EQ(1u, rt_test::occurrences(outcome.log, closing)) << outcome.log;
        EXPECT_EQ(1u, rt_test::occurrences(outcome.log, "Warning: ")) << outcome.log;
        EXPECT_EQ(std::string::npos, outcome.log.find('\\')) << outcome.log;
        EXPECT_EQ("", outcome.uart);
    }
}

// How the host flushes, ends or shows the run is no part of the board: a
// checkpoint saved without them goes on with them as the run never stopped.
TEST_F(DamagedCheckpoint, HostSideSettingsDoNotBlockARestore)
{
    const Outcome whole = run(BOARD_DEMO_IMAGE, directory.file("whole"), {});
    const Outcome rest =
        run(BOARD_DEMO_IMAGE, directory.file("rest"),
            {"-C", "qxt_tkb2.UART0.unbuffered_output=1", "-C", "qxt_tkb2.UART1.shutdown_on_eot=1", "-C",
             "qxt_tkb2.tkb2_visualisation.rate_limit-enable=0", "--restore", saved});
    EXPECT_EQ(0, rest.status) << rest.log;
    EXPECT_EQ(whole.instructions, rest.instructions) << rest.log;
    EXPECT_EQ(whole.simulated, rest.simulated) << rest.log;
}

// A memory's bytes are in one file of the checkpoint, which its restore reads.
TEST_F(DamagedCheckpoint, EachMemoryIsSavedOnce)
{
    std::set<std::string> contents;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(saved)) {
        const std::string name = entry.path().string();
        if (name.size() < 5 || name.compare(name.size() - 5, 5, "-data") != 0)
            continue;
        const std::string content = rt_test::readFile(name);
        if (!content.empty()) {
            EXPECT_TRUE(contents.insert(content).second) << name << " repeats another memory's bytes";
        }
    }
    EXPECT_EQ("", board_repeat::fileEndingIn(saved, ".ssram2.bus_slave-data"));
}

// A firmware saved at 0.5 s, long after it enabled its receiver, by a run
// without an input file: the restoring run given one reads it from its
// start, as a fresh run would, and from the saved moment on; the input
// ends the firmware before the limit. The echo
// firmware polls State; the burst firmware sleeps until the receive
// interrupt, so that a byte taken before the saved moment would wake the
// board at that earlier moment, and the run would end there.
TEST(RestoredInputFile, OneTheSavingRunHadNoneOfIsReadFromItsStart)
{
    const struct
    {
        const char* image;
        const char* commandLine;
        const char* input;
        const char* received;
    } cases[] = {
        {BOARD_ECHO_IMAGE, "echo", "hi there\nquit\n", "hi there\r\necho: hi there\r\nquit\r\necho: quit\r\n"},
        {BOARD_BURST_IMAGE, "burst sleep 16", "ab.", "ab.\nreceived 3 bytes\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.commandLine);
        rt_test::TemporaryDirectory directory;
        const std::string saved = directory.file("saved");
        const std::string commandLine = std::string("zorvgx9ct.semihosting-cmd_line=") + c.commandLine;
        const Outcome first = run(c.image, directory.file("first"),
                                  {"-C", commandLine, "--simlimit", "0.5", "--save", saved});
        ASSERT_EQ(0, first.status) << first.log;
        ASSERT_EQ("0.500000", first.simulated) << first.log;

        const std::string input = directory.file("input");
        writeFile(input, c.input);
        const Outcome restored =
            run(c.image, directory.file("restored"),
                {"-C", commandLine, "--simlimit", "0.6", "-C", "qxt_tkb2.UART0.in_file=" + input, "--restore", saved});
        EXPECT_EQ(0, restored.status) << restored.log;
        EXPECT_EQ(c.received, restored.uart) << restored.log;
        ASSERT_NE("", restored.simulated) << restored.log;
        EXPECT_LT(0.5, std::stod(restored.simulated)) << restored.log;
        EXPECT_GT(0.6, std::stod(restored.simulated)) << restored.log;
    }
}

// The lines that end a run: the program's messages from the target's exit on.
std::string endOfRun(const std::string& log)
{
    static const std::regex message("\n(Info|Warning|Error): [^\n]*");
    std::string lines;
    for (std::sregex_iterator it(log.begin(), log.end(), message), end; it != end; ++it)
        lines += it->str();
    return lines;
}

// A checkpoint saved once the firmware has exited through semihosting (with
// status 3, which no other end gives) restores to a run that ends at once as
// that one ended, going through nothing again, where the board would idle on
// for ever; one saved before the exit kept its status, which is lost, is
// refused.
TEST(EndedRun, ItsCheckpointEndsAtOnceWithTheTargetsStatus)
{
    rt_test::TemporaryDirectory directory;
    const std::string saved = directory.file("saved");
    const Outcome first = run(BOARD_CHECK_IMAGE, directory.file("first"),
                              {"-C", "zorvgx9ct.semihosting-cmd_line=board_check 3", "--save", saved});
    ASSERT_EQ(3, first.status) << first.log;
    ASSERT_NE(std::string::npos, first.uart.find("check: exit 0x00000003")) << first.uart;

    const Outcome restored = run(BOARD_CHECK_IMAGE, directory.file("restored"), {"--restore", saved});
    EXPECT_EQ(3, restored.status) << restored.log;
    EXPECT_EQ(first.instructions, restored.instructions) << restored.log;
    EXPECT_EQ(first.simulated, restored.simulated) << restored.log;
    EXPECT_EQ(endOfRun(first.log), endOfRun(restored.log)) << restored.log;
    EXPECT_EQ("", restored.uart);

    const std::string older = directory.file("older");
    std::filesystem::copy(saved, older);
    editMatch(board_repeat::fileEndingIn(older, "-core"), "\n *\"exit\" : \\{[^}]*\\},", "");
    std::filesystem::remove(older + "/crc32.json");
    const Outcome refused = run(BOARD_CHECK_IMAGE, directory.file("refused"), {"--restore", older});
    EXPECT_EQ(1, refused.status) << refused.log;
    const std::string why = "-core: the core was saved after the target's exit, without its exit status";
    EXPECT_NE(std::string::npos, refused.err.find(why)) << refused.log;
}

// The restore of an ended run ends at the exit record's tick: one edited
// to another moment than the one saved (the last instant time counts to, a
// thousand seconds on, time 0), with the list of files to match, is
// refused, naming the file and the record, on either tier of the processor.
TEST(EndedRun, AnExitRecordOfAnotherMomentIsRefused)
{
    for (const char* tier : {"zorvgx9ct.translation-enable=1", "zorvgx9ct.translation-enable=0"}) {
        SCOPED_TRACE(tier);
        rt_test::TemporaryDirectory directory;
        const std::string saved = directory.file("saved");
        ASSERT_EQ(3, run(BOARD_CHECK_IMAGE, directory.file("first"),
                         {"-C", tier, "-C", "zorvgx9ct.semihosting-cmd_line=board_check 3", "--save", saved})
                         .status);
        std::smatch match;
        const std::string core = rt_test::readFile(board_repeat::fileEndingIn(saved, "-core"));
        ASSERT_TRUE(std::regex_search(core, match, std::regex("\"tick\" : ([0-9]+)"))) << core;
        const std::string moment = match[1];
        for (const std::string& tick : {std::string("18446744073709551615"),
                                        std::to_string(std::stoull(moment) + 1000000000000000ull), std::string("0")}) {
            SCOPED_TRACE(tick);
            const std::string edited = directory.file("at" + tick);
            std::filesystem::copy(saved, edited);
            const std::string file = board_repeat::fileEndingIn(edited, "-core");
            edit(file, "\"tick\" : " + moment, "\"tick\" : " + tick);
            board_repeat::reseal(file);
            const Outcome refused =
                run(BOARD_CHECK_IMAGE, directory.file("uart"), {"-C", tier, "--restore", edited});
            EXPECT_EQ(1, refused.status) << refused.log;
            const std::string why = file + ": the exit record's tick " + tick +
                                    " is not the moment the core was saved at, " + moment + "\n";
            EXPECT_NE(std::string::npos, refused.err.find(why)) << why << refused.log;
        }
    }
}

} // namespace
