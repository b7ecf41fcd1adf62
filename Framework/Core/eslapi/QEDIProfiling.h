// Profiling as a component may offer it to debuggers ("eslapi.QEDIProfiling2",
// found through the component's debug interface), the records its calls
// carry, and the callbacks through which it reports profiled events
// ("eslapi.QEDIProfilingCallbacks2"). What the records' fields mean is the
// business of the component and its debugger: everything between them
// carries them unchanged. The order of the virtual operations is part of the
// interface.
#pragma once

#include "Framework/Core/eslapi/CAInterface.h"
#include "Framework/Core/eslapi/QEDITypes.h"

#include <cstdint>

namespace eslapi {

struct QEDIProfileSetup_t
{
    uint32_t first = 0;
    uint32_t second = 0;
    uint32_t third = 0;
    uint64_t fourth = 0;
    uint64_t fifth = 0;
};

// Kind 0 carries the number and the address, kind 1 the number alone, any
// other kind nothing more.
struct QEDIProfileTraceEntry_t
{
    uint32_t kind = 0;
    uint32_t number = 0;
    uint64_t address = 0;
};

struct QEDIProfileRegAccess_t
{
    uint32_t regNumber = 0;
    uint64_t first = 0;
    uint64_t second = 0;
};

struct QEDIProfileMemAccess_t
{
    uint64_t location = 0;
    uint64_t first = 0;
    uint64_t second = 0;
};

struct QEDIProfileInstructionResult_t
{
    uint32_t instructionNumber = 0;
    char firstText[QEDI_TEXT_SIZE] = {};
    char secondText[QEDI_TEXT_SIZE] = {};
    uint64_t frequency = 0;
};

// A register hazard as the component reports it, byte for byte.
struct QEDIProfileRegisterHazard_t
{
    uint8_t bytes[2064] = {};
};

class QEDIProfilingCallbacks : public CAInterface
{
public:
    static if_name_t IFNAME() { return "eslapi.QEDIProfilingCallbacks2"; }
    static if_rev_t IFREVISION() { return 0; }

    virtual void profileResourceAccess(const char* resource, uint32_t value) = 0;
    virtual void profileRegisterHazard(const QEDIProfileRegisterHazard_t& hazard) = 0;
};

// Every operation returns the component's status; the counts it reports
// never exceed the arrays it is handed.
class QEDIProfiling : public CAInterface
{
public:
    static if_name_t IFNAME() { return "eslapi.QEDIProfiling2"; }
    static if_rev_t IFREVISION() { return 0; }

    virtual QEDIReturn_t profileSetup(uint32_t value, uint32_t count, const QEDIProfileSetup_t* entries) = 0;
    virtual QEDIReturn_t profileControl(uint32_t value) = 0;
    virtual QEDIReturn_t profileTraceControl(uint32_t first, uint32_t second, uint32_t third) = 0;
    virtual QEDIReturn_t profileGetExecution(uint32_t* valueOut, uint32_t value, uint32_t desiredCount,
                                             uint32_t* actualCount, uint64_t* values) = 0;
    virtual QEDIReturn_t profileGetMemory(uint32_t* valueOut, uint32_t value, uint32_t desiredCount,
                                          uint32_t* actualCount, uint64_t* values) = 0;
    virtual QEDIReturn_t profileGetTrace(uint32_t value, uint32_t desiredCount, uint32_t* actualCount,
                                         QEDIProfileTraceEntry_t* entries) = 0;
    // The entries come filled from the debugger and go back as the
    // component leaves them.
    virtual QEDIReturn_t getRegAccesses(uint32_t value, uint32_t count, QEDIProfileRegAccess_t* entries,
                                        uint32_t* actualCount) = 0;
    virtual QEDIReturn_t setRegAccesses(uint32_t value, uint32_t count, const QEDIProfileRegAccess_t* entries,
                                        uint32_t* valueOut) = 0;
    virtual QEDIReturn_t getMemAccesses(const QEDIAddrComplete_t& address, uint32_t desiredCount,
                                        QEDIProfileMemAccess_t* entries, uint32_t* actualCount) = 0;
    virtual QEDIReturn_t setMemAccesses(const QEDIAddrComplete_t& address, uint32_t count,
                                        const QEDIProfileMemAccess_t* entries, uint32_t* valueOut) = 0;
    virtual QEDIReturn_t getAddrExecutionFrequency(uint64_t address, uint32_t desiredCount, uint64_t* values,
                                                   uint32_t* actualCount) = 0;
    virtual QEDIReturn_t setAddrExecutionFrequency(uint64_t address, uint32_t count, const uint64_t* values,
                                                   uint32_t* valueOut) = 0;
    virtual QEDIReturn_t getNumberOfInstructions(uint32_t* number) = 0;
    virtual QEDIReturn_t initInstructionResultArray(uint32_t desiredCount, QEDIProfileInstructionResult_t* entries,
                                                    uint32_t* actualCount) = 0;
    // The entries carry the instruction numbers asked for.
    virtual QEDIReturn_t getInstructionExecutionFrequency(uint32_t count, QEDIProfileInstructionResult_t* entries,
                                                          uint32_t* actualCount) = 0;
    virtual QEDIReturn_t setInstructionExecutionFrequency(uint32_t count,
                                                          const QEDIProfileInstructionResult_t* entries,
                                                          uint32_t* valueOut) = 0;
    virtual QEDIReturn_t registerProfileResourceAccess(const char* resource, uint32_t access) = 0;
    virtual QEDIReturn_t unregisterProfileResourceAccess(const char* resource) = 0;
    virtual QEDIReturn_t registerCallback(QEDIProfilingCallbacks* callbacks) = 0;
    virtual QEDIReturn_t unregisterCallback(QEDIProfilingCallbacks* callbacks) = 0;
};

} // namespace eslapi
