// A target for the GDB server's protocol tests: three registers of 4, 8 and
// 4 bytes, 256 bytes of memory at 0x1000, and a record of what the session
// asked of it, with the stop it reports when asked.
#pragma once

#include "debug/gdb/GdbTarget.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace gdb_test {

class FakeTarget : public gdb::Target
{
public:
    static constexpr uint64_t kMemoryBase = 0x1000;

    struct Breakpoint
    {
        gdb::BreakpointType type;
        uint64_t address;
        uint64_t length;
        bool operator==(const Breakpoint& other) const
        {
            return type == other.type && address == other.address && length == other.length;
        }
    };

    FakeTarget() : memory(256, 0)
    {
        for (size_t i = 0; i < memory.size(); ++i)
            memory[i] = static_cast<uint8_t>(i);
    }

    std::string targetDescription() override { return description; }
    std::string memoryMap() override { return "<memory-map/>"; }
    size_t registerCount() override { return 3; }
    size_t registerSize(size_t number) override { return number == 1 ? 8 : 4; }
    bool readRegister(size_t number, uint8_t* value) override
    {
        std::memcpy(value, &registers[number], registerSize(number));
        return number != unreadableRegister;
    }
    std::vector<size_t> expeditedRegisters() override { return expedited; }
    bool writeRegister(size_t number, const uint8_t* value) override
    {
        registers[number] = 0;
        std::memcpy(&registers[number], value, registerSize(number));
        return true;
    }
    size_t readMemory(uint64_t address, uint8_t* data, size_t size) override
    {
        if (address < kMemoryBase || address >= kMemoryBase + memory.size())
            return 0;
        const size_t count = std::min<size_t>(size, kMemoryBase + memory.size() - address);
        std::memcpy(data, &memory[address - kMemoryBase], count);
        return count;
    }
    bool writeMemory(uint64_t address, const uint8_t* data, size_t size) override
    {
        if (address < kMemoryBase || address + size > kMemoryBase + memory.size())
            return false;
        std::memcpy(&memory[address - kMemoryBase], data, size);
        return true;
    }
    bool insertBreakpoint(gdb::BreakpointType type, uint64_t address, uint64_t length) override
    {
        breakpoints.push_back({type, address, length});
        return true;
    }
    bool removeBreakpoint(gdb::BreakpointType type, uint64_t address, uint64_t length) override
    {
        auto found = std::find(breakpoints.begin(), breakpoints.end(), Breakpoint{type, address, length});
        if (found == breakpoints.end())
            return false;
        breakpoints.erase(found);
        return true;
    }
    bool resume(const gdb::Resume& how, std::function<void()> stopped) override
    {
        resumes.push_back(how);
        whenStopped = std::move(stopped);
        return canRun;
    }
    void interrupt() override { ++interrupts; }
    gdb::Stop stop() override { return nextStop; }
    // Ready at once, or (readyLater) once the test calls becomeReady.
    void whenReady(std::function<void()> ready) override
    {
        if (readyLater)
            becomeReady = std::move(ready);
        else
            ready();
    }
    void attach() override {}
    bool ended() override { return runOver; }
    bool reset() override
    {
        ++resets;
        return true;
    }
    void release(bool runOn) override { released.push_back(runOn); }
    void kill() override { ++kills; }
    bool reversible() override { return canReverse; }
    // With a history, the target's monitor commands run until whenStopped();
    // it knows "snapshot".
    bool monitor(const std::string& command, std::function<void()> done) override
    {
        if (!canReverse)
            return false;
        monitors.push_back(command);
        whenStopped = std::move(done);
        return true;
    }
    bool monitorAnswer(std::string& answer) override
    {
        if (monitors.back() != "snapshot")
            return false;
        answer = "instruction 0, 0.000000000 s\n";
        return true;
    }

    std::string description = "<target>0123456789abcdefghij</target>";
    uint64_t registers[3] = {0x11223344, 0x0102030405060708ull, 0xAABBCCDD};
    size_t unreadableRegister = 99;
    std::vector<size_t> expedited;
    std::vector<uint8_t> memory;
    std::vector<Breakpoint> breakpoints;
    std::vector<gdb::Resume> resumes;
    std::vector<std::string> monitors;
    std::function<void()> whenStopped;
    bool readyLater = false;
    // The run ended before the session began; nextStop tells how.
    bool runOver = false;
    std::function<void()> becomeReady;
    bool canRun = true;
    bool canReverse = false;
    gdb::Stop nextStop;
    int interrupts = 0;
    int resets = 0;
    int kills = 0;
    std::vector<bool> released;
};

} // namespace gdb_test
