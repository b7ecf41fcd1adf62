#include "Framework/Runtime/CommandLineOptions.h"

#include "Framework/Core/Support/StringUtils.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace scx {

const char* scx_optarg = nullptr;
int scx_optind = 1;

namespace {

const option_t namedOptions[] = {
    {"qedi-log", 0, nullptr, 'L', "log all QEDI calls into an XML logfile"},
    {"qedi-server", 0, nullptr, 'S', "start QEDI server allowing debuggers to connect to targets in the simulation"},
    {"vessa-server", 0, nullptr, 'I', "Start Vessa server allowing debuggers to connect to targets in the simulation"},
    {"vessa-log", 0, nullptr, 'i', "Vessa log level (may be specified multiple times), example: -ii for level 2"},
    {"gdb", 0, nullptr, 12, "start a GDB server for the processor, on the first free port from 3333"},
    {"gdb-port", 1, nullptr, 13, "start the GDB server on port N\x01N"},
    {"vessa-allow-remote", 0, nullptr, 'A',
     "Allow remote connections from other machine to Vessa server (default: disabled)"},
    {"cpulimit", 1, nullptr, 0,
     "number of host active CPU seconds for the simulation to run, excluding simulation startup and shutdown.\n"
     "Ignored when debug server started (default: unlimited)\n"
     "0 ends the run at once\x01N"},
    {"cyclelimit", 1, nullptr, 1,
     "number of cycles to run, ignored when debug server started (default: unlimited)\n"
     "0 sets no limit\x01N"},
    {"help", 0, nullptr, 'h', "print this help message and exit"},
    {"keep-console", 0, nullptr, 'K', "keep console window open after completion (Windows only)"},
    {"list-instances", 0, nullptr, 2, "print list of target instances to standard output"},
    {"list-params", 0, nullptr, 'l', "print list of model parameters to standard output"},
    {"list-regs", 0, nullptr, 8, "print model register information to standard output"},
    {"check-regs", 0, nullptr, 10, "same as --list-regs but do more consistency checks on the QEDI register API"},
    {"list-memory", 0, nullptr, 3, "print model memory information to standard output"},
    {"output", 1, nullptr, 'o', "redirect parameters, memory and instance lists to output file FILE\x01" "FILE"},
    {"parameter", 1, nullptr, 'C', "set parameter, format: -C INST.PARAM=VALUE\x01SPEC"},
    {"console", 0, nullptr, 14, "the console UART here: its output, and what is typed here (or piped in) as its input; no terminal window for it"},
    {"prefix", 0, nullptr, 'P', "prefix semihosting output with target instance name"},
    {"print-port-number", 0, nullptr, 'p',
     "print port number debug server is listening to. Use in combination with --qedi-server, --vessa-server or "
     "--gdb"},
    {"run", 0, nullptr, 'R',
     "run the simulation immediately at start of simulation when a debug server is started. Use in combination "
     "with --qedi-server, --vessa-server or --gdb"},
    {"stat", 0, nullptr, 6, "print some run statistics on simulation exit"},
    {"timelimit", 1, nullptr, 'T',
     "number of wall clock seconds for the simulator to run, excluding startup and shutdown.\n"
     "Ignored when debug server started (default: unlimited)\n"
     "0 ends the run at once\x01N"},
    {"break", 1, nullptr, 'b', "set breakpoint, format: -b [INST=]ADDRESS (may be specified multiple times)\x01" "ADDRESS"},
    {"start", 1, nullptr, 7, "set initial PC to application start address, format: --start [INST=]ADDRESS\x01" "ADDRESS"},
    {"dump", 1, nullptr, 5,
     "dump section of memory into FILE, format: --dump [INST=]FILE@[MEMSPACE:]ADDRESS,SIZE (may be specified "
     "multiple times)\x01" "FILE@ADDRESS,SIZE"},
    {"quiet", 0, nullptr, 'q', "run quiet, suppress informational output"},
    {"config-file", 1, nullptr, 'f', "load model parameters from configuration file FILE\x01" "FILE"},
    {"plugin", 1, nullptr, 9, "load plugin FILE\x01" "FILE"},
    {"trace-plugin", 1, nullptr, 11, "load trace plugin FILE\x01" "FILE (DEPRECATED: use --plugin)"},
    {"application", 1, nullptr, 'a',
     "application to load, format: -a [INST=]FILE (use -a INST=FILE for a specific instance, use -a INST*=FILE for "
     "SMP cores)\x01" "FILE"},
    {"save", 1, nullptr, 's', "Save checkpoint to DIR on simulation exit\x01" "DIR"},
    {"restore", 1, nullptr, 'r', "Restore checkpoint from DIR on simulation startup\x01" "DIR"},
    {"data", 1, nullptr, 4,
     "raw data to load at specified address, format: --data [INST=]FILE@[MEMSPACE:]ADDRESS (may be specified "
     "multiple times)\x01" "FILE@ADDRESS"},
    {"allow-debug-plugin", 0, nullptr, 'D', "allow a plugin to debug the simulation"},
};

const option_t lateOptions[] = {
    {"hhelp", 0, nullptr, 129, "@Print this help message and exit"},
    {"shutdown-on-release", 0, nullptr, 130, "@Shutdown simulation when all debuggers are disconnected"},
    {"simlimit", 1, nullptr, 131,
     "Number of seconds to simulate, ignored when debug server started (default: unlimited)\n"
     "0 sets no limit\x01N"},
    {"history", 0, nullptr, 133,
     "keep the run's history, so that a debugger can take the run back (--gdb keeps it unless --no-history)"},
    {"no-history", 0, nullptr, 136, "keep no history of the run, also with --gdb"},
    {"history-interval", 1, nullptr, 134,
     "instructions between two moments that the history keeps (default: 20000000)\x01N"},
    {"history-limit", 1, nullptr, 135,
     "MiB of memory the history may hold; beyond it the oldest moments go (default: 512)\x01N"},
};

// The options this program adds to the standard set. An abbreviation that
// names exactly one standard option keeps naming it, whatever added option
// also begins with it: "--con" stays --config-file beside --console.
const char* const addedOptions[] = {"gdb",        "gdb-port",         "console",      "history",
                                    "no-history", "history-interval", "history-limit"};

bool isAddedOption(const char* name)
{
    for (const char* added : addedOptions)
        if (std::strcmp(name, added) == 0)
            return true;
    return false;
}

const option_t cpiFileOption = {"cpi-file", 1, nullptr, 132, "Use FILE to set Cycle Per Instruction class\x01" "FILE"};

struct QueuedOption
{
    int code;
    std::string argument;
    bool hasArgument;
    int index;
    int longIndex;
};

// One parse of one argument vector, read whole at the first call.
struct ParseState
{
    char** argv = nullptr;
    bool active = false;
    std::vector<QueuedOption> queue;
    size_t next = 0;
    std::vector<char*> nonOptions;
    std::string current;
};

ParseState state;

const char* programNameOf(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

std::string shortOptionsOf(const option_t* options)
{
    std::string text;
    for (const option_t* option = options; option->name; ++option) {
        if (option->val < 33 || option->val > 126)
            continue;
        text += char(option->val);
        if (option->has_arg)
            text += ':';
    }
    return text;
}

bool fail(const char* format, const char* program, const char* item)
{
    std::fprintf(stderr, format, program, item);
    return false;
}

// The options nearest to a long option that is none of them.
std::string nearestOptions(const option_t* options, const std::string& name)
{
    std::vector<std::string> names;
    for (const option_t* option = options; option->name; ++option)
        names.push_back(std::string("--") + option->name);
    return kq::didYouMean(kq::closestNames("--" + name, names, 3));
}

bool failChar(const char* format, const char* program, char c)
{
    std::fprintf(stderr, format, program, c);
    return false;
}

// Reads the whole command line into the queue; false after the first error.
bool readCommandLine(int argc, char** argv, const char* shortOptions, const option_t* options)
{
    const char* program = programNameOf(argv[0]);
    std::string shorts = shortOptions ? shortOptions : shortOptionsOf(options);
    bool scanning = true;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!scanning || arg[0] != '-') {
            state.nonOptions.push_back(argv[i]);
            continue;
        }
        if (std::strcmp(arg, "--") == 0) {
            scanning = false;
            continue;
        }
        if (std::strcmp(arg, "-") == 0)
            continue;
        int at = i;
        if (arg[1] == '-') {
            const char* text = arg + 2;
            const char* equals = std::strchr(text, '=');
            int found = -1;
            for (int k = 0; options[k].name; ++k)
                if (std::strcmp(options[k].name, text) == 0) {
                    found = k;
                    break;
                }
            if (found < 0) {
                size_t keyLength = equals ? size_t(equals - text) : std::strlen(text);
                int candidates = 0;
                int standardFound = -1;
                int standardCandidates = 0;
                for (int k = 0; options[k].name; ++k)
                    if (std::strncmp(options[k].name, text, keyLength) == 0) {
                        found = k;
                        ++candidates;
                        if (!isAddedOption(options[k].name)) {
                            standardFound = k;
                            ++standardCandidates;
                        }
                    }
                if (candidates == 0) {
                    std::fprintf(stderr, "%s: unrecognized option `%s'%s\n", program, arg,
                                 nearestOptions(options, std::string(text, keyLength)).c_str());
                    return false;
                }
                if (candidates > 1 && standardCandidates == 1)
                    found = standardFound;
                else if (candidates > 1)
                    return fail("%s: option `%s' is ambiguous\n", program, arg);
            } else {
                equals = nullptr;
            }
            const option_t& option = options[found];
            QueuedOption queued{option.val, std::string(), false, at, found};
            if (!option.has_arg) {
                if (equals)
                    return fail("%s: option `%s' doesn't allow an argument\n", program, arg);
            } else if (equals) {
                queued.argument = equals + 1;
                queued.hasArgument = true;
            } else if (i + 1 < argc) {
                queued.argument = argv[++i];
                queued.hasArgument = true;
            } else {
                return fail("%s: option `%s' requires an argument\n", program, arg);
            }
            state.queue.push_back(queued);
            continue;
        }
        for (const char* c = arg + 1; *c; ++c) {
            size_t position = shorts.find(*c);
            if (*c == ':' || position == std::string::npos)
                return failChar("%s: invalid option -- %c\n", program, *c);
            int longIndex = -1;
            for (int k = 0; options[k].name; ++k)
                if (options[k].val == *c) {
                    longIndex = k;
                    break;
                }
            QueuedOption queued{*c, std::string(), false, at, longIndex};
            if (position + 1 < shorts.size() && shorts[position + 1] == ':') {
                if (c[1]) {
                    queued.argument = c + 1;
                } else if (i + 1 < argc) {
                    queued.argument = argv[++i];
                } else {
                    return failChar("%s: option requires an argument -- %c\n", program, *c);
                }
                queued.hasArgument = true;
                state.queue.push_back(queued);
                break;
            }
            state.queue.push_back(queued);
        }
    }
    return true;
}

} // namespace

