// The debug view's own breakpoint table: program, register and memory
// breakpoints, unless the component implements breakpoints itself.
#include "Framework/Core/Debug/QEDIBase.h"

#include <cstring>

namespace kq {

using namespace eslapi;

namespace {

const char* breakpointTypeName(uint32_t type)
{
    static const char* const names[] = {"PROGRAM", "MEMORY", "REGISTER", "INST_STEP", "PROGRAM_RANGE"};
    return type < sizeof(names) / sizeof(names[0]) ? names[type] : "USER_DEFINED";
}

uint64_t littleEndian(const uint8_t* bytes, uint32_t count)
{
    uint64_t value = 0;
    for (uint32_t i = 0; i < count && i < 8; ++i)
        value |= uint64_t(bytes[i]) << (8 * i);
    return value;
}

const uint32_t anyTemporary = 0xFFFFFFFF;

} // namespace

uint64_t QEDIBase::Breakpoint::GetCurrentValue(QEDIBase& view) const
{
    if (request.type == QEDI_BPT_MEMORY) {
        uint8_t bytes[8] = {};
        uint32_t read = 0;
        if (view.QEDIMemRead(request.address, 1, valueSize, bytes, &read, 0) != QEDI_STATUS_OK || read != 1) {
            view.setLastError("Breakpoint::GetCurrentValue: Could not read memory value");
            return 0;
        }
        return littleEndian(bytes, valueSize);
    }
    if (request.type == QEDI_BPT_REGISTER) {
        QEDIReg_t reg;
        reg.regNumber = request.regNumber;
        uint32_t read = 0;
        if (view.QEDIRegRead(1, &reg, &read, 0) != QEDI_STATUS_OK || read != 1) {
            view.setLastError("Breakpoint::GetCurrentValue: Could not read register value");
            return 0;
        }
        return littleEndian(reg.bytes, 8);
    }
    return 0;
}

uint32_t QEDIBase::newBreakpointId()
{
    do {
        ++breakpointIdCounter;
        while (breakpointIdCounter == 0 || breakpointIdCounter == 0xFFFFFFFF)
            ++breakpointIdCounter;
    } while (findBreakpoint(breakpointIdCounter));
    return breakpointIdCounter;
}

QEDIBase::Breakpoint* QEDIBase::findBreakpoint(uint32_t id)
{
    for (std::list<Breakpoint>* list : {&programBreakpoints, &registerBreakpoints, &memoryBreakpoints})
        for (Breakpoint& breakpoint : *list)
            if (breakpoint.id == id)
                return &breakpoint;
    return nullptr;
}

void QEDIBase::readWatchedValues(std::vector<Breakpoint> watched)
{
    for (Breakpoint& breakpoint : watched)
        breakpoint.currentValue = breakpoint.GetCurrentValue(*this);
    std::lock_guard<std::mutex> lock(breakpointLock);
    for (const Breakpoint& breakpoint : watched)
        if (Breakpoint* kept = findBreakpoint(breakpoint.id))
            kept->currentValue = breakpoint.currentValue;
}

QEDIReturn_t QEDIBase::QEDIBptSet(QEDIBptRequest_t* request, uint32_t* breakpointId)
{
    if (!userPort.QEDIBptSet.isUnbound())
        return userPort.QEDIBptSet(request, breakpointId);
    if (!request || !breakpointId) {
        setLastError("QEDIBptSet(): Both pointer arguments 'request' and 'breakpoint_id' must not be 0.\n");
        return QEDI_STATUS_IllegalArgument;
    }
    *breakpointId = 0;
    const uint32_t type = request->type;
    const uint32_t triggerBits = QEDI_BPT_TRIGGER_ON_READ | QEDI_BPT_TRIGGER_ON_WRITE | QEDI_BPT_TRIGGER_ON_MODIFY;
    if (type == QEDI_BPT_MEMORY || type == QEDI_BPT_REGISTER) {
        if (request->triggerType == 0) {
            setLastError("QEDIBptSet(): No trigger type bit set in 'triggerType' for breakpoint of type 'QEDI_BPT_%s'.",
                         breakpointTypeName(type));
            return QEDI_STATUS_IllegalArgument;
        }
        if (request->triggerType & ~triggerBits) {
            setLastError("QEDIBptSet(): Unsupported trigger type bit set in 'triggerType' for breakpoint of type "
                         "'QEDI_BPT_%s'.",
                         breakpointTypeName(type));
            return QEDI_STATUS_IllegalArgument;
        }
    }
    if (type >= 6 && type < QEDI_BPT_USER_DEFINED) {
        setLastError("QEDIBptSet(): Unknown and unsupported breakpoint type '%u'.", type);
        return QEDI_STATUS_IllegalArgument;
    }
    if (type == QEDI_BPT_EXCEPTION) {
        setLastError("QEDIBptSet(): Breakpoint type 'eslapi::QEDI_BPT_EXCEPTION' is not supported.");
        return QEDI_STATUS_ArgNotSupported;
    }
    // User-defined types have no bit of their own: this view never handles them.
    if (type >= QEDI_BPT_USER_DEFINED || !(targetFeatures.handledBreakpoints & (1u << type))) {
        setLastError("QEDIBptSet(): Breakpoints of type 'QEDI_BPT_%s' are not supported in this model.",
                     breakpointTypeName(type));
        return QEDI_STATUS_ArgNotSupported;
    }
    const uint32_t conditionOperator = request->formalCondition.conditionOperator;
    if (conditionOperator >= QEDI_BPT_COND_GREATER_THAN_UNSIGNED &&
        conditionOperator <= QEDI_BPT_COND_LESS_THAN_OR_EQUALS_UNSIGNED) {
        setLastError("QEDIBptSet(): Unsupported condition operator set in 'formalCondition.conditionOperator'.");
        return QEDI_STATUS_ArgNotSupported;
    }
    if (type != QEDI_BPT_REGISTER) {
        const QEDIAddr_t& address = request->address.location;
        if (address.spaceId >= memorySpaces.size()) {
            setLastError("QEDIBptSet(): Cannot find memory space requested by breakpoint.");
            return QEDI_STATUS_GeneralError;
        }
        bool valid = false;
        for (const MemoryBlock& block : memorySpaces[address.spaceId].blocks) {
            if (address.addr < block.startAddr || address.addr - block.startAddr >= block.size)
                continue;
            if (type == QEDI_BPT_PROGRAM_RANGE &&
                request->sizeOfAddressRange > block.size - (address.addr - block.startAddr))
                continue;
            valid = true;
            break;
        }
        if (!valid) {
            setLastError("QEDIBptSet(): Breakpoint for invalid address requested.");
            return QEDI_STATUS_GeneralError;
        }
    }
    if (!request->useFormalCondition) {
        if (request->conditions[0] != '\0') {
            setLastError("QEDIBptSet(): Free form breakpoint conditions are not supported.");
            return QEDI_STATUS_ArgNotSupported;
        }
        request->useFormalCondition = true;
        request->formalCondition.conditionOperator = QEDI_BPT_COND_UNCONDITIONAL;
    }

    Breakpoint breakpoint;
    {
        std::lock_guard<std::mutex> lock(breakpointLock);
        breakpoint.id = newBreakpointId();
    }
    breakpoint.request = *request;
    const bool onRead = (request->triggerType & QEDI_BPT_TRIGGER_ON_READ) != 0;
    const bool onWrite = (request->triggerType & QEDI_BPT_TRIGGER_ON_WRITE) != 0;
    // The watched value is read before the breakpoint joins the table, with
    // no lock held.
    std::list<Breakpoint>* list = nullptr;
    switch (type) {
    case QEDI_BPT_PROGRAM:
    case QEDI_BPT_INST_STEP:
    case QEDI_BPT_PROGRAM_RANGE:
        list = &programBreakpoints;
        break;
    case QEDI_BPT_REGISTER: {
        QEDIRegInfo_t info;
        bool found = false;
        for (uint32_t position = 0;; ++position) {
            uint32_t count = 0;
            if (QEDIRegGetMap(0xFFFFFFFF, position, 1, &count, &info) != QEDI_STATUS_OK || count != 1)
                break;
            if (info.regNumber == request->regNumber) {
                found = true;
                break;
            }
        }
        if (!found || info.regNumber >= registers.size()) {
            setLastError("QEDIBptSet(): No register with index %u found when querying registers for register "
                         "breakpoint.",
                         request->regNumber);
            return QEDI_STATUS_GeneralError;
        }
        const RegisterEntry& entry = registers[info.regNumber];
        if ((onRead && !entry.bptRead) || (onWrite && !entry.bptWrite))
            return QEDI_STATUS_ArgNotSupported;
        breakpoint.valueBits = info.bitsWide;
        breakpoint.currentValue = breakpoint.GetCurrentValue(*this);
        list = &registerBreakpoints;
        break;
    }
    case QEDI_BPT_MEMORY:
        for (uint32_t j = 0; j < targetFeatures.nrMemSpaces; ++j) {
            QEDIMemSpaceInfo_t info;
            uint32_t count = 0;
            if (QEDIMemGetSpaces(j, 1, &count, &info) != QEDI_STATUS_OK || count != 1) {
                setLastError("QEDIBptSet(): No memory space with index %u found when querying for memory breakpoint.",
                             request->address.location.spaceId);
                return QEDI_STATUS_GeneralError;
            }
            if (info.memSpaceId != request->address.location.spaceId)
                continue;
            MemorySpace* space = findMemorySpace(info.memSpaceId);
            if (!space)
                return QEDI_STATUS_GeneralError;
            if ((onRead && !space->bptRead) || (onWrite && !space->bptWrite))
                return QEDI_STATUS_ArgNotSupported;
            breakpoint.valueBits = info.bitsPerMau;
            breakpoint.valueSize = std::min<uint32_t>((info.bitsPerMau + 7) / 8, 8);
            breakpoint.currentValue = breakpoint.GetCurrentValue(*this);
            break;
        }
        list = &memoryBreakpoints;
        break;
    default:
        break;
    }
    if (list) {
        std::lock_guard<std::mutex> lock(breakpointLock);
        list->push_back(breakpoint);
    }
    *breakpointId = breakpoint.id;
    callbacks.refresh(4);
    return QEDI_STATUS_OK;
}

QEDIReturn_t QEDIBase::QEDIBptClear(uint32_t breakpointId)
{
    if (!userPort.QEDIBptClear.isUnbound())
        return userPort.QEDIBptClear(breakpointId);
    bool removed = false;
    {
        std::lock_guard<std::mutex> lock(breakpointLock);
        for (std::list<Breakpoint>* list : {&programBreakpoints, &registerBreakpoints, &memoryBreakpoints}) {
            for (auto it = list->begin(); it != list->end();) {
                bool matches = breakpointId == anyTemporary ? it->request.temporary != 0 : it->id == breakpointId;
                if (matches) {
                    it = list->erase(it);
                    removed = true;
                } else {
                    ++it;
                }
            }
        }
    }
    if (!removed)
        return QEDI_STATUS_GeneralError;
    callbacks.refresh(4);
    return QEDI_STATUS_OK;
}

QEDIReturn_t QEDIBase::QEDIBptGetList(uint32_t startIndex, uint32_t desiredNumOfBpts, uint32_t* actualNumOfBpts,
                                      QEDIBptDescription_t* breakpoints)
{
    if (!actualNumOfBpts) {
        setLastError("QEDIBptGetList(): pointer 'actualNumOfBpts' must not be zero.");
        return QEDI_STATUS_IllegalArgument;
    }
    if (!breakpoints) {
        setLastError("QEDIBptGetList(): pointer 'breakpoints' must not be zero.");
        return QEDI_STATUS_IllegalArgument;
    }
    if (!userPort.QEDIBptGetList.isUnbound())
        return userPort.QEDIBptGetList(startIndex, desiredNumOfBpts, actualNumOfBpts, breakpoints);
    *actualNumOfBpts = 0;
    std::lock_guard<std::mutex> lock(breakpointLock);
    uint32_t position = 0;
    for (std::list<Breakpoint>* list : {&programBreakpoints, &registerBreakpoints, &memoryBreakpoints}) {
        for (const Breakpoint& breakpoint : *list) {
            if (*actualNumOfBpts >= desiredNumOfBpts)
                return QEDI_STATUS_OK;
            if (position++ < startIndex)
                continue;
            QEDIBptDescription_t& description = breakpoints[(*actualNumOfBpts)++];
            description.bptNumber = breakpoint.id;
            description.bptInfo = breakpoint.request;
        }
    }
    return QEDI_STATUS_OK;
}

QEDIReturn_t QEDIBase::QEDIBptRead(uint32_t breakpointId, QEDIBptRequest_t* requestOut)
{
    if (!userPort.QEDIBptRead.isUnbound())
        return userPort.QEDIBptRead(breakpointId, requestOut);
    if (!requestOut)
        return QEDI_STATUS_IllegalArgument;
    std::lock_guard<std::mutex> lock(breakpointLock);
    const Breakpoint* breakpoint = findBreakpoint(breakpointId);
    if (!breakpoint)
        return QEDI_STATUS_ArgNotSupported;
    *requestOut = breakpoint->request;
    return QEDI_STATUS_OK;
}

QEDIReturn_t QEDIBase::QEDIBptConfigure(uint32_t breakpointId, QEDIBptConfigure_t configuration)
{
    if (!userPort.QEDIBptConfigure.isUnbound())
        return userPort.QEDIBptConfigure(breakpointId, configuration);
    std::vector<Breakpoint> enabled;
    {
        std::lock_guard<std::mutex> lock(breakpointLock);
        Breakpoint* breakpoint = findBreakpoint(breakpointId);
        if (!breakpoint) {
            setLastError("QEDIBptConfigure(): No breakpoint with id=%u found.", breakpointId);
            return QEDI_STATUS_GeneralError;
        }
        breakpoint->request.enabled = configuration == QEDI_BPT_Enable;
        if (configuration == QEDI_BPT_Enable)
            enabled.push_back(*breakpoint);
    }
    readWatchedValues(std::move(enabled));
    callbacks.refresh(4);
    return QEDI_STATUS_OK;
}

void QEDIBase::callbackBreakpointHit(uint32_t bptNumber)
{
    if (singleStepId > 0 && static_cast<uint32_t>(singleStepId) == bptNumber)
        return;
    callbacks.modeChange(QEDI_EXECMODE_Bpt, bptNumber);
}

void QEDIBase::resyncBreakpoints()
{
    pcWrite = PCWrite{~0ull, -2};
    std::vector<Breakpoint> watched;
    {
        std::lock_guard<std::mutex> lock(breakpointLock);
        watched.assign(registerBreakpoints.begin(), registerBreakpoints.end());
        watched.insert(watched.end(), memoryBreakpoints.begin(), memoryBreakpoints.end());
    }
    readWatchedValues(std::move(watched));
}

} // namespace kq
