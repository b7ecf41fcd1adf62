#include "zorvpelkor/core/CoreDebugView.h"

#include "zorvpelkor/core/CoreParameters.h"
#include "zorvpelkor/core/ZorvGx9Core.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace pelkor {

using namespace eslapi;

namespace {

constexpr uint32_t kProgramSpace = 0;
const uint32_t kByteUnits[32] = {1, 2, 4, 8};

struct RegisterDescription
{
    const char* name;
    Register reg;
    const char* group;
    uint32_t display;
    int32_t dwarfIndex;
    const char* description;
};

const char* const kFloatNames[32] = {"S0",  "S1",  "S2",  "S3",  "S4",  "S5",  "S6",  "S7",  "S8",  "S9",  "S10",
                                     "S11", "S12", "S13", "S14", "S15", "S16", "S17", "S18", "S19", "S20", "S21",
                                     "S22", "S23", "S24", "S25", "S26", "S27", "S28", "S29", "S30", "S31"};

const RegisterDescription kCoreRegisters[] = {
    {"R0", Register::R0, "Core", QEDI_REGTYPE_HEX, 0, "General purpose register 0"},
    {"R1", Register::R1, "Core", QEDI_REGTYPE_HEX, 1, "General purpose register 1"},
    {"R2", Register::R2, "Core", QEDI_REGTYPE_HEX, 2, "General purpose register 2"},
    {"R3", Register::R3, "Core", QEDI_REGTYPE_HEX, 3, "General purpose register 3"},
    {"R4", Register::R4, "Core", QEDI_REGTYPE_HEX, 4, "General purpose register 4"},
    {"R5", Register::R5, "Core", QEDI_REGTYPE_HEX, 5, "General purpose register 5"},
    {"R6", Register::R6, "Core", QEDI_REGTYPE_HEX, 6, "General purpose register 6"},
    {"R7", Register::R7, "Core", QEDI_REGTYPE_HEX, 7, "General purpose register 7"},
    {"R8", Register::R8, "Core", QEDI_REGTYPE_HEX, 8, "General purpose register 8"},
    {"R9", Register::R9, "Core", QEDI_REGTYPE_HEX, 9, "General purpose register 9"},
    {"R10", Register::R10, "Core", QEDI_REGTYPE_HEX, 10, "General purpose register 10"},
    {"R11", Register::R11, "Core", QEDI_REGTYPE_HEX, 11, "General purpose register 11"},
    {"R12", Register::R12, "Core", QEDI_REGTYPE_HEX, 12, "General purpose register 12"},
    {"SP", Register::SP, "Core", QEDI_REGTYPE_HEX, 13, "Stack pointer (R13), the banked stack in use"},
    {"LR", Register::LR, "Core", QEDI_REGTYPE_HEX, 14, "Link register (R14)"},
    {"PC", Register::PC, "Core", QEDI_REGTYPE_PC, 15, "Program counter (R15)"},
    {"XPSR", Register::XPSR, "Core", QEDI_REGTYPE_HEX, -1, "Combined program status register"},
    {"MSP", Register::MSP, "System", QEDI_REGTYPE_HEX, -1, "Main stack pointer"},
    {"PSP", Register::PSP, "System", QEDI_REGTYPE_HEX, -1, "Process stack pointer"},
    {"CONTROL", Register::CONTROL, "System", QEDI_REGTYPE_HEX, -1, "Control register"},
    {"PRIMASK", Register::PRIMASK, "System", QEDI_REGTYPE_HEX, -1, "Priority mask"},
    {"BASEPRI", Register::BASEPRI, "System", QEDI_REGTYPE_HEX, -1, "Base priority"},
    {"FAULTMASK", Register::FAULTMASK, "System", QEDI_REGTYPE_HEX, -1, "Fault mask"},
    {"MSP_NS", Register::MSP_NS, "System", QEDI_REGTYPE_HEX, -1, "Non-secure main stack pointer"},
    {"PSP_NS", Register::PSP_NS, "System", QEDI_REGTYPE_HEX, -1, "Non-secure process stack pointer"},
    {"MSP_S", Register::MSP_S, "System", QEDI_REGTYPE_HEX, -1, "Secure main stack pointer"},
    {"PSP_S", Register::PSP_S, "System", QEDI_REGTYPE_HEX, -1, "Secure process stack pointer"},
    {"MSPLIM_S", Register::MSPLIM_S, "System", QEDI_REGTYPE_HEX, -1, "Secure main stack limit"},
    {"PSPLIM_S", Register::PSPLIM_S, "System", QEDI_REGTYPE_HEX, -1, "Secure process stack limit"},
    {"MSPLIM_NS", Register::MSPLIM_NS, "System", QEDI_REGTYPE_HEX, -1, "Non-secure main stack limit"},
    {"PSPLIM_NS", Register::PSPLIM_NS, "System", QEDI_REGTYPE_HEX, -1, "Non-secure process stack limit"},
    {"FPSCR", Register::FPSCR, "Floating point", QEDI_REGTYPE_HEX, -1, "Floating-point status and control"},
};

} // namespace

