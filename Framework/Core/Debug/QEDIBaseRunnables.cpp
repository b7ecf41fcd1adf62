// Handing memory access, application loading and "LoadApp:" to the
// simulation thread, the bypass command interpreter and the query of loaded
// applications.
#include "Framework/Core/Debug/QEDIBase.h"
#include "Framework/Core/Debug/QEDIRunnables.h"

#include <cstdlib>
#include <cstring>

namespace kq {

using namespace eslapi;

QEDIReturn_t QEDIMemReadRunnable::run()
{
    result = view->QEDIMemReadImpl(startAddress, unitsToRead, unitSizeInBytes, data, actualNumOfUnitsRead,
                                   doSideEffects);
    return result;
}

QEDIReturn_t QEDIMemWriteRunnable::run()
{
    result = view->QEDIMemWriteImpl(startAddress, unitsToWrite, unitSizeInBytes, data, actualNumOfUnitsWritten,
                                    doSideEffects);
    return result;
}

QEDIReturn_t QEDIExecLoadApplicationRunnable::run()
{
    result = view->QEDIExecLoadApplicationImpl(filename, loadData, verbose, parameters);
    return result;
}

QEDIReturn_t QEDIXfaceBypassRunnable::run()
{
    result = view->QEDIXfaceBypassImpl(commandLength, command, maxResponseLength, response);
    return result;
}

bool matchBypassCommand(uint32_t commandLength, const char* command, const char* name, const char** argument)
{
    if (commandLength == 0 || !command || !name)
        return false;
    const size_t nameLength = std::strlen(name);
    if (commandLength <= nameLength)
        return false;
    if (argument) {
        if (std::strncmp(command, name, nameLength) != 0)
            return false;
        *argument = command + nameLength;
        return true;
    }
    return std::strncmp(command, name, nameLength + 1) == 0;
}

bool QEDIBase::proxyingOK()
{
    return !execControlPort.getProxyingOK.isUnbound() && execControlPort.getProxyingOK();
}

namespace {

// Runs the runnable through "runRunnable"; the runnable's own result unless
// the hand-over itself failed. An engine that allows proxying but cannot take
// the work would otherwise answer OK for work that never ran.
template <class RunnableType>
QEDIReturn_t runOnSimulationThread(QEDIBase& view, QEDIExecutionControlProtocolNimbrel& port,
                                   RunnableType& runnable)
{
    if (port.runRunnable.isUnbound()) {
        view.setLastError("Cannot hand the call to the simulation thread: behaviour 'runRunnable' is not bound.");
        return QEDI_STATUS_CmdNotSupported;
    }
    QEDIReturn_t handOver = port.runRunnable(runnable);
    return handOver != QEDI_STATUS_OK ? handOver : runnable.result;
}

// Copies value with its terminator when it fits, else as much as fits,
// terminated, and reports BufferSize.
QEDIReturn_t copyResponse(const std::string& value, uint32_t maxResponseLength, char* response,
                          QEDIReturn_t fitResult)
{
    if (maxResponseLength == 0)
        return QEDI_STATUS_BufferSize;
    if (value.size() < maxResponseLength) {
        std::memcpy(response, value.c_str(), value.size() + 1);
        return fitResult;
    }
    std::memcpy(response, value.data(), maxResponseLength - 1);
    response[maxResponseLength - 1] = '\0';
    return QEDI_STATUS_BufferSize;
}

void storeLittleEndian32(char* destination, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        destination[i] = static_cast<char>(value >> (8 * i));
}

} // namespace

QEDIReturn_t QEDIBase::QEDIMemRead(QEDIAddrComplete_t startAddress, uint32_t unitsToRead, uint32_t unitSizeInBytes,
                                   uint8_t* data, uint32_t* actualNumOfUnitsRead, int8_t doSideEffects)
{
    if (!proxyingOK())
        return QEDIMemReadImpl(startAddress, unitsToRead, unitSizeInBytes, data, actualNumOfUnitsRead,
                               doSideEffects);
    QEDIMemReadRunnable runnable(this, startAddress, unitsToRead, unitSizeInBytes, data, actualNumOfUnitsRead,
                                 doSideEffects);
    return runOnSimulationThread(*this, execControlPort, runnable);
}

QEDIReturn_t QEDIBase::QEDIMemWrite(QEDIAddrComplete_t startAddress, uint32_t unitsToWrite, uint32_t unitSizeInBytes,
                                    const uint8_t* data, uint32_t* actualNumOfUnitsWritten, int8_t doSideEffects)
{
    if (!proxyingOK())
        return QEDIMemWriteImpl(startAddress, unitsToWrite, unitSizeInBytes, data, actualNumOfUnitsWritten,
                                doSideEffects);
    QEDIMemWriteRunnable runnable(this, startAddress, unitsToWrite, unitSizeInBytes, data, actualNumOfUnitsWritten,
                                  doSideEffects);
    return runOnSimulationThread(*this, execControlPort, runnable);
}

QEDIReturn_t QEDIBase::QEDIExecLoadApplication(const char* filename, bool loadData, bool verbose,
                                               const char* parameters)
{
    if (!proxyingOK())
        return QEDIExecLoadApplicationImpl(filename, loadData, verbose, parameters);
    QEDIExecLoadApplicationRunnable runnable(this, filename, loadData, verbose, parameters);
    return runOnSimulationThread(*this, execControlPort, runnable);
}

QEDIReturn_t QEDIBase::QEDIXfaceBypass(uint32_t commandLength, const char* command, uint32_t maxResponseLength,
                                       char* response)
{
    const char* argument = nullptr;
    if (!proxyingOK() || !matchBypassCommand(commandLength, command, "LoadApp:", &argument))
        return QEDIXfaceBypassImpl(commandLength, command, maxResponseLength, response);
    QEDIXfaceBypassRunnable runnable(this, commandLength, command, maxResponseLength, response);
    return runOnSimulationThread(*this, execControlPort, runnable);
}

QEDIReturn_t QEDIBase::QEDIExecLoadApplicationImpl(const char* filename, bool loadData, bool, const char* parameters)
{
    if (!filename)
        return QEDI_STATUS_IllegalArgument;
    if (!loadData || parameters)
        return QEDI_STATUS_ArgNotSupported;
    if (simulationRunning())
        return QEDI_STATUS_TargetBusy;
    if (qediPort.LoadApplicationFile.isUnbound())
        return QEDI_STATUS_CmdNotSupported;
    qediPort.LoadApplicationFile(std::string(filename));
    return QEDI_STATUS_OK;
}

QEDIReturn_t QEDIBase::QEDIExecGetLoadedApplications(uint32_t startIndex, uint32_t desiredNumberOfApplications,
                                                     uint32_t* actualNumberOfApplicationsReturned, char* filenamesOut,
                                                     uint32_t filenameLength, char* parametersOut,
                                                     uint32_t parametersLength)
{
    if (!actualNumberOfApplicationsReturned || !filenamesOut || !parametersOut || filenameLength == 0 ||
        parametersLength == 0)
        return QEDI_STATUS_IllegalArgument;
    *actualNumberOfApplicationsReturned = 0;
    if (desiredNumberOfApplications == 0)
        return QEDI_STATUS_OK;
    if (simulationRunning())
        return QEDI_STATUS_TargetBusy;
    if (qediPort.GetApplicationsAndCommandLineParams.isUnbound())
        return QEDI_STATUS_OK;
    std::map<std::string, std::string> applications;
    qediPort.GetApplicationsAndCommandLineParams(applications);
    if (startIndex >= applications.size())
        return QEDI_STATUS_OK;
    // The position, not the number returned, is bounded; the buffers keep
    // the last entry copied.
    uint32_t position = 0;
    for (auto it = applications.begin(); it != applications.end() && position < desiredNumberOfApplications;
         ++it, ++position) {
        if (position < startIndex)
            continue;
        copyQEDIText(filenamesOut, filenameLength, it->first.c_str());
        copyQEDIText(parametersOut, parametersLength, it->second.c_str());
    }
    if (position >= startIndex)
        *actualNumberOfApplicationsReturned = position - startIndex;
    return QEDI_STATUS_OK;
}

QEDIReturn_t QEDIBase::QEDIXfaceBypassImpl(uint32_t commandLength, const char* command, uint32_t maxResponseLength,
                                           char* response)
{
    if (!command || commandLength == 0 || strnlen(command, size_t(commandLength) + 1) > commandLength)
        return QEDI_STATUS_IllegalArgument;
    const char* const end = command + commandLength;
    const char* argumentStart = nullptr;
    // The argument runs to the end of the command, never beyond its length.
    auto argument = [&]() { return std::string(argumentStart, strnlen(argumentStart, end - argumentStart)); };

    if (matchBypassCommand(commandLength, command, "LoadApp:", &argumentStart))
        return QEDIExecLoadApplication(argument().c_str(), true, false, nullptr);

    if (matchBypassCommand(commandLength, command, "GetProperty:", &argumentStart)) {
        if (qediPort.GetProperty.isUnbound())
            return QEDI_STATUS_GeneralError;
        std::string value;
        QEDIReturn_t result = qediPort.GetProperty(argument(), value);
        if (!response)
            return QEDI_STATUS_IllegalArgument;
        return copyResponse(value, maxResponseLength, response, result);
    }

    if (matchBypassCommand(commandLength, command, "getSystemProperty:", &argumentStart)) {
        if (execControlPort.getSystemProperty.isUnbound())
            return QEDI_STATUS_GeneralError;
        if (!response)
            return QEDI_STATUS_IllegalArgument;
        std::string value = execControlPort.getSystemProperty(argument());
        return copyResponse(value, maxResponseLength, response, QEDI_STATUS_OK);
    }

    if (matchBypassCommand(commandLength, command, "GetProfiledRegs", &argumentStart)) {
        if (!response)
            return QEDI_STATUS_IllegalArgument;
        if (maxResponseLength < 4 * uint64_t(registers.size()) + 4)
            return QEDI_STATUS_BufferSize;
        // No register is profiled.
        storeLittleEndian32(response, 0);
        return QEDI_STATUS_OK;
    }

    if (matchBypassCommand(commandLength, command, "GetDWARFIndexForRegNumber:", &argumentStart)) {
        if (!response)
            return QEDI_STATUS_IllegalArgument;
        std::string text = argument();
        uint32_t id = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 0));
        auto found = registerIdMap.find(id);
        if (found == registerIdMap.end() || found->second.empty())
            return QEDI_STATUS_ArgNotSupported;
        if (maxResponseLength < 5)
            return QEDI_STATUS_BufferSize;
        storeLittleEndian32(response, static_cast<uint32_t>(registers[found->second.front()].dwarfIndex));
        response[4] = '\0';
        return QEDI_STATUS_OK;
    }
    return QEDI_STATUS_UnknownCommand;
}

} // namespace kq
