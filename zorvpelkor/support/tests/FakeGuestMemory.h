#pragma once

#include "zorvpelkor/support/GuestMemory.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace pelkor::testing {

// One window of guest memory; every access outside it fails.
class FakeGuestMemory : public GuestMemory {
public:
    FakeGuestMemory(uint32_t base, uint32_t size, uint8_t fill = 0) : base_(base), bytes_(size, fill) {}

    bool readGuest(uint32_t address, void* buffer, size_t size) override {
        if (!inside(address, size))
            return false;
        std::memcpy(buffer, &bytes_[address - base_], size);
        return true;
    }

    bool writeGuest(uint32_t address, const void* data, size_t size) override {
        if (!inside(address, size))
            return false;
        std::memcpy(&bytes_[address - base_], data, size);
        ++writes;
        return true;
    }

    // Accessible like the rest, but a device's registers, not memory.
    bool isDevice(uint32_t address) override { return address >= deviceBase && address < deviceEnd; }

    uint8_t* at(uint32_t address) { return &bytes_[address - base_]; }
    uint32_t word(uint32_t address) {
        uint32_t value;
        std::memcpy(&value, at(address), sizeof value);
        return value;
    }
    void setWords(uint32_t address, std::initializer_list<uint32_t> words) {
        for (uint32_t value : words) {
            std::memcpy(at(address), &value, sizeof value);
            address += sizeof value;
        }
    }
    void setString(uint32_t address, const std::string& text) {
        std::memcpy(at(address), text.c_str(), text.size() + 1);
    }

    unsigned writes = 0;
    uint32_t deviceBase = 0;
    uint32_t deviceEnd = 0;

private:
    bool inside(uint32_t address, size_t size) const {
        return address >= base_ && uint64_t(address - base_) + size <= bytes_.size();
    }

    uint32_t base_;
    std::vector<uint8_t> bytes_;
};

} // namespace pelkor::testing
