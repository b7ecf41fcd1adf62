#include "cache/coherency/simple_hazard_checker.h"

#include "Framework/Core/Components/Component.h"
#include "Framework/Core/Services/DeferredActions.h"
#include "Framework/Core/Support/EnvironmentVariables.h"
#include "Framework/Core/Support/GlobalIndentation.h"
#include "Framework/Core/eslapi/SchedulerInterfaceForComponents.h"
#include "pv/ACE.h"

#include <systemc>

#include <algorithm>
#include <ostream>

namespace {

constexpr uint32_t kBlockRecords = 16;
constexpr uint32_t kNoOperation = 21;

// Only a thread process on the kernel's thread can be suspended.
bool threadProcessOf(std::thread::id kernelThread)
{
    if (std::this_thread::get_id() != kernelThread || !sc_core::sc_is_running())
        return false;
    sc_core::sc_process_handle process = sc_core::sc_get_current_process_handle();
    return process.valid() &&
           (process.proc_kind() == sc_core::SC_THREAD_PROC_ || process.proc_kind() == sc_core::SC_CTHREAD_PROC_);
}

} // namespace

bool simple_hazard_checker::waiting_pair_t::canWait() const
{
    return scheduler && threadProcessOf(kernel_thread);
}

void simple_hazard_checker::waiting_pair_t::wait(kq::v1_scheduler::ThreadSignal* signal) const
{
    if (!canWait())
        throw cannot_wait_error();
    if (deferred_actions)
        deferred_actions->run_all();
    scheduler->wait(signal);
}

simple_hazard_checker::ThreadSerialisationQueue::ThreadSerialisationQueue() = default;

simple_hazard_checker::ThreadSerialisationQueue::~ThreadSerialisationQueue()
{
    delete wake_up_thread_signal;
}

void simple_hazard_checker::ThreadSerialisationQueue::setup(const waiting_pair_t& waiting)
{
    pair = waiting;
    if (!wake_up_thread_signal && pair.scheduler)
        wake_up_thread_signal =
            pair.scheduler->createThreadSignal("simple_hazard_checker/ThreadSerialisationQueue::wake_up_thread_signal");
}

void simple_hazard_checker::ThreadSerialisationQueue::notify()
{
    if (wake_up_thread_signal)
        wake_up_thread_signal->notify();
}

template <class Blocked>
bool simple_hazard_checker::ThreadSerialisationQueue::acquire(Blocked blocked)
{
    uint32_t ticket = next_ticket++;
    while (now_serving != ticket || blocked()) {
        try {
            pair.wait(wake_up_thread_signal);
        } catch (const cannot_wait_error&) {
            // Nobody can have taken a ticket since: the caller never yielded.
            --next_ticket;
            return false;
        }
    }
    head_is_running = true;
    return true;
}

void simple_hazard_checker::ThreadSerialisationQueue::release()
{
    ++now_serving;
    head_is_running = false;
    if (now_serving != next_ticket)
        notify();
}

template <class Record>
Record* simple_hazard_checker::hazard_record_list_t<Record>::allocate(const ns_addr_range_t& range)
{
    if (!free_chain) {
        blocks.emplace_back(new Record[kBlockRecords]);
        Record* block = blocks.back().get();
        for (uint32_t i = kBlockRecords; i-- > 0;) {
            if constexpr (std::is_same<Record, queued_hazard_record_t>::value)
                block[i].queue.setup(pair);
            block[i].next = free_chain;
            free_chain = &block[i];
        }
    }
    hazard_record_t* record = free_chain;
    free_chain = record->next;
    record->range = per_cache_line ? range : ns_addr_range_t::whole();
    record->has_waiter = false;
    record->prev = nullptr;
    record->next = active;
    if (active)
        active->prev = record;
    active = record;
    return static_cast<Record*>(record);
}

template <class Record>
void simple_hazard_checker::hazard_record_list_t<Record>::free(Record* record)
{
    if (record->prev)
        record->prev->next = record->next;
    else
        active = record->next;
    if (record->next)
        record->next->prev = record->prev;
    record->prev = nullptr;
    record->next = free_chain;
    free_chain = record;
}

template <class Record>
Record* simple_hazard_checker::hazard_record_list_t<Record>::find(const ns_addr_range_t& range) const
{
    for (hazard_record_t* record = active; record; record = record->next) {
        if (range.overlaps(record->range))
            return static_cast<Record*>(record);
    }
    return nullptr;
}

