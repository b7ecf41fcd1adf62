// Registers of a debug view: adding, grouping, listing, and moving values
// between the debugger's 128-bit chunks and the component's access functions.
#include "Framework/Core/Debug/QEDIBase.h"

#include "Framework/Core/Components/KeptQEDIText.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kq {

using namespace eslapi;

namespace {

// Registers, LSB offset included, are at most this wide; the word buffers
// hold it with room for the chunk pair past a shift.
constexpr uint32_t maxRegisterBits = 2048;
constexpr uint32_t bufferWords = maxRegisterBits / 64 + 2;

template <class T>
QEDIBase::AccessFuncResult readVariable(void*, void* variable, uint8_t* buffer, int8_t)
{
    T value = *static_cast<const T*>(variable);
    for (size_t i = 0; i < sizeof(T); ++i)
        buffer[i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
    return QEDI_STATUS_OK;
}

template <class T>
QEDIBase::AccessFuncResult writeVariable(void*, void* variable, uint8_t* buffer, int8_t)
{
    uint64_t value = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        value |= uint64_t(buffer[i]) << (8 * i);
    *static_cast<T*>(variable) = static_cast<T>(value);
    return QEDI_STATUS_OK;
}

// The variable is read as the byte it is: a bool that holds another value
// than 0 or 1 still reads as set.
QEDIBase::AccessFuncResult readBool(void*, void* variable, uint8_t* buffer, int8_t)
{
    buffer[0] = *static_cast<const uint8_t*>(variable) != 0 ? 1 : 0;
    return QEDI_STATUS_OK;
}

QEDIBase::AccessFuncResult writeBool(void*, void* variable, uint8_t* buffer, int8_t)
{
    *static_cast<bool*>(variable) = buffer[0] != 0;
    return QEDI_STATUS_OK;
}

QEDIBase::ReadFunc defaultReadFunction(uint32_t bitsWide)
{
    switch (bitsWide) {
    case 1: return &readBool;
    case 8: return &readVariable<uint8_t>;
    case 16: return &readVariable<uint16_t>;
    case 32: return &readVariable<uint32_t>;
    case 64: return &readVariable<uint64_t>;
    default: return nullptr;
    }
}

QEDIBase::WriteFunc defaultWriteFunction(uint32_t bitsWide)
{
    switch (bitsWide) {
    case 1: return &writeBool;
    case 8: return &writeVariable<uint8_t>;
    case 16: return &writeVariable<uint16_t>;
    case 32: return &writeVariable<uint32_t>;
    case 64: return &writeVariable<uint64_t>;
    default: return nullptr;
    }
}

QEDIBase::AccessFuncResult viewRegisterRead(void* view, uint32_t id, uint64_t* words, int8_t doSideEffects)
{
    return static_cast<QEDIBase*>(view)->RegisterRead(id, words, doSideEffects);
}

QEDIBase::AccessFuncResult viewRegisterReadString(void* view, uint32_t id, std::string& text, int8_t doSideEffects)
{
    return static_cast<QEDIBase*>(view)->RegisterReadString(id, text, doSideEffects);
}

QEDIBase::AccessFuncResult viewRegisterWrite(void* view, uint32_t id, uint64_t* words, int8_t doSideEffects)
{
    return static_cast<QEDIBase*>(view)->RegisterWrite(id, words, doSideEffects);
}

QEDIBase::AccessFuncResult viewRegisterWriteString(void* view, uint32_t id, const std::string& text,
                                                   int8_t doSideEffects)
{
    return static_cast<QEDIBase*>(view)->RegisterWriteString(id, text, doSideEffects);
}

uint64_t lowBits(uint32_t bits)
{
    return bits >= 64 ? ~0ull : (1ull << bits) - 1;
}

void wordsToBytes(const uint64_t* words, uint8_t* bytes, uint32_t wordCount)
{
    for (uint32_t i = 0; i < wordCount * 8; ++i)
        bytes[i] = static_cast<uint8_t>(words[i / 8] >> (8 * (i % 8)));
}

void bytesToWords(const uint8_t* bytes, uint64_t* words, uint32_t wordCount)
{
    for (uint32_t i = 0; i < wordCount; ++i) {
        words[i] = 0;
        for (uint32_t b = 0; b < 8; ++b)
            words[i] |= uint64_t(bytes[i * 8 + b]) << (8 * b);
    }
}

// The characters of a buffer up to its first zero, at most limit.
std::string bufferText(const uint8_t* buffer, size_t limit)
{
    const char* text = reinterpret_cast<const char*>(buffer);
    return std::string(text, strnlen(text, limit));
}

const char* nameOrUnknown(const std::string& name)
{
    return name.empty() ? "<Unknown>" : name.c_str();
}

} // namespace

bool QEDIBase::AddRegister(const RegisterEntry& given, const RegisterAccessFunctions* access)
{
    RegisterEntry entry = given;
    if (access) {
        entry.variable = access->variable;
        entry.readFunc = access->readFunc;
        entry.writeFunc = access->writeFunc;
        entry.registerRead = access->registerRead;
        entry.registerReadString = access->registerReadString;
        entry.registerWrite = access->registerWrite;
        entry.registerWriteString = access->registerWriteString;
    }
    const uint32_t regNumber = static_cast<uint32_t>(registers.size());
    if (uint64_t(entry.lsbOffset) + entry.bitsWide > maxRegisterBits) {
        std::fprintf(stderr, "QEDIBase::AddRegister: register '%s' is wider than %u bits and is not added.\n",
                     entry.name ? entry.name : "", maxRegisterBits);
        return false;
    }

    if (entry.compoundId == -1) {
        registerIdMap[entry.id].push_back(regNumber);
    } else {
        auto compound = registerIdMap.find(static_cast<uint32_t>(entry.compoundId));
        if (compound == registerIdMap.end()) {
            std::printf("QEDIBase::construct, component '%s':  Component register '%s' references no existing "
                        "compound register with registerId %d. The register is not added.\n",
                        instanceName.c_str(), entry.name ? entry.name : "", static_cast<int>(entry.id));
            return false;
        }
        uint32_t compoundNumber = compound->second.front();
        registerDetails[compoundNumber].type = QEDI_REGTYPE_Compound;
        registerDetails[compoundNumber].count += 1;
        compound->second.push_back(regNumber);
        // Members sit in their compound's groups.
        entry.groups = registers[compoundNumber].groups;
        entry.isPipeStageField = registers[compoundNumber].isPipeStageField;
    }

    // The texts outlive the caller's: the record is made from them whenever
    // a debugger asks.
    entry.name = keptText(entry.name);
    entry.description = keptText(entry.description);
    entry.fpFormat = keptText(entry.fpFormat);

    if (entry.readFunc.empty()) {
        if (!entry.variable) {
            if (entry.display == QEDI_REGTYPE_STRING && entry.registerReadString.empty())
                entry.registerReadString = {this, &viewRegisterReadString};
            else if (entry.registerRead.empty())
                entry.registerRead = {this, &viewRegisterRead};
        } else if (entry.display != QEDI_REGTYPE_STRING) {
            if (entry.lsbOffset != 0)
                std::fprintf(stderr, "QEDIBase::AddRegister: Cannot assign default register access read function "
                                     "for register table entry %d, LSB offset %d\n",
                             static_cast<int>(regNumber), static_cast<int>(entry.lsbOffset));
            else if (ReadFunc function = defaultReadFunction(entry.bitsWide))
                entry.readFunc = {nullptr, function};
            else
                std::fprintf(stderr, "QEDIBase::AddRegister: Cannot assign default register access read function "
                                     "for register table entry %d, bitwidth %d\n",
                             static_cast<int>(regNumber), static_cast<int>(entry.bitsWide));
        }
    }
    if (entry.writeFunc.empty()) {
        if (!entry.variable) {
            if (entry.display == QEDI_REGTYPE_STRING && entry.registerWriteString.empty())
                entry.registerWriteString = {this, &viewRegisterWriteString};
            else if (entry.registerWrite.empty())
                entry.registerWrite = {this, &viewRegisterWrite};
        } else if (entry.display != QEDI_REGTYPE_STRING) {
            if (entry.lsbOffset != 0)
                std::fprintf(stderr, "QEDIBase::AddRegister: Cannot assign default register access write function "
                                     "for register table entry %d, LSB offset %d\n",
                             static_cast<int>(regNumber), static_cast<int>(entry.lsbOffset));
            else if (WriteFunc function = defaultWriteFunction(entry.bitsWide))
                entry.writeFunc = {nullptr, function};
            else
                std::fprintf(stderr, "QEDIBase::AddRegister: Cannot assign default register access write function "
                                     "for register table entry %d, bitwidth %d\n",
                             static_cast<int>(regNumber), static_cast<int>(entry.bitsWide));
        }
    }

    registerDetails.push_back(QEDIRegDetails_t{QEDI_REGTYPE_Simple, 0});
    registers.push_back(entry);
    stringRegisterCache.emplace_back();
    addRegisterToGroups(regNumber, entry);
    return true;
}

QEDIRegInfo_t QEDIBase::describeRegister(uint32_t regNumber) const
{
    const RegisterEntry& entry = registers[regNumber];
    QEDIRegInfo_t info;
    info.regNumber = regNumber;
    info.bitsWide = entry.bitsWide;
    info.hasSideEffects = entry.hasSideEffects;
    info.details = registerDetails[regNumber];
    info.display = entry.display;
    copyQEDIText(info.name, entry.name);
    copyQEDIText(info.description, entry.description);
    info.attribute = entry.attribute;
    info.isPipeStageField = entry.isPipeStageField != 0;
    info.lsbOffset = entry.lsbOffset;
    info.dwarfIndex = static_cast<uint32_t>(entry.dwarfIndex);
    if (entry.display == QEDI_REGTYPE_FLOAT && entry.fpFormat)
        copyQEDIText(info.fpFormat, entry.fpFormat);
    if (entry.display == QEDI_REGTYPE_SYMBOL)
        info.symbols = QEDIRegSymbols_t{entry.numSymbols, entry.symbols};
    return info;
}

bool QEDIBase::AddRegister(const char* name, const char* groups, uint32_t id, uint32_t bitsWide, uint32_t display,
                           const char* description, uint32_t attribute, AccessFunction<ReadFunc> readFunc,
                           AccessFunction<WriteFunc> writeFunc, void* variable, uint8_t hasSideEffects,
                           uint8_t isPipeStageField, const char* fpFormat, uint32_t numSymbols, const char** symbols,
                           uint8_t groupFlag, uint8_t hasAccessFunctions,
                           AccessFunction<RegisterReadFunc> registerRead,
                           AccessFunction<RegisterReadStringFunc> registerReadString,
                           AccessFunction<RegisterWriteFunc> registerWrite,
                           AccessFunction<RegisterWriteStringFunc> registerWriteString, int32_t dwarfIndex,
                           uint32_t userValue1, uint32_t userValue2, uint8_t userFlag, uint8_t bptRead,
                           uint8_t bptWrite)
{
    RegisterEntry entry;
    entry.name = name;
    entry.groups = groups;
    entry.id = id;
    entry.bitsWide = bitsWide;
    entry.display = display;
    entry.description = description;
    entry.attribute = attribute;
    entry.readFunc = readFunc;
    entry.writeFunc = writeFunc;
    entry.variable = variable;
    entry.hasSideEffects = hasSideEffects;
    entry.lsbOffset = 0;
    entry.isPipeStageField = isPipeStageField;
    entry.fpFormat = fpFormat;
    entry.numSymbols = numSymbols;
    entry.symbols = symbols;
    entry.groupFlag = groupFlag;
    entry.hasAccessFunctions = hasAccessFunctions;
    entry.compoundId = -1;
    entry.registerRead = registerRead;
    entry.registerReadString = registerReadString;
    entry.registerWrite = registerWrite;
    entry.registerWriteString = registerWriteString;
    entry.dwarfIndex = dwarfIndex;
    entry.userValue1 = userValue1;
    entry.userValue2 = userValue2;
    entry.userFlag = userFlag;
    entry.bptRead = bptRead;
    entry.bptWrite = bptWrite;
    return AddRegister(entry, nullptr);
}

bool QEDIBase::AddRegister(const char* name, int32_t compoundId, uint32_t bitsWide, uint32_t display,
                           const char* description, uint32_t lsbOffset, uint8_t hasSideEffects, const char* fpFormat,
                           uint32_t numSymbols, const char** symbols)
{
    RegisterEntry entry;
    entry.name = name;
    entry.groups = "";
    entry.id = static_cast<uint32_t>(compoundId);
    entry.compoundId = compoundId;
    entry.bitsWide = bitsWide;
    entry.display = display;
    entry.description = description;
    entry.attribute = QEDI_REG_READ_WRITE;
    entry.lsbOffset = lsbOffset;
    entry.hasSideEffects = hasSideEffects;
    entry.fpFormat = fpFormat;
    entry.numSymbols = numSymbols;
    entry.symbols = symbols;
    entry.dwarfIndex = -1;
    return AddRegister(entry, nullptr);
}

void QEDIBase::addRegisterToGroups(uint32_t regNumber, const RegisterEntry& entry)
{
    if (!entry.groups)
        return;
    const char* cursor = entry.groups;
    while (true) {
        const char* comma = std::strchr(cursor, ',');
        std::string name(cursor, comma ? comma : cursor + std::strlen(cursor));
        size_t first = name.find_first_not_of(" \t\r\n\f\v");
        size_t last = name.find_last_not_of(" \t\r\n\f\v");
        name = first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
        if (!name.empty()) {
            auto found = groupIdsByName.find(name);
            uint32_t groupId;
            if (found == groupIdsByName.end()) {
                groupId = static_cast<uint32_t>(registerGroups.size());
                groupIdsByName.emplace(name, groupId);
                registerGroups.push_back({groupId, keptQEDIText(name.c_str()), 1, entry.groupFlag});
                groupMembers.emplace_back();
                targetFeatures.nrRegisterGroups += 1;
            } else {
                groupId = found->second;
                registerGroups[groupId].numRegsInGroup += 1;
            }
            groupMembers[groupId].push_back(regNumber);
        }
        if (!comma)
            break;
        cursor = comma + 1;
    }
}

void QEDIBase::runQueryPreamble()
{
    if (registersComplete && !registerTablesFinalised)
        finaliseRegisterTables();
    resetQueryState();
}

void QEDIBase::finaliseRegisterTables()
{
    resetQueryState();
    registerTablesFinalised = true;
}

void QEDIBase::resetQueryState()
{
    pcMemSpaceIndex = 0xFFFFFFFF;
    pcWrite = PCWrite{~0ull, -2};
    if (!tablesInitialised) {
        tablesInitialised = true;
        targetFeatures.nrMemSpaces = static_cast<uint32_t>(memorySpaces.size());
    }
}

void QEDIBase::initFromTables(const RegisterEntry* entries, uint32_t entryCount, const RegisterAccessFunctions* access,
                              const ParameterAccess* parameterAccessRecords, uint32_t parameterAccessCount,
                              const QEDIParameterInfo_t* infos, uint32_t infoCount)
{
    bool initialisedBefore = tablesInitialised;
    resetQueryState();
    if (initialisedBefore)
        return;
    if (entries) {
        registers.reserve(registers.size() + entryCount);
        registerDetails.reserve(registerDetails.size() + entryCount);
    }
    for (uint32_t i = 0; entries && i < entryCount; ++i) {
        const RegisterEntry& entry = entries[i];
        const RegisterAccessFunctions* functions = nullptr;
        if (entry.hasAccessFunctions && access)
            functions = access++;
        uint32_t regNumber = static_cast<uint32_t>(registers.size());
        if (AddRegister(entry, functions) && entry.name && std::strcmp(entry.name, "PC_MEMSPACE") == 0)
            pcMemSpaceIndex = regNumber;
    }
    addParameters(parameterAccessRecords, parameterAccessCount, infos, infoCount);
}

QEDIReturn_t QEDIBase::QEDIRegGetGroups(uint32_t groupIndex, uint32_t desiredNumOfRegGroups,
                                        uint32_t* actualNumOfRegGroups, QEDIRegGroup_t* reg)
{
    if (!actualNumOfRegGroups || !reg)
        return QEDI_STATUS_IllegalArgument;
    *actualNumOfRegGroups = 0;
    runQueryPreamble();
    uint32_t groupCount = std::min<uint32_t>(targetFeatures.nrRegisterGroups, registerGroups.size());
    if (groupIndex >= groupCount)
        return QEDI_STATUS_OK;
    uint32_t count = std::min(desiredNumOfRegGroups, groupCount - groupIndex);
    for (uint32_t i = 0; i < count; ++i) {
        const RegisterGroup& group = registerGroups[groupIndex + i];
        reg[i] = QEDIRegGroup_t(group.groupID, group.name, group.numRegsInGroup, group.name, group.groupFlag);
    }
    *actualNumOfRegGroups = count;
    return QEDI_STATUS_OK;
}

QEDIReturn_t QEDIBase::QEDIRegGetMap(uint32_t groupID, uint32_t startRegisterIndex, uint32_t desiredNumOfRegisters,
                                     uint32_t* actualNumOfRegisters, QEDIRegInfo_t* reg)
{
    if (!actualNumOfRegisters || !reg)
        return QEDI_STATUS_IllegalArgument;
    *actualNumOfRegisters = 0;
    runQueryPreamble();

    if (groupID == 0xFFFFFFFF) {
        // Every group's list, concatenated in group order.
        std::vector<QEDIRegGroup_t> groups(targetFeatures.nrRegisterGroups);
        uint32_t groupCount = 0;
        if (!groups.empty()) {
            QEDIReturn_t status = QEDIRegGetGroups(0, static_cast<uint32_t>(groups.size()), &groupCount,
                                                   groups.data());
            if (status != QEDI_STATUS_OK)
                return status;
        }
        const uint64_t windowEnd = uint64_t(startRegisterIndex) + desiredNumOfRegisters;
        uint64_t position = 0;
        uint32_t written = 0;
        for (uint32_t g = 0; g < groupCount && position < windowEnd; ++g) {
            const uint64_t groupEnd = position + groups[g].numRegsInGroup;
            if (groupEnd > startRegisterIndex) {
                uint64_t from = std::max<uint64_t>(startRegisterIndex, position);
                uint64_t to = std::min(groupEnd, windowEnd);
                uint32_t got = 0;
                QEDIReturn_t status = QEDIRegGetMap(groups[g].groupID, static_cast<uint32_t>(from - position),
                                                    static_cast<uint32_t>(to - from), &got, reg + written);
                if (status != QEDI_STATUS_OK)
                    return status;
                written += got;
            }
            position = groupEnd;
        }
        *actualNumOfRegisters = written;
        return QEDI_STATUS_OK;
    }

    if (groupID >= targetFeatures.nrRegisterGroups || groupID >= groupMembers.size())
        return QEDI_STATUS_OK;
    const std::vector<uint32_t>& members = groupMembers[groupID];
    if (startRegisterIndex >= members.size())
        return QEDI_STATUS_OK;
    uint32_t count = std::min<uint32_t>(desiredNumOfRegisters, members.size() - startRegisterIndex);
    for (uint32_t i = 0; i < count; ++i)
        reg[i] = describeRegister(members[startRegisterIndex + i]);
    *actualNumOfRegisters = count;
    return QEDI_STATUS_OK;
}

QEDIReturn_t QEDIBase::QEDIRegGetCompound(uint32_t regNumber, uint32_t componentIndex,
                                          uint32_t desiredNumOfComponents, uint32_t* actualNumOfcomponents,
                                          uint32_t* components)
{
    if (!actualNumOfcomponents || !components)
        return QEDI_STATUS_IllegalArgument;
    *actualNumOfcomponents = 0;
    runQueryPreamble();
    if (regNumber >= registers.size())
        return QEDI_STATUS_OK;
    auto found = registerIdMap.find(registers[regNumber].id);
    if (found == registerIdMap.end())
        return QEDI_STATUS_OK;
    const std::vector<uint32_t>& list = found->second;
    uint64_t first = uint64_t(componentIndex) + 1;
    if (first >= list.size())
        return QEDI_STATUS_OK;
    uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(desiredNumOfComponents, list.size() - first));
    std::copy_n(list.begin() + first, count, components);
    *actualNumOfcomponents = count;
    return QEDI_STATUS_OK;
}

