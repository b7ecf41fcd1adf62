// The frame every generated platform component is built on: the component
// base with its construction sequence, control behaviours, parameter access
// functions and debug view; the type's static description; and the factory.
// A component type supplies only what is its own: its parameter table,
// sub-instances with their filters and overrides, ports, wiring, registers
// and behaviour bodies (README.md in this folder shows a whole component).
#pragma once

#include "Framework/Core/Components/ComponentFactoryBase.h"
#include "Framework/Core/Components/KQControlProtocol.h"
#include "Framework/Core/Components/MTDomain.h"
#include "Framework/Core/Components/NimbrelComponent.h"
#include "Framework/Core/Components/ParameterFilter.h"
#include "Framework/Core/eslapi/QEDITypes.h"

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

class QEDIParameterProxy;

namespace cp {
class BaseCheckpoint;
class SerializationInterface;
}

namespace kq {
class Port;
}

namespace eslapi {
class QEDI;
}

namespace kq {
class QEDIBase;
}

namespace scx {
class SimulationContext;
}

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

class Builtin__AddressablePortProtocol_89;
class GeneratedComponent;
class RegisterFile;
struct RegisterRow;
class RegisterTable;

// How a parameter's field is stored; the data type follows from it: text,
// boolean, or integer of one of four widths.
enum class ParameterKind : uint8_t
{
    Bool,
    Int32,
    UInt32,
    Int64,
    UInt64,
    Text
};

template <class T>
constexpr ParameterKind parameterKindOf()
{
    static_assert(std::is_same_v<T, bool> || std::is_same_v<T, int32_t> || std::is_same_v<T, uint32_t> ||
                      std::is_same_v<T, int64_t> || std::is_same_v<T, uint64_t> || std::is_same_v<T, std::string>,
                  "a parameter field is a bool, a 32-bit or 64-bit integer or a std::string");
    if constexpr (std::is_same_v<T, bool>)
        return ParameterKind::Bool;
    else if constexpr (std::is_same_v<T, int32_t>)
        return ParameterKind::Int32;
    else if constexpr (std::is_same_v<T, uint32_t>)
        return ParameterKind::UInt32;
    else if constexpr (std::is_same_v<T, int64_t>)
        return ParameterKind::Int64;
    else if constexpr (std::is_same_v<T, uint64_t>)
        return ParameterKind::UInt64;
    else
        return ParameterKind::Text;
}

// The field of one parameter in a component object.
struct ParameterField
{
    void* (*address)(GeneratedComponent& component);
    ParameterKind kind;
};

template <auto Member, class Type = decltype(Member)>
struct MemberField;

// The member's address in a component, seen as the base given.
template <auto Member, class Class, class T>
struct MemberField<Member, T Class::*>
{
    using Value = T;
    template <class Base>
    static void* address(Base& component)
    {
        return &(static_cast<Class&>(component).*Member);
    }
};

// field<&Component__X::baud_rate>(): the member as a parameter field.
template <auto Member>
constexpr ParameterField field()
{
    return {&MemberField<Member>::template address<GeneratedComponent>,
            parameterKindOf<typename MemberField<Member>::Value>()};
}

constexpr int64_t kAnyMinimum = std::numeric_limits<int64_t>::min();
constexpr int64_t kAnyMaximum = std::numeric_limits<int64_t>::max();

// One parameter of a type, in the type's declaration order. Text and boolean
// parameters carry the full range and their default in defaultText.
struct ParameterDeclaration
{
    uint32_t id;
    const char* name;
    ParameterField field;
    const char* description;
    int64_t minValue;
    int64_t maxValue;
    int64_t defaultValue;
    const char* defaultText;
    bool isRunTime = false;
    // Set with hostSide(): the value changes nothing in the simulated board.
    bool isHostSide = false;
};

inline ParameterDeclaration intParameter(uint32_t id, const char* name, ParameterField field, const char* description,
                                         int64_t minValue, int64_t maxValue, int64_t defaultValue,
                                         const char* defaultText, bool isRunTime = false)
{
    return {id, name, field, description, minValue, maxValue, defaultValue, defaultText, isRunTime};
}