bool enable_option(OptionList& options, const char* name, bool)
{
    for (const option_t& option : namedOptions)
        if (std::strcmp(option.name, name) == 0) {
            options.push_back(option);
            return true;
        }
    return false;
}

void enable_late_options(OptionList& options)
{
    options.insert(options.end(), std::begin(lateOptions), std::end(lateOptions));
}

void enable_cpi_file_option(OptionList& options)
{
    options.push_back(cpiFileOption);
}

void finish_options(OptionList& options)
{
    options.push_back(option_t{nullptr, 0, nullptr, 0, nullptr});
}

int parse_command_line_option(int argc, char** argv, const char* shortOptions, const option_t* options,
                              int* longIndex)
{
    if (!state.active || state.argv != argv) {
        state = ParseState();
        state.argv = argv;
        if (!readCommandLine(argc, argv, shortOptions, options)) {
            state = ParseState();
            return '?';
        }
        state.active = true;
    }
    if (state.next < state.queue.size()) {
        const QueuedOption& option = state.queue[state.next++];
        state.current = option.argument;
        scx_optarg = option.hasArgument ? state.current.c_str() : nullptr;
        scx_optind = option.index;
        if (longIndex)
            *longIndex = option.longIndex;
        return option.code;
    }
    int count = int(state.nonOptions.size());
    for (int k = 0; k < count; ++k)
        argv[argc - count + k] = state.nonOptions[size_t(k)];
    scx_optind = argc - count;
    scx_optarg = nullptr;
    state = ParseState();
    return -1;
}

