#include "Framework/Core/Services/JSONValue.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace kq {

namespace {

std::string targetName(bool targetSigned, unsigned targetWidthBytes)
{
    return std::string(targetSigned ? "" : "u") + "int" + std::to_string(targetWidthBytes * 8);
}

// Reads an integer value as T, checking the kind, then the upper bound of an
// unsigned value, then the lower bound of a negative one.
template <typename T> T readInteger(JSONValue::Kind kind, uint64_t unsignedValue, int64_t negativeValue)
{
    const bool targetSigned = std::numeric_limits<T>::is_signed;
    if (kind == JSONValue::Kind::UnsignedInteger) {
        if (unsignedValue > static_cast<uint64_t>(std::numeric_limits<T>::max()))
            throw JSONValue::Overflow(unsignedValue, targetSigned, sizeof(T));
        return static_cast<T>(unsignedValue);
    }
    if (kind == JSONValue::Kind::NegativeInteger) {
        if (!targetSigned || negativeValue < static_cast<int64_t>(std::numeric_limits<T>::min()))
            throw JSONValue::Underflow(negativeValue, targetSigned, sizeof(T));
        return static_cast<T>(negativeValue);
    }
    throw JSONValue::WrongType(JSONValue::Kind::UnsignedInteger, kind);
}

// 2^64 and -2^63 as doubles: the bounds of the integral numbers that are kept as integers.
const double kTwoPow64 = 18446744073709551616.0;
const double kMinusTwoPow63 = -9223372036854775808.0;

} // namespace

JSONValue::OutOfRange::OutOfRange(const std::string& key)
    : SerializationException("JSON object has no key \"" + key + "\"")
{
}

JSONValue::OutOfRange::OutOfRange(uint64_t index, uint64_t size)
    : SerializationException("JSON array index out of range (index " + std::to_string(index) + " but array size " +
                             std::to_string(size) + ")")
{
}

JSONValue::Overflow::Overflow(uint64_t value, bool targetSigned, unsigned targetWidthBytes)
    : SerializationException("Value " + std::to_string(value) + " is too large for " +
                             targetName(targetSigned, targetWidthBytes))
{
}

JSONValue::Underflow::Underflow(int64_t value, bool targetSigned, unsigned targetWidthBytes)
    : SerializationException("Value " + std::to_string(value) + " is too small for " +
                             targetName(targetSigned, targetWidthBytes))
{
}

JSONValue::WrongType::WrongType(Kind requested, Kind actual)
    : SerializationException(std::string("tried to access value of type ") + kindName(actual) + " as " +
                             kindName(requested))
{
}

const char* JSONValue::kindName(Kind kind)
{
    switch (kind) {
    case Kind::String: return "string";
    case Kind::UnsignedInteger:
    case Kind::NegativeInteger: return "integer";
    case Kind::FloatingPoint: return "floating point";
    case Kind::Object: return "object";
    case Kind::Array: return "array";
    case Kind::True: return "true";
    case Kind::False: return "false";
    case Kind::Null: return "null";
    }
    return "invalid";
}

JSONValue::JSONValue(int64_t value)
{
    if (value < 0) {
        kind_ = Kind::NegativeInteger;
        payload_.negativeValue = value;
    } else {
        kind_ = Kind::UnsignedInteger;
        payload_.unsignedValue = static_cast<uint64_t>(value);
    }
}

JSONValue::JSONValue(double value)
{
    double integral;
    const double fraction = std::modf(value, &integral);
    if (fraction == 0.0 && integral >= 0.0 && integral < kTwoPow64) {
        kind_ = Kind::UnsignedInteger;
        payload_.unsignedValue = static_cast<uint64_t>(integral);
    } else if (fraction == 0.0 && integral >= kMinusTwoPow63 && integral < 0.0) {
        kind_ = Kind::NegativeInteger;
        payload_.negativeValue = static_cast<int64_t>(integral);
    } else {
        kind_ = Kind::FloatingPoint;
        payload_.floatingValue = value;
    }
}

JSONValue::JSONValue(const char* value) : kind_(Kind::String) { payload_.string = new std::string(value); }

JSONValue::JSONValue(const std::string& value) : kind_(Kind::String) { payload_.string = new std::string(value); }

JSONValue JSONValue::makeObject()
{
    JSONValue value;
    value.payload_.objectMap = new ObjectMap();
    value.kind_ = Kind::Object;
    return value;
}

JSONValue JSONValue::makeArray(uint64_t count)
{
    JSONValue value;
    value.payload_.arrayVector = new ArrayVector(count);
    value.kind_ = Kind::Array;
    return value;
}

