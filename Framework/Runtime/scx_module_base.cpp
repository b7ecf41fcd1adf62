#include "Framework/Runtime/scx_module_base.h"

#include "Framework/Core/Components/NullPort.h"
#include "Framework/Core/Support/SingletonRegistry.h"
#include "Framework/Core/Support/scx_report_handler_if.h"
#include "Framework/Runtime/ExportedVirtualSubsystem.h"
#include "Framework/Runtime/SimulationEngine.h"

namespace scx {

namespace {

void trace(const char* callback, const std::string& name)
{
    scx_current_report_handler().info(500, "scx_module_base", "Framework/Runtime/scx_module_base", __LINE__,
                                      "%s('%s')", callback, name.c_str());
}

} // namespace

void scx_module_base::before_end_of_elaboration()
{
    trace("before_end_of_elaboration", moduleName);
    getSimulationEngine()->connect();
}

void scx_module_base::end_of_elaboration()
{
    trace("end_of_elaboration", moduleName);
    getSimulationEngine()->init();
}

void scx_module_base::start_of_simulation()
{
    trace("start_of_simulation", moduleName);
    getSimulationEngine()->reset();
}

void scx_module_base::end_of_simulation()
{
    trace("end_of_simulation", moduleName);
    getSimulationEngine()->end();
}

scx_evs_base::scx_evs_base(const std::string& name, kq::ComponentFactory* factory)
    : scx_module_base(name), subsystem(new ExportedVirtualSubsystem(name, factory))
{
}

scx_evs_base::~scx_evs_base()
{
    delete subsystem;
}

kq::Port* scx_evs_base::findPort(const std::string& name)
{
    kq::ComponentBase* top = subsystem ? subsystem->getTopComponent() : nullptr;
    return top ? top->findPort(name) : kq::Singleton<kq::NullPort>::get();
}

kq::Port* scx_evs_base::findPort(const std::string& name, int index)
{
    kq::ComponentBase* top = subsystem ? subsystem->getTopComponent() : nullptr;
    return top ? top->findPort(name, index) : kq::Singleton<kq::NullPort>::get();
}

bool scx_evs_base::getParameter(const std::string& name, std::string& value)
{
    return subsystem && subsystem->getParameter(name, value);
}

std::map<std::string, std::string> scx_evs_base::getParameters()
{
    return subsystem ? subsystem->getParameters() : std::map<std::string, std::string>();
}

bool scx_evs_base::setParameter(const std::string& name, const std::string& value)
{
    return subsystem && subsystem->setParameter(name, value);
}

void scx_evs_base::loadApplication(const std::string& instance, const std::string& file)
{
    if (subsystem)
        subsystem->loadApplication(instance, file);
}

void scx_evs_base::loadData(const std::string& instance, const std::string& file, const std::string& address)
{
    if (subsystem)
        subsystem->loadData(instance, file, address);
}

bool scx_evs_base::publishPort(const std::string& name, kq::Port* port)
{
    return subsystem && subsystem->publishPeerPort(name, port);
}

bool scx_evs_base::publishPort(const std::string& name, kq::Port* port, int index)
{
    return subsystem && subsystem->publishPeerPort(name, index, port);
}

} // namespace scx
