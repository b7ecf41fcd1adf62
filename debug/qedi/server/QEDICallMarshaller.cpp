#include "debug/qedi/server/QEDICallMarshaller.h"

#include <cctype>
#include <cstring>

namespace eslapi {

QEDICallMarshaller::QEDICallMarshaller()
    : callNames{
        {0, "OXDI_XFACE_ADDREF"},
        {1, "OXDI_XFACE_RELEASE"},
        {2, "OXDI_XFACE_GETFEATURES"},
        {3, "OXDI_XFACE_GETERROR"},
        {4, "OXDI_XFACE_ADDCALLBACK"},
        {5, "OXDI_XFACE_REMOVECALLBACK"},
        {6, "OXDI_XFACE_BYPASS"},
        {7, "OXDI_BPT_GETLIST"},
        {8, "OXDI_BPT_SET"},
        {9, "OXDI_BPT_CLEAR"},
        {10, "OXDI_BPT_CONFIGURE"},
        {11, "OXDI_EXEC_GETMODES"},
        {12, "OXDI_EXEC_GETRESETLEVELS"},
        {13, "OXDI_EXEC_SETMODE"},
        {14, "OXDI_EXEC_GETMODE"},
        {15, "OXDI_EXEC_SINGLESTEP"},
        {16, "OXDI_EXEC_RESET"},
        {17, "OXDI_EXEC_CONTINUE"},
        {18, "OXDI_EXEC_STOP"},
        {19, "OXDI_EXEC_GETEXCEPTIONS"},
        {20, "OXDI_EXEC_ASSERTEXCEPTION"},
        {21, "OXDI_EXEC_GETPIPESTAGES"},
        {22, "OXDI_MEM_GETSPACES"},
        {23, "OXDI_MEM_GETBLOCKS"},
        {24, "OXDI_MEM_WRITE"},
        {25, "OXDI_MEM_READ"},
        {26, "OXDI_MEM_GETOVERLAYS"},
        {27, "OXDI_REG_GETGROUPS"},
        {28, "OXDI_REG_GETMAP"},
        {29, "OXDI_REG_GETCOMPOUND"},
        {30, "OXDI_REG_WRITE"},
        {31, "OXDI_REG_READ"},
        {32, "OXDI_PROFILE_SETUP"},
        {33, "OXDI_PROFILE_CONTROL"},
        {34, "OXDI_PROFILE_TRACECONTROL"},
        {35, "OXDI_PROFILE_GETEXECUTION"},
        {36, "OXDI_PROFILE_GETMEMORY"},
        {37, "OXDI_PROFILE_GETTRACE"},
        {98, "OXDI_CACHE_GETINFO"},
        {99, "OXDI_CACHE_READ"},
        {100, "OXDI_CACHE_WRITE"},
        {102, "OXDI_GET_PARAMETERS"},
        {103, "OXDI_SET_PARAMETERS"},
        {104, "OXDI_SEMI_HOSTING_GET_INPUT_CHANNELS"},
        {105, "OXDI_SEMI_HOSTING_SEND_INPUT"},
        {106, "OXDI_CONSOLE_GET_CHANNELS"},
        {107, "OXDI_CONSOLE_NOTIFY_INPUT"},
        {108, "OXDI_EXEC_TO"},
        {109, "OXDI_EXEC_WHILE"},
        {110, "OXDI_EXEC_GET_PIPE_STAGE_FIELDS"},
        {111, "OXDI_EXEC_SET_APPLICATION"},
        {112, "OXDI_EXEC_SET_APPLICATION_PARAMETERS"},
        {113, "OXDI_EXEC_GET_INSTRUCTION_COUNT"},
        {114, "OXDI_EXEC_GET_CYCLE_COUNT"},
        {115, "OXDI_GET_PC"},
        {116, "OXDI_GET_PC2"},
        {117, "OXDI_VIRTUAL_TO_PHYSICAL"},
        {118, "OXDI_PHYSICAL_TO_VIRTUAL"},
        {119, "OXDI_PROFILE_GET_REG_ACCESSES"},
        {120, "OXDI_PROFILE_SET_REG_ACCESSES"},
        {121, "OXDI_PROFILE_GET_MEM_ACCESSES"},
        {122, "OXDI_PROFILE_SET_MEM_ACCESSES"},
        {123, "OXDI_PROFILE_GET_ADDR_EXECUTION_FREQUENCY"},
        {124, "OXDI_PROFILE_SET_ADDR_EXECUTION_FREQUENCY"},
        {125, "OXDI_GET_NUMBER_OF_INSTRUCTIONS"},
        {126, "OXDI_PROFILE_INIT_INSTRUCTION_RESULT_ARRAY"},
        {127, "OXDI_PROFILE_GET_INSTRUCTION_EXECUTION_FREQUENCY"},
        {128, "OXDI_PROFILE_SET_INSTRUCTION_EXECUTION_FREQUENCY"},
        {129, "OXDI_GET_DISASSEMBLER"},
        {138, "QEDI_BPT_READ"},
        {139, "QEDI_EXEC_GET_LOADED_APPLICATIONS"},
        {140, "QEDI_EXEC_LOAD_APPLICATION"},
        {141, "QEDI_EXEC_UNLOAD_APPLICATION"},
        {142, "QEDI_GET_COMMITED_PCS"},
        {143, "QEDI_GET_PARAMETER_INFO"},
        {144, "QEDI_GET_PARAMETER_VALUES"},
        {145, "QEDI_GET_TARGET_INFO"},
        {146, "QEDI_QEDIRegisterProfileResourceAccess"},
        {147, "QEDIUnregisterProfileResourceAccess"},
        {148, "QEDIProfileRegisterCallBack"},
        {149, "QEDIProfileUnregisterCallBack"},
        {150, "QEDIPROFILINGCBS_profileResourceAccess"},
        {151, "QEDIPROFILINGCBS_profileRegisterHazard"},
        {152, "QEDIDISASM_GetType"},
        {153, "QEDIDISASM_GetModeCount"},
        {154, "QEDIDISASM_GetModeNames"},
        {155, "QEDIDISASM_GetCurrentMode"},
        {156, "QEDIDISASM_GetSourceReferenceForAddress"},
        {157, "QEDIDISASM_GetAddressForSourceReference"},
        {158, "QEDIDISASM_GetDisassembly"},
        {159, "QEDIDISASM_GetInstructionType"},
        {160, "VXR_XFACE_CONNECT"},
        {161, "QEDI_SHUTDOWN"},
        {162, "QEDIBroker_GetSimulationInfos"},
        {163, "QEDIBroker_SelectSimulation"},
        {164, "QEDISimulation_GetTargetInfos"},
        {165, "QEDISimulation_Release"},
        {166, "QEDIErrorCallback_Error"},
        {167, "QEDISimulationCallback_simMessage"},
        {168, "QEDISimulationCallback_simShutdown"},
        {169, "QEDISimulationCallback_simKilled"},
        {170, "QEDISimulationFactory_GetParameterInfos"},
        {171, "QEDISimulationFactory_Instantiate"},
      },
      callbackNames{
        {0, "QEDI_CB_AppliOpen"},
        {1, "QEDI_CB_AppliInput"},
        {2, "QEDI_CB_AppliOutput"},
        {3, "QEDI_CB_AppliClose"},
        {4, "QEDI_CB_String"},
        {5, "QEDI_CB_ModeChange"},
        {6, "QEDI_CB_Reset"},
        {7, "QEDI_CB_CycleTick"},
        {8, "QEDI_CB_KillInterface"},
        {9, "QEDI_CB_Bypass"},
        {10, "QEDI_CB_LookupSymbol"},
        {11, "QEDI_CB_DisasmNotifyModeChange"},
        {12, "QEDI_CB_DisasmNotifyFileChange"},
        {13, "QEDI_CB_Refresh"},
        {14, "QEDI_CB_ProfileResourceAccess"},
        {15, "QEDI_CB_ProfileRegisterHazard"},
      }
{
}

uint32_t QEDICallMarshaller::setVersion(uint32_t version)
{
    peerVersion = version;
    bound = version < QEDI_VERSION_7_0 ? 64 : 1024;
    return bound;
}

const char* QEDICallMarshaller::nameOf(uint32_t kind, uint32_t number) const
{
    const std::map<uint32_t, const char*>* table = nullptr;
    if (kind == QEDI_KIND_CALL)
        table = &callNames;
    else if (kind == QEDI_KIND_CALLBACK || kind == QEDI_KIND_CALLBACK_REPLY)
        table = &callbackNames;
    else
        return "Unknown Call Type";
    auto found = table->find(number);
    return found == table->end() ? "Unknown Call" : found->second;
}

const char* QEDICallMarshaller::nameOfMessage(const uint8_t* data, size_t size) const
{
    WireReader in(data, size);
    uint32_t first = in.u32();
    uint32_t second = in.u32();
    if (first == QEDI_SEQUENCE_MARKER) {
        first = in.u32();
        second = in.u32();
    }
    return nameOf(first, second);
}

uint32_t parseQEDIVersion(const std::string& text)
{
    auto number = [](const char* digits) {
        uint32_t value = 0;
        for (; std::isdigit(static_cast<unsigned char>(*digits)); ++digits)
            value = value * 10 + uint32_t(*digits - '0');
        return value;
    };
    uint32_t major = number(text.c_str());
    size_t dot = text.find('.');
    uint32_t minor = dot == std::string::npos ? 0 : number(text.c_str() + dot + 1);
    return major << 16 | (minor & 0xFFFF);
}

// ---- Primitive forms ----------------------------------------------------------

void QEDICallMarshaller::putAddr(WireWriter& out, uint64_t value) const
{
    if (peerVersion == QEDI_VERSION_2_0)
        out.u32(uint32_t(value));
    else
        out.u64(value);
}

uint64_t QEDICallMarshaller::getAddr(WireReader& in) const
{
    return peerVersion == QEDI_VERSION_2_0 ? in.u32() : in.u64();
}

void QEDICallMarshaller::putU32From(WireWriter& out, uint32_t version, uint32_t value) const
{
    if (from(version))
        out.u32(value);
}

uint32_t QEDICallMarshaller::getU32From(WireReader& in, uint32_t version) const
{
    return from(version) ? in.u32() : 0;
}

void QEDICallMarshaller::getShortTextFrom(WireReader& in, uint32_t version, char* field) const
{
    if (from(version))
        getShortText(in, field);
}

// ---- Records ------------------------------------------------------------------

void QEDICallMarshaller::put(WireWriter& out, const QEDIAddr_t& value) const
{
    out.u32(value.spaceId);
    putAddr(out, value.addr);
}

void QEDICallMarshaller::get(WireReader& in, QEDIAddr_t& value) const
{
    value.spaceId = in.u32();
    value.addr = getAddr(in);
}

void QEDICallMarshaller::put(WireWriter& out, const QEDIAddrComplete_t& value) const
{
    out.u32(value.overlay);
    put(out, value.location);
}

void QEDICallMarshaller::get(WireReader& in, QEDIAddrComplete_t& value) const
{
    value.overlay = in.u32();
    get(in, value.location);
}

void QEDICallMarshaller::put(WireWriter& out, const QEDICacheInfo_t& value) const
{
    if (!above(QEDI_VERSION_2_0))
        return;
    out.u16(value.cacheLineSize);
    out.u16(value.cacheTagBits);
    out.u16(value.associativity);
    out.boolean(value.writeThrough);
}

void QEDICallMarshaller::get(WireReader& in, QEDICacheInfo_t& value) const
{
    if (!above(QEDI_VERSION_2_0))
        return;
    value.cacheLineSize = in.u16();
    value.cacheTagBits = in.u16();
    value.associativity = in.u16();
    value.writeThrough = in.boolean();
}

void QEDICallMarshaller::put(WireWriter& out, const QEDIReg_t& value) const
{
    out.u32(value.regNumber);
    out.bytes(value.bytes, sizeof value.bytes);
    if (from(QEDI_VERSION_6_0))
        out.u16(value.offset128);
    if (above(QEDI_VERSION_2_0))
        out.boolean(value.isUndefined);
    if (from(QEDI_VERSION_6_0))
        out.u32(value.attribute);
}

void QEDICallMarshaller::get(WireReader& in, QEDIReg_t& value) const
{
    value.regNumber = in.u32();
    in.bytes(value.bytes, sizeof value.bytes);
    if (from(QEDI_VERSION_6_0))
        value.offset128 = in.u16();
    if (above(QEDI_VERSION_2_0))
        value.isUndefined = in.boolean();
    if (from(QEDI_VERSION_6_0))
        value.attribute = in.u32();
}

void QEDICallMarshaller::put(WireWriter& out, const QEDIBptCondition_t& value) const
{
    if (!from(QEDI_VERSION_6_0))
        return;
    out.u32(value.conditionOperator);
    putAddr(out, value.comparisonValue);
    out.u32(value.threadID);
    out.u32(value.ignoreCount);
    putU32From(out, QEDI_VERSION_7_0, value.bitwidth);
}

void QEDICallMarshaller::get(WireReader& in, QEDIBptCondition_t& value) const
{
    if (!from(QEDI_VERSION_6_0))
        return;
    value.conditionOperator = in.u32();
    value.comparisonValue = getAddr(in);
    value.threadID = in.u32();
    value.ignoreCount = in.u32();
    if (from(QEDI_VERSION_7_0))
        value.bitwidth = in.u32();
}

void QEDICallMarshaller::put(WireWriter& out, const QEDIBptRequest_t& value) const
{
    put(out, value.address);
    if (from(QEDI_VERSION_6_0))
        putAddr(out, value.sizeOfAddressRange);
    out.u32(value.enabled);
    out.bytes(value.conditions, from(QEDI_VERSION_6_0) ? sizeof value.conditions : 256);
    if (from(QEDI_VERSION_6_0)) {
        out.boolean(value.useFormalCondition);
        put(out, value.formalCondition);
    }
    if (above(QEDI_VERSION_2_0)) {
        out.u32(value.type);
        out.u32(value.regNumber);
        out.u32(value.temporary);
    }
    if (from(QEDI_VERSION_6_0)) {
        out.u8(uint8_t(value.triggerType));
        out.u32(value.continueExecution);
    }
}

void QEDICallMarshaller::get(WireReader& in, QEDIBptRequest_t& value) const
{
    get(in, value.address);
    if (from(QEDI_VERSION_6_0))
        value.sizeOfAddressRange = getAddr(in);
    value.enabled = in.u32();
    in.bytes(value.conditions, from(QEDI_VERSION_6_0) ? sizeof value.conditions : 256);
    // The conditions travel as a raw array; the record keeps a text.
    value.conditions[sizeof value.conditions - 1] = '\0';
    if (from(QEDI_VERSION_6_0)) {
        value.useFormalCondition = in.boolean();
        get(in, value.formalCondition);
    }
    if (above(QEDI_VERSION_2_0)) {
        value.type = in.u32();
        value.regNumber = in.u32();
        value.temporary = in.u32();
    }
    if (from(QEDI_VERSION_6_0)) {
        value.triggerType = in.u8();
        value.continueExecution = in.u32();
    }
}

void QEDICallMarshaller::put(WireWriter& out, const QEDIBptDescription_t& value) const
{
    out.u32(value.bptNumber);
    put(out, value.bptInfo);
}

void QEDICallMarshaller::get(WireReader& in, QEDIBptDescription_t& value) const
{
    value.bptNumber = in.u32();
    get(in, value.bptInfo);
}

void QEDICallMarshaller::put(WireWriter& out, const QEDITargetFeatures_t& value) const
{
    const size_t nameBound = from(QEDI_VERSION_6_0) ? bound : QEDI_TEXT_SIZE;
    out.text(value.targetName, QEDI_TEXT_SIZE, nameBound);
    out.text(value.targetVersion, QEDI_TEXT_SIZE, nameBound);
    out.u32(value.nrBreakpointsAvailable);
    out.u8(value.fOverlaySupportAvailable);
    out.u8(value.fProfilingAvailable);
    if (peerVersion == QEDI_VERSION_2_0 || peerVersion == QEDI_VERSION_3_0)
        for (int i = 0; i < 32; ++i)
            out.u8(0xFF);
    for (uint32_t number : {value.nrResetLevels, value.nrExecModes, value.nrExceptions, value.nrMemSpaces,
                            value.nrRegisterGroups, value.nrPipeStages, value.nPCRegNum})
        out.u32(number);
    if (from(QEDI_VERSION_6_0)) {
        out.u16(value.handledBreakpoints);
        out.u32(value.nrOfHWThreads);
    }
    if (from(QEDI_VERSION_7_0)) {
        out.u8(value.nExtendedTargetFeaturesRegNumValid);
        out.u32(value.nExtendedTargetFeaturesRegNum);
        out.text(value.canonicalRegisterDescription, QEDI_TEXT_SIZE, QEDI_TEXT_SIZE);
        out.text(value.canonicalMemoryDescription, QEDI_TEXT_SIZE, QEDI_TEXT_SIZE);
        out.u8(value.canCompleteMultipleInstructionsPerCycle);
    }
}

void QEDICallMarshaller::get(WireReader& in, QEDITargetFeatures_t& value) const
{
    getShortText(in, value.targetName);
    getShortText(in, value.targetVersion);
    value.nrBreakpointsAvailable = in.u32();
    value.fOverlaySupportAvailable = in.u8() != 0;
    value.fProfilingAvailable = in.u8() != 0;
    if (peerVersion == QEDI_VERSION_2_0 || peerVersion == QEDI_VERSION_3_0)
        in.take(32);
    for (uint32_t* number : {&value.nrResetLevels, &value.nrExecModes, &value.nrExceptions, &value.nrMemSpaces,
                             &value.nrRegisterGroups, &value.nrPipeStages, &value.nPCRegNum})
        *number = in.u32();
    if (from(QEDI_VERSION_6_0)) {
        value.handledBreakpoints = in.u16();
        value.nrOfHWThreads = in.u32();
    }
    if (from(QEDI_VERSION_7_0)) {
        value.nExtendedTargetFeaturesRegNumValid = in.u8() != 0;
        value.nExtendedTargetFeaturesRegNum = in.u32();
        in.text(value.canonicalRegisterDescription, QEDI_TEXT_SIZE, QEDI_TEXT_SIZE);
        in.text(value.canonicalMemoryDescription, QEDI_TEXT_SIZE, QEDI_TEXT_SIZE);
        value.canCompleteMultipleInstructionsPerCycle = in.u8() != 0;
    }
}

void QEDICallMarshaller::put(WireWriter& out, const QEDITargetInfo_t& value) const
{
    out.u32(value.id);
    putShortText(out, value.targetName);
    putShortText(out, value.instanceName);
    out.text(value.version, QEDI_TEXT_SIZE, QEDI_TEXT_SIZE);
    out.text(value.description, QEDI_TEXT_SIZE, QEDI_TEXT_SIZE);
    putShortText(out, value.componentType);
    out.u32(value.numberOfParameters);
    out.u8(value.executesSoftware);
    out.u32(value.isHardwareModel);
    putShortText(out, value.systemName);
    out.u32(value.systemID);
    out.text(value.systemDescription, QEDI_TEXT_SIZE, QEDI_TEXT_SIZE);
    if (from(QEDI_VERSION_7_0))
        out.u8(value.canRunInBackground);
}

void QEDICallMarshaller::get(WireReader& in, QEDITargetInfo_t& value) const
{
    value.id = in.u32();
    getShortText(in, value.targetName);
    getShortText(in, value.instanceName);
    in.text(value.version, QEDI_TEXT_SIZE, QEDI_TEXT_SIZE);
    in.text(value.description, QEDI_TEXT_SIZE, QEDI_TEXT_SIZE);
    getShortText(in, value.componentType);
    value.numberOfParameters = in.u32();
    value.executesSoftware = in.u8() != 0;
    value.isHardwareModel = in.u32();
    getShortText(in, value.systemName);
    value.systemID = in.u32();
    in.text(value.systemDescription, QEDI_TEXT_SIZE, QEDI_TEXT_SIZE);
    if (from(QEDI_VERSION_7_0))
        value.canRunInBackground = in.u8() != 0;
}

void QEDICallMarshaller::put(WireWriter& out, const QEDIParameterInfo_t& value) const
{
    if (!from(QEDI_VERSION_6_0))
        return;
    out.u32(value.id);
    putShortText(out, value.name);
    out.u32(value.dataType);
    out.text(value.description, QEDI_TEXT_SIZE, QEDI_TEXT_SIZE);
    out.u32(value.isRunTime);
    putAddr(out, uint64_t(value.minValue));
    putAddr(out, uint64_t(value.maxValue));
    putAddr(out, uint64_t(value.defaultValue));
    out.text(value.defaultString, QEDI_TEXT_SIZE, QEDI_TEXT_SIZE);
}

void QEDICallMarshaller::get(WireReader& in, QEDIParameterInfo_t& value) const
{
    if (!from(QEDI_VERSION_6_0))
        return;
    value.id = in.u32();
    getShortText(in, value.name);
    value.dataType = in.u32();
    in.text(value.description, QEDI_TEXT_SIZE, QEDI_TEXT_SIZE);
    value.isRunTime = in.u32();
    value.minValue = int64_t(getAddr(in));
    value.maxValue = int64_t(getAddr(in));
    value.defaultValue = int64_t(getAddr(in));
    in.text(value.defaultString, QEDI_TEXT_SIZE, QEDI_TEXT_SIZE);
}

void QEDICallMarshaller::put(WireWriter& out, const QEDIParameterValue_t& value) const
{
    if (!from(QEDI_VERSION_6_0))
        return;
    out.u32(value.parameterID);
    out.u32(value.dataType);
    putAddr(out, uint64_t(value.intValue));
    out.text(value.stringValue, QEDI_TEXT_SIZE, QEDI_TEXT_SIZE);
}

void QEDICallMarshaller::get(WireReader& in, QEDIParameterValue_t& value) const
{
    if (!from(QEDI_VERSION_6_0))
        return;
    value.parameterID = in.u32();
    value.dataType = in.u32();
    value.intValue = int64_t(getAddr(in));
    in.text(value.stringValue, QEDI_TEXT_SIZE, QEDI_TEXT_SIZE);
}

void QEDICallMarshaller::put(WireWriter& out, const QEDIFactoryErrorMessage_t& value) const
{
    if (!from(QEDI_VERSION_6_0))
        return;
    out.u32(value.errorCode);
    out.u32(value.erroneousParameterId);
    out.text(value.message, QEDI_FACTORY_MESSAGE_SIZE, QEDI_FACTORY_MESSAGE_SIZE);
    out.u32(value.severity);
}

void QEDICallMarshaller::get(WireReader& in, QEDIFactoryErrorMessage_t& value) const
{
    if (!from(QEDI_VERSION_6_0))
        return;
    value.errorCode = in.u32();
    value.erroneousParameterId = in.u32();
    in.text(value.message, QEDI_FACTORY_MESSAGE_SIZE, QEDI_FACTORY_MESSAGE_SIZE);
    value.severity = in.u32();
}

void QEDICallMarshaller::put(WireWriter& out, const QEDIRegGroup_t& value) const
{
    out.u32(value.groupID);
    out.text(value.description, QEDI_TEXT_SIZE, QEDI_TEXT_SIZE);
    out.u32(value.numRegsInGroup);
    if (above(QEDI_VERSION_2_0)) {
        // A name of the full bound travels without its NUL.
        out.chars(value.name, QEDI_TEXT_SIZE, bound);
        out.u8(value.groupFlag);
    }
}

void QEDICallMarshaller::get(WireReader& in, QEDIRegGroup_t& value) const
{
    value.groupID = in.u32();
    in.text(value.description, QEDI_TEXT_SIZE, QEDI_TEXT_SIZE);
    value.numRegsInGroup = in.u32();
    if (above(QEDI_VERSION_2_0)) {
        // A name of the full bound of 1024 has no room for its NUL in the
        // record and loses its last character.
        char name[QEDI_TEXT_SIZE + 1];
        in.chars(name, sizeof name, bound);
        copyQEDIText(value.name, name);
        value.groupFlag = in.u8();
    }
}

void QEDICallMarshaller::put(WireWriter& out, const QEDIRegInfo_t& value) const
{
    putShortText(out, value.name);
    out.text(value.description, QEDI_TEXT_SIZE, QEDI_TEXT_SIZE);
    out.u32(value.regNumber);
    out.u32(value.bitsWide);
    out.u32(value.hasSideEffects);
    out.u32(value.details.type);
    if (value.details.type == QEDI_REGTYPE_Compound)
        out.u32(value.details.count);
    if (above(QEDI_VERSION_2_0)) {
        out.u32(value.display);
        if (value.display == QEDI_REGTYPE_SYMBOL) {
            const uint32_t count = value.symbols.symbolNames ? value.symbols.numSymbols : 0;
            out.u32(count);
            for (uint32_t i = 0; i < count; ++i) {
                const char* symbol = value.symbols.symbolNames[i] ? value.symbols.symbolNames[i] : "";
                out.text(symbol, std::strlen(symbol) + 1, std::strlen(symbol) + 1);
            }
        }
        if (value.display == QEDI_REGTYPE_FLOAT)
            out.text(value.fpFormat, QEDI_TEXT_SIZE, QEDI_TEXT_SIZE);
    }
    if (from(QEDI_VERSION_6_0)) {
        out.u32(value.lsbOffset);
        out.u32(value.dwarfIndex);
        out.u8(value.isProfiled);
        out.u8(value.isPipeStageField);
        out.u32(value.threadID);
        out.u32(value.attribute);
    }
    putU32From(out, QEDI_VERSION_7_0, value.canonicalRegisterNumber);
}

void QEDICallMarshaller::get(WireReader& in, QEDIRegInfo_t& value, QEDIRegSymbolStore& symbols) const
{
    getShortText(in, value.name);
    in.text(value.description, QEDI_TEXT_SIZE, QEDI_TEXT_SIZE);
    value.regNumber = in.u32();
    value.bitsWide = in.u32();
    value.hasSideEffects = in.u32();
    value.details.type = in.u32();
    if (value.details.type == QEDI_REGTYPE_Compound)
        value.details.count = in.u32();
    if (above(QEDI_VERSION_2_0)) {
        value.display = in.u32();
        if (value.display == QEDI_REGTYPE_SYMBOL) {
            uint32_t count = in.u32();
            // Every symbol takes at least its NUL: a count beyond the message is a lie.
            if (count > in.remaining()) {
                in.fail();
                count = 0;
            }
            symbols.tables.emplace_back();
            std::vector<const char*>& table = symbols.tables.back();
            for (uint32_t i = 0; i < count && in.ok(); ++i) {
                symbols.texts.push_back(in.text(in.remaining()));
                table.push_back(symbols.texts.back().c_str());
            }
            value.symbols.numSymbols = uint32_t(table.size());
            value.symbols.symbolNames = table.empty() ? nullptr : table.data();
        }
        // Older peers write the format but their readers skip it.
        if (value.display == QEDI_REGTYPE_FLOAT && from(QEDI_VERSION_6_0))
            getShortText(in, value.fpFormat);
    }
    if (from(QEDI_VERSION_6_0)) {
        value.lsbOffset = in.u32();
        value.dwarfIndex = in.u32();
        value.isProfiled = in.u8() != 0;
        value.isPipeStageField = in.u8() != 0;
        value.threadID = in.u32();
        value.attribute = in.u32();
    }
    value.canonicalRegisterNumber = getU32From(in, QEDI_VERSION_7_0);
}

void QEDICallMarshaller::put(WireWriter& out, const QEDIMemSpaceInfo_t& value) const
{
    out.text(value.name, QEDI_TEXT_SIZE, QEDI_TEXT_SIZE);
    out.text(value.description, QEDI_TEXT_SIZE, QEDI_TEXT_SIZE);
    out.u32(value.memSpaceId);
    out.u32(value.bitsPerMau);
    putAddr(out, value.maxAddress);
    out.u32(value.nrMemBlocks);
    out.u32(value.isProgramMemory);
    if (above(QEDI_VERSION_2_0)) {
        out.u64(value.minAddress);
        out.u32(value.isVirtualMemory);
        if (above(QEDI_VERSION_3_0))
            out.u32(value.isCache);
        else
            out.u8(uint8_t(value.isCache));
    }
    if (from(QEDI_VERSION_6_0)) {
        out.u8(value.endianness);
        out.u8(value.invariance);
    }
    if (from(QEDI_VERSION_7_0)) {
        out.u32(value.dwarfMemSpaceId);
        out.u32(value.canonicalMemoryNumber);
    }
}

void QEDICallMarshaller::get(WireReader& in, QEDIMemSpaceInfo_t& value) const
{
    getShortText(in, value.name);
    in.text(value.description, QEDI_TEXT_SIZE, QEDI_TEXT_SIZE);
    value.memSpaceId = in.u32();
    value.bitsPerMau = in.u32();
    value.maxAddress = getAddr(in);
    value.nrMemBlocks = in.u32();
    value.isProgramMemory = in.u32();
    if (above(QEDI_VERSION_2_0)) {
        value.minAddress = in.u64();
        value.isVirtualMemory = in.u32();
        value.isCache = above(QEDI_VERSION_3_0) ? in.u32() : in.u8();
    }
    if (from(QEDI_VERSION_6_0)) {
        value.endianness = in.u8();
        value.invariance = in.u8();
    }
    if (from(QEDI_VERSION_7_0)) {
        value.dwarfMemSpaceId = in.u32();
        value.canonicalMemoryNumber = in.u32();
    }
}

void QEDICallMarshaller::put(WireWriter& out, const QEDIMemBlockInfo_t& value) const
{
    putShortText(out, value.name);
    out.text(value.description, QEDI_TEXT_SIZE, QEDI_TEXT_SIZE);
    out.u16(value.id);
    out.u16(value.parentID);
    putAddr(out, value.startAddr);
    putAddr(out, value.endAddr);
    out.u32(value.cyclesToAccess);
    out.u32(value.readWrite);
    if (from(QEDI_VERSION_6_0)) {
        for (uint32_t multiple : value.supportedMultiplesOfMAU)
            out.u32(multiple);
        out.u8(value.endianness);
        out.u8(value.invariance);
    }
}

void QEDICallMarshaller::get(WireReader& in, QEDIMemBlockInfo_t& value) const
{
    getShortText(in, value.name);
    in.text(value.description, QEDI_TEXT_SIZE, QEDI_TEXT_SIZE);
    value.id = in.u16();
    value.parentID = in.u16();
    value.startAddr = getAddr(in);
    value.endAddr = getAddr(in);
    value.cyclesToAccess = in.u32();
    value.readWrite = in.u32();
    if (from(QEDI_VERSION_6_0)) {
        for (uint32_t& multiple : value.supportedMultiplesOfMAU)
            multiple = in.u32();
        value.endianness = in.u8();
        value.invariance = in.u8();
    }
}

void QEDICallMarshaller::put(WireWriter& out, const QEDIExecMode_t& value) const
{
    out.u32(value.number);
    out.text(value.name, QEDI_TEXT_SIZE, QEDI_TEXT_SIZE);
}

void QEDICallMarshaller::get(WireReader& in, QEDIExecMode_t& value) const
{
    value.number = in.u32();
    getShortText(in, value.name);
}

void QEDICallMarshaller::put(WireWriter& out, const QEDIResetLevel_t& value) const
{
    out.u32(value.number);
    putShortText(out, value.name);
}

void QEDICallMarshaller::get(WireReader& in, QEDIResetLevel_t& value) const
{
    value.number = in.u32();
    getShortText(in, value.name);
}

void QEDICallMarshaller::put(WireWriter& out, const QEDIException_t& value) const
{
    out.u32(value.number);
    putShortText(out, value.name);
    put(out, value.vector);
}

void QEDICallMarshaller::get(WireReader& in, QEDIException_t& value) const
{
    value.number = in.u32();
    getShortText(in, value.name);
    get(in, value.vector);
}

void QEDICallMarshaller::put(WireWriter& out, const QEDIPipeStage_t& value) const
{
    if (from(QEDI_VERSION_6_0)) {
        out.u32(value.id);
        putShortText(out, value.name);
        out.u32(value.stageValue);
        out.u32(value.contentInfoRegisterId);
    } else {
        out.text(value.name, QEDI_TEXT_SIZE, QEDI_TEXT_SIZE);
        out.u32(value.stageValue);
    }
}

void QEDICallMarshaller::get(WireReader& in, QEDIPipeStage_t& value) const
{
    if (from(QEDI_VERSION_6_0)) {
        value.id = in.u32();
        getShortText(in, value.name);
        value.stageValue = in.u32();
        value.contentInfoRegisterId = in.u32();
    } else {
        getShortText(in, value.name);
        value.stageValue = in.u32();
    }
}

void QEDICallMarshaller::put(WireWriter& out, const QEDIPipeStageField_t& value) const
{
    if (!from(QEDI_VERSION_6_0))
        return;
    out.u32(value.pipeStageId);
    out.u32(value.registerId);
}

void QEDICallMarshaller::get(WireReader& in, QEDIPipeStageField_t& value) const
{
    if (!from(QEDI_VERSION_6_0))
        return;
    value.pipeStageId = in.u32();
    value.registerId = in.u32();
}

void QEDICallMarshaller::getPipeStageFieldOfAnyVersion(WireReader& in, QEDIPipeStageField_t& value) const
{
    value.pipeStageId = in.u32();
    value.registerId = in.u32();
}

void QEDICallMarshaller::put(WireWriter& out, const QEDINamedFlagsEntry_t& value) const
{
    if (!from(QEDI_VERSION_6_0))
        return;
    out.u32(value.number);
    putShortText(out, value.name);
    out.boolean(value.first);
    out.boolean(value.second);
}

void QEDICallMarshaller::get(WireReader& in, QEDINamedFlagsEntry_t& value) const
{
    if (!from(QEDI_VERSION_6_0))
        return;
    value.number = in.u32();
    getShortText(in, value.name);
    value.first = in.boolean();
    value.second = in.boolean();
}

void QEDICallMarshaller::put(WireWriter& out, const QEDINamedValueEntry_t& value) const
{
    if (!from(QEDI_VERSION_6_0))
        return;
    out.u32(value.number);
    putShortText(out, value.name);
    out.u32(value.value);
}

void QEDICallMarshaller::get(WireReader& in, QEDINamedValueEntry_t& value) const
{
    if (!from(QEDI_VERSION_6_0))
        return;
    value.number = in.u32();
    getShortText(in, value.name);
    value.value = in.u32();
}

void QEDICallMarshaller::put(WireWriter& out, const QEDISimulationDesc_t& value) const
{
    if (!from(QEDI_VERSION_7_0))
        return;
    out.u32(value.id);
    putShortText(out, value.name);
    out.text(value.description, QEDI_TEXT_SIZE, QEDI_TEXT_SIZE);
}

void QEDICallMarshaller::get(WireReader& in, QEDISimulationDesc_t& value) const
{
    if (!from(QEDI_VERSION_7_0))
        return;
    value.id = in.u32();
    getShortText(in, value.name);
    in.text(value.description, QEDI_TEXT_SIZE, QEDI_TEXT_SIZE);
}

std::string QEDICallMarshaller::getTextCopy(WireReader& in) const
{
    std::string text = in.text(in.remaining());
    if (text.size() > kCopiedTextLimit)
        text.resize(kCopiedTextLimit);
    return text;
}

// ---- Profiling records ----------------------------------------------------------

void QEDICallMarshaller::put(WireWriter& out, const QEDIProfileSetup_t& value) const
{
    out.u32(value.first);
    out.u32(value.second);
    out.u32(value.third);
    putAddr(out, value.fourth);
    putAddr(out, value.fifth);
}

void QEDICallMarshaller::get(WireReader& in, QEDIProfileSetup_t& value) const
{
    value.first = in.u32();
    value.second = in.u32();
    value.third = in.u32();
    value.fourth = getAddr(in);
    value.fifth = getAddr(in);
}

void QEDICallMarshaller::put(WireWriter& out, const QEDIProfileTraceEntry_t& value) const
{
    out.u32(value.kind);
    if (value.kind == 0 || value.kind == 1)
        out.u32(value.number);
    if (value.kind == 0)
        putAddr(out, value.address);
}

void QEDICallMarshaller::get(WireReader& in, QEDIProfileTraceEntry_t& value) const
{
    value.kind = in.u32();
    if (value.kind == 0 || value.kind == 1)
        value.number = in.u32();
    if (value.kind == 0)
        value.address = getAddr(in);
}

void QEDICallMarshaller::put(WireWriter& out, const QEDIProfileRegAccess_t& value) const
{
    if (!from(QEDI_VERSION_6_0))
        return;
    out.u32(value.regNumber);
    putAddr(out, value.first);
    putAddr(out, value.second);
}

void QEDICallMarshaller::get(WireReader& in, QEDIProfileRegAccess_t& value) const
{
    if (!from(QEDI_VERSION_6_0))
        return;
    value.regNumber = in.u32();
    value.first = getAddr(in);
    value.second = getAddr(in);
}

void QEDICallMarshaller::put(WireWriter& out, const QEDIProfileMemAccess_t& value) const
{
    if (!from(QEDI_VERSION_6_0))
        return;
    out.u64(value.location);
    putAddr(out, value.first);
    putAddr(out, value.second);
}

void QEDICallMarshaller::get(WireReader& in, QEDIProfileMemAccess_t& value) const
{
    if (!from(QEDI_VERSION_6_0))
        return;
    value.location = in.u64();
    value.first = getAddr(in);
    value.second = getAddr(in);
}

void QEDICallMarshaller::put(WireWriter& out, const QEDIProfileInstructionResult_t& value) const
{
    if (!from(QEDI_VERSION_6_0))
        return;
    out.u32(value.instructionNumber);
    out.text(value.firstText, sizeof value.firstText, QEDI_TEXT_SIZE);
    out.text(value.secondText, sizeof value.secondText, QEDI_TEXT_SIZE);
    putAddr(out, value.frequency);
}

void QEDICallMarshaller::get(WireReader& in, QEDIProfileInstructionResult_t& value) const
{
    if (!from(QEDI_VERSION_6_0))
        return;
    value.instructionNumber = in.u32();
    in.text(value.firstText, sizeof value.firstText, QEDI_TEXT_SIZE);
    in.text(value.secondText, sizeof value.secondText, QEDI_TEXT_SIZE);
    value.frequency = getAddr(in);
}

} // namespace eslapi
