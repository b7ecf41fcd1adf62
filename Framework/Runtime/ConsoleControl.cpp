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
#include <mutex>
#include <thread>

namespace scx {

namespace {

const int handledSignals[] = {SIGINT, SIGQUIT, SIGHUP, SIGTERM};

int eventPipe[2] = {-1, -1};
std::atomic<bool> installed{false};
bool eventSeen = false;
int eventCode = -1;
std::atomic<bool> quiet{false};
// The handler and the exit hook take turns: neither destroys the engine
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

void say(const char* text)
{
    if (!quiet)
        std::fputs(text, stdout);
}

[[noreturn]] void endProcess(int code)
{
    // The exit hooks do not run.
    kq::os::restoreConsole();
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);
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
    std::lock_guard<std::mutex> guard(handlerLock);
    if (!eventSeen) {
        eventSeen = true;
        say("\nStopping simulation...\n\n");
        std::fflush(stdout);
        if (SimulationEngine* engine = SimulationEngine::find())
            engine->stopRequestOnce();
        eventCode = event;
        return true;
    }
    unregisterHandler();
    // One write, so that what other threads print while the run ends cannot
    // come between the two lines.
    if (event == CTRL_C_EVENT)
        say("\nSimulation received Ctrl-C\nTerminating simulation...\n\n");
    else if (event == CTRL_BREAK_EVENT)
        say("\nSimulation received Ctrl-Break\nTerminating simulation...\n\n");
    else
        say("\nTerminating simulation...\n\n");
    // The simulation thread may still be inside the engine; the process
    // ends without taking the engine apart under it. A checkpoint's save
    // cut short has failed, whatever the event.
    SimulationEngine* engine = SimulationEngine::find();
    endProcess(engine && engine->isSavingCheckpoint() ? 1 : event);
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
    sigemptyset(&action.sa_mask);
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
