#include "cache/CacheBase_QEDI.h"

#include <cstring>

namespace pv {

CacheBase_QEDI::CacheBase_QEDI(const std::string& componentName) : qn::QEDIInterface("CacheBase", nullptr)
{
    eslapi::copyQEDIText(getTargetFeatures().targetName, componentName.c_str());
}

void CacheBase_QEDI::addRegisterFile(const std::vector<register_description_t>& list, register_file_if* file)
{
    registers = list;
    registerFile = file;
    bool grouped = false;
    for (uint32_t index = 0; index < registers.size(); ++index) {
        const register_description_t& record = registers[index];
        if (record.width == 0) {
            setRegisterGroup(record.name, AccessFunctionPair(), AccessFunctionPair());
            grouped = true;
            continue;
        }
        if (!grouped) {
            setRegisterGroup("Default", AccessFunctionPair(), AccessFunctionPair());
            grouped = true;
        }
        uint32_t attribute = record.access == 2   ? eslapi::QEDI_REG_WRITE_ONLY
                             : record.access == 3 ? eslapi::QEDI_REG_READ_WRITE
                                                  : eslapi::QEDI_REG_READ_ONLY;
        addRegister(record.name, kRegisterKeyBase | index, record.width * 8u, record.description.c_str(), attribute,
                    false, eslapi::QEDI_REGTYPE_HEX, -1);
    }
}

CacheBase_QEDI::AccessFuncResult CacheBase_QEDI::readRegister(uint32_t accessKey, void* buffer, int8_t)
{
    uint32_t index = accessKey - kRegisterKeyBase;
    uint64_t value = 0;
    if (index >= registers.size() || !registerFile || !registerFile->debugRegisterRead(index, value))
        return eslapi::QEDI_STATUS_IllegalArgument;
    std::memcpy(buffer, &value, registers[index].width);
    return eslapi::QEDI_STATUS_OK;
}

CacheBase_QEDI::AccessFuncResult CacheBase_QEDI::writeRegister(uint32_t accessKey, void* buffer, int8_t)
{
    uint32_t index = accessKey - kRegisterKeyBase;
    if (index >= registers.size() || !registerFile)
        return eslapi::QEDI_STATUS_IllegalArgument;
    uint64_t value = 0;
    std::memcpy(&value, buffer, registers[index].width);
    return registerFile->debugRegisterWrite(index, value) ? eslapi::QEDI_STATUS_OK
                                                          : eslapi::QEDI_STATUS_IllegalArgument;
}

} // namespace pv
