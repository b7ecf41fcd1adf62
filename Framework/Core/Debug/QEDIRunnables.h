// The runnables through which a debug view hands memory access, application
// loading and the "LoadApp:" bypass command to the simulation thread. Each
// lives on its caller's stack and refers to the caller's buffers, which stay
// valid because the caller waits until it has run.
#pragma once

#include "Framework/Core/Debug/Runnable.h"
#include "Framework/Core/eslapi/QEDITypes.h"

#include <cstdint>

namespace kq {

class QEDIBase;

class QEDIMemReadRunnable : public Runnable
{
public:
    QEDIMemReadRunnable(QEDIBase* view, eslapi::QEDIAddrComplete_t startAddress, uint32_t unitsToRead,
                        uint32_t unitSizeInBytes, uint8_t* data, uint32_t* actualNumOfUnitsRead,
                        int8_t doSideEffects)
        : view(view), startAddress(startAddress), unitsToRead(unitsToRead), unitSizeInBytes(unitSizeInBytes),
          data(data), actualNumOfUnitsRead(actualNumOfUnitsRead), doSideEffects(doSideEffects)
    {
    }

    eslapi::QEDIReturn_t run() override;

    QEDIBase* view;
    eslapi::QEDIAddrComplete_t startAddress;
    uint32_t unitsToRead;
    uint32_t unitSizeInBytes;
    uint8_t* data;
    uint32_t* actualNumOfUnitsRead;
    int8_t doSideEffects;
    eslapi::QEDIReturn_t result = eslapi::QEDI_STATUS_OK;
};

class QEDIMemWriteRunnable : public Runnable
{
public:
    QEDIMemWriteRunnable(QEDIBase* view, eslapi::QEDIAddrComplete_t startAddress, uint32_t unitsToWrite,
                         uint32_t unitSizeInBytes, const uint8_t* data, uint32_t* actualNumOfUnitsWritten,
                         int8_t doSideEffects)
        : view(view), startAddress(startAddress), unitsToWrite(unitsToWrite), unitSizeInBytes(unitSizeInBytes),
          data(data), actualNumOfUnitsWritten(actualNumOfUnitsWritten), doSideEffects(doSideEffects)
    {
    }

    eslapi::QEDIReturn_t run() override;

    QEDIBase* view;
    eslapi::QEDIAddrComplete_t startAddress;
    uint32_t unitsToWrite;
    uint32_t unitSizeInBytes;
    const uint8_t* data;
    uint32_t* actualNumOfUnitsWritten;
    int8_t doSideEffects;
    eslapi::QEDIReturn_t result = eslapi::QEDI_STATUS_OK;
};

class QEDIExecLoadApplicationRunnable : public Runnable
{
public:
    QEDIExecLoadApplicationRunnable(QEDIBase* view, const char* filename, bool loadData, bool verbose,
                                    const char* parameters)
        : view(view), filename(filename), loadData(loadData), verbose(verbose), parameters(parameters)
    {
    }

    eslapi::QEDIReturn_t run() override;

    QEDIBase* view;
    const char* filename;
    bool loadData;
    bool verbose;
    const char* parameters;
    eslapi::QEDIReturn_t result = eslapi::QEDI_STATUS_OK;
};

class QEDIXfaceBypassRunnable : public Runnable
{
public:
    QEDIXfaceBypassRunnable(QEDIBase* view, uint32_t commandLength, const char* command, uint32_t maxResponseLength,
                            char* response)
        : view(view), commandLength(commandLength), command(command), maxResponseLength(maxResponseLength),
          response(response)
    {
    }

    eslapi::QEDIReturn_t run() override;

    QEDIBase* view;
    uint32_t commandLength;
    const char* command;
    uint32_t maxResponseLength;
    char* response;
    eslapi::QEDIReturn_t result = eslapi::QEDI_STATUS_OK;
};

} // namespace kq