template <class Record>
uint32_t simple_hazard_checker::hazard_record_list_t<Record>::freeCount() const
{
    uint32_t count = 0;
    for (hazard_record_t* record = free_chain; record; record = record->next)
        ++count;
    return count;
}

simple_hazard_checker::simple_hazard_checker()
{
    in_u.range = ns_addr_range_t::emptyRange();
}

simple_hazard_checker::~simple_hazard_checker()
{
    delete busy_entries_got_fewer_busy_signal;
    delete outgoing_downstream_hazard_record_removed;
}

void simple_hazard_checker::setup(kq::Component* component,
                                  kq::v1_scheduler::SchedulerInterfaceForComponents* scheduler,
                                  const std::string& reentrancy)
{
    owner = component;
    if (owner) {
        if (kq::Port* ownerControl = owner->findPort("$control"))
            ownerControl->connectTo(control);
    }
    readReentrancyMode(reentrancy, false);
    pair.scheduler = scheduler;
    pair.kernel_thread = std::this_thread::get_id();
    for (auto* list : {&in_digw, &in_dnon, &out_u}) {
        list->pair = pair;
        list->per_cache_line = pcl;
    }
    out_d.pair = pair;
    out_d.per_cache_line = pcl;
    in_u.queue.setup(pair);
    if (scheduler) {
        busy_entries_got_fewer_busy_signal =
            scheduler->createThreadSignal("simple_hazard_checker::busy_entries_got_fewer_busy_signal");
        outgoing_downstream_hazard_record_removed =
            scheduler->createThreadSignal("simple_hazard_checker::outgoing_downstream_hazard_record_removed");
    }
}

void simple_hazard_checker::readReentrancyMode(const std::string& value, bool fromEnvironment)
{
    if (value == "on") {
        en = pcl = true;
    } else if (value == "off") {
        en = pcl = false;
    } else if (value == "cacheglobal") {
        en = true;
        pcl = false;
    } else if (!fromEnvironment && (value == "env" || value.empty())) {
        std::string text;
        if (!BKEnvironmentVariables::try_get_env("BK_REENTRANCY_SUPPORT", text, true) || text.empty())
            text = "on";
        readReentrancyMode(text, true);
    } else {
        report_text = (owner ? owner->getHierarchicalName() : std::string()) + ": unknown value '" + value +
                      "' for " + (fromEnvironment ? "BK_REENTRANCY_SUPPORT env var" : "reentrancy_support parameter") +
                      ". Possible values:\n"
                      "    'on': hazard checking per cache line (normal mode)\n"
                      "    'off': no hazard checking (use only for single master systems)\n"
                      "    'cacheglobal': hazard checking globally for cache (not per cache line, testing feature, "
                      "provokes more hazards than necessary)\n"
                      "    default when env var is not set or empty is 'on'\n";
    }
}

void simple_hazard_checker::notifyAll(const hazard_record_list_t<queued_hazard_record_t>& list)
{
    list.forEachActive([](queued_hazard_record_t& record) { record.queue.notify(); });
}

simple_hazard_checker::queued_hazard_record_t* simple_hazard_checker::acquireIncoming(const ns_addr_range_t& range,
                                                                                      uint32_t op)
{
    if (!en || isDebugOp(op))
        return nullptr;
    bool writeBack = isWriteBackClass(op);
    hazard_record_list_t<queued_hazard_record_t>& list = writeBack ? in_digw : in_dnon;
    queued_hazard_record_t* record = list.find(range);
    if (!record)
        record = list.allocate(range);
    bool acquired = writeBack ? record->queue.acquire([] { return false; })
                              : record->queue.acquire([this] { return !in_u.queue.idle() || !in_digw.empty(); });
    if (!acquired) {
        if (record->queue.idle())
            list.free(record);
        throw cannot_wait_error();
    }
    return record;
}

void simple_hazard_checker::releaseIncoming(queued_hazard_record_t* record, uint32_t op)
{
    if (!record)
        return;
    record->queue.release();
    if (!record->queue.idle())
        return;
    if (isWriteBackClass(op)) {
        in_digw.free(record);
        if (in_digw.empty())
            notifyAll(in_dnon);
        if (busy_entries_got_fewer_busy_signal)
            busy_entries_got_fewer_busy_signal->notify();
    } else {
        in_dnon.free(record);
    }
    notifyIfNoRequestInFlight();
}

