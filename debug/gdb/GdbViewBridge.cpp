#include "debug/gdb/GdbViewBridge.h"

#include "Framework/Core/Support/SimulationSingletons.h"
#include "Framework/Core/Support/SingletonRegistry.h"
#include "Framework/Core/eslapi/QEDI.h"
#include "Framework/Core/eslapi/QEDISimulation.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

namespace gdb {

using namespace eslapi;

namespace {

// The features gdb knows for M-profile cores, with the view's names of their
// registers; a feature goes into the description when the view has all of
// them. The double-precision registers are pairs of single-precision ones.
struct RegisterEntry
{
    const char* feature;
    const char* name;
    const char* viewName;
    const char* secondViewName;
    uint32_t bits;
    const char* type;
    const char* group;
};

const char* const kCore = "org.gnu.gdb.arm.m-profile";
const char* const kFloat = "org.gnu.gdb.arm.vfp";
const char* const kSystem = "org.gnu.gdb.arm.m-system";
const char* const kSecure = "org.gnu.gdb.arm.secext";

const RegisterEntry kRegisters[] = {
    {kCore, "r0", "R0", nullptr, 32, "uint32", "general"},
    {kCore, "r1", "R1", nullptr, 32, "uint32", "general"},
    {kCore, "r2", "R2", nullptr, 32, "uint32", "general"},
    {kCore, "r3", "R3", nullptr, 32, "uint32", "general"},
    {kCore, "r4", "R4", nullptr, 32, "uint32", "general"},
    {kCore, "r5", "R5", nullptr, 32, "uint32", "general"},
    {kCore, "r6", "R6", nullptr, 32, "uint32", "general"},
    {kCore, "r7", "R7", nullptr, 32, "uint32", "general"},
    {kCore, "r8", "R8", nullptr, 32, "uint32", "general"},
    {kCore, "r9", "R9", nullptr, 32, "uint32", "general"},
    {kCore, "r10", "R10", nullptr, 32, "uint32", "general"},
    {kCore, "r11", "R11", nullptr, 32, "uint32", "general"},
    {kCore, "r12", "R12", nullptr, 32, "uint32", "general"},
    {kCore, "sp", "SP", nullptr, 32, "data_ptr", "general"},
    {kCore, "lr", "LR", nullptr, 32, "uint32", "general"},
    {kCore, "pc", "PC", nullptr, 32, "code_ptr", "general"},
    {kCore, "xpsr", "XPSR", nullptr, 32, "uint32", "general"},
    {kFloat, "d0", "S0", "S1", 64, "ieee_double", "float"},
    {kFloat, "d1", "S2", "S3", 64, "ieee_double", "float"},
    {kFloat, "d2", "S4", "S5", 64, "ieee_double", "float"},
    {kFloat, "d3", "S6", "S7", 64, "ieee_double", "float"},
    {kFloat, "d4", "S8", "S9", 64, "ieee_double", "float"},
    {kFloat, "d5", "S10", "S11", 64, "ieee_double", "float"},
    {kFloat, "d6", "S12", "S13", 64, "ieee_double", "float"},
    {kFloat, "d7", "S14", "S15", 64, "ieee_double", "float"},
    {kFloat, "d8", "S16", "S17", 64, "ieee_double", "float"},
    {kFloat, "d9", "S18", "S19", 64, "ieee_double", "float"},
    {kFloat, "d10", "S20", "S21", 64, "ieee_double", "float"},
    {kFloat, "d11", "S22", "S23", 64, "ieee_double", "float"},
    {kFloat, "d12", "S24", "S25", 64, "ieee_double", "float"},
    {kFloat, "d13", "S26", "S27", 64, "ieee_double", "float"},
    {kFloat, "d14", "S28", "S29", 64, "ieee_double", "float"},
    {kFloat, "d15", "S30", "S31", 64, "ieee_double", "float"},
    {kFloat, "fpscr", "FPSCR", nullptr, 32, "int", "float"},
    {kSystem, "msp", "MSP", nullptr, 32, "data_ptr", "system"},
    {kSystem, "psp", "PSP", nullptr, 32, "data_ptr", "system"},
    {kSystem, "primask", "PRIMASK", nullptr, 32, "uint32", "system"},
    {kSystem, "basepri", "BASEPRI", nullptr, 32, "uint32", "system"},
    {kSystem, "faultmask", "FAULTMASK", nullptr, 32, "uint32", "system"},
    {kSystem, "control", "CONTROL", nullptr, 32, "uint32", "system"},
    {kSecure, "msp_ns", "MSP_NS", nullptr, 32, "data_ptr", "system"},
    {kSecure, "psp_ns", "PSP_NS", nullptr, 32, "data_ptr", "system"},
    {kSecure, "msp_s", "MSP_S", nullptr, 32, "data_ptr", "system"},
    {kSecure, "psp_s", "PSP_S", nullptr, 32, "data_ptr", "system"},
    {kSecure, "msplim_s", "MSPLIM_S", nullptr, 32, "uint32", "system"},
    {kSecure, "psplim_s", "PSPLIM_S", nullptr, 32, "uint32", "system"},
    {kSecure, "msplim_ns", "MSPLIM_NS", nullptr, 32, "uint32", "system"},
    {kSecure, "psplim_ns", "PSPLIM_NS", nullptr, 32, "uint32", "system"},
};

// The view reads a register of up to 128 bits in one chunk.
bool readViewRegister(QEDI& view, uint32_t number, uint8_t* value, size_t size)
{
    QEDIReg_t reg;
    reg.regNumber = number;
    uint32_t read = 0;
    if (view.QEDIRegRead(1, &reg, &read, 0) != QEDI_STATUS_OK || read != 1)
        return false;
    std::memcpy(value, reg.bytes, size);
    return true;
}

bool writeViewRegister(QEDI& view, uint32_t number, const uint8_t* value, size_t size)
{
    QEDIReg_t reg;
    reg.regNumber = number;
    std::memcpy(reg.bytes, value, size);
    uint32_t written = 0;
    return view.QEDIRegWrite(1, &reg, &written, 0) == QEDI_STATUS_OK && written == 1;
}

QEDIAddrComplete_t programAddress(uint64_t address)
{
    QEDIAddrComplete_t complete;
    complete.location = QEDIAddr_t(0, address);
    return complete;
}

// A guard against a simulation that never answers; it answers in microseconds.
constexpr std::chrono::seconds kAnswerGuard(30);

} // namespace

// The view's callbacks: mode changes and resets, on the simulation thread.
class ViewBridge::Callback : public QEDICallbackObj
{
public:
    explicit Callback(ViewBridge& bridge) : bridge_(bridge) {}

