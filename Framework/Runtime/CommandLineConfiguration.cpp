#include "Framework/Runtime/CommandLineConfiguration.h"

#include "Framework/Core/Support/EnvironmentVariables.h"
#include "Framework/Core/Support/InputFile.h"
#include "Framework/Core/Support/LibraryLoading.h"
#include "Framework/Runtime/CommandLineOptions.h"
#include "Framework/Runtime/ConsoleControl.h"
#include "Framework/Runtime/SimulationEngine.h"
#include "Framework/Runtime/TextHelpers.h"
#include "Framework/Runtime/TracePluginManager.h"
#include "Framework/Runtime/scx.h"

#include <sys/stat.h>

#include <systemc>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace scx {

namespace {

struct Application
{
    std::string instance;
    std::string file;
};

struct DataRequest
{
    std::string instance;
    std::string file;
    std::string address;
};

// What the options ask for, collected while they are read.
struct Settings
{
    std::vector<Application> applications;
    std::vector<std::string> applicationsForAll;
    std::vector<DataRequest> data;
    std::vector<std::pair<std::string, std::string>> dataForAll;
    std::vector<std::string> plugins;
    std::vector<std::string> configFiles;
    std::vector<std::pair<std::string, std::string>> parameters;
    std::string output;
    std::string restoreDirectory;
    std::string saveDirectory;
    double cpuLimit = -1;
    double timeLimit = -1;
    uint64_t cycleLimit = 0;
    double simLimit = 0;
    uint64_t historyInterval = 20000000;
    uint64_t historyLimitMiB = 512;
    uint32_t vessaLogLevel = 0;
    bool anyApplicationOption = false;
    bool listInstances = false;
    bool listParams = false;
    bool listRegs = false;
    bool checkRegs = false;
    bool listMemory = false;
    bool stat = false;
    bool qediServer = false;
    bool vessaServer = false;
    bool gdbServer = false;
    uint32_t gdbPort = 0;
    bool qediLog = false;
    bool run = false;
    bool printPortNumber = false;
    bool allowDebugPlugin = false;
    bool shutdownOnRelease = false;
    bool history = false;
    bool noHistory = false;
    bool console = false;
};

std::string programName;
std::vector<std::string> consoleParameters;

// The program name and the message on standard error; status 1.
[[noreturn]] void fail(const std::string& message)
{
    std::cerr << programName << message << std::flush;
    std::exit(1);
}

// Why the path is no directory, or empty when it is one.
std::string notADirectory(const std::string& path)
{
    struct stat status;
    if (stat(path.c_str(), &status) != 0)
        return std::strerror(errno);
    return S_ISDIR(status.st_mode) ? std::string() : std::strerror(ENOTDIR);
}

// The file can be read as input of its kind, or the program ends with
// `missing` when it cannot be opened, or with `what` and the reason.
void requireInput(const std::string& file, uint64_t maxBytes, const std::string& missing, const std::string& what)
{
    kq::InputFile input(file, maxBytes);
    if (input.problem().empty())
        return;
    fail(input.problem() == "cannot be opened" ? missing : what + " " + input.problem() + "\n");
}

// A whole number with the base prefixes of _strtoui64; false for an empty
// text or one with trailing characters.
bool parseUnsigned(const std::string& text, int base, uint64_t& value)
{
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    value = std::strtoull(text.c_str(), &end, base);
    return *end == '\0' && errno == 0;
}

// An option's value that cannot be read: what the option takes, and an
// example of it.
[[noreturn]] void invalidValue(const char* option, const char* takes, const char* example)
{
    fail(std::string(": ") + option + ": invalid value. Give " + takes + ": " + option + " " + example + "\n");
}

// A limit in seconds (of the kind `what`): a finite number, not negative.
double limitValue(const char* option, const char* what, const std::string& text)
{
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(value) || value < 0)
        invalidValue(option, (std::string("seconds of ") + what + ", a number from 0 up").c_str(), "2.5");
    return value;
}

