#include "zorvpelkor/support/ImageLoader.h"

#include "zorvpelkor/support/tests/FakeGuestMemory.h"
#include "zorvpelkor/support/tests/IdleFifo.h"
#include "zorvpelkor/support/tests/TempDirectory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <elf.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace pelkor {
namespace {

using testing::FakeGuestMemory;

constexpr uint32_t kRam = 0x20000000;
constexpr uint32_t kRamSize = 0x4000;
constexpr uint32_t kCode = kRam;
constexpr uint32_t kData = kRam + 0x1000;
constexpr uint32_t kEntry = kCode + 9;
constexpr uint8_t kFill = 0xAA;

// A valid image: 16 bytes of code, and 4 bytes of data followed by 60 of bss.
struct Image {
    Image() {
        header.e_ident[EI_MAG0] = ELFMAG0;
        header.e_ident[EI_MAG1] = ELFMAG1;
        header.e_ident[EI_MAG2] = ELFMAG2;
        header.e_ident[EI_MAG3] = ELFMAG3;
        header.e_ident[EI_CLASS] = ELFCLASS32;
        header.e_ident[EI_DATA] = ELFDATA2LSB;
        header.e_ident[EI_VERSION] = EV_CURRENT;
        header.e_type = ET_EXEC;
        header.e_machine = EM_ARM;
        header.e_version = EV_CURRENT;
        header.e_entry = kEntry;
        header.e_phoff = sizeof(Elf32_Ehdr);
        header.e_ehsize = sizeof(Elf32_Ehdr);
        header.e_phentsize = sizeof(Elf32_Phdr);
        header.e_phnum = 3;
        const uint32_t dataOffset = sizeof(Elf32_Ehdr) + 3 * sizeof(Elf32_Phdr);
        programs[0] = {PT_LOAD, dataOffset, kCode, kCode, 16, 16, PF_R | PF_X, 4};
        programs[1] = {PT_NOTE, dataOffset, 0, 0, 4, 4, PF_R, 4};
        programs[2] = {PT_LOAD, dataOffset + 16, kData, kData, 4, 64, PF_R | PF_W, 4};
        for (uint8_t i = 0; i < 20; ++i)
            contents.push_back(static_cast<uint8_t>(i + 1));
    }

    std::vector<uint8_t> bytes() const {
        const uint8_t* headerBytes = reinterpret_cast<const uint8_t*>(&header);
        const uint8_t* programBytes = reinterpret_cast<const uint8_t*>(programs);
        std::vector<uint8_t> file(headerBytes, headerBytes + sizeof header);
        file.insert(file.end(), programBytes, programBytes + sizeof programs);
        file.insert(file.end(), contents.begin(), contents.end());
        file.resize(std::min(file.size(), truncateTo));
        return file;
    }

    Elf32_Ehdr header = {};
    Elf32_Phdr programs[3] = {};
    std::vector<uint8_t> contents;
    size_t truncateTo = SIZE_MAX;
};

class ImageLoaderTest : public ::testing::Test {
protected:
    std::string write(const std::vector<uint8_t>& bytes, const std::string& name = "image") {
        const std::string path = directory.file(name);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return path;
    }

    testing::TempDirectory directory;
    FakeGuestMemory memory{kRam, kRamSize, kFill};
};

TEST_F(ImageLoaderTest, LoadsSegmentsAtTheirAddressesAndClearsTheRest) {
    const LoadResult result = loadElf(write(Image().bytes()), memory);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.entry, kEntry);
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(*memory.at(kCode + i), i + 1);
    EXPECT_EQ(*memory.at(kCode + 16), kFill) << "past the code segment";
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(*memory.at(kData + i), 17 + i);
    for (uint32_t i = 4; i < 64; ++i)
        ASSERT_EQ(*memory.at(kData + i), 0) << "bss byte " << i;
    EXPECT_EQ(*memory.at(kData + 64), kFill) << "past the bss";
}

TEST_F(ImageLoaderTest, MalformedImagesAreRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* what;
        std::function<void(Image&)> damage;
        const char* error;
    };
    const Case cases[] = {
        {"empty file", [](Image& i) { i.truncateTo = 0; }, "not an ELF file"},
        {"bad magic", [](Image& i) { i.header.e_ident[EI_MAG1] = 'X'; }, "not an ELF file"},
        {"truncated header", [](Image& i) { i.truncateTo = 40; }, "truncated ELF header"},
        {"64-bit", [](Image& i) { i.header.e_ident[EI_CLASS] = ELFCLASS64; }, "not a 32-bit ELF file"},
        {"big-endian", [](Image& i) { i.header.e_ident[EI_DATA] = ELFDATA2MSB; }, "not a little-endian"},
        {"version", [](Image& i) { i.header.e_version = 2; }, "unsupported ELF version"},
        {"object file", [](Image& i) { i.header.e_type = ET_REL; }, "not an executable"},
        {"x86", [](Image& i) { i.header.e_machine = EM_386; }, "machine 3, not ARM"},
        {"no program headers", [](Image& i) { i.header.e_phnum = 0; }, "no program headers"},
        {"short program headers", [](Image& i) { i.header.e_phentsize = 16; }, "invalid program header size"},
        {"headers past the end", [](Image& i) { i.header.e_phoff = 0xFFFFFFF0; }, "program headers lie outside"},
        {"too many headers", [](Image& i) { i.header.e_phnum = 1000; }, "program headers lie outside"},
        {"data offset past the end", [](Image& i) { i.programs[0].p_offset = 0x10000; }, "segment 0: data lies outside"},
        {"offset wraps", [](Image& i) { i.programs[0].p_offset = 0xFFFFFFF8; }, "segment 0: data lies outside"},
        {"truncated data", [](Image& i) { i.truncateTo = i.bytes().size() - 1; }, "segment 2: data lies outside"},
        {"file size over memory size", [](Image& i) { i.programs[2].p_memsz = 2; }, "segment 2: file size exceeds"},
        {"past 4 GiB", [](Image& i) { i.programs[2].p_paddr = 0xFFFFFFF0; }, "segment 2: extends past the end"},
        {"overlap", [](Image& i) { i.programs[2].p_paddr = kCode + 8; }, "segments 0 and 2 overlap"},
        {"system control space", [](Image& i) { i.programs[2].p_paddr = 0xE000ED00; },
         "segment 2: lies in the system control space"},
        {"ending in the system control space", [](Image& i) { i.programs[2].p_paddr = 0xE000DFF0; },
         "segment 2: lies in the system control space"},
        {"nothing to load",
         [](Image& i) {
             i.programs[0].p_type = PT_NOTE;
             i.programs[2].p_type = PT_NOTE;
         },
         "no loadable segments"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Image image;
        c.damage(image);
        const std::string path = write(image.bytes());
        const LoadResult result = loadElf(path, memory);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error.rfind(path + ": ", 0), 0u) << result.error;
        EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
        EXPECT_EQ(memory.writes, 0u);
    }
}

