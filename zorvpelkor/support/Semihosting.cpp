#include "zorvpelkor/support/Semihosting.h"

#include "zorvpelkor/support/GuestMemory.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace pelkor {

namespace {

constexpr uint32_t kFailure = 0xFFFFFFFFu;
// Large transfers go through a bounded buffer, so a guest length never sizes a host allocation.
constexpr size_t kChunk = 4096;
// No host path is longer; a longer name is a guest error, not an allocation request.
constexpr uint32_t kMaxName = 4096;
// Handles the target may hold open at once; the C library itself keeps a few dozen.
constexpr size_t kMaxHandles = 1024;

// The pseudo-file that tells the C runtime which extensions the host offers:
// the magic "SHFB", then one feature byte with SYS_EXIT_EXTENDED (bit 0) and
// separate stdout/stderr through ":tt" (bit 1).
constexpr unsigned char kFeatures[] = {'S', 'H', 'F', 'B', 0x03};

// fopen-style modes "r", "rb", "r+", "r+b", "w", ... "a+b", by mode number / 2.
constexpr int kOpenFlags[] = {
    O_RDONLY,
    O_RDWR,
    O_WRONLY | O_CREAT | O_TRUNC,
    O_RDWR | O_CREAT | O_TRUNC,
    O_WRONLY | O_CREAT | O_APPEND,
    O_RDWR | O_CREAT | O_APPEND,
};

} // namespace

Semihosting::Semihosting(GuestMemory& memory, Settings settings)
    : memory_(memory), settings_(std::move(settings)) {
    // Standard input, output and error before any open, as other hosts
    // provide: a minimal C runtime writes to handle 1 without opening ":tt".
    for (HandleKind kind : {HandleKind::Input, HandleKind::Output, HandleKind::ErrorOutput}) {
        Handle handle;
        handle.kind = kind;
        handles_.push_back(handle);
    }
    if (!settings_.input)
        settings_.input = &std::cin;
    if (!settings_.output)
        settings_.output = &std::cout;
    if (!settings_.errorOutput)
        settings_.errorOutput = &std::cerr;
}

Semihosting::~Semihosting() {
    for (const Handle& handle : handles_)
        if (handle.kind == HandleKind::File)
            ::close(handle.fd);
}

std::vector<Semihosting::HandleState> Semihosting::handleStates() const {
    std::vector<HandleState> states;
    for (const Handle& handle : handles_) {
        HandleState state{static_cast<uint32_t>(handle.kind), handle.position, handle.name, handle.mode};
        if (handle.kind == HandleKind::File) {
            const off_t position = ::lseek(handle.fd, 0, SEEK_CUR);
            state.position = position < 0 ? 0 : static_cast<uint64_t>(position);
        }
        states.push_back(state);
    }
    return states;
}

bool Semihosting::restoreHandles(const std::vector<HandleState>& states) {
    for (const HandleState& state : states)
        if (state.kind > static_cast<uint32_t>(HandleKind::Features) || state.mode > 11)
            return false;
    for (const Handle& handle : handles_)
        if (handle.kind == HandleKind::File)
            ::close(handle.fd);
    handles_.clear();
    for (const HandleState& state : states) {
        Handle handle;
        handle.kind = static_cast<HandleKind>(state.kind);
        handle.position = static_cast<size_t>(state.position);
        if (handle.kind == HandleKind::File) {
            // What the target wrote before the save stays: no truncation.
            handle.fd = openHostFile(state.name, state.mode, true);
            if (handle.fd >= 0 && ::lseek(handle.fd, static_cast<off_t>(state.position), SEEK_SET) >= 0) {
                handle.name = state.name;
                handle.mode = state.mode;
                handle.position = 0;
            } else {
                if (handle.fd >= 0)
                    ::close(handle.fd);
                handle = Handle();
            }
        }
        handles_.push_back(handle);
    }
    return true;
}