// A whole number from `least` to `most`, in decimal.
uint64_t countValue(const char* option, const char* what, uint64_t least, uint64_t most, const char* example,
                    const std::string& text)
{
    uint64_t value = 0;
    if (text.find('-') != std::string::npos || !parseUnsigned(text, 10, value) || value < least || value > most)
        invalidValue(option, what, example);
    return value;
}

// "[INST=]rest": the instance before the first "=", or the default.
std::pair<std::string, std::string> splitInstance(const std::string& spec, const std::string& defaultInstance)
{
    size_t equals = spec.find('=');
    if (equals == std::string::npos)
        return {defaultInstance, spec};
    return {spec.substr(0, equals), spec.substr(equals + 1)};
}

void handleData(Settings& settings, const std::string& spec)
{
    auto parts = splitInstance(spec, "*");
    size_t at = parts.second.find('@');
    std::string address = at == std::string::npos ? std::string() : parts.second.substr(at + 1);
    size_t colon = address.find(':');
    if (address.empty() || (colon != std::string::npos && colon + 1 == address.size()))
        fail(": --data: no address value is given.\n");
    std::string addressNumber = colon == std::string::npos ? address : address.substr(colon + 1);
    const char* end = nullptr;
    kq::parseInteger(addressNumber.c_str(), &end, 0);
    if (!end || *end != '\0' || end == addressNumber.c_str())
        fail(": --data: invalid address value " + addressNumber + "\n");
    std::string file = parts.second.substr(0, at);
    if (parts.first.empty() || parts.first == "*" || parts.first == "*.*")
        settings.dataForAll.emplace_back(file, address);
    else
        settings.data.push_back({parts.first, file, address});
}

void handleDump(const std::string& spec)
{
    auto parts = splitInstance(spec, "");
    size_t at = parts.second.find('@');
    if (at == std::string::npos || at + 1 == parts.second.size())
        fail(": --dump: no address and size is given\n");
    std::string file = parts.second.substr(0, at);
    std::string location = parts.second.substr(at + 1);
    std::string memorySpace;
    size_t colon = location.find(':');
    if (colon != std::string::npos) {
        memorySpace = location.substr(0, colon);
        location = location.substr(colon + 1);
    }
    if (location.empty())
        fail(": --dump: no address value is given\n");
    size_t comma = location.find(',');
    if (comma == std::string::npos)
        fail(": --dump: no size value is given\n");
    uint64_t address = 0;
    uint64_t size = 0;
    std::string addressText = location.substr(0, comma);
    std::string sizeText = location.substr(comma + 1);
    if (!parseUnsigned(addressText, 0, address))
        fail(": --dump: invalid address value " + addressText + "\n");
    if (!parseUnsigned(sizeText, 0, size))
        fail(": --dump: invalid size value " + sizeText + "\n");
    getSimulationEngine()->addMemoryDump(parts.first, file, memorySpace, address, size);
}

void handleStart(const std::string& spec)
{
    auto parts = splitInstance(spec, "");
    uint64_t address = 0;
    if (!parseUnsigned(parts.second, 0, address))
        fail(": --start: invalid address value " + parts.second + "\n");
    scx_set_start_address(parts.first, address);
}

void handleBreak(const std::string& spec)
{
    auto parts = splitInstance(spec, "");
    std::string addressText = parts.second;
    bool threadGiven = false;
    uint64_t thread = 0;
    size_t colon = addressText.find(':');
    if (colon != std::string::npos) {
        std::string threadText = addressText.substr(0, colon);
        if (!parseUnsigned(threadText, 0, thread) || thread > 0xFFFFFFFFu)
            fail(": --break: invalid thread ID " + threadText + "\n");
        threadGiven = true;
        addressText = addressText.substr(colon + 1);
    }
    uint64_t address = 0;
    if (!parseUnsigned(addressText, 0, address))
        fail(": --break: invalid address value " + addressText + "\n");
    scx_add_breakpoint(parts.first, address, threadGiven, uint32_t(thread));
}

