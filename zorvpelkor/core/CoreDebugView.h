// The core's debug view: registers, one program memory space reached through
// debug accesses, program breakpoints (at an address or over a range) and
// memory breakpoints on reads and writes that the core checks itself,
// instruction and cycle steps (also armed apart from the run, through
// "kq.ProcessorStepInterface"), counters, application loading and
// parameters. Debuggers call it from their own threads: register and memory
// work waits for the core between two quanta, and breakpoint and step
// changes reach the running core at its next instruction boundary.
#pragma once

#include "Framework/Core/Debug/QEDIBase.h"
#include "Framework/Core/eslapi/ProcessorStepInterface.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace pelkor {

class ZorvGx9Core;

class CoreDebugView : public kq::QEDIBase
{
public:
    // A program breakpoint on the instructions of [first, last], or a memory
    // breakpoint on the accesses (QEDI trigger bits: read 1, write 2) that
    // touch [first, last].
    struct EngineBreakpoint
    {
        uint32_t id;
        uint32_t first;
        uint32_t last;
        uint32_t access;
        bool temporary;
        bool continueExecution;
    };

    CoreDebugView(const char* name, kq::ComponentBase* engine, ZorvGx9Core& core);

    // The enabled program and memory breakpoints, for the core.
    std::vector<EngineBreakpoint> programBreakpoints();
    std::vector<EngineBreakpoint> memoryBreakpoints();
    // Tells the debuggers of every breakpoint at the address, or on the
    // access; drops the temporary ones. True when one of them stops execution.
    bool reportBreakpointHit(uint64_t address);
    bool reportMemoryAccess(uint32_t address, bool write);

    eslapi::QEDIReturn_t QEDIXfaceGetFeatures(eslapi::QEDITargetFeatures_t* features) override;
    // A program counter beyond the 32-bit address space is refused, not cut
    // to its low bits.
    eslapi::QEDIReturn_t QEDIRegWrite(uint32_t regCount, eslapi::QEDIReg_t* reg, uint32_t* numOfRegsWritten,
                                      int8_t doSideEffects) override;
    // Memory breakpoints on a change of the value are not offered: the core
    // stops at the access, before the value changes.
    eslapi::QEDIReturn_t QEDIBptSet(eslapi::QEDIBptRequest_t* request, uint32_t* breakpoint) override;
    eslapi::QEDIReturn_t QEDIBptClear(uint32_t breakpointId) override;
    eslapi::QEDIReturn_t QEDIBptConfigure(uint32_t breakpointId, eslapi::QEDIBptConfigure_t configuration) override;
    eslapi::QEDIReturn_t QEDIExecSingleStep(uint32_t instructionCount, int8_t stepCycle, int8_t stepOver) override;
    eslapi::QEDIReturn_t QEDIExecLoadApplicationImpl(const char* filename, bool loadData, bool verbose,
                                                     const char* parameters) override;
    // Reads of whole aligned words go to the core in one piece, so that
    // memory is copied rather than read a unit per call; the accesses that
    // reach devices are the same word accesses.
    eslapi::QEDIReturn_t QEDIMemReadImpl(eslapi::QEDIAddrComplete_t startAddress, uint32_t unitsToRead,
                                         uint32_t unitSizeInBytes, uint8_t* data, uint32_t* actualNumOfUnitsRead,
                                         int8_t doSideEffects) override;
    // Writes of whole aligned words likewise.
    eslapi::QEDIReturn_t QEDIMemWriteImpl(eslapi::QEDIAddrComplete_t startAddress, uint32_t unitsToWrite,
                                          uint32_t unitSizeInBytes, const uint8_t* data,
                                          uint32_t* actualNumOfUnitsWritten, int8_t doSideEffects) override;
    // After the block of the whole address space, the board's memory map
    // within it as the core reaches it: memory, read-only memory and devices,
    // found afresh by each listing that starts at the first block.
    eslapi::QEDIReturn_t QEDIMemGetBlocks(uint32_t memorySpace, uint32_t memBlockIndex, uint32_t desiredNumOfMemBlocks,
                                          uint32_t* actualNumOfMemBlocks,
                                          eslapi::QEDIMemBlockInfo_t* memBlocks) override;

    AccessFuncResult RegisterRead(uint32_t id, uint64_t* words, int8_t doSideEffects) override;
    AccessFuncResult RegisterWrite(uint32_t id, uint64_t* words, int8_t doSideEffects) override;

    uint32_t pcRegisterNumber() const { return pcRegisterNumber_; }

private:
    void describeRegisters();
    void describeMemory();
    // Reports the hits among the breakpoints; true when one stops execution.
    bool reportHits(const std::vector<EngineBreakpoint>& hits);
    static eslapi::QEDIReturn_t readMemory(void* user, void* context, uint32_t offset, uint64_t startAddr,
                                           uint8_t* data, uint32_t unitSizeInBytes, int8_t doSideEffects);
    static eslapi::QEDIReturn_t writeMemory(void* user, void* context, uint32_t offset, uint64_t startAddr,
                                            const uint8_t* data, uint32_t unitSizeInBytes, int8_t doSideEffects);

    class Steps : public kq::ProcessorStepInterface
    {
    public:
        explicit Steps(ZorvGx9Core& core) : core_(core) {}
        eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                             eslapi::if_rev_t* actualRev) override;
        void setRemainingSteps(Unit unit, uint64_t steps) override;
        uint64_t getRemainingSteps(Unit unit) override;
        uint64_t getOwnTime() override;

    private:
        ZorvGx9Core& core_;
    };

    ZorvGx9Core& core_;
    Steps steps_;
    // The memory map of the last listing.
    std::vector<eslapi::QEDIMemBlockInfo_t> mapBlocks_;
    // The features and the memory map are shared by debugger threads and the
    // simulation thread; the breakpoint table has its own lock.
    std::recursive_mutex lock_;
    uint32_t pcRegisterNumber_ = 0;
};

} // namespace pelkor