JSONValue::JSONValue(const JSONValue& other) : kind_(other.kind_), payload_(other.payload_)
{
    switch (kind_) {
    case Kind::String: payload_.string = new std::string(*other.payload_.string); break;
    case Kind::Object: payload_.objectMap = new ObjectMap(*other.payload_.objectMap); break;
    case Kind::Array: payload_.arrayVector = new ArrayVector(*other.payload_.arrayVector); break;
    default: break;
    }
}

JSONValue::JSONValue(JSONValue&& other) noexcept : kind_(other.kind_), payload_(other.payload_)
{
    other.kind_ = Kind::Null;
    other.payload_.unsignedValue = 0;
}

JSONValue& JSONValue::operator=(const JSONValue& other)
{
    if (this != &other)
        *this = JSONValue(other);
    return *this;
}

JSONValue& JSONValue::operator=(JSONValue&& other) noexcept
{
    if (this != &other) {
        release();
        kind_ = other.kind_;
        payload_ = other.payload_;
        other.kind_ = Kind::Null;
        other.payload_.unsignedValue = 0;
    }
    return *this;
}

JSONValue::~JSONValue() { release(); }

void JSONValue::release()
{
    switch (kind_) {
    case Kind::String: delete payload_.string; break;
    case Kind::Object: delete payload_.objectMap; break;
    case Kind::Array: delete payload_.arrayVector; break;
    default: break;
    }
    kind_ = Kind::Null;
    payload_.unsignedValue = 0;
}

bool JSONValue::isUnsigned() const
{
    if (!isInteger())
        throw WrongType(Kind::UnsignedInteger, kind_);
    return kind_ == Kind::UnsignedInteger;
}

template <> const std::string& JSONValue::get<std::string>() const
{
    if (kind_ != Kind::String)
        throw WrongType(Kind::String, kind_);
    return *payload_.string;
}

template <> bool JSONValue::get<bool>() const
{
    if (kind_ == Kind::True)
        return true;
    if (kind_ == Kind::False)
        return false;
    throw WrongType(Kind::True, kind_);
}

template <> double JSONValue::get<double>() const
{
    // An integer is read only when the double holds it exactly; the bounds
    // test keeps the conversion back defined.
    if (kind_ == Kind::FloatingPoint)
        return payload_.floatingValue;
    if (kind_ == Kind::UnsignedInteger) {
        const double d = static_cast<double>(payload_.unsignedValue);
        if (d < kTwoPow64 && static_cast<uint64_t>(d) == payload_.unsignedValue)
            return d;
    } else if (kind_ == Kind::NegativeInteger) {
        const double d = static_cast<double>(payload_.negativeValue);
        if (d >= kMinusTwoPow63 && static_cast<int64_t>(d) == payload_.negativeValue)
            return d;
    }
    throw WrongType(Kind::FloatingPoint, kind_);
}

#define KQ_JSON_GET_INTEGER(T)                                                                                   \
    template <> T JSONValue::get<T>() const                                                                      \
    {                                                                                                            \
        return readInteger<T>(kind_, payload_.unsignedValue, payload_.negativeValue);                            \
    }

KQ_JSON_GET_INTEGER(int8_t)
KQ_JSON_GET_INTEGER(int16_t)
KQ_JSON_GET_INTEGER(int32_t)
KQ_JSON_GET_INTEGER(int64_t)
KQ_JSON_GET_INTEGER(uint8_t)
KQ_JSON_GET_INTEGER(uint16_t)
KQ_JSON_GET_INTEGER(uint32_t)
KQ_JSON_GET_INTEGER(uint64_t)

#undef KQ_JSON_GET_INTEGER

const JSONValue::ObjectMap& JSONValue::object(Kind requested) const
{
    if (kind_ != Kind::Object)
        throw WrongType(requested, kind_);
    return *payload_.objectMap;
}

JSONValue::ObjectMap& JSONValue::object(Kind requested)
{
    if (kind_ != Kind::Object)
        throw WrongType(requested, kind_);
    return *payload_.objectMap;
}

const JSONValue::ArrayVector& JSONValue::array() const
{
    if (kind_ != Kind::Array)
        throw WrongType(Kind::Array, kind_);
    return *payload_.arrayVector;
}

JSONValue::ArrayVector& JSONValue::array()
{
    if (kind_ != Kind::Array)
        throw WrongType(Kind::Array, kind_);
    return *payload_.arrayVector;
}

JSONValue& JSONValue::operator[](const std::string& key) { return object(Kind::Object)[key]; }

JSONValue& JSONValue::operator[](const char* key) { return object(Kind::Object)[key]; }

JSONValue& JSONValue::at(const std::string& key)
{
    ObjectMap& members = object(Kind::Object);
    ObjectMap::iterator it = members.find(key);
    if (it == members.end())
        throw OutOfRange(key);
    return it->second;
}

