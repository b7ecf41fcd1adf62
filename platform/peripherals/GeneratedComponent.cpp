#include "platform/peripherals/GeneratedComponent.h"

#include "Framework/Core/Components/BuiltinProtocols.h"
#include "Framework/Core/Components/DebugInstance.h"
#include "Framework/Core/Components/KeptQEDIText.h"
#include "Framework/Core/Components/SimulationContext.h"
#include "Framework/Core/Debug/QEDIBase.h"
#include "Framework/Core/Debug/QEDIProxy.h"
#include "Framework/Core/Services/BaseCheckpoint.h"
#include "Framework/Core/Support/BoolText.h"
#include "Framework/Core/eslapi/StreamInterface.h"
#include "Framework/Core/eslapi/QEDI.h"
#include "platform/peripherals/RegisterTable.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

using namespace eslapi;

namespace {

const char kFeaturesCommand[] = "GetFeatures";
const char kFeaturesReply[] = "::ROREDOZGEN:";

uint32_t dataTypeOf(ParameterKind kind)
{
    switch (kind) {
    case ParameterKind::Text: return QEDI_PARAM_STRING;
    case ParameterKind::Bool: return QEDI_PARAM_BOOL;
    default: return QEDI_PARAM_INT;
    }
}

// A boolean or integer field as the 64-bit value the access functions pass.
int64_t loadValue(GeneratedComponent& component, const ParameterField& field)
{
    void* address = field.address(component);
    switch (field.kind) {
    case ParameterKind::Bool: return *static_cast<bool*>(address) ? 1 : 0;
    case ParameterKind::Int32: return *static_cast<int32_t*>(address);
    case ParameterKind::UInt32: return *static_cast<uint32_t*>(address);
    case ParameterKind::Int64: return *static_cast<int64_t*>(address);
    case ParameterKind::UInt64: return static_cast<int64_t>(*static_cast<uint64_t*>(address));
    case ParameterKind::Text: break;
    }
    return 0;
}

// A 32-bit field takes the low 32 bits, a boolean whether any bit is set.
void storeValue(GeneratedComponent& component, const ParameterField& field, int64_t value)
{
    void* address = field.address(component);
    switch (field.kind) {
    case ParameterKind::Bool: *static_cast<bool*>(address) = value != 0; break;
    case ParameterKind::Int32: *static_cast<int32_t*>(address) = static_cast<int32_t>(static_cast<uint32_t>(value)); break;
    case ParameterKind::UInt32: *static_cast<uint32_t*>(address) = static_cast<uint32_t>(value); break;
    case ParameterKind::Int64: *static_cast<int64_t*>(address) = value; break;
    case ParameterKind::UInt64: *static_cast<uint64_t*>(address) = static_cast<uint64_t>(value); break;
    case ParameterKind::Text: break;
    }
}

// The factories of the sub-instances, released however construction ends.
class FactoryList
{
public:
    ~FactoryList()
    {
        for (kq::ComponentFactory* factory : factories)
            if (factory)
                factory->release();
    }
    std::vector<kq::ComponentFactory*> factories;
};

// Calls the behaviour on each control port whose sub-instance binds it.
template <class Connector, class... Arguments>
void callSubInstances(const std::vector<kq::KQControlProtocol*>& controls,
                      Connector kq::KQControlProtocol::*behaviour, const Arguments&... arguments)
{
    for (kq::KQControlProtocol* control : controls) {
        Connector& connector = (*control).*behaviour;
        if (!connector.isUnbound())
            connector(arguments...);
    }
}

} // namespace

// The debug view of every generated component: the base view with the type's
// target features and the "GetFeatures" bypass command.
class GeneratedComponentView : public kq::QEDIBase
{
public:
    GeneratedComponentView(GeneratedComponent& component, kq::ComponentBase* engine)
        : kq::QEDIBase(component.getName().c_str(), engine)
    {
        const ComponentType& componentType = component.getType();
        targetFeatures.targetName = kq::keptQEDIText(componentType.typeName);
        targetFeatures.targetVersion = kq::keptQEDIText(componentType.viewVersion);
        targetFeatures.fProfilingAvailable = false;
        targetFeatures.nPCRegNum = QEDITargetFeatures_t::NO_REGISTER;
        targetFeatures.nExtendedTargetFeaturesRegNumValid = true;
        targetFeatures.nExtendedTargetFeaturesRegNum = 0;
    }

    QEDIReturn_t QEDIXfaceBypass(uint32_t commandLength, const char* command, uint32_t maxResponseLength,
                                 char* response) override
    {
        if (!command || commandLength == 0)
            return QEDI_STATUS_IllegalArgument;
        const char* argument = nullptr;
        if (!kq::matchBypassCommand(commandLength, command, kFeaturesCommand, &argument))
            return kq::QEDIBase::QEDIXfaceBypass(commandLength, command, maxResponseLength, response);
        if (!response || maxResponseLength == 0)
            return QEDI_STATUS_IllegalArgument;
        std::strncpy(response, kFeaturesReply, maxResponseLength);
        response[maxResponseLength - 1] = '\0';
        return QEDI_STATUS_OK;
    }
};