    CAInterface* ObtainInterface(if_name_t name, if_rev_t minRev, if_rev_t* actualRev) override
    {
        if (std::strcmp(name, QEDICallbackObj::IFNAME()) != 0 || minRev > QEDICallbackObj::IFREVISION())
            return nullptr;
        if (actualRev)
            *actualRev = QEDICallbackObj::IFREVISION();
        return this;
    }
    uint32_t appliOpen(const char*, const char*) override { return 0xFFFFFFFF; }
    void appliInput(uint32_t, uint32_t, uint32_t* actualCount, char*) override { *actualCount = 0; }
    uint32_t appliOutput(uint32_t, uint32_t, uint32_t*, const char*) override { return 0; }
    uint32_t appliClose(uint32_t) override { return 0; }
    void doString(const char*) override {}
    void modeChange(uint32_t mode, uint32_t breakpoint) override { bridge_.modeChanged(mode, breakpoint); }
    void reset(uint32_t) override {}
    void cycleTick() override {}
    // The view is not called again, not even to take this callback back.
    void killInterface() override { bridge_.viewGone_ = true; }
    uint32_t bypass(uint32_t, const char*, uint32_t, char*) override { return 0; }
    uint32_t lookupSymbol(uint32_t, const char*, uint32_t, char*) override { return 1; }
    void refresh(uint32_t) override {}

private:
    ViewBridge& bridge_;
};

ViewBridge::ViewBridge(QEDI& view, QEDISimulation& simulation)
    : view_(view), simulation_(simulation), callback_(std::make_unique<Callback>(*this))
{
    history_ = static_cast<kq::RunHistoryInterface*>(view_.ObtainInterface(
        kq::RunHistoryInterface::IFNAME(), kq::RunHistoryInterface::IFREVISION(), nullptr));
    describeRegisters();
    char enable[QEDI_CB_Count] = {};
    enable[QEDI_CB_ModeChange] = 1;
    enable[QEDI_CB_KillInterface] = 1;
    view_.QEDIXfaceAddCallback(callback_.get(), enable);
    standing_ = !running();
}

ViewBridge::~ViewBridge()
{
    stopMove();
    if (!viewGone_)
        view_.QEDIXfaceRemoveCallback(callback_.get());
}

void ViewBridge::describeRegisters()
{
    std::map<std::string, uint32_t> numbers;
    std::vector<QEDIRegInfo_t> infos(64);
    for (uint32_t start = 0;; start += static_cast<uint32_t>(infos.size())) {
        uint32_t count = 0;
        if (view_.QEDIRegGetMap(0xFFFFFFFF, start, static_cast<uint32_t>(infos.size()), &count, infos.data()) !=
                QEDI_STATUS_OK ||
            count == 0)
            break;
        for (uint32_t i = 0; i < count; ++i)
            numbers[infos[i].name] = infos[i].regNumber;
        if (count < infos.size())
            break;
    }
    auto present = [&numbers](const char* name) { return !name || numbers.count(name); };
    for (const RegisterEntry& entry : kRegisters) {
        const bool featureWhole = std::all_of(std::begin(kRegisters), std::end(kRegisters), [&](const RegisterEntry& other) {
            return std::strcmp(other.feature, entry.feature) != 0 ||
                   (present(other.viewName) && present(other.secondViewName));
        });
        if (!featureWhole)
            continue;
        Register reg{entry.name, entry.type, entry.group, entry.feature, entry.bits, {numbers[entry.viewName], 0}, 1};
        if (entry.secondViewName) {
            reg.parts[1] = numbers[entry.secondViewName];
            reg.partCount = 2;
        }
        registers_.push_back(reg);
    }
    // What gdb reads at every stop to find the frame: the frame pointer of
    // Thumb code, the stack pointer, the link register, the program counter,
    // the status register, and the stack pointers it tells the one in use by.
    for (const char* name : {"r7", "sp", "lr", "pc", "xpsr", "msp_ns", "psp_ns", "msp_s", "psp_s"})
        for (size_t number = 0; number < registers_.size(); ++number)
            if (std::strcmp(registers_[number].name, name) == 0)
                expedited_.push_back(number);
}

// The firmware runs on the bare board: with no OS ABI named, gdb takes its
// host's, and looks for that system's signal trampolines in the code at
// every stop, a dozen reads each time.
std::string ViewBridge::targetDescription()
{
    std::string xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE target SYSTEM \"gdb-target.dtd\">\n<target version=\"1.0\">\n"
                      "<architecture>armv8-m.main</architecture>\n<osabi>none</osabi>\n";
    const char* open = nullptr;
    for (size_t number = 0; number < registers_.size(); ++number) {
        const Register& reg = registers_[number];
        if (!open || std::strcmp(open, reg.feature) != 0) {
            if (open)
                xml += "</feature>\n";
            open = reg.feature;
            xml += std::string("<feature name=\"") + reg.feature + "\">\n";
        }
        xml += std::string("<reg name=\"") + reg.name + "\" bitsize=\"" + std::to_string(reg.bits) + "\" regnum=\"" +
               std::to_string(number) + "\" type=\"" + reg.type + "\" group=\"" + reg.group + "\"/>\n";
    }
    if (open)
        xml += "</feature>\n";
    return xml + "</target>\n";
}

std::string ViewBridge::memoryMap()
{
    std::string xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE memory-map PUBLIC \"+//IDN gnu.org//DTD GDB Memory Map "
                      "V1.0//EN\" \"http://sourceware.org/gdb/gdb-memory-map.dtd\">\n<memory-map>\n";
    std::vector<QEDIMemBlockInfo_t> blocks(16);
    for (uint32_t start = 0;; start += static_cast<uint32_t>(blocks.size())) {
        uint32_t count = 0;
        if (view_.QEDIMemGetBlocks(0, start, static_cast<uint32_t>(blocks.size()), &count, blocks.data()) !=
                QEDI_STATUS_OK ||
            count == 0)
            break;
        // The blocks within the whole address space are the map.
        for (uint32_t i = 0; i < count; ++i) {
            const QEDIMemBlockInfo_t& block = blocks[i];
            if (block.parentID == 0xFFFF || block.endAddr < block.startAddr)
                continue;
            char line[128];
            std::snprintf(line, sizeof line, "<memory type=\"%s\" start=\"0x%llx\" length=\"0x%llx\"/>\n",
                          block.readWrite == QEDI_MEM_ReadOnly ? "rom" : "ram",
                          static_cast<unsigned long long>(block.startAddr),
                          static_cast<unsigned long long>(block.endAddr - block.startAddr + 1));
            xml += line;
        }
        if (count < blocks.size())
            break;
    }
    return xml + "</memory-map>\n";
}

size_t ViewBridge::registerSize(size_t number)
{
    return number < registers_.size() ? registers_[number].bits / 8 : 0;
}

bool ViewBridge::readRegister(size_t number, uint8_t* value)
{
    if (number >= registers_.size())
        return false;
    const Register& reg = registers_[number];
    for (uint32_t part = 0; part < reg.partCount; ++part)
        if (!readViewRegister(view_, reg.parts[part], value + 4 * part, 4))
            return false;
    return true;
}

bool ViewBridge::writeRegister(size_t number, const uint8_t* value)
{
    if (number >= registers_.size())
        return false;
    const Register& reg = registers_[number];
    for (uint32_t part = 0; part < reg.partCount; ++part)
        if (!writeViewRegister(view_, reg.parts[part], value + 4 * part, 4))
            return false;
    return true;
}

template <class Access>
size_t ViewBridge::eachPiece(uint64_t address, size_t size, Access access)
{
    size_t done = 0;
    while (done < size) {
        const uint64_t at = address + done;
        const size_t left = size - done;
        const uint32_t unit = at % 4 == 0 && left >= 4 ? 4 : 1;
        const size_t units = unit == 4 ? left / 4 : std::min<size_t>(left, 4 - at % 4);
        const uint32_t finished = access(at, static_cast<uint32_t>(units), unit, done);
        done += size_t(finished) * unit;
        if (finished != units)
            break;
    }
    return done;
}

size_t ViewBridge::readMemory(uint64_t address, uint8_t* data, size_t size)
{
    if (address >= (1ull << 32))
        return 0;
    size = static_cast<size_t>(std::min<uint64_t>(size, (1ull << 32) - address));
    return eachPiece(address, size, [&](uint64_t at, uint32_t units, uint32_t unit, size_t offset) {
        uint32_t read = 0;
        view_.QEDIMemRead(programAddress(at), units, unit, data + offset, &read, 0);
        return read;
    });
}

bool ViewBridge::writeMemory(uint64_t address, const uint8_t* data, size_t size)
{
    if (address + size > (1ull << 32))
        return false;
    return eachPiece(address, size, [&](uint64_t at, uint32_t units, uint32_t unit, size_t offset) {
               uint32_t written = 0;
               view_.QEDIMemWrite(programAddress(at), units, unit, data + offset, &written, 0);
               return written;
           }) == size;
}

bool ViewBridge::setBreakpoint(uint32_t type, uint64_t address, uint64_t size, uint32_t trigger, uint32_t& id)
{
    QEDIBptRequest_t request;
    request.type = type;
    request.enabled = 1;
    request.address = programAddress(address);
    request.sizeOfAddressRange = size;
    request.triggerType = trigger;
    request.useFormalCondition = true;
    return view_.QEDIBptSet(&request, &id) == QEDI_STATUS_OK;
}

bool ViewBridge::insertBreakpoint(BreakpointType type, uint64_t address, uint64_t length)
{
    const BreakpointKey key{type, address, length};
    if (breakpoints_.count(key))
        return true;
    if (address >= (1ull << 32))
        return false;
    // A watched range ends with the address space: one that would wrap past
    // its end to its start is refused.
    const bool watch = !isCode(type);
    if (watch && length > (1ull << 32) - address)
        return false;
    uint32_t id = 0;
    bool set = false;
    switch (type) {
    case BreakpointType::Software:
    case BreakpointType::Hardware:
        // The view's breakpoints write nothing into memory, wherever they are.
        set = setBreakpoint(QEDI_BPT_PROGRAM, address & ~1ull, 0, 0, id);
        break;
    case BreakpointType::WriteWatch:
        set = setBreakpoint(QEDI_BPT_MEMORY, address, length, QEDI_BPT_TRIGGER_ON_WRITE, id);
        break;
    case BreakpointType::ReadWatch:
        set = setBreakpoint(QEDI_BPT_MEMORY, address, length, QEDI_BPT_TRIGGER_ON_READ, id);
        break;
    case BreakpointType::AccessWatch:
        set = setBreakpoint(QEDI_BPT_MEMORY, address, length, QEDI_BPT_TRIGGER_ON_READ | QEDI_BPT_TRIGGER_ON_WRITE,
                            id);
        break;
    }
    if (set)
        breakpoints_[key] = id;
    return set;
}

bool ViewBridge::removeBreakpoint(BreakpointType type, uint64_t address, uint64_t length)
{
    auto found = breakpoints_.find(BreakpointKey{type, address, length});
    if (found == breakpoints_.end())
        return false;
    view_.QEDIBptClear(found->second);
    breakpoints_.erase(found);
    return true;
}

void ViewBridge::removeAllBreakpoints()
{
    for (const auto& entry : breakpoints_)
        view_.QEDIBptClear(entry.second);
    breakpoints_.clear();
}

bool ViewBridge::resume(const Resume& how, std::function<void()> stopped)
{
    if (how.kind == Resume::ReverseStep || how.kind == Resume::ReverseContinue)
        return goBack(how.kind == Resume::ReverseContinue, std::move(stopped));
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (ended_)
            return false;
        resumed_ = true;
        sawRun_ = false;
        stopAsked_ = false;
        hit_ = 0;
        stopped_ = std::move(stopped);
    }
    QEDIReturn_t result = QEDI_STATUS_OK;
    switch (how.kind) {
    case Resume::Step:
        result = view_.QEDIExecSingleStep(1, 0, 0);
        break;
    case Resume::RangeStep: {
        // Breakpoints everywhere but the range: the run stops where it leaves it.
        uint32_t id = 0;
        if (how.start > 0 && setBreakpoint(QEDI_BPT_PROGRAM_RANGE, 0, how.start, 0, id))
            rangeStepIds_.push_back(id);
        if (how.end < (1ull << 32) && setBreakpoint(QEDI_BPT_PROGRAM_RANGE, how.end, (1ull << 32) - how.end, 0, id))
            rangeStepIds_.push_back(id);
        result = view_.QEDIExecContinue();
        break;
    }
    case Resume::Continue:
        result = view_.QEDIExecContinue();
        break;
    case Resume::ReverseStep:
    case Resume::ReverseContinue:
        // Went back through the history above.
        break;
    }
    if (result == QEDI_STATUS_OK)
        return true;
    clearRangeStep();
    std::lock_guard<std::mutex> lock(lock_);
    resumed_ = false;
    stopped_ = nullptr;
    return false;
}

