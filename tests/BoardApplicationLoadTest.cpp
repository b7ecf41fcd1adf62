// Where an application may load on the board: memory, also behind the
// protection controllers with their checks on, but no device's registers,
// whatever the device. Each image boots from memory at 0 and ends the run
// through semihosting; a second segment goes where the case says.
#include "Framework/Runtime/tests/ProgramRunner.h"
#include "tests/BoardOptions.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <elf.h>
#include <vector>

namespace {

using board_test::kNoDisplay;

constexpr uint32_t kResetHandler = 0x8;

// The vector table (the stack top and the reset handler) and the handler:
// an application exit through semihosting, which ends the run with status 0.
std::vector<uint8_t> bootCode()
{
    const uint32_t vectors[] = {0x20008000, kResetHandler | 1};
    const uint16_t code[] = {
        0x2018, // movs r0, #0x18 (exit)
        0x2120, // movs r1, #0x20
        0x0309, // lsls r1, r1, #12
        0x3126, // adds r1, #0x26 (application exit, 0x20026)
        0xBEAB, // bkpt 0xab
        0xE7FE, // b .
    };
    std::vector<uint8_t> bytes(sizeof vectors + sizeof code);
    std::memcpy(bytes.data(), vectors, sizeof vectors);
    std::memcpy(bytes.data() + sizeof vectors, code, sizeof code);
    return bytes;
}

// An executable with the boot code at 0 and four bytes at `address`.
std::vector<uint8_t> imageWithWordAt(uint32_t address)
{
    const std::vector<uint8_t> boot = bootCode();
    const uint8_t word[] = {0x11, 0x22, 0x33, 0x44};
    Elf32_Ehdr header = {};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS32;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_EXEC;
    header.e_machine = EM_ARM;
    header.e_version = EV_CURRENT;
    header.e_entry = kResetHandler | 1;
    header.e_phoff = sizeof header;
    header.e_ehsize = sizeof header;
    header.e_phentsize = sizeof(Elf32_Phdr);
    header.e_phnum = 2;
    const uint32_t contents = sizeof header + 2 * sizeof(Elf32_Phdr);
    const uint32_t bootSize = static_cast<uint32_t>(boot.size());
    const Elf32_Phdr programs[2] = {
        {PT_LOAD, contents, 0, 0, bootSize, bootSize, PF_R | PF_X, 4},
        {PT_LOAD, contents + bootSize, address, address, sizeof word, sizeof word, PF_R | PF_W, 4},
    };
    const uint8_t* headerBytes = reinterpret_cast<const uint8_t*>(&header);
    const uint8_t* programBytes = reinterpret_cast<const uint8_t*>(programs);
    std::vector<uint8_t> file(headerBytes, headerBytes + sizeof header);
    file.insert(file.end(), programBytes, programBytes + sizeof programs);
    file.insert(file.end(), boot.begin(), boot.end());
    file.insert(file.end(), word, word + sizeof word);
    return file;
}

TEST(BoardApplicationLoad, DeviceWindowsAreRefusedAndMemoryBehindProtectionControllersLoads)
{
    const struct
    {
        const char* what;
        uint32_t address;
        std::vector<std::string> options;
        bool loads;
    } cases[] = {
        {"UART0", 0x40004000, {}, false},
        {"timer0", 0x40000000, {}, false},
        {"the Ethernet controller", 0x40200000, {}, false},
        {"the Ethernet controller, enabled", 0x40200000, {"-C", "qxt_tkb2.smsc_91c111.enabled=1"}, false},
        {"dma0", 0x40018000, {}, false},
        {"the FPGA system control block", 0x40028000, {}, false},
        {"the system controller", 0x4001F000, {}, false},
        {"UART0 in the second peripheral window", 0x50004000, {}, false},
        // The boot code goes into SSRAM1 behind the board's protection
        // controller in every case.
        {"SSRAM2", 0x20000100, {}, true},
        {"SSRAM2 behind the secure subsystem's checking protection controller",
         0x38000000,
         {"-C", "qxt_tkb2.platform_type=2", "-C", "qxt_tkb2.DISABLE_GATING=0"},
         true},
    };
    rt_test::TemporaryDirectory directory;
    for (const auto& c : cases) {
        const std::vector<uint8_t> bytes = imageWithWordAt(c.address);
        const std::string image = directory.write("image.elf", std::string(bytes.begin(), bytes.end()));
        std::vector<std::string> arguments = board_test::quietTerminals();
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.insert(arguments.end(), {"-a", image});
        const rt_test::ProgramResult result = rt_test::runPlatform(arguments, kNoDisplay);
        const std::string output = result.out + result.err;
        char refusal[64];
        std::snprintf(refusal, sizeof refusal, "segment 1: 0x%08x is a device's, not memory", c.address);
        if (c.loads) {
            EXPECT_EQ(0, result.status) << c.what << ":\n" << output;
            EXPECT_EQ(std::string::npos, output.find("not memory")) << c.what << ":\n" << output;
        } else {
            EXPECT_EQ(1, result.status) << c.what << ":\n" << output;
            EXPECT_EQ(1u, rt_test::occurrences(output, refusal)) << c.what << ":\n" << output;
        }
    }
}

// An image linked where the board has no memory is refused in one report:
// the loader's reason and nothing after it.
TEST(BoardApplicationLoad, AnImageWhereTheBoardHasNoMemoryIsRefusedWithTheLoadersReason)
{
    rt_test::TemporaryDirectory directory;
    const std::vector<uint8_t> bytes = imageWithWordAt(0x08000000);
    const std::string image = directory.write("image.elf", std::string(bytes.begin(), bytes.end()));
    std::vector<std::string> arguments = board_test::quietTerminals();
    arguments.insert(arguments.end(), {"-a", image});
    const rt_test::ProgramResult result = rt_test::runPlatform(arguments, kNoDisplay);
    const std::string output = result.out + result.err;
    EXPECT_EQ(1, result.status) << output;
    const std::string report = "load application failed: '" + image +
                               "' (instance 'QXT_TKB2_Gardix_GX9_HJV.zorvgx9ct'):\nError in QEDI: " + image +
                               ": segment 1: no memory to load 4 bytes at 0x08000000\nIn file: ";
    EXPECT_EQ(1u, rt_test::occurrences(output, report)) << output;
    EXPECT_EQ(1u, rt_test::occurrences(output, "no memory to load")) << output;
}

} // namespace
