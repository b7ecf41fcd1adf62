// The register framework of the power policy units: registers are small
// objects with a name, a reset value, an access kind and a 32-bit value,
// reached through read, write and reset. A masked register keeps the bits
// outside its write mask; a field register holds a typed bit-field value that
// only ever carries the type's defined bits (and its constant-one bits).
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace kq {

// The value of a bit-field type: one raw word. Derived names the type itself,
// which gives its defined bits and its constant-one bits; every value the
// type's constructors and assignments store is normalised to them.
template <class Derived, class Raw>
class BitField
{
public:
    explicit BitField(Raw raw = 0) : raw(raw) {}

    static Raw normalise(Raw value) { return (value & Derived::definedBits) | Derived::constantOnes; }

    operator Raw() const { return raw; }
    Derived& operator=(Raw value)
    {
        raw = normalise(value);
        return static_cast<Derived&>(*this);
    }

    template <unsigned Low, unsigned Width>
    static Raw fieldMask()
    {
        static_assert(Width >= 1 && Low + Width <= 8 * sizeof(Raw), "the field lies outside the word");
        return (Width == 8 * sizeof(Raw) ? ~Raw(0) : ((Raw(1) << Width) - 1)) << Low;
    }
    template <unsigned Low, unsigned Width>
    static Raw get(Raw value)
    {
        return (value & fieldMask<Low, Width>()) >> Low;
    }
    template <unsigned Low, unsigned Width>
    Raw get() const
    {
        return get<Low, Width>(raw);
    }
    template <unsigned Low, unsigned Width>
    Derived& set(Raw value)
    {
        return static_cast<Derived&>(*this) = insertUnderMask(raw, value << Low, fieldMask<Low, Width>());
    }
    // Only the low byte counts, as for a one-byte flag.
    template <unsigned Bit>
    Derived& setBit(Raw flag)
    {
        return set<Bit, 1>((flag & 0xFF) != 0 ? 1 : 0);
    }
    template <unsigned Low, unsigned Width>
    Derived& copyField(const Derived& other)
    {
        return set<Low, Width>(other.template get<Low, Width>());
    }

    static Raw insertUnderMask(Raw old, Raw value, Raw mask) { return (old & ~mask) | (value & mask); }

protected:
    Raw raw;
};

} // namespace kq

namespace KitsNS {

class noncopyable
{
public:
    noncopyable() = default;
    noncopyable(const noncopyable&) = delete;
    noncopyable& operator=(const noncopyable&) = delete;
};

class RegisterBase : public noncopyable
{
public:
    enum AccessKind : uint32_t
    {
        ReadOnly = 0,
        WriteOnly = 1,
        ReadWrite = 2
    };

    RegisterBase(uint32_t resetValue, uint32_t accessKind, std::string name, std::string description)
        : description(std::move(description)), name(std::move(name)), resetValue(resetValue), accessKind(accessKind)
    {
    }
    virtual ~RegisterBase() {}

    virtual uint32_t read() = 0;
    virtual void write(uint32_t value) = 0;
    virtual void reset() = 0;

    const std::string& getName() const { return name; }
    const std::string& getDescription() const { return description; }
    uint32_t getAccessKind() const { return accessKind; }
    uint32_t getResetValue() const { return resetValue; }

private:
    std::string description;
    std::string name;
    uint32_t resetValue;
    uint32_t accessKind;
};

// A plain word; writes change only the bits of the write mask. The reset
// value is not masked, so a register can hold bits that no write changes.
class RegisterMasked : public RegisterBase
{
public:
    RegisterMasked(uint32_t resetValue, uint32_t writeMask, uint32_t accessKind, std::string name,
                   std::string description)
        : RegisterBase(resetValue, accessKind, std::move(name), std::move(description)), writeMask(writeMask),
          value(resetValue)
    {
    }

    uint32_t read() override { return value; }
    void write(uint32_t written) override { value = (written & writeMask) | (value & ~writeMask); }
    void reset() override { value = getResetValue(); }

private:
    uint32_t writeMask;
    uint32_t value;
};

// The register is at the same time its bit-field value, so the owning unit
// uses the field accessors on it directly.
template <class T>
class RegisterField : public RegisterBase, public T
{
public:
    RegisterField(uint32_t resetValue, uint32_t accessKind, std::string name, std::string description)
        : RegisterBase(resetValue, accessKind, std::move(name), std::move(description)), T(resetValue)
    {
    }

    using T::operator=;

    uint32_t read() override { return static_cast<uint32_t>(static_cast<const T&>(*this)); }
    void write(uint32_t value) override { T::operator=(value); }
    void reset() override { T::operator=(getResetValue()); }
};

// A field register that knows its owning unit, for subclasses whose write
// acts on the unit.
template <class Owner, class T>
class RegisterFieldWithCallback : public RegisterField<T>
{
public:
    using RegisterField<T>::RegisterField;
    using RegisterField<T>::operator=;

    virtual void setOwner(Owner* newOwner) { owner = newOwner; }

protected:
    Owner* owner = nullptr;
};

} // namespace KitsNS
