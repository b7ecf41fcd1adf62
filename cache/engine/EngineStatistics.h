// The cache engine's event counters.
#pragma once

#include "pv/ACE.h"

#include <cstdint>

namespace cache {

// The engine's event counters, for both the coherent paths and the
// memory-type policy's paths: plain counters of the simulation thread that
// wrap at 2^32.
struct stats_t
{
    uint32_t operation_count[ACE::OperationCount] = {};
    // Preloads are counted by the operation they stand for: one to read as
    // ReadNoSnoop or, inner or outer shareable, as ReadOnce, each in a
    // counter of its own; one for writing as a WriteNoSnoop among the
    // others, and as a PseudoWriteOnce not at all.
    uint32_t read_no_snoop_preload_count = 0;
    uint32_t read_once_preload_count = 0;
    uint32_t read_no_snoop_count = 0;
    uint32_t write_no_snoop_count = 0;
    uint32_t write_unique_count = 0;
    uint32_t write_line_unique_count = 0;
    // Unique writes of cacheable memory merged into the dirty line a cache
    // above passed, and those forwarded alone.
    uint32_t write_unique_merge_count = 0;
    uint32_t write_unique_forward_count = 0;
    uint32_t write_back_count = 0;
    uint32_t write_back_forward_count = 0;
    uint32_t write_clean_count = 0;
    uint32_t write_clean_forward_count = 0;
    // WriteBacks and WriteCleans of the policy's paths that a line held
    // here took, and WriteBacks of a whole line that took a new line.
    uint32_t write_back_hit_count = 0;
    uint32_t write_back_allocate_count = 0;
    uint32_t write_clean_hit_count = 0;
    uint32_t evict_count = 0;
    uint32_t memory_barrier_count = 0;
    uint32_t synchronisation_barrier_count = 0;
    uint32_t no_operation_count = 0;
    uint32_t snoop_read_once_count = 0;
    uint32_t snoop_read_clean_count = 0;
    uint32_t snoop_read_shared_count = 0;
    uint32_t snoop_read_not_shared_dirty_count = 0;
    uint32_t snoop_read_unique_count = 0;
    uint32_t snoop_make_invalid_count = 0;
    // How a ReadUnique, CleanShared or CleanInvalid snoop from below found
    // its line here: dirty, clean, or not at all.
    struct snoop_outcome_count_t
    {
        uint32_t dirty_hit = 0;
        uint32_t clean_hit = 0;
        uint32_t miss = 0;
    };
    snoop_outcome_count_t snoop_read_unique_outcome;
    // ReadUnique from above by outcome: hits on a unique line, on a shared
    // line held dirty, on one the snoop above made dirty and on a clean one;
    // misses answered by a unique copy above, by dirty or clean data above,
    // and served from below.
    struct read_unique_outcome_count_t
    {
        uint32_t hit_unique = 0;
        uint32_t hit_dirty = 0;
        uint32_t hit_made_dirty = 0;
        uint32_t hit_clean = 0;
        uint32_t miss_unique_above = 0;
        uint32_t miss_dirty_above = 0;
        uint32_t miss_clean_above = 0;
        uint32_t miss_below = 0;
    };
    read_unique_outcome_count_t read_unique_outcome;
    snoop_outcome_count_t snoop_clean_shared_outcome;
    snoop_outcome_count_t snoop_clean_invalid_outcome;
    // Snoops sent to the ports above, one per port, and those answered with
    // data.
    uint32_t upstream_snoop_count = 0;
    uint32_t upstream_snoop_data_count = 0;
    uint32_t write_back_of_passed_dirty_count = 0;
    uint32_t exclusive_store_pass_count = 0;
    uint32_t exclusive_store_fail_count = 0;
    // Exclusive writes of a looked-up type to lines not held here, failed
    // without any access.
    uint32_t exclusive_write_miss_count = 0;
    uint32_t exclusive_reservation_lost_count = 0;
    // Requests served from the engine's own lines and those that were not,
    // by kind: a miss is allocating when it brought its line in, a shared
    // read is one of an inner or outer shareable line, and preloads count
    // apart (a preload that makes its line unique counts as a write).
    uint32_t read_miss_allocating_count = 0;
    uint32_t read_miss_allocating_preload_count = 0;
    uint32_t read_miss_not_allocating_count = 0;
    uint32_t read_miss_not_allocating_preload_count = 0;
    uint32_t read_hit_count = 0;
    uint32_t read_hit_preload_count = 0;
    uint32_t shared_read_hit_count = 0;
    uint32_t shared_read_hit_preload_count = 0;
    uint32_t snoop_hit_count = 0;
    uint32_t shared_read_miss_allocating_count = 0;
    uint32_t shared_read_miss_allocating_preload_count = 0;
    uint32_t shared_read_miss_not_allocating_count = 0;
    uint32_t shared_read_miss_not_allocating_preload_count = 0;
    uint32_t snoop_miss_count = 0;
    uint32_t write_miss_allocating_count = 0;
    uint32_t write_miss_allocating_preload_count = 0;
    uint32_t write_miss_not_allocating_count = 0;
    uint32_t write_miss_not_allocating_preload_count = 0;
    uint32_t write_hit_count = 0;
    uint32_t write_hit_preload_count = 0;
    // Unique writes (PseudoWriteOnce, WriteUnique, WriteLineUnique) served
    // by a line: hits on a line unique here, hits on a shared line (made
    // unique first), misses that took a line; far atomics apart.
    uint32_t unique_write_hit_unique_count = 0;
    uint32_t unique_write_hit_shared_count = 0;
    uint32_t unique_write_miss_allocating_count = 0;
    uint32_t far_atomic_hit_unique_count = 0;
    uint32_t far_atomic_hit_shared_count = 0;
    uint32_t far_atomic_miss_allocating_count = 0;
    // Unique writes and far atomics that passed the cache, with or without
    // dirty data that a cache above gave up, of memory types that the cache
    // looks up or not.
    uint32_t unique_write_past_dirty_count = 0;
    uint32_t unique_write_past_clean_count = 0;
    uint32_t unique_write_past_dirty_uncached_count = 0;
    uint32_t unique_write_past_clean_uncached_count = 0;
    // Such writes and atomics applied to the dirty line a cache above gave
    // up, on its way below: those that took and those that refused.
    uint32_t line_buffer_fill_count = 0;
    uint32_t line_buffer_fill_failed_count = 0;
    // Dirty lines written back as they left, lines filled, and fills that
    // the caches above or memory below refused.
    uint32_t eviction_write_back_count = 0;
    uint32_t linefill_count = 0;
    uint32_t linefill_failed_count = 0;
    // Clean lines that left, lines cleaned and kept, dirty lines dropped
    // unwritten.
    uint32_t clean_eviction_count = 0;
    uint32_t clean_count = 0;
    uint32_t dirty_lines_dropped_count = 0;
    uint32_t write_through_count = 0;
    // Requests of the policy's paths sent below without a line.
    uint32_t forwarded_count = 0;
    uint32_t imprecise_error_count = 0;
    // Hits on a line held for both security states with one copy dirty,
    // lines reached with mixed attributes, and the diagnostics written.
    uint32_t ns_s_dirty_hit_count = 0;
    uint32_t mixed_attribute_line_count = 0;
    uint32_t diagnostic_message_count = 0;
    // Dirty lines of one security state evicted for the same line of the
    // other.
    uint32_t ns_s_dirty_eviction_count = 0;
    // Far atomics performed or passed on.
    uint32_t far_atomic_count = 0;
    // Maintenance: entries visited by set/way operations, invalidate-all
    // operations.
    uint32_t clean_set_way_count = 0;
    uint32_t invalidate_set_way_count = 0;
    uint32_t invalidate_all_count = 0;
    // Instruction-cache invalidations acted on: [0] the physical ones, [1]
    // to [6] the virtual ones by case (hyp+guest of both worlds, hyp+guest
    // non-secure, guest secure, guest non-secure by address, guest
    // non-secure all, hyp).
    uint32_t instruction_invalidation_count[7] = {};
    // Exclusive reservations the global monitor recorded and ended.
    uint32_t reservation_recorded_count = 0;
    uint32_t reservation_released_count = 0;
    // Writes that ended reservations, one per write however many it ended;
    // the reservation a store-exclusive uses up is not counted here.
    uint32_t reservation_clearing_access_count = 0;
};

} // namespace cache