CoreDebugView::CoreDebugView(const char* name, kq::ComponentBase* engine, ZorvGx9Core& core)
    : kq::QEDIBase(name, engine), core_(core), steps_(core)
{
    getInterfaceRegistry().RegisterInterface(kq::ProcessorStepInterface::IFNAME(),
                                             kq::ProcessorStepInterface::IFREVISION(), &steps_);
    targetFeatures.targetName = kModelName;
    targetFeatures.targetVersion = "11.6.36";
    targetFeatures.handledBreakpoints =
        QEDI_TARGET_FEATURE_BPT_PROGRAM | QEDI_TARGET_FEATURE_BPT_PROGRAM_RANGE | QEDI_TARGET_FEATURE_BPT_MEMORY;
    targetFeatures.nrBreakpointsAvailable = 0xFFFFFFFF;
    describeRegisters();
    describeMemory();
    setRegistersComplete();
}

void CoreDebugView::describeRegisters()
{
    auto add = [&](const char* name, const char* group, Register reg, uint32_t display, int32_t dwarfIndex,
                   const char* description) {
        RegisterEntry entry;
        entry.name = name;
        entry.groups = group;
        entry.id = static_cast<uint32_t>(reg);
        entry.bitsWide = 32;
        entry.display = display;
        entry.description = description;
        entry.hasSideEffects = 0;
        entry.dwarfIndex = dwarfIndex;
        if (reg == Register::PC)
            pcRegisterNumber_ = getRegisterCount();
        AddRegister(entry, nullptr);
    };
    for (const RegisterDescription& description : kCoreRegisters)
        add(description.name, description.group, description.reg, description.display, description.dwarfIndex,
            description.description);
    for (unsigned i = 0; i < 32; ++i)
        add(kFloatNames[i], "Floating point", static_cast<Register>(static_cast<unsigned>(Register::S0) + i),
            QEDI_REGTYPE_FLOAT, static_cast<int32_t>(64 + i), "Single-precision floating-point register");
    targetFeatures.nPCRegNum = pcRegisterNumber_;
}

void CoreDebugView::describeMemory()
{
    AddMemorySpace("Memory", "The core's view of the bus, reached by debug accesses", kProgramSpace, 8, 0xFFFFFFFF,
                   true, 1, 0, 0, 0);
    MemoryBlock* block = AddMemoryBlock(kProgramSpace, "Memory", "The whole 32-bit address space", 0xFFFF, 0,
                                        1ull << 32, 0, QEDI_MEM_ReadWrite, kByteUnits, nullptr, 1, 0);
    block->readBytes = {this, &CoreDebugView::readMemory};
    block->writeBytes = {this, &CoreDebugView::writeMemory};
    MemorySpace* space = findMemorySpace(kProgramSpace);
    space->bptRead = true;
    space->bptWrite = true;
}

QEDIReturn_t CoreDebugView::readMemory(void* user, void*, uint32_t offset, uint64_t startAddr, uint8_t* data,
                                       uint32_t unitSizeInBytes, int8_t)
{
    auto& view = *static_cast<CoreDebugView*>(user);
    uint64_t address = startAddr + offset;
    if (address + unitSizeInBytes > (1ull << 32))
        return QEDI_STATUS_IllegalArgument;
    return view.core_.debugRead(static_cast<uint32_t>(address), data, unitSizeInBytes) == unitSizeInBytes
               ? QEDI_STATUS_OK
               : QEDI_STATUS_GeneralError;
}

QEDIReturn_t CoreDebugView::QEDIMemReadImpl(QEDIAddrComplete_t startAddress, uint32_t unitsToRead,
                                            uint32_t unitSizeInBytes, uint8_t* data, uint32_t* actualNumOfUnitsRead,
                                            int8_t doSideEffects)
{
    const uint64_t address = startAddress.location.addr;
    const uint64_t bytes = uint64_t(unitsToRead) * unitSizeInBytes;
    const bool wholeWords = (unitSizeInBytes == 4 || unitSizeInBytes == 8) && address % 4 == 0;
    if (!wholeWords || startAddress.location.spaceId != kProgramSpace || !data || !actualNumOfUnitsRead ||
        doSideEffects > 1 || unitsToRead < 2 || address + bytes > (1ull << 32))
        return QEDIBase::QEDIMemReadImpl(startAddress, unitsToRead, unitSizeInBytes, data, actualNumOfUnitsRead,
                                         doSideEffects);
    const size_t done = core_.debugRead(static_cast<uint32_t>(address), data, static_cast<size_t>(bytes));
    *actualNumOfUnitsRead = static_cast<uint32_t>(done / unitSizeInBytes);
    return done == bytes ? QEDI_STATUS_OK : QEDI_STATUS_GeneralError;
}