void handleOption(Settings& settings, int code, const std::string& argument, const std::string& usage,
                  const std::string& trailer, const OptionList& options)
{
    switch (code) {
    case 0:
        settings.cpuLimit = limitValue("--cpulimit", "host CPU time", argument);
        break;
    case 1:
        settings.cycleLimit = countValue("--cyclelimit", "a whole number of processor cycles", 0, UINT64_MAX,
                                         "1000000", argument);
        break;
    case 'T':
        settings.timeLimit = limitValue("--timelimit", "wall-clock time", argument);
        break;
    case 131:
        settings.simLimit = limitValue("--simlimit", "simulated time", argument);
        break;
    case 133:
        settings.history = true;
        break;
    case 136:
        settings.noHistory = true;
        break;
    case 134:
        settings.historyInterval = countValue("--history-interval", "a whole number of instructions from 1 up", 1,
                                              UINT64_MAX, "20000000", argument);
        break;
    case 135:
        settings.historyLimitMiB = countValue("--history-limit", "a whole number of MiB from 1 to 1099511627776", 1,
                                              uint64_t(1) << 40, "512", argument);
        break;
    case 2:
        settings.listInstances = true;
        break;
    case 'l':
        settings.listParams = true;
        break;
    case 8:
        settings.listRegs = true;
        break;
    case 10:
        settings.listRegs = true;
        settings.checkRegs = true;
        break;
    case 3:
        settings.listMemory = true;
        break;
    case 6:
        settings.stat = true;
        break;
    case 'R':
        settings.run = true;
        break;
    case 'p':
        settings.printPortNumber = true;
        break;
    case 130:
        settings.shutdownOnRelease = true;
        break;
    case 'D':
        settings.allowDebugPlugin = true;
        break;
    case 'S':
        settings.qediServer = true;
        break;
    case 'I':
        settings.vessaServer = true;
        break;
    case 12:
        settings.gdbServer = true;
        break;
    case 13: {
        uint64_t port = 0;
        if (!parseUnsigned(argument, 10, port) || port == 0 || port > 65535)
            fail(": --gdb-port: invalid port " + argument + "\n");
        settings.gdbServer = true;
        settings.gdbPort = uint32_t(port);
        break;
    }
    case 'L':
        settings.qediLog = true;
        break;
    case 'A':
        settings.vessaServer = true;
        BKEnvironmentVariables::set_env_nonempty("VESSA_ALLOW_REMOTE_CONNECTION", "1");
        break;
    case 'i':
        ++settings.vessaLogLevel;
        break;
    case 'K':
        // A terminal here stays open after the program: only Windows's
        // console window closes with it.
        break;
    case 'q':
        scx_set_console_quiet(true);
        break;
    case 'P':
        std::cerr << programName << ": --prefix has been removed. Use semihosting-prefix parameter instead.\n";
        break;
    case 'o':
        settings.output = argument;
        break;
    case 'f':
        requireInput(argument, SimulationEngine::maxParameterFileBytes,
                     ": --config-file: file " + argument + " does not exist\n", ": --config-file: file " + argument);
        settings.configFiles.push_back(argument);
        break;
    case 14:
        settings.console = true;
        break;
    case 'C': {
        size_t equals = argument.find('=');
        if (equals == std::string::npos)
            fail(": --parameter: error in parameter specification, format is: INST.PARAM=VALUE.\n");
        settings.parameters.emplace_back(argument.substr(0, equals), argument.substr(equals + 1));
        break;
    }
    case 11: {
        static bool warned = false;
        if (!warned)
            std::cerr << programName << ": --trace-plugin is deprecated. Use --plugin instead.\n";
        warned = true;
        settings.plugins.push_back(argument);
        break;
    }
    case 9:
        settings.plugins.push_back(argument);
        break;
    case 132:
        // The CPI reader judges the size; what cannot be opened as a file ends the program here.
        requireInput(argument, UINT64_MAX, ": --cpi-file: '" + argument + "': file not found\n",
                     ": --cpi-file: '" + argument + "':");
        if (!scx_set_cpi_file(argument))
            std::exit(1);
        break;
    case 'a': {
        settings.anyApplicationOption = true;
        size_t equals = argument.find('=');
        std::string instance = equals == std::string::npos ? std::string("*") : argument.substr(0, equals);
        std::string file = equals == std::string::npos ? argument : argument.substr(equals + 1);
        if (instance == "*" || instance == "*.*")
            settings.applicationsForAll.push_back(file);
        else
            settings.applications.push_back({instance, file});
        break;
    }
    case 4:
        handleData(settings, argument);
        break;
    case 5:
        handleDump(argument);
        break;
    case 7:
        handleStart(argument);
        break;
    case 'b':
        handleBreak(argument);
        break;
    case 'r':
    case 's': {
        std::error_code ignored;
        const std::string problem = notADirectory(argument);
        // A save directory that does not exist yet is made when the run saves.
        if (!problem.empty() && (code == 'r' || std::filesystem::exists(argument, ignored)))
            fail(std::string(": The input argument provided is not a directory: ") +
                 (code == 'r' ? "--restore '" : "--save '") + argument + "': " + problem + "\n");
        (code == 'r' ? settings.restoreDirectory : settings.saveDirectory) = argument;
        break;
    }
    case 'h':
    case 129: {
        print_option_help(usage.c_str(), options.data(), trailer.c_str(), code == 129, nullptr);
        std::fflush(stdout);
        std::exit(0);
    }
    default:
        std::cerr << "Try '" << programName << " --help' for more information.\n" << std::flush;
        std::exit(1);
    }
}