uint32_t Semihosting::call(uint32_t operation, uint32_t parameter) {
    switch (operation) {
    case SYS_OPEN: return open(parameter);
    case SYS_CLOSE: return close(parameter);
    case SYS_WRITEC: return writeChar(parameter);
    case SYS_WRITE0: return writeString(parameter);
    case SYS_WRITE: return write(parameter);
    case SYS_READ: return read(parameter);
    case SYS_READC: return readChar();
    case SYS_ISERROR: {
        uint32_t status;
        if (!readWords(parameter, &status, 1))
            return fail(EFAULT);
        return static_cast<int32_t>(status) < 0 ? 1 : 0;
    }
    case SYS_ISTTY: return isTty(parameter);
    case SYS_SEEK: return seek(parameter);
    case SYS_FLEN: return fileLength(parameter);
    case SYS_REMOVE: return remove(parameter);
    case SYS_RENAME: return rename(parameter);
    case SYS_CLOCK: return clock();
    case SYS_TIME: return settings_.history ? settings_.history->hostTime() : static_cast<uint32_t>(::time(nullptr));
    case SYS_SYSTEM: return fail(EPERM); // would run host commands for the target
    case SYS_ERRNO: return static_cast<uint32_t>(lastErrno_);
    case SYS_GET_CMDLINE: return commandLine(parameter);
    case SYS_HEAPINFO: return heapInfo(parameter);
    case SYS_EXIT: return exit(parameter);
    case SYS_EXIT_EXTENDED: return exitExtended(parameter);
    case SYS_ELAPSED: return elapsed(parameter);
    case SYS_TICKFREQ: return tickFrequency();
    default: return fail(ENOSYS);
    }
}

uint32_t Semihosting::fail(int error) {
    lastErrno_ = error;
    return kFailure;
}

bool Semihosting::readWords(uint32_t address, uint32_t* words, size_t count) {
    return memory_.readGuest(address, words, count * sizeof(uint32_t));
}

bool Semihosting::readName(uint32_t address, uint32_t length, std::string& name) {
    if (length > kMaxName) {
        lastErrno_ = ENAMETOOLONG;
        return false;
    }
    name.assign(length, '\0');
    if (!memory_.readGuest(address, name.data(), length)) {
        lastErrno_ = EFAULT;
        return false;
    }
    // The host would stop at an embedded NUL and open a different name than the one given.
    if (name.find('\0') != std::string::npos) {
        lastErrno_ = EINVAL;
        return false;
    }
    return true;
}

bool Semihosting::hostPath(std::string& name) {
    if (settings_.fileDirectory.empty())
        return true;
    bool escapes = name.empty() || name[0] == '/';
    for (size_t start = 0; !escapes && start <= name.size();) {
        const size_t end = std::min(name.find('/', start), name.size());
        escapes = name.compare(start, end - start, "..") == 0;
        start = end + 1;
    }
    if (escapes) {
        lastErrno_ = EACCES;
        return false;
    }
    name = settings_.fileDirectory + "/" + name;
    return true;
}

namespace {

// An answer's error number; an answer too short for one (recorded by
// another run) is an input/output error.
int answerError(const std::string& answer) {
    int32_t error = EIO;
    if (answer.size() >= sizeof error)
        std::memcpy(&error, answer.data(), sizeof error);
    return error;
}

} // namespace

template <class Ask> bool Semihosting::hostAnswer(std::string& answer, Ask ask) {
    const std::string* recorded = settings_.history ? settings_.history->recordedAnswer() : nullptr;
    if (recorded) {
        answer = *recorded;
        return true;
    }
    ask(answer);
    if (settings_.history)
        settings_.history->recordAnswer(answer);
    return false;
}