QEDIReturn_t CoreDebugView::QEDIMemWriteImpl(QEDIAddrComplete_t startAddress, uint32_t unitsToWrite,
                                             uint32_t unitSizeInBytes, const uint8_t* data,
                                             uint32_t* actualNumOfUnitsWritten, int8_t doSideEffects)
{
    const uint64_t address = startAddress.location.addr;
    const uint64_t bytes = uint64_t(unitsToWrite) * unitSizeInBytes;
    const bool wholeWords = (unitSizeInBytes == 4 || unitSizeInBytes == 8) && address % 4 == 0;
    if (!wholeWords || startAddress.location.spaceId != kProgramSpace || !data || !actualNumOfUnitsWritten ||
        doSideEffects > 1 || unitsToWrite < 2 || address + bytes > (1ull << 32))
        return QEDIBase::QEDIMemWriteImpl(startAddress, unitsToWrite, unitSizeInBytes, data, actualNumOfUnitsWritten,
                                          doSideEffects);
    const bool written = core_.debugWrite(static_cast<uint32_t>(address), data, static_cast<size_t>(bytes));
    *actualNumOfUnitsWritten = written ? unitsToWrite : 0;
    return written ? QEDI_STATUS_OK : QEDI_STATUS_GeneralError;
}

QEDIReturn_t CoreDebugView::QEDIMemGetBlocks(uint32_t memorySpace, uint32_t memBlockIndex,
                                             uint32_t desiredNumOfMemBlocks, uint32_t* actualNumOfMemBlocks,
                                             QEDIMemBlockInfo_t* memBlocks)
{
    if (memorySpace != kProgramSpace || !actualNumOfMemBlocks || !memBlocks)
        return QEDIBase::QEDIMemGetBlocks(memorySpace, memBlockIndex, desiredNumOfMemBlocks, actualNumOfMemBlocks,
                                          memBlocks);
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (memBlockIndex == 0 || mapBlocks_.empty()) {
        QEDIMemBlockInfo_t whole;
        uint32_t count = 0;
        QEDIReturn_t result = QEDIBase::QEDIMemGetBlocks(kProgramSpace, 0, 1, &count, &whole);
        if (result != QEDI_STATUS_OK)
            return result;
        mapBlocks_.assign(1, whole);
        for (const CoreBus::Region& region : core_.memoryRegions()) {
            static const char* const names[] = {"RAM", "ROM", "Device"};
            static const char* const descriptions[] = {"Memory the core reads and writes",
                                                       "Memory that refuses writes",
                                                       "Registers of a device, or of the core"};
            QEDIMemBlockInfo_t block = whole;
            copyQEDIText(block.name, names[region.kind]);
            copyQEDIText(block.description, descriptions[region.kind]);
            block.id = static_cast<uint16_t>(mapBlocks_.size());
            block.parentID = whole.id;
            block.startAddr = region.base;
            block.endAddr = region.base + region.size - 1;
            block.readWrite = region.kind == CoreBus::Region::ReadOnlyMemory ? QEDI_MEM_ReadOnly : QEDI_MEM_ReadWrite;
            mapBlocks_.push_back(block);
        }
    }
    uint32_t written = 0;
    for (uint64_t i = memBlockIndex; i < mapBlocks_.size() && written < desiredNumOfMemBlocks; ++i)
        memBlocks[written++] = mapBlocks_[i];
    *actualNumOfMemBlocks = written;
    return QEDI_STATUS_OK;
}

QEDIReturn_t CoreDebugView::writeMemory(void* user, void*, uint32_t offset, uint64_t startAddr, const uint8_t* data,
                                        uint32_t unitSizeInBytes, int8_t)
{
    auto& view = *static_cast<CoreDebugView*>(user);
    uint64_t address = startAddr + offset;
    if (address + unitSizeInBytes > (1ull << 32))
        return QEDI_STATUS_IllegalArgument;
    return view.core_.debugWrite(static_cast<uint32_t>(address), data, unitSizeInBytes) ? QEDI_STATUS_OK
                                                                                        : QEDI_STATUS_GeneralError;
}