ComponentType::ComponentType(ComponentTypeDeclaration declaration)
    : ComponentTypeDeclaration(std::move(declaration)),
      targetInfo(0, typeName, "", version, description, category, static_cast<uint32_t>(parameters.size()), false,
                 0, "", 0, "", false)
{
    for (const ParameterDeclaration& parameter : parameters)
        parameterInfos.emplace_back(parameter.id, parameter.name, dataTypeOf(parameter.field.kind),
                                    parameter.description, parameter.isRunTime ? 1 : 0, parameter.minValue,
                                    parameter.maxValue, parameter.defaultValue, parameter.defaultText);
    parameterInfos.emplace_back(0, "", QEDI_PARAM_BOOL, "", 1, 0, -1, 0, "0");

    const NimbrelComponent::Property table[] = {{"component_name", typeName, 0},
                                                {"component_type", category, 0},
                                                {"debugger_name", "", 0},
                                                {"debugger_start_command", "", 0},
                                                {"default_view", "auto", 0},
                                                {"deprecated", "0", 0},
                                                {"description", description, 0},
                                                {"documentation_file", documentationFile, 0},
                                                {"dso_safe", "1", 0},
                                                {"executes_software", "0", 0},
                                                {"expose_extern_sub_component_qedi", "1", 0},
                                                {"factory_namespace", "", 0},
                                                {"has_qedi", "1", 0},
                                                {"has_implicit_clk_in", "1", 0},
                                                {"hidden", hidden ? "1" : "0", 0},
                                                {"hwversion", "", 0},
                                                {"icon_file", "", 0},
                                                {"ip_provider", "", 0},
                                                {"is_single_stepped", "0", 0},
                                                {"loadfile_extension", "", 0},
                                                {"mtdomains", "", 0},
                                                {"mtdomains_tool_config", "", 0},
                                                {"package", "", 0},
                                                {"resources_are_public", "0", 0},
                                                {"small_icon_file", "", 0},
                                                {"variant", "", 0},
                                                {"version", version, 0},
                                                {nullptr, nullptr, 0}};
    properties.assign(std::begin(table), std::end(table));
}

GeneratedComponent::GeneratedComponent(const char* name, scx::SimulationContext* context, const kq::Params& params,
                                       const ComponentType& type)
    : NimbrelComponent(name, context, params, type.getProperties()), componentType(type)
{
}

// The checkpoint of a generated component: one stream, "state".
class GeneratedComponent::Checkpoint : public cp::BaseCheckpoint
{
public:
    Checkpoint(GeneratedComponent& component, kq::QEDIBase& view) : cp::BaseCheckpoint(&view), component(component), view(view)
    {
        view.getInterfaceRegistry().RegisterInterface(IFNAME(), IFREVISION(), static_cast<cp::CheckpointInterface*>(this));
    }
    ~Checkpoint() override { view.getInterfaceRegistry().UnregisterInterface(IFNAME()); }

    void checkpoint() override
    {
        // A checkpoint from before the type had state has no stream for it:
        // the component keeps the state it has.
        if (mode() == 1 && !streamFound("state"))
            return;
        component.checkpointState(*open_stream("state"));
    }

    // A restore must find the type's numbers and flags as they were: they
    // shape the platform (its type, its sizes, its security configuration).
    void preconditions(const char*, cp::SerializationInterface* serializer) override
    {
        for (const ParameterDeclaration& parameter : component.componentType.parameters) {
            if (parameter.field.kind == ParameterKind::Text || parameter.isRunTime || parameter.isHostSide)
                continue;
            int64_t value = 0;
            component.parameter_read_func(parameter.id, &value);
            serializer->field(parameter.name, value);
        }
    }

    // As -C sets it: the instance's path below the platform, then the parameter.
    std::string preconditionName(const std::string& member) override
    {
        const std::string instance = component.getHierarchicalName();
        const size_t below = instance.find('.');
        return below == std::string::npos ? member : instance.substr(below + 1) + "." + member;
    }

private:
    GeneratedComponent& component;
    kq::QEDIBase& view;
};

void GeneratedComponent::checkpointState(cp::SerializationInterface& serializer)
{
    for (const std::unique_ptr<RegisterFile>& file : registerFiles)
        file->serialize(serializer);
    serialize(nullptr, &serializer);
    // Generated sub-instances are targets with checkpoints of their own; the
    // framework's clock timers are this component's.
    for (size_t i = 0; i < subInstances.size(); ++i) {
        kq::KQControlProtocol& control = *subInstanceControls[i];
        if (!dynamic_cast<NimbrelComponent*>(subInstances[i]) && !control.serializeState.isUnbound())
            control.serializeState(componentType.subInstances[i].name, &serializer);
    }
    if (!serializer.is_saving())
        restoredBody();
}

GeneratedComponent::~GeneratedComponent()
{
    checkpoint.reset();
    proxies.clear();
    if (debugView) {
        // The adapter presents the view, so it goes first.
        delete instanceAdapter;
        instanceAdapter = nullptr;
        delete debugView;
        debugView = nullptr;
    }
}

