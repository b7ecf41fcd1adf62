#include "debug/qedi/plugin/QEDIIPCRemoteConnection.h"

#include "Framework/Core/Support/BuiltinParameterTables.h"
#include "Framework/Core/Support/EnvironmentVariables.h"
#include "Framework/Core/eslapi/ComponentRegistry.h"
#include "Framework/Core/eslapi/QEDISimulation.h"
#include "debug/qedi/ipc/PortMapDb.h"
#include "debug/qedilog/QEDILogger.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace eslapi;

namespace QEDIIPCRemoteConnection {

namespace {

constexpr uint32_t batchSize = 100;
constexpr int localFirstPort = 7000;
constexpr int localLastPort = 7063;
constexpr int64_t maxPort = 65535;

} // namespace

// ---- Host objects ---------------------------------------------------------------

void HostInterface::passRequest(const QEDIRequest& request, IRequestServer* server)
{
    server->handleRequest(request);
}

void HostInterface::getTargetInfo(const PortMapRecord& record, QEDITargetInfo_t& info)
{
    auto found = targetInfos.find(record.id);
    if (found != targetInfos.end()) {
        info = found->second;
        return;
    }
    copyQEDIText(info.targetName, record.type.c_str());
    copyQEDIText(info.instanceName, record.id.c_str());
}

void QEDIWrapperHostInterface::readConsoleInput(uint32_t flag, uint32_t count, uint32_t* actualCount, char* buffer)
{
    uint32_t actual = 0;
    if (flag == 0 && count > 0 && buffer) {
        // Read as fgets reads a line, but counted as taken: a NUL in the line
        // is a character like any other.
        for (int c; actual + 1 < count && (c = std::getc(stdin)) != EOF;) {
            buffer[actual++] = char(c);
            if (c == '\n')
                break;
        }
        if (actual > 0)
            buffer[actual - 1] = '\n';
        buffer[actual] = '\0';
    }
    if (actualCount)
        *actualCount = actual;
}

CAInterface* QEDICallback::ObtainInterface(if_name_t ifName, if_rev_t minRev, if_rev_t* actualRev)
{
    if (std::strcmp(ifName, QEDICallbackObj::IFNAME()) != 0 || minRev > 0)
        return nullptr;
    if (actualRev)
        *actualRev = 0;
    return this;
}

void QEDICallback::appliInput(uint32_t, uint32_t, uint32_t* actualCount, char*)
{
    if (actualCount)
        *actualCount = 0;
}

uint32_t QEDICallback::appliOutput(uint32_t, uint32_t, uint32_t* actualCount, const char*)
{
    if (actualCount)
        *actualCount = 0;
    return 0;
}

// ---- Plug-in instance -----------------------------------------------------------

Plugin::Plugin(const char* name, uint32_t count, const QEDIParameterValue_t* values) : instanceName(name ? name : "")
{
    for (uint32_t i = 0; values && i < count; ++i) {
        const QEDIParameterValue_t& value = values[i];
        switch (value.parameterID) {
        case 0:
            enableRemote = value.intValue != 0;
            break;
        case 1:
            listenAddress = value.stringValue;
            break;
        case 2:
            port = value.intValue;
            break;
        case 3:
            range = value.intValue;
            break;
        default:
            break;
        }
    }
}

CAInterface* Plugin::ObtainInterface(if_name_t ifName, if_rev_t minRev, if_rev_t* actualRev)
{
    if (minRev > 0 || (std::strcmp(ifName, XTV::v0::PluginInstance::IFNAME()) != 0 &&
                       std::strcmp(ifName, CAInterface::IFNAME()) != 0))
        return nullptr;
    if (actualRev)
        *actualRev = 0;
    return this;
}

QEDIReturn_t Plugin::fail(const std::string& message)
{
    std::fprintf(stderr, "Error: %s: %s\n", instanceName.c_str(), message.c_str());
    return QEDI_STATUS_GeneralError;
}

QEDIReturn_t Plugin::RegisterSimulation(CAInterface* simulationRegistry)
{
    auto* components = static_cast<kq::ComponentRegistry*>(
        simulationRegistry ? simulationRegistry->ObtainInterface(kq::ComponentRegistry::IFNAME(), 0, nullptr)
                           : nullptr);
    if (!components)
        return fail("cannot get ComponentRegistry interface");
    CAInterface* simulationComponent = components->findComponent("qediSimulation");
    if (!simulationComponent)
        return fail("cannot get qediSimulation component");
    auto* simulation =
        static_cast<QEDISimulation*>(simulationComponent->ObtainInterface(QEDISimulation::IFNAME(), 0, nullptr));
    if (!simulation)
        return fail("cannot get QEDISimulation interface");

    DefaultVXRRegistry* registry = DefaultVXRRegistry::get();
    hostInterface.reset(new HostInterface);
    registry->setHostInterface(hostInterface.get());

    const bool logCalls = BKEnvironmentVariables::is_env_present("KQ_ENABLE_QEDI_LOG");
    std::vector<QEDITargetInfo_t> batch(batchSize);
    for (uint32_t start = 0;;) {
        uint32_t count = 0;
        QEDIReturn_t status = simulation->GetTargetInfos(start, batchSize, batch.data(), &count);
        if (status == QEDI_STATUS_IllegalArgument && start != 0)
            break;
        if (status != QEDI_STATUS_OK)
            return fail("error: cannot GetTargetInfos");
        for (uint32_t i = 0; i < count && i < batchSize; ++i) {
            const QEDITargetInfo_t& info = batch[i];
            hostInterface->targetInfos[info.instanceName] = info;
            // The simulation hands out the target's debug interface itself.
            QEDI* qedi = simulation->GetTarget(info.id);
            if (!qedi)
                return fail("error: failed to get QEDI interface for target " + std::to_string(info.id));
            Target target;
            target.qedi = qedi;
            if (logCalls) {
                target.logger = QEDI2Logger::acquireLogger(qedi, std::string("QEDIlog-") + info.instanceName);
                target.qedi = target.logger;
            }
            target.callback.reset(new QEDICallback);
            char enable[QEDI_CB_Count] = {};
            enable[QEDI_CB_KillInterface] = 1;
            QEDIReturn_t added = target.qedi->QEDIXfaceAddCallback(target.callback.get(), enable);
            target.callbackAdded = added == QEDI_STATUS_OK;
            target.host.reset(new QEDIWrapperHostInterface(target.qedi));
            targets.push_back(std::move(target));
            if (added != QEDI_STATUS_OK && added != QEDI_STATUS_CmdNotSupported)
                return fail("error: failed to set QEDI callback for target " + std::to_string(info.id));
            registry->registerTarget(info.instanceName, targets.back().host.get(), info.targetName);
        }
        if (count < batchSize)
            break;
        start += count;
    }

    simulationComponent = components->findComponent("qediSimulation");
    if (!simulationComponent)
        return fail("cannot get qediBroker component");
    auto* broker = static_cast<QEDIBroker*>(simulationComponent->ObtainInterface(QEDIBroker::IFNAME(), 0, nullptr));
    if (!broker)
        return fail("cannot get QEDIBroker interface");
    registry->setBroker(broker);

    // Without remote access the server listens on the loopback address only:
    // the protocol has no authentication. Ports outside 1 to 65535 are
    // refused rather than left to the host's choice.
    if (!enableRemote)
        boundPort = int32_t(registry->start("127.0.0.1", localFirstPort, localLastPort));
    else if (port >= 1 && port <= maxPort)
        boundPort = int32_t(registry->start(listenAddress.empty() ? "127.0.0.1" : listenAddress, int(port),
                                            int(std::max(port - 1, std::min(maxPort - port, range) + port))));
    if (boundPort != -1) {
        registry->enableAccepting();
        return QEDI_STATUS_OK;
    }
    return fail(enableRemote ? "failed to bind to specified port (" + std::to_string(port) + ")"
                             : "failed to bind to any port in range");
}

void Plugin::Release()
{
    DefaultVXRRegistry* registry = DefaultVXRRegistry::get();
    if (boundPort != -1) {
        registry->simulationShutdown();
        registry->killOtherInterfaces(nullptr);
        registry->requestShutdown();
        registry->stop();
    }
    DefaultVXRRegistry::destroy();
    // A target that still lives lets go of the plug-in's callback object
    // before it goes; one that went has said so and is not called.
    for (Target& target : targets) {
        if (target.callbackAdded && !target.callback->targetGone)
            target.qedi->QEDIXfaceRemoveCallback(target.callback.get());
        if (target.logger)
            QEDI2Logger::releaseLogger(target.logger);
    }
    targets.clear();
    hostInterface.reset();
    delete this;
}

// ---- Factory ----------------------------------------------------------------------

CAInterface* PluginFactory::ObtainInterface(if_name_t ifName, if_rev_t minRev, if_rev_t* actualRev)
{
    if (std::strcmp(ifName, XTV::v0::PluginFactory::IFNAME()) == 0 && minRev <= 1) {
        if (actualRev)
            *actualRev = 1;
        return this;
    }
    if (std::strcmp(ifName, CAInterface::IFNAME()) == 0 && minRev == 0) {
        if (actualRev)
            *actualRev = 0;
        return this;
    }
    return nullptr;
}

uint32_t PluginFactory::GetNumberOfParameters()
{
    return static_cast<uint32_t>(kq::qediRemoteConnectionParameters().size());
}

QEDIReturn_t PluginFactory::GetParameterInfos(QEDIParameterInfo_t* parameterInfos)
{
    if (!parameterInfos)
        return QEDI_STATUS_IllegalArgument;
    for (const QEDIParameterInfo_t& info : kq::qediRemoteConnectionParameters())
        *parameterInfos++ = info;
    return QEDI_STATUS_OK;
}

CAInterface* PluginFactory::Instantiate(const char* instanceName, uint32_t count, QEDIParameterValue_t* values)
{
    return new Plugin(instanceName, count, values);
}

} // namespace QEDIIPCRemoteConnection

CAInterface* qediRemoteConnectionPluginFactory()
{
    static QEDIIPCRemoteConnection::PluginFactory factory;
    return &factory;
}