TEST_F(ImageLoaderTest, SegmentWithoutMemoryIsAnError) {
    Image image;
    image.programs[2].p_paddr = 0x30000000;
    const LoadResult result = loadElf(write(image.bytes()), memory);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("segment 2: no memory to load 64 bytes at 0x30000000"), std::string::npos)
        << result.error;
}

// A device window that the bus would accept writes to is still no place for
// an image: the whole image is refused before anything is written.
TEST_F(ImageLoaderTest, ImagesReachingADeviceAreRefusedBeforeAnythingIsWritten) {
    memory.deviceBase = kRam + 0x3000;
    memory.deviceEnd = kRam + 0x4000;
    const struct {
        uint32_t dataAddress;
        const char* error;
    } cases[] = {
        {kRam + 0x3000, "segment 2: 0x20003000 is a device's, not memory"},
        {kRam + 0x2FF0, "segment 2: 0x20003000 is a device's, not memory"}, // its bss reaches the device
    };
    for (const auto& c : cases) {
        Image image;
        image.programs[2].p_paddr = c.dataAddress;
        const LoadResult result = loadElf(write(image.bytes()), memory);
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
    }
    EXPECT_NE(loadRaw(write({1, 2, 3}), kRam + 0x3FF0, memory).error.find("0x20003ff0 is a device's, not memory"),
              std::string::npos);
    EXPECT_EQ(memory.writes, 0u);
}

TEST_F(ImageLoaderTest, UnreadableFilesNameTheHostError) {
    EXPECT_NE(loadElf(directory.file("missing"), memory).error.find("No such file or directory"), std::string::npos);
    EXPECT_NE(loadElf(directory.file(""), memory).error.find("not a regular file"), std::string::npos);
    EXPECT_NE(loadRaw(directory.file("missing"), kRam, memory).error.find("No such file or directory"),
              std::string::npos);
}

TEST_F(ImageLoaderTest, FifoIsRefusedWithoutWaitingForAWriter) {
    testing::IdleFifo fifo(directory.file("fifo"));
    const LoadResult elf = loadElf(fifo.path(), memory);
    const LoadResult raw = loadRaw(fifo.path(), kRam, memory);
    EXPECT_FALSE(fifo.finish()) << "the loader blocked in open";
    EXPECT_NE(elf.error.find("not a regular file"), std::string::npos) << elf.error;
    EXPECT_NE(raw.error.find("not a regular file"), std::string::npos) << raw.error;
}

TEST_F(ImageLoaderTest, HugeSparseFileIsNotReadWhole) {
    // A terabyte of nothing after the image: only the headers and segments are read.
    const std::string path = write(Image().bytes());
    std::filesystem::resize_file(path, uint64_t(1) << 40);
    const LoadResult elf = loadElf(path, memory);
    EXPECT_TRUE(elf.ok) << elf.error;
    EXPECT_EQ(*memory.at(kCode + 15), 16);
    const LoadResult raw = loadRaw(path, kRam, memory);
    EXPECT_NE(raw.error.find("extends past the end of the address space"), std::string::npos) << raw.error;
}

TEST_F(ImageLoaderTest, RawImageLoadsAtTheAddressGiven) {
    const std::string path = write({1, 2, 3, 4, 5});
    const LoadResult result = loadRaw(path, kRam + 0x100, memory);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.entry, kRam + 0x100);
    EXPECT_EQ(std::memcmp(memory.at(kRam + 0x100), "\1\2\3\4\5", 5), 0);
    EXPECT_EQ(*memory.at(kRam + 0x105), kFill);

    EXPECT_NE(loadRaw(path, 0xFFFFFFFE, memory).error.find("extends past the end of the address space"),
              std::string::npos);
    EXPECT_NE(loadRaw(path, 0x10000000, memory).error.find("no memory to load 5 bytes at 0x10000000"),
              std::string::npos);
    EXPECT_NE(loadRaw(write({}, "empty"), kRam, memory).error.find("empty image"), std::string::npos);
}

} // namespace
} // namespace pelkor