void GeneratedComponent::construct()
{
    for (const ParameterDeclaration& parameter : componentType.parameters) {
        void* address = parameter.field.address(*this);
        if (parameter.field.kind == ParameterKind::Text)
            *static_cast<std::string*>(address) = kq::getStringParameter(params, parameter.name, parameter.defaultText);
        else if (parameter.field.kind == ParameterKind::Bool)
            *static_cast<bool*>(address) =
                kq::getBoolParameter(params, parameter.name, kq::parseBool(parameter.defaultText));
        else
            storeValue(*this, parameter.field,
                       kq::getParameterInRange(params, parameter.name, parameter.defaultValue, parameter.minValue,
                                               parameter.maxValue));
    }

    for (const SubInstanceDeclaration& declaration : componentType.subInstances) {
        filters.emplace_back(declaration.makeFilter ? declaration.makeFilter() : nullptr);
        proxies.emplace_back();
    }

    parameterInfos = componentType.getParameterInfos();
    parameterCount = componentType.getParameterCount();
    for (uint32_t i = 0; i < parameterCount; ++i)
        parameterNames[parameterInfos[i].id] = parameterInfos[i].name;

    parseMTDomains(mtDomains);
    createSubInstances();

    controlPort.configure.bind<&GeneratedComponent::configure>(this);
    controlPort.init.bind<&GeneratedComponent::init>(this);
    controlPort.interconnect.bind<&GeneratedComponent::interconnect>(this);
    controlPort.reset.bind<&GeneratedComponent::reset>(this);
    controlPort.loadApplicationFile.bind<&GeneratedComponent::loadApplicationFile>(this);
    controlPort.serializeState.bind<&GeneratedComponent::serializeState>(this);
    controlPort.disconnect_.bind<&GeneratedComponent::disconnect>(this);
    controlPort.terminate.bind<&GeneratedComponent::terminate>(this);
    controlPort.populateQEDIMap.bind<&GeneratedComponent::populateDebugMap>(this);
    controlPort.step.bind<&GeneratedComponent::step>(this);
    controlPort.getProperty.bind<&GeneratedComponent::getProperty>(this);
    controlPort.bypass.bind<&GeneratedComponent::emptyReply>(this);
    controlPort.callSimEngine.bind<&GeneratedComponent::emptyReply>(this);
    controlPort.run.bind<&GeneratedComponent::doNothing>(this);
    controlPort.stop.bind<&GeneratedComponent::doNothing>(this);
    controlPort.idle.bind<&GeneratedComponent::doNothing>(this);
    finishControlPortBindings();

    qediProtocolPort.GetProperty.bind<&GeneratedComponent::qediGetProperty>(this);
    qediProtocolPort.LoadApplicationFile.bind<&GeneratedComponent::qediLoadApplicationFile>(this);
    qediProtocolPort.GetApplicationsAndCommandLineParams.bind<&GeneratedComponent::qediGetApplications>(this);

    // A sub-instance without a control port gets the unbound one: every
    // phase passes it by.
    for (uint32_t i = 0; i < subInstances.size(); ++i) {
        auto* control = dynamic_cast<kq::KQControlProtocol*>(subInstances[i]->findPort("$control"));
        subInstanceControls.push_back(control ? control : &unboundControl);
    }

    bindBehaviours();
    publishPorts();
    wirePorts();

    // The map's values once more, through the write functions.
    for (uint32_t i = 0; i < parameterCount; ++i) {
        const QEDIParameterInfo_t& info = parameterInfos[i];
        uint32_t id = parameter_name_to_id_func(info.name);
        if (info.dataType == QEDI_PARAM_STRING) {
            parameter_write_string_func(id, kq::getStringParameter(params, info.name, info.defaultString));
        } else if (info.dataType == QEDI_PARAM_BOOL) {
            int64_t value = kq::getBoolParameter(params, info.name, kq::parseBool(info.defaultString)) ? 1 : 0;
            parameter_write_func(id, &value);
        } else if (info.dataType == QEDI_PARAM_INT) {
            int64_t value =
                kq::getParameterInRange(params, info.name, info.defaultValue, info.minValue, info.maxValue);
            parameter_write_func(id, &value);
        }
    }
}

void GeneratedComponent::createSubInstances()
{
    FactoryList factories;
    for (const SubInstanceDeclaration& declaration : componentType.subInstances)
        factories.factories.push_back(declaration.getFactory());
    for (uint32_t i = 0; i < componentType.subInstances.size(); ++i) {
        const char* instance = componentType.subInstances[i].name;
        kq::Params subParams = params.subParams(instance);
        setSubInstanceParameters(i, subParams);
        kq::ComponentFactory* factory = factories.factories[i];
        kq::ComponentBase* child =
            factory ? factory->instantiate(getSubcomponentName(instance), simulationContext, subParams) : nullptr;
        // A factory refuses parameters it cannot use (a bus slave's access
        // width, say); the component cannot stand without the sub-instance.
        if (!child)
            throw std::runtime_error(getHierarchicalName() + ": cannot instantiate sub-instance '" + instance +
                                     "'");
        subInstances.push_back(child);
        addSubcomponent(child);
    }
}