void QEDIBase::readRegisterWords(const RegisterEntry& entry, uint64_t* words, int8_t doSideEffects)
{
    std::fill_n(words, bufferWords, 0);
    if (entry.registerRead.function) {
        entry.registerRead.function(entry.registerRead.user, entry.id, words, doSideEffects);
    } else if (entry.readFunc.function) {
        uint8_t bytes[bufferWords * 8] = {};
        entry.readFunc.function(entry.readFunc.user, entry.variable, bytes, doSideEffects);
        bytesToWords(bytes, words, bufferWords);
    }
}

QEDIReturn_t QEDIBase::readStringRegister(uint32_t regNumber, QEDIReg_t& reg, int8_t doSideEffects)
{
    const RegisterEntry& entry = registers[regNumber];
    std::string& cache = stringRegisterCache[regNumber];
    if (reg.offset128 == 0) {
        cache.clear();
        if (entry.registerReadString.function) {
            entry.registerReadString.function(entry.registerReadString.user, entry.id, cache, doSideEffects);
        } else if (entry.readFunc.function) {
            uint8_t buffer[16] = {};
            entry.readFunc.function(entry.readFunc.user, entry.variable, buffer, doSideEffects);
            cache = bufferText(buffer, 16);
            // 15 characters ask for the text in numbered pieces.
            if (cache.size() == 15) {
                cache.clear();
                for (uint32_t piece = 0; piece < 256; ++piece) {
                    std::memset(buffer, 0, sizeof(buffer));
                    buffer[15] = static_cast<uint8_t>(piece);
                    entry.readFunc.function(entry.readFunc.user, entry.variable, buffer, doSideEffects);
                    if (buffer[15] != piece)
                        break;
                    buffer[15] = 0;
                    std::string text = bufferText(buffer, 15);
                    cache += text;
                    if (text.size() < 15)
                        break;
                }
            }
        } else if (entry.variable) {
            cache = *static_cast<const std::string*>(entry.variable);
        } else {
            return QEDI_STATUS_GeneralError;
        }
    }
    std::memset(reg.bytes, 0, sizeof(reg.bytes));
    size_t from = size_t(reg.offset128) * 16;
    if (from < cache.size())
        std::memcpy(reg.bytes, cache.data() + from, std::min<size_t>(16, cache.size() - from));
    return QEDI_STATUS_OK;
}

