// The debug view of a hand-written component: registers are described one
// call at a time, grouped, each with an access key that is handed back to the
// component's read and write functions. The view keeps the texts it hands to
// its base alive for its whole life.
#pragma once

#include "Framework/Core/Debug/QEDIBase.h"

#include <memory>
#include <string>
#include <vector>

namespace qn {

class QEDIInterface : public kq::QEDIBase
{
public:
    // Called as (user, access key, buffer, doSideEffects); the buffer holds the
    // register's bytes, little-endian, or a zero-terminated text.
    typedef AccessFuncResult (*AccessFunc)(void* user, uint32_t accessKey, void* buffer, int8_t doSideEffects);

    struct AccessFunctionPair
    {
        void* user = nullptr;
        AccessFunc function = nullptr;

        bool empty() const { return !user && !function; }
    };

    QEDIInterface(const char* name, kq::ComponentBase* owner);
    ~QEDIInterface() override;

    // What registers read and write through by default; the component
    // overrides them. The base versions do nothing and return 0.
    virtual AccessFuncResult readRegister(uint32_t accessKey, void* buffer, int8_t doSideEffects);
    virtual AccessFuncResult writeRegister(uint32_t accessKey, void* buffer, int8_t doSideEffects);

    AccessFuncResult RegisterRead(uint32_t id, uint64_t* words, int8_t doSideEffects) override;
    AccessFuncResult RegisterReadString(uint32_t id, std::string& text, int8_t doSideEffects) override;
    AccessFuncResult RegisterWrite(uint32_t id, uint64_t* words, int8_t doSideEffects) override;
    AccessFuncResult RegisterWriteString(uint32_t id, const std::string& text, int8_t doSideEffects) override;

    // Applies to the registers added afterwards; an empty pair keeps the
    // current one.
    void setRegisterGroup(const char* groupName, AccessFunctionPair read, AccessFunctionPair write,
                          uint8_t groupFlag = 0);
    void setRegisterGroup(const std::string& groupName, AccessFunctionPair read, AccessFunctionPair write,
                          uint8_t groupFlag = 0);

    // Top-level registers; each returns its index, which is also its register id.
    uint32_t addRegister(const char* name, uint32_t accessKey, uint32_t bitsWide, const char* description,
                         uint32_t attribute, bool hasSideEffects, uint32_t display, int32_t dwarfIndex);
    uint32_t addRegister(const std::string& name, uint32_t accessKey, uint32_t bitsWide, const char* description,
                         uint32_t attribute, bool hasSideEffects, uint32_t display, int32_t dwarfIndex);
    uint32_t addRegister(const char* name, uint32_t accessKey, uint32_t bitsWide, const char* description,
                         uint32_t attribute, int32_t dwarfIndex, bool hasSideEffects, uint32_t display);
    uint32_t addRegister(const std::string& name, uint32_t accessKey, uint32_t bitsWide, const char* description,
                         uint32_t attribute, int32_t dwarfIndex, bool hasSideEffects, uint32_t display);
    uint32_t addFloatRegister(const char* name, uint32_t accessKey, uint32_t bitsWide, const char* description,
                              uint32_t attribute, bool hasSideEffects);
    uint32_t addStringRegister(const char* name, uint32_t accessKey, uint32_t bitsWide, const char* description,
                               uint32_t attribute, bool hasSideEffects);
    uint32_t addStringRegister(const char* name, uint32_t accessKey, uint32_t bitsWide, const char* description,
                               uint32_t unused, uint32_t attribute, bool hasSideEffects);
    // symbolList: names separated by ",", taken as they stand.
    uint32_t addSymbolicRegister(const char* name, uint32_t accessKey, uint32_t bitsWide, const char* description,
                                 const char* symbolList, uint32_t attribute, bool hasSideEffects, int32_t dwarfIndex);

    // Members of the compound register made by the last top-level add; a
    // top-level register must have been added first.
    void addCompoundMember(const char* name, uint32_t lsbOffset, uint32_t bitsWide, const char* description,
                           bool hasSideEffects, uint32_t display);
    void addCompoundMember(const std::string& name, uint32_t lsbOffset, uint32_t bitsWide, const char* description,
                           bool hasSideEffects, uint32_t display);
    void addSymbolicRegister(const char* name, uint32_t lsbOffset, uint32_t bitsWide, const char* description,
                             const char* symbolList, bool hasSideEffects);

    // Empty when the index names no register.
    std::string getRegisterName(uint32_t index) const;
    // Serves the described parameters from the instance's values.
    void initParameters(const eslapi::QEDIParameterInfo_t* infos, uint32_t count, const kq::Params& params);

private:
    struct Entry
    {
        AccessFunctionPair read;
        AccessFunctionPair write;
        uint32_t accessKey = 0;
        std::string group;
        std::string name;
        std::string description;
        uint32_t index = 0;
        std::vector<std::string> symbols;
        std::vector<const char*> symbolNames;
    };

    Entry& newEntry(const char* name, const char* description, uint32_t accessKey, const char* symbolList);
    uint32_t addTopLevel(Entry& entry, uint32_t bitsWide, uint32_t display, uint32_t attribute, bool hasSideEffects,
                         int32_t dwarfIndex, const char* fpFormat, bool withAccess);
    void addMember(const char* name, uint32_t lsbOffset, uint32_t bitsWide, const char* description,
                   bool hasSideEffects, uint32_t display, const char* symbolList);
    const Entry* entryAt(uint32_t id) const;

    static AccessFuncResult readThroughEntry(void* view, void* variable, uint8_t* buffer, int8_t doSideEffects);
    static AccessFuncResult writeThroughEntry(void* view, void* variable, uint8_t* buffer, int8_t doSideEffects);
    static AccessFuncResult callReadRegister(void* view, uint32_t accessKey, void* buffer, int8_t doSideEffects);
    static AccessFuncResult callWriteRegister(void* view, uint32_t accessKey, void* buffer, int8_t doSideEffects);

    // Owned one by one: the base keeps pointers to their texts.
    std::vector<std::unique_ptr<Entry>> entries;
    std::string currentGroup;
    Entry* lastRegister = nullptr;
    AccessFunctionPair currentRead;
    AccessFunctionPair currentWrite;
    uint8_t currentGroupFlag = 0;
};

} // namespace qn