void GeneratedComponent::mapDecoderRange(Builtin__AddressablePortProtocol_89& addressMap, uint32_t decoder,
                                         uint64_t base, uint64_t top, uint64_t targetBase, uint64_t targetTop,
                                         kq::Port& target)
{
    kq::Port& control = subInstancePort(decoder, "pvbus_m_range");
    addressMap.connectTo(control);
    kq::Port* output = addressMap.mapRange(base, top, targetBase, targetTop);
    output->connectTo(target);
    addressMap.disconnectPorts(control);
}

// Control behaviours.

void GeneratedComponent::configure(const kq::Params& configuration)
{
    for (size_t i = 0; i < subInstanceControls.size(); ++i) {
        kq::KQControlProtocol& control = *subInstanceControls[i];
        if (!control.configure.isUnbound())
            control.configure(configuration.subParams(componentType.subInstances[i].name));
    }
    debugView = new GeneratedComponentView(*this, kq::engineComponentOf(simulationContext));
    if (checkpointed)
        checkpoint.reset(new Checkpoint(*this, *debugView));
    describeDebugView();
    for (const std::unique_ptr<RegisterFile>& file : registerFiles)
        file->addTraceSource(debugView->getComponentTrace());
    debugView->getQEDIProtocolPort().connectTo(qediProtocolPort);
    kq::QEDIInterfaceMap scratch;
    populateDebugMap(scratch, "");
    debugView->setRegistersComplete();
}

std::vector<DebugRegister> GeneratedComponent::registerMap()
{
    std::vector<DebugRegister> registers;
    for (size_t window = 0; window < registerFiles.size(); ++window)
        registerFiles[window]->describe(registers, registerIdBases[window]);
    describeRegisters(registers);
    return registers;
}

void GeneratedComponent::useRegisterTable(const RegisterTable& table, uint32_t idBase)
{
    RegisterFile* first = registerFiles.empty() ? nullptr : registerFiles.front().get();
    registerFiles.emplace_back(new RegisterFile(*this, table, first));
    registerFiles.back()->reset(0);
    registerIdBases.push_back(idBase);
    checkpointed = checkpointed || table.savesRegisters();
    firstRegisters = registerFiles.front().get();
}

void GeneratedComponent::resetRegisterTables(int level)
{
    for (const std::unique_ptr<RegisterFile>& file : registerFiles)
        file->reset(level);
}

uint32_t GeneratedComponent::readDebugRegister(uint32_t id, uint64_t& value)
{
    for (size_t window = registerFiles.size(); window-- > 0;) {
        uint32_t word = 0;
        if (id >= registerIdBases[window] && registerFiles[window]->read(id - registerIdBases[window], word)) {
            value = word;
            return eslapi::QEDI_STATUS_OK;
        }
    }
    return eslapi::QEDI_STATUS_GeneralError;
}

uint32_t GeneratedComponent::writeDebugRegister(uint32_t id, uint64_t value)
{
    for (size_t window = registerFiles.size(); window-- > 0;) {
        if (id >= registerIdBases[window] &&
            registerFiles[window]->write(id - registerIdBases[window], static_cast<uint32_t>(value)))
            return eslapi::QEDI_STATUS_OK;
    }
    return eslapi::QEDI_STATUS_GeneralError;
}

void GeneratedComponent::describeDebugView()
{
    const std::vector<DebugRegister> own = registerMap();

    std::vector<kq::QEDIBase::RegisterEntry> entries;
    std::vector<kq::QEDIBase::RegisterAccessFunctions> access;
    for (const DebugRegister& declared : own) {
        kq::QEDIBase::RegisterEntry entry;
        entry.name = declared.name;
        entry.groups = declared.group;
        entry.id = declared.id;
        entry.bitsWide = declared.bitsWide;
        entry.display = declared.display;
        entry.description = declared.description;
        entry.attribute = declared.attribute;
        entry.hasSideEffects = declared.hasSideEffects;
        entry.lsbOffset = declared.lsbOffset;
        entry.compoundId = declared.compoundId;
        entry.hasAccessFunctions = 1;
        entries.push_back(entry);

        kq::QEDIBase::RegisterAccessFunctions functions;
        functions.variable = declared.storage;
        if (declared.servedById) {
            functions.registerRead = {this, &GeneratedComponent::readRegisterById};
            functions.registerWrite = {this, &GeneratedComponent::writeRegisterById};
        }
        access.push_back(functions);
    }

    kq::QEDIBase::RegisterEntry features;
    features.name = "ETFR";
    features.groups = "ExtendedTargetFeatureRegisterGroup";
    features.id = own.empty() ? 0 : 1;
    features.bitsWide = 0;
    features.display = QEDI_REGTYPE_STRING;
    features.description = "Extended Target Features";
    features.attribute = QEDI_REG_READ_ONLY;
    features.hasSideEffects = 1;
    features.hasAccessFunctions = 1;
    entries.push_back(features);
    kq::QEDIBase::RegisterAccessFunctions featuresAccess;
    featuresAccess.registerReadString = {this, &GeneratedComponent::readFeatures};
    access.push_back(featuresAccess);
    access.emplace_back();

    std::vector<kq::QEDIBase::ParameterAccess> parameterAccess;
    for (const ParameterDeclaration& parameter : componentType.parameters) {
        kq::QEDIBase::ParameterAccess record;
        record.id = parameter.id;
        if (parameter.field.kind == ParameterKind::Text) {
            record.getString = {this, &GeneratedComponent::readTextParameter};
            record.setString = {this, &GeneratedComponent::writeTextParameter};
        } else {
            record.getInt = {this, &GeneratedComponent::readIntParameter};
            record.setInt = {this, &GeneratedComponent::writeIntParameter};
        }
        parameterAccess.push_back(record);
    }
    parameterAccess.emplace_back();

    describeMemory(*debugView);
    createDebugInstance(entries.data(), static_cast<uint32_t>(entries.size()), access.data(),
                        static_cast<uint32_t>(access.size()), parameterAccess.data(),
                        static_cast<uint32_t>(parameterAccess.size()));
    // The debugger numbers registers by position, and "ETFR" is the last one.
    debugView->getTargetFeatures().nExtendedTargetFeaturesRegNum = debugView->getRegisterCount() - 1;
}

