#pragma once

// Where engine_snippets.S puts its routines, and the memory map the engine
// tests give them: both engines' tests run the same snippets.

#include <cstdint>

namespace engine_snippets {

constexpr uint32_t kStopInHandler = 0x100;
constexpr uint32_t kCountLoop = 0x200;
constexpr uint32_t kCountLoopBkpt = 0x206;
constexpr uint32_t kSpin = 0x240;
constexpr uint32_t kSleepWithIrq0 = 0x260;
constexpr uint32_t kLoadR1 = 0x2a0;
constexpr uint32_t kStoreR1 = 0x2c0;
constexpr uint32_t kStoreThenLoad = 0x2d0;
constexpr uint32_t kUndefined = 0x2e0;
constexpr uint32_t kSystickSleep = 0x300;
constexpr uint32_t kSelfModify = 0x340;
constexpr uint32_t kSemihostingHello = 0x380;
constexpr uint32_t kUnprivilegedScs = 0x400;
constexpr uint32_t kSendEvent = 0x440;
constexpr uint32_t kUnalignedExclusive = 0x480;
constexpr uint32_t kMaskedPend = 0x4c0;
constexpr uint32_t kMasksWritten = 0x500;

constexpr uint32_t kRam = 0x20000000;
constexpr uint32_t kIrqCounter = kRam;
constexpr uint32_t kDirect = 0x30000000; // granted, revoked, granted again
constexpr uint32_t kDevice = 0x40000000; // a bus device
constexpr uint32_t kAbort = 0x50000000;  // the bus aborts here

} // namespace engine_snippets
