// The program's console taken raw for a board's serial line: the keys reach
// the board as they are typed, without line editing and without echo (the
// firmware echoes), while the keys that signal (Ctrl+C, Ctrl+\, Ctrl+Z) still
// do. The console's own mode comes back at every end of the process: the end
// of the run, an exit, a fatal signal; and while Ctrl+Z holds the process,
// until it goes on in the foreground. A standard stream that the process
// started without (`<&-`) is /dev/null, opened before any other start-up code.
#pragma once

namespace kq {
namespace os {

// Takes the terminal on fd raw, once for the process; false when fd is no
// terminal, or one whose foreground is another process group (a run started
// in the background leaves the terminal to the shell).
bool takeConsoleRaw(int fd);
// Puts the console's mode back; nothing when it was not taken. Safe in a
// signal handler.
void restoreConsole();
// Puts the console's mode back for good: the run is done with it.
void releaseConsole();
// Whether the process started with its standard input open. One started
// with it closed has /dev/null there, which is no input.
bool standardInputOpenAtStart();
// How the writes to a descriptor stand once stopWaitingToWrite has been at
// them.
enum class EndingWrites
{
    // They never wait for a reader (a file): a thread inside one comes out.
    NeverWait,
    // A write made now takes what finds room and no more (a pipe or terminal
    // that nobody reads takes nothing), or finds room (a socket); a thread
    // already inside one may still wait for ever.
    NoLongerWait,
    // A write could wait, or cannot be made: nothing is to be written.
    MayWait
};
// For a process about to end at once. A pipe or terminal gets an open file
// description of the process's own, whose writes never wait for room; the
// description it shared with other processes keeps its mode. A socket has
// no such description: only its room now is looked at.
EndingWrites stopWaitingToWrite(int fd);

} // namespace os
} // namespace kq
