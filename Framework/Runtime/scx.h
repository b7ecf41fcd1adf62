// The programming interface of the SystemC export: the scx_ functions through
// which sc_main, the command line and any SystemC-side code configure and
// query the simulation. scx_initialize creates the engine; every other
// function ends the process with status 1 when it has not been called.
#pragma once

#include "Framework/Core/Scheduler/scx_sched.h"

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>

namespace eslapi {
class CAInterface;
struct QEDIParameterInfo_t;
struct QEDITargetInfo_t;
} // namespace eslapi

namespace vessa {
namespace r0master {
class VessaConnectionInterface;
}
} // namespace vessa

namespace scx {

class scx_simcontrol_if;

// Installs the controller's report handler, completes the environment and
// creates the engine named after the platform.
void scx_initialize(const std::string& name, scx_simcontrol_if* controller);
void scx_set_single_evs();

bool scx_set_parameter(const std::string& name, const std::string& value);
bool scx_get_parameter(const std::string& name, std::string& value);
bool scx_get_parameter(const std::string& name, bool& value);
bool scx_get_parameter(const std::string& name, int16_t& value);
bool scx_get_parameter(const std::string& name, uint16_t& value);
bool scx_get_parameter(const std::string& name, int32_t& value);
bool scx_get_parameter(const std::string& name, uint32_t& value);
bool scx_get_parameter(const std::string& name, int64_t& value);
bool scx_get_parameter(const std::string& name, uint64_t& value);
// Parameter name to description.
std::map<std::string, std::string> scx_get_parameter_list();
void scx_get_parameter_values(std::map<std::string, std::string>& values);
// False when the file had any problem, each reported.
bool scx_load_parameter_file(const std::string& file);

void scx_load_application(const std::string& instance, const std::string& file);
void scx_load_application_all(const std::string& file);
void scx_load_data(const std::string& instance, const std::string& file, const std::string& address);
void scx_load_data_all(const std::string& file, const std::string& address);
void scx_set_start_address(const std::string& instance, uint64_t address);
void scx_add_breakpoint(const std::string& instance, uint64_t address, bool threadCondition, uint32_t threadId);
// The caller keeps the description; with an interface the target's
// parameters are reached by full name.
void scx_register_debug_target(eslapi::QEDITargetInfo_t* description, eslapi::CAInterface* qedi);
void scx_unregister_debug_target(const std::string& instanceName);

// An empty file name means standard output.
void scx_list_instances(const std::string& file);
void scx_list_memory(const std::string& file);
void scx_list_registers(const std::string& file);
void scx_check_registers(const std::string& file);
void scx_add_memory_dump(const std::string& instance, const std::string& file, const std::string& memorySpace,
                         uint64_t address, uint64_t size);
void scx_set_checkpoint_restore_dir(const std::string& directory);
void scx_set_checkpoint_save_dir(const std::string& directory);
void scx_enable_statistics(bool on);

void scx_set_cpu_limit(double seconds);
void scx_set_time_limit(double seconds);
void scx_set_cycle_limit(uint64_t cycles);

void scx_load_plugin(const std::string& spec);
void scx_load_trace_plugin(const std::string& spec);
// False, after an error report, for a name the plug-in list cannot carry.
bool scx_set_cpi_file(const std::string& file);
void scx_enable_debug(bool qediServer, bool runSimulation, bool debugOnly);
void scx_enable_qedi_log(bool on);
void scx_print_port_number(bool on);
void scx_enable_vessa_server(bool on);
void scx_start_vessa_server(uint16_t lowestPort, uint16_t highestPort);
void scx_enable_vessa_log(uint32_t level);
eslapi::CAInterface* scx_get_global_interface();
// The in-process debug-protocol connection on which SystemC-side code creates
// its own instances; null when the program has no debug protocol.
vessa::r0master::VessaConnectionInterface* scx_get_vessa_connection_interface();

// Every parameter with its value, type, kind, default and description.
void scx_list_parameters(std::ostream& out);
void scx_print_parameter_line(std::ostream& out, const eslapi::QEDIParameterInfo_t& info, const std::string& value);
void scx_log_environment_variable(const char* messageType, const char* name);

} // namespace scx
