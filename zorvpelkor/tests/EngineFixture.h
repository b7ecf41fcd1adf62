#pragma once

// What the tests of both engines share: a bus whose accesses the test can
// watch and steer, and an engine with code, RAM and a revocable window
// granted and engine_snippets.S loaded. `Traits` names the engine, its bus
// interface and its configuration (OwnEngine, OracleEngine).

#include "zorvpelkor/support/ImageLoader.h"
#include "zorvpelkor/tests/firmware/EngineSnippets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <vector>

namespace pelkor::engine_test {

using namespace engine_snippets;

constexpr uint32_t kPlaced = kRam + 0x3000; // code the test writes
constexpr uint32_t kBusCode = 0x10000000;   // code that only the bus serves

constexpr uint32_t CCR = 0xE000ED14;
constexpr uint32_t SHCSR = 0xE000ED24;
constexpr uint32_t CFSR = 0xE000ED28;
constexpr uint32_t HFSR = 0xE000ED2C;
constexpr uint32_t BFAR = 0xE000ED38;
constexpr uint32_t CPACR = 0xE000ED88;

constexpr uint32_t PRECISERR = 1u << 9;
constexpr uint32_t IMPRECISERR = 1u << 10;
constexpr uint32_t BFARVALID = 1u << 15;
constexpr uint32_t UNDEFINSTR = 1u << 16;
constexpr uint32_t UNALIGNED = 1u << 24;
constexpr uint32_t DIVBYZERO = 1u << 25;
constexpr uint32_t FORCED = 1u << 30;
constexpr uint32_t BUSFAULTENA = 1u << 17;
constexpr uint32_t USGFAULTENA = 1u << 18;

// Everything outside the grants: reads give a marker (or code at kBusCode),
// the abort window aborts, and the test may watch accesses.
template <class Traits>
class TestBus : public Traits::Bus {
public:
    using Status = typename Traits::BusStatus;

    Status read(uint32_t address, unsigned size, uint64_t& value, typename Traits::AttributesArg attributes) override
    {
        ++reads;
        last = attributes;
        if (address >= kAbort && address < kAbort + 0x1000) return Status::Abort;
        if (address >= kBusCode && address < kBusCode + busCode.size() * 2) {
            value = 0;
            std::memcpy(&value, reinterpret_cast<const uint8_t*>(busCode.data()) + (address - kBusCode), size);
            return Status::Ok;
        }
        value = 0xB05B05;
        return Status::Ok;
    }
    Status write(uint32_t address, unsigned, uint64_t value, typename Traits::AttributesArg attributes) override
    {
        ++writes;
        last = attributes;
        if (address >= kAbort && address < kAbort + 0x1000) return Status::Abort;
        if constexpr (Traits::kExclusiveMonitor) {
            if (attributes.exclusive && refuseExclusiveStores) return Status::ExclusiveFailed;
        }
        if (onWrite) onWrite(address, value);
        return Status::Ok;
    }

    unsigned reads = 0;
    unsigned writes = 0;
    typename Traits::Attributes last{};
    std::vector<uint16_t> busCode;
    std::function<void(uint32_t, uint64_t)> onWrite;
    // As an exclusive monitor that has lost the reservation.
    bool refuseExclusiveStores = false;
};

template <class Traits>
class EngineFixture : public ::testing::Test {
protected:
    using Engine = typename Traits::Engine;

    EngineFixture() : code(1 << 20), ram(1 << 20), direct(0x1000), engine(bus, Traits::config())
    {
        EXPECT_TRUE(engine.grantMemory(0, code.size(), code.data(), Engine::Read));
        EXPECT_TRUE(engine.grantMemory(kRam, ram.size(), ram.data(), Engine::Read | Engine::Write));
        EXPECT_TRUE(engine.grantMemory(kDirect, direct.size(), direct.data(), Engine::Read | Engine::Write));
        LoadResult loaded = loadElf(PELKOR_FIRMWARE_DIR "/engine_snippets.elf", engine);
        EXPECT_TRUE(loaded.ok) << loaded.error;
        EXPECT_TRUE(engine.reset());
    }

    RunResult runFrom(uint32_t pc, uint64_t budget = 1000000)
    {
        engine.writeRegister(Register::PC, pc);
        return engine.run(budget);
    }
    uint32_t word(uint32_t address)
    {
        uint32_t value = 0;
        EXPECT_TRUE(engine.readGuest(address, &value, 4));
        return value;
    }
    void setWord(uint32_t address, uint32_t value) { EXPECT_TRUE(engine.writeGuest(address, &value, 4)); }
    uint32_t ipsr() { return engine.readRegister(Register::XPSR) & 0x1FF; }
    uint32_t stackedPc() { return word(engine.readRegister(Register::MSP) + 24); }
    void place(uint32_t address, std::initializer_list<uint16_t> halfwords)
    {
        std::vector<uint16_t> code(halfwords);
        EXPECT_TRUE(engine.writeGuest(address, code.data(), code.size() * 2));
    }

    std::vector<uint8_t> code;
    std::vector<uint8_t> ram;
    std::vector<uint8_t> direct;
    TestBus<Traits> bus;
    Engine engine;
};

} // namespace pelkor::engine_test