simple_hazard_checker::queued_hazard_record_t* simple_hazard_checker::acquireUpstream(const ns_addr_range_t& range,
                                                                                      uint32_t op)
{
    if (!en || isDebugOp(op))
        return nullptr;
    bool acquired = in_u.queue.acquire([this, &range] {
        hazard_record_t* blocker = nullptr;
        out_d.forEachActive([&](hazard_record_t& record) {
            if (!blocker && isWriteBackClass(record.op) && range.overlaps(record.range))
                blocker = &record;
        });
        if (!blocker)
            blocker = out_u.find(range);
        if (blocker)
            blocker->has_waiter = true;
        return blocker != nullptr;
    });
    if (!acquired)
        throw cannot_wait_error();
    in_u.range = range;
    return &in_u;
}

void simple_hazard_checker::releaseUpstream(queued_hazard_record_t* record)
{
    if (!record)
        return;
    in_u.range = ns_addr_range_t::emptyRange();
    in_u.queue.release();
    if (!in_u.queue.idle())
        return;
    notifyAll(in_digw);
    notifyAll(in_dnon);
    if (busy_entries_got_fewer_busy_signal)
        busy_entries_got_fewer_busy_signal->notify();
    notifyIfNoRequestInFlight();
}

simple_hazard_checker::hazard_record_t* simple_hazard_checker::addOutgoingDownstream(const ns_addr_range_t& range,
                                                                                     uint32_t op)
{
    if (!en || isDebugOp(op))
        return nullptr;
    hazard_record_t* record = out_d.allocate(range);
    record->op = op;
    return record;
}

void simple_hazard_checker::removeOutgoingDownstream(hazard_record_t* record)
{
    if (!record)
        return;
    if (record->has_waiter) {
        in_u.queue.notify();
        if (outgoing_downstream_hazard_record_removed)
            outgoing_downstream_hazard_record_removed->notify();
    }
    if (record->op >= 12 && record->op <= 17) {
        notifyAll(in_digw);
        if (busy_entries_got_fewer_busy_signal)
            busy_entries_got_fewer_busy_signal->notify();
    }
    record->op = kNoOperation;
    out_d.free(record);
    notifyIfNoRequestInFlight();
}

simple_hazard_checker::queued_hazard_record_t*
simple_hazard_checker::acquireOutgoingUpstream(const ns_addr_range_t& range, uint32_t op)
{
    if (!en || isDebugOp(op))
        return nullptr;
    queued_hazard_record_t* record = out_u.find(range);
    if (!record)
        record = out_u.allocate(range);
    if (!record->queue.acquire([] { return false; })) {
        if (record->queue.idle())
            out_u.free(record);
        throw cannot_wait_error();
    }
    return record;
}

void simple_hazard_checker::releaseOutgoingUpstream(queued_hazard_record_t* record)
{
    if (!record)
        return;
    record->queue.release();
    if (record->has_waiter)
        in_u.queue.notify();
    if (record->queue.idle())
        out_u.free(record);
    notifyIfNoRequestInFlight();
}

bool simple_hazard_checker::isEntryBusy(uint32_t entry, uint32_t op) const
{
    uint64_t general = 2ull * entry;
    if (!en || general + 1 >= busy_entries.size())
        return false;
    if (op == 15 || op == 16)
        return busy_entries[general + 1];
    return busy_entries[general] || busy_entries[general + 1];
}

void simple_hazard_checker::markEntryBusy(uint32_t entry, uint32_t op)
{
    if (!en || entry == 0xFFFFFFFFu)
        return;
    uint64_t general = 2ull * entry;
    if (general >= busy_entries.size())
        busy_entries.resize(std::max<uint64_t>(2 * busy_entries.size(), general + 2), false);
    busy_entries[(op == 15 || op == 16) ? general + 1 : general] = true;
}

void simple_hazard_checker::markEntryFree(uint32_t entry, uint32_t op)
{
    uint64_t general = 2ull * entry;
    if (!en || entry == 0xFFFFFFFFu || general + 1 >= busy_entries.size())
        return;
    busy_entries[(op == 15 || op == 16) ? general + 1 : general] = false;
    if (busy_entries_got_fewer_busy_signal)
        busy_entries_got_fewer_busy_signal->notify();
}

bool simple_hazard_checker::isBlockedByUpstream(const ns_addr_range_t& range) const
{
    if (range.overlaps(in_u.range) && in_u.queue.head_is_running)
        return true;
    queued_hazard_record_t* record = in_dnon.find(range);
    return record && record->queue.head_is_running;
}