QEDIReturn_t QEDIBase::QEDIRegRead(uint32_t regCount, QEDIReg_t* reg, uint32_t* numRegsRead, int8_t doSideEffects)
{
    if (!reg || !numRegsRead || doSideEffects > 1)
        return QEDI_STATUS_IllegalArgument;
    *numRegsRead = 0;
    for (uint32_t i = 0; i < regCount; ++i) {
        QEDIReg_t& record = reg[i];
        if (record.attribute == QEDI_REG_WRITE_ONLY || record.attribute == QEDI_REG_WRITE_ONLY_RESTRICTED)
            return QEDI_STATUS_PermissionDenied;
        if (record.regNumber >= registers.size())
            return QEDI_STATUS_OK;
        currentChunkIndex = record.offset128;
        const RegisterEntry& entry = registers[record.regNumber];
        if (entry.display == QEDI_REGTYPE_STRING) {
            QEDIReturn_t status = readStringRegister(record.regNumber, record, doSideEffects);
            if (status != QEDI_STATUS_OK)
                return status;
        } else {
            std::memset(record.bytes, 0, sizeof(record.bytes));
            uint64_t words[bufferWords];
            readRegisterWords(entry, words, doSideEffects);
            // A chunk beyond the register's width reads as zero.
            if (uint64_t(record.offset128) * 128 < entry.bitsWide) {
                const uint32_t shift = entry.lsbOffset % 64;
                const uint32_t k = entry.lsbOffset / 64 + 2u * record.offset128;
                if (shift != 0)
                    for (uint32_t w = k; w < bufferWords; ++w)
                        words[w] = (words[w] >> shift) | (w + 1 < bufferWords ? words[w + 1] << (64 - shift) : 0);
                uint64_t pair[2] = {words[k] & lowBits(entry.bitsWide),
                                    entry.bitsWide > 64 ? words[k + 1] & lowBits(entry.bitsWide - 64) : 0};
                wordsToBytes(pair, record.bytes, 2);
            }
        }
        *numRegsRead = i + 1;
    }
    *numRegsRead = regCount;
    return QEDI_STATUS_OK;
}

