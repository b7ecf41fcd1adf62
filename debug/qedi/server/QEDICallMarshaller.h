// The bytes of every QEDI call, callback and answer: the encoders and
// decoders of the primitive forms and of every record, at the protocol
// version of one peer. Older peers get fewer fields, 4-byte addresses and
// shorter texts; a peer above 7.0 gets sequence numbers.
#pragma once

#include "Framework/Core/eslapi/QEDIProfiling.h"
#include "Framework/Core/eslapi/QEDISimulation.h"
#include "Framework/Core/eslapi/QEDITypes.h"
#include "debug/qedi/server/QEDIWire.h"

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace eslapi {

// Protocol versions: major << 16 | minor.
constexpr uint32_t QEDI_VERSION_2_0 = 0x20000;
constexpr uint32_t QEDI_VERSION_3_0 = 0x30000;
constexpr uint32_t QEDI_VERSION_6_0 = 0x60000;
constexpr uint32_t QEDI_VERSION_7_0 = 0x70000;
constexpr uint32_t QEDI_VERSION_7_1 = 0x70001;

// Message kinds.
constexpr uint32_t QEDI_KIND_CALL = 0;
constexpr uint32_t QEDI_KIND_CALLBACK = 1;
constexpr uint32_t QEDI_KIND_CALLBACK_REPLY = 2;
// The first word of a message that carries a sequence number.
constexpr uint32_t QEDI_SEQUENCE_MARKER = 3;

// Call numbers of the calls the server and its client use by name.
enum QEDICallNumber : uint32_t
{
    OXDI_XFACE_ADDREF = 0,
    OXDI_XFACE_RELEASE = 1,
    OXDI_XFACE_GETFEATURES = 2,
    OXDI_XFACE_GETERROR = 3,
    OXDI_XFACE_ADDCALLBACK = 4,
    OXDI_XFACE_REMOVECALLBACK = 5,
    OXDI_XFACE_BYPASS = 6,
    OXDI_BPT_GETLIST = 7,
    OXDI_BPT_SET = 8,
    OXDI_BPT_CLEAR = 9,
    OXDI_BPT_CONFIGURE = 10,
    OXDI_EXEC_GETMODES = 11,
    OXDI_EXEC_GETRESETLEVELS = 12,
    OXDI_EXEC_SETMODE = 13,
    OXDI_EXEC_GETMODE = 14,
    OXDI_EXEC_SINGLESTEP = 15,
    OXDI_EXEC_RESET = 16,
    OXDI_EXEC_CONTINUE = 17,
    OXDI_EXEC_STOP = 18,
    OXDI_EXEC_GETEXCEPTIONS = 19,
    OXDI_EXEC_ASSERTEXCEPTION = 20,
    OXDI_EXEC_GETPIPESTAGES = 21,
    OXDI_MEM_GETSPACES = 22,
    OXDI_MEM_GETBLOCKS = 23,
    OXDI_MEM_WRITE = 24,
    OXDI_MEM_READ = 25,
    OXDI_MEM_GETOVERLAYS = 26,
    OXDI_REG_GETGROUPS = 27,
    OXDI_REG_GETMAP = 28,
    OXDI_REG_GETCOMPOUND = 29,
    OXDI_REG_WRITE = 30,
    OXDI_REG_READ = 31,
    OXDI_CACHE_GETINFO = 98,
    OXDI_CACHE_READ = 99,
    OXDI_CACHE_WRITE = 100,
    OXDI_GET_PARAMETERS = 102,
    OXDI_SET_PARAMETERS = 103,
    OXDI_CONSOLE_NOTIFY_INPUT = 107,
    OXDI_EXEC_GET_INSTRUCTION_COUNT = 113,
    OXDI_EXEC_GET_CYCLE_COUNT = 114,
    OXDI_GET_PC = 115,
    OXDI_GET_PC2 = 116,
    OXDI_GET_NUMBER_OF_INSTRUCTIONS = 125,
    OXDI_GET_DISASSEMBLER = 129,
    QEDI_BPT_READ = 138,
    QEDI_EXEC_LOAD_APPLICATION = 140,
    QEDI_GET_PARAMETER_INFO = 143,
    QEDI_GET_PARAMETER_VALUES = 144,
    QEDI_GET_TARGET_INFO = 145,
    QEDIDISASM_GetType = 152,
    QEDIDISASM_GetDisassembly = 158,
    QEDI_SHUTDOWN = 161,
    QEDIBroker_SelectSimulation = 163,
    QEDISimulation_GetTargetInfos = 164,
    QEDISimulation_Release = 165,
    QEDISimulationFactory_GetParameterInfos = 170,
    QEDISimulationFactory_Instantiate = 171
};

// Callback numbers of the debugger's callback object.
enum QEDICallbackNumber : uint32_t
{
    QEDI_CB_NUMBER_AppliOpen = 0,
    QEDI_CB_NUMBER_AppliInput = 1,
    QEDI_CB_NUMBER_AppliOutput = 2,
    QEDI_CB_NUMBER_AppliClose = 3,
    QEDI_CB_NUMBER_String = 4,
    QEDI_CB_NUMBER_ModeChange = 5,
    QEDI_CB_NUMBER_Reset = 6,
    QEDI_CB_NUMBER_CycleTick = 7,
    QEDI_CB_NUMBER_KillInterface = 8,
    QEDI_CB_NUMBER_Bypass = 9,
    QEDI_CB_NUMBER_LookupSymbol = 10,
    QEDI_CB_NUMBER_Refresh = 13,
    QEDI_CB_NUMBER_ProfileResourceAccess = 150,
    QEDI_CB_NUMBER_ProfileRegisterHazard = 151,
    QEDI_CB_NUMBER_ErrorCallback = 166,
    QEDI_CB_NUMBER_SimMessage = 167,
    QEDI_CB_NUMBER_SimShutdown = 168,
    QEDI_CB_NUMBER_SimKilled = 169
};

// Two entries that the marshaller reads and writes for debuggers built on it,
// although no message of this server carries them; their fields are carried
// unchanged. Both travel only from 6.0 on.
struct QEDINamedFlagsEntry_t
{
    uint32_t number = 0;
    char name[QEDI_TEXT_SIZE] = {};
    bool first = false;
    bool second = false;
};

struct QEDINamedValueEntry_t
{
    uint32_t number = 0;
    char name[QEDI_TEXT_SIZE] = {};
    uint32_t value = 0;
};

// Owns the symbol texts that a decoded register description points at.
struct QEDIRegSymbolStore
{
    std::deque<std::string> texts;
    std::deque<std::vector<const char*>> tables;
};

class QEDICallMarshaller
{
public:
    QEDICallMarshaller();

    // Returns the bound of the short texts that goes with the version.
    uint32_t setVersion(uint32_t version);
    uint32_t version() const { return peerVersion; }
    uint32_t shortBound() const { return bound; }

    const char* nameOf(uint32_t kind, uint32_t number) const;
    const char* nameOfMessage(const uint8_t* data, size_t size) const;

    // 8 bytes, or only the low 4 for a 2.0 peer.
    void putAddr(WireWriter& out, uint64_t value) const;
    uint64_t getAddr(WireReader& in) const;
    // Single arguments present only from a version on.
    void putU32From(WireWriter& out, uint32_t from, uint32_t value) const;
    uint32_t getU32From(WireReader& in, uint32_t from) const;
    void putShortText(WireWriter& out, const char* text) const { out.text(text, QEDI_TEXT_SIZE, bound); }
    void getShortText(WireReader& in, char* field) const { in.text(field, QEDI_TEXT_SIZE, bound); }
    // A short text present only from a version on; before, the field is
    // left as it is.
    void getShortTextFrom(WireReader& in, uint32_t from, char* field) const;

    void put(WireWriter& out, const QEDIAddr_t& value) const;
    void get(WireReader& in, QEDIAddr_t& value) const;
    void put(WireWriter& out, const QEDIAddrComplete_t& value) const;
    void get(WireReader& in, QEDIAddrComplete_t& value) const;
    void put(WireWriter& out, const QEDICacheInfo_t& value) const;
    void get(WireReader& in, QEDICacheInfo_t& value) const;
    void put(WireWriter& out, const QEDIReg_t& value) const;
    void get(WireReader& in, QEDIReg_t& value) const;
    void put(WireWriter& out, const QEDIBptCondition_t& value) const;
    void get(WireReader& in, QEDIBptCondition_t& value) const;
    void put(WireWriter& out, const QEDIBptRequest_t& value) const;
    void get(WireReader& in, QEDIBptRequest_t& value) const;
    void put(WireWriter& out, const QEDIBptDescription_t& value) const;
    void get(WireReader& in, QEDIBptDescription_t& value) const;
    void put(WireWriter& out, const QEDITargetFeatures_t& value) const;
    void get(WireReader& in, QEDITargetFeatures_t& value) const;
    void put(WireWriter& out, const QEDITargetInfo_t& value) const;
    void get(WireReader& in, QEDITargetInfo_t& value) const;
    void put(WireWriter& out, const QEDIParameterInfo_t& value) const;
    void get(WireReader& in, QEDIParameterInfo_t& value) const;
    void put(WireWriter& out, const QEDIParameterValue_t& value) const;
    void get(WireReader& in, QEDIParameterValue_t& value) const;
    void put(WireWriter& out, const QEDIFactoryErrorMessage_t& value) const;
    void get(WireReader& in, QEDIFactoryErrorMessage_t& value) const;
    void put(WireWriter& out, const QEDIRegGroup_t& value) const;
    void get(WireReader& in, QEDIRegGroup_t& value) const;
    void put(WireWriter& out, const QEDIRegInfo_t& value) const;
    // The symbol texts are kept in the store.
    void get(WireReader& in, QEDIRegInfo_t& value, QEDIRegSymbolStore& symbols) const;
    void put(WireWriter& out, const QEDIMemSpaceInfo_t& value) const;
    void get(WireReader& in, QEDIMemSpaceInfo_t& value) const;
    void put(WireWriter& out, const QEDIMemBlockInfo_t& value) const;
    void get(WireReader& in, QEDIMemBlockInfo_t& value) const;
    void put(WireWriter& out, const QEDIExecMode_t& value) const;
    void get(WireReader& in, QEDIExecMode_t& value) const;
    void put(WireWriter& out, const QEDIResetLevel_t& value) const;
    void get(WireReader& in, QEDIResetLevel_t& value) const;
    void put(WireWriter& out, const QEDIException_t& value) const;
    void get(WireReader& in, QEDIException_t& value) const;
    void put(WireWriter& out, const QEDIPipeStage_t& value) const;
    void get(WireReader& in, QEDIPipeStage_t& value) const;
    void put(WireWriter& out, const QEDIPipeStageField_t& value) const;
    void get(WireReader& in, QEDIPipeStageField_t& value) const;
    // A pipe-stage field of two words whatever the version.
    void getPipeStageFieldOfAnyVersion(WireReader& in, QEDIPipeStageField_t& value) const;
    void put(WireWriter& out, const QEDINamedFlagsEntry_t& value) const;
    void get(WireReader& in, QEDINamedFlagsEntry_t& value) const;
    void put(WireWriter& out, const QEDINamedValueEntry_t& value) const;
    void get(WireReader& in, QEDINamedValueEntry_t& value) const;
    // A simulation's description travels only from 7.0 on.
    void put(WireWriter& out, const QEDISimulationDesc_t& value) const;
    void get(WireReader& in, QEDISimulationDesc_t& value) const;
    // A text of any length up to its NUL, of which at most the first
    // kCopiedTextLimit characters are kept.
    static constexpr size_t kCopiedTextLimit = 1000;
    std::string getTextCopy(WireReader& in) const;
    // The profiling records; the accesses and instruction results carry no
    // bytes before 6.0.
    void put(WireWriter& out, const QEDIProfileSetup_t& value) const;
    void get(WireReader& in, QEDIProfileSetup_t& value) const;
    void put(WireWriter& out, const QEDIProfileTraceEntry_t& value) const;
    void get(WireReader& in, QEDIProfileTraceEntry_t& value) const;
    void put(WireWriter& out, const QEDIProfileRegAccess_t& value) const;
    void get(WireReader& in, QEDIProfileRegAccess_t& value) const;
    void put(WireWriter& out, const QEDIProfileMemAccess_t& value) const;
    void get(WireReader& in, QEDIProfileMemAccess_t& value) const;
    void put(WireWriter& out, const QEDIProfileInstructionResult_t& value) const;
    void get(WireReader& in, QEDIProfileInstructionResult_t& value) const;

private:
    bool from(uint32_t version) const { return peerVersion >= version; }
    bool above(uint32_t version) const { return peerVersion > version; }

    uint32_t peerVersion = QEDI_VERSION_2_0;
    uint32_t bound = 64;
    std::map<uint32_t, const char*> callNames;
    std::map<uint32_t, const char*> callbackNames;
};

// The version of an announcement "major.minor"; digits lead each part, none
// give 0, and no "." gives minor 0.
uint32_t parseQEDIVersion(const std::string& text);

} // namespace eslapi