void simple_hazard_checker::waitWhileEntryBusy(uint32_t entry, uint32_t op)
{
    for (;;) {
        if (!isEntryBusy(entry, op) && (isWriteBackClass(op) || (in_u.queue.idle() && in_digw.empty())))
            return;
        pair.wait(busy_entries_got_fewer_busy_signal);
    }
}

void simple_hazard_checker::waitUntilEntryFree(uint32_t entry, uint32_t op)
{
    while (isEntryBusy(entry, op))
        pair.wait(busy_entries_got_fewer_busy_signal);
}

void simple_hazard_checker::waitForChange()
{
    if (en)
        pair.wait(busy_entries_got_fewer_busy_signal);
}

bool simple_hazard_checker::requestInFlight() const
{
    return !in_u.queue.idle() || !in_digw.empty() || !in_dnon.empty() || !out_d.empty() || !out_u.empty();
}

void simple_hazard_checker::notifyIfNoRequestInFlight()
{
    if (idle_waiters != 0 && !requestInFlight() && busy_entries_got_fewer_busy_signal)
        busy_entries_got_fewer_busy_signal->notify();
}

void simple_hazard_checker::waitUntilNoRequestInFlight()
{
    while (requestInFlight()) {
        // Counted only while asleep: a caller that cannot wait leaves no
        // count behind.
        if (!pair.canWait())
            throw cannot_wait_error();
        ++idle_waiters;
        pair.wait(busy_entries_got_fewer_busy_signal);
        --idle_waiters;
    }
}

void simple_hazard_checker::waitForOutgoingDownstreamRemoval()
{
    pair.wait(outgoing_downstream_hazard_record_removed);
}

bool simple_hazard_checker::markOutgoingWriteBackWaiter(const ns_addr_range_t& range)
{
    hazard_record_t* found = nullptr;
    out_d.forEachActive([&](hazard_record_t& record) {
        if (!found && isWriteBackClass(record.op) && range.overlaps(record.range))
            found = &record;
    });
    if (found)
        found->has_waiter = true;
    return found != nullptr;
}

void simple_hazard_checker::flushReport()
{
    if (report_text.empty())
        return;
    if (!control.message.isUnbound())
        control.message(report_text, -2);
    report_text.clear();
}

namespace {

void printQueued(std::ostream& os, const simple_hazard_checker::queued_hazard_record_t& record)
{
    os << "POS" << record.range;
    if (record.has_waiter)
        os << "C";
    os << ":queue:length:" << record.queue.length();
    if (record.queue.head_is_running)
        os << "-head-is-running";
}

void printPlain(std::ostream& os, const simple_hazard_checker::hazard_record_t& record)
{
    os << static_cast<ACE::ace_operation_t>(record.op) << record.range;
    if (record.has_waiter)
        os << "C";
    os << "R";
}

template <class List, class Print>
void printList(std::ostream& os, const List& list, Print print)
{
    uint32_t used = 0;
    list.forEachActive([&](const auto& record) {
        if (record.range.empty())
            return;
        os << " ";
        print(os, record);
        ++used;
    });
    os << " (used=" << used << ",free=" << list.freeCount() << ")";
}

} // namespace

std::ostream& simple_hazard_checker::print(std::ostream& os, const char* message) const
{
    std::string indent = functiontrace::indentation(0, 0);
    os << "H:" << indent << (owner ? owner->getHierarchicalName() : std::string())
       << ": simple_hazard_checker: (en=" << int(en) << ", pcl=" << int(pcl) << ")";
    if (message)
        os << " " << message;
    os << "\nH:" << indent << "in_digw:";
    printList(os, in_digw, printQueued);
    os << "\nH:" << indent << "in_dnon:";
    printList(os, in_dnon, printQueued);
    os << "\nH:" << indent << "in_u   :";
    printQueued(os, in_u);
    os << "\nH:" << indent << "out_d  :";
    printList(os, out_d, printPlain);
    os << "\nH:" << indent << "out_u  :";
    printList(os, out_u, printQueued);
    os << "\nH:" << indent << "busy entries:";
    for (uint64_t i = 0; 2 * i < busy_entries.size(); ++i) {
        if (busy_entries[2 * i])
            os << " " << i;
        if (2 * i + 1 < busy_entries.size() && busy_entries[2 * i + 1])
            os << " " << i << "-because-igw";
    }
    return os << std::endl;
}
