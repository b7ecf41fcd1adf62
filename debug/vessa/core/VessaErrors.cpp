#include "debug/vessa/core/VessaErrors.h"

#include "debug/vessa/core/VessaText.h"
#include "debug/vessa/core/VessaU64JsonWriter.h"

#include <cstdio>
#include <cstring>

namespace vessa {

namespace {

// Names of the consecutive codes from 0xE100; 0xE127 has none.
const char* const instanceCodeNames[] = {
    "E_unknown_instance_id", "E_unknown_resource_id", "E_data_size_error", "E_unknown_memory_space_id",
    "E_unknown_event_source", "E_unknown_event_field", "E_unknown_event_stream_id", "E_unknown_disassembly_mode",
    "E_unknown_callback_instance_id", "E_syncEc_mode_not_supported", "E_counter_mode_not_supported",
    "E_unknown_file_descriptor", "E_invalid_context", "E_unknown_sync_level", "E_invalid_instName",
    "E_instance_already_registered", "E_function_not_supported_by_instance", "E_unsupported_argument_name",
    "E_unsupported_argument_value", "E_address_out_of_range", "E_unknown_resource_group",
    "E_unknown_event_source_id", "E_io_error", "E_unknown_image_format", "E_image_format_error",
    "E_error_opening_file", "E_missing_mandatory_argument", "E_not_supported_for_event_source", "E_not_a_counter",
    "E_unaligned_access", "E_unsupported_attribute_name", "E_unsupported_attribute_value",
    "E_unsupported_attribute_combination", "E_unsupported_breakpoint_type", "E_unsupported_argument_combination",
    "E_invalid_rwMode", "E_unknown_breakpoint_id", "E_unsupported_translation", "E_unit_not_supported", nullptr,
    "E_writing_init_time_parameter", "E_not_connected", "E_index_out_of_range", "E_unknown_table_id",
    "E_argument_type_mismatch", "E_not_supported_while_instance_is_blocked", "E_unsupported_mode",
    "E_unknown_instance_name", "E_connection_refused", "E_timeout", "E_unknown_hostname", "E_socket_error",
    "E_thread_error", "E_not_compatible", "E_already_connected", "E_error_reading_write_only_resource",
    "E_error_writing_read_only_resource", "E_error_reading_resource", "E_error_writing_resource",
    "E_not_implemented", "E_operation_interrupted", "E_error_setting_breakpoint", "E_error_deleting_breakpoint",
    "E_error_creating_event_stream", "E_error_enabling_event_stream", "E_error_disabling_event_stream",
    "E_error_memory_abort", "E_approximation", "E_value_not_available", "E_no_marshalling_for_current_thread",
    "E_server_already_running", "E_server_not_running", "E_error_loading_dso", "E_invalid_plugin",
    "E_plugin_already_loaded", "E_error_writing_read_only_cell", "E_invalid_breakpoint_condition",
    "E_full_reset_not_supported", "E_simulation_running",
};

const char* knownName(int32_t code)
{
    if (code >= E_unknown_instance_id && code <= E_simulation_running)
        return instanceCodeNames[code - E_unknown_instance_id];
    switch (code) {
    case E_ok: return "E_ok";
    case E_no_response_yet: return "E_no_response_yet";
    case E_internal_error: return "E_internal_error";
    case E_type_mismatch: return "E_type_mismatch";
    case E_unknown_member: return "E_unknown_member";
    case E_json_parse_error: return "E_json_parse_error";
    case E_invalid_numeric_value: return "E_invalid_numeric_value";
    case E_u64json_encoding_error: return "E_u64json_encoding_error";
    case E_malformatted_request: return "E_malformatted_request";
    case E_malformatted_response: return "E_malformatted_response";
    default: return nullptr;
    }
}

} // namespace

const char* errorCodeName(int32_t code)
{
    const char* name = knownName(code);
    return name ? name : "(unknown error code)";
}

std::string errorCodeToString(int32_t code)
{
    if (const char* name = knownName(code))
        return name;
    char text[128];
    if (code < 0)
        std::snprintf(text, sizeof text, "(unknown error code -0x%04llx)", (unsigned long long)(-int64_t(code)));
    else
        std::snprintf(text, sizeof text, "(unknown error code 0x%04llx)", (unsigned long long)code);
    return text;
}

std::string nameRecord(const std::string& name)
{
    return "{name:" + toJsonString(name, true) + "}";
}

namespace r0master {

VessaErrorException::~VessaErrorException() {}

const char* VessaErrorException::what() const noexcept
{
    if (!whatText) {
        std::string text = std::string(getTypeName()) + "(errorCode=" + errorCodeToString(errorCode);
        const std::string message = getMessage();
        if (!message.empty())
            text += ", message=" + message;
        const std::string data = getData();
        if (!data.empty())
            text += ", data=" + data;
        text += ")";
        whatText.reset(new char[text.size() + 1]);
        std::memcpy(whatText.get(), text.c_str(), text.size() + 1);
    }
    return whatText.get();
}

std::string VessaErrorException::getMessage() const { return std::string(); }
void VessaErrorException::setMessage(const std::string&) {}
std::string VessaErrorException::getData() const { return std::string(); }
const char* VessaErrorException::getTypeName() const { return "VessaErrorException"; }

std::string VessaErrorExceptionCString::getMessage() const { return message ? message : ""; }
const char* VessaErrorExceptionCString::getTypeName() const { return "VessaErrorExceptionCString"; }

std::string VessaErrorExceptionString::getMessage() const { return message; }
void VessaErrorExceptionString::setMessage(const std::string& text) { message = text; }
std::string VessaErrorExceptionString::getData() const { return data; }
const char* VessaErrorExceptionString::getTypeName() const { return "VessaErrorExceptionString"; }

const char* VessaErrorTypeMismatch::getTypeName() const { return "VessaErrorTypeMismatch"; }

VessaErrorUnknownMember::VessaErrorUnknownMember(const VessaU64JsonEncodedKey& key)
    : VessaErrorUnknownMember(key.toString())
{
}
const char* VessaErrorUnknownMember::getTypeName() const { return "VessaErrorUnknownMember"; }
const char* VessaErrorJsonParseError::getTypeName() const { return "VessaErrorJsonParseError"; }
const char* VessaErrorU64JsonEncodingError::getTypeName() const { return "VessaErrorU64JsonEncodingError"; }
const char* VessaInternalError::getTypeName() const { return "VessaInternalError"; }

} // namespace r0master
} // namespace vessa