int Semihosting::openHostFile(std::string name, uint32_t mode, bool keepContents) {
    if (!hostPath(name))
        return -1;
    const int flags = keepContents ? kOpenFlags[mode / 2] & ~O_TRUNC : kOpenFlags[mode / 2];
    // Not blocking in open: a FIFO would wait there for its other end forever.
    const int fd = ::open(name.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) {
        lastErrno_ = errno;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

Semihosting::Handle* Semihosting::findHandle(uint32_t handle) {
    if (handle >= handles_.size() || handles_[handle].kind == HandleKind::Closed) {
        lastErrno_ = EBADF;
        return nullptr;
    }
    return &handles_[handle];
}

Semihosting::Handle* Semihosting::handleIn(uint32_t block) {
    uint32_t id;
    if (!readWords(block, &id, 1)) {
        lastErrno_ = EFAULT;
        return nullptr;
    }
    return findHandle(id);
}

std::ostream* Semihosting::consoleOutput(const Handle& handle) const {
    if (handle.kind == HandleKind::Output)
        return settings_.output;
    if (handle.kind == HandleKind::ErrorOutput)
        return settings_.errorOutput;
    return nullptr;
}

uint32_t Semihosting::open(uint32_t block) {
    uint32_t args[3]; // name, mode, name length
    if (!readWords(block, args, 3))
        return fail(EFAULT);
    const uint32_t mode = args[1];
    if (mode > 11)
        return fail(EINVAL);
    std::string name;
    if (!readName(args[0], args[2], name))
        return kFailure;
    auto slot = std::find_if(handles_.begin(), handles_.end(),
                             [](const Handle& h) { return h.kind == HandleKind::Closed; });
    if (slot == handles_.end() && handles_.size() >= kMaxHandles)
        return fail(EMFILE);

    Handle handle;
    if (name == ":tt") {
        handle.kind = mode < 4 ? HandleKind::Input : mode < 8 ? HandleKind::Output : HandleKind::ErrorOutput;
    } else if (name == ":semihosting-features") {
        if (mode > 1)
            return fail(EACCES);
        handle.kind = HandleKind::Features;
    } else {
        int fd = -1;
        std::string answer; // the error number
        const bool replayed = hostAnswer(answer, [&](std::string& out) {
            fd = openHostFile(name, mode, false);
            const int32_t error = fd < 0 ? lastErrno_ : 0;
            out.assign(reinterpret_cast<const char*>(&error), sizeof error);
        });
        if (replayed) {
            if (answerError(answer) != 0)
                return fail(answerError(answer));
            // A replay opens what the first run opened, without truncating it again.
            fd = openHostFile(name, mode, true);
            if (fd < 0 && settings_.history)
                settings_.history->irreversible("the host file " + name + " no longer opens");
        }
        if (fd < 0)
            return kFailure;
        handle.kind = HandleKind::File;
        handle.fd = fd;
        handle.name = name;
        handle.mode = mode;
    }

    if (slot == handles_.end())
        slot = handles_.insert(handles_.end(), handle);
    else
        *slot = handle;
    return static_cast<uint32_t>(slot - handles_.begin());
}

uint32_t Semihosting::close(uint32_t block) {
    Handle* handle = handleIn(block);
    if (!handle)
        return kFailure;
    const bool closed = handle->kind != HandleKind::File || ::close(handle->fd) == 0;
    const int error = errno;
    *handle = Handle();
    return closed ? 0 : fail(error);
}

uint32_t Semihosting::writeChar(uint32_t address) {
    char c;
    if (!memory_.readGuest(address, &c, 1))
        return fail(EFAULT);
    settings_.output->put(c).flush();
    return 0;
}

uint32_t Semihosting::writeString(uint32_t address) {
    char buffer[256];
    for (;;) {
        // Read up to the next 256-byte boundary only: a string that ends just
        // before unmapped memory must not make the read fail.
        const size_t size = sizeof buffer - (address & (sizeof buffer - 1));
        if (!memory_.readGuest(address, buffer, size)) {
            settings_.output->flush();
            return fail(EFAULT);
        }
        const char* end = std::find(buffer, buffer + size, '\0');
        settings_.output->write(buffer, end - buffer);
        if (end != buffer + size)
            break;
        address += static_cast<uint32_t>(size);
        if (address == 0)
            break;
    }
    settings_.output->flush();
    return 0;
}

uint32_t Semihosting::write(uint32_t block) {
    uint32_t args[3]; // handle, data, length
    if (!readWords(block, args, 3))
        return fail(EFAULT);
    Handle* handle = findHandle(args[0]);
    if (!handle)
        return args[2];
    std::ostream* console = consoleOutput(*handle);
    if (!console && handle->kind != HandleKind::File) {
        lastErrno_ = EBADF;
        return args[2];
    }

    char buffer[kChunk];
    uint32_t address = args[1];
    uint32_t left = args[2];
    const bool writesFile = console || !settings_.history || settings_.history->writesFile();
    while (left > 0) {
        const size_t size = std::min<size_t>(left, kChunk);
        if (!memory_.readGuest(address, buffer, size)) {
            lastErrno_ = EFAULT;
            break;
        }
        if (console) {
            console->write(buffer, size);
        } else if (!writesFile) {
            ::lseek(handle->fd, static_cast<off_t>(size), SEEK_CUR);
        } else {
            size_t done = 0;
            while (done < size) {
                const ssize_t n = ::write(handle->fd, buffer + done, size - done);
                if (n < 0) {
                    if (errno == EINTR)
                        continue;
                    lastErrno_ = errno;
                    return left - static_cast<uint32_t>(done);
                }
                done += static_cast<size_t>(n);
            }
        }
        address += static_cast<uint32_t>(size);
        left -= static_cast<uint32_t>(size);
    }
    if (console)
        console->flush();
    return left;
}

uint32_t Semihosting::read(uint32_t block) {
    uint32_t args[3]; // handle, buffer, length
    if (!readWords(block, args, 3))
        return fail(EFAULT);
    Handle* handle = findHandle(args[0]);
    if (!handle)
        return kFailure;

    char buffer[kChunk];
    uint32_t address = args[1];
    uint32_t left = args[2];
    while (left > 0) {
        const size_t want = std::min<size_t>(left, kChunk);
        size_t got = 0;
        bool lastChunk = false;
        switch (handle->kind) {
        case HandleKind::Input: {
            // A console read ends with the line, as a terminal's would.
            std::istream& in = *settings_.input;
            while (got < want) {
                const int c = in.get();
                if (c == std::char_traits<char>::eof())
                    break;
                buffer[got++] = static_cast<char>(c);
                if (c == '\n')
                    break;
            }
            in.clear();
            lastChunk = true;
            break;
        }
        case HandleKind::File: {
            std::string answer; // the error number, then the bytes read
            const bool replayed = hostAnswer(answer, [&](std::string& out) {
                ssize_t n;
                do
                    n = ::read(handle->fd, buffer, want);
                while (n < 0 && errno == EINTR);
                const int32_t error = n < 0 ? errno : 0;
                out.assign(reinterpret_cast<const char*>(&error), sizeof error);
                if (n > 0)
                    out.append(buffer, static_cast<size_t>(n));
            });
            if (answerError(answer) != 0)
                return fail(answerError(answer));
            got = std::min(want, answer.size() - sizeof(int32_t));
            std::memcpy(buffer, answer.data() + sizeof(int32_t), got);
            // The replay's handle moves on as the first run's did.
            if (replayed)
                ::lseek(handle->fd, static_cast<off_t>(got), SEEK_CUR);
            break;
        }
        case HandleKind::Features: {
            const size_t position = std::min(handle->position, sizeof kFeatures);
            got = std::min(want, sizeof kFeatures - position);
            std::copy_n(kFeatures + position, got, buffer);
            handle->position = position + got;
            break;
        }
        default:
            return fail(EBADF);
        }
        if (got > 0 && !memory_.writeAsTarget(address, buffer, got))
            return fail(EFAULT);
        address += static_cast<uint32_t>(got);
        left -= static_cast<uint32_t>(got);
        if (got < want || lastChunk)
            break;
    }
    return left;
}

uint32_t Semihosting::readChar() {
    const int c = settings_.input->get();
    if (c == std::char_traits<char>::eof()) {
        settings_.input->clear();
        return fail(EIO);
    }
    return static_cast<unsigned char>(c);
}

uint32_t Semihosting::isTty(uint32_t block) {
    const Handle* handle = handleIn(block);
    if (!handle)
        return kFailure;
    switch (handle->kind) {
    case HandleKind::Input:
    case HandleKind::Output:
    case HandleKind::ErrorOutput: return 1;
    default: return 0;
    }
}

uint32_t Semihosting::seek(uint32_t block) {
    uint32_t args[2]; // handle, absolute position
    if (!readWords(block, args, 2))
        return fail(EFAULT);
    Handle* handle = findHandle(args[0]);
    if (!handle)
        return kFailure;
    if (handle->kind == HandleKind::Features) {
        handle->position = args[1];
        return 0;
    }
    if (handle->kind != HandleKind::File)
        return fail(ESPIPE);
    if (::lseek(handle->fd, static_cast<off_t>(args[1]), SEEK_SET) < 0)
        return fail(errno);
    return 0;
}

uint32_t Semihosting::fileLength(uint32_t block) {
    const Handle* handle = handleIn(block);
    if (!handle)
        return kFailure;
    if (handle->kind == HandleKind::Features)
        return sizeof kFeatures;
    // The C runtime asks for the length to decide how to buffer; a console has none.
    if (handle->kind != HandleKind::File)
        return 0;
    std::string answer; // the error number, then the length
    hostAnswer(answer, [&](std::string& out) {
        struct stat status;
        const int32_t error = ::fstat(handle->fd, &status) != 0 ? errno : 0;
        const int64_t length = error ? 0 : static_cast<int64_t>(status.st_size);
        out.assign(reinterpret_cast<const char*>(&error), sizeof error);
        out.append(reinterpret_cast<const char*>(&length), sizeof length);
    });
    if (answerError(answer) != 0)
        return fail(answerError(answer));
    int64_t length = 0;
    std::memcpy(&length, answer.data() + sizeof(int32_t), std::min(sizeof length, answer.size() - sizeof(int32_t)));
    if (length > INT32_MAX)
        return fail(EOVERFLOW);
    return static_cast<uint32_t>(length);
}

uint32_t Semihosting::remove(uint32_t block) {
    uint32_t args[2]; // name, name length
    if (!readWords(block, args, 2))
        return fail(EFAULT);
    std::string name;
    if (!readName(args[0], args[1], name) || !hostPath(name))
        return kFailure;
    if (settings_.history)
        settings_.history->irreversible("the target removed the host file " + name);
    return ::unlink(name.c_str()) == 0 ? 0 : fail(errno);
}

uint32_t Semihosting::rename(uint32_t block) {
    uint32_t args[4]; // old name, its length, new name, its length
    if (!readWords(block, args, 4))
        return fail(EFAULT);
    std::string from, to;
    if (!readName(args[0], args[1], from) || !readName(args[2], args[3], to) || !hostPath(from) || !hostPath(to))
        return kFailure;
    if (settings_.history)
        settings_.history->irreversible("the target renamed the host file " + from);
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : fail(errno);
}

uint32_t Semihosting::clock() {
    if (!settings_.elapsedTicks || settings_.tickFrequency == 0)
        return fail(ENOSYS);
    const uint64_t ticks = settings_.elapsedTicks();
    const uint64_t frequency = settings_.tickFrequency;
    // Centiseconds, split so that the multiplication cannot overflow.
    return static_cast<uint32_t>(ticks / frequency * 100 + ticks % frequency * 100 / frequency);
}

uint32_t Semihosting::elapsed(uint32_t address) {
    if (!settings_.elapsedTicks)
        return fail(ENOSYS);
    const uint64_t ticks = settings_.elapsedTicks();
    const uint32_t words[2] = {static_cast<uint32_t>(ticks), static_cast<uint32_t>(ticks >> 32)};
    return memory_.writeAsTarget(address, words, sizeof words) ? 0 : fail(EFAULT);
}

uint32_t Semihosting::tickFrequency() {
    if (settings_.tickFrequency == 0 || settings_.tickFrequency > INT32_MAX)
        return fail(ENOSYS);
    return static_cast<uint32_t>(settings_.tickFrequency);
}

uint32_t Semihosting::commandLine(uint32_t block) {
    uint32_t args[2]; // buffer, buffer size
    if (!readWords(block, args, 2))
        return fail(EFAULT);
    const std::string& line = settings_.commandLine;
    if (line.size() + 1 > args[1])
        return fail(E2BIG);
    const uint32_t length = static_cast<uint32_t>(line.size());
    if (!memory_.writeAsTarget(args[0], line.c_str(), line.size() + 1) ||
        !memory_.writeAsTarget(block + 4, &length, sizeof length))
        return fail(EFAULT);
    return 0;
}

uint32_t Semihosting::heapInfo(uint32_t address) {
    uint32_t blockAddress;
    if (!readWords(address, &blockAddress, 1))
        return fail(EFAULT);
    const HeapInfo& info = settings_.heapInfo;
    const uint32_t words[4] = {info.heapBase, info.heapLimit, info.stackBase, info.stackLimit};
    return memory_.writeAsTarget(blockAddress, words, sizeof words) ? 0 : fail(EFAULT);
}

uint32_t Semihosting::exit(uint32_t reason) {
    exitRequested_ = true;
    exitCode_ = reason == ADP_Stopped_ApplicationExit ? 0 : 1;
    return 0;
}

uint32_t Semihosting::exitExtended(uint32_t block) {
    uint32_t args[2]; // reason, subcode
    if (!readWords(block, args, 2))
        return fail(EFAULT);
    exitRequested_ = true;
    exitCode_ = args[0] == ADP_Stopped_ApplicationExit ? static_cast<int>(args[1]) : 1;
    return 0;
}

} // namespace pelkor
