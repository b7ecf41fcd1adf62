#include "Framework/Core/Services/DeclaredTraceSource.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace kq {

namespace {

// The enumeration names of the process, freed at exit.
struct EnumNames
{
    ~EnumNames()
    {
        for (char* name : names)
            std::free(name);
    }
    std::mutex lock;
    std::vector<char*> names;
};

EnumNames& enumNames()
{
    static EnumNames names;
    return names;
}

} // namespace

void registerEnumName(char* name)
{
    EnumNames& names = enumNames();
    std::lock_guard<std::mutex> guard(names.lock);
    names.names.push_back(name);
}

} // namespace kq

namespace trace_source_details {

enum_values_t& enum_values_t::add(uint32_t value, const char* name)
{
    char* copy = strdup(name ? name : "");
    kq::registerEnumName(copy);
    values_.emplace_back(value, copy);
    return *this;
}

const char* enum_values_t::lookup(uint32_t value) const
{
    for (const auto& pair : values_)
        if (pair.first == value)
            return pair.second;
    return nullptr;
}

base::~base()
{
    for (char* name : names_)
        std::free(name);
}

const char* base::keepName(const char* name)
{
    names_.push_back(strdup(name));
    return names_.back();
}

uint32_t base::add_field(kq::EventSourceBase* source, const std::string& name,
                         const field_description& description, uint32_t type, uint16_t size, uint16_t maxSize)
{
    if (description.values.values().empty())
        return source->addField(name, description.text, type, size, maxSize);
    const uint32_t index = source->addField(name, description.text, XTV::v1::FIELD_TYPE_ENUM, size, maxSize);
    for (const auto& pair : description.values.values())
    {
        // A value given twice keeps its first name; the copy then goes unused.
        source->addEnumConstant(index, pair.first, keepName(pair.second));
    }
    return index;
}

} // namespace trace_source_details
