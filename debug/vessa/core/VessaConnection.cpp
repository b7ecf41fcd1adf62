#include "debug/vessa/core/VessaConnection.h"

#include "debug/vessa/core/VessaErrors.h"
#include "debug/vessa/core/VessaGlobalInstance.h"
#include "debug/vessa/core/VessaLargeBuffer.h"
#include "debug/vessa/core/VessaU64JsonReader.h"
#include "debug/vessa/core/VessaU64JsonWriter.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <iostream>
#include <optional>

namespace vessa {

namespace {

// Made by the first logger, destroyed at exit.
struct LogLock {
    std::once_flag made;
    std::unique_ptr<std::mutex> mutex;
};

LogLock& logLock()
{
    static LogLock lock;
    return lock;
}

void logLine(const char* kind, const std::string& prefix, const char* format, va_list args)
{
    std::unique_lock<std::mutex> guard;
    if (std::mutex* mutex = logLock().mutex.get())
        guard = std::unique_lock<std::mutex>(*mutex);
    std::fputs(kind, stdout);
    std::fputs(prefix.c_str(), stdout);
    std::fputc(' ', stdout);
    std::vfprintf(stdout, format, args);
    std::fflush(stdout);
}

} // namespace

void reportLogLockFailure(const std::system_error& error, std::ostream& out)
{
    out << "ERROR: exception caugth while creating lock!\n"
        << "error code: " << error.code().category().name() << ":" << error.code().value() << "\n"
        << "which means: " << error.code().message() << "\n";
}

VessaLogger::VessaLogger(const std::string& prefix) : prefix(prefix)
{
    LogLock& lock = logLock();
    try {
        std::call_once(lock.made, [&lock] { lock.mutex.reset(new std::mutex); });
    } catch (const std::system_error& error) {
        reportLogLockFailure(error, std::cerr);
    }
}

void VessaLogger::error(const char* format, ...) const
{
    va_list args;
    va_start(args, format);
    logLine("vessaLogError: ", prefix, format, args);
    va_end(args);
}

void VessaLogger::warning(const char* format, ...) const
{
    va_list args;
    va_start(args, format);
    logLine("vessaLogWarning: ", prefix, format, args);
    va_end(args);
}

void VessaLogger::info(const char* format, ...) const
{
    va_list args;
    va_start(args, format);
    logLine("vessaLogInfo: ", prefix, format, args);
    va_end(args);
}

bool guarded(const VessaLogger& logger, const char* where, const std::function<void()>& work)
{
    try {
        work();
        return true;
    } catch (const std::exception& error) {
        logger.error("%s: %s\n", where, error.what());
    } catch (...) {
        logger.error("%s: unknown exception\n", where);
    }
    return false;
}

namespace r0master {

class VessaCoreConnection::Impl : public core::VessaGlobalInstance
{
};

VessaCoreConnection::VessaCoreConnection() : impl(new Impl) {}
VessaCoreConnection::~VessaCoreConnection() {}

uint64_t VessaCoreConnection::registerChannel(VessaInterface* channel) { return impl->registerChannel(channel); }
uint64_t VessaCoreConnection::registerSharedChannel(const std::shared_ptr<VessaInterface>& channel)
{
    return impl->registerSharedChannel(channel);
}
void VessaCoreConnection::unregisterChannel(uint64_t channelId) { impl->unregisterChannel(channelId); }
int32_t VessaCoreConnection::processAsyncMessages(bool waitForAMessage)
{
    return impl->processAsyncMessages(waitForAMessage);
}
VessaInterface* VessaCoreConnection::getVessaInterface() { return impl->getVessaInterface(); }
void VessaCoreConnection::wakeThread(uint32_t threadId) { impl->wakeThread(threadId); }
bool VessaCoreConnection::isInstanceOfChannel(uint64_t instId, uint64_t channelId)
{
    return impl->isInstanceOfChannel(instId, channelId);
}
void VessaCoreConnection::setThreadWakeHook(uint32_t threadId, const std::function<void()>& hook)
{
    impl->setThreadWakeHook(threadId, hook);
}

} // namespace r0master

namespace impl {

namespace {
std::atomic<uint32_t> nextThreadId{1};
thread_local uint32_t ownThreadId = 0;
thread_local uint32_t handledSender = 0;
// The thread's innermost post batch, which holds back its wake-ups.
thread_local VessaPostBatch* innermostBatch = nullptr;
} // namespace

VessaPostBatch::VessaPostBatch() : outer(innermostBatch)
{
    innermostBatch = this;
}

VessaPostBatch::~VessaPostBatch()
{
    innermostBatch = outer;
    wakeAll();
}

void VessaPostBatch::wakeAll()
{
    std::vector<Wake> due;
    due.swap(wakes);
    for (const Wake& wake : due) {
        wake.counter->advance();
        if (wake.hook)
            wake.hook();
    }
}

bool VessaPostBatch::hold(kq::os::WakeCounter* counter, const std::function<void()>& hook)
{
    if (!innermostBatch)
        return false;
    std::vector<Wake>& held = innermostBatch->wakes;
    for (Wake& wake : held)
        if (wake.counter == counter) {
            if (!wake.hook)
                wake.hook = hook;
            return true;
        }
    held.push_back(Wake{counter, hook});
    return true;
}

void VessaPostBatch::releaseHeld()
{
    for (VessaPostBatch* batch = innermostBatch; batch; batch = batch->outer)
        batch->wakeAll();
}

uint32_t currentThreadId()
{
    if (!ownThreadId)
        ownThreadId = nextThreadId++;
    return ownThreadId;
}

uint32_t messageSenderThreadId()
{
    return handledSender ? handledSender : currentThreadId();
}

VessaMessageQueue::~VessaMessageQueue() {}

VessaMessageQueue::ThreadQueue* VessaMessageQueue::findThreadQueue(uint32_t threadId)
{
    std::lock_guard<std::mutex> guard(registryMutex);
    auto found = queues.find(threadId);
    return found == queues.end() ? nullptr : found->second.get();
}

void VessaMessageQueue::ensureThreadQueue(uint32_t threadId)
{
    std::lock_guard<std::mutex> guard(registryMutex);
    std::unique_ptr<ThreadQueue>& queue = queues[threadId];
    if (!queue)
        queue.reset(new ThreadQueue);
}

void VessaMessageQueue::post(const uint64_t* message, uint32_t threadId)
{
    std::vector<uint64_t> words;
    reserveLarge(words, u64json::messageWords(message));
    words.assign(message, message + u64json::messageWords(message));
    append(threadId, Entry{std::move(words), currentThreadId(), nullptr});
}

void VessaMessageQueue::postTask(uint32_t threadId, std::function<void()> task)
{
    append(threadId, Entry{std::vector<uint64_t>(), currentThreadId(), std::move(task)});
}

void VessaMessageQueue::append(uint32_t threadId, Entry entry)
{
    ThreadQueue* queue;
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> guard(registryMutex);
        std::unique_ptr<ThreadQueue>& slot = queues[threadId];
        if (!slot)
            slot.reset(new ThreadQueue);
        queue = slot.get();
        auto found = wakeHooks.find(threadId);
        if (found != wakeHooks.end())
            hook = found->second;
    }
    {
        std::lock_guard<std::mutex> guard(queue->mutex);
        queue->entries.push_back(std::move(entry));
    }
    if (VessaPostBatch::hold(&queue->wakeUp, hook))
        return;
    queue->wakeUp.advance();
    if (hook)
        hook();
}

void VessaMessageQueue::setWakeHook(uint32_t threadId, const std::function<void()>& hook)
{
    std::lock_guard<std::mutex> guard(registryMutex);
    if (hook)
        wakeHooks[threadId] = hook;
    else
        wakeHooks.erase(threadId);
}

int32_t VessaMessageQueue::waitForMessage()
{
    ThreadQueue* queue = findThreadQueue(currentThreadId());
    if (!queue)
        return E_no_marshalling_for_current_thread;
    VessaPostBatch::releaseHeld();
    std::lock_guard<std::mutex> guard(queue->mutex);
    while (queue->entries.empty() && !queue->woken)
        queue->waitUnlocked();
    queue->woken = false;
    return E_ok;
}

void VessaMessageQueue::ThreadQueue::waitUnlocked()
{
    const uint32_t seen = wakeUp.value();
    mutex.unlock();
    wakeUp.waitWhile(seen);
    mutex.lock();
}

void VessaMessageQueue::wakeThread(uint32_t threadId)
{
    if (ThreadQueue* queue = findThreadQueue(threadId)) {
        {
            std::lock_guard<std::mutex> guard(queue->mutex);
            queue->woken = true;
        }
        if (!VessaPostBatch::hold(&queue->wakeUp, nullptr))
            queue->wakeUp.advance();
    }
}

void VessaMessageQueue::processEvents()
{
    const uint32_t self = currentThreadId();
    ThreadQueue* queue = self == attachedThread.load() ? attachedQueue.load() : findThreadQueue(self);
    if (!queue)
        return;
    std::deque<Entry> batch;
    {
        std::lock_guard<std::mutex> guard(queue->mutex);
        batch.swap(queue->entries);
    }
    // A request or notification: its sender waits to be woken when it is handled.
    const auto isRequest = [](const Entry& entry) {
        if (entry.task)
            return false;
        const unsigned kind = u64json::messageKind(entry.words.data());
        return kind == u64json::requestKind || kind == u64json::notificationKind;
    };
    // The answers to requests that one thread sent together wake it once,
    // after the last; a lone request's answer leaves at once.
    std::optional<VessaPostBatch> answers;
    while (!batch.empty()) {
        Entry entry = std::move(batch.front());
        batch.pop_front();
        if (entry.task) {
            guarded(*logger, "VessaMessageQueue::processEvents()", entry.task);
            continue;
        }
        const bool request = isRequest(entry);
        const bool followed = request && !batch.empty() && batch.front().senderThreadId == entry.senderThreadId &&
                              isRequest(batch.front());
        if (followed && !answers)
            answers.emplace();
        struct SenderScope {
            uint32_t saved;
            explicit SenderScope(uint32_t sender) : saved(handledSender) { handledSender = sender; }
            ~SenderScope() { handledSender = saved; }
        } scope(entry.senderThreadId);
        // A message that fails is its sender's fault alone: the thread goes on
        // with the rest of its messages.
        guarded(*logger, "VessaMessageQueue::processEvents()", [&] { target->vessaHandleMessage(entry.words.data()); });
        if (request)
            wakeThread(entry.senderThreadId);
        if (!followed)
            answers.reset();
    }
}

void VessaMessageQueue::attachToThread()
{
    attachedThread = currentThreadId();
    ensureThreadQueue(attachedThread);
    attachedQueue = findThreadQueue(attachedThread);
}

void VessaMessageQueue::waitForEvent()
{
    // Called on the attached thread with its queue's mutex held through lockEvents.
    ThreadQueue* queue = attachedQueue.load();
    if (queue && queue->entries.empty())
        queue->waitUnlocked();
}

void VessaMessageQueue::stopWaitForEvent()
{
    if (ThreadQueue* queue = attachedQueue.load())
        queue->wakeUp.advance();
}

void VessaMessageQueue::lockEvents()
{
    if (ThreadQueue* queue = attachedQueue.load())
        queue->mutex.lock();
}

void VessaMessageQueue::unlockEvents()
{
    if (ThreadQueue* queue = attachedQueue.load())
        queue->mutex.unlock();
}

VessaWorkerThread::VessaWorkerThread(VessaProcessEventsInterface* events, const std::string& name)
    : events(events), name(name), thread(&VessaWorkerThread::run, this)
{
}

VessaWorkerThread::~VessaWorkerThread()
{
    stop();
    if (thread.joinable())
        thread.join();
}

void VessaWorkerThread::run()
{
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
    {
        std::lock_guard<std::mutex> guard(mutex);
        threadId = currentThreadId();
        events->attachToThread();
        started = true;
        startedChanged.notify_all();
    }
    const VessaLogger logger(name);
    for (;;) {
        events->lockEvents();
        if (stopRequested) {
            events->unlockEvents();
            return;
        }
        events->waitForEvent();
        events->unlockEvents();
        guarded(logger, "VessaWorkerThread::run()", [this] { events->processEvents(); });
    }
}

void VessaWorkerThread::stop()
{
    std::unique_lock<std::mutex> guard(mutex);
    startedChanged.wait(guard, [this] { return started; });
    events->lockEvents();
    stopRequested = true;
    events->stopWaitForEvent();
    events->unlockEvents();
}

uint32_t VessaWorkerThread::getThreadId()
{
    std::unique_lock<std::mutex> guard(mutex);
    startedChanged.wait(guard, [this] { return started; });
    return threadId;
}

namespace {

// A plug-in's channel: its C functions as an interface.
class VessaCChannel : public r0master::VessaInterface
{
public:
    explicit VessaCChannel(const VessaCChannelRecord& record) : record(record) {}

