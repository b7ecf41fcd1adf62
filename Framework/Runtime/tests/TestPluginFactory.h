// The revision-0 factory of a plug-in that tests build on their own: it
// publishes a fixed parameter table and makes instances of one class, whose
// constructor takes (instance name, count, values).
#pragma once

#include "Framework/Core/eslapi/PluginInterface.h"

#include <cstring>

namespace rt_test {

template <class Instance, uint32_t Count>
class TestPluginFactory : public XTV::v0::PluginFactory
{
public:
    explicit TestPluginFactory(const eslapi::QEDIParameterInfo_t (&parameters)[Count]) : parameters(parameters) {}

    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override
    {
        if (!ifName || minRev > 0 ||
            (std::strcmp(ifName, IFNAME()) != 0 && std::strcmp(ifName, eslapi::CAInterface::IFNAME()) != 0))
            return nullptr;
        if (actualRev)
            *actualRev = 0;
        return this;
    }
    uint32_t GetNumberOfParameters() override { return Count; }
    eslapi::QEDIReturn_t GetParameterInfos(eslapi::QEDIParameterInfo_t* infos) override
    {
        for (uint32_t i = 0; i < Count; ++i)
            infos[i] = parameters[i];
        return eslapi::QEDI_STATUS_OK;
    }
    eslapi::CAInterface* Instantiate(const char* instanceName, uint32_t count,
                                     eslapi::QEDIParameterValue_t* values) override
    {
        return new Instance(instanceName, count, values);
    }
    void Release() override {}

private:
    const eslapi::QEDIParameterInfo_t (&parameters)[Count];
};

} // namespace rt_test