// defaultText is what the parameter table shows ("false", "0", ...); it is
// parsed as a boolean for the parameter's default.
inline ParameterDeclaration boolParameter(uint32_t id, const char* name, ParameterField field,
                                          const char* description, const char* defaultText, int64_t defaultValue = 0,
                                          bool isRunTime = false)
{
    return {id, name, field, description, kAnyMinimum, kAnyMaximum, defaultValue, defaultText, isRunTime};
}

inline ParameterDeclaration textParameter(uint32_t id, const char* name, ParameterField field,
                                          const char* description, const char* defaultText, bool isRunTime = false)
{
    return {id, name, field, description, kAnyMinimum, kAnyMaximum, 0, defaultText, isRunTime};
}

// A parameter of the host's side of the run: how output reaches the host,
// what ends the host's process, whether a window shows the board. A
// checkpoint does not hold it, and restores whatever value it is given.
inline ParameterDeclaration hostSide(ParameterDeclaration parameter)
{
    parameter.isHostSide = true;
    return parameter;
}

// One sub-instance, in creation order. A filter hides (or redescribes) the
// sub-instance's parameters that the parent sets itself.
struct SubInstanceDeclaration
{
    const char* name;
    kq::ComponentFactory* (*getFactory)();
    ParameterFilter* (*makeFilter)() = nullptr;
};

template <class Filter>
ParameterFilter* newFilter()
{
    return new Filter;
}

// The factory function of a framework component type whose factory class has
// a static create().
template <class Factory>
kq::ComponentFactory* frameworkFactory()
{
    return Factory::create();
}

// What a component type declares about itself once.
struct ComponentTypeDeclaration
{
    const char* typeName;
    // "Peripheral", "Clocking", "Signals", "Other", "System" or empty.
    const char* category;
    const char* description;
    // The factory's and the "version" property's version.
    const char* version;
    // The debug view's targetVersion, which differs for a few types.
    const char* viewVersion;
    const char* documentationFile;
    bool hidden;
    std::vector<ParameterDeclaration> parameters;
    std::vector<SubInstanceDeclaration> subInstances;
};

// The per-process description of a type: its declaration with the records
// derived from it. A type keeps one in a function-local static, which makes
// its one-time construction safe against concurrent first use.
class ComponentType : public ComponentTypeDeclaration
{
public:
    explicit ComponentType(ComponentTypeDeclaration declaration);
    ComponentType(const ComponentType&) = delete;
    ComponentType& operator=(const ComponentType&) = delete;

    const eslapi::QEDITargetInfo_t& getTargetInfo() const { return targetInfo; }
    // One per parameter, then the terminating entry that the count excludes.
    const eslapi::QEDIParameterInfo_t* getParameterInfos() const { return parameterInfos.data(); }
    uint32_t getParameterCount() const { return static_cast<uint32_t>(parameters.size()); }
    // Ends with a null key.
    const NimbrelComponent::Property* getProperties() const { return properties.data(); }

private:
    eslapi::QEDITargetInfo_t targetInfo;
    std::vector<eslapi::QEDIParameterInfo_t> parameterInfos;
    std::vector<NimbrelComponent::Property> properties;
};

// One debug register of a component, in the order the debugger lists them.
// Registers served by id go through the component's readDebugRegister and
// writeDebugRegister (with the bus side effects); the others through their
// storage alone.
struct DebugRegister
{
    const char* name;
    // The offset in the register window for the peripherals' registers.
    uint32_t id;
    uint32_t bitsWide;
    const char* description;
    uint32_t attribute = eslapi::QEDI_REG_READ_WRITE;
    uint32_t display = eslapi::QEDI_REGTYPE_HEX;
    void* storage = nullptr;
    bool servedById = true;
    const char* group = "Default";
    bool hasSideEffects = false;
    uint32_t lsbOffset = 0;
    // Id of the compound register this one is a field of; -1 for none.
    int32_t compoundId = -1;
    // The register table's row it is an element of; null for one described
    // by hand.
    const RegisterRow* row = nullptr;
};

