// One dynamically typed protocol value. Scalars and strings are held as they
// are; arrays, objects and whole messages are held as their encoded words, so
// that a value can be passed on into another message without decoding it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vessa {

class VessaValue
{
public:
    enum Type : int32_t { Null, Boolean, NumberU64, NumberS64, NumberDouble, String, Array, Object, Message };

    VessaValue() {}
    VessaValue(bool value) : type(Boolean), scalar(value ? 1 : 0) {}
    VessaValue(double value);
    VessaValue(uint64_t value) : type(NumberU64), scalar(value) {}

    static VessaValue fromS64(int64_t value);
    static VessaValue fromString(std::string text);

    Type getType() const { return type; }

    // The words of an Array, Object or Message, header included, copied unchecked.
    void setU64JsonDataForObjectOrArray(Type valueType, const uint64_t* data, size_t count);
    const uint64_t* getU64JsonDataForObjectOrArray(size_t& count) const;
    void setByteArray(const uint8_t* data, size_t length);
    void setU64Array(const std::vector<uint64_t>& values);
    // 0, or E_type_mismatch when the value is no array of unsigned numbers.
    int32_t getU64Array(std::vector<uint64_t>& values) const;

    const std::string& getString() const;
    bool toBool() const;
    uint64_t toU64() const;
    int64_t toS64() const;
    double toDouble() const;

    operator bool() const { return toBool(); }
    operator uint64_t() const { return toU64(); }
    operator int64_t() const { return toS64(); }
    operator double() const { return toDouble(); }

    // The raw scalar (the bits of a double for NumberDouble).
    uint64_t getScalar() const { return scalar; }

    bool operator==(const VessaValue& other) const;
    bool operator!=(const VessaValue& other) const { return !(*this == other); }

private:
    Type type = Null;
    uint64_t scalar = 0;
    std::string text;
    std::vector<uint64_t> words;
};

} // namespace vessa
