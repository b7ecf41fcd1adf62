#include "debug/vessa/adapters/QEDIVessaAdapter.h"

#include "Framework/Core/Services/ComponentTrace.h"
#include "Framework/Core/eslapi/ProcessorStepInterface.h"
#include "Framework/Core/eslapi/QEDI.h"
#include "Framework/Core/eslapi/SchedulerInterfaceForComponents.h"
#include "Framework/Core/eslapi/XTVTrace.h"
#include "debug/vessa/core/VessaErrors.h"
#include "debug/vessa/core/VessaInstance.h"
#include "debug/vessa/core/VessaInstanceBuilder.h"
#include "debug/vessa/services/VessaInstanceBreakpoint.h"
#include "debug/vessa/services/VessaInstanceOwnTime.h"
#include "debug/vessa/services/VessaInstanceStep.h"

#include <cstring>

namespace kq {

using namespace eslapi;
using namespace vessa;
using namespace vessa::r0master;
using namespace std::placeholders;

namespace {

const uint32_t listChunk = 100;
// The builder's value for a register offset or number that is not given.
const uint64_t absent = ~uint64_t(0);

const char* rwModeOf(uint32_t attribute)
{
    switch (attribute) {
    case QEDI_REG_READ_ONLY:
    case QEDI_REG_READ_ONLY_RESTRICTED:
        return "r";
    case QEDI_REG_WRITE_ONLY:
    case QEDI_REG_READ_WRITE_RESTRICTED:
        return "w";
    default:
        return "";
    }
}

const char* endiannessOf(uint8_t endianness)
{
    switch (endianness) {
    case 0:
        return "variable";
    case 1:
        return "little";
    case 2:
        return "big";
    default:
        return "none";
    }
}

int32_t memoryError(QEDIReturn_t status)
{
    if (status == QEDI_STATUS_OK)
        return E_ok;
    if (status == QEDI_STATUS_GeneralError || status == QEDI_STATUS_PermissionDenied)
        return E_error_memory_abort;
    return E_internal_error;
}

// The bytes of a 128-bit chunk as two little-endian words.
void appendChunk(const QEDIReg_t& reg, std::vector<uint64_t>& words)
{
    uint64_t pair[2];
    std::memcpy(pair, reg.bytes, 16);
    words.push_back(pair[0]);
    words.push_back(pair[1]);
}

uint64_t chunksOf(uint64_t bitWidth)
{
    return bitWidth == 0 ? 1 : (bitWidth + 127) / 128;
}

// The resource description of a QEDI parameter: name and description aside,
// its type, width, default and range.
void describeParameter(const QEDIParameterInfo_t& parameter, ResourceInfo& info)
{
    info.isParameter = true;
    info.subRscId = parameter.id;
    ParameterInfo& values = info.parameterInfo;
    values.initOnly = parameter.isRunTime == 0;
    if (parameter.dataType == QEDI_PARAM_STRING) {
        info.type = "string";
        values.defaultString = parameter.defaultString;
    } else if (parameter.dataType == QEDI_PARAM_BOOL) {
        info.bitWidth = 1;
        values.defaultData.push_back(parameter.defaultValue != 0 ? 1 : 0);
    } else {
        if (parameter.minValue < parameter.maxValue && parameter.minValue < 0)
            info.type = "numericSigned";
        info.bitWidth = parameter.maxValue <= int64_t(0xFFFFFFFF) ? 32 : 64;
        values.defaultData.push_back(uint64_t(parameter.defaultValue));
        values.min.push_back(uint64_t(parameter.minValue));
        values.max.push_back(uint64_t(parameter.maxValue));
    }
}

} // namespace

QEDIVessaAdapter::QEDIVessaAdapter(VessaInstance* instance, CAInterface* component,
                                   v1_scheduler::SchedulerInterfaceForComponents* scheduler,
                                   const QEDITargetInfo_t* description)
    : component(component), description(description ? new QEDITargetInfo_t(*description) : nullptr),
      instance(instance), scheduler(scheduler)
{
}

QEDIVessaAdapter::~QEDIVessaAdapter() = default;

void QEDIVessaAdapter::fillOnFirstUse(std::function<void()> then)
{
    // The registry's own callbacks to the instance are no client's.
    instance->getDecoder().setFirstUseHook([this, then](const std::string& method) {
        if (registryEventOfCallback(method))
            return false;
        fill();
        if (then)
            then();
        return true;
    });
}

void QEDIVessaAdapter::stopFillingOnFirstUse()
{
    instance->getDecoder().setFirstUseHook(nullptr);
}

void QEDIVessaAdapter::fill()
{
    if (filled)
        return;
    filled = true;
    if (component) {
        qedi = static_cast<QEDI*>(component->ObtainInterface(QEDI::IFNAME(), 0, nullptr));
        trace = static_cast<XTV::v1::ComponentTraceInterface*>(component->ObtainInterface(
            XTV::v1::ComponentTraceInterface::IFNAME(), XTV::v1::ComponentTraceInterface::IFREVISION(), nullptr));
    }
    if (qedi) {
        addRegisterResources();
        addParameterResources();
        addMemorySpaces();
        addExecutionControl();
    }
    if (description)
        setProperties(*description);
    if (trace)
        addEventSources();
}

void QEDIVessaAdapter::setProperties(const QEDITargetInfo_t& description)
{
    instance->setProperty("componentName", VessaValue::fromString(description.targetName));
    instance->setProperty("version", VessaValue::fromString(description.version));
    instance->setProperty("componentType", VessaValue::fromString(description.componentType));
    instance->setProperty("description", VessaValue::fromString(description.description));
    instance->setProperty("executesSoftware", VessaValue(uint64_t(description.executesSoftware ? 1 : 0)));
}

// ---- Registers and parameters -------------------------------------------------

void QEDIVessaAdapter::addRegisterResources()
{
    VessaInstanceBuilder& builder = instance->getBuilder();
    builder.setDefaultResourceDelegates(std::bind(&QEDIVessaAdapter::readRegister, this, _1, _2),
                                        std::bind(&QEDIVessaAdapter::writeRegister, this, _1, _2));
    const std::vector<QEDIRegGroup_t> groups = readQEDIList<QEDIRegGroup_t>(
        [this](uint32_t start, uint32_t count, QEDIRegGroup_t* out, uint32_t* actual) {
            return qedi->QEDIRegGetGroups(start, count, actual, out);
        },
        listChunk);
    for (const QEDIRegGroup_t& group : groups) {
        const std::vector<QEDIRegInfo_t> registers = readQEDIList<QEDIRegInfo_t>(
            [this, &group](uint32_t start, uint32_t count, QEDIRegInfo_t* out, uint32_t* actual) {
                return qedi->QEDIRegGetMap(group.groupID, start, count, actual, out);
            },
            listChunk);
        for (const QEDIRegInfo_t& reg : registers) {
            builder.beginResourceGroup(group.name, group.description, 0, "");
            const bool isString = reg.display == QEDI_REGTYPE_STRING;
            const uint64_t rscId =
                isString ? builder.addStringRegister(reg.name, reg.description).info().rscId
                         : builder.addRegister(reg.name, reg.bitsWide, reg.description, absent, absent)
                               .info()
                               .rscId;
            ResourceEntry& entry = *builder.getResource().findResource(rscId);
            entry.info.rwMode = rwModeOf(reg.attribute);
            entry.info.subRscId = reg.regNumber;
            if (isString) {
                entry.readDelegate = std::bind(&QEDIVessaAdapter::readStringRegister, this, _1, _2);
                entry.writeDelegate = std::bind(&QEDIVessaAdapter::writeStringRegister, this, _1, _2);
                for (uint32_t i = 0; i < reg.symbols.numSymbols; ++i)
                    entry.info.enums.push_back(
                        EnumElementInfo{VessaValue::fromString(reg.symbols.symbolNames[i]), reg.symbols.symbolNames[i], ""});
                continue;
            }
            if (reg.display == QEDI_REGTYPE_INT)
                entry.info.type = "numericSigned";
            else if (reg.display == QEDI_REGTYPE_FLOAT)
                entry.info.type = "numericFp";
            entry.info.registerInfo.lsbOffset = reg.lsbOffset;
            for (uint32_t i = 0; i < reg.symbols.numSymbols; ++i)
                entry.info.enums.push_back(EnumElementInfo{VessaValue(uint64_t(i)), reg.symbols.symbolNames[i], ""});
            if (reg.bitsWide == 0)
                entry.readDelegate = std::bind(&QEDIVessaAdapter::readEmptyRegister, this, _1, _2);
            else if (reg.bitsWide > 128)
                entry.readDelegate = std::bind(&QEDIVessaAdapter::readWideRegister, this, _1, _2);
        }
    }
}

void QEDIVessaAdapter::addParameterResources()
{
    const std::vector<QEDIParameterInfo_t> parameters = readQEDIList<QEDIParameterInfo_t>(
        [this](uint32_t start, uint32_t count, QEDIParameterInfo_t* out, uint32_t* actual) {
            return qedi->QEDIGetParameters(start, count, actual, out);
        },
        listChunk);
    if (parameters.empty())
        return;
    VessaInstanceBuilder& builder = instance->getBuilder();
    builder.setDefaultResourceDelegates(std::bind(&QEDIVessaAdapter::readParameter, this, _1, _2),
                                        std::bind(&QEDIVessaAdapter::writeParameter, this, _1, _2));
    builder.beginResourceGroup("Simulation Parameters", "Group containing parameter resources for this component.", 0,
                               "");
    for (const QEDIParameterInfo_t& parameter : parameters) {
        const bool isString = parameter.dataType == QEDI_PARAM_STRING;
        const uint64_t rscId = isString ? builder.addStringResource(parameter.name, parameter.description).rscId
                                        : builder.addNumericResource(parameter.name, 0, parameter.description).rscId;
        ResourceEntry& entry = *builder.getResource().findResource(rscId);
        describeParameter(parameter, entry.info);
        if (isString) {
            entry.readDelegate = std::bind(&QEDIVessaAdapter::readStringParameter, this, _1, _2);
            entry.writeDelegate = std::bind(&QEDIVessaAdapter::writeStringParameter, this, _1, _2);
        }
    }
}

int32_t QEDIVessaAdapter::readRegister(const ResourceInfo& resource, ResourceReadResult& result)
{
    QEDIReg_t reg;
    reg.regNumber = uint32_t(resource.subRscId);
    uint32_t read = 0;
    const QEDIReturn_t status = qedi->QEDIRegRead(1, &reg, &read, true);
    appendChunk(reg, result.data);
    result.data.resize(result.data.size() - 2 + resource.valueWords());
    return status == QEDI_STATUS_OK ? E_ok : E_error_reading_resource;
}

int32_t QEDIVessaAdapter::readEmptyRegister(const ResourceInfo&, ResourceReadResult&)
{
    QEDIReg_t reg;
    uint32_t read = 0;
    return qedi->QEDIRegRead(1, &reg, &read, true) == QEDI_STATUS_OK ? E_ok : E_error_reading_resource;
}

int32_t QEDIVessaAdapter::readWideRegister(const ResourceInfo& resource, ResourceReadResult& result)
{
    const uint64_t chunks = chunksOf(resource.bitWidth);
    std::vector<QEDIReg_t> regs(chunks);
    for (uint64_t i = 0; i < chunks; ++i) {
        regs[i].regNumber = uint32_t(resource.subRscId);
        regs[i].offset128 = uint16_t(i);
    }
    uint32_t read = 0;
    const QEDIReturn_t status = qedi->QEDIRegRead(uint32_t(chunks), regs.data(), &read, true);
    const size_t before = result.data.size();
    for (const QEDIReg_t& reg : regs)
        appendChunk(reg, result.data);
    result.data.resize(before + resource.valueWords());
    return status == QEDI_STATUS_OK ? E_ok : E_error_reading_resource;
}

int32_t QEDIVessaAdapter::readStringRegister(const ResourceInfo& resource, ResourceReadResult& result)
{
    std::string text;
    for (uint16_t chunk = 0;; ++chunk) {
        QEDIReg_t reg;
        reg.regNumber = uint32_t(resource.subRscId);
        reg.offset128 = chunk;
        uint32_t read = 0;
        // A failed chunk keeps nothing valid: the text ends there.
        if (qedi->QEDIRegRead(1, &reg, &read, true) != QEDI_STATUS_OK) {
            result.strings.push_back(text);
            return E_error_reading_resource;
        }
        const size_t length = strnlen(reinterpret_cast<const char*>(reg.bytes), 16);
        text.append(reinterpret_cast<const char*>(reg.bytes), length);
        if (length < 16 || chunk == 0xFFFF)
            break;
    }
    result.strings.push_back(text);
    return E_ok;
}

int32_t QEDIVessaAdapter::writeRegister(const ResourceInfo& resource, const ResourceWriteValue& value)
{
    const uint64_t chunks = chunksOf(resource.bitWidth);
    const uint64_t words = resource.valueWords();
    std::vector<QEDIReg_t> regs(chunks);
    for (uint64_t i = 0; i < chunks; ++i) {
        regs[i].regNumber = uint32_t(resource.subRscId);
        regs[i].offset128 = uint16_t(i);
        for (uint64_t half = 0; half < 2; ++half)
            if (value.data && 2 * i + half < words)
                std::memcpy(regs[i].bytes + 8 * half, &value.data[2 * i + half], 8);
    }
    uint32_t written = 0;
    return qedi->QEDIRegWrite(uint32_t(chunks), regs.data(), &written, true) == QEDI_STATUS_OK
               ? E_ok
               : E_error_writing_resource;
}

int32_t QEDIVessaAdapter::writeStringRegister(const ResourceInfo& resource, const ResourceWriteValue& value)
{
    const std::string text = value.text ? *value.text : std::string();
    const size_t records = text.size() / 16 + 1;
    if (records > 0x10000)
        return E_error_writing_resource;
    std::vector<QEDIReg_t> regs(records);
    for (size_t i = 0; i < records; ++i) {
        regs[i].regNumber = uint32_t(resource.subRscId);
        regs[i].offset128 = uint16_t(i);
        const size_t length = std::min<size_t>(16, text.size() - 16 * i);
        std::memcpy(regs[i].bytes, text.data() + 16 * i, length);
    }
    uint32_t written = 0;
    return qedi->QEDIRegWrite(uint32_t(records), regs.data(), &written, true) == QEDI_STATUS_OK
               ? E_ok
               : E_error_writing_resource;
}

int32_t QEDIVessaAdapter::getParameter(const ResourceInfo& resource, uint32_t dataType, QEDIParameterValue_t& value)
{
    value.parameterID = uint32_t(resource.subRscId);
    value.dataType = dataType;
    uint32_t read = 0;
    return qedi->QEDIGetParameterValues(1, &read, &value) == QEDI_STATUS_OK ? E_ok : E_error_reading_resource;
}

int32_t QEDIVessaAdapter::readParameter(const ResourceInfo& resource, ResourceReadResult& result)
{
    QEDIParameterValue_t value;
    const int32_t code = getParameter(resource, resource.bitWidth == 1 ? QEDI_PARAM_BOOL : QEDI_PARAM_INT, value);
    if (code == E_ok)
        result.data.push_back(uint64_t(value.intValue));
    return code;
}

int32_t QEDIVessaAdapter::readStringParameter(const ResourceInfo& resource, ResourceReadResult& result)
{
    QEDIParameterValue_t value;
    const int32_t code = getParameter(resource, QEDI_PARAM_STRING, value);
    if (code == E_ok)
        result.strings.push_back(value.stringValue);
    return code;
}

int32_t QEDIVessaAdapter::setParameter(const ResourceInfo& resource, uint32_t dataType, int64_t intValue,
                                       const std::string& text)
{
    QEDIParameterValue_t value(uint32_t(resource.subRscId), dataType, intValue, text.substr(0, 1023).c_str());
    QEDIFactoryErrorMessage_t error(0, 0xFFFFFFFF, "", 0);
    return qedi->QEDISetParameters(1, &value, &error) == QEDI_STATUS_OK ? E_ok : E_error_writing_resource;
}

int32_t QEDIVessaAdapter::writeParameter(const ResourceInfo& resource, const ResourceWriteValue& value)
{
    return setParameter(resource, resource.bitWidth == 1 ? QEDI_PARAM_BOOL : QEDI_PARAM_INT,
                        value.data ? int64_t(value.data[0]) : 0, "");
}

int32_t QEDIVessaAdapter::writeStringParameter(const ResourceInfo& resource, const ResourceWriteValue& value)
{
    return setParameter(resource, QEDI_PARAM_STRING, 0, value.text ? *value.text : std::string());
}

// ---- Memory -------------------------------------------------------------------

void QEDIVessaAdapter::addMemorySpaces()
{
    const std::vector<QEDIMemSpaceInfo_t> spaces = readQEDIList<QEDIMemSpaceInfo_t>(
        [this](uint32_t start, uint32_t count, QEDIMemSpaceInfo_t* out, uint32_t* actual) {
            return qedi->QEDIMemGetSpaces(start, count, actual, out);
        },
        listChunk);
    if (spaces.empty())
        return;
    VessaInstanceMemory& memory = instance->getBuilder().getMemory();
    memory.defaultReadDelegate = std::bind(&QEDIVessaAdapter::readMemory, this, _1, _2, _3, _4, _5, _6);
    memory.defaultWriteDelegate = std::bind(&QEDIVessaAdapter::writeMemory, this, _1, _2, _3, _4, _5, _6, _7);
    for (const QEDIMemSpaceInfo_t& space : spaces) {
        MemorySpaceEntry& entry = memory.addMemorySpace(space.name);
        entry.info.description = space.description;
        entry.info.minAddr = space.minAddress;
        entry.info.maxAddr = space.maxAddress;
        entry.info.endianness = endiannessOf(space.endianness);
        qediSpaceIds[entry.info.spaceId] = space.memSpaceId;
    }
}

int32_t QEDIVessaAdapter::readMemory(const MemorySpaceEntry& space, uint64_t address, uint64_t byteWidth,
                                     uint64_t count, const AttributeMap&, MemoryReadResult& result)
{
    auto found = qediSpaceIds.find(space.info.spaceId);
    if (count > 0xFFFFFFFF || byteWidth > 0xFFFFFFFF)
        return E_data_size_error;
    // Only spaces this adapter added map to its view.
    if (found == qediSpaceIds.end())
        return E_internal_error;
    QEDIAddrComplete_t start;
    start.location = QEDIAddr_t(found->second, address);
    result.data.assign((byteWidth * count + 7) / 8, 0);
    uint32_t actual = 0;
    const QEDIReturn_t status = qedi->QEDIMemRead(start, uint32_t(count), uint32_t(byteWidth),
                                                  reinterpret_cast<uint8_t*>(result.data.data()), &actual, false);
    const int32_t code = memoryError(status);
    for (uint64_t i = actual; i < count; ++i) {
        result.error.push_back(address + i * byteWidth);
        result.error.push_back(uint64_t(int64_t(code)));
    }
    return E_ok;
}

int32_t QEDIVessaAdapter::writeMemory(const MemorySpaceEntry& space, uint64_t address, uint64_t byteWidth,
                                      uint64_t count, const AttributeMap&, const uint64_t* data,
                                      MemoryWriteResult& result)
{
    auto found = qediSpaceIds.find(space.info.spaceId);
    if (count > 0xFFFFFFFF || byteWidth > 0xFFFFFFFF)
        return E_data_size_error;
    if (found == qediSpaceIds.end())
        return E_internal_error;
    QEDIAddrComplete_t start;
    start.location = QEDIAddr_t(found->second, address);
    uint32_t actual = 0;
    const QEDIReturn_t status = qedi->QEDIMemWrite(start, uint32_t(count), uint32_t(byteWidth),
                                                   reinterpret_cast<const uint8_t*>(data), &actual, false);
    const int32_t code = memoryError(status);
    for (uint64_t i = actual; i < count; ++i) {
        result.error.push_back(address + i * byteWidth);
        result.error.push_back(uint64_t(int64_t(code)));
    }
    return E_ok;
}

// ---- Breakpoints and steps ------------------------------------------------------

void QEDIVessaAdapter::addExecutionControl()
{
    VessaInstanceBuilder& builder = instance->getBuilder();
    QEDITargetFeatures_t features;
    if (qedi->QEDIXfaceGetFeatures(&features) == QEDI_STATUS_OK &&
        (features.handledBreakpoints & QEDI_TARGET_FEATURE_BPT_PROGRAM)) {
        builder.setBreakpointSetDelegate(std::bind(&QEDIVessaAdapter::setBreakpoint, this, _1));
        builder.setBreakpointDeleteDelegate(std::bind(&QEDIVessaAdapter::deleteBreakpoint, this, _1));
        builder.getBreakpoint();
    }
    steps = static_cast<ProcessorStepInterface*>(
        component->ObtainInterface(ProcessorStepInterface::IFNAME(), ProcessorStepInterface::IFREVISION(), nullptr));
    if (!steps)
        return;
    VessaInstanceStep& step = builder.getStep();
    step.setSetRemainingStepsDelegate(std::bind(&QEDIVessaAdapter::setRemainingSteps, this, _1, _2));
    step.setGetRemainingStepsDelegate(std::bind(&QEDIVessaAdapter::getRemainingSteps, this, _1, _2));
    step.setGetStepCounterValueDelegate(std::bind(&QEDIVessaAdapter::getStepCounterValue, this, _1, _2));
    if (scheduler)
        ownTime.reset(new VessaInstanceOwnTime(instance, std::bind(&QEDIVessaAdapter::getOwnTime, this, _1, _2)));
}

// A code breakpoint of an address, or of an address range, in one of the
// view's memory spaces; the view refuses what it does not handle.
int32_t QEDIVessaAdapter::setBreakpoint(BreakpointInfo& breakpoint)
{
    if (breakpoint.type != "code")
        return E_unsupported_breakpoint_type;
    auto space = qediSpaceIds.find(breakpoint.spaceId);
    if (space == qediSpaceIds.end())
        return E_unknown_memory_space_id;
    QEDIBptRequest_t request;
    request.address.location = QEDIAddr_t(space->second, breakpoint.address);
    request.sizeOfAddressRange = breakpoint.size;
    request.type = breakpoint.size ? QEDI_BPT_PROGRAM_RANGE : QEDI_BPT_PROGRAM;
    request.enabled = 1;
    request.continueExecution = breakpoint.dontStop;
    uint32_t id = 0;
    if (qedi->QEDIBptSet(&request, &id) != QEDI_STATUS_OK)
        return E_error_setting_breakpoint;
    qediBreakpoints[breakpoint.bptId] = id;
    return E_ok;
}

int32_t QEDIVessaAdapter::deleteBreakpoint(const BreakpointInfo& breakpoint)
{
    auto found = qediBreakpoints.find(breakpoint.bptId);
    if (found == qediBreakpoints.end() || qedi->QEDIBptClear(found->second) != QEDI_STATUS_OK)
        return E_error_deleting_breakpoint;
    qediBreakpoints.erase(found);
    return E_ok;
}

namespace {

ProcessorStepInterface::Unit unitOf(const std::string& unit)
{
    return unit == "cycle" ? ProcessorStepInterface::Cycles : ProcessorStepInterface::Instructions;
}

} // namespace

int32_t QEDIVessaAdapter::setRemainingSteps(uint64_t count, const std::string& unit)
{
    steps->setRemainingSteps(unitOf(unit), count);
    return E_ok;
}

int32_t QEDIVessaAdapter::getRemainingSteps(uint64_t& count, const std::string& unit)
{
    count = steps->getRemainingSteps(unitOf(unit));
    return E_ok;
}

int32_t QEDIVessaAdapter::getStepCounterValue(uint64_t& count, const std::string& unit)
{
    const QEDIReturn_t status =
        unit == "instruction" ? qedi->QEDIGetInstructionCount(&count) : qedi->QEDIGetCycleCount(&count, false);
    return status == QEDI_STATUS_OK ? E_ok : E_unit_not_supported;
}

void QEDIVessaAdapter::getOwnTime(uint64_t& ticks, uint64_t& tickHz)
{
    ticks = steps->getOwnTime();
    tickHz = uint64_t(1.0 / scheduler->getSimulatedTimeResolution());
}

// ---- Trace sources --------------------------------------------------------------

void QEDIVessaAdapter::addEventSources()
{
    instance->getBuilder().getEvent().setDefaultEventStreamCreateDelegate(
        std::bind(&QEDIVessaAdapter::createEventStream, this, _1, _2, _3));
    for (uint32_t i = 0; i < trace->GetNumOfTraceSources(); ++i)
        addTraceSource(trace->GetTraceSource(i));
}

void QEDIVessaAdapter::addTraceSource(XTV::v1::TraceSource* source)
{
    if (!source)
        return;
    VessaInstanceEvent& events = instance->getBuilder().getEvent();
    EventSourceInfo& info = events.addEventSource(source->GetName());
    info.description = source->GetDescription();
    info.createDelegate = std::bind(&QEDIVessaAdapter::createEventStream, this, _1, _2, _3);
    static const char* const typeNames[] = {"uint", "int", "bool", "uint", "float", "string"};
    for (uint32_t i = 0; i < source->GetNumFields(); ++i) {
        const XTV::v1::EventFieldType* field = source->GetField(i);
        const uint32_t type = field->GetType();
        if (type > XTV::v1::FIELD_TYPE_STRING)
            continue;
        EventSourceFieldInfo& added =
            info.addField(field->GetName(), typeNames[type], field->GetSize(), field->GetDescription());
        if (type == XTV::v1::FIELD_TYPE_ENUM)
            for (uint32_t j = 0; j < field->GetNumEnumConstants(); ++j) {
                const XTV::v1::EnumConstant constant = field->GetEnumConstant(j);
                added.addEnumElement(constant.value, constant.name ? constant.name : "", "");
            }
    }
}

void followLateTraceSources(TraceSourceSubscription& subscription, QEDIVessaAdapter& adapter, CAInterface* component)
{
    if (!component)
        return;
    auto* registry = static_cast<ComponentTrace*>(
        component->ObtainInterface(ComponentTrace::KQ_IFNAME(), ComponentTrace::KQ_IFREVISION(), nullptr));
    // Streams are looked up in the registry the adapter was built from; a
    // source listed elsewhere could be published but never streamed.
    CAInterface* streamedFrom = component->ObtainInterface(XTV::v1::ComponentTraceInterface::IFNAME(), 2, nullptr);
    if (!registry || static_cast<CAInterface*>(registry) != streamedFrom)
        return;
    subscription.subscribe(registry, [&adapter](XTV::v1::TraceSource* source) { adapter.addTraceSource(source); });
}

int32_t QEDIVessaAdapter::createEventStream(EventStream*& stream, EventSourceInfo& source,
                                            const std::vector<std::string>& fields)
{
    XTV::v1::TraceSource* traceSource = trace ? trace->GetTraceSource(source.name.c_str()) : nullptr;
    if (!traceSource)
        return E_internal_error;
    uint32_t mask = 0;
    for (const std::string& name : fields) {
        const XTV::v1::EventFieldType* field = traceSource->FindField(name.c_str());
        if (!field)
            return E_unknown_event_field;
        mask |= uint32_t(1) << (field->GetIndex() % 32);
    }
    stream = new XTVEventStream(traceSource->CreateEventClass(mask), scheduler);
    return E_ok;
}

int32_t XTVEventStream::enable()
{
    if (eventClass->RegisterCallback(&XTVEventStream::onTraceEvent, this) != XTV::v1::XTV_STATUS_OK)
        return E_error_enabling_event_stream;
    enabled = true;
    return E_ok;
}

int32_t XTVEventStream::disable()
{
    if (eventClass->UnregisterCallback(&XTVEventStream::onTraceEvent, this) != XTV::v1::XTV_STATUS_OK)
        return E_error_disabling_event_stream;
    enabled = false;
    return E_ok;
}

int32_t XTVEventStream::setTraceRanges(const std::string&, const std::vector<uint64_t>&)
{
    return E_not_supported_for_event_source;
}

void XTVEventStream::onTraceEvent(void* user, const XTV::v1::EventClass* eventClass, const uint8_t* record)
{
    XTVEventStream& stream = *static_cast<XTVEventStream*>(user);
    stream.beginCallback(stream.scheduler ? stream.scheduler->getCurrentSimulatedTime(nullptr) : 0, noPc);
    for (uint32_t i = 0; i < eventClass->GetNumFields(); ++i) {
        const XTV::v1::EventFieldType* field = eventClass->GetField(i);
        const uint8_t* at = record + eventClass->GetFieldOffset(i);
        const uint16_t size = field->GetSize();
        const char* name = field->GetName();
        switch (field->GetType()) {
        case XTV::v1::FIELD_TYPE_UNSIGNED:
        case XTV::v1::FIELD_TYPE_ENUM:
        case XTV::v1::FIELD_TYPE_SIGNED: {
            uint64_t value = 0;
            std::memcpy(&value, at, std::min<size_t>(size, 8));
            if (field->GetType() != XTV::v1::FIELD_TYPE_SIGNED) {
                stream.addField(name, value);
                break;
            }
            if (size > 0 && size < 8 && (value >> (8 * size - 1)) & 1)
                value |= ~uint64_t(0) << (8 * size);
            stream.addField(name, VessaValue::fromS64(int64_t(value)));
            break;
        }
        case XTV::v1::FIELD_TYPE_BOOL:
            stream.addField(name, *at != 0);
            break;
        case XTV::v1::FIELD_TYPE_FLOAT:
            if (size == 4) {
                float value;
                std::memcpy(&value, at, 4);
                stream.addField(name, VessaValue(double(value)));
            } else if (size == 8) {
                double value;
                std::memcpy(&value, at, 8);
                stream.addField(name, VessaValue(value));
            }
            break;
        case XTV::v1::FIELD_TYPE_STRING: {
            // The stored length counts the text's terminating zero, which is
            // no character of the text.
            uint16_t length;
            std::memcpy(&length, at - 2, 2);
            const char* text = reinterpret_cast<const char*>(at);
            stream.addField(name, std::string(text, strnlen(text, length)));
            break;
        }
        default:
            break;
        }
    }
    stream.endCallback(true);
}

} // namespace kq
