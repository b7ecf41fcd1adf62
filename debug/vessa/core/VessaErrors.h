// The protocol's error codes and the exceptions that carry them through the
// library: handlers throw them, the function decoder turns them into error
// responses, and synchronous callers turn error responses back into them.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

namespace vessa {

enum VessaErrorCode : int32_t {
    E_ok = 0,
    E_no_response_yet = 1,
    E_unknown_instance_id = 0xE100,
    E_unknown_resource_id,
    E_data_size_error,
    E_unknown_memory_space_id,
    E_unknown_event_source,
    E_unknown_event_field,
    E_unknown_event_stream_id,
    E_unknown_disassembly_mode,
    E_unknown_callback_instance_id,
    E_syncEc_mode_not_supported,
    E_counter_mode_not_supported,
    E_unknown_file_descriptor,
    E_invalid_context,
    E_unknown_sync_level,
    E_invalid_instName,
    E_instance_already_registered,
    E_function_not_supported_by_instance,
    E_unsupported_argument_name,
    E_unsupported_argument_value,
    E_address_out_of_range,
    E_unknown_resource_group,
    E_unknown_event_source_id,
    E_io_error,
    E_unknown_image_format,
    E_image_format_error,
    E_error_opening_file,
    E_missing_mandatory_argument,
    E_not_supported_for_event_source,
    E_not_a_counter,
    E_unaligned_access,
    E_unsupported_attribute_name,
    E_unsupported_attribute_value,
    E_unsupported_attribute_combination,
    E_unsupported_breakpoint_type,
    E_unsupported_argument_combination,
    E_invalid_rwMode,
    E_unknown_breakpoint_id,
    E_unsupported_translation,
    E_unit_not_supported,
    E_writing_init_time_parameter = 0xE128,
    E_not_connected,
    E_index_out_of_range,
    E_unknown_table_id,
    E_argument_type_mismatch,
    E_not_supported_while_instance_is_blocked,
    E_unsupported_mode,
    E_unknown_instance_name,
    E_connection_refused,
    E_timeout,
    E_unknown_hostname,
    E_socket_error,
    E_thread_error,
    E_not_compatible,
    E_already_connected,
    E_error_reading_write_only_resource,
    E_error_writing_read_only_resource,
    E_error_reading_resource,
    E_error_writing_resource,
    E_not_implemented,
    E_operation_interrupted,
    E_error_setting_breakpoint,
    E_error_deleting_breakpoint,
    E_error_creating_event_stream,
    E_error_enabling_event_stream,
    E_error_disabling_event_stream,
    E_error_memory_abort,
    E_approximation,
    E_value_not_available,
    E_no_marshalling_for_current_thread,
    E_server_already_running,
    E_server_not_running,
    E_error_loading_dso,
    E_invalid_plugin,
    E_plugin_already_loaded,
    E_error_writing_read_only_cell,
    E_invalid_breakpoint_condition,
    E_full_reset_not_supported,
    E_simulation_running,
    E_internal_error = 0xEF00,
    E_type_mismatch = 0xEF10,
    E_unknown_member,
    E_json_parse_error,
    E_invalid_numeric_value,
    E_u64json_encoding_error = -176,
    E_malformatted_request = -177,
    E_malformatted_response = -178,
};

// The code's name, or "(unknown error code)".
const char* errorCodeName(int32_t code);
// The code's name, or the code in hexadecimal when it has none.
std::string errorCodeToString(int32_t code);

// The data text that names a member or argument: {name:"x"}.
std::string nameRecord(const std::string& name);

struct VessaU64JsonEncodedKey;

namespace r0master {

class VessaErrorException : public std::exception
{
public:
    explicit VessaErrorException(int32_t code) : errorCode(code) {}
    VessaErrorException(const VessaErrorException& other) : std::exception(other), errorCode(other.errorCode) {}
    VessaErrorException& operator=(const VessaErrorException&) = delete;
    ~VessaErrorException() override;

    const char* what() const noexcept override;
    virtual std::string getMessage() const;
    virtual void setMessage(const std::string& message);
    virtual std::string getData() const;
    virtual const char* getTypeName() const;

    // Modifiable: a catcher may recast the error before rethrowing it.
    int32_t errorCode;

private:
    mutable std::unique_ptr<char[]> whatText;
};

class VessaErrorExceptionCString : public VessaErrorException
{
public:
    VessaErrorExceptionCString(int32_t code, const char* message) : VessaErrorException(code), message(message) {}
    std::string getMessage() const override;
    const char* getTypeName() const override;

private:
    const char* message;
};

class VessaErrorExceptionString : public VessaErrorException
{
public:
    VessaErrorExceptionString(int32_t code, const std::string& message, const std::string& data = std::string())
        : VessaErrorException(code), message(message), data(data)
    {
    }
    std::string getMessage() const override;
    void setMessage(const std::string& text) override;
    std::string getData() const override;
    const char* getTypeName() const override;

private:
    std::string message;
    std::string data;
};

class VessaErrorTypeMismatch : public VessaErrorExceptionString
{
public:
    VessaErrorTypeMismatch(const std::string& message, const std::string& name, int32_t code = E_type_mismatch)
        : VessaErrorExceptionString(code, message, nameRecord(name))
    {
    }
    const char* getTypeName() const override;
};

class VessaErrorUnknownMember : public VessaErrorExceptionString
{
public:
    explicit VessaErrorUnknownMember(const std::string& name)
        : VessaErrorExceptionString(E_unknown_member, "Unknown object member.", nameRecord(name))
    {
    }
    explicit VessaErrorUnknownMember(const VessaU64JsonEncodedKey& key);
    const char* getTypeName() const override;
};

class VessaErrorJsonParseError : public VessaErrorExceptionString
{
public:
    explicit VessaErrorJsonParseError(const std::string& message) : VessaErrorExceptionString(E_json_parse_error, message) {}
    const char* getTypeName() const override;
};

class VessaErrorU64JsonEncodingError : public VessaErrorExceptionString
{
public:
    explicit VessaErrorU64JsonEncodingError(const std::string& message)
        : VessaErrorExceptionString(E_u64json_encoding_error, message)
    {
    }
    const char* getTypeName() const override;
};

class VessaInternalError : public VessaErrorExceptionString
{
public:
    explicit VessaInternalError(const std::string& message) : VessaErrorExceptionString(E_internal_error, message) {}
    const char* getTypeName() const override;
};

} // namespace r0master
} // namespace vessa
