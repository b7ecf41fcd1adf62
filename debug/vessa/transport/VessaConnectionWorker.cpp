#include "debug/vessa/transport/VessaConnectionWorker.h"

#include "debug/vessa/core/VessaConnection.h"

#include <pthread.h>

namespace vessa {
namespace impl {

VessaConnectionWorker::VessaConnectionWorker(const std::string& name, std::function<void()> onIdle)
    : name(name), onIdle(std::move(onIdle))
{
}

VessaConnectionWorker::~VessaConnectionWorker()
{
    stop();
}

bool VessaConnectionWorker::post(std::function<void()> job)
{
    std::lock_guard<std::mutex> guard(mutex);
    if (stopping)
        return false;
    jobs.push_back(std::move(job));
    if (!thread.joinable())
        thread = std::thread(&VessaConnectionWorker::run, this);
    changed.notify_one();
    return true;
}

bool VessaConnectionWorker::idle()
{
    std::lock_guard<std::mutex> guard(mutex);
    return jobs.empty() && !running;
}

void VessaConnectionWorker::stop()
{
    {
        std::lock_guard<std::mutex> guard(mutex);
        stopping = true;
        changed.notify_one();
    }
    if (thread.joinable())
        thread.join();
}

void VessaConnectionWorker::run()
{
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
    const VessaLogger logger(name);
    std::unique_lock<std::mutex> guard(mutex);
    for (;;) {
        changed.wait(guard, [this] { return !jobs.empty() || stopping; });
        if (jobs.empty())
            return;
        std::function<void()> job = std::move(jobs.front());
        jobs.pop_front();
        running = true;
        guard.unlock();
        guarded(logger, "VessaConnectionWorker::run()", job);
        job = nullptr;
        guard.lock();
        running = false;
        if (jobs.empty() && onIdle) {
            guard.unlock();
            onIdle();
            guard.lock();
        }
    }
}

} // namespace impl
} // namespace vessa
