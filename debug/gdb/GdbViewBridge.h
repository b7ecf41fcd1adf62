// The GDB server's target on the board: the processor's debug view, through
// which registers, memory, breakpoints and the run control go as for any
// QEDI debugger, and the simulation, which the debugger can end. The
// description gdb reads names the view's registers with gdb's M-profile
// features; the memory map is the view's map of the board.
#pragma once

#include "Framework/Core/eslapi/RunHistoryInterface.h"
#include "debug/gdb/GdbTarget.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace eslapi {
class QEDI;
class QEDISimulation;
} // namespace eslapi


namespace gdb {

class ViewBridge : public Target
{
public:
    ViewBridge(eslapi::QEDI& view, eslapi::QEDISimulation& simulation);
    ~ViewBridge() override;
    ViewBridge(const ViewBridge&) = delete;
    ViewBridge& operator=(const ViewBridge&) = delete;

    // The simulation ends (the program's exit status): a resumed target
    // reports that it exited.
    void simulationEnded(int exitStatus);
    // Stops a move through the history under way, or one the end cut short,
    // and waits for it: its stop is then owed to the debugger.
    void stopMove();

    std::string targetDescription() override;
    std::string memoryMap() override;
    size_t registerCount() override { return registers_.size(); }
    size_t registerSize(size_t number) override;
    bool readRegister(size_t number, uint8_t* value) override;
    bool writeRegister(size_t number, const uint8_t* value) override;
    std::vector<size_t> expeditedRegisters() override { return expedited_; }
    size_t readMemory(uint64_t address, uint8_t* data, size_t size) override;
    bool writeMemory(uint64_t address, const uint8_t* data, size_t size) override;
    bool insertBreakpoint(BreakpointType type, uint64_t address, uint64_t length) override;
    bool removeBreakpoint(BreakpointType type, uint64_t address, uint64_t length) override;
    bool resume(const Resume& how, std::function<void()> stopped) override;
    bool reversible() override { return history_ != nullptr; }
    bool monitor(const std::string& command, std::function<void()> done) override;
    bool monitorAnswer(std::string& answer) override;
    void interrupt() override;
    Stop stop() override;
    void whenReady(std::function<void()> ready) override;
    bool ended() override;
    void attach() override;
    bool reset() override;
    void release(bool runOn) override;
    void kill() override;

private:
    class Callback;
    friend class Callback;

    // One register as gdb numbers it: one of the view's registers, or a
    // double-precision register made of two single-precision ones.
    struct Register
    {
        const char* name;
        const char* type;
        const char* group;
        const char* feature;
        uint32_t bits;
        uint32_t parts[2];
        uint32_t partCount;
    };
    // A breakpoint gdb inserted, by its type, address and length.
    using BreakpointKey = std::tuple<BreakpointType, uint64_t, uint64_t>;

    void describeRegisters();
    bool setBreakpoint(uint32_t type, uint64_t address, uint64_t size, uint32_t trigger, uint32_t& id);
    void clearRangeStep();
    void removeAllBreakpoints();
    // Memory in aligned words where it can be, bytes elsewhere.
    template <class Access>
    size_t eachPiece(uint64_t address, size_t size, Access access);
    // The target stands; the callback waited for is called outside the lock.
    void stoppedRunning();
    void modeChanged(uint32_t mode, uint32_t breakpoint);
    bool running();
    bool waitUntilStanding();
    // Moves the run through its history on a thread of its own, as the
    // history's moves wait for the simulation; `stopped` is called once the
    // move has ended. An interrupt, or the debugger leaving, stops it.
    void moveInHistory(std::function<void()> move, std::function<void()> stopped);
    bool goBack(bool toLastHit, std::function<void()> stopped);
    // The stop that a move back arrived at, as gdb's breakpoints name it.
    Stop arrivedAt(const std::string& error, const kq::RunHistoryInterface::Arrival& arrival);

    eslapi::QEDI& view_;
    eslapi::QEDISimulation& simulation_;
    std::unique_ptr<Callback> callback_;
    std::atomic<bool> viewGone_{false};
    std::vector<Register> registers_;
    std::vector<size_t> expedited_;
    std::map<BreakpointKey, uint32_t> breakpoints_;
    std::vector<uint32_t> rangeStepIds_;
    // Null when the run keeps no history.
    kq::RunHistoryInterface* history_ = nullptr;
    std::thread historyMove_;
    kq::RunHistoryInterface::StopRequest moveStop_{false};

    // The run control's state, set by the simulation's callbacks.
    std::mutex lock_;
    std::condition_variable changed_;
    bool resumed_ = false;
    bool sawRun_ = false;
    // A stop was asked for since the resume: the next stop answers it even
    // when the run never began (a stop asked for before the simulation
    // started takes back the run asked for with it).
    bool stopAsked_ = false;
    bool standing_ = true;
    // The simulation has stood or run once, or ended: the board is built and
    // loaded.
    bool ready_ = false;
    std::function<void()> whenReady_;
    uint32_t hit_ = 0;
    uint64_t resets_ = 0;
    bool ended_ = false;
    int exitStatus_ = 0;
    std::function<void()> stopped_;
    bool moving_ = false;
    // Where the last move back arrived, until stop() tells it.
    bool wentBack_ = false;
    Stop backStop_;
    // The answer of the last monitor command.
    bool monitorKnown_ = false;
    std::string monitorAnswer_;
};

} // namespace gdb
