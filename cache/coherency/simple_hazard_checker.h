// The hazard checker of a coherent cache engine: it keeps the requests that
// the engine handles at once from interfering. Each request runs on the
// scheduler thread that issued it; a thread that would touch a line while
// another is in the middle of a conflicting operation on it sleeps on a
// thread signal until woken. Records of the requests in flight sit in five
// places by direction and class, with a busy bitmap of two bits per cache
// entry. It orders threads by address range and operation only.
//
// Only a scheduler thread can wait. A debug access is never recorded; any
// other caller (a method process, another host thread) that would have to
// wait gets cannot_wait_error instead, with nothing left recorded.
#pragma once

#include "Framework/Core/Components/KQControlProtocol.h"
#include "cache/coherency/NsAddrRange.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kq {
class Component;
namespace v1_scheduler {
class SchedulerInterfaceForComponents;
class ThreadSignal;
} // namespace v1_scheduler
} // namespace kq
namespace kq_deferred_actions {
class deferred_actions_t;
}

class simple_hazard_checker
{
public:
    class cannot_wait_error : public std::runtime_error
    {
    public:
        cannot_wait_error() : std::runtime_error("simple_hazard_checker: the caller cannot wait") {}
    };

    // Where a blocked thread waits: the scheduler and the deferred actions
    // that run before every wait.
    struct waiting_pair_t
    {
        kq::v1_scheduler::SchedulerInterfaceForComponents* scheduler = nullptr;
        kq_deferred_actions::deferred_actions_t* deferred_actions = nullptr;
        // Thread the pair may block; cannot_wait_error for any other caller.
        std::thread::id kernel_thread;

        // Whether the calling process may block in wait.
        bool canWait() const;
        void wait(kq::v1_scheduler::ThreadSignal* signal) const;
    };

    struct hazard_record_t
    {
        ns_addr_range_t range;
        // Kept for outgoing downstream records only; NoOperation otherwise.
        uint32_t op = 21;
        // A blocked thread sleeps until this record goes.
        bool has_waiter = false;
        hazard_record_t* prev = nullptr;
        hazard_record_t* next = nullptr;
    };

    // First come, first served tickets for the threads that want one record.
    class ThreadSerialisationQueue
    {
    public:
        ThreadSerialisationQueue();
        ~ThreadSerialisationQueue();
        void setup(const waiting_pair_t& pair);

        bool idle() const { return next_ticket == now_serving; }
        uint32_t length() const { return next_ticket - now_serving; }
        void notify();
        // Takes a ticket and waits until it is served and blocked() is false.
        // False, with the ticket given back, when the caller cannot wait.
        template <class Blocked>
        bool acquire(Blocked blocked);
        void release();

        waiting_pair_t pair;
        kq::v1_scheduler::ThreadSignal* wake_up_thread_signal = nullptr;
        uint32_t next_ticket = 0;
        uint32_t now_serving = 0;
        bool head_is_running = false;
    };

    struct queued_hazard_record_t : hazard_record_t
    {
        ThreadSerialisationQueue queue;
    };

    // Records of one place: an active chain (newest first) and a free chain,
    // in blocks of 16 that live as long as the list.
    template <class Record>
    class hazard_record_list_t
    {
    public:
        Record* allocate(const ns_addr_range_t& range);
        void free(Record* record);
        // The first active record whose range overlaps.
        Record* find(const ns_addr_range_t& range) const;
        bool empty() const { return active == nullptr; }
        template <class Visit>
        void forEachActive(Visit visit) const
        {
            for (hazard_record_t* record = active; record; record = record->next)
                visit(*static_cast<Record*>(record));
        }
        uint32_t freeCount() const;

        hazard_record_t* active = nullptr;
        hazard_record_t* free_chain = nullptr;
        std::vector<std::unique_ptr<Record[]>> blocks;
        waiting_pair_t pair;
        bool per_cache_line = true;
    };

    simple_hazard_checker();
    ~simple_hazard_checker();
    simple_hazard_checker(const simple_hazard_checker&) = delete;
    simple_hazard_checker& operator=(const simple_hazard_checker&) = delete;

    // Connects to the owner's "$control", reads the mode ("on", "off",
    // "cacheglobal"; "env" or empty: BK_REENTRANCY_SUPPORT) and creates the
    // signals. Called on the thread that runs the simulation.
    void setup(kq::Component* owner, kq::v1_scheduler::SchedulerInterfaceForComponents* scheduler,
               const std::string& reentrancy);
    void readReentrancyMode(const std::string& value, bool fromEnvironment);

    queued_hazard_record_t* acquireIncoming(const ns_addr_range_t& range, uint32_t op);
    void releaseIncoming(queued_hazard_record_t* record, uint32_t op);
    queued_hazard_record_t* acquireUpstream(const ns_addr_range_t& range, uint32_t op);
    void releaseUpstream(queued_hazard_record_t* record);
    hazard_record_t* addOutgoingDownstream(const ns_addr_range_t& range, uint32_t op);
    void removeOutgoingDownstream(hazard_record_t* record);
    queued_hazard_record_t* acquireOutgoingUpstream(const ns_addr_range_t& range, uint32_t op);
    void releaseOutgoingUpstream(queued_hazard_record_t* record);

    bool isEntryBusy(uint32_t entry, uint32_t op) const;
    void markEntryBusy(uint32_t entry, uint32_t op);
    void markEntryFree(uint32_t entry, uint32_t op);
    bool isBlockedByUpstream(const ns_addr_range_t& range) const;
    void waitWhileEntryBusy(uint32_t entry, uint32_t op);
    void waitUntilEntryFree(uint32_t entry, uint32_t op);
    void waitForChange();
    // Waits until no request holds a record of any place, incoming or
    // outgoing.
    void waitUntilNoRequestInFlight();
    bool requestInFlight() const;
    // Waits once for an outgoing downstream record with has_waiter to go.
    void waitForOutgoingDownstreamRemoval();
    // Marks the newest outgoing WriteBack, WriteClean or Evict that overlaps
    // the range as waited for; false when there is none.
    bool markOutgoingWriteBackWaiter(const ns_addr_range_t& range);

    // Hands a pending mode report to the owner as a fatal message.
    void flushReport();
    std::ostream& print(std::ostream& os, const char* message) const;

    bool enabled() const { return en; }
    bool perCacheLine() const { return pcl; }
    const std::string& pendingReport() const { return report_text; }

    kq::Component* owner = nullptr;
    kq::KQControlProtocol control;
    waiting_pair_t pair;

private:
    static bool isDebugOp(uint32_t op) { return op == 22 || op == 23; }
    static bool isWriteBackClass(uint32_t op) { return op >= 15 && op <= 17; }
    void notifyAll(const hazard_record_list_t<queued_hazard_record_t>& list);
    // Wakes the callers of waitUntilNoRequestInFlight once the last record
    // went.
    void notifyIfNoRequestInFlight();

    hazard_record_list_t<queued_hazard_record_t> in_digw;
    hazard_record_list_t<queued_hazard_record_t> in_dnon;
    queued_hazard_record_t in_u;
    hazard_record_list_t<hazard_record_t> out_d;
    hazard_record_list_t<queued_hazard_record_t> out_u;
    kq::v1_scheduler::ThreadSignal* busy_entries_got_fewer_busy_signal = nullptr;
    kq::v1_scheduler::ThreadSignal* outgoing_downstream_hazard_record_removed = nullptr;
    std::vector<bool> busy_entries;
    uint32_t idle_waiters = 0;
    bool en = true;
    bool pcl = true;
    std::string report_text;
};
