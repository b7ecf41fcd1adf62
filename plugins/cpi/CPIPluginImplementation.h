// The CPI interface that the core model obtains from the CPI-per-class
// plug-in, and the per-core handler it hands out: ComputeCpi looks an opcode
// up in the profile chosen when the handler was made.
#pragma once

#include "plugins/cpi/ProfileStore.h"

#include "Framework/Core/eslapi/AnalysisPluginInterfaces.h"

namespace CPIPerClass {

class HandlerImplementation : public kq::CpiPluginHandlerInterface
{
public:
    explicit HandlerImplementation(const CorePerformanceProfile& profile) : profile(profile) {}
    double ComputeCpi(uint32_t opcode, int codeType) override;

private:
    const CorePerformanceProfile& profile;
};

class PluginImplementation : public CPIPluginInterface
{
public:
    explicit PluginImplementation(ProfileStore& store) : store(store) {}

    bool LoadCpiFile(const char* path) override;
    kq::CpiPluginHandlerInterface* CreateHandler(const char* instanceName, const char* typeName) override;
    void DestroyHandler(kq::CpiPluginHandlerInterface* handler) override { delete handler; }

private:
    ProfileStore& store;
};

} // namespace CPIPerClass