kq::QEDIBase::AccessFuncResult CoreDebugView::RegisterRead(uint32_t id, uint64_t* words, int8_t)
{
    uint32_t value = 0;
    if (!core_.readRegister(static_cast<Register>(id), value))
        return QEDI_STATUS_GeneralError;
    words[0] = value;
    return QEDI_STATUS_OK;
}

kq::QEDIBase::AccessFuncResult CoreDebugView::RegisterWrite(uint32_t id, uint64_t* words, int8_t)
{
    return core_.writeRegister(static_cast<Register>(id), static_cast<uint32_t>(words[0])) ? QEDI_STATUS_OK
                                                                                          : QEDI_STATUS_GeneralError;
}

QEDIReturn_t CoreDebugView::QEDIXfaceGetFeatures(QEDITargetFeatures_t* features)
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    return kq::QEDIBase::QEDIXfaceGetFeatures(features);
}

QEDIReturn_t CoreDebugView::QEDIRegWrite(uint32_t regCount, QEDIReg_t* reg, uint32_t* numOfRegsWritten,
                                         int8_t doSideEffects)
{
    for (uint32_t i = 0; reg && i < regCount; ++i)
        if (reg[i].regNumber == pcRegisterNumber_ && reg[i].offset128 == 0 &&
            std::any_of(reg[i].bytes + 4, reg[i].bytes + sizeof reg[i].bytes, [](uint8_t byte) { return byte != 0; })) {
            if (numOfRegsWritten)
                *numOfRegsWritten = 0;
            return QEDI_STATUS_IllegalArgument;
        }
    return kq::QEDIBase::QEDIRegWrite(regCount, reg, numOfRegsWritten, doSideEffects);
}

QEDIReturn_t CoreDebugView::QEDIBptSet(QEDIBptRequest_t* request, uint32_t* breakpoint)
{
    if (request && request->type == QEDI_BPT_MEMORY && (request->triggerType & QEDI_BPT_TRIGGER_ON_MODIFY)) {
        setLastError("QEDIBptSet(): The core stops at an access, not at a change of the value.");
        return QEDI_STATUS_ArgNotSupported;
    }
    const QEDIReturn_t result = kq::QEDIBase::QEDIBptSet(request, breakpoint);
    if (result == QEDI_STATUS_OK)
        core_.breakpointsChanged();
    return result;
}

QEDIReturn_t CoreDebugView::QEDIBptClear(uint32_t breakpointId)
{
    const QEDIReturn_t result = kq::QEDIBase::QEDIBptClear(breakpointId);
    if (result == QEDI_STATUS_OK)
        core_.breakpointsChanged();
    return result;
}

QEDIReturn_t CoreDebugView::QEDIBptConfigure(uint32_t breakpointId, QEDIBptConfigure_t configuration)
{
    const QEDIReturn_t result = kq::QEDIBase::QEDIBptConfigure(breakpointId, configuration);
    if (result == QEDI_STATUS_OK)
        core_.breakpointsChanged();
    return result;
}

namespace {

// The last address of a breakpoint's range within the address space; a
// range of no bytes is the one unit at its address, and one that runs past
// the end of the space (its size up to 2^64 - 1) ends with it.
uint32_t lastAddress(const QEDIBptRequest_t& request)
{
    const uint64_t first = std::min<uint64_t>(request.address.location.addr, 0xFFFFFFFF);
    const uint64_t size = request.sizeOfAddressRange ? request.sizeOfAddressRange : 1;
    return static_cast<uint32_t>(size - 1 >= 0xFFFFFFFF - first ? 0xFFFFFFFF : first + size - 1);
}

} // namespace

std::vector<CoreDebugView::EngineBreakpoint> CoreDebugView::programBreakpoints()
{
    const std::unique_lock<std::mutex> lock = lockBreakpoints();
    std::vector<EngineBreakpoint> list;
    for (const Breakpoint& breakpoint : getProgramBreakpoints()) {
        const QEDIBptRequest_t& request = breakpoint.request;
        const bool range = request.type == QEDI_BPT_PROGRAM_RANGE;
        if ((request.type != QEDI_BPT_PROGRAM && !range) || !request.enabled ||
            request.address.location.spaceId != kProgramSpace)
            continue;
        const uint32_t first = static_cast<uint32_t>(request.address.location.addr & ~1ull);
        list.push_back({breakpoint.id, first, range ? lastAddress(request) : first, 0, request.temporary != 0,
                        request.continueExecution != 0});
    }
    return list;
}