void ViewBridge::moveInHistory(std::function<void()> move, std::function<void()> stopped)
{
    if (historyMove_.joinable())
        historyMove_.join();
    moveStop_ = false;
    {
        std::lock_guard<std::mutex> lock(lock_);
        moving_ = true;
    }
    historyMove_ = std::thread([this, move = std::move(move), stopped = std::move(stopped)] {
        move();
        {
            std::lock_guard<std::mutex> lock(lock_);
            moving_ = false;
        }
        stopped();
    });
}

void ViewBridge::stopMove()
{
    if (!historyMove_.joinable())
        return;
    moveStop_ = true;
    history_->interrupt();
    historyMove_.join();
}

bool ViewBridge::goBack(bool toLastHit, std::function<void()> stopped)
{
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (ended_ || !history_)
            return false;
    }
    moveInHistory(
        [this, toLastHit] {
            kq::RunHistoryInterface::Arrival arrival;
            const std::string error = toLastHit ? history_->reverseContinue(arrival, &moveStop_)
                                                : history_->stepBack(arrival, &moveStop_);
            const Stop stop = arrivedAt(error, arrival);
            std::lock_guard<std::mutex> lock(lock_);
            wentBack_ = true;
            backStop_ = stop;
        },
        std::move(stopped));
    return true;
}

