// Options most runs of the board program in tests share.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace board_test {

// No display to open, whatever the environment of the test has.
inline const std::map<std::string, std::string> kNoDisplay = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};

// No terminal window for any UART.
inline std::vector<std::string> quietTerminals()
{
    return {"-C", "qxt_tkb2.telnetterminal0.start_telnet=0", "-C", "qxt_tkb2.telnetterminal1.start_telnet=0",
            "-C", "qxt_tkb2.telnetterminal2.start_telnet=0"};
}

} // namespace board_test
