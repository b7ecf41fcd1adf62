#include "zorvpelkor/support/ImageLoader.h"

#include "zorvpelkor/support/GuestMemory.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pelkor {

namespace {

constexpr uint64_t kAddressSpace = uint64_t(1) << 32;
// The core's own registers: no image may load there.
constexpr uint32_t kSystemControlSpace = 0xE000E000;
constexpr uint32_t kSystemControlSpaceEnd = 0xE000F000;
// What is memory and what a device's is decided page by page.
constexpr uint64_t kPageBytes = 4096;

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

std::string format(const char* pattern, ...) {
    char text[256];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

LoadResult failure(const std::string& path, const std::string& message) {
    LoadResult result;
    result.error = path + ": " + message;
    return result;
}

// The image file, read piece by piece: only the headers and the segments'
// data are read, so a huge sparse file costs no more than a small one.
class ImageFile {
public:
    explicit ImageFile(const std::string& path)
        // Not blocking in open: a FIFO would wait there for a writer forever.
        : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {}
    ~ImageFile() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    // False with the reason when the file cannot be opened or is no regular file.
    bool open(std::string& error) {
        struct stat status;
        if (fd_ < 0 || ::fstat(fd_, &status) != 0) {
            error = std::strerror(errno);
            return false;
        }
        if (!S_ISREG(status.st_mode)) {
            error = "not a regular file";
            return false;
        }
        size_ = static_cast<uint64_t>(status.st_size);
        return true;
    }
    uint64_t size() const { return size_; }

    bool read(uint64_t offset, void* buffer, size_t size, std::string& error) const {
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pread(fd_, static_cast<uint8_t*>(buffer) + done, size - done,
                                      static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                error = n < 0 ? std::strerror(errno) : "file shrank while being read";
                return false;
            }
            done += static_cast<size_t>(n);
        }
        return true;
    }

private:
    int fd_;
    uint64_t size_ = 0;
};

// Copies `size` bytes of the file from `offset` to guest memory, or zeros
// when `file` is null. False with the reason on failure.
bool writeRange(GuestMemory& memory, uint32_t address, const ImageFile* file, uint64_t offset, uint64_t size,
                std::string& error) {
    static const uint8_t zeros[4096] = {};
    uint8_t buffer[4096];
    while (size > 0) {
        const size_t chunk = static_cast<size_t>(std::min<uint64_t>(size, sizeof buffer));
        if (file && !file->read(offset, buffer, chunk, error))
            return false;
        if (!memory.writeGuest(address, file ? buffer : zeros, chunk)) {
            error.clear();
            return false;
        }
        offset += chunk;
        address += static_cast<uint32_t>(chunk);
        size -= chunk;
    }
    return true;
}

// Images go into memory only: a device's registers are not theirs to write.
// True with the first address of the range that is a device's.
bool reachesDevice(GuestMemory& memory, uint32_t address, uint64_t size, uint32_t& device) {
    const uint64_t end = uint64_t(address) + size;
    for (uint64_t at = address; at < end; at = (at | (kPageBytes - 1)) + 1) {
        device = static_cast<uint32_t>(at);
        if (memory.isDevice(device))
            return true;
    }
    return false;
}

struct Segment {
    unsigned index;
    uint32_t address;
    uint32_t offset;
    uint32_t fileSize;
    uint32_t memorySize;
};

} // namespace

