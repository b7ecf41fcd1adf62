#include "Framework/Runtime/ConsoleControl.h"

#include "Framework/Core/Os/ConsoleMode.h"
#include "Framework/Runtime/SimulationEngine.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace scx {

namespace {

const int handledSignals[] = {SIGINT, SIGQUIT, SIGHUP, SIGTERM};

int eventPipe[2] = {-1, -1};
std::atomic<bool> installed{false};
// The first event ends the run in order; every later one ends the process.
std::atomic<bool> eventSeen{false};
int eventCode = -1;
std::atomic<bool> quiet{false};
// The orderly end and the exit hook take turns: neither destroys the engine
// while the other works with it.
std::mutex handlerLock;

int eventOfSignal(int signalNumber)
{
    switch (signalNumber) {
    case SIGINT:
        return CTRL_C_EVENT;
    case SIGQUIT:
        return CTRL_BREAK_EVENT;
    case SIGHUP:
        return CTRL_CLOSE_EVENT;
    default:
        return CTRL_SHUTDOWN_EVENT;
    }
}

// Only async-signal-safe work: the signal number goes down the pipe.
extern "C" void onSignal(int signalNumber)
{
    int saved = errno;
    unsigned char byte = static_cast<unsigned char>(signalNumber);
    ssize_t written = write(eventPipe[1], &byte, 1);
    (void)written;
    errno = saved;
}

void unregisterHandler()
{
    if (!installed.exchange(false))
        return;
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : handledSignals)
        sigaction(signalNumber, &action, nullptr);
}

[[noreturn]] void endProcess(int code)
{
    // The exit hooks do not run.
    kq::os::restoreConsole();
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);
}

// On a thread of its own: the line waits for standard output, which a
// thread inside a write into a pipe that nobody reads holds for ever, while
// the event thread stays free for the event that ends the process at once.
// The line comes before anything the end of the run prints.
void endRunInOrder(int event)
{
    if (!quiet) {
        std::fputs("\nStopping simulation...\n\n", stdout);
        std::fflush(stdout);
    }
    std::lock_guard<std::mutex> guard(handlerLock);
    if (SimulationEngine* engine = SimulationEngine::find())
        engine->stopRequestOnce();
    eventCode = event;
}

// Writes the text (when given) and what the stream holds, as far as its
// descriptor takes them at once. A stream that a thread may be inside a
// write of for ever keeps what it holds, and the text goes past it.
void writeWithoutWaiting(FILE* stream, const char* text)
{
    const int fd = fileno(stream);
    const kq::os::EndingWrites writes = kq::os::stopWaitingToWrite(fd);
    if (writes == kq::os::EndingWrites::MayWait)
        return;
    if (writes == kq::os::EndingWrites::NeverWait)
        flockfile(stream);
    else if (ftrylockfile(stream) != 0) {
        if (text) {
            ssize_t written = write(fd, text, std::strlen(text));
            (void)written;
        }
        return;
    }
    if (text)
        std::fputs(text, stream);
    std::fflush(stream);
    funlockfile(stream);
}

// The simulation thread may still be inside the engine, and standard output
// may take nothing more (a pipe that nobody reads): the process ends without
// taking the engine apart under it and without waiting for either.
[[noreturn]] void endProcessAtOnce(int event)
{
    unregisterHandler();
    // One write, so that what other threads print while the run ends cannot
    // come between the two lines.
    const char* text = "\nTerminating simulation...\n\n";
    if (event == CTRL_C_EVENT)
        text = "\nSimulation received Ctrl-C\nTerminating simulation...\n\n";
    else if (event == CTRL_BREAK_EVENT)
        text = "\nSimulation received Ctrl-Break\nTerminating simulation...\n\n";
    kq::os::restoreConsole();
    writeWithoutWaiting(stdout, quiet ? nullptr : text);
    writeWithoutWaiting(stderr, nullptr);
    // A checkpoint's save cut short has failed, whatever the event.
    _exit(SimulationEngine::isSavingCheckpoint() ? 1 : event);
}

void eventThread()
{
    for (;;) {
        unsigned char byte = 0;
        ssize_t got = read(eventPipe[0], &byte, 1);
        if (got == 1)
            scx_console_ctrl_handler(eventOfSignal(byte));
        else if (got == 0 || errno != EINTR)
            return;
    }
}

} // namespace

void scx_set_console_quiet(bool on)
{
    quiet = on;
}

bool scx_console_ctrl_handler(int event)
{
    if (eventSeen.exchange(true))
        endProcessAtOnce(event);
    std::thread(endRunInOrder, event).detach();
    return true;
}

void scx_install_console_ctrl_handler()
{
    if (installed)
        return;
    if (eventPipe[0] < 0 && pipe2(eventPipe, O_CLOEXEC) != 0) {
        std::perror("console control handler");
        return;
    }
    std::thread(eventThread).detach();
    struct sigaction action = {};
    action.sa_handler = onSignal;
    // A signal that comes while the handler runs waits for it: the events
    // go down the pipe in the order they came.
    sigemptyset(&action.sa_mask);
    for (int signalNumber : handledSignals)
        sigaddset(&action.sa_mask, signalNumber);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : handledSignals)
        sigaction(signalNumber, &action, nullptr);
    installed = true;
}

void scx_console_event_exit_hook()
{
    std::lock_guard<std::mutex> guard(handlerLock);
    if (eventCode < 0)
        return;
    unregisterHandler();
    SimulationEngine::destroy();
    endProcess(eventCode);
}

void scx_console_destroy_engine()
{
    std::lock_guard<std::mutex> guard(handlerLock);
    SimulationEngine::destroy();
}

} // namespace scx
