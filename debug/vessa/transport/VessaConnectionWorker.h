// The thread of one connection that runs the work too long for the threads
// every connection shares: the jobs run one after the other, in the order in
// which they were handed over.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace vessa {
namespace impl {

class VessaConnectionWorker
{
public:
    // The thread starts with the first job. onIdle runs on it each time it
    // has run every job handed over, after it counts as idle.
    VessaConnectionWorker(const std::string& name, std::function<void()> onIdle);
    ~VessaConnectionWorker();
    VessaConnectionWorker(const VessaConnectionWorker&) = delete;
    VessaConnectionWorker& operator=(const VessaConnectionWorker&) = delete;

    // False once stopped: the job is not run.
    bool post(std::function<void()> job);
    // Whether no job waits or runs.
    bool idle();
    // Runs the jobs already handed over, refuses later ones, and ends the
    // thread. Never called on the thread itself.
    void stop();

private:
    void run();

    const std::string name;
    const std::function<void()> onIdle;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> jobs;
    bool running = false;
    bool stopping = false;
    std::thread thread;
};

} // namespace impl
} // namespace vessa