QEDIReturn_t QEDIBase::writeStringRegister(uint32_t regNumber, const QEDIReg_t& reg, int8_t doSideEffects)
{
    const RegisterEntry& entry = registers[regNumber];
    std::string& cache = stringRegisterCache[regNumber];
    std::string piece = bufferText(reg.bytes, 16);
    if (reg.offset128 == 0)
        cache.clear();
    cache += piece;
    // A full chunk waits for the next one.
    if (piece.size() == 16)
        return QEDI_STATUS_OK;

    if (entry.registerWriteString.function) {
        entry.registerWriteString.function(entry.registerWriteString.user, entry.id, cache, doSideEffects);
    } else if (entry.writeFunc.function) {
        uint8_t buffer[16];
        if (cache.size() < 16) {
            std::memset(buffer, 0, sizeof(buffer));
            std::memcpy(buffer, cache.data(), cache.size());
            entry.writeFunc.function(entry.writeFunc.user, entry.variable, buffer, doSideEffects);
        } else {
            for (size_t position = 0; position < cache.size(); position += 14) {
                std::memset(buffer, 0, sizeof(buffer));
                std::memcpy(buffer, cache.data() + position, std::min<size_t>(14, cache.size() - position));
                buffer[14] = 0;
                buffer[15] = static_cast<uint8_t>(position / 14);
                entry.writeFunc.function(entry.writeFunc.user, entry.variable, buffer, doSideEffects);
            }
        }
    } else if (entry.variable) {
        *static_cast<std::string*>(entry.variable) = cache;
    } else {
        return QEDI_STATUS_GeneralError;
    }
    return QEDI_STATUS_OK;
}

