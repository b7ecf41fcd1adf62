// The frame of the built-in analysis plug-ins. A GenericPlugin is a plug-in
// instance that takes the simulation's component registry when it is
// registered; a FactoryPlugin hands a factory of its interface to the core
// model's component of that interface's name; a GenericPluginFactory
// describes a plug-in's parameters and makes its instances.
#pragma once

#include "Framework/Core/eslapi/AnalysisPluginInterfaces.h"
#include "Framework/Core/eslapi/ComponentRegistry.h"
#include "Framework/Core/eslapi/PluginInterface.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace kq {

template <class Registry>
class GenericPlugin : public XTV::v0::PluginInstance
{
public:
    explicit GenericPlugin(const std::string& name) : name(name) {}

    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override
    {
        if (minRev != 0 || (std::strcmp(ifName, XTV::v0::PluginInstance::IFNAME()) != 0 &&
                            std::strcmp(ifName, eslapi::CAInterface::IFNAME()) != 0))
            return nullptr;
        if (actualRev)
            *actualRev = 0;
        return this;
    }

    eslapi::QEDIReturn_t RegisterSimulation(eslapi::CAInterface* simulationInterface) override
    {
        if (!simulationInterface) {
            report("NULL CAInterface simulation pointer registered");
            return eslapi::QEDI_STATUS_IllegalArgument;
        }
        simulation = simulationInterface;
        componentRegistry = static_cast<Registry*>(simulation->ObtainInterface(Registry::IFNAME(), 0, nullptr));
        if (!componentRegistry) {
            report("Required simulation interface is not available");
            return eslapi::QEDI_STATUS_IllegalArgument;
        }
        return registerFactory() ? eslapi::QEDI_STATUS_OK : eslapi::QEDI_STATUS_GeneralError;
    }

    void Release() override { delete this; }
    const char* GetName() const override { return name.c_str(); }

    virtual bool registerFactory() = 0;

protected:
    void report(const std::string& message) const
    {
        std::fprintf(stderr, "%s: ERROR - %s\n", name.c_str(), message.c_str());
    }

    std::string name;
    eslapi::CAInterface* simulation = nullptr;
    Registry* componentRegistry = nullptr;
};

// I names the interface (I::IFNAME()) and the core model's component.
template <class I>
class FactoryPlugin : public GenericPlugin<ComponentRegistry>, public FactoryPluginInterface<I>::Factory
{
public:
    using GenericPlugin<ComponentRegistry>::GenericPlugin;

    bool registerFactory() override
    {
        eslapi::CAInterface* component = componentRegistry->findComponent(I::IFNAME());
        // No user of this plug-in in the simulation.
        if (!component)
            return true;
        auto* registration = static_cast<typename FactoryPluginInterface<I>::Registration*>(
            component->ObtainInterface(I::IFNAME(), 0, nullptr));
        if (!registration) {
            report(std::string("Simulation ") + I::IFNAME() + " is not compatible");
            return false;
        }
        if (!registration->registerFactory(this, kAnalysisPluginVersion[0], kAnalysisPluginVersion[1],
                                           kAnalysisPluginVersion[2])) {
            report(std::string("Failed to register factory through ") + I::IFNAME());
            return false;
        }
        return true;
    }
};

// P declares its parameters (static parameterInfos()), its type text
// (static type()) and a constructor (instance name, count, values).
template <class P>
class GenericPluginFactory : public XTV::v1::PluginFactory
{
public:
    GenericPluginFactory() : parameterInfos(P::parameterInfos()) {}

    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override
    {
        eslapi::if_rev_t revision;
        if (std::strcmp(ifName, XTV::v1::PluginFactory::IFNAME()) == 0 && minRev <= 1)
            revision = 1;
        else if (std::strcmp(ifName, eslapi::CAInterface::IFNAME()) == 0 && minRev == 0)
            revision = 0;
        else
            return nullptr;
        if (actualRev)
            *actualRev = revision;
        return this;
    }

    uint32_t GetNumberOfParameters() override { return uint32_t(parameterInfos.size()); }

    eslapi::QEDIReturn_t GetParameterInfos(eslapi::QEDIParameterInfo_t* infos) override
    {
        if (!infos)
            return eslapi::QEDI_STATUS_IllegalArgument;
        std::copy(parameterInfos.begin(), parameterInfos.end(), infos);
        return eslapi::QEDI_STATUS_OK;
    }

    eslapi::CAInterface* Instantiate(const char* instanceName, uint32_t count,
                                     eslapi::QEDIParameterValue_t* values) override
    {
        return static_cast<XTV::v0::PluginInstance*>(new P(instanceName ? instanceName : "", count, values));
    }

    void Release() override {}
    const char* GetType() override { return P::type(); }

    // The process-wide factory of P.
    static eslapi::CAInterface* instance()
    {
        static GenericPluginFactory factory;
        return &factory;
    }

private:
    std::vector<eslapi::QEDIParameterInfo_t> parameterInfos;
};

} // namespace kq
