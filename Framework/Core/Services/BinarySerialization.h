// The serializers of the run's own snapshots: the state in a compact binary
// form that lives only inside the process. The writer appends each value as
// the calls name it, behind a byte that tells its kind, and no names; the
// reader hands the values back in the same order, so that a component's save
// and restore walk the same calls, as they do for the JSON streams of
// checkpoint files. A value of another kind than the stored one, or a
// container closed elsewhere than it opened, ends the restore.
#pragma once

#include "Framework/Core/eslapi/SerializationInterface.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace cp {

// The element types whose arrays the serializers take whole.
template <class T>
constexpr bool kWholeArrays = std::is_same<T, bool>::value || std::is_same<T, double>::value ||
                              std::is_same<T, int64_t>::value || std::is_same<T, int32_t>::value ||
                              std::is_same<T, int16_t>::value || std::is_same<T, int8_t>::value ||
                              std::is_same<T, uint64_t>::value || std::is_same<T, uint32_t>::value ||
                              std::is_same<T, uint16_t>::value || std::is_same<T, uint8_t>::value;

class BinaryWriter : public SerializationInterface
{
public:
    // Appends to out, which outlives the writer.
    explicit BinaryWriter(std::string& out, Callback* callback = nullptr);

    void report(const char* text) override;

    void field(const char* name, std::string& value) override;
    void field(const char* name, bool& value) override;
    void field(const char* name, double& value) override;
    void field(const char* name, int64_t& value) override;
    void field(const char* name, int32_t& value) override;
    void field(const char* name, int16_t& value) override;
    void field(const char* name, int8_t& value) override;
    void field(const char* name, uint64_t& value) override;
    void field(const char* name, uint32_t& value) override;
    void field(const char* name, uint16_t& value) override;
    void field(const char* name, uint8_t& value) override;

    void start_object(const char* name) override;
    void end_object(const char* name) override;
    // The count a caller passes is not trusted: the stored count is that of
    // the elements written before end_array.
    void start_array(const char* name, uint64_t* count) override;
    void end_array(const char* name) override;

    bool is_saving() override { return true; }

    // A whole array of numbers (T is one of kWholeArrays), as start_array, a
    // field for each element and end_array would store it, without a call for
    // each: an LCD's pixels are part of the state.
    template <class T> void values(const char* name, T* data, uint64_t count);

private:
    template <typename T> void put(uint8_t kind, const T& value);
    // A value without counting it as an element.
    template <typename T> void store(uint8_t kind, const T& value);
    template <typename T> void putAll(const char* name, uint8_t kind, const T* data, uint64_t count);
    void putZeros(uint8_t kind, uint64_t count);
    void element();

    std::string& out_;
    Callback* callback_;
    // The open containers, innermost last: for an array, where its count
    // goes and how many elements it has so far.
    struct Container
    {
        bool array;
        size_t countAt;
        uint64_t count;
    };
    std::vector<Container> open_;
    // The last zero or run of zeros written: where its kind byte is, where
    // it ends, and its kind.
    size_t zeroAt_ = 0;
    size_t zeroEnd_ = 0;
    uint8_t zeroKind_ = 0;
};

class BinaryReader : public SerializationInterface
{
public:
    // Reads what a BinaryWriter wrote; the bytes outlive the reader.
    BinaryReader(const char* data, size_t size, Callback* callback = nullptr);

    void report(const char* text) override;

    void field(const char* name, std::string& value) override;
    void field(const char* name, bool& value) override;
    void field(const char* name, double& value) override;
    void field(const char* name, int64_t& value) override;
    void field(const char* name, int32_t& value) override;
    void field(const char* name, int16_t& value) override;
    void field(const char* name, int8_t& value) override;
    void field(const char* name, uint64_t& value) override;
    void field(const char* name, uint32_t& value) override;
    void field(const char* name, uint16_t& value) override;
    void field(const char* name, uint8_t& value) override;

    void start_object(const char* name) override;
    void end_object(const char* name) override;
    void start_array(const char* name, uint64_t* count) override;
    void end_array(const char* name) override;

    bool is_saving() override { return false; }

    // A whole array of numbers that BinaryWriter::values stored, or that
    // fields stored one by one; a stored array of another length ends the
    // restore.
    template <class T> void values(const char* name, T* data, uint64_t count);

    // Whether every stored value was read.
    bool atEnd() const { return at_ == size_ && zeros_ == 0; }

private:
    template <typename T> void get(uint8_t kind, const char* name, T& value);
    template <typename T> void getAll(const char* name, uint8_t kind, T* data, uint64_t count);
    void startArrayOf(const char* name, uint64_t count);
    void expect(uint8_t kind, const char* name);
    void take(void* bytes, size_t count, const char* name);

    const char* data_;
    size_t size_;
    size_t at_ = 0;
    Callback* callback_;
    // The zeros of a run still to hand out, and their kind.
    uint32_t zeros_ = 0;
    uint8_t zeroKind_ = 0;
};

} // namespace cp
