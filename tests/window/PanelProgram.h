// The board program running the panel firmware, as the window tests and the
// window benchmark start it, and the figures of its run statistics.
#pragma once

#include <cstdint>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace board_window {

// No display to open, whatever the environment of the test has.
inline const std::map<std::string, std::string> kNoDisplay = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};

// The program's options for the panel firmware: no terminal windows, the
// options given, and the firmware's command line, which makes it wait for
// the user's clicks or report its inputs at once.
inline std::vector<std::string> panelArguments(bool waitForUser, const std::vector<std::string>& options = {})
{
    std::vector<std::string> arguments = {"-C", "qxt_tkb2.telnetterminal0.start_telnet=0",
                                          "-C", "qxt_tkb2.telnetterminal1.start_telnet=0",
                                          "-C", "qxt_tkb2.telnetterminal2.start_telnet=0",
                                          "-C", std::string("zorvgx9ct.semihosting-cmd_line=panel") +
                                                    (waitForUser ? " wait" : "")};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(BOARD_PANEL_IMAGE);
    return arguments;
}

// A figure in seconds from the statistics that --stat prints ("Wall time",
// "Simulated time"), or -1 when the output has none.
inline double statisticSeconds(const std::string& out, const std::string& name)
{
    std::smatch match;
    if (!std::regex_search(out, match, std::regex(name + " *: ([0-9.]+)s")))
        return -1;
    return std::stod(match[1]);
}

// The core's instruction count from the statistics, or 0.
inline uint64_t statisticInstructions(const std::string& out)
{
    std::smatch match;
    if (!std::regex_search(out, match, std::regex("MIPS \\( *([0-9]+) Inst\\)")))
        return 0;
    return std::stoull(match[1]);
}

} // namespace board_window
