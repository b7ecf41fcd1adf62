#include "zorvpelkor/engine/ImageLoader.h"

#include "zorvpelkor/engine/GuestMemory.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pelkor {

namespace {

constexpr uint64_t kAddressSpace = uint64_t(1) << 32;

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

class OpenFile {
public:
    explicit OpenFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~OpenFile() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

bool readFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    OpenFile file(path);
    struct stat status;
    if (file.fd() < 0 || ::fstat(file.fd(), &status) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        error = "not a regular file";
        return false;
    }
    try {
        bytes.resize(static_cast<size_t>(status.st_size));
    } catch (const std::bad_alloc&) {
        error = "file too large";
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(file.fd(), bytes.data() + done, bytes.size() - done);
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

// Writes `size` bytes of `data`, or zeros when `data` is null.
bool writeRange(GuestMemory& memory, uint32_t address, const uint8_t* data, uint64_t size) {
    static const uint8_t zeros[4096] = {};
    while (size > 0) {
        const size_t chunk = static_cast<size_t>(std::min<uint64_t>(size, sizeof zeros));
        if (!memory.writeGuest(address, data ? data : zeros, chunk))
            return false;
        if (data)
            data += chunk;
        address += static_cast<uint32_t>(chunk);
        size -= chunk;
    }
    return true;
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
    std::vector<uint8_t> file;
    std::string error;
    if (!readFile(path, file, error))
        return failure(path, error);

    if (file.size() < SELFMAG || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0)
        return failure(path, "not an ELF file");
    if (file.size() < sizeof(Elf32_Ehdr))
        return failure(path, "truncated ELF header");
    Elf32_Ehdr header;
    std::memcpy(&header, file.data(), sizeof header);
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
        std::memcpy(&program, file.data() + header.e_phoff + size_t(i) * header.e_phentsize, sizeof program);
        if (program.p_type != PT_LOAD || program.p_memsz == 0)
            continue;
        if (uint64_t(program.p_offset) + program.p_filesz > file.size())
            return failure(path, format("segment %u: data lies outside the file", i));
        if (program.p_filesz > program.p_memsz)
            return failure(path, format("segment %u: file size exceeds memory size", i));
        if (uint64_t(program.p_paddr) + program.p_memsz > kAddressSpace)
            return failure(path, format("segment %u: extends past the end of the address space", i));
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
        const uint32_t zeroStart = segment.address + segment.fileSize;
        if (!writeRange(memory, segment.address, file.data() + segment.offset, segment.fileSize) ||
            !writeRange(memory, zeroStart, nullptr, segment.memorySize - segment.fileSize))
            return failure(path, format("segment %u: no memory to load %u bytes at 0x%08x", segment.index,
                                        segment.memorySize, segment.address));
    }

    LoadResult result;
    result.ok = true;
    result.entry = header.e_entry;
    return result;
}

LoadResult loadRaw(const std::string& path, uint32_t address, GuestMemory& memory) {
    std::vector<uint8_t> file;
    std::string error;
    if (!readFile(path, file, error))
        return failure(path, error);
    if (file.empty())
        return failure(path, "empty image");
    if (address + uint64_t(file.size()) > kAddressSpace)
        return failure(path, format("image of %zu bytes at 0x%08x extends past the end of the address space",
                                    file.size(), address));
    if (!writeRange(memory, address, file.data(), file.size()))
        return failure(path, format("no memory to load %zu bytes at 0x%08x", file.size(), address));

    LoadResult result;
    result.ok = true;
    result.entry = address;
    return result;
}

} // namespace pelkor