void GeneratedComponent::init()
{
    flushPendingMessages();
    initBody();
}

void GeneratedComponent::interconnect()
{
    interconnectBody();
}

void GeneratedComponent::reset(int level)
{
    drainPendingMessages(false);
    if (constructionFailed)
        message("Shutting down due to prior errors.", kq::MessageFatal);
    resetRegisterTables(level);
    clearRegisterState();
    resetBody(level);
}

void GeneratedComponent::loadApplicationFile(const std::string& file)
{
    loadApplicationFileBody(file);
}

void GeneratedComponent::disconnect()
{
    disconnectBody();
}

void GeneratedComponent::terminate()
{
    terminateBody();
    for (std::unique_ptr<QEDIParameterProxy>& proxy : proxies)
        proxy.reset();
    // The checkpoint is filed in the view's registry.
    checkpoint.reset();
    if (debugView) {
        // The adapter presents the view; it must not outlive it.
        delete instanceAdapter;
        instanceAdapter = nullptr;
        delete debugView;
        debugView = nullptr;
    }
}

void GeneratedComponent::populateDebugMap(kq::QEDIInterfaceMap& map, const std::string& prefix)
{
    if (qediMap.empty()) {
        qediMap[getName()] = debugView;
        for (size_t i = 0; i < subInstanceControls.size(); ++i) {
            kq::QEDIInterfaceMap childMap;
            kq::KQControlProtocol& control = *subInstanceControls[i];
            if (!control.populateQEDIMap.isUnbound())
                control.populateQEDIMap(childMap, "");
            for (const auto& entry : childMap)
                qediMap[instancePrefix + entry.first] = entry.second;
            if (!filters[i])
                continue;
            kq::QEDIInterfaceMap::const_iterator own = childMap.find(componentType.subInstances[i].name);
            if (own == childMap.end() || !own->second)
                continue;
            if (CAInterface* found = own->second->ObtainInterface(QEDI::IFNAME(), 0, nullptr))
                proxies[i].reset(new QEDIParameterProxy(static_cast<QEDI*>(found), filters[i].get()));
        }
    }
    for (const auto& entry : qediMap)
        map.emplace(prefix + entry.first, entry.second);
}

void GeneratedComponent::step()
{
    stepBody();
}

void GeneratedComponent::serializeState(const char* name, cp::SerializationInterface* serializer)
{
    NimbrelComponent::serialize(name, serializer);
}

std::string GeneratedComponent::getProperty(const std::string& key)
{
    std::map<std::string, std::string>::const_iterator found = properties.find(key);
    return found == properties.end() ? std::string() : found->second;
}

QEDIReturn_t GeneratedComponent::qediGetProperty(const std::string& key, std::string& value)
{
    std::map<std::string, std::string>::const_iterator found = properties.find(key);
    if (found == properties.end()) {
        value.clear();
        return QEDI_STATUS_GeneralError;
    }
    value = found->second;
    return QEDI_STATUS_OK;
}

void GeneratedComponent::qediLoadApplicationFile(const std::string& file)
{
    loadApplicationFileBody(file);
    applications[file].clear();
}

void GeneratedComponent::qediGetApplications(std::map<std::string, std::string>& out)
{
    if (&out != &applications)
        out = applications;
}

void GeneratedComponent::forwardInit()
{
    callSubInstances(subInstanceControls, &kq::KQControlProtocol::init);
}

void GeneratedComponent::forwardInterconnect()
{
    callSubInstances(subInstanceControls, &kq::KQControlProtocol::interconnect);
}

void GeneratedComponent::forwardReset(int level)
{
    callSubInstances(subInstanceControls, &kq::KQControlProtocol::reset, level);
}

void GeneratedComponent::forwardLoadApplicationFile(const std::string& file)
{
    callSubInstances(subInstanceControls, &kq::KQControlProtocol::loadApplicationFile, file);
}

void GeneratedComponent::forwardDisconnect()
{
    callSubInstances(subInstanceControls, &kq::KQControlProtocol::disconnect_);
}

void GeneratedComponent::forwardTerminate()
{
    callSubInstances(subInstanceControls, &kq::KQControlProtocol::terminate);
}

void GeneratedComponent::forwardStep()
{
    callSubInstances(subInstanceControls, &kq::KQControlProtocol::step);
}

