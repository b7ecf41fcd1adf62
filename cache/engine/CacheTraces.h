// The trace sources of the cache engine: line allocation, state changes and
// accesses, hits and misses, maintenance, evictions, the global monitor and
// far atomics.
#pragma once

#include "Framework/Core/Services/DeclaredTraceSource.h"
#include "Framework/Core/eslapi/XTVTrace.h"
#include "pv/ACE.h"
#include "pv/FarAtomic.h"

#include <cstdint>
#include <vector>

namespace cache {

struct allocate_linefill_into_rams_trace_t : trace_source_t<void(uint64_t, uint32_t, uint32_t, uint32_t)>
{
    void describe() override;
};

struct allocate_write_into_rams_trace_t : trace_source_t<void(uint64_t, uint32_t, uint32_t)>
{
    void describe() override;
};

struct mark_as_invalid_trace_t : trace_source_t<void(uint32_t)>
{
    void describe() override;
};

struct entry_set_overall_dirty_trace_t : trace_source_t<void(uint32_t, uint8_t)>
{
    void describe() override;
};

struct error_mixed_attributes_line_trace_t : trace_source_t<void(uint32_t, uint64_t)>
{
    void describe() override;
};

// IS_SHARED, IS_PRELOAD, MASTER_ID, LATENCY of one hit or miss.
struct hit_or_miss_trace_t : trace_source_t<void(uint8_t, uint8_t, uint32_t, uint64_t)>
{
protected:
    void addHitOrMissFields(const char* latencyDescription);
};

struct cache_read_miss_trace_t : hit_or_miss_trace_t
{
    void describe() override;
};

struct cache_write_miss_trace_t : hit_or_miss_trace_t
{
    void describe() override;
};

// The two hit sources differ only in the name and description their owner
// gives them.
struct cache_hit_trace_t : hit_or_miss_trace_t
{
    cache_hit_trace_t(const char* name, const char* description) : name(name), description(description) {}
    void describe() override;

private:
    const char* name;
    const char* description;
};

struct warning_ns_s_dirty_hit_trace_t : trace_source_t<void(uint64_t, uint32_t, uint64_t, uint32_t, uint64_t)>
{
    void describe() override;
};

struct entry_after_read_trace_class
    : trace_source_t<void(uint32_t, uint64_t, bool, bool, ACE::ace_operation_t, bool, bool, uint64_t,
                          kq::size_and_pointer<2048>)>
{
    void describe() override;
};

struct entry_after_write_trace_class
    : trace_source_t<void(uint32_t, uint64_t, bool, ACE::ace_operation_t, uint64_t, kq::size_and_pointer<2048>)>
{
    void describe() override;
};

struct entry_after_far_atomic_trace_class
    : trace_source_t<void(uint32_t, uint32_t, uint64_t, bool, uint64_t, far_atomic::far_atomic_op_t, bool,
                          kq::size_and_pointer<32>, kq::size_and_pointer<16>, kq::size_and_pointer<2048>)>
{
    void describe() override;
};

struct atomic_slave_access_t
    : trace_source_t<void(uint32_t, uint64_t, bool, far_atomic::far_atomic_op_t, uint32_t, kq::size_and_pointer<16>,
                          kq::size_and_pointer<16>, kq::size_and_pointer<16>, kq::size_and_pointer<16>)>
{
    enum access_result_t : uint32_t
    {
        SUCCESS = 0,
        READ_FAIL = 1,
        WRITE_FAIL = 2
    };
    void describe() override;
};

// ENTRY_INDEX, IS_NON_SECURE and STATE of one entry visited by a set/way
// operation. STATE is a character: 'I' invalid, 'D' and 'C' a secure line
// that a non-secure operation leaves dirty or clean, 'x' a dirty line and
// 'X' a clean one that the operation changed.
struct set_way_trace_t : trace_source_t<void(uint32_t, bool, uint8_t)>
{
protected:
    void addSetWayFields(const char* invalid, const char* changedClean, const char* changedDirty);
};

struct maintenance_inv_set_way_trace_t : set_way_trace_t
{
    void describe() override;
};

struct maintenance_clean_set_way_trace_t : set_way_trace_t
{
    void describe() override;
};

struct maintenance_invalidate_all_trace_t : trace_source_t<void(bool)>
{
    void describe() override;
};

struct imprecise_error_trace_t : trace_source_t<void(uint64_t, uint32_t, bool, bool)>
{
    void describe() override;
};

struct eviction_trace_t : trace_source_t<void(uint32_t, bool, uint64_t, bool)>
{
    void describe() override;
};

struct global_monitor_trace_t : trace_source_t<void(uint32_t, uint32_t, uint64_t, uint32_t, uint32_t)>
{
    void describe() override;
};

// A source that tells its owner when it starts or stops being listened to:
// while any such source is, the cache hands out no direct access to its
// lines, so that every access passes the engine and is traced.
template <class Source>
struct trace_prevent_prefetch : Source
{
    using Source::Source;
    using callback_t = void (*)(void* user, bool disabled);
    void setHook(void* hookUser, callback_t hookCallback)
    {
        user = hookUser;
        callback = hookCallback;
    }
    void onEnabledChanged(bool enabled) override
    {
        Source::onEnabledChanged(enabled);
        if (user)
            callback(user, !enabled);
    }

private:
    void* user = nullptr;
    callback_t callback = nullptr;
};

// The trace sources of the cache engine, described at construction so that
// a consumer may subscribe whether or not the component registers them.
struct engine_traces_t
{
    engine_traces_t();
    engine_traces_t(const engine_traces_t&) = delete;
    engine_traces_t& operator=(const engine_traces_t&) = delete;

    // Every source but "GLOBAL_MONITOR", which a component registers only
    // when it tracks its global monitor.
    std::vector<kq::EventSourceBase*> statisticsSources();
    // The five sources whose listeners make the cache hand out no direct
    // access; each calls callback(user, disabled) when its state changes.
    void setPreventPrefetchHook(void* user, void (*callback)(void*, bool));

    allocate_linefill_into_rams_trace_t alloc_linefill;
    allocate_write_into_rams_trace_t alloc_write;
    mark_as_invalid_trace_t entry_becomes_invalid;
    entry_set_overall_dirty_trace_t entry_set_dirty;
    error_mixed_attributes_line_trace_t error_mixed_attributes_line;
    cache_read_miss_trace_t cache_read_miss;
    cache_write_miss_trace_t cache_write_miss;
    trace_prevent_prefetch<cache_hit_trace_t> cache_read_hit;
    trace_prevent_prefetch<cache_hit_trace_t> cache_write_hit;
    warning_ns_s_dirty_hit_trace_t ns_s_dirty_hit;
    trace_prevent_prefetch<entry_after_read_trace_class> entry_after_read;
    trace_prevent_prefetch<entry_after_write_trace_class> entry_after_write;
    trace_prevent_prefetch<entry_after_far_atomic_trace_class> entry_after_far_atomic;
    atomic_slave_access_t atomic_slave_access;
    maintenance_inv_set_way_trace_t maintenance_inv_set_way;
    maintenance_clean_set_way_trace_t maintenance_clean_set_way;
    maintenance_invalidate_all_trace_t maintenance_invalidate_all;
    imprecise_error_trace_t imprecise_abort;
    eviction_trace_t eviction;
    global_monitor_trace_t global_monitor;
};

} // namespace cache
