// The program's user entry, shared by every platform program: the platform's
// own sc_main passes its name and the maker of its SystemC module.
#pragma once

#include <functional>
#include <memory>

namespace scx {

class scx_evs_base;

// Makes the platform's SystemC module under the given module name.
typedef std::function<std::unique_ptr<scx_evs_base>(const char* moduleName)> PlatformModuleMaker;

// Prepares the environment, takes the quantum, latency, log-file and version
// options out of the command line, creates the controller, the engine and
// the platform's module, applies the command line and runs the simulation.
// The program's exit status.
int scx_platform_main(int argc, char** argv, const char* platformName, const PlatformModuleMaker& makeModule);

} // namespace scx
