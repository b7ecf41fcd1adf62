#include "Framework/Runtime/PlatformMain.h"

#include "Framework/Core/Components/Connectable.h"
#include "Framework/Core/Os/HostOs.h"
#include "Framework/Core/Support/EnvironmentVariables.h"
#include "Framework/Core/Support/SimulationSingletons.h"
#include "Framework/Core/Support/SingletonRegistry.h"
#include "Framework/Core/Support/scx_report_handler.h"
#include "Framework/Runtime/CommandLineConfiguration.h"
#include "Framework/Runtime/ConsoleControl.h"
#include "Framework/Runtime/ExportedVirtualSubsystem.h"
#include "Framework/Runtime/SimulationEngine.h"
#include "Framework/Runtime/scx.h"
#include "Framework/Runtime/scx_module_base.h"
#include "Framework/Runtime/scx_simcontroller.h"

#include <systemc>
#include <tlm>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace scx {

namespace {

// The help of the options taken out of the command line before it is
// parsed, printed after the option list.
const char* const prescannedHelp =
    "-Q, --quantum N            Number of ticks to simulate per quantum (default to 10000)\n"
    "-M, --min-sync-latency N   Number of ticks to simulate before synchronizing. Events occurring\n"
    "                           at a higher frequency than this are missed\n"
    "                           (default to 100)\n"
    "    --log FILE             Log all SystemC reports into given FILE\n"
    "    --version              Print version info\n";

// SystemC prints its copyright banner before it calls sc_main unless the
// environment says not to; the program's static start-up comes first.
const bool systemcBannerOff = setenv("SYSTEMC_DISABLE_COPYRIGHT_MESSAGE", "1", 1) == 0;

// One command-line tick is 10 ns.
const double ticksPerSecond = 1e8;

struct Prescan
{
    double quantum = 10000;
    double latency = 100;
    bool version = false;
};

// A quantum or latency: a whole number of ticks from 0 to the largest a
// SystemC time and the scheduler's 32-bit tick counts hold. Anything else ends
// the program: read as a number, it would become another quantum than asked.
bool ticksValue(const char* text, double& ticks)
{
    if (!std::isdigit(static_cast<unsigned char>(*text)))
        return false;
    char* end = nullptr;
    errno = 0;
    unsigned long long value = std::strtoull(text, &end, 10);
    if (*end != '\0' || errno != 0 || value > 2147483647u)
        return false;
    ticks = double(value);
    return true;
}

// Whether the argument is the option, bare or with "=value".
bool matches(const char* argument, const char* option)
{
    size_t length = std::strlen(option);
    return std::strncmp(argument, option, length) == 0 && (argument[length] == '\0' || argument[length] == '=');
}

// Takes the quantum, latency, log-file and version options out of the
// command line; the other arguments keep their order.
Prescan prescan(int& argc, char** argv)
{
    Prescan result;
    std::vector<char*> kept{argv[0]};
    for (int i = 1; i < argc; ++i) {
        char* argument = argv[i];
        if (std::strcmp(argument, "--version") == 0) {
            BKEnvironmentVariables::unset_env("BK_SCX_DISABLE_BANNER");
            result.version = true;
            continue;
        }
        enum { NONE, QUANTUM, LATENCY, LOG } kind = NONE;
        if (matches(argument, "-Q") || matches(argument, "--quantum"))
            kind = QUANTUM;
        else if (matches(argument, "-M") || matches(argument, "--min-sync-latency"))
            kind = LATENCY;
        else if (matches(argument, "--log"))
            kind = LOG;
        if (kind == NONE) {
            kept.push_back(argument);
            continue;
        }
        const char* equals = std::strchr(argument, '=');
        const char* value = nullptr;
        if (equals) {
            value = equals + 1;
        } else if (i + 1 < argc) {
            value = argv[++i];
        } else {
            std::fprintf(stderr, "%s: option '%s' requires an argument\n", argv[0], argument);
            std::exit(1);
        }
        if (kind == QUANTUM || kind == LATENCY) {
            if (!ticksValue(value, kind == QUANTUM ? result.quantum : result.latency)) {
                std::fprintf(stderr,
                             "%s: option '%s': invalid value '%s' (a whole number of ticks of 10 ns, from 0 to "
                             "2147483647)\n",
                             argv[0], argument, value);
                std::exit(1);
            }
        } else {
            if (!scx_open_report_log(value)) {
                std::fprintf(stderr, "%s: option '%s': cannot open file for writing '%s'\n", argv[0], argument, value);
                std::exit(1);
            }
            sc_core::sc_report_handler::suppress(sc_core::SC_DISPLAY);
        }
    }
    for (size_t k = 0; k < kept.size(); ++k)
        argv[k] = kept[k];
    for (int k = int(kept.size()); k < argc; ++k)
        argv[k] = nullptr;
    argc = int(kept.size());
    return result;
}

} // namespace

int scx_platform_main(int argc, char** argv, const char* platformName, const PlatformModuleMaker& makeModule)
{
    BKEnvironmentVariables::set_env_nonempty("BK_SCX_DISABLE_BANNER", "1");
    sc_core::sc_report_handler::force(sc_core::SC_DISPLAY);
    // Errors are reported and the caller goes on; they do not unwind.
    sc_core::sc_report_handler::set_actions(sc_core::SC_ERROR,
                                            sc_core::SC_LOG | sc_core::SC_DISPLAY | sc_core::SC_CACHE_REPORT);
    if (!BKEnvironmentVariables::is_env_present("QUARN_DISABLE_TA"))
        BKEnvironmentVariables::set_env_nonempty("QUARN_DISABLE_TA", "1");
    Prescan options = prescan(argc, argv);

    scx_initialize(platformName, scx_default_simcontroller());
    scx_set_single_evs();
    bool failed = false;
    {
        std::unique_ptr<scx_evs_base> module = makeModule(platformName);
        scx_configure_from_args(argc, argv, prescannedHelp, true);
        tlm::tlm_global_quantum::instance().set(sc_core::sc_time(options.quantum / ticksPerSecond, sc_core::SC_SEC));
        scx_set_minimum_sync_latency(options.latency / ticksPerSecond);
        // A console event while the command line was applied has ended the
        // run before it started; the kernel, stopped already, must not start.
        if (!options.version && !getSimulationEngine()->isShutdownRequested())
            sc_core::sc_start();
        failed = getSimulationEngine()->hasRunFailed();
        kq::os::keepHeapUntilExit();
        kq::keepLinksUntilExit();
        ExportedVirtualSubsystem::keepHierarchiesUntilExit();
    }
    scx_console_destroy_engine();
    if (failed || scx_report_log_failed())
        return 1;
    // A target that ended the run through semihosting gives its status.
    const TargetExitStatusHolder* target = kq::Singleton<TargetExitStatusHolder>::get();
    return target->set ? target->status : 0;
}

} // namespace scx
