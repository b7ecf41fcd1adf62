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
#include <vector>

namespace cp {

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

private:
    template <typename T> void put(uint8_t kind, const T& value);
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

    // Whether every stored value was read.
    bool atEnd() const { return at_ == size_; }

private:
    template <typename T> void get(uint8_t kind, const char* name, T& value);
    void expect(uint8_t kind, const char* name);
    void take(void* bytes, size_t count, const char* name);

    const char* data_;
    size_t size_;
    size_t at_ = 0;
    Callback* callback_;
};

} // namespace cp
