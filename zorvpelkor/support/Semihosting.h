#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace pelkor {

class GuestMemory;

// The host side of the target's semihosting calls (BKPT 0xAB): r0 holds the
// operation, r1 its parameter (usually the guest address of an argument block),
// and the result goes back to r0.
class Semihosting {
public:
    // What the target asks for with SYS_HEAPINFO; zero means "unknown", which
    // makes the C runtime fall back to its linker-script defaults.
    struct HeapInfo {
        uint32_t heapBase = 0;
        uint32_t heapLimit = 0;
        uint32_t stackBase = 0;
        uint32_t stackLimit = 0;
    };

    // What a run that keeps its history asks of semihosting, so that a
    // replay makes the same run without touching the host twice.
    class HostHistory {
    public:
        // The host's time, or at a point a replay passes, the time it was.
        virtual uint32_t hostTime() = 0;
        // Before a host file is written or truncated: false when a replay
        // makes the write again, which then leaves the file as it is (the
        // handle's position moves on all the same).
        virtual bool writesFile() = 0;
        // A change of the host's files that no replay can make again.
        virtual void irreversible(const std::string& what) = 0;
        // What the host answered about its files (whether one opened, the
        // bytes read, a length): null while the run is live, which then
        // asks the host and records its answer; in a replay the answer the
        // first run recorded, as the file may have changed since.
        virtual const std::string* recordedAnswer() = 0;
        virtual void recordAnswer(const std::string& answer) = 0;

    protected:
        ~HostHistory() = default;
    };

    struct Settings {
        std::string commandLine;
        // Ticks since the target started, and their frequency in Hz; without a
        // source SYS_CLOCK, SYS_ELAPSED and SYS_TICKFREQ report failure.
        std::function<uint64_t()> elapsedTicks;
        uint64_t tickFrequency = 0;
        HeapInfo heapInfo;
        // The target's console; null means the process's own stdin, stdout and stderr.
        std::istream* input = nullptr;
        std::ostream* output = nullptr;
        std::ostream* errorOutput = nullptr;
        // Empty: file names are host paths, as semihosting intends. Otherwise
        // the target's files are confined to this directory: names are
        // relative to it and may not be absolute or contain "..".
        std::string fileDirectory;
        // Null while the run keeps no history.
        HostHistory* history = nullptr;
    };

    enum Operation : uint32_t {
        SYS_OPEN = 0x01,
        SYS_CLOSE = 0x02,
        SYS_WRITEC = 0x03,
        SYS_WRITE0 = 0x04,
        SYS_WRITE = 0x05,
        SYS_READ = 0x06,
        SYS_READC = 0x07,
        SYS_ISERROR = 0x08,
        SYS_ISTTY = 0x09,
        SYS_SEEK = 0x0A,
        SYS_FLEN = 0x0C,
        SYS_REMOVE = 0x0E,
        SYS_RENAME = 0x0F,
        SYS_CLOCK = 0x10,
        SYS_TIME = 0x11,
        SYS_SYSTEM = 0x12,
        SYS_ERRNO = 0x13,
        SYS_GET_CMDLINE = 0x15,
        SYS_HEAPINFO = 0x16,
        SYS_EXIT = 0x18,
        SYS_EXIT_EXTENDED = 0x20,
        SYS_ELAPSED = 0x30,
        SYS_TICKFREQ = 0x31,
    };

    // Reason code of a normal program end, passed with SYS_EXIT and SYS_EXIT_EXTENDED.
    static constexpr uint32_t ADP_Stopped_ApplicationExit = 0x20026;

    Semihosting(GuestMemory& memory, Settings settings);
    ~Semihosting();
    Semihosting(const Semihosting&) = delete;
    Semihosting& operator=(const Semihosting&) = delete;

    uint32_t call(uint32_t operation, uint32_t parameter);

    // What a checkpoint keeps of the target's handles, by handle: its kind
    // (0 closed, 1 a host file, then the console's input, output, error
    // output and the features pseudo-file), the file's or the pseudo-file's
    // position and, for a host file, the name the target opened it by and
    // its mode. Restored, a host file is opened again by that name (within
    // the file directory, as the target's own opens are), never truncated,
    // at its position; one that no longer opens is closed.
    struct HandleState {
        uint32_t kind = 0;
        uint64_t position = 0;
        std::string name;
        uint32_t mode = 0;
    };
    std::vector<HandleState> handleStates() const;
    // False, with nothing changed, when a kind is none of these.
    bool restoreHandles(const std::vector<HandleState>& states);

    bool exitRequested() const { return exitRequested_; }
    // The target's exit status: for a normal end the subcode of SYS_EXIT_EXTENDED
    // (0 with the plain SYS_EXIT), which may be any 32-bit value; for any other
    // reason 1.
    int exitCode() const { return exitCode_; }
    // A restored target's exit, as it was when its checkpoint was saved.
    void restoreExit(bool requested, int code)
    {
        exitRequested_ = requested;
        exitCode_ = code;
    }

private:
    enum class HandleKind { Closed, File, Input, Output, ErrorOutput, Features };
    struct Handle {
        HandleKind kind = HandleKind::Closed;
        int fd = -1;
        size_t position = 0; // the features pseudo-file's read position
        // A host file's name as the target gave it, and its open mode.
        std::string name;
        uint32_t mode = 0;
    };

    // Opens a host file for a handle: the target's name within the file
    // directory, with the flags of the mode, without truncating when the
    // contents are kept; -1, with the error noted, when it does not open.
    int openHostFile(std::string name, uint32_t mode, bool keepContents);
    // The host's answer about its files: `ask` puts it into `answer`; in a
    // replay the answer recorded comes instead. True when it was replayed.
    template <class Ask> bool hostAnswer(std::string& answer, Ask ask);

    uint32_t open(uint32_t block);
    uint32_t close(uint32_t block);
    uint32_t writeChar(uint32_t address);
    uint32_t writeString(uint32_t address);
    uint32_t write(uint32_t block);
    uint32_t read(uint32_t block);
    uint32_t readChar();
    uint32_t isTty(uint32_t block);
    uint32_t seek(uint32_t block);
    uint32_t fileLength(uint32_t block);
    uint32_t remove(uint32_t block);
    uint32_t rename(uint32_t block);
    uint32_t clock();
    uint32_t elapsed(uint32_t address);
    uint32_t tickFrequency();
    uint32_t commandLine(uint32_t block);
    uint32_t heapInfo(uint32_t address);
    uint32_t exit(uint32_t reason);
    uint32_t exitExtended(uint32_t block);

    bool readWords(uint32_t address, uint32_t* words, size_t count);
    bool readName(uint32_t address, uint32_t length, std::string& name);
    // Turns a target's file name into the host path to use; false when the
    // name leaves the directory the files are confined to.
    bool hostPath(std::string& name);
    Handle* findHandle(uint32_t handle);
    // The handle that an argument block's first word names.
    Handle* handleIn(uint32_t block);
    std::ostream* consoleOutput(const Handle& handle) const;
    uint32_t fail(int error);

    GuestMemory& memory_;
    Settings settings_;
    std::vector<Handle> handles_; // a target handle is its index; 0, 1 and 2 start as the console
    int lastErrno_ = 0;
    bool exitRequested_ = false;
    int exitCode_ = 0;
};

} // namespace pelkor