OptionList enabledOptions(bool subsystemPresent)
{
    static const char* const always[] = {
        "qedi-log",  "qedi-server", "vessa-server", "vessa-log", "vessa-allow-remote", "gdb", "gdb-port", "cpulimit",
        "cyclelimit", "help",       "keep-console", "list-instances", "list-params",   "list-regs",
        "check-regs", "list-memory", "output",      "parameter", "console",           "prefix",
        "print-port-number", "run", "stat",         "timelimit", "break",             "start",
        "dump",      "quiet",       "config-file",  "plugin",    "trace-plugin",      "application",
        "save",      "restore"};
    static const char* const needSubsystem[] = {"vessa-server", "vessa-log", "vessa-allow-remote", "save",
                                                "restore",      "data",      "allow-debug-plugin", "cpi-file"};
    auto wanted = [&](const char* name) {
        if (std::strcmp(name, "console") == 0)
            return !consoleParameters.empty();
        if (subsystemPresent)
            return true;
        for (const char* restricted : needSubsystem)
            if (std::strcmp(name, restricted) == 0)
                return false;
        return true;
    };
    // --console's help says what it stands for on this platform.
    static std::string consoleHelp;
    OptionList options;
    for (const char* name : always) {
        if (!wanted(name))
            continue;
        enable_option(options, name, true);
        if (std::strcmp(name, "console") == 0) {
            consoleHelp = std::string(options.back().help) + ",\nthe same as";
            for (const std::string& setting : consoleParameters)
                consoleHelp += " -C " + setting;
            options.back().help = consoleHelp.c_str();
        }
    }
    enable_late_options(options);
    if (wanted("data"))
        enable_option(options, "data", true);
    if (wanted("allow-debug-plugin"))
        enable_option(options, "allow-debug-plugin", true);
    if (wanted("cpi-file"))
        enable_cpi_file_option(options);
    finish_options(options);
    return options;
}

} // namespace

void scx_set_console_parameters(const std::vector<std::string>& settings)
{
    consoleParameters = settings;
}

