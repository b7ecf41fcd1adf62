#include "Framework/Core/Services/BinarySerialization.h"

#include "Framework/Core/Services/JSONValue.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace cp {

namespace {

typedef kq::JSONValue::SerializationException SerializationException;

// The kind of each stored item.
enum Kind : uint8_t
{
    String = 1,
    Bool,
    Double,
    Int64,
    Int32,
    Int16,
    Int8,
    Uint64,
    Uint32,
    Uint16,
    Uint8,
    ObjectStart,
    ObjectEnd,
    ArrayStart,
    ArrayEnd
};

// The kind of each element type of a whole array.
template <class T> constexpr uint8_t kKindOf = 0;
template <> constexpr uint8_t kKindOf<bool> = Bool;
template <> constexpr uint8_t kKindOf<double> = Double;
template <> constexpr uint8_t kKindOf<int64_t> = Int64;
template <> constexpr uint8_t kKindOf<int32_t> = Int32;
template <> constexpr uint8_t kKindOf<int16_t> = Int16;
template <> constexpr uint8_t kKindOf<int8_t> = Int8;
template <> constexpr uint8_t kKindOf<uint64_t> = Uint64;
template <> constexpr uint8_t kKindOf<uint32_t> = Uint32;
template <> constexpr uint8_t kKindOf<uint16_t> = Uint16;
template <> constexpr uint8_t kKindOf<uint8_t> = Uint8;

// Beside its kind, a value of 0 is stored as its kind alone, and a run of
// them as its kind and count: much state is zero (an LCD that shows nothing
// holds hundreds of kilobytes of it).
constexpr uint8_t kZero = 0x80;
constexpr uint8_t kZeroRun = 0x40;

std::string nameOf(const char* name)
{
    return name ? std::string("\"") + name + "\"" : std::string("an element");
}

} // namespace

BinaryWriter::BinaryWriter(std::string& out, Callback* callback) : out_(out), callback_(callback) {}

void BinaryWriter::report(const char* text)
{
    if (callback_)
        callback_->message(text);
}

// A value directly inside an array is one of its elements.
void BinaryWriter::element()
{
    if (!open_.empty() && open_.back().array)
        ++open_.back().count;
}

namespace {

template <typename T> bool isZero(const T& value)
{
    const T zero = T();
    return std::memcmp(&value, &zero, sizeof(T)) == 0;
}

// The stored form of an element: a flag as a byte.
template <typename T> T stored(T value) { return value; }
uint8_t stored(bool value) { return value; }

} // namespace

template <typename T> void BinaryWriter::put(uint8_t kind, const T& value)
{
    element();
    store(kind, value);
}

template <typename T> void BinaryWriter::store(uint8_t kind, const T& value)
{
    if (isZero(value)) {
        putZeros(kind, 1);
        return;
    }
    char bytes[1 + sizeof(T)];
    bytes[0] = static_cast<char>(kind);
    std::memcpy(bytes + 1, &value, sizeof(T));
    out_.append(bytes, sizeof bytes);
}

// Zeros right after a zero of their kind join it in a run.
void BinaryWriter::putZeros(uint8_t kind, uint64_t count)
{
    while (count > 0) {
        if (zeroKind_ != kind || zeroEnd_ != out_.size()) {
            zeroKind_ = kind;
            zeroAt_ = out_.size();
            out_.push_back(static_cast<char>(kind | kZero));
            zeroEnd_ = out_.size();
            --count;
            continue;
        }
        uint32_t run = 1;
        if (static_cast<uint8_t>(out_[zeroAt_]) == (kind | kZeroRun)) {
            std::memcpy(&run, &out_[zeroAt_ + 1], sizeof run);
        } else {
            out_[zeroAt_] = static_cast<char>(kind | kZeroRun);
            out_.append(sizeof run, '\0');
        }
        const uint32_t added = static_cast<uint32_t>(std::min<uint64_t>(count, UINT32_MAX - run));
        run += added;
        count -= added;
        std::memcpy(&out_[zeroAt_ + 1], &run, sizeof run);
        // A full run ends there: the next zero begins another.
        zeroEnd_ = run == UINT32_MAX ? SIZE_MAX : out_.size();
    }
}

