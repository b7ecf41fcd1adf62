// How the call logger writes a call: the forms of the values, the entries
// of a call's element, and the description of every call of the debug
// interface, its callbacks and its disassembler (QEDILoggedCalls.cpp), each
// found by the name and parameters its interface's list gives it.
#pragma once

#include "Framework/Core/eslapi/QEDI.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <type_traits>
#include <vector>

namespace QEDI2Logger {

class QEDI2LoggerXmlGenRun;

// How a value is written. Numbers, flags and enumerations are read from the
// value; the rest through the pointer the value is or the object it stands for.
enum Form : uint8_t
{
    Number,          // decimal
    NumberAt,        // a 32-bit number through a pointer
    Number64At,      // a 64-bit number through a pointer
    Hex,             // 16 hexadecimal digits
    Bool,
    BoolAt,
    Text,            // zero-terminated
    InterfaceName,   // zero-terminated, empty when absent
    BoundedText,     // at most count characters
    Enables,         // the enable flags of the callback kinds
    Pointer,
    Return,
    ExecMode,
    ExecModeAt,
    ExceptionAction,
    BptConfigure,
    TargetFeatures,
    TargetInfoAt,
    ParameterInfoAt,
    ParameterInfos,
    ParameterValues,
    FactoryErrorAt,
    ExecModes,
    ResetLevels,
    Exceptions,
    PipeStages,
    PipeStageFields,
    RegGroups,
    RegInfos,
    Regs,
    Numbers,
    Numbers64,
    Bytes,
    OverlayIds,
    MemSpaces,
    MemBlocks,
    BptDescriptions,
    BptRequest,
    CacheInfo,
    CacheData,       // "unknown ChacheInfo" while the cache of the address's space is unknown
    Addr,
    AddrComplete,
    Bools,
    InstructionType,
    DisassemblerStatus,
    DisassemblerType,
};

// The flags of the call filter that select a call.
enum FlagSet : uint8_t
{
    MethodFlag,
    CallbackFlag,
    DisassemblerFlag,
    AlwaysSelected,
};

enum EntryFlags : uint8_t
{
    // The label tells whether the callee filled more than was asked.
    Marked = 1,
    // Written after the call only when the filled count is known.
    OnlyWhenFilled = 2,
};

// What the logger does besides logging.
enum Effect : uint8_t
{
    NoEffect,
    // The debugger's callback object gets its wrapper.
    RegistersCallback,
    // The wrapper of the debugger's callback object goes once the target let it go.
    RemovesCallback,
    // The target's answer names registers, memory spaces, or describes a cache.
    KeepsRegisterNames,
    KeepsSpaceNames,
    KeepsCacheInfo,
};

// The value index of a call's result.
constexpr int8_t result = -1;

// One argument or result of a call as the log reads it: a number, or the
// address of what it points to or stands for.
struct LoggedValue
{
    uint64_t number = 0;
    const void* address = nullptr;

    template <class T>
    const T* as() const
    {
        return static_cast<const T*>(address);
    }
};

// A value passed as Parameter: pointers as they are, numbers and
// enumerations passed by value as numbers (signed ones keep their bits, so
// an int8_t of -1 is 255), objects and references where they are.
template <class Parameter, class Argument>
LoggedValue loggedValue(Argument& argument)
{
    LoggedValue value;
    if constexpr (std::is_pointer<Parameter>::value) {
        value.address = argument;
    } else if constexpr (std::is_same<Parameter, bool>::value) {
        value.number = argument ? 1 : 0;
    } else if constexpr (std::is_enum<Parameter>::value) {
        value.number = uint64_t(std::make_unsigned_t<std::underlying_type_t<Parameter>>(argument));
    } else if constexpr (std::is_arithmetic<Parameter>::value) {
        value.number = uint64_t(std::make_unsigned_t<Parameter>(argument));
    } else {
        value.address = &argument;
    }
    return value;
}

// One entry of a call's element: its label in in_params and after the call
// (null where it is not written), its form, and the index of the value it
// writes. Arrays and texts take their size from the count value; after the
// call, an array the callee filled takes the smaller of that and the count
// the filled value points to.
struct Entry
{
    const char* label;
    const char* afterLabel;
    Form form;
    int8_t value;
    int8_t count = -1;
    int8_t filled = -1;
    uint8_t flags = 0;
};

// A call: its element, the flag that selects it, its entries in order and
// what the logger does besides.
struct LoggedCall
{
    const char* element;
    FlagSet flagSet;
    uint8_t flagIndex;
    std::vector<Entry> entries;
    Effect effect = NoEffect;
    // The element is written only when the call is selected.
    bool onlyWhenSelected = false;
};

// A call in progress.
struct CallState
{
    const LoggedValue* values = nullptr;
    LoggedValue result;
    bool selected = false;
    // Whether the cache of the call's address space was known when it began.
    bool cacheInfoKnown = true;
};

// The number of entries of an array the callee filled, and its label.
uint32_t filledCount(const uint32_t* filled, uint32_t requested);
std::string filledLabel(const std::string& label, const uint32_t* filled, uint32_t requested);

void writeEntry(QEDI2LoggerXmlGenRun& writer, const Entry& entry, bool afterCall, const CallState& state);
void writeInstructionType(QEDI2LoggerXmlGenRun& writer, const std::string& label, uint32_t value);
void writeDisassemblerStatus(QEDI2LoggerXmlGenRun& writer, const std::string& label, uint32_t value);
void writeDisassemblerType(QEDI2LoggerXmlGenRun& writer, const std::string& label, uint32_t value);

// ---- The descriptions -----------------------------------------------------------------
// Each table follows its interface's list; an operation is found by its key,
// its name and parameters as the list spells them.

#define KQ_QEDI_LOGGED_KEY(result, name, parameters, arguments) #name #parameters,
constexpr const char* operationKeys[] = {ESLAPI_QEDI_OPERATIONS(KQ_QEDI_LOGGED_KEY)};
constexpr const char* callbackKeys[] = {ESLAPI_QEDI_CALLBACKS(KQ_QEDI_LOGGED_KEY)};
constexpr const char* disassemblerKeys[] = {ESLAPI_QEDI_DISASSEMBLER_OPERATIONS(KQ_QEDI_LOGGED_KEY)};
constexpr const char* disassemblyCallbackKeys[] = {ESLAPI_QEDI_DISASSEMBLY_CALLBACKS(KQ_QEDI_LOGGED_KEY)};
#undef KQ_QEDI_LOGGED_KEY

extern const LoggedCall (&operationCalls)[std::size(operationKeys)];
extern const LoggedCall (&callbackCalls)[std::size(callbackKeys)];
extern const LoggedCall (&disassemblerCalls)[std::size(disassemblerKeys)];
extern const LoggedCall (&disassemblyCallbackCalls)[std::size(disassemblyCallbackKeys)];
// The interface queries of the logger and its two wrappers.
extern const LoggedCall obtainInterfaceCall;
extern const LoggedCall callbackObtainInterfaceCall;
extern const LoggedCall disassemblerObtainInterfaceCall;

constexpr bool sameText(const char* a, const char* b)
{
    while (*a && *a == *b)
        ++a, ++b;
    return *a == *b;
}

template <size_t N>
constexpr size_t indexOf(const char* const (&keys)[N], const char* key)
{
    for (size_t i = 0; i < N; ++i)
        if (sameText(keys[i], key))
            return i;
    return N;
}

} // namespace QEDI2Logger