    void vessaHandleMessage(const uint64_t* message) override
    {
        const uint64_t code = record.handleMessage(record.handleMessageContext, message);
        if (code != 0)
            throw r0master::VessaErrorException(int32_t(code));
    }

    void* obtainInterface(uint64_t instId, uint64_t argument) override
    {
        if (!record.obtainInterface)
            throw r0master::VessaErrorExceptionString(E_function_not_supported_by_instance,
                                                      "Instance does not support native interfaces");
        void* result = nullptr;
        const uint64_t code = record.obtainInterface(record.obtainInterfaceContext, instId, argument, &result);
        if (code != 0)
            throw r0master::VessaErrorException(int32_t(code));
        return result;
    }

private:
    VessaCChannelRecord record;
};

} // namespace

uint64_t VessaChannelRegistry::addSharedChannel(const std::shared_ptr<r0master::VessaInterface>& channel)
{
    std::lock_guard<std::mutex> guard(mutex);
    uint64_t id;
    if (freeChannelIds.empty()) {
        id = entries.size();
        entries.emplace_back();
    } else {
        id = freeChannelIds.back();
        freeChannelIds.pop_back();
    }
    entries[id] = channel;
    return id;
}

uint64_t VessaChannelRegistry::addChannel(r0master::VessaInterface* channel)
{
    return addSharedChannel(std::shared_ptr<r0master::VessaInterface>(channel, [](r0master::VessaInterface*) {}));
}

uint64_t VessaChannelRegistry::addCChannel(const VessaCChannelRecord& record)
{
    return addSharedChannel(std::make_shared<VessaCChannel>(record));
}

std::shared_ptr<r0master::VessaInterface> VessaChannelRegistry::getChannelInterface(uint64_t channelId)
{
    std::lock_guard<std::mutex> guard(mutex);
    if (channelId >= entries.size() || !entries[channelId])
        throw r0master::VessaInternalError("Invalid channelId");
    return entries[channelId];
}

void VessaChannelRegistry::removeChannel(uint64_t channelId)
{
    std::shared_ptr<r0master::VessaInterface> removed;
    std::lock_guard<std::mutex> guard(mutex);
    if (channelId >= entries.size() || !entries[channelId])
        throw r0master::VessaErrorException(E_index_out_of_range);
    removed.swap(entries[channelId]);
}

void VessaChannelRegistry::reuseChannelId(uint64_t channelId)
{
    std::lock_guard<std::mutex> guard(mutex);
    freeChannelIds.push_back(channelId);
}

} // namespace impl
} // namespace vessa
