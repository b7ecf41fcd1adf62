// A bounded first-in first-out queue shared between threads, and an active
// object: a worker thread that handles the items of such a queue in order.
#pragma once

#include "Framework/Core/Support/ConditionVariable.h"
#include "Framework/Core/Support/CriticalSection.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <thread>
#include <utility>

template <typename Item>
class TxSharedQueue
{
public:
    explicit TxSharedQueue(uint32_t capacity)
        : capacity(std::max<uint32_t>(capacity, 1))
    {
        lock.create();
        notEmpty.create();
        notFull.create();
    }

    ~TxSharedQueue()
    {
        notFull.destroy();
        notEmpty.destroy();
        lock.destroy();
    }

    TxSharedQueue(const TxSharedQueue&) = delete;
    TxSharedQueue& operator=(const TxSharedQueue&) = delete;

    // Waits while the queue is full. Returns false, without queueing the
    // item, once the queue is closed: nobody would take it.
    bool push(Item item)
    {
        lock.lock();
        while (!closed && items.size() >= capacity)
            notFull.wait(lock);
        bool queued = !closed;
        if (queued) {
            items.push_back(std::move(item));
            notEmpty.notifyOne();
        }
        lock.unlock();
        return queued;
    }

    // Refuses every later push and releases the pushers waiting for room.
    void close()
    {
        lock.lock();
        closed = true;
        notFull.notifyAll();
        lock.unlock();
    }

    // Appends even to a full queue: for the last item, which must not wait
    // for a consumer that may have ended.
    void pushPastCapacity(Item item)
    {
        lock.lock();
        items.push_back(std::move(item));
        notEmpty.notifyOne();
        lock.unlock();
    }

    // Waits while the queue is empty; returns the oldest item.
    Item pop()
    {
        lock.lock();
        while (items.empty())
            notEmpty.wait(lock);
        Item item = std::move(items.front());
        items.pop_front();
        notFull.notifyOne();
        lock.unlock();
        return item;
    }

    uint32_t getCapacity() const { return capacity; }

private:
    kq::CriticalSection lock;
    kq::ConditionVariable notEmpty;
    kq::ConditionVariable notFull;
    std::deque<Item> items;
    const uint32_t capacity;
    bool closed = false;
};

// The worker hands each item to the handler, oldest first, until the handler
// returns true. Destruction queues the stop item, which the handler must
// answer with true, behind the items still queued and waits for the worker.
template <typename Item, typename Queue>
class TxActiveObject
{
public:
    typedef bool (*Handler)(Item& item);

    TxActiveObject(uint32_t capacity, Handler handler, Item stopItem)
        : queue(capacity), handler(handler), stopItem(std::move(stopItem)), worker(&TxActiveObject::run, this)
    {
    }

    virtual ~TxActiveObject()
    {
        if (worker.joinable()) {
            queue.pushPastCapacity(std::move(stopItem));
            worker.join();
        }
    }

    TxActiveObject(const TxActiveObject&) = delete;
    TxActiveObject& operator=(const TxActiveObject&) = delete;

    // False when the worker has ended and the item was not queued.
    bool push(Item item) { return queue.push(std::move(item)); }
    // True once the worker has handled its last item.
    bool isStopped() const { return stopFlag.load() != 0; }
    Queue& getQueue() { return queue; }

private:
    void run()
    {
        while (!stopFlag.load()) {
            Item item = queue.pop();
            if (handler(item)) {
                stopFlag.store(1);
                queue.close();
            }
        }
    }

    Queue queue;
    Handler handler;
    Item stopItem;
    std::atomic<uint8_t> stopFlag{0};
    std::thread worker; // last: it starts once everything else is ready
};
