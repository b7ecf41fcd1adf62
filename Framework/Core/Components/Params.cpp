#include "Framework/Core/Components/Params.h"

#include "Framework/Core/Support/StringUtils.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <string>

namespace kq {

namespace {

const std::string emptyText;

bool isNameStart(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}

bool isNameChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

std::string trimmedOfBlanks(const std::string& text, size_t from, size_t to)
{
    while (from < to && isBlank(text[from]))
        ++from;
    while (to > from && isBlank(text[to - 1]))
        --to;
    return text.substr(from, to - from);
}

// strtoul with a 32-bit unsigned long: the magnitude saturates at all ones,
// a negative number wraps as the C conversion defines.
uint32_t toUnsignedLong32(const char* text)
{
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    bool negative = *p == '-';
    uint64_t converted = std::strtoull(text, nullptr, 0);
    uint64_t magnitude = negative ? 0 - converted : converted;
    if (converted == std::numeric_limits<uint64_t>::max() || magnitude > 0xFFFFFFFFu)
        return 0xFFFFFFFFu;
    return static_cast<uint32_t>(negative ? 0 - magnitude : magnitude);
}

} // namespace

const std::string& Params::ConstRef::value() const
{
    return params.valueOf(key);
}

bool Params::ConstRef::exists() const
{
    return params.entries.count(key) != 0;
}

bool Params::ConstRef::getString(std::string& out) const
{
    Map::const_iterator it = params.entries.find(key);
    if (it == params.entries.end())
        return false;
    out = it->second;
    return true;
}

bool Params::ConstRef::getUInt32(uint32_t& out) const
{
    uint64_t value;
    if (!getUInt64(value))
        return false;
    out = static_cast<uint32_t>(value);
    return true;
}

bool Params::ConstRef::getUnsignedLong(uint32_t& out) const
{
    if (!exists())
        return false;
    out = toUnsignedLong32(value().c_str());
    return true;
}

bool Params::ConstRef::getLong(int32_t& out) const
{
    int64_t value;
    if (!getInt64(value))
        return false;
    if (value > std::numeric_limits<int32_t>::max())
        value = std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min())
        value = std::numeric_limits<int32_t>::min();
    out = static_cast<int32_t>(value);
    return true;
}

bool Params::ConstRef::getInt64(int64_t& out) const
{
    if (!exists())
        return false;
    out = std::strtoll(value().c_str(), nullptr, 0);
    return true;
}

bool Params::ConstRef::getUInt64(uint64_t& out) const
{
    if (!exists())
        return false;
    out = std::strtoull(value().c_str(), nullptr, 0);
    return true;
}

bool Params::ConstRef::getBool(bool& out) const
{
    if (!exists())
        return false;
    const std::string& text = value();
    out = !(text.empty() || text == "false" || text == "FALSE" || text == "False" || text == "0");
    return true;
}

Params::ConstRef::operator uint32_t() const
{
    uint32_t value = 0;
    getUInt32(value);
    return value;
}

Params::ConstRef::operator uint64_t() const
{
    uint64_t value = 0;
    getUInt64(value);
    return value;
}

Params::ConstRef::operator bool() const
{
    bool value = false;
    getBool(value);
    return value;
}

Params::Ref& Params::Ref::assign(const std::string& text)
{
    const_cast<Params&>(params).entries[key] = text;
    return *this;
}

Params::Ref& Params::Ref::assignCString(const char* text)
{
    return assign(std::string(text));
}

Params::Ref& Params::Ref::assign(const ConstRef& other)
{
    // Copied first: the other reference may name this very entry.
    std::string text = other.value();
    return assign(text);
}

template <typename T> Params::Ref& Params::Ref::setNumber(T value)
{
    // A stream would cost thousands of instructions for each of the
    // parameters every start sets to its default.
    return assign(std::to_string(value));
}

Params::Ref& Params::Ref::setInt(int value) { return setNumber(value); }
Params::Ref& Params::Ref::setUInt(unsigned int value) { return setNumber(value); }
Params::Ref& Params::Ref::setLong(long value) { return setNumber(value); }
Params::Ref& Params::Ref::setUnsignedLong(unsigned long value) { return setNumber(value); }
Params::Ref& Params::Ref::setInt64(int64_t value) { return setNumber(value); }
Params::Ref& Params::Ref::setUInt64(uint64_t value) { return setNumber(value); }