class GeneratedComponent : public NimbrelComponent
{
public:
    // Status of the parameter access functions.
    static constexpr uint32_t kParameterOK = 0;
    static constexpr uint32_t kUndefinedParameter = 1;
    static constexpr uint32_t kNoValue = 3;

    GeneratedComponent(const char* name, scx::SimulationContext* context, const kq::Params& params,
                       const ComponentType& type);
    ~GeneratedComponent() override;

    const ComponentType& getType() const { return componentType; }

    // The parameter access functions, by id. The name lookup gives 0 for an
    // unknown name and 0xFFFFFFFF for the empty one.
    uint32_t parameter_name_to_id_func(const std::string& name) const;
    uint32_t parameter_read_func(uint32_t id, int64_t* value);
    uint32_t parameter_read_string_func(uint32_t id, std::string& value);
    uint32_t parameter_write_func(uint32_t id, const int64_t* value);
    uint32_t parameter_write_string_func(uint32_t id, const std::string& value);

    // The simulation as the debug view reaches it.
    void stopSimulation();
    bool isSimulationRunning();
    // The view's answer; GeneralError before configure has made the view.
    eslapi::QEDIReturn_t resetSimulation(uint32_t level);
    eslapi::QEDIReturn_t continueSimulation();
    void shutdownSimulation();

    // The "eslapi.QEDI2" interface of a debug-map entry, or null.
    static eslapi::QEDI* findQEDI2Interface(const std::string& path, const kq::QEDIInterfaceMap& map);
    // Sets one parameter of another debug interface by name.
    static bool setComponentParameter(eslapi::QEDI* target, const std::string& name, int64_t intValue,
                                      const char* textValue);

    kq::QEDIBase* getDebugView() const { return debugView; }
    // The registers the type describes for its debug view, "ETFR" aside; a
    // peripheral's ids are their offsets in its register window.
    std::vector<DebugRegister> registerMap();
    ParameterFilter* getParameterFilter(uint32_t subInstance) const { return filters[subInstance].get(); }
    QEDIParameterProxy* getParameterProxy(uint32_t subInstance) const { return proxies[subInstance].get(); }
    // The sub-instance created from declaration index, as its concrete type;
    // null when it has another type.
    template <class T>
    T* subInstance(uint32_t index) const
    {
        return dynamic_cast<T*>(subInstances[index]);
    }
    const std::map<std::string, std::string>& getApplications() const { return applications; }
    const std::string& getExtendedTargetFeatures() const { return extendedTargetFeatures; }
    void appendExtendedTargetFeatures(const std::string& text) { extendedTargetFeatures += text; }

protected:
    // The construction steps after the base: the derived constructor calls it
    // first in its body, once its own members (fields, ports) exist.
    void construct();

    kq::KQControlProtocol& subInstanceControl(uint32_t index) { return *subInstanceControls[index]; }
    // A published port of a sub-instance (an array element with an index).
    kq::Port& subInstancePort(uint32_t index, const std::string& name) { return *subInstances[index]->findPort(name); }
    kq::Port& subInstancePort(uint32_t index, const std::string& name, int element)
    {
        return *subInstances[index]->findPort(name, element);
    }

    // One row of a decoder sub-instance: [base, top] onto [targetBase,
    // targetTop], whose new output port leads to the target. The address-map
    // port drives the decoder's "pvbus_m_range" port for this one row.
    void mapDecoderRange(Builtin__AddressablePortProtocol_89& addressMap, uint32_t decoder, uint64_t base,
                         uint64_t top, uint64_t targetBase, uint64_t targetTop, kq::Port& target);

    void publishPort(const std::string& name, kq::Port& port) { publishPeerPort(name, &port); }
    template <class PortType, size_t N>
    void publishPortArray(const std::string& name, PortType (&ports)[N])
    {
        for (size_t index = 0; index < N; ++index)
            publishPeerPort(name, static_cast<int>(index), &ports[index]);
    }

