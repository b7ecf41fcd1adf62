// Turns the command line (without the options that sc_main takes out first)
// into settings of the simulation engine. Help and the parameter listing end
// the program with status 0, every error with status 1.
#pragma once

#include "Framework/Runtime/CommandLineOptions.h"

#include <string>
#include <vector>

namespace scx {

// The parameter settings ("INST.PARAM=VALUE") that --console stands for on
// this platform; a program that names none has no --console.
void scx_set_console_parameters(const std::vector<std::string>& settings);

// The help prints extraHelp (or nothing when null) after the option list;
// with installConsoleHandler the console control handler is installed and
// the help names Ctrl+C.
void scx_configure_from_args(int argc, char** argv, const char* extraHelp, bool installConsoleHandler);

} // namespace scx