Params::Ref& Params::Ref::setBool(bool value)
{
    return assign(value ? "1" : "0");
}

int64_t limitToRange(int64_t value, int64_t minimum, int64_t maximum)
{
    if (maximum < minimum)
        return value;
    if (value > maximum)
        value = maximum;
    if (value < minimum)
        value = minimum;
    return value;
}

uint32_t getParameterUnsigned(const Params& params, const std::string& name, uint32_t defaultValue)
{
    const Params::ConstRef entry = params[name];
    if (!entry.exists() || entry.value().empty())
        return defaultValue;
    const char* text = entry.value().c_str();
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 0);
    if (errno != 0 || *end != '\0' || value > std::numeric_limits<uint32_t>::max())
        return defaultValue;
    return static_cast<uint32_t>(value);
}

const std::string& Params::valueOf(const std::string& key) const
{
    Map::const_iterator it = entries.find(key);
    return it == entries.end() ? emptyText : it->second;
}

Params Params::subParams(const std::string& instance) const
{
    Params result;
    // A name's first part, up to its first dot, names the instance: one with
    // a dot of its own names none.
    if (instance.empty() || instance.find('.') != std::string::npos)
        return result;
    // The names that begin with the instance and a dot lie together.
    const std::string prefix = instance + ".";
    for (auto entry = entries.lower_bound(prefix);
         entry != entries.end() && entry->first.compare(0, prefix.size(), prefix) == 0; ++entry)
        result.entries.emplace_hint(result.entries.end(), entry->first.substr(prefix.size()), entry->second);
    return result;
}

void Params::merge(const Params& other)
{
    for (const auto& entry : other.entries)
        (*this)[entry.first].assign(entry.second);
}

void Params::addWithPrefix(const std::string& prefix, const Params& other)
{
    for (const auto& entry : other.entries)
        (*this)[prefix + "." + entry.first].assign(entry.second);
}

bool Params::parseAssignment(const std::string& text)
{
    size_t equals = text.find('=');
    if (equals == std::string::npos)
        return false;
    std::string key = trimmedOfBlanks(text, 0, equals);
    std::string value = trimmedOfBlanks(text, equals + 1, text.size());
    if (key.empty() || value.empty())
        return false;
    (*this)[key].assign(value);
    return true;
}

std::string Params::substitute(const std::string& text, std::vector<Unresolved>& unresolved) const
{
    std::string result = text;
    // Length removed minus length inserted so far, so that reported positions
    // refer to the text as it was given.
    int64_t shift = 0;
    size_t scan = 0;
    for (;;)
    {
        size_t dollar = result.find('$', scan);
        if (dollar == std::string::npos)
            return result;
        if (dollar + 1 == result.size())
        {
            unresolved.push_back({std::string(), dollar + 1 + shift});
            return result;
        }
        std::string name;
        size_t nameStart = dollar + 1;
        size_t referenceEnd;
        char next = result[dollar + 1];
        if (next == '{')
        {
            nameStart = dollar + 2;
            if (nameStart == result.size())
            {
                unresolved.push_back({std::string(), nameStart + shift});
                return result;
            }
            size_t close = result.find('}', nameStart);
            if (close == std::string::npos)
            {
                unresolved.push_back({result.substr(nameStart), nameStart + shift});
                return result;
            }
            name = result.substr(nameStart, close - nameStart);
            referenceEnd = close + 1;
        }
        else if (next == '$')
        {
            result.replace(dollar, 2, "$");
            shift += 1;
            scan = dollar + 1;
            continue;
        }
        else
        {
            size_t end = nameStart;
            if (isNameStart(result[end]))
            {
                ++end;
                while (end < result.size() && isNameChar(result[end]))
                    ++end;
            }
            if (end == nameStart)
            {
                unresolved.push_back({std::string(), nameStart + shift});
                scan = nameStart;
                continue;
            }
            name = result.substr(nameStart, end - nameStart);
            referenceEnd = end;
        }

        std::string value;
        if (!name.empty() && (*this)[name].getString(value))
        {
            size_t referenceLength = referenceEnd - dollar;
            result.replace(dollar, referenceLength, value);
            shift += static_cast<int64_t>(referenceLength) - static_cast<int64_t>(value.size());
            scan = dollar + value.size();
        }
        else
        {
            unresolved.push_back({name, nameStart + shift});
            scan = referenceEnd;
        }
    }
}

} // namespace kq
