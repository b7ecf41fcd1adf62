// What a QEDI client of the board's tests receives: the firmware's output,
// the mode changes and the end of the session, with waits for each.
#pragma once

#include "debug/qedi/client/QEDIClient.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace board_test {

// Keeps the callbacks a client receives.
class QEDIRecorder : public eslapi::QEDIClientCallbacks
{
public:
    uint32_t appliOutput(uint32_t, const std::string& bytes) override
    {
        std::lock_guard<std::mutex> guard(lock);
        output += bytes;
        changed.notify_all();
        return uint32_t(bytes.size());
    }
    void modeChange(uint32_t mode, uint32_t breakpoint) override
    {
        std::lock_guard<std::mutex> guard(lock);
        modes.push_back(mode);
        breakpoints.push_back(breakpoint);
        changed.notify_all();
    }
    void killInterface() override
    {
        std::lock_guard<std::mutex> guard(lock);
        killed = true;
        changed.notify_all();
    }
    // Waits for a mode change to the mode after the first `after` changes.
    bool waitMode(size_t after, uint32_t mode, double seconds = 30)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::duration<double>(seconds), [&] {
            for (size_t i = after; i < modes.size(); ++i)
                if (modes[i] == mode)
                    return true;
            return false;
        });
    }
    // Waits for a stop that follows a run, both after the first `after`
    // changes: the end of a run or a step asked for after them.
    bool waitStopAfterRun(size_t after, double seconds = 30)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::duration<double>(seconds), [&] {
            bool ran = false;
            for (size_t i = after; i < modes.size(); ++i) {
                ran = ran || modes[i] == eslapi::QEDI_EXECMODE_Run;
                if (ran && modes[i] == eslapi::QEDI_EXECMODE_Stop)
                    return true;
            }
            return false;
        });
    }
    bool waitOutput(const std::string& text, double seconds = 30)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::duration<double>(seconds),
                                [&] { return output.find(text) != std::string::npos; });
    }
    bool waitKilled(double seconds = 30)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::duration<double>(seconds), [&] { return killed; });
    }
    size_t modeCount()
    {
        std::lock_guard<std::mutex> guard(lock);
        return modes.size();
    }

    std::mutex lock;
    std::condition_variable changed;
    std::string output;
    std::vector<uint32_t> modes;
    std::vector<uint32_t> breakpoints;
    bool killed = false;
};

} // namespace board_test