std::vector<CoreDebugView::EngineBreakpoint> CoreDebugView::memoryBreakpoints()
{
    const std::unique_lock<std::mutex> lock = lockBreakpoints();
    std::vector<EngineBreakpoint> list;
    for (const Breakpoint& breakpoint : getMemoryBreakpoints()) {
        const QEDIBptRequest_t& request = breakpoint.request;
        if (!request.enabled || request.address.location.spaceId != kProgramSpace)
            continue;
        list.push_back({breakpoint.id, static_cast<uint32_t>(request.address.location.addr), lastAddress(request),
                        request.triggerType & (QEDI_BPT_TRIGGER_ON_READ | QEDI_BPT_TRIGGER_ON_WRITE),
                        request.temporary != 0, request.continueExecution != 0});
    }
    return list;
}

bool CoreDebugView::reportBreakpointHit(uint64_t address)
{
    std::vector<EngineBreakpoint> hits;
    for (const EngineBreakpoint& breakpoint : programBreakpoints())
        if ((address & ~1ull) >= breakpoint.first && (address & ~1ull) <= breakpoint.last)
            hits.push_back(breakpoint);
    return reportHits(hits);
}

bool CoreDebugView::reportMemoryAccess(uint32_t address, bool write)
{
    std::vector<EngineBreakpoint> hits;
    for (const EngineBreakpoint& breakpoint : memoryBreakpoints())
        if (address >= breakpoint.first && address <= breakpoint.last &&
            (breakpoint.access & (write ? QEDI_BPT_TRIGGER_ON_WRITE : QEDI_BPT_TRIGGER_ON_READ)))
            hits.push_back(breakpoint);
    return reportHits(hits);
}

bool CoreDebugView::reportHits(const std::vector<EngineBreakpoint>& hits)
{
    bool stops = false;
    for (const EngineBreakpoint& hit : hits) {
        callbackBreakpointHit(hit.id);
        stops = stops || !hit.continueExecution;
        if (hit.temporary)
            QEDIBptClear(hit.id);
    }
    return stops;
}

QEDIReturn_t CoreDebugView::QEDIExecSingleStep(uint32_t instructionCount, int8_t stepCycle, int8_t stepOver)
{
    if (stepOver)
        return QEDI_STATUS_ArgNotSupported;
    // A cycle step bounds the run, wherever it is: the cycle limit of a run
    // arrives this way before the run starts, and in pieces that add up.
    if (stepCycle) {
        core_.armCycleStep(instructionCount);
        return QEDI_STATUS_OK;
    }
    uint32_t mode = QEDI_EXECMODE_Stop;
    if (QEDIExecGetMode(&mode) == QEDI_STATUS_OK && mode == QEDI_EXECMODE_Run)
        return QEDI_STATUS_TargetBusy;
    if (instructionCount == 0)
        return QEDI_STATUS_OK;
    core_.armInstructionStep(instructionCount);
    if (getExecutionControlPort().run.isUnbound())
        return QEDI_STATUS_OK;
    return getExecutionControlPort().run();
}

CAInterface* CoreDebugView::Steps::ObtainInterface(if_name_t ifName, if_rev_t minRev, if_rev_t* actualRev)
{
    if (minRev > IFREVISION() || std::strcmp(ifName, IFNAME()) != 0)
        return nullptr;
    if (actualRev)
        *actualRev = IFREVISION();
    return this;
}

void CoreDebugView::Steps::setRemainingSteps(Unit unit, uint64_t steps)
{
    core_.setDebuggerSteps(unit == Cycles, steps);
}

uint64_t CoreDebugView::Steps::getRemainingSteps(Unit unit)
{
    return core_.remainingDebuggerSteps(unit == Cycles);
}

uint64_t CoreDebugView::Steps::getOwnTime()
{
    return core_.ownTick();
}

QEDIReturn_t CoreDebugView::QEDIExecLoadApplicationImpl(const char* filename, bool loadData, bool, const char* parameters)
{
    if (!filename)
        return QEDI_STATUS_IllegalArgument;
    if (!loadData || parameters)
        return QEDI_STATUS_ArgNotSupported;
    // On the simulation thread the core is between instructions whatever the
    // controller says; elsewhere a running core must stop first.
    uint32_t mode = QEDI_EXECMODE_Stop;
    if (!core_.onSimulationThread() && QEDIExecGetMode(&mode) == QEDI_STATUS_OK && mode == QEDI_EXECMODE_Run)
        return QEDI_STATUS_TargetBusy;
    // The caller reports the refusal, with the loader's reason.
    std::string error;
    if (core_.load(filename, &error))
        return QEDI_STATUS_OK;
    setLastError("%s", error.c_str());
    return QEDI_STATUS_GeneralError;
}

} // namespace pelkor