// Parameter access.

const ParameterDeclaration* GeneratedComponent::findParameter(uint32_t id) const
{
    for (const ParameterDeclaration& parameter : componentType.parameters)
        if (parameter.id == id)
            return &parameter;
    return nullptr;
}

uint32_t GeneratedComponent::reportUndefined(const char* function, uint32_t id) const
{
    std::printf("error: Component__%s::%s: undefined parameter id '0x%08x'\n", componentType.typeName, function, id);
    std::fflush(stdout);
    return kUndefinedParameter;
}

uint32_t GeneratedComponent::parameter_name_to_id_func(const std::string& name) const
{
    if (name.empty())
        return 0xFFFFFFFFu;
    uint32_t id = 0;
    for (const auto& entry : parameterNames)
        if (entry.second == name)
            id = entry.first;
    return id;
}

uint32_t GeneratedComponent::parameter_read_func(uint32_t id, int64_t* value)
{
    if (!value)
        return kNoValue;
    const ParameterDeclaration* parameter = findParameter(id);
    if (!parameter || parameter->field.kind == ParameterKind::Text)
        return reportUndefined("parameter_read_func", id);
    *value = loadValue(*this, parameter->field);
    return kParameterOK;
}

uint32_t GeneratedComponent::parameter_read_string_func(uint32_t id, std::string& value)
{
    const ParameterDeclaration* parameter = findParameter(id);
    if (!parameter || parameter->field.kind != ParameterKind::Text)
        return reportUndefined("parameter_read_string_func", id);
    value = *static_cast<std::string*>(parameter->field.address(*this));
    return kParameterOK;
}

uint32_t GeneratedComponent::parameter_write_func(uint32_t id, const int64_t* value)
{
    if (!value)
        return kNoValue;
    const ParameterDeclaration* parameter = findParameter(id);
    if (!parameter || parameter->field.kind == ParameterKind::Text)
        return reportUndefined("parameter_write_func", id);
    storeValue(*this, parameter->field, *value);
    return kParameterOK;
}

uint32_t GeneratedComponent::parameter_write_string_func(uint32_t id, const std::string& value)
{
    const ParameterDeclaration* parameter = findParameter(id);
    if (!parameter || parameter->field.kind != ParameterKind::Text)
        return reportUndefined("parameter_write_string_func", id);
    *static_cast<std::string*>(parameter->field.address(*this)) = value;
    return kParameterOK;
}

uint32_t GeneratedComponent::readIntParameter(void* user, uint32_t id, int64_t* value)
{
    return static_cast<GeneratedComponent*>(user)->parameter_read_func(id, value);
}

uint32_t GeneratedComponent::writeIntParameter(void* user, uint32_t id, const int64_t* value)
{
    return static_cast<GeneratedComponent*>(user)->parameter_write_func(id, value);
}

uint32_t GeneratedComponent::readTextParameter(void* user, uint32_t id, std::string& value)
{
    return static_cast<GeneratedComponent*>(user)->parameter_read_string_func(id, value);
}

uint32_t GeneratedComponent::writeTextParameter(void* user, uint32_t id, const std::string& value)
{
    return static_cast<GeneratedComponent*>(user)->parameter_write_string_func(id, value);
}

// Register access of the debug view.

uint32_t GeneratedComponent::readRegisterById(void* user, uint32_t id, uint64_t* words, int8_t)
{
    uint64_t value = 0;
    uint32_t result = static_cast<GeneratedComponent*>(user)->readDebugRegister(id, value);
    words[0] = value;
    return result;
}

uint32_t GeneratedComponent::writeRegisterById(void* user, uint32_t id, uint64_t* words, int8_t)
{
    return static_cast<GeneratedComponent*>(user)->writeDebugRegister(id, words[0]);
}

uint32_t GeneratedComponent::readFeatures(void* user, uint32_t, std::string& text, int8_t)
{
    const std::string& features = static_cast<GeneratedComponent*>(user)->extendedTargetFeatures;
    if (&text != &features)
        text = features;
    return QEDI_STATUS_OK;
}

// The simulation through the debug view.

void GeneratedComponent::stopSimulation()
{
    if (debugView)
        debugView->stopSimulation();
}

bool GeneratedComponent::isSimulationRunning()
{
    uint32_t mode = QEDI_EXECMODE_Stop;
    if (debugView)
        debugView->QEDIExecGetMode(&mode);
    return mode != QEDI_EXECMODE_Stop;
}

QEDIReturn_t GeneratedComponent::resetSimulation(uint32_t level)
{
    return debugView ? debugView->QEDIExecReset(level) : QEDI_STATUS_GeneralError;
}

QEDIReturn_t GeneratedComponent::continueSimulation()
{
    return debugView ? debugView->QEDIExecContinue() : QEDI_STATUS_GeneralError;
}

void GeneratedComponent::shutdownSimulation()
{
    qediProtocolPort.simShutdown();
}

QEDI* GeneratedComponent::findQEDI2Interface(const std::string& path, const kq::QEDIInterfaceMap& map)
{
    kq::QEDIInterfaceMap::const_iterator found = map.find(path);
    if (found == map.end() || !found->second)
        return nullptr;
    return static_cast<QEDI*>(found->second->ObtainInterface(QEDI::IFNAME(), 0, nullptr));
}

