// How in-process participants reach each other: the sink of every message,
// the connection through which an instance registers its channel and hands
// out its messages, the per-thread message queues that carry messages to the
// thread an instance belongs to, and the logger of the protocol code.
#pragma once

#include "Framework/Core/Os/HostOs.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace vessa {

class VessaLogger
{
public:
    // Makes sure the process-wide log lock exists; a failure to create it is
    // reported on standard error, and lines are then written without it.
    explicit VessaLogger(const std::string& prefix);

    void setPrefix(const std::string& text) { prefix = text; }
    const std::string& getPrefix() const { return prefix; }
    void error(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void warning(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void info(const char* format, ...) const __attribute__((format(printf, 2, 3)));

private:
    std::string prefix;
};

// The lines that say the log lock could not be made, and why.
void reportLogLockFailure(const std::system_error& error, std::ostream& out);

// Runs the work; whatever it throws is logged as one line that starts with
// where, and false is returned. For loops that must outlive a failing message.
bool guarded(const VessaLogger& logger, const char* where, const std::function<void()>& work);

namespace r0master {

class VessaInterface
{
public:
    virtual ~VessaInterface() {}
    // One message in the word encoding; its length is in its header.
    virtual void vessaHandleMessage(const uint64_t* message) = 0;
    virtual void* obtainInterface(uint64_t instId, uint64_t argument) = 0;
    // The registry routes nothing to the instance through this interface any
    // more: whatever of it waits for an answer must stop waiting. A receiver
    // that waits for nothing has nothing to do.
    virtual void routeClosed(uint64_t /*instId*/) {}
};

class VessaConnectionInterface
{
public:
    virtual ~VessaConnectionInterface() {}
    virtual uint64_t registerChannel(VessaInterface* channel) = 0;
    // A channel whose owner may let it go on another thread while messages
    // are being delivered to it: the registry shares its ownership, and every
    // delivery holds it until it returns. Elsewhere it is a plain channel.
    virtual uint64_t registerSharedChannel(const std::shared_ptr<VessaInterface>& channel)
    {
        return registerChannel(channel.get());
    }
    virtual void unregisterChannel(uint64_t channelId) = 0;
    virtual int32_t processAsyncMessages(bool waitForAMessage) = 0;
    virtual VessaInterface* getVessaInterface() = 0;
    // Wakes the thread when it waits for its messages: a response stored for
    // it by another thread reaches it without a message in its queue.
    virtual void wakeThread(uint32_t threadId) = 0;
    // Whether the instance was registered through the channel: the caller
    // ids a connection over that channel may use. Only the registry's side
    // knows; elsewhere no instance counts.
    virtual bool isInstanceOfChannel(uint64_t /*instId*/, uint64_t /*channelId*/) { return false; }
};

// The process's connection: it owns the global instance.
class VessaCoreConnection : public VessaConnectionInterface
{
public:
    class Impl;

    VessaCoreConnection();
    ~VessaCoreConnection() override;

    uint64_t registerChannel(VessaInterface* channel) override;
    uint64_t registerSharedChannel(const std::shared_ptr<VessaInterface>& channel) override;
    void unregisterChannel(uint64_t channelId) override;
    int32_t processAsyncMessages(bool waitForAMessage) override;
    VessaInterface* getVessaInterface() override;
    void wakeThread(uint32_t threadId) override;
    bool isInstanceOfChannel(uint64_t instId, uint64_t channelId) override;
    // Called after a message is queued for the thread: a thread that drains
    // its queue only when asked is asked here.
    void setThreadWakeHook(uint32_t threadId, const std::function<void()>& hook);

private:
    std::unique_ptr<Impl> impl;
};

} // namespace r0master

namespace impl {

// A small id of the calling thread, never 0.
uint32_t currentThreadId();
// The thread that sent the message being handled: the poster of a queued
// message, else the calling thread.
uint32_t messageSenderThreadId();

class VessaProcessEventsInterface
{
public:
    virtual ~VessaProcessEventsInterface() {}
    virtual void attachToThread() {}
    virtual void processEvents() = 0;
    virtual void waitForEvent() = 0;
    virtual void stopWaitForEvent() = 0;
    virtual void lockEvents() {}
    virtual void unlockEvents() {}
};

class VessaMessageQueue : public VessaProcessEventsInterface
{
public:
    VessaMessageQueue(r0master::VessaInterface* target, const VessaLogger* logger) : target(target), logger(logger) {}
    ~VessaMessageQueue() override;

    void post(const uint64_t* message, uint32_t threadId);
    // Work for the thread, run in its turn among its messages: how a thread
    // that must not wait for another hands it a change to make.
    void postTask(uint32_t threadId, std::function<void()> task);
    void ensureThreadQueue(uint32_t threadId);
    // Waits until the thread has a message or is woken.
    int32_t waitForMessage();
    void wakeThread(uint32_t threadId);
    void setWakeHook(uint32_t threadId, const std::function<void()>& hook);
    bool hasThreadQueue(uint32_t threadId) { return findThreadQueue(threadId) != nullptr; }

    void attachToThread() override;
    void processEvents() override;
    void waitForEvent() override;
    void stopWaitForEvent() override;
    void lockEvents() override;
    void unlockEvents() override;

private:
    // A message, or else a task.
    struct Entry {
        std::vector<uint64_t> words;
        uint32_t senderThreadId;
        std::function<void()> task;
    };
    void append(uint32_t threadId, Entry entry);
    struct ThreadQueue {
        std::deque<Entry> entries;
        bool woken = false;
        // Moved on after every change a waiter looks for, outside mutex, so
        // that a woken thread does not wait for the lock of its waker.
        kq::os::WakeCounter wakeUp;
        std::mutex mutex;
        // With mutex held and nothing to do: sleeps without the lock until
        // the next change; may return early.
        void waitUnlocked();
    };

    ThreadQueue* findThreadQueue(uint32_t threadId);

    std::map<uint32_t, std::unique_ptr<ThreadQueue>> queues;
    std::map<uint32_t, std::function<void()>> wakeHooks;
    std::mutex registryMutex;
    r0master::VessaInterface* target;
    const VessaLogger* logger;
    std::atomic<uint32_t> attachedThread{0};
    // The attached thread's queue, which lives as long as this object.
    std::atomic<ThreadQueue*> attachedQueue{nullptr};
};

// While one lives on a thread, what the thread posts to queues, and the
// threads it wakes, wake only when it ends, once each: a receiver then takes
// all of it in one turn instead of waking for every message. A thread that
// waits for a message or an answer first lets go of what its batches hold,
// so that the one it waits for is not held back by its own batch.
class VessaPostBatch
{
public:
    VessaPostBatch();
    ~VessaPostBatch();
    VessaPostBatch(const VessaPostBatch&) = delete;
    VessaPostBatch& operator=(const VessaPostBatch&) = delete;

    struct Wake {
        kq::os::WakeCounter* counter;
        std::function<void()> hook;
    };
    // Holds the wake-up in the thread's innermost batch; false without one.
    static bool hold(kq::os::WakeCounter* counter, const std::function<void()>& hook);
    // Wakes now what every batch of the thread holds.
    static void releaseHeld();

private:
    void wakeAll();

    std::vector<Wake> wakes;
    VessaPostBatch* outer;
};

// One thread that runs an event-processing loop until it is stopped.
class VessaWorkerThread
{
public:
    VessaWorkerThread(VessaProcessEventsInterface* events, const std::string& name);
    ~VessaWorkerThread();

    void stop();
    uint32_t getThreadId();

private:
    void run();

    VessaProcessEventsInterface* events;
    std::string name;
    bool stopRequested = false;
    bool started = false;
    uint32_t threadId = 0;
    std::mutex mutex;
    std::condition_variable startedChanged;
    std::thread thread;
};

// The record through which a plug-in offers a channel: its message function
// and, optionally, its interface function, each with its context.
struct VessaCChannelRecord {
    uint64_t reserved;
    uint64_t (*handleMessage)(void* context, const uint64_t* message);
    void* handleMessageContext;
    uint64_t (*obtainInterface)(void* context, uint64_t instId, uint64_t argument, void** result);
    void* obtainInterfaceContext;
};

// The record a plug-in's entry point vessaInitPlugin receives: the context
// and the functions through which the plug-in reaches the global instance.
// It is valid during that call only; a plug-in keeps a copy.
struct VessaCConnectionRecord {
    uint64_t reserved;
    void* context;
    uint64_t (*registerChannel)(void* context, const VessaCChannelRecord* channel, uint64_t* channelId);
    uint64_t (*unregisterChannel)(void* context, uint64_t channelId);
    uint64_t (*handleMessage)(void* context, const uint64_t* message);
    uint64_t (*obtainInterface)(void* context, uint64_t instId, uint64_t argument, void** result);
    uint64_t (*processAsyncMessages)(void* context, uint64_t waitForAMessage);
};

// Channel ids to the interfaces that take the channels' messages; freed ids
// are reused, the last freed first. Each interface is held shared: one that
// its owner let go, or a plug-in's channel that was removed, lives on until
// the last delivery to it returns.
class VessaChannelRegistry
{
public:
    // Not owned: its owner keeps it until after the channel is removed.
    uint64_t addChannel(r0master::VessaInterface* channel);
    uint64_t addSharedChannel(const std::shared_ptr<r0master::VessaInterface>& channel);
    uint64_t addCChannel(const VessaCChannelRecord& record);
    std::shared_ptr<r0master::VessaInterface> getChannelInterface(uint64_t channelId);
    // The channel is gone at once; its id is given out again only once
    // reused, so that what still names the id can be cleared up first.
    void removeChannel(uint64_t channelId);
    void reuseChannelId(uint64_t channelId);

private:
    std::vector<std::shared_ptr<r0master::VessaInterface>> entries;
    std::vector<uint64_t> freeChannelIds;
    std::mutex mutex;
};

} // namespace impl
} // namespace vessa
