#include "Framework/Core/Debug/QEDIBase.h"

#include "Framework/Core/Components/ComponentBase.h"
#include "Framework/Core/Components/Node.h"
#include "Framework/Core/Components/Params.h"
#include "Framework/Core/Debug/SQEDI.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

namespace kq {

using namespace eslapi;

QEDIBase::QEDIBase(const char* name, ComponentBase* engine)
    : instanceName(name ? name : ""), interfaceRegistry(instanceName.c_str(), true)
{
    setupTargetFeatures(engine);
}

QEDIBase::~QEDIBase()
{
    // The debuggers still registered hear that the interface is gone, so
    // that none calls it again, not even to let go of its callback.
    callbacks.killInterface();
    delete sqedi;
    sqedi = nullptr;
    if (parameterValues) {
        parameterValues->intValues.clear();
        parameterValues->stringValues.clear();
        delete parameterValues;
        parameterValues = nullptr;
    }
}

void QEDIBase::setupTargetFeatures(ComponentBase* engine)
{
    callbacks.setOwner(this);
    tablesInitialised = false;
    targetFeatures.targetName = "QEDI";
    targetFeatures.targetVersion = "1.0";
    targetFeatures.nPCRegNum = QEDITargetFeatures_t::NO_REGISTER;
    targetFeatures.nExtendedTargetFeaturesRegNum = QEDITargetFeatures_t::NO_REGISTER;
    targetFeatures.nExtendedTargetFeaturesRegNumValid = false;

    resetLevelNames = {"Hard reset"};
    targetFeatures.nrResetLevels = static_cast<uint32_t>(resetLevelNames.size());
    // A mode's number is its position.
    execModeNames = {"Stop", "Run", "Bpt", "Error", "HighLevelStep", "ResetDone"};
    targetFeatures.nrExecModes = static_cast<uint32_t>(execModeNames.size());

    bindHandlers();
    if (engine)
        connectToSimulation(engine);

    sqedi = new SQEDI(this);
    componentTrace.setOwner(this);

    interfaceRegistry.RegisterInterface(CAInterface::IFNAME(), 0, this);
    interfaceRegistry.RegisterInterface(QEDI::IFNAME(), 0, this);
    interfaceRegistry.RegisterInterface("ComponentTraceInterface1", 2, &componentTrace);
    interfaceRegistry.RegisterInterface(ComponentTrace::KQ_IFNAME(), 0, &componentTrace);
    interfaceRegistry.RegisterInterface(SQEDI::IFNAME(), 0, sqedi);
}

void QEDIBase::bindHandlers()
{
    // Bound through the virtual operations, so that a derived view's
    // overrides receive the calls.
    execControlPort.callbackModeChangeRun.bind<&QEDIBase::callbackModeChangeRun>(this);
    execControlPort.callbackModeChangeStop.bind<&QEDIBase::callbackModeChangeStop>(this);
    execControlPort.callbackReset.bind<&QEDIBase::callbackReset>(this);
    execControlPort.callbackKillInterface.bind<&QEDIBase::callbackKillInterface>(this);
    execControlPort.callbackMessage.bind<&QEDIBase::callbackMessage>(this);
    qediPort.simShutdown.bind<&QEDIBase::simShutdown>(this);
    qediPort.qediRefresh.bind<&QEDIBase::qediRefresh>(this);
}

void QEDIBase::connectToSimulation(ComponentBase* engine)
{
    if (!engine)
        return;
    if (Port* port = engine->findPort("qediExec"))
        execControlPort.connectTo(*port);
    if (Port* port = engine->findPort("simExec"))
        simControlPort.connectTo(*port);
}

CAInterface* QEDIBase::ObtainInterface(if_name_t ifName, if_rev_t minRev, if_rev_t* actualRev)
{
    if (CAInterface* found = interfaceRegistry.ObtainInterface(ifName, minRev, actualRev))
        return found;
    if (!ifName)
        return nullptr;
    if_rev_t available = 0;
    bool tooNew = false;
    if (std::strcmp(ifName, "SystemTraceInterface1") == 0 && minRev != 0) {
        tooNew = true;
    } else if (std::strcmp(ifName, "ComponentTraceInterface1") == 0 && minRev > 2) {
        tooNew = true;
        available = 2;
    }
    if (tooNew)
        std::fprintf(stderr,
                     "Error: Newer revision '%u' of interface '%s' requested than available (%u).\n"
                     "You need a newer release of the model to work with this trace plugin.\n",
                     minRev, ifName, available);
    return nullptr;
}

// Features, target information and errors.

QEDIReturn_t QEDIBase::QEDIXfaceGetFeatures(QEDITargetFeatures_t* features)
{
    runQueryPreamble();
    if (!features)
        return QEDI_STATUS_IllegalArgument;
    *features = targetFeatures.record();
    if (userPort.QEDIModifyTargetFeatures.isUnbound())
        return QEDI_STATUS_OK;
    try {
        return userPort.QEDIModifyTargetFeatures(features);
    } catch (const std::exception& e) {
        replaceLastError(std::string(e.what(), strnlen(e.what(), QEDI_TEXT_SIZE - 1)));
    } catch (...) {
        replaceLastError("Unknown exception occurred.");
    }
    return QEDI_STATUS_GeneralError;
}

QEDIReturn_t QEDIBase::QEDIXfaceGetError(uint32_t maxMessageLength, uint32_t* actualMessageLength,
                                         char* errorMessage)
{
    if (!actualMessageLength || !errorMessage)
        return QEDI_STATUS_IllegalArgument;
    std::lock_guard<std::mutex> guard(lastErrorLock);
    size_t length = lastError.size();
    std::strncpy(errorMessage, lastError.c_str(), maxMessageLength);
    *actualMessageLength = static_cast<uint32_t>(length < maxMessageLength ? length : maxMessageLength);
    lastError.clear();
    return QEDI_STATUS_OK;
}

void QEDIBase::setLastError(const char* format, ...)
{
    static const char prefix[] = "Error in QEDI: ";
    char text[QEDI_TEXT_SIZE];
    std::memcpy(text, prefix, sizeof(prefix));
    va_list args;
    va_start(args, format);
    std::vsnprintf(text + sizeof(prefix) - 1, sizeof(text) - (sizeof(prefix) - 1), format, args);
    va_end(args);
    replaceLastError(text);
}

void QEDIBase::replaceLastError(std::string text)
{
    std::lock_guard<std::mutex> guard(lastErrorLock);
    lastError = std::move(text);
}

QEDIReturn_t QEDIBase::QEDIGetTargetInfo(QEDITargetInfo_t* targetInfo)
{
    if (!targetInfo)
        return QEDI_STATUS_IllegalArgument;
    if (execControlPort.getTargetInfo.isUnbound())
        return QEDI_STATUS_CmdNotSupported;
    return execControlPort.getTargetInfo(this, targetInfo);
}

// Parameters.

void QEDIBase::addParameters(const ParameterAccess* access, uint32_t accessCount, const QEDIParameterInfo_t* infos,
                             uint32_t infoCount)
{
    for (uint32_t i = 0; access && i < accessCount; ++i) {
        parameterIdMap[access[i].id] = static_cast<uint32_t>(parameterAccess.size());
        parameterAccess.push_back(access[i]);
    }
    for (uint32_t i = 0; infos && i < infoCount; ++i)
        parameterDescriptions.emplace_back(infos[i]);
}

const char* QEDIBase::keptText(const char* text)
{
    return text ? SharedName(text).str().c_str() : nullptr;
}

const QEDIBase::ParameterAccess* QEDIBase::findParameterAccess(uint32_t id) const
{
    auto found = parameterIdMap.find(id);
    return found == parameterIdMap.end() ? nullptr : &parameterAccess[found->second];
}

namespace {

QEDIBase::AccessFuncResult storedInt(void* store, uint32_t id, int64_t* value)
{
    auto& values = static_cast<QEDIBase::ParameterValueStore*>(store)->intValues;
    auto found = values.find(id);
    if (found == values.end())
        return QEDI_STATUS_GeneralError;
    *value = static_cast<int64_t>(found->second);
    return QEDI_STATUS_OK;
}

QEDIBase::AccessFuncResult storedString(void* store, uint32_t id, std::string& value)
{
    auto& values = static_cast<QEDIBase::ParameterValueStore*>(store)->stringValues;
    auto found = values.find(id);
    if (found == values.end())
        return QEDI_STATUS_GeneralError;
    value = found->second;
    return QEDI_STATUS_OK;
}

// Parameters served from the store are read-only.
QEDIBase::AccessFuncResult refuseInt(void*, uint32_t, const int64_t*)
{
    return QEDI_STATUS_IllegalArgument;
}

QEDIBase::AccessFuncResult refuseString(void*, uint32_t, const std::string&)
{
    return QEDI_STATUS_IllegalArgument;
}

// The field's text, also when a caller left it unterminated.
std::string fieldText(const char (&field)[QEDI_TEXT_SIZE])
{
    return std::string(field, strnlen(field, QEDI_TEXT_SIZE));
}

} // namespace

void QEDIBase::initParameterValues(const QEDIParameterInfo_t* table, uint32_t count, const Params& params)
{
    parameterValues = new (std::nothrow) ParameterValueStore;
    if (!parameterValues || !table)
        return;
    std::vector<ParameterAccess> records;
    for (uint32_t i = 0; i < count; ++i) {
        const QEDIParameterInfo_t& info = table[i];
        ParameterAccess record;
        record.id = info.id;
        record.getInt = {parameterValues, &storedInt};
        record.getString = {parameterValues, &storedString};
        record.setInt = {parameterValues, &refuseInt};
        record.setString = {parameterValues, &refuseString};
        records.push_back(record);

        Params::ConstRef value = params[fieldText(info.name)];
        if (info.dataType == QEDI_PARAM_STRING) {
            std::string text;
            if (!value.getString(text))
                text = fieldText(info.defaultString);
            parameterValues->stringValues.emplace(info.id, text);
        } else if (info.dataType == QEDI_PARAM_BOOL || info.dataType == QEDI_PARAM_INT) {
            int64_t number = info.defaultValue;
            value.getInt64(number);
            parameterValues->intValues.emplace(info.id, static_cast<uint64_t>(number));
        }
    }
    addParameters(records.data(), count, table, count);
}

QEDIReturn_t QEDIBase::QEDIGetParameters(uint32_t startIndex, uint32_t desiredNumOfParams,
                                         uint32_t* actualNumOfParams, QEDIParameterInfo_t* params)
{
    if (!actualNumOfParams || !params)
        return QEDI_STATUS_IllegalArgument;
    if (!qediPort.GetParameters.isUnbound())
        return qediPort.GetParameters(startIndex, desiredNumOfParams, actualNumOfParams, params);
    if (parameterDescriptions.empty())
        return QEDI_STATUS_CmdNotSupported;
    uint64_t end = std::min<uint64_t>(parameterDescriptions.size(), uint64_t(startIndex) + desiredNumOfParams);
    uint32_t written = 0;
    for (uint64_t i = startIndex; i < end; ++i)
        params[written++] = parameterDescriptions[i].record();
    *actualNumOfParams = written;
    return QEDI_STATUS_OK;
}

QEDIReturn_t QEDIBase::QEDIGetParameterInfo(const char* parameterName, QEDIParameterInfo_t* param)
{
    if (!parameterName || !param)
        return QEDI_STATUS_IllegalArgument;
    if (!qediPort.GetParameterInfo.isUnbound())
        return qediPort.GetParameterInfo(std::string(parameterName), param);
    if (parameterDescriptions.empty())
        return QEDI_STATUS_CmdNotSupported;
    for (const ParameterDescription& description : parameterDescriptions) {
        if (std::strcmp(description.name, parameterName) == 0) {
            *param = description.record();
            return QEDI_STATUS_OK;
        }
    }
    return QEDI_STATUS_GeneralError;
}

QEDIReturn_t QEDIBase::QEDIGetParameterValues(uint32_t parameterCount, uint32_t* actualNumOfParamsRead,
                                              QEDIParameterValue_t* paramValuesOut)
{
    if (!actualNumOfParamsRead || !paramValuesOut)
        return QEDI_STATUS_IllegalArgument;
    *actualNumOfParamsRead = 0;
    if (!qediPort.GetParameterValues.isUnbound())
        return qediPort.GetParameterValues(parameterCount, actualNumOfParamsRead, paramValuesOut);
    for (uint32_t i = 0; i < parameterCount; ++i) {
        QEDIParameterValue_t& value = paramValuesOut[i];
        const ParameterAccess* access = findParameterAccess(value.parameterID);
        if (!access)
            return QEDI_STATUS_GeneralError;
        AccessFuncResult result;
        if (value.dataType == QEDI_PARAM_STRING) {
            if (!access->getString.function)
                return QEDI_STATUS_GeneralError;
            std::string text;
            result = access->getString.function(access->getString.user, value.parameterID, text);
            copyQEDIText(value.stringValue, text.c_str());
        } else if (value.dataType == QEDI_PARAM_BOOL || value.dataType == QEDI_PARAM_INT) {
            if (!access->getInt.function)
                return QEDI_STATUS_GeneralError;
            result = access->getInt.function(access->getInt.user, value.parameterID, &value.intValue);
        } else {
            return QEDI_STATUS_GeneralError;
        }
        if (result != QEDI_STATUS_OK)
            return AccessFuncResultToQediStatus(result);
        ++*actualNumOfParamsRead;
    }
    return QEDI_STATUS_OK;
}

QEDIReturn_t QEDIBase::QEDISetParameters(uint32_t parameterCount, QEDIParameterValue_t* parameters,
                                         QEDIFactoryErrorMessage_t* error)
{
    if (!error)
        return QEDI_STATUS_IllegalArgument;
    *error = QEDIFactoryErrorMessage_t();
    if (parameterCount == 0)
        return QEDI_STATUS_OK;
    if (!parameters) {
        error->errorCode = QEDIFACT_ERROR_ILLEGAL_ARGUMENT;
        copyQEDIText(error->message, "Argument 'params' must not be NULL");
        return QEDI_STATUS_IllegalArgument;
    }
    QEDIReturn_t result = QEDISetParametersImpl(parameterCount, parameters, error);
    if (result == QEDI_STATUS_OK)
        callbacks.refresh(8);
    return result;
}

QEDIReturn_t QEDIBase::QEDISetParametersImpl(uint32_t parameterCount, QEDIParameterValue_t* parameters,
                                             QEDIFactoryErrorMessage_t* error)
{
    if (!qediPort.SetParameters.isUnbound())
        return qediPort.SetParameters(parameterCount, parameters, error);
    for (uint32_t i = 0; i < parameterCount; ++i) {
        const QEDIParameterValue_t& value = parameters[i];
        const ParameterAccess* access = findParameterAccess(value.parameterID);
        if (!access) {
            error->errorCode = QEDIFACT_ERROR_UNKNOWN_PARAMETER_ID;
            std::snprintf(error->message, sizeof(error->message),
                          "Invalid parameter ID %d (note that the parameter IDs reported by "
                          "QEDIFactory::GetParameters()                          can not be used for "
                          "QEDI::QEDISetParameters(), instead the ones reported by QEDI::QEDIGetparameters()"
                          "                          of the same QEDI interface must be used)\n",
                          static_cast<int>(value.parameterID));
            return QEDI_STATUS_GeneralError;
        }
        AccessFuncResult result;
        if (value.dataType == QEDI_PARAM_STRING) {
            if (!access->setString.function)
                return QEDI_STATUS_GeneralError;
            result = access->setString.function(access->setString.user, value.parameterID,
                                                fieldText(value.stringValue));
        } else if (value.dataType == QEDI_PARAM_BOOL || value.dataType == QEDI_PARAM_INT) {
            if (!access->setInt.function)
                return QEDI_STATUS_GeneralError;
            result = access->setInt.function(access->setInt.user, value.parameterID, &value.intValue);
        } else {
            return QEDI_STATUS_GeneralError;
        }
        if (result != QEDI_STATUS_OK)
            return AccessFuncResultToQediStatus(result);
    }
    return QEDI_STATUS_OK;
}

QEDIReturn_t QEDIBase::AccessFuncResultToQediStatus(AccessFuncResult result)
{
    if (result <= QEDI_STATUS_PermissionDenied)
        return static_cast<QEDIReturn_t>(result);
    std::fprintf(stderr, "QEDIBase::AccessFuncResultToQediStatus(): unknown AccessFuncResult value '%d'\n",
                 static_cast<int>(result));
    return QEDI_STATUS_GeneralError;
}

QEDIAddrComplete_t QEDIBase::PhysicalToVirtual(QEDIAddrComplete_t)
{
    QEDIAddrComplete_t result;
    result.location.spaceId = 0xFFFFFFFF;
    return result;
}

} // namespace kq