bool GeneratedComponent::setComponentParameter(QEDI* target, const std::string& name, int64_t intValue,
                                               const char* textValue)
{
    if (!target)
        return false;
    QEDIParameterInfo_t info;
    if (target->QEDIGetParameterInfo(name.c_str(), &info) != QEDI_STATUS_OK)
        return false;
    QEDIParameterValue_t value(info.id, info.dataType, intValue, textValue ? textValue : "");
    QEDIFactoryErrorMessage_t error(0, 0xFFFFFFFFu, "", 0);
    return target->QEDISetParameters(1, &value, &error) == QEDI_STATUS_OK;
}

// Factories and filters.

int32_t GeneratedFactoryBase::getParameterGroupCount()
{
    return typeTable ? typeTable().getParameterGroupCount() : ComponentFactoryBase::getParameterGroupCount();
}

const kq::ParameterGroup* GeneratedFactoryBase::findParameterGroup(const std::string& instancePath)
{
    return typeTable ? typeTable().findParameterGroup(instancePath)
                     : ComponentFactoryBase::findParameterGroup(instancePath);
}

const kq::ParameterGroup* GeneratedFactoryBase::getParameterGroup(uint32_t index)
{
    return typeTable ? typeTable().getParameterGroup(index) : ComponentFactoryBase::getParameterGroup(index);
}

void GeneratedFactoryBase::addFilteredSubcomponentParameters(kq::ComponentFactory* child, const std::string& prefix,
                                                             bool includeOwnGroup, ParameterFilter* filter)
{
    // The type's table first, so that a failure to compose it leaves this
    // factory's table unbuilt.
    if (typeTable)
        typeTable();
    ComponentFactoryBase::addFilteredSubcomponentParameters(child, prefix, includeOwnGroup, filter);
}

void GeneratedFactoryBase::addSubcomponentParameters(kq::ComponentFactory* child, const std::string& prefix,
                                                     bool includeOwnGroup)
{
    if (typeTable)
        typeTable();
    ComponentFactoryBase::addSubcomponentParameters(child, prefix, includeOwnGroup);
}

void GeneratedFactoryBase::buildParameterTable()
{
    if (typeTable) {
        // Groups are being added: from now on the factory answers from a
        // table of its own, which begins with the type's groups. They point
        // into descriptions the type's table keeps for the whole process.
        kq::ComponentFactory& shared = typeTable();
        typeTable = nullptr;
        for (uint32_t i = 0; static_cast<int32_t>(i) < shared.getParameterGroupCount(); ++i) {
            const kq::ParameterGroup* group = shared.getParameterGroup(i);
            appendParameterGroup(*group, group->instancePath);
        }
        return;
    }
    kq::ParameterGroup own;
    own.targetInfo = &componentType.getTargetInfo();
    own.parameterCount = componentType.getParameterCount();
    own.parameters = componentType.getParameterInfos();
    appendParameterGroup(own, "");
    for (const SubInstanceDeclaration& declaration : componentType.subInstances) {
        kq::ComponentFactory* child = declaration.getFactory();
        if (!child)
            continue;
        keepSubFactory(child);
        std::unique_ptr<ParameterFilter> filter(declaration.makeFilter ? declaration.makeFilter() : nullptr);
        if (filter)
            addFilteredSubcomponentParameters(child, declaration.name, true, filter.get());
        else
            addSubcomponentParameters(child, declaration.name, true);
    }
}

QEDIParameterInfo_t hiddenParameter(uint32_t flaggedId, const char* name, uint32_t dataType,
                                    const char* description, int64_t minValue, int64_t maxValue,
                                    int64_t defaultValue, const char* defaultText)
{
    return QEDIParameterInfo_t(flaggedId, name, dataType, description, 0, minValue, maxValue, defaultValue,
                               defaultText);
}

BusSlaveSizeFilter::BusSlaveSizeFilter()
{
    entries.emplace("size", hiddenParameter(0x90000022, "size", QEDI_PARAM_INT,
                                            "Addressable range of device (0 means 2^64)", kAnyMinimum, kAnyMaximum, 0,
                                            "0"));
}

ClockDividerRateFilter::ClockDividerRateFilter()
{
    entries.emplace("div",
                    hiddenParameter(0x90000002, "div", QEDI_PARAM_INT,
                                    "Clock Rate Divider. This parameter is not exposed via QEDI and can only be set in "
                                    "KESTA",
                                    kAnyMinimum, kAnyMaximum, 1, "1"));
    entries.emplace("mul",
                    hiddenParameter(0x90000003, "mul", QEDI_PARAM_INT,
                                    "Clock Rate Multiplier. This parameter is not exposed via QEDI and can only be set "
                                    "in KESTA",
                                    kAnyMinimum, kAnyMaximum, 1, "1"));
}

void addFilterRow(ParameterFilter::Entries& entries, uint32_t flaggedId, const char* name, uint32_t dataType,
                  const char* description, int64_t minValue, int64_t maxValue, int64_t defaultValue,
                  const char* defaultText)
{
    entries.emplace(name, hiddenParameter(flaggedId, name, dataType, description, minValue, maxValue, defaultValue,
                                          defaultText));
}

