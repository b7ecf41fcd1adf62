#include "cache/engine/CacheTraces.h"

#include "Framework/Core/eslapi/XTVTrace.h"
#include "cache/engine/DiagnosticText.h"

namespace cache {

namespace {

using XTV::v1::FIELD_TYPE_BOOL;
using XTV::v1::FIELD_TYPE_ENUM;
using XTV::v1::FIELD_TYPE_UNSIGNED;

const char* const kLineNsAddress =
    "The security world and address of the first byte of the line, the MSB encodes the NS bit.";
const char* const kMemoryAttributes =
    "The memory attributes used for the allocation.  bits[3:0] are the inner ACACHE, bits[7:4] are the outer "
    "ACACHE, bits[9:8] are ADOMAIN, bits[12:10] are APROT, the rest are undocumented.";
const char* const kSetWayNonSecure = "If the invalidate operation is a non-secure (and so only affects non-secure "
                                     "lines), or secure (and so affects both).";

trace_source_details::field_description lineSecurity()
{
    trace_source_details::enum_values_t states;
    states.add(0, "s").add(1, "ns");
    return trace_source_details::field_description("The security state of the line", states);
}

trace_source_details::field_description aceOperation(const char* text)
{
    trace_source_details::enum_values_t operations;
    return trace_source_details::field_description(text, addAceOperationNames(operations));
}

trace_source_details::field_description farAtomicOperation(const char* text)
{
    trace_source_details::enum_values_t operations;
    return trace_source_details::field_description(text, addFarAtomicOperationNames(operations));
}

} // namespace

void allocate_linefill_into_rams_trace_t::describe()
{
    setDefaults("ALLOC_LINEFILL", "The system allocated a complete line fill into the RAMs. This happens when the "
                                  "cache has to read the data for a line fill from potentially upstream or "
                                  "downstream.");
    add_field("NS_ADDR", kLineNsAddress, FIELD_TYPE_UNSIGNED, 8);
    add_field("ENTRY_INDEX", "The entry index the line has been loaded into.", FIELD_TYPE_UNSIGNED, 4);
    add_field("MEMORY_ATTRIBUTES", kMemoryAttributes, FIELD_TYPE_UNSIGNED, 4);
    add_field("MASTER_ID", "The master ID for the associated transaction.", FIELD_TYPE_UNSIGNED, 4);
}

void allocate_write_into_rams_trace_t::describe()
{
    setDefaults("ALLOC_WRITE", "The system allocated a complete line write into the RAMs. This happens when the "
                               "cache receives a complete cache line write. It need not read from anywhere.");
    add_field("NS_ADDR", kLineNsAddress, FIELD_TYPE_UNSIGNED, 8);
    add_field("ENTRY_INDEX", "The entry index the line has been written into.", FIELD_TYPE_UNSIGNED, 4);
    add_field("MEMORY_ATTRIBUTES", kMemoryAttributes, FIELD_TYPE_UNSIGNED, 4);
}

void mark_as_invalid_trace_t::describe()
{
    setDefaults("ENTRY_BECOMES_INVALID", "An entry is now invalid. The cause could be any reason.");
    add_field("ENTRY_INDEX", "The entry index that has become invalid.", FIELD_TYPE_UNSIGNED, 4);
}

void entry_set_overall_dirty_trace_t::describe()
{
    setDefaults("ENTRY_SET_DIRTY", "Entry change, clean/dirty.");
    add_field("ENTRY_INDEX", "The entry index that has become clean or dirty.", FIELD_TYPE_UNSIGNED, 4);
    add_field("STATUS", "True if the line was made dirty", FIELD_TYPE_UNSIGNED, 1);
}

void error_mixed_attributes_line_trace_t::describe()
{
    setDefaults("ERROR_MIXED_ATTRIBUTES_LINE", "Mismatched line and transaction attributes.");
    add_field("ENTRY_INDEX", "The entry index that has collided.", FIELD_TYPE_UNSIGNED, 4);
    add_field("NS_ADDR", kLineNsAddress, FIELD_TYPE_UNSIGNED, 8);
}

void hit_or_miss_trace_t::addHitOrMissFields(const char* latencyDescription)
{
    trace_source_details::enum_values_t shared;
    shared.add(0, "NON_SHARED").add(1, "SHARED");
    add_field("IS_SHARED", trace_source_details::field_description("Is the access shared", shared), FIELD_TYPE_ENUM,
              1);
    trace_source_details::enum_values_t preload;
    preload.add(0, "NOT_PRELOAD").add(1, "PRELOAD");
    add_field("IS_PRELOAD", trace_source_details::field_description("Is the access a preload", preload),
              FIELD_TYPE_ENUM, 1);
    add_field("MASTER_ID", "Indicates the master associated with this monitor", FIELD_TYPE_UNSIGNED, 4);
    add_field("LATENCY", latencyDescription, FIELD_TYPE_UNSIGNED, 8);
}

void cache_read_miss_trace_t::describe()
{
    setDefaults("CACHE_READ_MISS", "Read access cache miss and cache miss latency.");
    addHitOrMissFields("Cache miss latency in ticks per access");
}

void cache_write_miss_trace_t::describe()
{
    setDefaults("CACHE_WRITE_MISS", "Write access cache miss and cache miss latency.");
    addHitOrMissFields("Cache miss latency in ticks per access");
}

void cache_hit_trace_t::describe()
{
    setName(name);
    setDescription(description);
    addHitOrMissFields("Cache latency in ticks per access");
}

void warning_ns_s_dirty_hit_trace_t::describe()
{
    setDefaults("ArchMsg.Warning.ns_s_dirty_hit",
                "Cache hit at S and NS versions of the same physical address\n"
                "DISPLAY At PAddr %{PADDR}\n"
                "Line index %{INDEX0} is for "
                "%{TAG0[1]:(u|U)}%{TAG0[2]:(d|D)}-%{TAG0[63]:( s|ns)}-%{PADDR}-%{TAG0[59:58]:(nsh|ish|osh|sys)}"
                "%{TAG0[56]:(|-iHittable)}%{TAG0[57]:(|-oHittable)}\n"
                "Line index %{INDEX1} is for "
                "%{TAG1[1]:(u|U)}%{TAG1[2]:(d|D)}-%{TAG1[63]:( s|ns)}-%{PADDR}-%{TAG1[59:58]:(nsh|ish|osh|sys)}"
                "%{TAG1[56]:(|-iHittable)}%{TAG1[57]:(|-oHittable)}\n"
                "    i.e. same address but different security regimes and one or more are dirty\n"
                "    This is not an error if different memory is backing the lines,\n"
                "    but otherwise can cause unpredictable cache incoherency.\n"
                "\n"
                "PRIMARY KEY PADDR\n");
    add_field("PADDR", "The address of the affected cache line", FIELD_TYPE_UNSIGNED, 8);
    add_field("INDEX0", "The cache line index of the affected cache line", FIELD_TYPE_UNSIGNED, 4);
    add_field("TAG0", "The tag data of the affected cache line", FIELD_TYPE_UNSIGNED, 8);
    add_field("INDEX1", "The cache line index of the other regime cache line", FIELD_TYPE_UNSIGNED, 4);
    add_field("TAG1", "The tag data of the other regime cache line", FIELD_TYPE_UNSIGNED, 8);
}

void entry_after_read_trace_class::describe()
{
    setDefaults("entry_after_read", "A cache line has been read.");
    add_field("entry_index", "The entry index in the cache.", FIELD_TYPE_UNSIGNED, 4);
    add_field("entry_begin_address", "The start address of the entry.", FIELD_TYPE_UNSIGNED, 8);
    add_field("ns", lineSecurity(), FIELD_TYPE_ENUM, 1);
    add_field("snoop", "This transaction is a snoop transaction", FIELD_TYPE_BOOL, 1);
    add_field("ace_operation", aceOperation("The ACE operation that operated on this line."), FIELD_TYPE_ENUM, 4);
    add_field("unique", "Is the line ACE-unique.", FIELD_TYPE_BOOL, 1);
    add_field("dirty", "Is the line ACE-dirty.", FIELD_TYPE_BOOL, 1);
    add_field("trans_begin_address", "The start address of the transaction.", FIELD_TYPE_UNSIGNED, 8);
    add_field("data", "The data in the cache line.", FIELD_TYPE_UNSIGNED, 0, 2048);
}

void entry_after_write_trace_class::describe()
{
    setDefaults("entry_after_write", "A cache line has been written.");
    add_field("entry_index", "The entry index in the cache.", FIELD_TYPE_UNSIGNED, 4);
    add_field("entry_begin_address", "The start address of the entry.", FIELD_TYPE_UNSIGNED, 8);
    add_field("ns", lineSecurity(), FIELD_TYPE_ENUM, 1);
    add_field("ace_operation", aceOperation("The ACE operation that operated on this line."), FIELD_TYPE_ENUM, 4);
    add_field("trans_begin_address", "The start address of the transaction.", FIELD_TYPE_UNSIGNED, 8);
    add_field("data", "The data in the cache line.", FIELD_TYPE_UNSIGNED, 0, 2048);
}

void entry_after_far_atomic_trace_class::describe()
{
    setDefaults("entry_after_far_atomic", "A cache line has had a far atomic applied to it.");
    add_field("master_id", "The master ID for the associated transaction", FIELD_TYPE_UNSIGNED, 4);
    add_field("entry_index", "The entry index in the cache.", FIELD_TYPE_UNSIGNED, 4);
    add_field("entry_begin_address", "The start address of the entry.", FIELD_TYPE_UNSIGNED, 8);
    add_field("ns", lineSecurity(), FIELD_TYPE_ENUM, 1);
    add_field("trans_begin_address", "The start address of the transaction.", FIELD_TYPE_UNSIGNED, 8);
    add_field("atomic_operation", farAtomicOperation("The operation that operated on this line."), FIELD_TYPE_ENUM,
              4);
    add_field("be", "The far atomic's big-endian flag.", FIELD_TYPE_BOOL, 1);
    add_field("incoming_data",
              "The incoming data from the far atomic.  For CAS operations then this\nis compare-value and then the "
              "replacement-value",
              FIELD_TYPE_UNSIGNED, 0, 32);
    add_field("prior_data", "The data that will be returned as the 'prior' data of the far atomic.",
              FIELD_TYPE_UNSIGNED, 0, 16);
    add_field("data", "The data in the cache line.", FIELD_TYPE_UNSIGNED, 0, 2048);
}

void atomic_slave_access_t::describe()
{
    setDefaults("ATOMIC_SLAVE_ACCESS", "Information on the atomic operation at slave side.");
    add_field("MASTER", "ID of master which initiated the transaction", FIELD_TYPE_UNSIGNED, 4);
    add_field("PADDR", "Physical address", FIELD_TYPE_UNSIGNED, 8);
    add_field("NS", "Transaction is Non-Secure", FIELD_TYPE_BOOL, 1);
    add_field("OPERATION", farAtomicOperation("Type of atomic operation"), FIELD_TYPE_ENUM, 4);
    trace_source_details::enum_values_t results;
    results.add(SUCCESS, "SUCCESS").add(READ_FAIL, "READ_FAIL").add(WRITE_FAIL, "WRITE_FAIL");
    add_field("ACCESS_RESULT", trace_source_details::field_description("Result of atomic access", results),
              FIELD_TYPE_ENUM, 4);
    add_field("OPERAND_VALUE", "Incoming operand value provided by core", FIELD_TYPE_UNSIGNED, 0, 16);
    add_field("COMPARE_VALUE", "Value to be compared with memory by CAS", FIELD_TYPE_UNSIGNED, 0, 16);
    add_field("LOAD_VALUE", "Value to be loaded from memory as a result of atomic operation", FIELD_TYPE_UNSIGNED, 0,
              16);
    add_field("STORE_VALUE", "Value to be stored to memory as a result of atomic operation", FIELD_TYPE_UNSIGNED, 0,
              16);
}

void set_way_trace_t::addSetWayFields(const char* invalid, const char* changedClean, const char* changedDirty)
{
    add_field("ENTRY_INDEX", "The entry index the set-way operation has mapped to.", FIELD_TYPE_UNSIGNED, 4);
    add_field("IS_NON_SECURE", kSetWayNonSecure, FIELD_TYPE_BOOL, 1);
    trace_source_details::enum_values_t states;
    states.add('C', "unaffected and clean")
        .add('D', "unaffected and dirty")
        .add('I', invalid)
        .add('X', changedClean)
        .add('x', changedDirty);
    add_field("STATE", trace_source_details::field_description("Line transformation incurred", states),
              FIELD_TYPE_ENUM, 1);
}

void maintenance_inv_set_way_trace_t::describe()
{
    setDefaults("MAINTENANCE_INV_SET_WAY", "A cache maintenance by set-way operation occurred, possibly the "
                                           "'invalidate' part of a clean-and-invalidate operation.");
    addSetWayFields("invalid already", "was clean now invalid", "was dirty now invalid");
}

void maintenance_clean_set_way_trace_t::describe()
{
    setDefaults("MAINTENANCE_CLEAN_SET_WAY", "A cache maintenance by set-way operation occurred, possibly the "
                                             "'clean' part of a clean-and-invalidate operation.");
    addSetWayFields("invalid", "already clean", "was dirty now clean");
}

void maintenance_invalidate_all_trace_t::describe()
{
    setDefaults("MAINTENANCE_INVALIDATE_ALL", "A cache maintenance invalidate-all operation occurred.");
    add_field("IS_NON_SECURE", kSetWayNonSecure, FIELD_TYPE_BOOL, 1);
}

void imprecise_error_trace_t::describe()
{
    setDefaults("IMPRECISE_ABORT", "An operation produced an imprecise abort. Usually this is a WriteBack/WriteClean "
                                   "operation receiving an error response.");
    add_field("ADDRESS", "Address of the transaction that imprecise aborted.", FIELD_TYPE_UNSIGNED, 8);
    add_field("DOWNSTREAM_PORT_INDEX", "The downstream port index that received the imprecise abort",
              FIELD_TYPE_UNSIGNED, 4);
    add_field("NS", "The NS state of the transaction (true is non-secure)", FIELD_TYPE_BOOL, 1);
    add_field("DECERR", "True if this is a DECERR response.", FIELD_TYPE_BOOL, 1);
}

void eviction_trace_t::describe()
{
    setDefaults("EVICTION", "A line was evicted from the cache");
    add_field("ENTRY_INDEX", "The entry index of the victim", FIELD_TYPE_UNSIGNED, 4);
    add_field("NON_SECURE", "If true the victim was NonSecure", FIELD_TYPE_BOOL, 1);
    add_field("ADDRESS", "Base address of the victim cache line", FIELD_TYPE_UNSIGNED, 8);
    add_field("CLEAN", "If true the cache retained the cache line after writing the dirty data", FIELD_TYPE_BOOL, 1);
}

void global_monitor_trace_t::describe()
{
    setDefaults("GLOBAL_MONITOR", "Global monitor activity");
    add_field("MASTER_ID", "Indicates the master associated with this monitor", FIELD_TYPE_UNSIGNED, 4);
    trace_source_details::enum_values_t states;
    states.add(0, "Open").add(1, "Exclusive");
    add_field("STATE", trace_source_details::field_description("State of the monitor (Open/Exclusive)", states),
              FIELD_TYPE_ENUM, 4);
    add_field("PADDR", "Physical address of the region monitored", FIELD_TYPE_UNSIGNED, 8);
    // The security field shares the address field's description.
    trace_source_details::enum_values_t worlds;
    worlds.add(0, "Secure").add(1, "NonSecure");
    add_field("NS", trace_source_details::field_description("Physical address of the region monitored", worlds),
              FIELD_TYPE_ENUM, 4);
    add_field("SIZE", "Exclusive granule size in bytes", FIELD_TYPE_UNSIGNED, 4);
}

engine_traces_t::engine_traces_t()
    : cache_read_hit("CACHE_READ_HIT",
                     "Read access cache hit. Note that this trace source causes a large slowdown in the simulation."),
      cache_write_hit("CACHE_WRITE_HIT",
                      "Write access cache hit. Note that this trace source causes a large slowdown in the simulation.")
{
    for (trace_source_details::base* source : std::initializer_list<trace_source_details::base*>{
             &alloc_linefill, &alloc_write, &entry_becomes_invalid, &entry_set_dirty, &error_mixed_attributes_line,
             &cache_read_miss, &cache_write_miss, &cache_read_hit, &cache_write_hit, &ns_s_dirty_hit,
             &entry_after_read, &entry_after_write, &entry_after_far_atomic, &atomic_slave_access,
             &maintenance_inv_set_way, &maintenance_clean_set_way, &maintenance_invalidate_all, &imprecise_abort,
             &eviction, &global_monitor})
        source->describe();
}

std::vector<kq::EventSourceBase*> engine_traces_t::statisticsSources()
{
    return {&alloc_linefill,          &alloc_write,       &entry_becomes_invalid,     &entry_set_dirty,
            &error_mixed_attributes_line, &cache_read_miss, &cache_write_miss,      &cache_read_hit,
            &cache_write_hit,         &ns_s_dirty_hit,    &entry_after_read,          &entry_after_write,
            &entry_after_far_atomic,  &atomic_slave_access, &maintenance_inv_set_way, &maintenance_clean_set_way,
            &maintenance_invalidate_all, &imprecise_abort, &eviction};
}

void engine_traces_t::setPreventPrefetchHook(void* user, void (*callback)(void*, bool))
{
    cache_read_hit.setHook(user, callback);
    cache_write_hit.setHook(user, callback);
    entry_after_read.setHook(user, callback);
    entry_after_write.setHook(user, callback);
    entry_after_far_atomic.setHook(user, callback);
}

} // namespace cache
