// A CPI plug-in built on its own, as a third party would: every instruction
// costs the CPI its parameter "cpi" gives, read as it is written, so that a
// test can hand the core what no CPI file may give it: nothing, a negative
// number or not a number at all.
#include "plugins/framework/GenericPlugin.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

class Handler : public kq::CpiPluginHandlerInterface
{
public:
    explicit Handler(double cpi) : cpi(cpi) {}
    double ComputeCpi(uint32_t, int) override { return cpi; }

private:
    double cpi;
};

class Interface : public CPIPluginInterface
{
public:
    explicit Interface(double cpi) : cpi(cpi) {}
    bool LoadCpiFile(const char*) override { return false; }
    kq::CpiPluginHandlerInterface* CreateHandler(const char*, const char*) override { return new Handler(cpi); }
    void DestroyHandler(kq::CpiPluginHandlerInterface* handler) override { delete handler; }

private:
    double cpi;
};

class Plugin : public kq::FactoryPlugin<CPIPluginInterface>
{
public:
    Plugin(const char* name, uint32_t count, const eslapi::QEDIParameterValue_t* values)
        : FactoryPlugin<CPIPluginInterface>(name)
    {
        for (uint32_t i = 0; i < count; ++i)
            if (values[i].parameterID == 0)
                cpi = std::strtod(values[i].stringValue, nullptr);
    }

    CPIPluginInterface* create() override { return new Interface(cpi); }

    static std::vector<eslapi::QEDIParameterInfo_t> parameterInfos()
    {
        return {{0, "cpi", eslapi::QEDI_PARAM_STRING, "cycles of every instruction", 0, 0, 0, 0, "0"}};
    }
    static const char* type() { return "CPI"; }

private:
    double cpi = 0;
};

} // namespace

extern "C" __attribute__((visibility("default"))) eslapi::CAInterface* GetCAInterface()
{
    return kq::GenericPluginFactory<Plugin>::instance();
}