Stop ViewBridge::arrivedAt(const std::string& error, const kq::RunHistoryInterface::Arrival& arrival)
{
    Stop stop;
    // Stopped on the way (an interrupt), or ended: the stop says so as ever.
    if (!error.empty() || !arrival.hit) {
        stop.historyStart = error.empty() && arrival.historyStart;
        return stop;
    }
    const kq::ProcessorReplayInterface::Hit& hit = arrival.stop;
    for (const auto& entry : breakpoints_) {
        const BreakpointType type = std::get<0>(entry.first);
        const uint64_t address = std::get<1>(entry.first);
        const uint64_t length = std::get<2>(entry.first);
        const bool code = isCode(type);
        // A watchpoint may reach to the end of the address space: its end is not computed.
        const bool watched = hit.address >= address && hit.address - address < std::max<uint64_t>(length, 1);
        if (hit.kind == kq::ProcessorReplayInterface::Hit::Breakpoint ? code && (address & ~1ull) == (hit.pc & ~1ull)
                                                                     : !code && watched) {
            stop.kind = Stop::Breakpoint;
            stop.breakpoint = type;
            stop.address = code ? address : hit.address;
            return stop;
        }
    }
    return stop;
}

bool ViewBridge::monitor(const std::string& command, std::function<void()> done)
{
    if (!history_)
        return false;
    moveInHistory(
        [this, command] {
            std::string answer;
            const bool known = history_->command(command, answer, &moveStop_);
            std::lock_guard<std::mutex> lock(lock_);
            monitorKnown_ = known;
            monitorAnswer_ = answer;
        },
        std::move(done));
    return true;
}