    // Each calls the behaviour on every sub-instance, in creation order,
    // skipping those that leave it unbound.
    void forwardInit();
    void forwardInterconnect();
    void forwardReset(int level);
    void forwardLoadApplicationFile(const std::string& file);
    void forwardDisconnect();
    void forwardTerminate();
    void forwardStep();

    // Construction hooks, in the order construct() runs them.
    virtual void setSubInstanceParameters(uint32_t index, kq::Params& subParams) {}
    virtual void bindBehaviours() {}
    virtual void publishPorts() {}
    virtual void wirePorts() {}

    // Behaviour bodies; each forwards by default. A body that adds its own
    // statements calls the forward where its order puts it.
    virtual void initBody() { forwardInit(); }
    virtual void interconnectBody() { forwardInterconnect(); }
    virtual void resetBody(int level) { forwardReset(level); }
    virtual void loadApplicationFileBody(const std::string& file) { forwardLoadApplicationFile(file); }
    virtual void disconnectBody() { forwardDisconnect(); }
    virtual void terminateBody() { forwardTerminate(); }
    virtual void stepBody() { forwardStep(); }
    // Reset clears the register state before the reset body runs.
    virtual void clearRegisterState() {}

    // A type whose register tables save registers has a checkpoint; a type
    // with state outside them calls this in its constructor and overrides
    // serialize (the members by name, in both directions; the serializer
    // tells saving from restoring). The sub-instances that are not generated
    // components (clock timers with their remaining time, power policy
    // units) follow; then restoredBody drives the outputs from the restored
    // state.
    void enableCheckpoint() { checkpointed = true; }
    // A type whose state is all in its register tables need not override it.
    void serialize(const char*, cp::SerializationInterface*) override {}
    virtual void restoredBody() {}

    // A type whose registers a table describes binds it to the instance in
    // its constructor, before construct(); a type with several register
    // windows binds one table per window, its debug ids from idBase up. The
    // registers start at their power-on reset values; the frame then lists
    // them in the debug view, resets them before clearRegisterState and
    // carries them in the checkpoint ahead of serialize.
    void useRegisterTable(const RegisterTable& table, uint32_t idBase = 0);
    RegisterFile& registerFile(uint32_t window = 0) { return *registerFiles[window]; }
    // The first window's registers, or null for a type without a table.
    RegisterFile* firstRegisterFile() const { return firstRegisters; }
    // The tables' registers to their reset values, as a reset of the level
    // does.
    void resetRegisterTables(int level = 0);

    // The debug registers after those of the tables, without "ETFR", which
    // the frame adds last.
    virtual void describeRegisters(std::vector<DebugRegister>& registers) {}
    // The debug access of registers served by id, by default the tables'
    // registers with their side effects; 0 is success.
    virtual uint32_t readDebugRegister(uint32_t id, uint64_t& value);
    virtual uint32_t writeDebugRegister(uint32_t id, uint64_t value);
    // The debug view's memory spaces; described with the registers, before
    // the view is presented to debuggers, which list its spaces once.
    virtual void describeMemory(kq::QEDIBase& view) {}

private:
    // The control behaviours.
    void configure(const kq::Params& configuration);
    void init();
    void interconnect();
    void reset(int level);
    void loadApplicationFile(const std::string& file);
    void disconnect();
    void terminate();
    void populateDebugMap(kq::QEDIInterfaceMap& map, const std::string& prefix);
    void step();
    std::string getProperty(const std::string& key);
    // A parent's call gets none of the component's state, which its
    // checkpoint carries, so it hears that the component cannot serialise.
    void serializeState(const char* name, cp::SerializationInterface* serializer);
    std::string emptyReply(const std::string&) { return std::string(); }
    void doNothing() {}

    // The behaviours of the debug view's protocol.
    eslapi::QEDIReturn_t qediGetProperty(const std::string& key, std::string& value);
    void qediLoadApplicationFile(const std::string& file);
    void qediGetApplications(std::map<std::string, std::string>& out);

    void createSubInstances();
    void describeDebugView();
    const ParameterDeclaration* findParameter(uint32_t id) const;
    uint32_t reportUndefined(const char* function, uint32_t id) const;

