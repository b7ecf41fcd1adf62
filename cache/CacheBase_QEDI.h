// The debug view of a cache component: the component's trace sources and,
// for the interconnect, the registers of its register file, read and written
// as debug accesses of that file.
#pragma once

#include "Framework/Core/Debug/QEDIInterface.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pv {

class CacheBase_QEDI : public qn::QEDIInterface
{
public:
    // The debug view's identifier of the register at index i of a register
    // list is kRegisterKeyBase + i.
    static constexpr uint32_t kRegisterKeyBase = 0x34000000;

    // One element of a component's register list: a register, or the head
    // of a group when its width is 0.
    struct register_description_t
    {
        uint32_t offset = 0xFFFFFFFF;
        std::string name;
        std::string description;
        uint8_t debugNonSecure = 0;
        uint8_t width = 0;
        // 1 read-only, 2 write-only, 3 read-write.
        uint8_t access = 1;
    };

    class register_file_if
    {
    public:
        virtual ~register_file_if() {}
        // Debug accesses of one listed register; false when it cannot be.
        virtual bool debugRegisterRead(uint32_t index, uint64_t& value) = 0;
        virtual bool debugRegisterWrite(uint32_t index, uint64_t value) = 0;
    };

    explicit CacheBase_QEDI(const std::string& componentName);

    // Lists the registers in groups, as the list orders them.
    void addRegisterFile(const std::vector<register_description_t>& list, register_file_if* file);

    AccessFuncResult readRegister(uint32_t accessKey, void* buffer, int8_t doSideEffects) override;
    AccessFuncResult writeRegister(uint32_t accessKey, void* buffer, int8_t doSideEffects) override;

private:
    std::vector<register_description_t> registers;
    register_file_if* registerFile = nullptr;
};

} // namespace pv