const JSONValue& JSONValue::at(const std::string& key) const
{
    const ObjectMap& members = object(Kind::Object);
    ObjectMap::const_iterator it = members.find(key);
    if (it == members.end())
        throw OutOfRange(key);
    return it->second;
}

JSONValue& JSONValue::at(const char* key) { return at(std::string(key)); }

const JSONValue& JSONValue::at(const char* key) const { return at(std::string(key)); }

bool JSONValue::has(const std::string& key) const { return object(Kind::Object).count(key) != 0; }

bool JSONValue::has(const char* key) const { return has(std::string(key)); }

std::pair<JSONValue::ObjectMap::iterator, bool> JSONValue::insert(const std::string& key, const JSONValue& value)
{
    return object(Kind::Object).insert(ObjectMap::value_type(key, value));
}

JSONValue::ObjectMap::iterator JSONValue::objectBegin() { return object(Kind::Object).begin(); }

JSONValue::ObjectMap::iterator JSONValue::objectEnd() { return object(Kind::Object).end(); }

JSONValue::ObjectMap::const_iterator JSONValue::objectBegin() const { return object(Kind::Object).begin(); }

JSONValue::ObjectMap::const_iterator JSONValue::objectEnd() const { return object(Kind::Object).end(); }

uint64_t JSONValue::objectSize() const { return object(Kind::Object).size(); }

void JSONValue::pushBack(const JSONValue& value) { array().push_back(value); }

JSONValue& JSONValue::at(uint64_t index)
{
    ArrayVector& elements = array();
    if (index >= elements.size())
        throw OutOfRange(index, elements.size());
    return elements[index];
}

const JSONValue& JSONValue::at(uint64_t index) const
{
    const ArrayVector& elements = array();
    if (index >= elements.size())
        throw OutOfRange(index, elements.size());
    return elements[index];
}

JSONValue::ArrayVector::iterator JSONValue::arrayBegin() { return array().begin(); }

JSONValue::ArrayVector::iterator JSONValue::arrayEnd() { return array().end(); }

JSONValue::ArrayVector::const_iterator JSONValue::arrayBegin() const { return array().begin(); }

JSONValue::ArrayVector::const_iterator JSONValue::arrayEnd() const { return array().end(); }

uint64_t JSONValue::arraySize() const { return array().size(); }

bool JSONValue::operator==(const JSONValue& other) const
{
    switch (other.kind_) {
    case Kind::String:
        return get<std::string>() == *other.payload_.string;
    case Kind::UnsignedInteger:
    case Kind::NegativeInteger:
        if (!isInteger())
            throw WrongType(Kind::UnsignedInteger, kind_);
        return kind_ == other.kind_ && payload_.unsignedValue == other.payload_.unsignedValue;
    case Kind::FloatingPoint:
        // An integer never equals a floating-point value: construction keeps
        // every integral number in range as an integer.
        return kind_ == Kind::FloatingPoint && payload_.floatingValue == other.payload_.floatingValue;
    case Kind::Object: {
        if (kind_ != Kind::Object)
            return false;
        const ObjectMap& mine = *payload_.objectMap;
        const ObjectMap& theirs = *other.payload_.objectMap;
        if (mine.size() != theirs.size())
            return false;
        for (ObjectMap::const_iterator a = mine.begin(), b = theirs.begin(); a != mine.end(); ++a, ++b) {
            if (a->first != b->first || !(a->second == b->second))
                return false;
        }
        return true;
    }
    case Kind::Array: {
        if (kind_ != Kind::Array)
            return false;
        const ArrayVector& mine = *payload_.arrayVector;
        const ArrayVector& theirs = *other.payload_.arrayVector;
        if (mine.size() != theirs.size())
            return false;
        for (size_t i = 0; i < mine.size(); ++i) {
            if (!(mine[i] == theirs[i]))
                return false;
        }
        return true;
    }
    case Kind::True:
    case Kind::False:
    case Kind::Null:
        return kind_ == other.kind_;
    }
    return false;
}

bool JSONValue::operator==(const char* text) const
{
    return kind_ == Kind::String && std::strcmp(payload_.string->c_str(), text) == 0;
}

bool JSONValue::operator==(int64_t value) const
{
    if (kind_ == Kind::NegativeInteger)
        return payload_.negativeValue == value;
    return kind_ == Kind::UnsignedInteger && value >= 0 && payload_.unsignedValue == static_cast<uint64_t>(value);
}

bool JSONValue::operator==(uint64_t value) const
{
    return kind_ == Kind::UnsignedInteger && payload_.unsignedValue == value;
}

} // namespace kq
