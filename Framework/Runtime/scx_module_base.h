// The bases of the platform's one SystemC module: it forwards SystemC's four
// elaboration and simulation callbacks to the engine's phases and owns the
// exported subsystem that holds the platform's component hierarchy.
#pragma once

#include <map>
#include <string>

namespace kq {
class ComponentFactory;
class Port;
} // namespace kq

namespace scx {

class ExportedVirtualSubsystem;

class scx_module_base
{
public:
    explicit scx_module_base(const std::string& name) : moduleName(name) {}

    void before_end_of_elaboration();
    void end_of_elaboration();
    void start_of_simulation();
    void end_of_simulation();

    const std::string& getModuleName() const { return moduleName; }

private:
    std::string moduleName;
};

class scx_evs_base : public scx_module_base
{
public:
    // Creates the exported subsystem, which registers with the engine.
    scx_evs_base(const std::string& name, kq::ComponentFactory* factory);
    virtual ~scx_evs_base();
    scx_evs_base(const scx_evs_base&) = delete;
    scx_evs_base& operator=(const scx_evs_base&) = delete;

    ExportedVirtualSubsystem* getSubsystem() { return subsystem; }

    // For SystemC-side users of the platform.
    kq::Port* findPort(const std::string& name);
    kq::Port* findPort(const std::string& name, int index);
    bool getParameter(const std::string& name, std::string& value);
    std::map<std::string, std::string> getParameters();
    bool setParameter(const std::string& name, const std::string& value);
    void loadApplication(const std::string& instance, const std::string& file);
    void loadData(const std::string& instance, const std::string& file, const std::string& address);
    bool publishPort(const std::string& name, kq::Port* port);
    bool publishPort(const std::string& name, kq::Port* port, int index);

private:
    ExportedVirtualSubsystem* subsystem;
};

} // namespace scx