bool ViewBridge::monitorAnswer(std::string& answer)
{
    std::lock_guard<std::mutex> lock(lock_);
    answer = monitorAnswer_;
    return monitorKnown_;
}

void ViewBridge::clearRangeStep()
{
    for (uint32_t id : rangeStepIds_)
        view_.QEDIBptClear(id);
    rangeStepIds_.clear();
}

void ViewBridge::interrupt()
{
    bool moving = false;
    {
        std::lock_guard<std::mutex> lock(lock_);
        moving = moving_;
        stopAsked_ = !moving;
    }
    // The history's move runs the simulation as it sees fit: it stops itself.
    if (!moving) {
        view_.QEDIExecStop();
        return;
    }
    moveStop_ = true;
    history_->interrupt();
}

Stop ViewBridge::stop()
{
    uint32_t hit = 0;
    Stop stop;
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (ended_) {
            stop.kind = Stop::Exited;
            stop.exitStatus = exitStatus_;
            return stop;
        }
        if (wentBack_) {
            wentBack_ = false;
            return backStop_;
        }
        hit = hit_;
    }
    // A range step that left its range stopped as a step does.
    clearRangeStep();
    for (const auto& entry : breakpoints_) {
        if (entry.second != hit)
            continue;
        stop.kind = Stop::Breakpoint;
        stop.breakpoint = std::get<0>(entry.first);
        stop.address = std::get<1>(entry.first);
        return stop;
    }
    return stop;
}