void BinaryWriter::field(const char*, std::string& value)
{
    put(String, static_cast<uint64_t>(value.size()));
    out_.append(value);
}

void BinaryWriter::field(const char*, bool& value) { put(Bool, static_cast<uint8_t>(value)); }
void BinaryWriter::field(const char*, double& value) { put(Double, value); }
void BinaryWriter::field(const char*, int64_t& value) { put(Int64, value); }
void BinaryWriter::field(const char*, int32_t& value) { put(Int32, value); }
void BinaryWriter::field(const char*, int16_t& value) { put(Int16, value); }
void BinaryWriter::field(const char*, int8_t& value) { put(Int8, value); }
void BinaryWriter::field(const char*, uint64_t& value) { put(Uint64, value); }
void BinaryWriter::field(const char*, uint32_t& value) { put(Uint32, value); }
void BinaryWriter::field(const char*, uint16_t& value) { put(Uint16, value); }
void BinaryWriter::field(const char*, uint8_t& value) { put(Uint8, value); }

template <typename T> void BinaryWriter::putAll(const char* name, uint8_t kind, const T* data, uint64_t count)
{
    start_array(name, nullptr);
    open_.back().count = count;
    for (uint64_t i = 0; i < count;) {
        uint64_t zeros = 0;
        while (i + zeros < count && isZero(stored(data[i + zeros])))
            ++zeros;
        if (zeros > 0) {
            putZeros(kind, zeros);
            i += zeros;
        } else {
            store(kind, stored(data[i++]));
        }
    }
    end_array(name);
}

template <class T> void BinaryWriter::values(const char* name, T* data, uint64_t count)
{
    putAll(name, kKindOf<T>, data, count);
}

void BinaryWriter::start_object(const char*)
{
    element();
    out_.push_back(static_cast<char>(ObjectStart));
    open_.push_back({false, 0, 0});
}

void BinaryWriter::end_object(const char* name)
{
    if (open_.empty() || open_.back().array)
        throw SerializationException("Object " + nameOf(name) + " closed where none is open");
    open_.pop_back();
    out_.push_back(static_cast<char>(ObjectEnd));
}

void BinaryWriter::start_array(const char*, uint64_t*)
{
    element();
    out_.push_back(static_cast<char>(ArrayStart));
    open_.push_back({true, out_.size(), 0});
    out_.append(sizeof(uint64_t), '\0');
}

void BinaryWriter::end_array(const char* name)
{
    if (open_.empty() || !open_.back().array)
        throw SerializationException("Array " + nameOf(name) + " closed where none is open");
    std::memcpy(&out_[open_.back().countAt], &open_.back().count, sizeof(uint64_t));
    open_.pop_back();
    out_.push_back(static_cast<char>(ArrayEnd));
}

BinaryReader::BinaryReader(const char* data, size_t size, Callback* callback)
    : data_(data), size_(size), callback_(callback)
{
}

void BinaryReader::report(const char* text)
{
    if (callback_)
        callback_->message(text);
}

void BinaryReader::take(void* bytes, size_t count, const char* name)
{
    if (size_ - at_ < count)
        throw SerializationException("The snapshot ends before " + nameOf(name));
    std::memcpy(bytes, data_ + at_, count);
    at_ += count;
}

void BinaryReader::expect(uint8_t kind, const char* name)
{
    if (zeros_ > 0)
        throw SerializationException("The snapshot holds another kind of value than " + nameOf(name));
    uint8_t stored = 0;
    take(&stored, 1, name);
    if (stored != kind)
        throw SerializationException("The snapshot holds another kind of value than " + nameOf(name));
}

template <typename T> void BinaryReader::get(uint8_t kind, const char* name, T& value)
{
    if (zeros_ > 0) {
        if (zeroKind_ != kind)
            throw SerializationException("The snapshot holds another kind of value than " + nameOf(name));
        --zeros_;
        value = T();
        return;
    }
    uint8_t stored = 0;
    take(&stored, 1, name);
    if ((stored & ~(kZero | kZeroRun)) != kind)
        throw SerializationException("The snapshot holds another kind of value than " + nameOf(name));
    if (stored & kZeroRun) {
        uint32_t count = 0;
        take(&count, sizeof count, name);
        zeros_ = count - 1;
        zeroKind_ = kind;
        value = T();
    } else if (stored & kZero) {
        value = T();
    } else {
        take(&value, sizeof(T), name);
    }
}

