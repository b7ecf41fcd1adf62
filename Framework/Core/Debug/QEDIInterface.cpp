#include "Framework/Core/Debug/QEDIInterface.h"

#include <cstring>

namespace qn {

using namespace eslapi;

QEDIInterface::QEDIInterface(const char* name, kq::ComponentBase* owner)
    : kq::QEDIBase(name, owner), currentRead{this, &callReadRegister}, currentWrite{this, &callWriteRegister}
{
}

QEDIInterface::~QEDIInterface() = default;

QEDIInterface::AccessFuncResult QEDIInterface::readRegister(uint32_t, void*, int8_t)
{
    return QEDI_STATUS_OK;
}

QEDIInterface::AccessFuncResult QEDIInterface::writeRegister(uint32_t, void*, int8_t)
{
    return QEDI_STATUS_OK;
}

QEDIInterface::AccessFuncResult QEDIInterface::callReadRegister(void* view, uint32_t accessKey, void* buffer,
                                                                int8_t doSideEffects)
{
    return static_cast<QEDIInterface*>(view)->readRegister(accessKey, buffer, doSideEffects);
}

QEDIInterface::AccessFuncResult QEDIInterface::callWriteRegister(void* view, uint32_t accessKey, void* buffer,
                                                                 int8_t doSideEffects)
{
    return static_cast<QEDIInterface*>(view)->writeRegister(accessKey, buffer, doSideEffects);
}

QEDIInterface::AccessFuncResult QEDIInterface::readThroughEntry(void*, void* variable, uint8_t* buffer,
                                                                int8_t doSideEffects)
{
    const Entry* entry = static_cast<const Entry*>(variable);
    if (!entry->read.function)
        return QEDI_STATUS_OK;
    return entry->read.function(entry->read.user, entry->accessKey, buffer, doSideEffects);
}

QEDIInterface::AccessFuncResult QEDIInterface::writeThroughEntry(void*, void* variable, uint8_t* buffer,
                                                                 int8_t doSideEffects)
{
    const Entry* entry = static_cast<const Entry*>(variable);
    if (!entry->write.function)
        return QEDI_STATUS_OK;
    return entry->write.function(entry->write.user, entry->accessKey, buffer, doSideEffects);
}

const QEDIInterface::Entry* QEDIInterface::entryAt(uint32_t id) const
{
    return id < entries.size() ? entries[id].get() : nullptr;
}

QEDIInterface::AccessFuncResult QEDIInterface::RegisterRead(uint32_t id, uint64_t* words, int8_t doSideEffects)
{
    const Entry* entry = entryAt(id);
    if (!entry || !entry->read.function)
        return QEDI_STATUS_OK;
    return entry->read.function(entry->read.user, entry->accessKey, words, doSideEffects);
}

QEDIInterface::AccessFuncResult QEDIInterface::RegisterWrite(uint32_t id, uint64_t* words, int8_t doSideEffects)
{
    const Entry* entry = entryAt(id);
    if (!entry || !entry->write.function)
        return QEDI_STATUS_OK;
    return entry->write.function(entry->write.user, entry->accessKey, words, doSideEffects);
}

QEDIInterface::AccessFuncResult QEDIInterface::RegisterReadString(uint32_t id, std::string& text, int8_t doSideEffects)
{
    const Entry* entry = entryAt(id);
    if (!entry || !entry->read.function)
        return QEDI_STATUS_OK;
    char buffer[256] = {};
    AccessFuncResult result = entry->read.function(entry->read.user, entry->accessKey, buffer, doSideEffects);
    text.assign(buffer, strnlen(buffer, sizeof(buffer)));
    return result;
}

QEDIInterface::AccessFuncResult QEDIInterface::RegisterWriteString(uint32_t id, const std::string& text,
                                                                   int8_t doSideEffects)
{
    const Entry* entry = entryAt(id);
    if (!entry || !entry->write.function)
        return QEDI_STATUS_OK;
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    return entry->write.function(entry->write.user, entry->accessKey, buffer.data(), doSideEffects);
}

void QEDIInterface::setRegisterGroup(const char* groupName, AccessFunctionPair read, AccessFunctionPair write,
                                     uint8_t groupFlag)
{
    currentGroup = groupName ? groupName : "";
    if (!read.empty())
        currentRead = read;
    if (!write.empty())
        currentWrite = write;
    currentGroupFlag = groupFlag;
}

void QEDIInterface::setRegisterGroup(const std::string& groupName, AccessFunctionPair read, AccessFunctionPair write,
                                     uint8_t groupFlag)
{
    setRegisterGroup(groupName.c_str(), read, write, groupFlag);
}

QEDIInterface::Entry& QEDIInterface::newEntry(const char* name, const char* description, uint32_t accessKey,
                                              const char* symbolList)
{
    auto entry = std::make_unique<Entry>();
    entry->name = name ? name : "";
    entry->description = description ? description : "";
    entry->group = currentGroup;
    entry->accessKey = accessKey;
    entry->index = static_cast<uint32_t>(entries.size());
    // Split at every comma, blanks kept; an empty list has no symbols.
    if (symbolList && *symbolList) {
        const char* cursor = symbolList;
        while (true) {
            const char* comma = std::strchr(cursor, ',');
            entry->symbols.emplace_back(cursor, comma ? comma : cursor + std::strlen(cursor));
            if (!comma)
                break;
            cursor = comma + 1;
        }
        for (const std::string& symbol : entry->symbols)
            entry->symbolNames.push_back(symbol.c_str());
    }
    entries.push_back(std::move(entry));
    return *entries.back();
}

uint32_t QEDIInterface::addTopLevel(Entry& entry, uint32_t bitsWide, uint32_t display, uint32_t attribute,
                                    bool hasSideEffects, int32_t dwarfIndex, const char* fpFormat, bool withAccess)
{
    entry.read = currentRead;
    entry.write = currentWrite;
    lastRegister = &entry;
    AccessFunction<ReadFunc> readFunc;
    AccessFunction<WriteFunc> writeFunc;
    if (withAccess) {
        readFunc = {this, &readThroughEntry};
        writeFunc = {this, &writeThroughEntry};
    }
    AddRegister(entry.name.c_str(), entry.group.c_str(), entry.index, bitsWide, display, entry.description.c_str(),
                attribute, readFunc, writeFunc, withAccess ? &entry : nullptr, hasSideEffects, 0, fpFormat,
                static_cast<uint32_t>(entry.symbolNames.size()),
                entry.symbolNames.empty() ? nullptr : entry.symbolNames.data(), currentGroupFlag, 0, {}, {}, {}, {},
                dwarfIndex, 0, 0, 0, 0, 0);
    return entry.index;
}

uint32_t QEDIInterface::addRegister(const char* name, uint32_t accessKey, uint32_t bitsWide, const char* description,
                                    uint32_t attribute, bool hasSideEffects, uint32_t display, int32_t dwarfIndex)
{
    return addTopLevel(newEntry(name, description, accessKey, nullptr), bitsWide, display, attribute, hasSideEffects,
                       dwarfIndex, nullptr, true);
}

uint32_t QEDIInterface::addRegister(const std::string& name, uint32_t accessKey, uint32_t bitsWide,
                                    const char* description, uint32_t attribute, bool hasSideEffects,
                                    uint32_t display, int32_t dwarfIndex)
{
    return addRegister(name.c_str(), accessKey, bitsWide, description, attribute, hasSideEffects, display,
                       dwarfIndex);
}

uint32_t QEDIInterface::addRegister(const char* name, uint32_t accessKey, uint32_t bitsWide, const char* description,
                                    uint32_t attribute, int32_t dwarfIndex, bool hasSideEffects, uint32_t display)
{
    return addRegister(name, accessKey, bitsWide, description, attribute, hasSideEffects, display, dwarfIndex);
}

uint32_t QEDIInterface::addRegister(const std::string& name, uint32_t accessKey, uint32_t bitsWide,
                                    const char* description, uint32_t attribute, int32_t dwarfIndex,
                                    bool hasSideEffects, uint32_t display)
{
    return addRegister(name.c_str(), accessKey, bitsWide, description, attribute, hasSideEffects, display,
                       dwarfIndex);
}

uint32_t QEDIInterface::addFloatRegister(const char* name, uint32_t accessKey, uint32_t bitsWide,
                                         const char* description, uint32_t attribute, bool hasSideEffects)
{
    return addTopLevel(newEntry(name, description, accessKey, nullptr), bitsWide, QEDI_REGTYPE_FLOAT, attribute,
                       hasSideEffects, -1, "%g", true);
}

uint32_t QEDIInterface::addStringRegister(const char* name, uint32_t accessKey, uint32_t bitsWide,
                                          const char* description, uint32_t attribute, bool hasSideEffects)
{
    // No variable and no access functions: the base reads and writes the
    // text through this view's by-id string access.
    return addTopLevel(newEntry(name, description, accessKey, nullptr), bitsWide, QEDI_REGTYPE_STRING, attribute,
                       hasSideEffects, -1, nullptr, false);
}

uint32_t QEDIInterface::addStringRegister(const char* name, uint32_t accessKey, uint32_t bitsWide,
                                          const char* description, uint32_t, uint32_t attribute, bool hasSideEffects)
{
    return addStringRegister(name, accessKey, bitsWide, description, attribute, hasSideEffects);
}

uint32_t QEDIInterface::addSymbolicRegister(const char* name, uint32_t accessKey, uint32_t bitsWide,
                                            const char* description, const char* symbolList, uint32_t attribute,
                                            bool hasSideEffects, int32_t dwarfIndex)
{
    return addTopLevel(newEntry(name, description, accessKey, symbolList), bitsWide, QEDI_REGTYPE_SYMBOL, attribute,
                       hasSideEffects, dwarfIndex, nullptr, true);
}

void QEDIInterface::addMember(const char* name, uint32_t lsbOffset, uint32_t bitsWide, const char* description,
                              bool hasSideEffects, uint32_t display, const char* symbolList)
{
    if (!lastRegister)
        return;
    const Entry& compound = *lastRegister;
    Entry& entry = newEntry(name, description, compound.accessKey, symbolList);
    entry.read = compound.read;
    entry.write = compound.write;
    AddRegister(entry.name.c_str(), static_cast<int32_t>(compound.index), bitsWide, display,
                entry.description.c_str(), lsbOffset, hasSideEffects, nullptr,
                static_cast<uint32_t>(entry.symbolNames.size()),
                entry.symbolNames.empty() ? nullptr : entry.symbolNames.data());
}

void QEDIInterface::addCompoundMember(const char* name, uint32_t lsbOffset, uint32_t bitsWide,
                                      const char* description, bool hasSideEffects, uint32_t display)
{
    addMember(name, lsbOffset, bitsWide, description, hasSideEffects, display, nullptr);
}

void QEDIInterface::addCompoundMember(const std::string& name, uint32_t lsbOffset, uint32_t bitsWide,
                                      const char* description, bool hasSideEffects, uint32_t display)
{
    addMember(name.c_str(), lsbOffset, bitsWide, description, hasSideEffects, display, nullptr);
}

void QEDIInterface::addSymbolicRegister(const char* name, uint32_t lsbOffset, uint32_t bitsWide,
                                        const char* description, const char* symbolList, bool hasSideEffects)
{
    addMember(name, lsbOffset, bitsWide, description, hasSideEffects, QEDI_REGTYPE_SYMBOL, symbolList);
}

std::string QEDIInterface::getRegisterName(uint32_t index) const
{
    const Entry* entry = entryAt(index);
    return entry ? entry->name : std::string();
}

void QEDIInterface::initParameters(const QEDIParameterInfo_t* infos, uint32_t count, const kq::Params& params)
{
    initParameterValues(infos, count, params);
}

} // namespace qn
