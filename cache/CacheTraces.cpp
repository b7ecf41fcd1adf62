#include "cache/CacheTraces.h"

#include "Framework/Core/eslapi/XTVTrace.h"
#include "cache/DiagnosticText.h"
#include "cache/wqi31_t.h"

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

namespace pv {

void change_upstream_disabled_ports_trace_t::describe()
{
    setDefaults("change_upstream_disabled_ports", "This reports a bitmap of which upstream ports of the cache are "
                                                  "_disabled_ and so we won't sends snoop requests to them.");
    add_field("old_bitmap", "The bitmap of upstream ports that are disabled.", XTV::v1::FIELD_TYPE_UNSIGNED, 4);
    add_field("new_bitmap", "The bitmap of upstream ports that are disabled.", XTV::v1::FIELD_TYPE_UNSIGNED, 4);
}

void change_dvm_disabled_ports_trace_t::describe()
{
    setDefaults("change_dvm_disabled_ports", "This reports a bitmap of which ports are disabled to receive DVM "
                                             "messages.");
    add_field("old_bitmap", "The old bitmap of disabled ports", XTV::v1::FIELD_TYPE_UNSIGNED, 4);
    add_field("new_bitmap", "The new bitmap of disabled ports", XTV::v1::FIELD_TYPE_UNSIGNED, 4);
}

} // namespace pv

