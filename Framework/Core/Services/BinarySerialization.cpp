#include "Framework/Core/Services/BinarySerialization.h"

#include "Framework/Core/Services/JSONValue.h"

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

template <typename T> void BinaryWriter::put(uint8_t kind, const T& value)
{
    element();
    char bytes[1 + sizeof(T)];
    bytes[0] = static_cast<char>(kind);
    std::memcpy(bytes + 1, &value, sizeof(T));
    out_.append(bytes, sizeof bytes);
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
    uint8_t stored = 0;
    take(&stored, 1, name);
    if (stored != kind)
        throw SerializationException("The snapshot holds another kind of value than " + nameOf(name));
}

template <typename T> void BinaryReader::get(uint8_t kind, const char* name, T& value)
{
    expect(kind, name);
    take(&value, sizeof(T), name);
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
