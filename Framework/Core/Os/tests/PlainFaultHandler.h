// A SIGSEGV handler of the kind a program may have installed before the
// write-fault hook: it counts the faults that reach it and makes the page
// writable, so that the faulting write completes.
#pragma once

#include <signal.h>
#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstring>

namespace kq_test {

inline std::atomic<int>& plainHandlerFaults()
{
    static std::atomic<int> faults{0};
    return faults;
}

inline void plainFaultHandler(int, siginfo_t* info, void*)
{
    ++plainHandlerFaults();
    uintptr_t page = reinterpret_cast<uintptr_t>(info->si_addr) & ~uintptr_t(4095);
    mprotect(reinterpret_cast<void*>(page), 4096, PROT_READ | PROT_WRITE);
}

inline bool installPlainFaultHandler()
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = &plainFaultHandler;
    action.sa_flags = SA_SIGINFO;
    return sigaction(SIGSEGV, &action, nullptr) == 0;
}

} // namespace kq_test