namespace WQICommonInterconnect {

trace_source_details::enum_values_t registerConstants()
{
    trace_source_details::enum_values_t constants;
    auto add = [&constants](uint32_t offset) { constants.add(offset, registerNameOfOffset(offset)); };
    for (uint32_t offset : {0x0u, 0x8u, 0xCu, 0x10u, 0x14u, 0x100u, 0x104u})
        add(offset);
    for (uint32_t offset = 0xFD0; offset <= 0xFFC; offset += 4)
        add(offset);
    for (uint32_t n = 0; n < 7; ++n) {
        for (uint32_t local : {0x0u, 0x4u, 0x100u, 0x104u, 0x110u})
            add(0x1000 * (n + 1) + local);
    }
    for (uint32_t n = 0; n < 8; ++n) {
        for (uint32_t local = 0; local < 0x10; local += 4)
            add(0x10000 * (n + 1) + local);
    }
    for (uint32_t n = 0; n < 7; ++n)
        add(0x90000 + 4 * n);
    for (uint32_t n = 0; n < 7; ++n)
        add(0x90100 + 4 * n);
    return constants;
}

void errorirq_trace_t::describe()
{
    setDefaults("errorirq", "This is the error interrupt signal that is generated when there are unacknowledged "
                            "imprecise errors.");
    add_field("value", "The value it is driven to.", XTV::v1::FIELD_TYPE_BOOL, 1);
}

void imprecise_error_received_trace_t::describe()
{
    setDefaults("imprecise_error_received", "An imprecise error was received for the specified transaction");
    add_field("address", "Address of transaction", XTV::v1::FIELD_TYPE_UNSIGNED, 8);
    add_field("ns", "Is the transaction non-secure", XTV::v1::FIELD_TYPE_BOOL, 1);
    add_field("downstream_port_index", "The downstream port index that the transaction went out.",
              XTV::v1::FIELD_TYPE_UNSIGNED, 4);
}

void force_on_from_start_trace_t::describe()
{
    setDefaults("force_on_from_start", "A commentary on what force_on_from_start is doing.");
    add_field("upstream_port_index", "The upstream port index.", XTV::v1::FIELD_TYPE_UNSIGNED, 1);
    add_field("enable", "Whether we are trying to enable the upstream port or not.", XTV::v1::FIELD_TYPE_BOOL, 1);
    trace_source_details::enum_values_t states;
    states.add(0xFFFFFFFFu, "unknown").add(0, "out_of_reset").add(1, "in_reset");
    add_field("reset_state_of_upstream_system",
              trace_source_details::field_description(
                  "What the interconnect knows about the reset state of the upstream system.", states),
              XTV::v1::FIELD_TYPE_ENUM, 4);
    add_field("acchannelen_dvm",
              "The bitmap of which upstream ports are capable of receiving DVM messages.  If the appropriate bit "
              "is clear in this register then we won't enable it.",
              XTV::v1::FIELD_TYPE_UNSIGNED, 4);
    add_field("acchannelen_snoop",
              "The bitmap of which upstream ports are capable of receiving snoop messages.  If the appropriate "
              "bit is clear in this register then we won't enable it.",
              XTV::v1::FIELD_TYPE_UNSIGNED, 4);
    trace_source_details::enum_values_t reasons;
    reasons.add(reset_state_of_upstream_port_changed, "reset_state_of_upstream_port_changed")
        .add(reset_of_interconnect_occurred_whilst_upstream_reset_state_unknown,
             "reset_of_interconnect_occurred_whilst_upstream_reset_state_unknown")
        .add(reset_of_interconnect_occurred_whilst_upstream_reset_state_known,
             "reset_of_interconnect_occurred_whilst_upstream_reset_state_known")
        .add(acchannelensx_changed_when_upstream_reset_state_unknown,
             "acchannelensx_changed_when_upstream_reset_state_unknown")
        .add(acchannelensx_changed_when_upstream_reset_state_known,
             "acchannelensx_changed_when_upstream_reset_state_known");
    add_field("why", trace_source_details::field_description("Why the value changed", reasons),
              XTV::v1::FIELD_TYPE_ENUM, 1);
}

void register_access_trace_t::describe()
{
    setDefaults("register_access", "Read/Write of the register file.");
    add_field("is_debug", "Is the transaction a debug transaction?", XTV::v1::FIELD_TYPE_BOOL, 1);
    add_field("is_read", "Is the transaction a read transaction?", XTV::v1::FIELD_TYPE_BOOL, 1);
    add_field("ns", "Is the transaction non-secure?", XTV::v1::FIELD_TYPE_BOOL, 1);
    add_field("address", "The address of the transaction", XTV::v1::FIELD_TYPE_UNSIGNED, 8);
    add_field("width_in_bytes", "Width of the transaction in bytes.", XTV::v1::FIELD_TYPE_UNSIGNED, 1);
    add_field("number_of_beats", "The number of beats in the transaction", XTV::v1::FIELD_TYPE_UNSIGNED, 2);
    trace_source_details::enum_values_t results;
    results.add(0, "abort").add(1, "ok");
    add_field("result", trace_source_details::field_description("The result of the transaction", results),
              XTV::v1::FIELD_TYPE_ENUM, 1);
    add_field("data", "The data read/written.  If this is a read, it is only valid if result is ok.",
              XTV::v1::FIELD_TYPE_UNSIGNED, 0, 4096);
}

void evntcntoverflow_trace_t::describe()
{
    setDefaults("evntcntoverflow", "The event counter overflow interrupt lines.");
    add_field("counter_id", "The ID of the counter that this relates to.", XTV::v1::FIELD_TYPE_UNSIGNED, 1);
    add_field("value", "The value of the interrupt line", XTV::v1::FIELD_TYPE_BOOL, 1);
}

void wqi31_register_access_t::describe()
{
    setDefaults("allowed_register_access", "An allowed register access to the register file.");
    add_field("is_debug", "Is the transaction a debug transaction?", XTV::v1::FIELD_TYPE_BOOL, 1);
    add_field("is_read", "Is the transaction a read transaction?", XTV::v1::FIELD_TYPE_BOOL, 1);
    add_field("ns", "The transaction is non-secure", XTV::v1::FIELD_TYPE_BOOL, 1);
    add_field("register",
              trace_source_details::field_description("The register of the transaction", registerConstants()),
              XTV::v1::FIELD_TYPE_ENUM, 4);
    add_field("data", "The data read/written.  If this is a read, it is only valid if result is ok.",
              XTV::v1::FIELD_TYPE_UNSIGNED, 4);
}

void ignored_register_access_trace_t::describe()
{
    setDefaults("ignored_register_access", "The register access is ignored for some reason.");
    add_field("is_debug", "Is the access a debug access?", XTV::v1::FIELD_TYPE_BOOL, 1);
    add_field("is_read", "Is the access a read?", XTV::v1::FIELD_TYPE_BOOL, 1);
    add_field("ns", "The security state of the transaction.", XTV::v1::FIELD_TYPE_BOOL, 1);
    add_field("address", trace_source_details::field_description("The address.", registerConstants()),
              XTV::v1::FIELD_TYPE_ENUM, 4);
    trace_source_details::enum_values_t reasons;
    reasons.add(0, "read_only").add(1, "not_a_register").add(2, "ignored_due_to_security");
    add_field("why", trace_source_details::field_description("Why the access was ignored.", reasons),
              XTV::v1::FIELD_TYPE_ENUM, 1);
}

void trying_to_program_an_sci_managed_port_trace_t::describe()
{
    setDefaults("ArchMsg.Warning.trying_to_program_an_sci_managed_port_trace",
                "DESCRIPTION: The software tried to write to the Snoop Control Register on port "
                "%{upstream_port_index} that is being managed by the associated System Coherency Interface.");
    add_field("upstream_port_index", "The upstream port index of the port", XTV::v1::FIELD_TYPE_UNSIGNED, 4);
}

void sw_reset_problem_trace_t::describe()
{
    setDefaults("ArchMsg.Error.sw_reset", "An error occurred in managing the reset of upstream systems whose "
                                          "entrance and\nexit of the coherency domain is managed by software.");
    add_field("why", "Why the problem occurred.", XTV::v1::FIELD_TYPE_STRING, 0, 4096);
}

void shared_transaction_received_from_upstream_port_where_acchannelensx_is_disabled_trace_t::describe()
{
    setDefaults("ArchMsg.Warning.shared_transaction_received_from_upstream_port_where_acchannelensx_is_disabled",
                "ACCHANNELENSx tells the interconnect which upstream ports do not have connected snoop\n"
                "channels.  This warns when a shared transaction is received from an upstream ACE port that\n"
                "doesn't have its snoop channel enabled by ACCHANNELENSx and there are other ports.\n"
                "This may be OK if the upstream system does not accept Snoop/DVM and so is purely an ACE-Lite "
                "system,\n"
                "or the upstream systems are truly separate shareability domains.\n"
                "However, this might also mean that you have completely forgotten to program the interconnect\n"
                "or use the parameter force_on_from_start.\n"
                "This will only be warned _once_ between resets of the interconnect.DISPLAY shared transaction "
                "received from upstream %{upstream_port_index} and ACCHANNELENS%{upstream_port_index} for that "
                "port is disabled");
    add_field("upstream_port_index", "Upstream port index of offending port", XTV::v1::FIELD_TYPE_UNSIGNED, 4);
}

void acchannelensx_enables_an_upstream_port_with_no_snoop_channel_trace_t::describe()
{
    setDefaults("ArchMsg.Warning.acchannelensx_enables_an_upstream_port_with_no_snoop_channel",
                "ACCHANNELENSx enables snoops or DVM messages on an upstream port whose snoop channel is not\n"
                "connected, so nothing can reach the upstream system through it.\n"
                "This will only be warned _once_ per port between resets of the interconnect.");
    add_field("upstream_port_index", "The upstream port index.", XTV::v1::FIELD_TYPE_UNSIGNED, 4);
    add_field("acchannelens", "The ACCHANNELENSx value: bit 1 the snoop channel, bit 0 the DVM channel.",
              XTV::v1::FIELD_TYPE_UNSIGNED, 4);
}

void configuration_pins_trace_t::describe()
{
    setDefaults("configuration_pins",
                "One of the configuration pins changed.  In the RTL these are sampled at reset, but in the\n"
                "model, we sample it at first transaction.  If it occurs after this point then it is traced\n"
                "but the field 'ignored' will be true and the value reported will be what it wanted to change\n"
                "to rather than the value it actually is.");
    trace_source_details::enum_values_t pins;
    for (uint32_t port = 0; port < 7; ++port)
        pins.add(port, "acchannelens" + std::to_string(port));
    pins.add(1000, "broadcastcachemain").add(1001, "barrierterminate").add(1002, "bufferableoverride");
    add_field("which", trace_source_details::field_description("Which configuration pin changed.", pins),
              XTV::v1::FIELD_TYPE_ENUM, 4);
    add_field("value", "The value it wants to change to.", XTV::v1::FIELD_TYPE_UNSIGNED, 4);
    add_field("ignored", "The value was ignored because it occurred after seeing a transaction.",
              XTV::v1::FIELD_TYPE_BOOL, 1);
}

void reset_state_of_upstream_port_driven_after_first_transaction_seen_trace_t::describe()
{
    setDefaults("ArchMsg.Warning.reset_state_of_upstream_port_driven_after_first_transaction_seen",
                "All signals should be driven at simulation reset so that both sides of the connection agree\n"
                "on the value of the wire.  This trace source means that the driver of the signal did not do\n"
                "this.\n\nDISPLAY reset_state_of_upstream_port[%{upstream_port_index}] first driven after first "
                "transaction");
    addResetStateFields();
}

void reset_state_of_upstream_port_trace_t::describe()
{
    setDefaults("reset_state_of_upstream_port",
                "The pins reset_state_of_upstream_port[N] are intended to be use as checks by the interconnect\n"
                "that the programmer has disabled snoops and DVMs to upstream ports whose systems are in reset.\n"
                "If you connect these ports to a signal that indicates if the upstream port is in reset then\n"
                "the interconnect can perform this check.  This trace source is the trace of those reset state\n"
                "changes.");
    addResetStateFields();
}

void reset_state_of_upstream_system_changed_whilst_a_snoop_change_is_pending_trace_t::describe()
{
    setDefaults("ArchMsg.Warning.reset_state_of_upstream_system_changed_whilst_a_snoop_change_is_pending",
                "If snoop change request is pending, and the upstream system is reset during that process\n"
                "then the system could deadlock if there is any possibility of a shared transaction being\n"
                "in flight at the time.  The upstream port might have an outstanding snoop request when it\n"
                "is reset and the interconnect would wait indefinitely for the response.\n"
                "DISPLAY Upstream system %{upstream_port_index} reset whilst a snoop request may be upstream due "
                "to a snoop change pending.");
    addResetStateFields();
    trace_source_details::enum_values_t reasons;
    reasons.add(0, "legal")
        .add(2, "illegal_sw_managed_snoops_andor_dvms_still_routed_to_upstream")
        .add(3, "illegal_sw_managed_need_sw_ack")
        .add(4, "illegal_outstanding_snoops");
    add_field("why", trace_source_details::field_description("Why this message is emitted.", reasons),
              XTV::v1::FIELD_TYPE_ENUM, 1);
}

void reset_state_of_upstream_is_in_reset_but_trying_to_enable_snoops_andor_dvm_trace_t::describe()
{
    setDefaults("ArchMsg.Error.reset_state_of_upstream_is_in_reset_but_trying_to_enable_snoops_andor_dvm",
                "The upstream system is known to be in reset but we are trying to enable\n"
                "snoops/DVM to the port.  In a real system, this could deadlock as snoop\n"
                "transactions could get routed to the port unless there were absolutely no\n"
                "shared transactions in flight or made.\n"
                "In any event, it is highly unlikely that the programmer intended this.");
    add_field("upstream_port_index", "The upstream port index of the reset signal.", XTV::v1::FIELD_TYPE_UNSIGNED, 4);
    add_field("is_dvm_enable", "Is DVM enable (rather than snoop enable).", XTV::v1::FIELD_TYPE_BOOL, 1);
}

void debug_enables_trace_t::describe()
{
    setDefaults("debug_enables", "The signals/parameters that cause whether events are counted or not");
    add_field("dbgen", "DBGEN value", XTV::v1::FIELD_TYPE_BOOL, 1);
    add_field("spiden", "SPIDEN value", XTV::v1::FIELD_TYPE_BOOL, 1);
    add_field("spniden", "SPNIDEN value", XTV::v1::FIELD_TYPE_BOOL, 1);
    add_field("niden", "NIDEN value", XTV::v1::FIELD_TYPE_BOOL, 1);
    add_field("non_secure_traceable", "Non-secure events are traceable", XTV::v1::FIELD_TYPE_BOOL, 1);
    add_field("secure_traceable", "Secure events are traceable", XTV::v1::FIELD_TYPE_BOOL, 1);
}

void pmu_overflow_trace_t::describe()
{
    setDefaults("pmu_overflow", "The performance monitor counter overflowed.");
    add_field("counter_id", "The ID of the counter that this relates to.", XTV::v1::FIELD_TYPE_UNSIGNED, 1);
    add_field("event_counting", "The event that the counter is counting.", XTV::v1::FIELD_TYPE_UNSIGNED, 2);
    add_field("old_value", "The old value of the overflowed flag.", XTV::v1::FIELD_TYPE_BOOL, 1);
    add_field("new_value", "The new value of the overflowed flag.", XTV::v1::FIELD_TYPE_BOOL, 1);
}

void pmu_programmed_trace_t::describe()
{
    setDefaults("pmu_programmed", "A programmed change to the performance monitor unit counter.");
    add_field("counter_id", "The ID of the counter that this relates to.", XTV::v1::FIELD_TYPE_UNSIGNED, 1);
    add_field("event_counting", "The event that the counter is counting.", XTV::v1::FIELD_TYPE_UNSIGNED, 2);
    add_field("enabled", "Is the counter enabled?", XTV::v1::FIELD_TYPE_BOOL, 1);
    add_field("current_count", "The current value of the counter", XTV::v1::FIELD_TYPE_UNSIGNED, 4);
    trace_source_details::enum_values_t reasons;
    reasons.add(0, "enable_changed")
        .add(1, "counter_set")
        .add(2, "event_selection_set")
        .add(3, "ignoring_enable_as_pmcr_bit0_disabled");
    add_field("why", trace_source_details::field_description("why", reasons), XTV::v1::FIELD_TYPE_ENUM, 1);
}

void odd_programming_trying_to_enable_upstream_port_trace_t::describe()
{
    setDefaults("ArchMsg.Warning.odd_programming_trying_to_enable_upstream_port",
                "DESCRIPTION: The software tried to enable %{which} messages on port %{upstream_port_index} that is "
                "not capable of receiving these messages, for example by being disallowed by "
                "ACCHANNELENS%{upstream_port_index} or entirely disconnected.");
    trace_source_details::enum_values_t kinds;
    kinds.add(0, "DVM").add(1, "snoop");
    add_field("which", trace_source_details::field_description("Which type of enable we were trying to enable", kinds),
              XTV::v1::FIELD_TYPE_ENUM, 1);
    add_field("upstream_port_index", "The upstream port index of the port", XTV::v1::FIELD_TYPE_UNSIGNED, 4);
    add_field("acchannelensx", "The ACCHANNELENSx bitmap of upstream ports.", XTV::v1::FIELD_TYPE_UNSIGNED, 4);
    add_field("bitmap_of_dvm_upstream_ports", "The bitmap of DVM-capable upstream ports.",
              XTV::v1::FIELD_TYPE_UNSIGNED, 4);
    add_field("bitmap_of_full_ace_upstream_ports", "The bitmap of snoop-capable upstream ports.",
              XTV::v1::FIELD_TYPE_UNSIGNED, 4);
    add_field("bitmap_of_connected_upstream_ports",
              "This is the bitmap of upstream ports that are actually connected.", XTV::v1::FIELD_TYPE_UNSIGNED, 4);
}

} // namespace WQICommonInterconnect