void ViewBridge::modeChanged(uint32_t mode, uint32_t breakpoint)
{
    std::unique_lock<std::mutex> lock(lock_);
    // The first stop or run comes once the board is built, its images loaded
    // and a checkpoint restored. A run that failed before it began (an image
    // not loaded) still stops first: a debugger then waits for its end.
    std::function<void()> ready;
    if (!ready_ && (mode == QEDI_EXECMODE_Run || mode == QEDI_EXECMODE_Stop) &&
        !kq::Singleton<scx::RunFailureHolder>::get()->failed) {
        ready_ = true;
        ready.swap(whenReady_);
    }
    switch (mode) {
    case QEDI_EXECMODE_Run:
        standing_ = false;
        sawRun_ = true;
        break;
    case QEDI_EXECMODE_Bpt:
        if (resumed_ && !hit_)
            hit_ = breakpoint;
        break;
    case QEDI_EXECMODE_Stop:
        standing_ = true;
        changed_.notify_all();
        if (resumed_ && (sawRun_ || stopAsked_)) {
            lock.unlock();
            stoppedRunning();
        }
        break;
    case QEDI_EXECMODE_ResetDone:
        ++resets_;
        changed_.notify_all();
        break;
    default:
        break;
    }
    if (lock.owns_lock())
        lock.unlock();
    if (ready)
        ready();
}