    static uint32_t readRegisterById(void* user, uint32_t id, uint64_t* words, int8_t);
    static uint32_t writeRegisterById(void* user, uint32_t id, uint64_t* words, int8_t);
    static uint32_t readFeatures(void* user, uint32_t, std::string& text, int8_t);
    static uint32_t readIntParameter(void* user, uint32_t id, int64_t* value);
    static uint32_t writeIntParameter(void* user, uint32_t id, const int64_t* value);
    static uint32_t readTextParameter(void* user, uint32_t id, std::string& value);
    static uint32_t writeTextParameter(void* user, uint32_t id, const std::string& value);

    class Checkpoint;
    void checkpointState(cp::SerializationInterface& serializer);

    const ComponentType& componentType;
    std::vector<std::unique_ptr<RegisterFile>> registerFiles;
    std::vector<uint32_t> registerIdBases;
    RegisterFile* firstRegisters = nullptr;
    bool checkpointed = false;
    std::unique_ptr<Checkpoint> checkpoint;
    kq::MTDomainConfig mtDomains;
    std::map<uint32_t, std::string> parameterNames;
    // Per sub-instance, in declaration order. The parent calls a
    // sub-instance's behaviours on the sub-instance's own "$control": a port
    // of the parent's connected to it would run the same bindings, at the
    // cost of a port and a connection per sub-instance.
    std::vector<kq::ComponentBase*> subInstances;
    std::vector<kq::KQControlProtocol*> subInstanceControls;
    // Stands in for the control port of a sub-instance that publishes none;
    // nothing binds or connects it.
    kq::KQControlProtocol unboundControl;
    std::vector<std::unique_ptr<ParameterFilter>> filters;
    std::vector<std::unique_ptr<QEDIParameterProxy>> proxies;
    std::map<std::string, std::string> applications;
    std::string extendedTargetFeatures;
};

// The part of every generated factory that does not depend on the component
// class: the parameter table of the type and of its sub-instances.
class GeneratedFactoryBase : public ComponentFactoryBase
{
public:
    // Given the type's table, the factory answers from it instead of
    // composing a table of its own, until groups are added to it. The table
    // is first asked for by the factory's first query: composing it may need
    // a sub-instance's library, whose failure is that query's.
    explicit GeneratedFactoryBase(const ComponentType& type, kq::ComponentFactory& (*typeTable)() = nullptr)
        : componentType(type), typeTable(typeTable)
    {
    }

    int32_t getParameterGroupCount() override;
    const kq::ParameterGroup* findParameterGroup(const std::string& instancePath) override;
    const kq::ParameterGroup* getParameterGroup(uint32_t index) override;
    void addFilteredSubcomponentParameters(kq::ComponentFactory* child, const std::string& prefix,
                                           bool includeOwnGroup, ParameterFilter* filter) override;
    void addSubcomponentParameters(kq::ComponentFactory* child, const std::string& prefix,
                                   bool includeOwnGroup) override;

protected:
    void buildParameterTable() override;

private:
    const ComponentType& componentType;
    kq::ComponentFactory& (*typeTable)();
};

// The factory of a generated type; Component has a constructor (name, context,
// parameters) and a static type().
template <class Component>
class GeneratedFactory : public GeneratedFactoryBase
{
public:
    GeneratedFactory() : GeneratedFactoryBase(Component::type(), &typeTable) {}

    kq::ComponentBase* instantiate(const std::string& name, scx::SimulationContext* context,
                                   const kq::Params& params) override
    {
        return new Component(name.c_str(), context, params);
    }

private:
    struct Composing
    {
    };

    explicit GeneratedFactory(Composing) : GeneratedFactoryBase(Component::type()) { getParameterGroupCount(); }

    // A board holds a type many times over, at every depth: its table,
    // composed from its sub-instances' tables, is composed once per process,
    // while no other thread can see it, and kept until the process ends.
    static kq::ComponentFactory& typeTable()
    {
        static GeneratedFactory* const table = new GeneratedFactory(Composing{});
        return *table;
    }
};

