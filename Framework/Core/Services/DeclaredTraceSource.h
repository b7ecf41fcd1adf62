// Declared trace sources: a component declares each of its trace sources as a
// class of its own, derived from trace_source_t over the event's field types,
// whose describe() names the source and declares its fields, some of them with
// named values.
#pragma once

#include "Framework/Core/Services/EventSource.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// A string field argument of at most N characters; the source receives it as a C string.
template <size_t N>
struct trace_fixed_length_string;

namespace kq {

// Keeps a copy of an enumeration name for the rest of the process.
void registerEnumName(char* name);

} // namespace kq

namespace trace_source_details {

// The named values of an enumerated field, in insertion order.
class enum_values_t
{
public:
    enum_values_t& add(uint32_t value, const char* name);
    enum_values_t& add(uint32_t value, const std::string& name) { return add(value, name.c_str()); }
    // The name of the first pair with that value, or null.
    const char* lookup(uint32_t value) const;

    const std::vector<std::pair<uint32_t, const char*>>& values() const { return values_; }

private:
    std::vector<std::pair<uint32_t, const char*>> values_;
};

// What describes one field: its description and, for an enumerated field, its values.
struct field_description
{
    field_description(const char* text) : text(text ? text : "") {}
    field_description(const std::string& text) : text(text) {}
    field_description(const std::string& text, const enum_values_t& values) : text(text), values(values) {}

    std::string text;
    enum_values_t values;
};

// Tag of the deferred-action block allocator that declared sources name.
struct default_allocator
{
};

class base
{
public:
    base() = default;
    // Frees the names it kept for its fields.
    virtual ~base();
    base(const base&) = delete;
    base& operator=(const base&) = delete;

    // Sets the default name and description where they are empty, then
    // declares the fields; runs once, before the source joins a registry.
    virtual void describe() = 0;

protected:
    // A field with values becomes an enumerated field. Returns the field's index.
    uint32_t add_field(kq::EventSourceBase* source, const std::string& name, const field_description& description,
                   uint32_t type, uint16_t size, uint16_t maxSize);

private:
    const char* keepName(const char* name);

    std::vector<char*> names_;
};

template <class T>
struct fire_argument
{
    typedef T type;
};

template <size_t N>
struct fire_argument<trace_fixed_length_string<N>>
{
    typedef const char* type;
};

} // namespace trace_source_details

template <class Signature, class Allocator = trace_source_details::default_allocator>
class trace_source_t;

template <class... Fields, class Allocator>
class trace_source_t<void(Fields...), Allocator>
    : public trace_source_details::base,
      public kq::EventSource<typename trace_source_details::fire_argument<Fields>::type...>
{
public:
    trace_source_t() = default;

protected:
    // Names the source and gives it its description, each only when still empty.
    void setDefaults(const char* name, const char* description)
    {
        if (!*this->GetName())
            this->setName(name);
        if (!*this->GetDescription())
            this->setDescription(description);
    }

    uint32_t add_field(const std::string& name, const trace_source_details::field_description& description,
                       uint32_t type, uint16_t size, uint16_t maxSize = 0)
    {
        return base::add_field(this, name, description, type, size, maxSize);
    }
};