void QEDIBase::writeRegisterChunk(const RegisterEntry& entry, const QEDIReg_t& reg, int8_t doSideEffects)
{
    if (uint64_t(reg.offset128) * 128 >= entry.bitsWide)
        return;
    const uint32_t width = std::min<uint32_t>(entry.bitsWide, 128);
    const uint32_t shift = entry.lsbOffset % 64;
    const uint32_t k = entry.lsbOffset / 64 + 2u * reg.offset128;

    uint64_t value[2];
    bytesToWords(reg.bytes, value, 2);
    uint64_t mask[2] = {lowBits(width), width > 64 ? lowBits(width - 64) : 0};
    value[0] &= mask[0];
    value[1] &= mask[1];
    auto shiftPair = [shift](uint64_t (&pair)[2]) {
        if (shift == 0)
            return;
        pair[1] = (pair[1] << shift) | (pair[0] >> (64 - shift));
        pair[0] <<= shift;
    };
    shiftPair(value);
    shiftPair(mask);

    uint64_t words[bufferWords];
    readRegisterWords(entry, words, doSideEffects);
    words[k] = (words[k] & ~mask[0]) | (value[0] & mask[0]);
    words[k + 1] = (words[k + 1] & ~mask[1]) | (value[1] & mask[1]);

    if (entry.registerWrite.function) {
        entry.registerWrite.function(entry.registerWrite.user, entry.id, words, doSideEffects);
    } else if (entry.writeFunc.function) {
        uint8_t bytes[bufferWords * 8];
        wordsToBytes(words, bytes, bufferWords);
        entry.writeFunc.function(entry.writeFunc.user, entry.variable, bytes, doSideEffects);
    }
}

