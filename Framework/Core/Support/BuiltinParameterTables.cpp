#include "Framework/Core/Support/BuiltinParameterTables.h"

#include <cstdint>

namespace kq {

using eslapi::QEDIParameterInfo_t;
using eslapi::QEDITargetInfo_t;
using ParameterTable = std::vector<QEDIParameterInfo_t>;

namespace {

constexpr int64_t u32Max = 4294967295LL;
constexpr int64_t allOnes = -1;

QEDIParameterInfo_t intParam(uint32_t id, const char* name, int64_t minValue, int64_t maxValue, int64_t defaultValue,
                             const char* description)
{
    return QEDIParameterInfo_t(id, name, eslapi::QEDI_PARAM_INT, description, 0, minValue, maxValue, defaultValue, "");
}

QEDIParameterInfo_t boolParam(uint32_t id, const char* name, int64_t maxValue, bool defaultValue,
                              const char* description, uint32_t isRunTime = 0)
{
    return QEDIParameterInfo_t(id, name, eslapi::QEDI_PARAM_BOOL, description, isRunTime, 0, maxValue,
                               defaultValue ? 1 : 0, "");
}

QEDIParameterInfo_t stringParam(uint32_t id, const char* name, const char* defaultString, const char* description,
                                int64_t minValue = 0, int64_t maxValue = 0)
{
    return QEDIParameterInfo_t(id, name, eslapi::QEDI_PARAM_STRING, description, 0, minValue, maxValue, 0,
                               defaultString);
}

QEDITargetInfo_t targetInfo(const char* name, const char* version, const char* description, const char* componentType,
                            uint32_t numberOfParameters)
{
    return QEDITargetInfo_t(0, name, "", version, description, componentType, numberOfParameters, false, 0, "", 0, "",
                            false);
}

const char* const latencyNote = " This is only used when cache_state_modelled=true";

std::string pvCacheLatency(const char* text)
{
    return std::string(text) + latencyNote;
}

const char* const nonSharedBoundary =
    "If there are a set of caches that treat non-shared as shared then all of those caches should have "
    "bitmap_of_upstream_ports_that_treat_non_shared_as_shared set and those caches that represent the boundary of "
    "where shared should be converted back to non-shared should have "
    "bitmap_of_downstream_ports_that_is_the_domain_boundary_for_really_non_shared set for the appropriate downstream "
    "ports.";

std::vector<BuiltinComponentTables> makeComponentTables()
{
    std::vector<BuiltinComponentTables> tables;

    tables.push_back({targetInfo("HostBridge", "unreleased", "Host Socket Interface Component", "Peripheral", 5),
                      {
                          stringParam(0, "interfaceName", "", "Host Interface"),
                          boolParam(1, "userNetworking", 1, false, "Enable user-mode networking"),
                          stringParam(2, "userNetSubnet", "172.20.51.0/24", "Virtual subnet for user-mode networking"),
                          stringParam(3, "userNetPorts", "", "Listening ports to expose in user-mode networking"),
                          stringParam(4, "userNetOptions", "",
                                      "Control options for UserNet TCP/IP (for internal use only, please do not use)"),
                      }});

    tables.push_back({targetInfo("SMSC_91C111", "1.00", "SMSC 91C111 ethernet controller", "Target", 5),
                      {
                          boolParam(1, "enabled", 1, false, "Host interface connection enabled"),
                          stringParam(2, "mac_address", "02:6b:3e:ef:00:02", "Host/model MAC address"),
                          boolParam(3, "promiscuous", 1, true, "Put host into promiscuous mode"),
                          intParam(4, "cache_size", 8192, 131072, 65536, "Size of cache memory in SMSC MMU"),
                          boolParam(4, "not_lan911x", 1, false, "Gracefully fail SMSC LAN911x driver probe"),
                      }});

    tables.push_back(
        {targetInfo("TelnetTerminal", "11.6.36", "Telnet terminal interface", "Target", 8),
         {
             stringParam(1, "mode", "telnet", "Terminal initialisation mode"),
             boolParam(1, "start_telnet", 1, true, "Start telnet if nothing connected"),
             intParam(1, "start_port", 0, u32Max, 5000, "Telnet TCP Port Number"),
             boolParam(1, "quiet", u32Max, false, "Avoid output on stdout/stderr"),
             stringParam(1, "terminal_command", "",
                         "Commandline to launch a terminal application and connect to the opened TCP port. Keywords "
                         "%port and %title will be replaced with the opened port number and component name "
                         "respectively. An empty string (default behaviour) will launch xterm (Linux) or telnet.exe "
                         "(Windows)",
                         0, u32Max),
             boolParam(1, "enable_remote_telnet", 1, false,
                       "Allow connections from remote hosts on listen_address (whoever connects has the console)"),
             stringParam(1, "listen_address", "127.0.0.1",
                         "Network address the terminal listens on if enable_remote_telnet is set (\"127.0.0.1\" by "
                         "default)"),
             boolParam(1, "console_input", 1, false,
                       "Take the program's standard input as input too: the keys typed on its terminal, as typed "
                       "(Ctrl+C still ends the run), or the bytes of a pipe or file"),
         }});

    tables.push_back({targetInfo("GUIPoll", "11.6.36", "Nimbrel component that encapsulates GUI polling support.",
                                 "Target", 1),
                      {
                          intParam(1, "delay_ms", 0, u32Max, 50, "GUI update period in ms"),
                          boolParam(2, "has_gui", 1, true, "GUI is enabled"),
                      }});

    tables.push_back(
        {targetInfo("PPUv0", "unreleased", "ZORV Power Policy Unit (PPU) architectural model", "Peripheral", 12),
         {
             intParam(0, "device_channels", 0, 8, 0, "Number of device channels (0: P-Channel, 1-8: Q-Channels)"),
             boolParam(1, "default_power_state_on", 1, false, "Default power state ON"),
             intParam(2, "func_ret", 0, 2, 0, "Functional Retention (0: not supported, 1: static, 2: dynamic)"),
             intParam(3, "mem_off", 0, 2, 0, "Memory Off (0: not supported, 1: static, 2: dynamic)"),
             intParam(4, "full_ret", 0, 2, 0, "Full Retention (0: not supported, 1: static, 2: dynamic)"),
             intParam(5, "mem_ret", 0, 2, 0, "Memory Retention (0: not supported, 1: static, 2: dynamic)"),
             boolParam(6, "dynamic_off", 1, false, "Dynamic Off"),
             boolParam(7, "dynamic_on", 1, false, "Dynamic On"),
             intParam(8, "logic_ret", 0, 2, 0, "Logic Retention (0: not supported, 1: static, 2: dynamic)"),
             boolParam(9, "dynamic_warm_reset", 1, false, "Dynamic Warm Reset"),
             boolParam(10, "use_active_signal", 1, false, "Use device-active signal"),
             stringParam(11, "revision", "r0p0", "Revision"),
         }});

    tables.push_back({targetInfo("PDCM", "unreleased", "ZORV Power Dependency Control Matrix (PDCM) model",
                                 "Peripheral", 1),
                      {
                          intParam(0, "ppu_version", 0, 1, 0,
                                   "The target PPU version (0: v0.8 based PPU, 1: v1.1 based PPU)"),
                      }});

    tables.push_back(
        {targetInfo("PVBusExclusiveMonitor", "unreleased", "Global exclusive monitor", "Bus", 9),
         {
             boolParam(0, "enable_component", 1, true, "Enable component"),
             intParam(1, "number_of_monitors", 1, u32Max, 8, "Number of monitors"),
             intParam(2, "log2_granule_size", 0, 11, 0, "log2 of address granule size"),
             boolParam(3, "match_access_width", 1, false, "Fail STREX if not the same access width as LDREX"),
             boolParam(4, "monitor_non_excl_stores", 1, false, "Monitor non-exclusive stores from the same master"),
             boolParam(5, "match_secure_state", 1, true, "Treat the secure state like an address bit"),
             intParam(6, "shareability_domain", 0, 3, 3,
                      "Maximum shareability domain of interest, transactions outside of the domain will pass through "
                      "un-monitored (0-non-shared, 1-inner, 2-outer, 3-system)"),
             boolParam(7, "apply_access_width_criteria_to_non_excl_stores", 1, true,
                       "Apply the given exclusive store width matching criteria to non-exclusive stores"),
             boolParam(8, "clear_on_strex_address_mismatch", 1, true,
                       "Whether monitor is cleared when strex fails due to address mismatch"),
         }});

    tables.push_back(
        {targetInfo("PVCache", "11.6.36", "PV Cache", "Bus", 22),
         {
             intParam(1, "number_of_sets", 1, u32Max, 2, "Number of sets"),
             intParam(2, "number_of_ways", 1, u32Max, 2, "Number of ways"),
             intParam(3, "cache_line_length_in_bytes", 8, u32Max, 8, "Number of bytes in a cache line"),
             boolParam(4, "allow_prefetch_responses", 1, true, "Allow prefetch responses."),
             boolParam(5, "cache_state_modelled", 1, true, "Model the cache state.", 1),
             boolParam(6, "ignore_local_dvm_messages", 1, false, "Ignore local DVM messages passed to us."),
             intParam(7, "percent_of_stexes_to_fail", 0, 99, 0,
                      "The percent of store-exclusives to fail, even if they might have passed."),
             intParam(8, "bitmap_of_downstream_ports_with_a_snoop_channel", 0, u32Max, u32Max,
                      "Bitmap of which downstream ports have a snoop channel.  Thus ACE-Lite ports do not have a snoop "
                      "channel, neither do I-side caches."),
             stringParam(9, "reentrancy_support", "env",
                         reentrancySupportDescription().c_str(),
                         u32Max, u32Max),
             intParam(10, "number_of_phantom_entries", 1, 4096, 32,
                      "Number of phantom entries in the cache. Phantom entries are used by certain cache operations to "
                      "hold temporary data. Usually this should be left at the default value which is safe for all "
                      "systems containing up to 32 masters."),
             intParam(11, "read_latency", 0, allOnes, 0,
                      pvCacheLatency("Timing annotation latency for read accesses given in ticks per byte accessed.")
                          .c_str()),
             intParam(12, "write_latency", 0, allOnes, 0,
                      pvCacheLatency("Timing annotation latency for write accesses given in ticks per byte accessed.")
                          .c_str()),
             intParam(13, "snoop_data_transfer_latency", 0, allOnes, 0,
                      pvCacheLatency("Timing annotation latency for received snoop accesses that perform a data "
                                     "transfer given in ticks per byte accessed.")
                          .c_str()),
             intParam(14, "snoop_issue_latency", 0, allOnes, 0,
                      pvCacheLatency("Timing annotation latency for snoop accesses issued by this cache in total "
                                     "ticks.")
                          .c_str()),
             intParam(15, "cache_maintenance_latency", 0, allOnes, 0,
                      pvCacheLatency("Timing annotation latency for cache maintenance operations received by this "
                                     "cache in total ticks.")
                          .c_str()),
             intParam(16, "read_access_latency", 0, allOnes, 0,
                      pvCacheLatency("Timing annotation latency for read accesses given in ticks per access (based on "
                                     "the size of read_bus_width_in_bytes). If this parameter is non-zero, per-access "
                                     "latencies will be used instead of per-byte even if read_latency is set.")
                          .c_str()),
             intParam(17, "write_access_latency", 0, allOnes, 0,
                      pvCacheLatency("Timing annotation latency for write accesses given in ticks per access (based "
                                     "on the size of write_bus_width_in_bytes). If this parameter is non-zero, "
                                     "per-access latencies will be used instead of per-byte even if write_latency is "
                                     "set.")
                          .c_str()),
             intParam(18, "read_bus_width_in_bytes", 1, u32Max, 8,
                      "Read bus width in bytes used to calculate per-access timing annotations"),
             intParam(19, "write_bus_width_in_bytes", 1, u32Max, 8,
                      "Write bus width in bytes used to calculate per-access timing annotations"),
             intParam(20, "cmo_eviction_attributes_policy", 0, 2, 0,
                      "When a Cache Maintenance Operation received Dirty data from a snoop request then it has to "
                      "write it downstream.  This describes what attributes to use:-\n"
                      "    0 -- use WriteThrough (recommended by the bus protocol)\n"
                      "    1 -- use model-only extensions to the snoop response to use the real attributes (not "
                      "available in SystemC)\n"
                      "    2 -- use WriteBack"),
             intParam(21, "bitmap_of_downstream_ports_that_is_the_domain_boundary_for_really_non_shared", 0, allOnes,
                      0, nonSharedBoundary),
             intParam(22, "bitmap_of_upstream_ports_that_treat_non_shared_as_shared", 0, allOnes, 0,
                      nonSharedBoundary),
         }});

    tables.push_back({targetInfo("PVBusLogger", "unreleased", "Bus Logger", "Bus", 2),
                      {
                          boolParam(0, "trace_snoops", 0, false, "Enable tracing of ACE snoop requests"),
                          boolParam(1, "trace_debug", 0, false, "Enable tracing of debug transactions"),
                      }});

    return tables;
}

} // namespace

std::string reentrancySupportDescription()
{
    return "Must be one of: on/off/cacheglobal/env: 'on': hazard checking per cache line (normal mode), 'off': no "
           "hazard checking (use only for single master systems), 'cacheglobal': hazard checking globally for cache "
           "(not per cache line, testing feature, provokes more hazards than necessary), 'env' (or empty string): "
           "take value from BK_REENTRANCY_SUPPORT env var, if this is not set use 'on', default is 'env'";
}

const BuiltinComponentTables* findBuiltinComponentTables(const std::string& targetName)
{
    static const std::vector<BuiltinComponentTables> tables = makeComponentTables();
    for (const BuiltinComponentTables& entry : tables)
        if (targetName == entry.targetInfo.targetName)
            return &entry;
    return nullptr;
}

const ParameterTable& qediRemoteConnectionParameters()
{
    static const ParameterTable table = {
        boolParam(0, "enable_remote_qedi", 1, false, "Allow connections from remote hosts"),
        stringParam(1, "listen_address", "127.0.0.1",
                    "Network address the server should listen on if enable_remote_qedi is set (\"127.0.0.1\" by "
                    "default)"),
        intParam(2, "port", 1, 65535, 31627,
                 "TCP port the server should listen on if enable_remote_qedi is set (31627 by default)"),
        intParam(3, "range", 0, 100, 0,
                 "If requested port is not avaliable, search for next avaliable port in range: [port:port+range] (0 "
                 "by default, only try specified port)"),
    };
    return table;
}

const ParameterTable& dataPrefetchPluginParameters()
{
    static const ParameterTable table = {
        intParam(0, "cluster", 0, 7, 0, "Cluster number to bind to"),
        intParam(1, "subcluster", 0, 7, 0, "Subcluster number to bind to"),
        intParam(2, "cores", 0, 65535, 65535, "Bitmap of cores to bind to"),
    };
    return table;
}

const ParameterTable& cpiPerClassPluginParameters()
{
    static const ParameterTable table = {
        stringParam(0, "cpi_file", "", "A file path to the CPI file to be used for this simulation"),
    };
    return table;
}

} // namespace kq
