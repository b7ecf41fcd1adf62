// The parameter settings handed to a component when it is instantiated:
// parameter name to value text, with hierarchical keys such as
// "uart0.baud_rate" addressing the child instance "uart0".
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kq {

class Params
{
public:
    typedef std::map<std::string, std::string> Map;
    typedef Map::const_iterator const_iterator;

    // A parameter reference that the substitution could not resolve; the
    // position counts from 0 in the text as it was given.
    struct Unresolved
    {
        std::string name;
        uint64_t position;
    };

    // Read-only view of one key; reading never creates the key.
    class ConstRef
    {
    public:
        ConstRef(const Params& params, const std::string& key) : params(params), key(key) {}

        const std::string& value() const;
        std::string toString() const { return value(); }
        bool exists() const;

        bool getString(std::string& out) const;
        bool getUInt32(uint32_t& out) const;
        bool getUnsignedLong(uint32_t& out) const;
        bool getLong(int32_t& out) const;
        bool getInt64(int64_t& out) const;
        bool getUInt64(uint64_t& out) const;
        bool getBool(bool& out) const;

        operator uint32_t() const;
        operator uint64_t() const;
        operator bool() const;

    protected:
        const Params& params;
        std::string key;
    };

    // Writable view of one key: assigning creates or replaces the entry.
    class Ref : public ConstRef
    {
    public:
        Ref(Params& params, const std::string& key) : ConstRef(params, key) {}

        Ref& assign(const std::string& text);
        Ref& assignCString(const char* text);
        Ref& assign(const ConstRef& other);
        Ref& setInt(int value);
        Ref& setUInt(unsigned int value);
        Ref& setLong(long value);
        Ref& setUnsignedLong(unsigned long value);
        Ref& setInt64(int64_t value);
        Ref& setUInt64(uint64_t value);
        Ref& setBool(bool value);

    private:
        template <typename T> Ref& setNumber(T value);
    };

    Ref operator[](const std::string& key) { return Ref(*this, key); }
    ConstRef operator[](const std::string& key) const { return ConstRef(*this, key); }

    // The stored text, or an empty text when the key is absent.
    const std::string& valueOf(const std::string& key) const;

    // The entries addressed to the child instance, with "instance." removed.
    Params subParams(const std::string& instance) const;
    void merge(const Params& other);
    void addWithPrefix(const std::string& prefix, const Params& other);
    // Assigns "key = value" (blanks around both parts ignored); false when
    // there is no "=" or either part is empty.
    bool parseAssignment(const std::string& text);
    // Replaces $name, ${name} and $$ by parameter values and "$"; references
    // that do not resolve are left as they are and listed.
    std::string substitute(const std::string& text, std::vector<Unresolved>& unresolved) const;

    const_iterator begin() const { return entries.begin(); }
    const_iterator end() const { return entries.end(); }
    bool empty() const { return entries.empty(); }
    size_t size() const { return entries.size(); }

private:
    Map entries;
};

// The value limited to [minimum, maximum]; unchanged when maximum < minimum.
int64_t limitToRange(int64_t value, int64_t minimum, int64_t maximum);

// The entry parsed whole as an unsigned 32-bit number (base 0), or the
// default when it is absent or is no such number.
uint32_t getParameterUnsigned(const Params& params, const std::string& name, uint32_t defaultValue);

} // namespace kq