void BinaryReader::field(const char* name, std::string& value)
{
    uint64_t length = 0;
    get(String, name, length);
    if (size_ - at_ < length)
        throw SerializationException("The snapshot ends inside " + nameOf(name));
    value.assign(data_ + at_, length);
    at_ += length;
}

void BinaryReader::field(const char* name, bool& value)
{
    uint8_t stored = 0;
    get(Bool, name, stored);
    value = stored != 0;
}

void BinaryReader::field(const char* name, double& value) { get(Double, name, value); }
void BinaryReader::field(const char* name, int64_t& value) { get(Int64, name, value); }
void BinaryReader::field(const char* name, int32_t& value) { get(Int32, name, value); }
void BinaryReader::field(const char* name, int16_t& value) { get(Int16, name, value); }
void BinaryReader::field(const char* name, int8_t& value) { get(Int8, name, value); }
void BinaryReader::field(const char* name, uint64_t& value) { get(Uint64, name, value); }
void BinaryReader::field(const char* name, uint32_t& value) { get(Uint32, name, value); }
void BinaryReader::field(const char* name, uint16_t& value) { get(Uint16, name, value); }
void BinaryReader::field(const char* name, uint8_t& value) { get(Uint8, name, value); }

// Opens an array that must hold count elements.
void BinaryReader::startArrayOf(const char* name, uint64_t count)
{
    uint64_t stored = 0;
    start_array(name, &stored);
    if (stored != count)
        throw SerializationException(std::string("\"") + (name ? name : "") + "\" of another length");
}

template <typename T> void BinaryReader::getAll(const char* name, uint8_t kind, T* data, uint64_t count)
{
    startArrayOf(name, count);
    for (uint64_t i = 0; i < count;) {
        if (zeros_ > 0) {
            if (zeroKind_ != kind)
                throw SerializationException("The snapshot holds another kind of value than " + nameOf(name));
            const uint32_t run = static_cast<uint32_t>(std::min<uint64_t>(zeros_, count - i));
            std::fill(data + i, data + i + run, T());
            zeros_ -= run;
            i += run;
            continue;
        }
        decltype(stored(T())) value;
        get(kind, nullptr, value);
        data[i++] = value;
    }
    end_array(name);
}

template <class T> void BinaryReader::values(const char* name, T* data, uint64_t count)
{
    getAll(name, kKindOf<T>, data, count);
}

// The element types of kWholeArrays.
#define WHOLE_ARRAYS_OF(T)                                                                                            \
    template void BinaryWriter::values(const char*, T*, uint64_t);                                                  \
    template void BinaryReader::values(const char*, T*, uint64_t);
WHOLE_ARRAYS_OF(bool)
WHOLE_ARRAYS_OF(double)
WHOLE_ARRAYS_OF(int64_t)
WHOLE_ARRAYS_OF(int32_t)
WHOLE_ARRAYS_OF(int16_t)
WHOLE_ARRAYS_OF(int8_t)
WHOLE_ARRAYS_OF(uint64_t)
WHOLE_ARRAYS_OF(uint32_t)
WHOLE_ARRAYS_OF(uint16_t)
WHOLE_ARRAYS_OF(uint8_t)
#undef WHOLE_ARRAYS_OF

void BinaryReader::start_object(const char* name) { expect(ObjectStart, name); }
void BinaryReader::end_object(const char* name) { expect(ObjectEnd, name); }

void BinaryReader::start_array(const char* name, uint64_t* count)
{
    uint64_t stored = 0;
    expect(ArrayStart, name);
    take(&stored, sizeof stored, name);
    if (count)
        *count = stored;
}

void BinaryReader::end_array(const char* name) { expect(ArrayEnd, name); }

} // namespace cp
