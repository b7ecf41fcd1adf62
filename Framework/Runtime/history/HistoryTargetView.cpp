#include "Framework/Runtime/history/HistoryTargetView.h"

#include "Framework/Runtime/history/RunHistory.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace scx {

using namespace eslapi;

CAInterface* HistoryTargetView::ObtainInterface(if_name_t ifName, if_rev_t minRev, if_rev_t* actualRev)
{
    // Asked for the debug interface, the view answers itself: the target's
    // own would not tell the history.
    if (std::strcmp(ifName, QEDI::IFNAME()) == 0) {
        if (minRev > QEDI::IFREVISION())
            return nullptr;
        if (actualRev)
            *actualRev = QEDI::IFREVISION();
        return this;
    }
    if (std::strcmp(ifName, kq::RunHistoryInterface::IFNAME()) == 0)
        return history.ObtainInterface(ifName, minRev, actualRev);
    return QEDI2Proxy::ObtainInterface(ifName, minRev, actualRev);
}

QEDIReturn_t HistoryTargetView::QEDIXfaceBypass(uint32_t commandLength, const char* command,
                                                uint32_t maxResponseLength, char* response)
{
    std::string answer;
    if (!command || !history.command(std::string(command, strnlen(command, commandLength)), answer, nullptr))
        return QEDI2Proxy::QEDIXfaceBypass(commandLength, command, maxResponseLength, response);
    if (!response || maxResponseLength == 0)
        return QEDI_STATUS_IllegalArgument;
    const size_t length = std::min<size_t>(answer.size(), maxResponseLength - 1);
    std::memcpy(response, answer.data(), length);
    response[length] = '\0';
    return QEDI_STATUS_OK;
}

QEDIReturn_t HistoryTargetView::QEDISetParameters(uint32_t parameterCount, QEDIParameterValue_t* parameters,
                                                  QEDIFactoryErrorMessage_t* error)
{
    const QEDIReturn_t result = QEDI2Proxy::QEDISetParameters(parameterCount, parameters, error);
    history.debuggerChanged();
    return result;
}

QEDIReturn_t HistoryTargetView::QEDIExecReset(uint32_t resetLevel)
{
    const QEDIReturn_t result = QEDI2Proxy::QEDIExecReset(resetLevel);
    history.debuggerChanged();
    return result;
}

QEDIReturn_t HistoryTargetView::QEDIExecAssertException(uint32_t exception, uint32_t action)
{
    const QEDIReturn_t result = QEDI2Proxy::QEDIExecAssertException(exception, action);
    history.debuggerChanged();
    return result;
}

QEDIReturn_t HistoryTargetView::QEDIExecLoadApplication(const char* filename, bool loadData, bool verbose,
                                                        const char* parameters)
{
    const QEDIReturn_t result = QEDI2Proxy::QEDIExecLoadApplication(filename, loadData, verbose, parameters);
    history.debuggerChanged();
    return result;
}

QEDIReturn_t HistoryTargetView::QEDIRegWrite(uint32_t regCount, QEDIReg_t* reg, uint32_t* numOfRegsWritten,
                                             int8_t doSideEffects)
{
    const QEDIReturn_t result = QEDI2Proxy::QEDIRegWrite(regCount, reg, numOfRegsWritten, doSideEffects);
    history.debuggerChanged();
    return result;
}

QEDIReturn_t HistoryTargetView::QEDIMemWrite(QEDIAddrComplete_t startAddress, uint32_t unitsToWrite,
                                             uint32_t unitSizeInBytes, const uint8_t* data,
                                             uint32_t* actualNumOfUnitsWritten, int8_t doSideEffects)
{
    const QEDIReturn_t result = QEDI2Proxy::QEDIMemWrite(startAddress, unitsToWrite, unitSizeInBytes, data,
                                                         actualNumOfUnitsWritten, doSideEffects);
    history.debuggerChanged();
    return result;
}

} // namespace scx