void print_option_help(const char* usage, const option_t* options, const char* trailer, bool showHidden,
                       const char* selector)
{
    if (usage)
        std::printf("%s\n", usage);
    size_t width = 0;
    for (const option_t* option = options; option->name; ++option) {
        if (!option->help)
            continue;
        size_t w = 2 + std::strlen(option->name);
        if (option->has_arg) {
            const char* argName = std::strchr(option->help, '\x01');
            w += argName ? 1 + std::strlen(argName + 1) : 4;
        }
        width = std::max(width, w);
    }
    for (const option_t* option = options; option->name; ++option) {
        std::string help;
        if (option->help)
            help = option->help;
        else if (showHidden)
            help = "(no help)";
        else
            continue;
        if (!help.empty() && help[0] == '@') {
            if (!showHidden)
                continue;
            help.erase(0, 1);
        }
        if (!help.empty() && help[0] == '%') {
            size_t close = help.find('%', 1);
            if (close != std::string::npos) {
                bool selected = selector && help.compare(1, close - 1, selector) == 0;
                if (!selected)
                    continue;
                help.erase(0, close + 1);
            }
        }
        std::string description = help.substr(0, help.find('\x01'));
        std::string argName;
        size_t marker = help.find('\x01');
        if (marker != std::string::npos)
            argName = help.substr(marker + 1);
        std::string shortColumn = "    ";
        if (option->val < 127 && option->val > 0 && std::isalnum(option->val))
            shortColumn = std::string("-") + char(option->val) + ", ";
        std::string longColumn = std::string("--") + option->name;
        if (option->has_arg)
            longColumn += " " + (argName.empty() ? std::string("ARG") : argName);
        if (longColumn.size() < width)
            longColumn.append(width - longColumn.size(), ' ');
        std::string indented;
        for (size_t k = 0; k < description.size(); ++k) {
            indented += description[k];
            if (description[k] != '\n')
                continue;
            if (k + 1 < description.size() && description[k + 1] == '@')
                ++k;
            else
                indented.append(width + 6, ' ');
        }
        std::printf("%s%s  %s\n", shortColumn.c_str(), longColumn.c_str(), indented.c_str());
    }
    if (trailer)
        std::printf("%s\n", trailer);
    std::printf("\n");
}

} // namespace scx
