// Console control: Ctrl+C (SIGINT), Ctrl+Break (SIGQUIT), closing the
// console (SIGHUP) and shutdown (SIGTERM) end the simulation in order; a
// second event ends the process at once, whatever waits for standard output
// (a pipe that nobody reads). The signal handler only writes the event to a
// pipe; a thread of its own acts on it, and the orderly end goes on a thread
// of its own. An exit hook ends the process with the event's code after an
// orderly end. Nothing holds the console at the end: a terminal stays open
// after the program (keep-console is for Windows's console window).
#pragma once

namespace scx {

// The event codes, as exit statuses.
enum ConsoleEvent
{
    CTRL_C_EVENT = 0,
    CTRL_BREAK_EVENT = 1,
    CTRL_CLOSE_EVENT = 2,
    CTRL_LOGOFF_EVENT = 5,
    CTRL_SHUTDOWN_EVENT = 6
};

// Acts on one event; true when handled.
bool scx_console_ctrl_handler(int event);
// Installs the signal handlers and the thread that runs the handler.
void scx_install_console_ctrl_handler();
void scx_console_event_exit_hook();

// Destroys the engine at the end of a run; an event that arrives meanwhile
// waits for it.
void scx_console_destroy_engine();

// Set by -q: the handler prints nothing.
void scx_set_console_quiet(bool quiet);

} // namespace scx