LoadResult loadElf(const std::string& path, GuestMemory& memory) {
    ImageFile file(path);
    std::string error;
    if (!file.open(error))
        return failure(path, error);

    unsigned char ident[SELFMAG] = {};
    if (file.size() < SELFMAG || !file.read(0, ident, SELFMAG, error) || std::memcmp(ident, ELFMAG, SELFMAG) != 0)
        return failure(path, error.empty() ? "not an ELF file" : error);
    if (file.size() < sizeof(Elf32_Ehdr))
        return failure(path, "truncated ELF header");
    Elf32_Ehdr header;
    if (!file.read(0, &header, sizeof header, error))
        return failure(path, error);
    if (header.e_ident[EI_CLASS] != ELFCLASS32)
        return failure(path, "not a 32-bit ELF file");
    if (header.e_ident[EI_DATA] != ELFDATA2LSB)
        return failure(path, "not a little-endian ELF file");
    if (header.e_ident[EI_VERSION] != EV_CURRENT || header.e_version != EV_CURRENT)
        return failure(path, "unsupported ELF version");
    if (header.e_type != ET_EXEC)
        return failure(path, "not an executable ELF file");
    if (header.e_machine != EM_ARM)
        return failure(path, format("ELF file for machine %u, not ARM", header.e_machine));
    if (header.e_ehsize < sizeof(Elf32_Ehdr))
        return failure(path, "invalid ELF header size");
    if (header.e_phnum == 0 || header.e_phnum == PN_XNUM)
        return failure(path, "no program headers");
    if (header.e_phentsize < sizeof(Elf32_Phdr))
        return failure(path, "invalid program header size");
    if (uint64_t(header.e_phoff) + uint64_t(header.e_phnum) * header.e_phentsize > file.size())
        return failure(path, "program headers lie outside the file");

    std::vector<Segment> segments;
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        Elf32_Phdr program;
        if (!file.read(header.e_phoff + uint64_t(i) * header.e_phentsize, &program, sizeof program, error))
            return failure(path, error);
        if (program.p_type != PT_LOAD || program.p_memsz == 0)
            continue;
        if (uint64_t(program.p_offset) + program.p_filesz > file.size())
            return failure(path, format("segment %u: data lies outside the file", i));
        if (program.p_filesz > program.p_memsz)
            return failure(path, format("segment %u: file size exceeds memory size", i));
        if (uint64_t(program.p_paddr) + program.p_memsz > kAddressSpace)
            return failure(path, format("segment %u: extends past the end of the address space", i));
        // Loading there would write the core's own registers.
        if (program.p_paddr < kSystemControlSpaceEnd && uint64_t(program.p_paddr) + program.p_memsz > kSystemControlSpace)
            return failure(path, format("segment %u: lies in the system control space", i));
        segments.push_back({i, program.p_paddr, program.p_offset, program.p_filesz, program.p_memsz});
    }
    if (segments.empty())
        return failure(path, "no loadable segments");

    std::vector<Segment> byAddress = segments;
    std::sort(byAddress.begin(), byAddress.end(),
              [](const Segment& a, const Segment& b) { return a.address < b.address; });
    for (size_t i = 1; i < byAddress.size(); ++i) {
        const Segment& previous = byAddress[i - 1];
        if (uint64_t(previous.address) + previous.memorySize > byAddress[i].address)
            return failure(path, format("segments %u and %u overlap", previous.index, byAddress[i].index));
    }

    for (const Segment& segment : segments) {
        uint32_t device = 0;
        if (reachesDevice(memory, segment.address, segment.memorySize, device))
            return failure(path, format("segment %u: 0x%08x is a device's, not memory", segment.index, device));
    }

    for (const Segment& segment : segments) {
        const uint32_t zeroStart = segment.address + segment.fileSize;
        if (!writeRange(memory, segment.address, &file, segment.offset, segment.fileSize, error) ||
            !writeRange(memory, zeroStart, nullptr, 0, segment.memorySize - segment.fileSize, error)) {
            if (!error.empty())
                return failure(path, format("segment %u: ", segment.index) + error);
            return failure(path, format("segment %u: no memory to load %u bytes at 0x%08x", segment.index,
                                        segment.memorySize, segment.address));
        }
    }

    LoadResult result;
    result.ok = true;
    result.entry = header.e_entry;
    return result;
}

LoadResult loadRaw(const std::string& path, uint32_t address, GuestMemory& memory) {
    ImageFile file(path);
    std::string error;
    if (!file.open(error))
        return failure(path, error);
    if (file.size() == 0)
        return failure(path, "empty image");
    if (address + file.size() > kAddressSpace)
        return failure(path, format("image of %llu bytes at 0x%08x extends past the end of the address space",
                                    static_cast<unsigned long long>(file.size()), address));
    uint32_t device = 0;
    if (reachesDevice(memory, address, file.size(), device))
        return failure(path, format("0x%08x is a device's, not memory", device));
    if (!writeRange(memory, address, &file, 0, file.size(), error)) {
        if (!error.empty())
            return failure(path, error);
        return failure(path, format("no memory to load %llu bytes at 0x%08x",
                                    static_cast<unsigned long long>(file.size()), address));
    }

    LoadResult result;
    result.ok = true;
    result.entry = address;
    return result;
}

} // namespace pelkor
