// The command-line vocabulary of the program, the parser that turns the
// argument vector into options, and the help printer.
#pragma once

#include <string>
#include <vector>

namespace scx {

struct option_t
{
    const char* name;
    // 0: no argument; 1: one required argument.
    int has_arg;
    int* flag;
    // The option code the parser returns; a printable code is also the short letter.
    int val;
    // The description, then for an option with an argument the byte 0x01 and
    // the argument's name. A description starting with "@" is hidden from
    // the normal help.
    const char* help;
};

// The enabled options in help order; an all-zero record ends the list.
typedef std::vector<option_t> OptionList;

// Appends the named option (from the main table, or from the second table
// when allowed); false when neither has it.
bool enable_option(OptionList& options, const char* name, bool searchSecondTable);
// Appends the late options (hhelp, shutdown-on-release, simlimit) or the
// CPI-file option.
void enable_late_options(OptionList& options);
void enable_cpi_file_option(OptionList& options);
// Appends the end record.
void finish_options(OptionList& options);

// The next option's code, '?' (63) after an error (reported on standard
// error), or -1 when none is left; the whole command line is read at the
// first call. The argument of the current option (null when none) and the
// current index are in the two variables below. After the last option the
// non-option arguments stand, in their order, at the end of the vector and
// the index points at the first of them.
int parse_command_line_option(int argc, char** argv, const char* shortOptions, const option_t* options,
                              int* longIndex);
extern const char* scx_optarg;
extern int scx_optind;

// Usage, the options (hidden ones too with showHidden), the trailer and a
// blank line, on standard output.
void print_option_help(const char* usage, const option_t* options, const char* trailer, bool showHidden,
                       const char* selector);

} // namespace scx
