// In-memory JSON document: the model behind checkpoint streams. Typed reads
// convert with range checks and report every failure as an exception.
#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kq {

class JSONValue;

// The result of JSONValue::get<T>: strings by reference, everything else by value.
template <typename T> struct JSONGetResult { typedef T type; };
template <> struct JSONGetResult<std::string> { typedef const std::string& type; };

class JSONValue
{
public:
    enum class Kind : int32_t {
        String = 0,
        UnsignedInteger = 1,
        NegativeInteger = 2,
        FloatingPoint = 3,
        Object = 4,
        Array = 5,
        True = 6,
        False = 7,
        Null = 8
    };

    typedef std::map<std::string, JSONValue> ObjectMap;
    typedef std::vector<JSONValue> ArrayVector;

    class SerializationException : public std::exception
    {
    public:
        explicit SerializationException(std::string message) : message_(std::move(message)) {}
        const char* what() const noexcept override { return message_.c_str(); }

    private:
        std::string message_;
    };

    class OutOfRange : public SerializationException
    {
    public:
        explicit OutOfRange(const std::string& key);
        OutOfRange(uint64_t index, uint64_t size);
    };

    class Overflow : public SerializationException
    {
    public:
        Overflow(uint64_t value, bool targetSigned, unsigned targetWidthBytes);
    };

    class Underflow : public SerializationException
    {
    public:
        Underflow(int64_t value, bool targetSigned, unsigned targetWidthBytes);
    };

    class WrongType : public SerializationException
    {
    public:
        WrongType(Kind requested, Kind actual);
    };

    // Name of a kind in messages; "invalid" for a number that is no kind.
    static const char* kindName(Kind kind);

    JSONValue() : kind_(Kind::Null) { payload_.unsignedValue = 0; }
    JSONValue(bool value) : kind_(value ? Kind::True : Kind::False) { payload_.unsignedValue = 0; }
    JSONValue(int32_t value) : JSONValue(static_cast<int64_t>(value)) {}
    JSONValue(int64_t value);
    JSONValue(uint32_t value) : JSONValue(static_cast<uint64_t>(value)) {}
    JSONValue(uint64_t value) : kind_(Kind::UnsignedInteger) { payload_.unsignedValue = value; }
    JSONValue(double value);
    JSONValue(const char* value);
    JSONValue(const std::string& value);

    static JSONValue makeObject();
    static JSONValue makeArray(uint64_t count);

    JSONValue(const JSONValue& other);
    JSONValue(JSONValue&& other) noexcept;
    JSONValue& operator=(const JSONValue& other);
    JSONValue& operator=(JSONValue&& other) noexcept;
    ~JSONValue();

    Kind kind() const { return kind_; }
    bool isString() const { return kind_ == Kind::String; }
    bool isInteger() const { return kind_ == Kind::UnsignedInteger || kind_ == Kind::NegativeInteger; }
    bool isFloatingPoint() const { return kind_ == Kind::FloatingPoint; }
    bool isObject() const { return kind_ == Kind::Object; }
    bool isArray() const { return kind_ == Kind::Array; }
    bool isTrue() const { return kind_ == Kind::True; }
    bool isFalse() const { return kind_ == Kind::False; }
    bool isNull() const { return kind_ == Kind::Null; }
    // Throws WrongType for anything but an integer.
    bool isUnsigned() const;

    // Instantiated for std::string, bool, double and the signed and unsigned
    // integers of 8, 16, 32 and 64 bits.
    template <typename T> typename JSONGetResult<T>::type get() const;

    // Object access.
    JSONValue& operator[](const std::string& key);
    JSONValue& operator[](const char* key);
    JSONValue& at(const std::string& key);
    const JSONValue& at(const std::string& key) const;
    JSONValue& at(const char* key);
    const JSONValue& at(const char* key) const;
    bool has(const std::string& key) const;
    bool has(const char* key) const;
    std::pair<ObjectMap::iterator, bool> insert(const std::string& key, const JSONValue& value);
    ObjectMap::iterator objectBegin();
    ObjectMap::iterator objectEnd();
    ObjectMap::const_iterator objectBegin() const;
    ObjectMap::const_iterator objectEnd() const;
    uint64_t objectSize() const;

    // Array access.
    void pushBack(const JSONValue& value);
    JSONValue& at(uint64_t index);
    const JSONValue& at(uint64_t index) const;
    ArrayVector::iterator arrayBegin();
    ArrayVector::iterator arrayEnd();
    ArrayVector::const_iterator arrayBegin() const;
    ArrayVector::const_iterator arrayEnd() const;
    uint64_t arraySize() const;

    // The rule comes from the right operand's kind; comparing a string or an
    // integer with a value of another kind throws WrongType.
    bool operator==(const JSONValue& other) const;
    // These never throw.
    bool operator==(const char* text) const;
    bool operator==(int64_t value) const;
    bool operator==(uint64_t value) const;

private:
    const ObjectMap& object(Kind requested) const;
    ObjectMap& object(Kind requested);
    const ArrayVector& array() const;
    ArrayVector& array();
    void release();

    Kind kind_;
    union {
        std::string* string;
        uint64_t unsignedValue;
        int64_t negativeValue;
        double floatingValue;
        ObjectMap* objectMap;
        ArrayVector* arrayVector;
    } payload_;
};

template <> const std::string& JSONValue::get<std::string>() const;
template <> bool JSONValue::get<bool>() const;
template <> double JSONValue::get<double>() const;
template <> int8_t JSONValue::get<int8_t>() const;
template <> int16_t JSONValue::get<int16_t>() const;
template <> int32_t JSONValue::get<int32_t>() const;
template <> int64_t JSONValue::get<int64_t>() const;
template <> uint8_t JSONValue::get<uint8_t>() const;
template <> uint16_t JSONValue::get<uint16_t>() const;
template <> uint32_t JSONValue::get<uint32_t>() const;
template <> uint64_t JSONValue::get<uint64_t>() const;

} // namespace kq
