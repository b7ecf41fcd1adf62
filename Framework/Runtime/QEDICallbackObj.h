// The callback object the engine registers with every debug target: it
// traces the target's mode changes and resets and leaves the target again
// when it goes.
#pragma once

#include "Framework/Core/eslapi/CAInterfaceRegistry.h"
#include "Framework/Core/eslapi/QEDI.h"

#include <string>

namespace scx {

class SimulationEngine;

class QEDICallbackObj : public eslapi::QEDICallbackObj
{
public:
    QEDICallbackObj(SimulationEngine* engine, eslapi::QEDI* qedi, const std::string& instanceName);
    // Removes itself from the target while the target is still registered.
    ~QEDICallbackObj() override;
    QEDICallbackObj(const QEDICallbackObj&) = delete;
    QEDICallbackObj& operator=(const QEDICallbackObj&) = delete;

    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override;
    uint32_t appliOpen(const char*, const char*) override { return 0; }
    void appliInput(uint32_t, uint32_t, uint32_t*, char*) override {}
    uint32_t appliOutput(uint32_t, uint32_t, uint32_t*, const char*) override { return 0; }
    uint32_t appliClose(uint32_t) override { return 0; }
    void doString(const char*) override {}
    void modeChange(uint32_t newMode, uint32_t bptNumber) override;
    void reset(uint32_t resetLevel) override;
    void cycleTick() override {}
    void killInterface() override {}
    uint32_t bypass(uint32_t, const char*, uint32_t, char*) override { return 0; }
    uint32_t lookupSymbol(uint32_t, const char*, uint32_t, char*) override { return 0; }
    void refresh(uint32_t) override {}

private:
    SimulationEngine* engine;
    eslapi::QEDI* qedi;
    std::string instanceName;
    eslapi::CAInterfaceRegistry registry;
};

} // namespace scx
