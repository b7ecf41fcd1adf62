#include "debug/vessa/core/VessaValue.h"

#include "debug/vessa/core/VessaErrors.h"
#include "debug/vessa/core/VessaU64JsonReader.h"

#include <cstring>

namespace vessa {

using r0master::VessaErrorTypeMismatch;

VessaValue::VessaValue(double value) : type(NumberDouble)
{
    std::memcpy(&scalar, &value, sizeof scalar);
}

VessaValue VessaValue::fromS64(int64_t value)
{
    VessaValue result;
    result.type = NumberS64;
    result.scalar = uint64_t(value);
    return result;
}

VessaValue VessaValue::fromString(std::string text)
{
    VessaValue result;
    result.type = String;
    result.text = std::move(text);
    return result;
}

void VessaValue::setU64JsonDataForObjectOrArray(Type valueType, const uint64_t* data, size_t count)
{
    if (valueType != Array && valueType != Object && valueType != Message)
        throw VessaErrorTypeMismatch("setU64JsonDataForObjectOrArray() may only be called for Object or Array.", "");
    words.assign(data, data + count);
    text.clear();
    scalar = 0;
    type = valueType;
}

const uint64_t* VessaValue::getU64JsonDataForObjectOrArray(size_t& count) const
{
    if (type != Array && type != Object && type != Message)
        throw VessaErrorTypeMismatch("getU64JsonDataForObjectOrArray() may only be called for Object or Array.", "");
    count = words.size();
    return words.data();
}

void VessaValue::setByteArray(const uint8_t* data, size_t length)
{
    std::vector<uint64_t> packed((length + 7) / 8 + 1, 0);
    packed[0] = 0x8000000000000000ull | ((length + 7) / 8);
    for (size_t i = 0; i < length; ++i)
        packed[1 + i / 8] |= uint64_t(data[i]) << (8 * (i % 8));
    setU64JsonDataForObjectOrArray(Array, packed.data(), packed.size());
}

void VessaValue::setU64Array(const std::vector<uint64_t>& values)
{
    std::vector<uint64_t> packed;
    packed.reserve(values.size() + 1);
    packed.push_back(0x8000000000000000ull | values.size());
    packed.insert(packed.end(), values.begin(), values.end());
    setU64JsonDataForObjectOrArray(Array, packed.data(), packed.size());
}

int32_t VessaValue::getU64Array(std::vector<uint64_t>& values) const
{
    if (type != Array)
        return E_type_mismatch;
    try {
        VessaU64JsonReader reader(words.data(), words.size());
        reader.readU64Array(values);
    } catch (const r0master::VessaErrorException&) {
        return E_type_mismatch;
    }
    return E_ok;
}

const std::string& VessaValue::getString() const
{
    if (type != String)
        throw VessaErrorTypeMismatch("Not implicitly converting non-String to String.", "");
    return text;
}

bool VessaValue::toBool() const
{
    switch (type) {
    case Boolean:
        return scalar != 0;
    case NumberU64:
    case NumberS64:
        if (scalar > 1)
            throw VessaErrorTypeMismatch("Not implicitly converting non-0/1 integer to bool.", "");
        return scalar == 1;
    default:
        throw VessaErrorTypeMismatch("Not implicitly converting Null/String/Array/Object/NumberDouble to bool.", "");
    }
}

uint64_t VessaValue::toU64() const
{
    switch (type) {
    case Boolean:
    case NumberU64:
        return scalar;
    case NumberS64:
        if (int64_t(scalar) < 0)
            throw VessaErrorTypeMismatch("Not implicitly converting negative integer to NumberU64.", "");
        return scalar;
    default:
        throw VessaErrorTypeMismatch("Not implicitly converting Null/String/Array/Object/NumberDouble to NumberU64.", "");
    }
}

int64_t VessaValue::toS64() const
{
    switch (type) {
    case Boolean:
    case NumberS64:
        return int64_t(scalar);
    case NumberU64:
        if (scalar >> 63)
            throw VessaErrorTypeMismatch("Not implicitly converting high positive integer to NumberS64.", "");
        return int64_t(scalar);
    default:
        throw VessaErrorTypeMismatch("Not implicitly converting Null/String/Array/Object/NumberDouble to NumberS64.", "");
    }
}

double VessaValue::toDouble() const
{
    switch (type) {
    case Boolean:
    case NumberS64:
        return double(int64_t(scalar));
    case NumberU64:
        return double(scalar);
    case NumberDouble: {
        double value;
        std::memcpy(&value, &scalar, sizeof value);
        return value;
    }
    default:
        throw VessaErrorTypeMismatch("Not implicitly converting Null/String/Array/Object to NumberDouble.", "");
    }
}

bool VessaValue::operator==(const VessaValue& other) const
{
    return type == other.type && scalar == other.scalar && text == other.text && words == other.words;
}

} // namespace vessa