QEDIReturn_t QEDIBase::QEDIRegWrite(uint32_t regCount, QEDIReg_t* reg, uint32_t* numOfRegsWritten,
                                    int8_t doSideEffects)
{
    if (!reg || !numOfRegsWritten || doSideEffects > 1)
        return QEDI_STATUS_IllegalArgument;
    *numOfRegsWritten = 0;
    bool pcWritten = false;
    for (uint32_t i = 0; i < regCount; ++i) {
        const QEDIReg_t& record = reg[i];
        if (record.regNumber >= registers.size())
            return QEDI_STATUS_OK;
        currentChunkIndex = record.offset128;
        const RegisterEntry& entry = registers[record.regNumber];
        if (entry.attribute == QEDI_REG_READ_ONLY || entry.attribute == QEDI_REG_READ_ONLY_RESTRICTED)
            return QEDI_STATUS_PermissionDenied;
        if (entry.display == QEDI_REGTYPE_STRING) {
            QEDIReturn_t status = writeStringRegister(record.regNumber, record, doSideEffects);
            if (status != QEDI_STATUS_OK)
                return status;
        } else {
            writeRegisterChunk(entry, record, doSideEffects);
        }
        if (record.regNumber == targetFeatures.nPCRegNum)
            pcWritten = true;
        *numOfRegsWritten = i + 1;
    }
    *numOfRegsWritten = regCount;
    if (pcWritten) {
        pcWrite.pc = QEDIGetPC();
        uint64_t cycles = 0;
        if (QEDIGetCycleCount(&cycles, true) == QEDI_STATUS_OK)
            pcWrite.cycles = static_cast<int64_t>(cycles);
    }
    callbacks.refresh(2);
    return QEDI_STATUS_OK;
}

QEDIBase::AccessFuncResult QEDIBase::RegisterRead(uint32_t, uint64_t*, int8_t)
{
    std::printf("QEDIBase::RegisterRead not implemented for component '%s'\n", nameOrUnknown(instanceName));
    return QEDI_STATUS_CmdNotSupported;
}

QEDIBase::AccessFuncResult QEDIBase::RegisterReadString(uint32_t, std::string&, int8_t)
{
    std::printf("QEDIBase::RegisterReadString not implemented for component '%s'\n", nameOrUnknown(instanceName));
    return QEDI_STATUS_CmdNotSupported;
}

QEDIBase::AccessFuncResult QEDIBase::RegisterWrite(uint32_t, uint64_t*, int8_t)
{
    std::printf("QEDIBase::RegisterWrite not implemented for component '%s'\n", nameOrUnknown(instanceName));
    return QEDI_STATUS_CmdNotSupported;
}

QEDIBase::AccessFuncResult QEDIBase::RegisterWriteString(uint32_t, const std::string&, int8_t)
{
    std::printf("QEDIBase::RegisterWriteString not implemented for component '%s'\n", nameOrUnknown(instanceName));
    return QEDI_STATUS_CmdNotSupported;
}

} // namespace kq