void scx_configure_from_args(int argc, char** argv, const char* extraHelp, bool installConsoleHandler)
{
    const char* slash = std::strrchr(argv[0], '/');
    programName = slash ? slash + 1 : argv[0];
    std::string usage = "Usage: " + programName + " [OPTION]... [APPLICATION]...\n";
    std::string trailer;
    if (extraHelp)
        trailer = std::string(extraHelp) + "\n";
    if (installConsoleHandler) {
        trailer += "\nTo stop running simulation press Ctrl+C";
        scx_install_console_ctrl_handler();
    }
    std::atexit(scx_console_event_exit_hook);

    SimulationEngine* engine = getSimulationEngine();
    OptionList options = enabledOptions(engine->subsystemCount() > 0);
    Settings settings;
    for (;;) {
        int code = parse_command_line_option(argc, argv, nullptr, options.data(), nullptr);
        if (code == -1)
            break;
        handleOption(settings, code, scx_optarg ? scx_optarg : "", usage, trailer, options);
    }

    for (int i = scx_optind; i < argc; ++i) {
        if (settings.anyApplicationOption)
            std::cerr << programName << ": command line parameter '" << argv[i]
                      << "' is appended to parameters specified by option --application\n";
        settings.applicationsForAll.push_back(argv[i]);
    }

    if (settings.output.empty() && (settings.listParams || settings.listInstances || settings.listRegs ||
                                    settings.checkRegs || settings.listMemory))
        engine->keepStandardOutputForListing();
    for (const std::string& spec : settings.plugins) {
        // The file as the plug-in list will take it, after its settings and name.
        const kq::PluginEntry entry = kq::parsePluginEntry(spec);
        bool quiet = false;
        if (!kq::isBuiltinPluginSpec(entry.spec))
            requireInput(kq::pluginLibraryPath(entry.spec, quiet), kq::maxPluginLibraryBytes,
                         ": '" + spec + "': plug-in not found\n", ": '" + spec + "': plug-in");
        scx_load_plugin(spec);
    }
    // What --console stands for comes first: a file or -C that sets one of
    // its parameters has the last word.
    if (settings.console) {
        for (const std::string& setting : consoleParameters) {
            const size_t equals = setting.find('=');
            if (!scx_set_parameter(setting.substr(0, equals), setting.substr(equals + 1))) {
                std::cerr << "--console: parameter " << setting.substr(0, equals) << " not set" << std::endl;
                std::exit(1);
            }
        }
    }
    for (const std::string& file : settings.configFiles)
        if (!scx_load_parameter_file(file))
            std::exit(1);
    for (const auto& parameter : settings.parameters) {
        if (!scx_set_parameter(parameter.first, parameter.second)) {
            std::cerr << "--parameter: parameter " << parameter.first << " not set" << std::endl;
            std::exit(1);
        }
    }
    // A listing that could not be written ends with status 1.
    if (settings.listParams) {
        if (settings.output.empty()) {
            std::ostringstream text;
            scx_list_parameters(text);
            if (!engine->writeStandardListing(text.str()))
                fail(": --output: cannot write to standard output\n");
        } else {
            std::ofstream out(settings.output, std::ios::trunc);
            if (!out)
                fail(": --output: cannot open file for writing '" + settings.output + "'\n");
            scx_list_parameters(out);
            if (!out.flush())
                fail(": --output: cannot write file '" + settings.output + "'\n");
        }
        std::exit(0);
    }
    if (!settings.restoreDirectory.empty()) {
        // The application still loads, and the restore then replaces it.
        if (!settings.applications.empty() || !settings.applicationsForAll.empty())
            std::cerr << programName
                      << ": command line option --application with --restore: the run goes on from the checkpoint, "
                         "whose memory and registers replace what the application loads\n";
        scx_set_checkpoint_restore_dir(settings.restoreDirectory);
    }
    if (!settings.saveDirectory.empty())
        scx_set_checkpoint_save_dir(settings.saveDirectory);
    if (settings.listInstances)
        scx_list_instances(settings.output);
    if (settings.checkRegs)
        scx_check_registers(settings.output);
    else if (settings.listRegs)
        scx_list_registers(settings.output);
    if (settings.listMemory)
        scx_list_memory(settings.output);
    auto requireApplication = [](const std::string& file) {
        requireInput(file, SimulationEngine::maxApplicationFileBytes, ": '" + file + "': application file not found\n",
                     ": '" + file + "': application file");
    };
    auto requireData = [](const std::string& file) {
        requireInput(file, SimulationEngine::maxDataFileBytes, ": '" + file + "': data file not found\n",
                     ": '" + file + "': data file");
    };
    for (const Application& application : settings.applications) {
        requireApplication(application.file);
        scx_load_application(application.instance, application.file);
    }
    for (const std::string& file : settings.applicationsForAll) {
        requireApplication(file);
        scx_load_application_all(file);
    }
    for (const DataRequest& request : settings.data) {
        requireData(request.file);
        scx_load_data(request.instance, request.file, request.address);
    }
    for (const auto& request : settings.dataForAll) {
        requireData(request.first);
        scx_load_data_all(request.first, request.second);
    }

    // A server this build does not carry counts as not requested, after the
    // engine has said so.
    if (settings.qediServer && !SimulationEngine::qediServerAvailable()) {
        engine->reportNotInBuild("QEDI debug server");
        settings.qediServer = false;
    }
    if (settings.qediServer && settings.allowDebugPlugin) {
        std::cerr << programName
                  << ": command line option --allow-debug-plugin ignored because --qedi-server option specified\n";
        settings.allowDebugPlugin = false;
    }
    if (settings.gdbServer && !SimulationEngine::gdbServerAvailable()) {
        engine->reportNotInBuild("GDB server");
        settings.gdbServer = false;
    }
    if (settings.gdbServer)
        engine->requestGdbServer(settings.gdbPort);
    // The GDB server debugs the simulation as a debug plug-in does.
    engine->enableDebug(settings.qediServer, settings.run, settings.allowDebugPlugin || settings.gdbServer);
    engine->enableLogging(settings.qediLog);
    engine->printPortNumber(settings.printPortNumber);
    if (settings.vessaServer) {
        engine->startVessaServer(7100, 7163);
        settings.vessaServer = engine->hasVessaSupport();
    } else {
        engine->stopVessaServer();
    }
    engine->enableVessaLog(settings.vessaLogLevel);
    if (settings.printPortNumber && !settings.qediServer && !settings.vessaServer && !settings.gdbServer)
        std::cerr << programName
                  << ": command line option --print-port-number ignored because no --qedi-server, --vessa-server or "
                     "--gdb option specified\n";
    engine->setShutdownOnRelease(settings.shutdownOnRelease);
    if (settings.timeLimit > 0 && settings.timeLimit < settings.cpuLimit) {
        std::cerr << programName << ": command line option --cpulimit is ignored because it is greater than --timelimit\n";
        settings.cpuLimit = -1;
    }
    engine->setCpuTimeLimit(settings.cpuLimit);
    engine->setWallTimeLimit(settings.timeLimit);
    if (settings.qediServer || settings.vessaServer || settings.gdbServer) {
        const char* server = settings.qediServer ? "--qedi-server" : settings.vessaServer ? "--vessa-server" : "--gdb";
        if (settings.cycleLimit)
            std::cerr << programName << ": command line option --cyclelimit ignored because " << server
                      << " option specified\n";
        if (settings.simLimit != 0) {
            std::cerr << programName << ": command line option --simlimit ignored because " << server
                      << " option specified\n";
            settings.simLimit = 0;
        }
    } else if (settings.cycleLimit && double(settings.cycleLimit) <= sc_core::sc_max_time().to_seconds() * 1e9) {
        // Beyond one cycle per nanosecond over all the time simulated time
        // can count, no run reaches the limit: there is none.
        engine->setCycleLimit(settings.cycleLimit);
    }
    if (settings.allowDebugPlugin && settings.simLimit != 0)
        std::cerr << programName
                  << ": command line option --simlimit ignored because --allow-debug-plugin option specified\n";
    // A limit beyond the last instant simulated time can count to would
    // overflow in ticks; the run cannot reach it anyway.
    else if (settings.simLimit > 0 && settings.simLimit < sc_core::sc_max_time().to_seconds())
        scx_set_simulated_time_limit(settings.simLimit);
    engine->enableStatistics(settings.stat);
    // gdb's reverse execution needs the history: a GDB server keeps one unless told not to.
    if ((settings.history || settings.gdbServer) && !settings.noHistory)
        engine->enableHistory(settings.historyInterval, settings.historyLimitMiB << 20);
    std::cerr.flush();
}

} // namespace scx
