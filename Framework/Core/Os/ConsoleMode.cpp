#include "Framework/Core/Os/ConsoleMode.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

namespace kq {
namespace os {

namespace {

bool inputOpenAtStart = true;

// Before any other start-up code of the program's libraries can open a
// file: a standard stream the process started without is opened on
// /dev/null, so that no file, pipe or socket the program opens takes its
// descriptor, to be written to as the output or read as the input.
__attribute__((constructor(101))) void openClosedStandardStreams()
{
    inputOpenAtStart = fcntl(STDIN_FILENO, F_GETFD) != -1;
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (fcntl(fd, F_GETFD) == -1)
            open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
}

// The terminal taken (-1 while none is), its own mode and the raw one.
std::atomic<int> takenFd{-1};
termios ownMode;
termios rawMode;

// The signals whose default action would end the process with the console
// left raw: each gives it back first. Ctrl+C, Ctrl+\, a hang-up and SIGTERM
// end the run in order (the console control handler), whose end gives it
// back.
const int kEndingSignals[] = {SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGSYS, SIGPIPE};
struct sigaction before[NSIG];

// Sets the terminal's mode also from outside its foreground (the process
// stopped and continued in the background, say), where it would otherwise
// be stopped for it.
void setMode(int fd, const termios& mode)
{
    sigset_t ttou, previous;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    pthread_sigmask(SIG_BLOCK, &ttou, &previous);
    tcsetattr(fd, TCSANOW, &mode);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

bool inForeground(int fd)
{
    return tcgetpgrp(fd) == getpgrp();
}

// Gives the console back, then lets the signal do what it did before: a
// handler there first (the write-fault handler takes its faults and goes on),
// else the default action.
void onEndingSignal(int number, siginfo_t* info, void* context)
{
    const struct sigaction& earlier = before[number];
    if ((earlier.sa_flags & SA_SIGINFO) && earlier.sa_sigaction) {
        earlier.sa_sigaction(number, info, context);
        struct sigaction now;
        // Taken and gone on from, unless the handler fell back to the default.
        if (sigaction(number, nullptr, &now) != 0 || now.sa_handler != SIG_DFL)
            return;
        restoreConsole();
        return;
    }
    if (earlier.sa_handler != SIG_DFL) {
        earlier.sa_handler(number);
        return;
    }
    restoreConsole();
    // Delivered with the default action once the handler returns.
    signal(number, SIG_DFL);
    raise(number);
}

void holdOnStop();

// Ctrl+Z: the console's mode back while the process stands, raw again when
// it goes on in the foreground.
void onStop(int)
{
    restoreConsole();
    signal(SIGTSTP, SIG_DFL);
    sigset_t stop, previous;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    pthread_sigmask(SIG_UNBLOCK, &stop, &previous);
    // Stands here until continued (a process group without a shell to
    // continue it is not stopped at all).
    raise(SIGTSTP);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    holdOnStop();
    const int fd = takenFd.load();
    if (fd >= 0 && inForeground(fd))
        setMode(fd, rawMode);
}

void holdOnStop()
{
    struct sigaction stop = {};
    stop.sa_handler = onStop;
    sigemptyset(&stop.sa_mask);
    stop.sa_flags = SA_RESTART;
    sigaction(SIGTSTP, &stop, nullptr);
}

void installHandlers()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    struct sigaction current;
    for (int number : kEndingSignals) {
        struct sigaction action = {};
        action.sa_sigaction = onEndingSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_RESTART;
        if (sigaction(number, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
            sigaction(number, &action, &before[number]);
    }
    // Ctrl+Z, where it stops the process.
    if (sigaction(SIGTSTP, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
        holdOnStop();
    std::atexit(restoreConsole);
}

} // namespace

bool takeConsoleRaw(int fd)
{
    if (takenFd.load() >= 0 || !isatty(fd) || !inForeground(fd) || tcgetattr(fd, &ownMode) != 0)
        return false;
    rawMode = ownMode;
    // Keys as typed: no line editing, no echo, no translation of CR or of
    // the flow-control keys; the keys that signal still do, and output
    // still turns LF into CR LF.
    rawMode.c_lflag &= ~(ICANON | ECHO | ECHONL | IEXTEN);
    rawMode.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    rawMode.c_cc[VMIN] = 1;
    rawMode.c_cc[VTIME] = 0;
    installHandlers();
    takenFd.store(fd);
    setMode(fd, rawMode);
    return true;
}

void restoreConsole()
{
    const int fd = takenFd.load();
    if (fd >= 0)
        setMode(fd, ownMode);
}

void releaseConsole()
{
    restoreConsole();
    takenFd.store(-1);
}

bool standardInputOpenAtStart()
{
    return inputOpenAtStart;
}

EndingWrites stopWaitingToWrite(int fd)
{
    struct stat status;
    if (fstat(fd, &status) != 0)
        return EndingWrites::MayWait;
    if (S_ISREG(status.st_mode))
        return EndingWrites::NeverWait;
    bool ownDescription = false;
    if (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode)) {
        const std::string path = "/proc/self/fd/" + std::to_string(fd);
        const int own = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (own >= 0) {
            ownDescription = dup2(own, fd) == fd;
            close(own);
        }
    }
    // A pipe that nobody can read any more, whose write would only end the
    // process, or a terminal hung up shows an error.
    pollfd entry{fd, POLLOUT, 0};
    if (poll(&entry, 1, 0) < 0 || (entry.revents & (POLLERR | POLLHUP | POLLNVAL)))
        return EndingWrites::MayWait;
    if (ownDescription || (entry.revents & POLLOUT))
        return EndingWrites::NoLongerWait;
    return EndingWrites::MayWait;
}

} // namespace os
} // namespace kq