void ViewBridge::stoppedRunning()
{
    std::function<void()> stopped;
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (!resumed_)
            return;
        resumed_ = false;
        stopped.swap(stopped_);
    }
    if (stopped)
        stopped();
}

void ViewBridge::simulationEnded(int exitStatus)
{
    std::function<void()> ready;
    {
        std::lock_guard<std::mutex> lock(lock_);
        ended_ = true;
        exitStatus_ = exitStatus;
        ready_ = true;
        ready.swap(whenReady_);
        changed_.notify_all();
    }
    if (ready)
        ready();
    stoppedRunning();
}

bool ViewBridge::running()
{
    uint32_t mode = QEDI_EXECMODE_Stop;
    return view_.QEDIExecGetMode(&mode) == QEDI_STATUS_OK && mode == QEDI_EXECMODE_Run;
}

bool ViewBridge::waitUntilStanding()
{
    std::unique_lock<std::mutex> lock(lock_);
    // The mode runs from the moment a run is asked for; the news that it
    // began may come later, and the news of its stop after that.
    return changed_.wait_for(lock, kAnswerGuard, [this] { return ended_ || (standing_ && !running()); });
}

void ViewBridge::whenReady(std::function<void()> ready)
{
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (!ready_) {
            whenReady_ = std::move(ready);
            return;
        }
    }
    ready();
}

bool ViewBridge::ended()
{
    std::lock_guard<std::mutex> lock(lock_);
    return ended_;
}

void ViewBridge::attach()
{
    if (running()) {
        view_.QEDIExecStop();
        waitUntilStanding();
    }
}

bool ViewBridge::reset()
{
    uint64_t before = 0;
    {
        std::lock_guard<std::mutex> lock(lock_);
        before = resets_;
    }
    if (view_.QEDIExecReset(0) != QEDI_STATUS_OK)
        return false;
    std::unique_lock<std::mutex> lock(lock_);
    return changed_.wait_for(lock, kAnswerGuard, [&] { return resets_ != before || ended_; }) && !ended_;
}

void ViewBridge::release(bool runOn)
{
    // A move under way ends where it stands, before the next debugger comes.
    stopMove();
    removeAllBreakpoints();
    clearRangeStep();
    {
        std::lock_guard<std::mutex> lock(lock_);
        resumed_ = false;
        stopped_ = nullptr;
    }
    const bool runs = running();
    if (runOn && !runs)
        view_.QEDIExecContinue();
    else if (!runOn && runs)
        view_.QEDIExecStop();
}

void ViewBridge::kill()
{
    simulation_.Release(true);
}

} // namespace gdb
