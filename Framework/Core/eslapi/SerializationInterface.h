// Member-by-member state transfer: one call sequence saves, restores or
// compares, depending on the serializer it is given.
#pragma once

#include <cstdint>
#include <string>

namespace cp {

class SerializationInterface
{
public:
    // Receiver of the messages a serializer reports.
    class Callback
    {
    public:
        virtual void message(const char* text) = 0;
        virtual ~Callback() {}
    };

    virtual void report(const char* text) = 0;

    // name is null for an array element and required inside an object.
    virtual void field(const char* name, std::string& value) = 0;
    virtual void field(const char* name, bool& value) = 0;
    virtual void field(const char* name, double& value) = 0;
    virtual void field(const char* name, int64_t& value) = 0;
    virtual void field(const char* name, int32_t& value) = 0;
    virtual void field(const char* name, int16_t& value) = 0;
    virtual void field(const char* name, int8_t& value) = 0;
    virtual void field(const char* name, uint64_t& value) = 0;
    virtual void field(const char* name, uint32_t& value) = 0;
    virtual void field(const char* name, uint16_t& value) = 0;
    virtual void field(const char* name, uint8_t& value) = 0;

    virtual void start_object(const char* name) = 0;
    virtual void end_object(const char* name) = 0;
    // count, when not null, receives the number of stored elements on restore.
    virtual void start_array(const char* name, uint64_t* count) = 0;
    virtual void end_array(const char* name) = 0;

    virtual bool is_saving() = 0;

    virtual ~SerializationInterface() {}
};

} // namespace cp