// The body of X_GetFactory: a new factory, or null when memory runs out.
template <class Component>
kq::ComponentFactory* newGeneratedFactory()
{
    return new (std::nothrow) GeneratedFactory<Component>;
}

// The filter row of a parameter that the parent fixes itself and hides.
eslapi::QEDIParameterInfo_t hiddenParameter(uint32_t flaggedId, const char* name, uint32_t dataType,
                                            const char* description, int64_t minValue, int64_t maxValue,
                                            int64_t defaultValue, const char* defaultText);

// What a parent does with a child's parameter, in the flag bits of the
// filter row's id: sets the value itself, or hands on its own parameter of
// the same name. Either hides the parameter; a row with neither re-describes
// it.
constexpr uint32_t kRowSetByParent = 0x80000000u;
constexpr uint32_t kRowBound = 0x40000000u;

// A filter row keyed by the parameter's name.
void addFilterRow(ParameterFilter::Entries& entries, uint32_t flaggedId, const char* name, uint32_t dataType,
                  const char* description, int64_t minValue, int64_t maxValue, int64_t defaultValue,
                  const char* defaultText);
// A boolean row, its default shown as "true" or "false".
void addBoolFilterRow(ParameterFilter::Entries& entries, uint32_t flaggedId, const char* name,
                      const char* description, bool defaultValue);

// Texts of the security parameters that the board and the secure subsystem
// hand down to their security components.
inline constexpr const char* kPlatformTypeDescription = "0:TKB2 ; 1:Fennik ; 2:Zubra ; 3:Drusk";
inline constexpr const char* kDisableGatingDescription = "Disable Memory gating logic";
inline constexpr const char* kNscCfg0Description = "Whether 0x10000000..0x1FFFFFFF is non-secure-callable";
inline constexpr const char* kNscCfg1Description = "Whether 0x30000000..0x3FFFFFFF is non-secure-callable";
// The eight expansion masks, APB 0 to 3 then AHB 0 to 3, numbered from
// 0x1000000D up in that order.
extern const char* const kExpansionMaskNames[8];
extern const char* const kExpansionMaskDescriptions[8];

// Bound "platform_type".
void addPlatformTypeRow(ParameterFilter::Entries& entries, const char* description = kPlatformTypeDescription);
// "DISABLE_GATING" with the flags and default given.
void addGatingRow(ParameterFilter::Entries& entries, uint32_t flags, bool defaultValue);
// Bound "DISABLE_GATING" (with the default given), "NSC_CFG_0", "NSC_CFG_1"
// and "platform_type": the configuration a secure control block gets.
void addSecurityConfigurationRows(ParameterFilter::Entries& entries, bool gatingDefault);
// The eight expansion masks, bound.
void addExpansionMaskRows(ParameterFilter::Entries& entries);
// A warning memory's warning text and the reads and writes it warns of,
// set by the parent.
void addWarningRows(ParameterFilter::Entries& entries);

// The filter of a clock divider whose "mul" the parent fixes.
class ClockMultiplierFilter : public ParameterFilter
{
public:
    ClockMultiplierFilter();
};

// The filter of an exclusive monitor whose "match_access_width" the parent
// fixes.
class ExclusiveMonitorWidthFilter : public ParameterFilter
{
public:
    ExclusiveMonitorWidthFilter();
};

// The filter of a memory protection controller whose block configuration
// the parent fixes; "DISABLE_GATING" follows the parent's, or the parent
// sets it too.
class MemoryProtectionBlockFilter : public ParameterFilter
{
public:
    explicit MemoryProtectionBlockFilter(bool gatingSetByParent = false);
};

// The filter of a bus slave whose "size" the parent fixes.
class BusSlaveSizeFilter : public ParameterFilter
{
public:
    BusSlaveSizeFilter();
};

// The filter of a clock divider whose "mul" and "div" the parent fixes.
class ClockDividerRateFilter : public ParameterFilter
{
public:
    ClockDividerRateFilter();
};

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