void addBoolFilterRow(ParameterFilter::Entries& entries, uint32_t flaggedId, const char* name,
                      const char* description, bool defaultValue)
{
    addFilterRow(entries, flaggedId, name, QEDI_PARAM_BOOL, description, kAnyMinimum, kAnyMaximum,
                 defaultValue ? 1 : 0, defaultValue ? "true" : "false");
}

const char* const kExpansionMaskNames[8] = {"APBPPCEXP_DIS0", "APBPPCEXP_DIS1", "APBPPCEXP_DIS2", "APBPPCEXP_DIS3",
                                            "AHBPPCEXP_DIS0", "AHBPPCEXP_DIS1", "AHBPPCEXP_DIS2", "AHBPPCEXP_DIS3"};
const char* const kExpansionMaskDescriptions[8] = {
    "Disables support for individual bits on the APBNSPPCEXP0 and APBPPPCEXP0 buses",
    "Disables support for individual bits on the APBNSPPCEXP1 and APBPPPCEXP1 buses",
    "Disables support for individual bits on the APBNSPPCEXP2 and APBPPPCEXP2 buses",
    "Disables support for individual bits on the APBNSPPCEXP3 and APBPPPCEXP3 buses",
    "Disables support for individual bits on the AHBNSPPCEXP0 and AHBPPPCEXP0 buses",
    "Disables support for individual bits on the AHBNSPPCEXP1 and AHBPPPCEXP1 buses",
    "Disables support for individual bits on the AHBNSPPCEXP2 and AHBPPPCEXP2 buses",
    "Disables support for individual bits on the AHBNSPPCEXP3 and AHBPPPCEXP3 buses",
};

void addPlatformTypeRow(ParameterFilter::Entries& entries, const char* description)
{
    addFilterRow(entries, kRowBound | 0x10000008, "platform_type", QEDI_PARAM_INT, description, 0, 3, 0, "0");
}

void addGatingRow(ParameterFilter::Entries& entries, uint32_t flags, bool defaultValue)
{
    addBoolFilterRow(entries, flags | 0x1000000A, "DISABLE_GATING", kDisableGatingDescription, defaultValue);
}

void addSecurityConfigurationRows(ParameterFilter::Entries& entries, bool gatingDefault)
{
    addGatingRow(entries, kRowBound, gatingDefault);
    addBoolFilterRow(entries, kRowBound | 0x1000000B, "NSC_CFG_0", kNscCfg0Description, false);
    addBoolFilterRow(entries, kRowBound | 0x1000000C, "NSC_CFG_1", kNscCfg1Description, false);
    addPlatformTypeRow(entries);
}

void addExpansionMaskRows(ParameterFilter::Entries& entries)
{
    for (uint32_t mask = 0; mask < 8; ++mask)
        addFilterRow(entries, kRowBound | (0x1000000D + mask), kExpansionMaskNames[mask], QEDI_PARAM_INT,
                     kExpansionMaskDescriptions[mask], 0, 0xFFFF, 0, "0x0000");
}

void addWarningRows(ParameterFilter::Entries& entries)
{
    addBoolFilterRow(entries, kRowSetByParent | 0x10000018, "warn_on_reads", "Warn on reads", true);
    addBoolFilterRow(entries, kRowSetByParent | 0x10000019, "warn_on_writes", "Warn on writes", true);
    addFilterRow(entries, kRowSetByParent | 0x1000001A, "warning", QEDI_PARAM_STRING, "Warning string", kAnyMinimum,
                 kAnyMaximum, 0, "Invalid access");
}

ClockMultiplierFilter::ClockMultiplierFilter()
{
    addFilterRow(entries, kRowSetByParent | 0x10000003, "mul", QEDI_PARAM_INT,
                 "Clock Rate Multiplier. This parameter is not exposed via QEDI and can only be set in KESTA",
                 kAnyMinimum, kAnyMaximum, 1, "1");
}

ExclusiveMonitorWidthFilter::ExclusiveMonitorWidthFilter()
{
    addBoolFilterRow(entries, kRowSetByParent | 0x1000001F, "match_access_width",
                     "Fail STREX if not the same access width as LDREX", false);
}

MemoryProtectionBlockFilter::MemoryProtectionBlockFilter(bool gatingSetByParent)
{
    addFilterRow(entries, kRowSetByParent | 0x1000001B, "BLK_CFG", QEDI_PARAM_INT, "Block size configuration", 0, 15,
                 3, "0x3");
    addFilterRow(entries, kRowSetByParent | 0x1000001C, "BLK_MAX", QEDI_PARAM_INT,
                 "Maximum block index configuration", 1, 134217727, 65535, "0xFFFF");
    addGatingRow(entries, gatingSetByParent ? kRowSetByParent : kRowBound, false);
    addFilterRow(entries, kRowSetByParent | 0x1000001D, "GATE_RESP", QEDI_PARAM_INT,
                 "Response on data AHB when accessed during programming lock: 0 = wait, 1 = bus error", 0, 1, 0,
                 "0x0");
}

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
