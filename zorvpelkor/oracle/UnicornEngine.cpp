#include "zorvpelkor/oracle/UnicornEngine.h"

#include "zorvpelkor/support/FaultStatus.h"
#include "zorvpelkor/support/GrantMap.h"
#include "zorvpelkor/support/SysTickTimer.h"

#include "zorvpelkor/support/Semihosting.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace pelkor {
namespace oracle {
namespace {

constexpr uint64_t kPage = 0x1000;
constexpr uint64_t kAddressSpaceEnd = 1ull << 32;
constexpr uint64_t kBusWindow = 1ull << 20;
// Unicorn aborts the process past about a thousand mapped regions: grants and
// bus windows stay well below that.
constexpr size_t kMaxBusWindows = 128;
constexpr uint32_t kScsBase = 0xE000E000;
constexpr uint64_t kNever = UINT64_MAX;
constexpr int kNoPriority = 256;

using namespace arch;

constexpr uint32_t XPSR_STKALIGN = 1u << 9;

// The exception numbers Unicorn reports to an interrupt hook.
enum UnicornInterrupt : uint32_t {
    UC_UDEF = 1,
    UC_SWI = 2,
    UC_PREFETCH_ABORT = 3,
    UC_DATA_ABORT = 4,
    UC_BKPT = 7,
    UC_EXCEPTION_EXIT = 8,
    UC_NOCP = 17,
    UC_INVSTATE = 18,
    UC_STKOF = 19,
    UC_UNALIGNED = 22,
};

constexpr uint16_t kSemihostingBkpt = 0xBEAB;
constexpr uint16_t kWfi = 0xBF30;
constexpr uint16_t kWfe = 0xBF20;
constexpr uint16_t kSev = 0xBF40;
constexpr uint16_t kYield = 0xBF10;

bool isWide(uint16_t halfword) { return (halfword >> 11) >= 0x1D; }

// The default memory map's execute-never regions: peripherals, devices, system.
bool neverExecutes(uint32_t address)
{
    return (address >= 0x40000000 && address < 0x60000000) || address >= 0xA0000000;
}

} // namespace

struct UnicornEngine::Impl {
    using Grant = GrantMap::Grant;
    enum class RegionKind { Bus, Grant, Scs };
    // One Unicorn mapping; bus and SCS windows get the region as callback data.
    struct Region {
        uint64_t end;
        RegionKind kind;
        Impl* impl;
        uint32_t base;
    };
    struct SysRegs {
        uint32_t ipsr, control, msp, psp, primask, basepri, faultmask;
    };

    Impl(Bus& bus, const EngineConfig& config);
    ~Impl();

    // Unicorn registers
    uint32_t reg(int id)
    {
        uint32_t value = 0;
        uc_reg_read(uc_, id, &value);
        return value;
    }
    void setReg(int id, uint32_t value) { uc_reg_write(uc_, id, &value); }
    // Unicorn caches mode flags that IPSR/CONTROL writes don't refresh; an
    // APSR write rebuilds them.
    void refreshModeFlags() { setReg(UC_ARM_REG_APSR_NZCV, reg(UC_ARM_REG_APSR_NZCV)); }
    SysRegs readSys();
    void writeSys(int id, uint32_t value);

    // memory map
    bool grant(uint64_t base, uint64_t end, uint8_t* host, unsigned access);
    void remap(uint64_t low, uint64_t high);
    bool mapBusWindow(uint64_t address);
    void mapRegion(uint64_t base, uint64_t end, RegionKind kind, const Grant* grant);
    const Grant* findGrant(uint64_t address, uint64_t& base) const { return grants_.find(address, base); }
    bool access(uint32_t address, uint8_t* data, size_t size, bool write, bool debug);
    void flushCode(uint64_t base, uint64_t end)
    {
        uc_ctl_remove_cache(uc_, base, end);
        clearBlockCounts();
    }
    struct BlockCount {
        uint32_t address;
        uint32_t size;
        uint32_t count;
    };
    static constexpr size_t kBlockCacheSize = 4096;
    static constexpr uint32_t kSendsEvent = 1u << 31; // in BlockCount::count
    uint32_t countInstructions(uint64_t address, uint32_t size);
    uint32_t countBlock(uint64_t address, uint32_t size, BlockCount& slot)
    {
        slot = BlockCount{static_cast<uint32_t>(address), size, countInstructions(address, size)};
        return slot.count;
    }
    void uncountFrom(uint32_t pc);
    void clearBlockCounts() { blockCounts_.fill(BlockCount{1, 0, 0}); }

    // bus and SCS windows
    static uint64_t onBusRead(uc_engine*, uint64_t offset, unsigned size, void* user);
    static void onBusWrite(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* user);
    static uint64_t onScsRead(uc_engine*, uint64_t offset, unsigned size, void* user);
    static void onScsWrite(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* user);
    void busAbort(uint32_t address);
    bool scsPrivileged();
    uint32_t scsRead(uint32_t offset, bool debug);
    void scsWrite(uint32_t offset, unsigned size, uint32_t value);

    // exceptions
    unsigned exceptionCount() const { return FirstIrq + config_.externalInterrupts; }
    int priority(unsigned exception) const
    {
        if (exception == NMI) return -2;
        if (exception == HardFault) return -1;
        return priority_[exception];
    }
    int group(int value) const { return value < 0 ? value : (value & groupMask_); }
    bool exceptionEnabled(unsigned exception) const;
    int executionPriority(bool ignorePrimask);
    int takeable();
    bool wakesFromSleep();
    void setPending(unsigned exception);
    void updatePending();
    void updateActive();
    void updateAttention() { attention_ = irqCheck_ || deferredStop_ || asyncBusFault_; }
    void stopAtNextBlock()
    {
        deferredStop_ = true;
        updateAttention();
    }
    void enterException(unsigned exception, uint32_t returnAddress);
    void returnFromException(uint32_t excReturn);
    void takeFault(unsigned fault, uint32_t status, uint32_t returnAddress);
    void takePreciseFault(unsigned fault, uint32_t status, uint32_t pc)
    {
        uncountFrom(pc);
        takeFault(fault, status, pc);
    }
    void lockup(uint32_t pc);
    void resetState();
    bool visitState(StateVisitor& visitor, bool restoring);
    // The bus may grant memory for a fetch the engine cannot serve; true when
    // the fetch can be tried again.
    bool grantFetch(uint32_t address)
    {
        uint64_t base = 0;
        return bus_.grantForFetch(address) && findGrant(address, base);
    }

    void fireTimers();

    // execution
    RunResult run(uint64_t budget, bool step);
    void runSlice();
    void setCodeHook(bool enabled);
    bool blockMustStop(uint32_t instructions);
    static void onBlock(uc_engine*, uint64_t address, uint32_t size, void* user);
    static void onCode(uc_engine*, uint64_t address, uint32_t size, void* user);
    static void onInterrupt(uc_engine*, uint32_t number, void* user);
    static bool onInvalidInstruction(uc_engine*, void* user);
    static bool onInvalidMemory(uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t value, void* user);
    void stopWith(StopReason reason)
    {
        hookReason_ = reason;
        hasHookReason_ = true;
        uc_emu_stop(uc_);
    }

    Bus& bus_;
    EngineConfig config_;
    uc_engine* uc_ = nullptr;
    Semihosting* semihosting_ = nullptr;

    GrantMap grants_{kMaxGrants};
    std::map<uint64_t, Region> regions_;
    size_t busWindows_ = 0;
    // Instruction counts of translated blocks, direct-mapped by address.
    std::array<BlockCount, kBlockCacheSize> blockCounts_;
    // The block counted last, or with the code hook the instruction counted last.
    const BlockCount* countedBlock_ = nullptr;
    uint32_t countedInstruction_ = 0;

    // Time: one cycle per instruction, plus the cycles skipped while asleep.
    uint64_t cycles_ = 0;
    uint64_t instructions_ = 0;
    uint64_t quantumStart_ = 0;
    uint64_t quantumEnd_ = 0;
    uint64_t sliceStart_ = 0;
    uint64_t sliceEnd_ = 0;

    std::atomic<bool> stopRequest_{false};
    // Something for the block hook to look at: pending exceptions or a deferred stop.
    bool attention_ = false;
    bool irqCheck_ = false;
    bool deferredStop_ = false;
    bool asyncBusFault_ = false;
    bool sliceStopped_ = false;
    bool quantumCut_ = false;
    bool needStepping_ = false;
    bool hasHookReason_ = false;
    StopReason hookReason_ = StopReason::QuantumEnd;
    uint32_t pendFault_ = 0; // a UsageFault status bit
    bool pendWfe_ = false;
    bool memoryFault_ = false;
    uint32_t memoryFaultAddress_ = 0;
    // A fetch from memory the engine does not hold, for the bus to grant.
    bool fetchMiss_ = false;
    uint32_t fetchMissAddress_ = 0;
    bool resetRequested_ = false;

    // NVIC
    std::vector<uint8_t> pending_;
    std::vector<uint8_t> enabled_;
    std::vector<uint8_t> active_;
    std::vector<int> priority_;
    std::vector<uint8_t> lineLevel_;
    bool nmiLevel_ = false;
    int bestPending_ = -1;
    int activePriority_ = kNoPriority;
    unsigned activeCount_ = 0;
    uint32_t priorityMask_ = 0;
    uint32_t groupMask_ = 0xFF;

    // SCB
    uint32_t vtor_ = 0;
    uint32_t prigroup_ = 0;
    uint32_t scr_ = 0;
    uint32_t ccr_ = 0;
    uint32_t shcsrEnables_ = 0;
    uint32_t cfsr_ = 0;
    uint32_t hfsr_ = 0;
    uint32_t mmfar_ = 0;
    uint32_t bfar_ = 0;
    uint32_t cpacr_ = 0;
    uint32_t fpccr_ = 0;
    uint32_t fpcar_ = 0;
    uint32_t fpdscr_ = 0;

    SysTickTimer systick_;

    // sleep, lockup
    bool sleeping_ = false;
    bool eventRegister_ = false;
    bool waitingForEvent_ = false; // asleep in WFE rather than WFI
    bool lockedUp_ = false;
    uint32_t lockupPc_ = 0;

    // debug
    std::vector<uint32_t> breakpoints_;
    uc_hook codeHook_ = 0;
    bool codeHookInstalled_ = false;
    bool skipBreakpoint_ = false;
    uint32_t skipBreakpointAt_ = 0;
};

UnicornEngine::Impl::Impl(Bus& bus, const EngineConfig& config)
    : bus_(bus), config_(config), systick_(config.coreClockHz, config.referenceClockHz)
{
    if (config_.externalInterrupts < 1 || config_.externalInterrupts > 480)
        throw std::invalid_argument("external interrupts must be 1 to 480");
    if (config_.priorityBits < 3 || config_.priorityBits > 8)
        throw std::invalid_argument("priority bits must be 3 to 8");
    if (config_.coreClockHz == 0)
        throw std::invalid_argument("the core clock must not be 0 Hz");
    if (uc_open(UC_ARCH_ARM, static_cast<uc_mode>(UC_MODE_THUMB | UC_MODE_MCLASS), &uc_) != UC_ERR_OK)
        throw std::runtime_error("cannot create the Unicorn engine");
    // The model must be chosen before anything else touches the engine.
    uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_CORTEX_M33);
    uc_hook hook;
    uc_hook_add(uc_, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(&Impl::onBlock), this, 1, 0);
    uc_hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(&Impl::onInterrupt), this, 1, 0);
    uc_hook_add(uc_, &hook, UC_HOOK_INSN_INVALID, reinterpret_cast<void*>(&Impl::onInvalidInstruction), this, 1, 0);
    uc_hook_add(uc_, &hook, UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(&Impl::onInvalidMemory), this, 1, 0);

    unsigned count = exceptionCount();
    pending_.assign(count, 0);
    enabled_.assign(count, 0);
    active_.assign(count, 0);
    priority_.assign(count, 0);
    lineLevel_.assign(config_.externalInterrupts, 0);
    priorityMask_ = (0xFFu << (8 - config_.priorityBits)) & 0xFF;
    clearBlockCounts();
    mapRegion(kScsBase, kScsBase + kPage, RegionKind::Scs, nullptr);
    resetState();
}

UnicornEngine::Impl::~Impl() { uc_close(uc_); }

UnicornEngine::Impl::SysRegs UnicornEngine::Impl::readSys()
{
    SysRegs s;
    s.ipsr = reg(UC_ARM_REG_IPSR);
    s.control = reg(UC_ARM_REG_CONTROL);
    // Unicorn's accessors follow MRS: unprivileged Thread mode reads them as 0.
    // A moment in Handler mode makes them readable and keeps the banks consistent.
    bool unprivilegedThread = s.ipsr == 0 && (s.control & 1);
    if (unprivilegedThread) setReg(UC_ARM_REG_IPSR, 1);
    s.msp = reg(UC_ARM_REG_MSP);
    s.psp = reg(UC_ARM_REG_PSP);
    s.primask = reg(UC_ARM_REG_PRIMASK);
    s.basepri = reg(UC_ARM_REG_BASEPRI);
    s.faultmask = reg(UC_ARM_REG_FAULTMASK);
    if (unprivilegedThread) setReg(UC_ARM_REG_IPSR, 0);
    return s;
}

void UnicornEngine::Impl::writeSys(int id, uint32_t value)
{
    bool unprivilegedThread = reg(UC_ARM_REG_IPSR) == 0 && (reg(UC_ARM_REG_CONTROL) & 1);
    if (unprivilegedThread) setReg(UC_ARM_REG_IPSR, 1);
    setReg(id, value);
    if (unprivilegedThread) setReg(UC_ARM_REG_IPSR, 0);
    refreshModeFlags();
}

// ---------------------------------------------------------------- memory map

bool UnicornEngine::Impl::grant(uint64_t base, uint64_t end, uint8_t* host, unsigned access)
{
    if (base < kScsBase + kPage && end > kScsBase) return false;
    if (!grants_.add(base, end, host, access, GrantMap::kAnySecurity)) return false;
    remap(base, end);
    flushCode(base, end);
    return true;
}

void UnicornEngine::Impl::remap(uint64_t low, uint64_t high)
{
    // Unmap the grant pieces touching [low, high) and the bus windows a grant
    // now covers; other bus windows stay, since a bus callback may be running
    // in one. Grant pieces cut off at the edges are mapped again below.
    auto it = regions_.upper_bound(low);
    if (it != regions_.begin()) --it;
    while (it != regions_.end() && it->first < high) {
        const Region& region = it->second;
        bool keep = region.end <= low || region.kind == RegionKind::Scs ||
                    (region.kind == RegionKind::Bus && !grants_.overlaps(it->first, region.end));
        if (keep) {
            ++it;
            continue;
        }
        if (region.kind == RegionKind::Grant) {
            low = std::min(low, it->first);
            high = std::max(high, region.end);
        } else {
            --busWindows_;
        }
        uc_mem_unmap(uc_, it->first, region.end - it->first);
        it = regions_.erase(it);
    }
    const GrantMap::Pieces& pieces = grants_.pieces();
    auto grant = pieces.upper_bound(low);
    if (grant != pieces.begin()) --grant;
    for (; grant != pieces.end() && grant->first < high; ++grant) {
        uint64_t base = std::max(low, grant->first);
        uint64_t end = std::min(high, grant->second.end);
        if (base >= end) continue;
        Grant piece{end, grant->second.host + (base - grant->first), grant->second.access, grant->second.security};
        mapRegion(base, end, RegionKind::Grant, &piece);
    }
}

// Bus windows are mapped on first touch: Unicorn looks regions up on every
// store, so few regions keep stores fast, and small windows keep unmapping
// (a TLB flush per page) cheap when a grant replaces one. Past a bound they
// are all dropped and mapped again as they are touched, so that no guest can
// make the engine hold more regions than Unicorn can. A first touch comes
// from the guest's own access, never from inside a bus callback, so no
// window is in use while they go.
bool UnicornEngine::Impl::mapBusWindow(uint64_t address)
{
    if (busWindows_ >= kMaxBusWindows) {
        for (auto it = regions_.begin(); it != regions_.end();) {
            if (it->second.kind != RegionKind::Bus) {
                ++it;
                continue;
            }
            uc_mem_unmap(uc_, it->first, it->second.end - it->first);
            it = regions_.erase(it);
        }
        busWindows_ = 0;
    }
    uint64_t low = address & ~(kBusWindow - 1);
    uint64_t high = low + kBusWindow;
    auto next = regions_.upper_bound(address);
    if (next != regions_.end()) high = std::min(high, next->first);
    if (next != regions_.begin()) {
        auto previous = std::prev(next);
        if (previous->second.end > address) return false;
        low = std::max(low, previous->second.end);
    }
    mapRegion(low, high, RegionKind::Bus, nullptr);
    ++busWindows_;
    return true;
}

void UnicornEngine::Impl::mapRegion(uint64_t base, uint64_t end, RegionKind kind, const Grant* grant)
{
    Region& region = regions_[base];
    region = Region{end, kind, this, static_cast<uint32_t>(base)};
    uc_err err = UC_ERR_OK;
    switch (kind) {
    case RegionKind::Grant:
        err = uc_mem_map_ptr(uc_, base, end - base,
                             UC_PROT_READ | UC_PROT_EXEC | ((grant->access & Write) ? UC_PROT_WRITE : 0), grant->host);
        break;
    case RegionKind::Scs:
        err = uc_mmio_map(uc_, base, end - base, &Impl::onScsRead, &region, &Impl::onScsWrite, &region);
        break;
    case RegionKind::Bus:
        err = uc_mmio_map(uc_, base, end - base, &Impl::onBusRead, &region, &Impl::onBusWrite, &region);
        break;
    }
    if (err != UC_ERR_OK) throw std::runtime_error(std::string("cannot map guest memory: ") + uc_strerror(err));
}

bool UnicornEngine::Impl::access(uint32_t address, uint8_t* data, size_t size, bool write, bool debug)
{
    uint64_t at = address;
    while (size) {
        if (at >= kAddressSpaceEnd) return false;
        uint64_t grantBase = 0;
        if (const Grant* g = findGrant(at, grantBase)) {
            size_t n = static_cast<size_t>(std::min<uint64_t>(size, g->end - at));
            uint8_t* host = g->host + (at - grantBase);
            if (write) {
                // Debug writes may go into memory the core only reads (loading an image into ROM).
                if (!debug && !(g->access & Write)) return false;
                std::memcpy(host, data, n);
            } else {
                std::memcpy(data, host, n);
            }
            at += n;
            data += n;
            size -= n;
            continue;
        }
        unsigned unit = 1;
        if (size >= 4 && at % 4 == 0)
            unit = 4;
        else if (size >= 2 && at % 2 == 0)
            unit = 2;
        uint64_t value = 0;
        if (write) std::memcpy(&value, data, unit);
        bool scs = at >= kScsBase && at < kScsBase + kPage;
        if (scs) {
            uint32_t offset = static_cast<uint32_t>(at - kScsBase);
            if (write)
                scsWrite(offset, unit, static_cast<uint32_t>(value));
            else
                value = scsRead(offset, debug);
        } else {
            BusStatus status = write ? bus_.write(static_cast<uint32_t>(at), unit, value, debug)
                                     : bus_.read(static_cast<uint32_t>(at), unit, value, debug);
            if (status != BusStatus::Ok) return false;
        }
        if (!write) std::memcpy(data, &value, unit);
        at += unit;
        data += unit;
        size -= unit;
    }
    return true;
}

// Counts the Thumb instructions of a stretch of code from its bytes and notes
// whether it holds a SEV. Blocks are counted once and remembered by address and
// size: guest code rewritten into a block of the same address and size with
// other instruction widths would keep a stale count; host writes clear the cache.
uint32_t UnicornEngine::Impl::countInstructions(uint64_t address, uint32_t size)
{
    uint8_t bytes[256];
    uint32_t n = 0;
    for (uint32_t offset = 0; offset < size;) {
        uint32_t chunk = std::min<uint32_t>(size - offset, sizeof bytes);
        // A 32-bit instruction may straddle the chunk: read its second half with it.
        if (!access(static_cast<uint32_t>(address + offset), bytes, chunk, false, true)) break;
        uint32_t at = 0;
        while (at + 2 <= chunk) {
            uint16_t halfword;
            std::memcpy(&halfword, bytes + at, 2);
            at += isWide(halfword) ? 4 : 2;
            if (halfword == kSev) n |= kSendsEvent;
            ++n;
        }
        offset += std::max<uint32_t>(at, 2);
    }
    return n;
}

// A precise fault at `pc` ends its block there: the block was counted whole
// when it began, but the instructions from `pc` on never ran.
void UnicornEngine::Impl::uncountFrom(uint32_t pc)
{
    uint32_t notRun = 0;
    if (codeHookInstalled_) {
        notRun = countedInstruction_ == pc ? 1 : 0;
    } else if (countedBlock_ && pc >= countedBlock_->address && pc - countedBlock_->address < countedBlock_->size) {
        uint32_t counted = countedBlock_->count & ~kSendsEvent;
        uint32_t ran = countInstructions(countedBlock_->address, pc - countedBlock_->address) & ~kSendsEvent;
        notRun = ran < counted ? counted - ran : 0;
    }
    countedBlock_ = nullptr;
    cycles_ -= notRun;
    instructions_ -= notRun;
}

// ---------------------------------------------------------------- bus and SCS windows

void UnicornEngine::Impl::busAbort(uint32_t address)
{
    // A callback cannot fail the access it serves: the fault follows at the
    // next block, imprecise.
    bfar_ = address;
    asyncBusFault_ = true;
    updateAttention();
}

uint64_t UnicornEngine::Impl::onBusRead(uc_engine*, uint64_t offset, unsigned size, void* user)
{
    // The bus may revoke or grant memory, which can replace this region: copy what is needed first.
    Impl* impl = static_cast<Region*>(user)->impl;
    uint32_t address = static_cast<Region*>(user)->base + static_cast<uint32_t>(offset);
    uint64_t value = 0;
    if (impl->bus_.read(address, size, value, false) != BusStatus::Ok) {
        impl->busAbort(address);
        return 0;
    }
    return value;
}

void UnicornEngine::Impl::onBusWrite(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* user)
{
    Impl* impl = static_cast<Region*>(user)->impl;
    uint32_t address = static_cast<Region*>(user)->base + static_cast<uint32_t>(offset);
    if (impl->bus_.write(address, size, value, false) != BusStatus::Ok) impl->busAbort(address);
}

bool UnicornEngine::Impl::scsPrivileged() { return reg(UC_ARM_REG_IPSR) != 0 || !(reg(UC_ARM_REG_CONTROL) & 1); }

uint64_t UnicornEngine::Impl::onScsRead(uc_engine*, uint64_t offset, unsigned size, void* user)
{
    Impl& impl = *static_cast<Region*>(user)->impl;
    if (!impl.scsPrivileged()) {
        impl.busAbort(kScsBase + static_cast<uint32_t>(offset));
        return 0;
    }
    uint32_t word = impl.scsRead(static_cast<uint32_t>(offset), false);
    uint64_t mask = size >= 4 ? 0xFFFFFFFFull : ((1ull << (8 * size)) - 1);
    return word & mask;
}

void UnicornEngine::Impl::onScsWrite(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* user)
{
    Impl& impl = *static_cast<Region*>(user)->impl;
    uint32_t at = static_cast<uint32_t>(offset);
    // Unprivileged code may only trigger interrupts through STIR, and only when CCR allows it.
    bool stirAllowed = at == 0xF00 && (impl.ccr_ & 2);
    if (!stirAllowed && !impl.scsPrivileged()) {
        impl.busAbort(kScsBase + at);
        return;
    }
    impl.scsWrite(at, size, static_cast<uint32_t>(value));
}

// Reads the register at `offset` shifted so that the addressed byte is bit 0.
uint32_t UnicornEngine::Impl::scsRead(uint32_t offset, bool debug)
{
    unsigned shift = 8 * (offset & 3);
    uint32_t word = offset & ~3u;
    auto bytes = [&](unsigned first, unsigned count) {
        uint32_t value = 0;
        for (unsigned i = 0; i < 4; ++i)
            if (first + i < count) value |= static_cast<uint32_t>(priority_[first + i] & 0xFF) << (8 * i);
        return value;
    };
    auto bits = [&](const std::vector<uint8_t>& state, uint32_t from) {
        uint32_t value = 0;
        unsigned first = FirstIrq + 32 * ((word - from) / 4);
        for (unsigned i = 0; i < 32 && first + i < exceptionCount(); ++i)
            if (state[first + i]) value |= 1u << i;
        return value;
    };
    uint32_t value = 0;
    switch (word) {
    case 0x004: value = (config_.externalInterrupts + 31) / 32 - 1; break;
    case 0x010:
    case 0x014:
    case 0x018:
    case 0x01C: value = systick_.read(word - 0x010, debug, cycles_); break;
    case 0xD00: value = 0x410FD214; break;
    case 0xD04: {
        uint32_t current = reg(UC_ARM_REG_IPSR) & 0x1FF;
        value = current;
        if (activeCount_ <= 1) value |= 1u << 11;
        if (bestPending_ > 0) value |= static_cast<uint32_t>(bestPending_) << 12;
        for (unsigned e = FirstIrq; e < exceptionCount(); ++e)
            if (pending_[e]) {
                value |= 1u << 22;
                break;
            }
        if (pending_[SysTick]) value |= 1u << 26;
        if (pending_[PendSV]) value |= 1u << 28;
        if (pending_[NMI]) value |= 1u << 31;
        break;
    }
    case 0xD08: value = vtor_; break;
    case 0xD0C: value = 0xFA050000u | (prigroup_ << 8); break;
    case 0xD10: value = scr_; break;
    case 0xD14: value = ccr_; break;
    case 0xD18:
    case 0xD1C:
    case 0xD20: value = bytes(4 + (word - 0xD18), exceptionCount()); break;
    case 0xD24: {
        static const std::pair<unsigned, unsigned> activeBits[] = {
            {MemManage, 0}, {BusFault, 1}, {HardFault, 2}, {UsageFault, 3}, {SecureFault, 4},
            {NMI, 5},       {SVCall, 7},   {PendSV, 10},   {SysTick, 11}};
        value = shcsrEnables_;
        for (auto [exception, bit] : activeBits)
            if (active_[exception]) value |= 1u << bit;
        if (pending_[UsageFault]) value |= 1u << 12;
        if (pending_[MemManage]) value |= 1u << 13;
        if (pending_[BusFault]) value |= 1u << 14;
        if (pending_[SVCall]) value |= 1u << 15;
        break;
    }
    case 0xD28: value = cfsr_; break;
    case 0xD2C: value = hfsr_; break;
    case 0xD34: value = mmfar_; break;
    case 0xD38: value = bfar_; break;
    case 0xD88: value = cpacr_; break;
    case 0xF34: value = fpccr_; break;
    case 0xF38: value = fpcar_; break;
    case 0xF3C: value = fpdscr_; break;
    default:
        if (word >= 0x100 && word < 0x140)
            value = bits(enabled_, 0x100);
        else if (word >= 0x180 && word < 0x1C0)
            value = bits(enabled_, 0x180);
        else if (word >= 0x200 && word < 0x240)
            value = bits(pending_, 0x200);
        else if (word >= 0x280 && word < 0x2C0)
            value = bits(pending_, 0x280);
        else if (word >= 0x300 && word < 0x340)
            value = bits(active_, 0x300);
        else if (word >= 0x400 && word < 0x5F0)
            value = bytes(FirstIrq + (word - 0x400), exceptionCount());
        break;
    }
    return value >> shift;
}

void UnicornEngine::Impl::scsWrite(uint32_t offset, unsigned size, uint32_t value)
{
    uint32_t word = offset & ~3u;
    unsigned shift = 8 * (offset & 3);
    // Priority registers take byte and halfword writes; the rest are words.
    auto setPriorities = [&](unsigned first) {
        for (unsigned i = 0; i < size && i + (offset & 3) < 4; ++i) {
            unsigned exception = first + (offset & 3) + i;
            if (exception < exceptionCount()) priority_[exception] = static_cast<int>((value >> (8 * i)) & priorityMask_);
        }
        updateActive();
        updatePending();
    };
    if (word >= 0x400 && word < 0x5F0) return setPriorities(FirstIrq + (word - 0x400));
    if (word >= 0xD18 && word < 0xD24) return setPriorities(4 + (word - 0xD18));

    value <<= shift;
    auto forEachBit = [&](uint32_t from, auto&& action) {
        unsigned first = FirstIrq + 32 * ((word - from) / 4);
        for (unsigned i = 0; i < 32 && first + i < exceptionCount(); ++i)
            if (value & (1u << i)) action(first + i);
        updatePending();
    };
    switch (word) {
    case 0x010:
    case 0x014:
    case 0x018:
        systick_.write(word - 0x010, value, cycles_);
        // The running slice was planned without this event.
        if (systick_.eventCycle < sliceEnd_) stopAtNextBlock();
        break;
    case 0xD04:
        if (value & (1u << 31)) setPending(NMI);
        if (value & (1u << 28)) setPending(PendSV);
        if (value & (1u << 27)) pending_[PendSV] = 0;
        if (value & (1u << 26)) setPending(SysTick);
        if (value & (1u << 25)) pending_[SysTick] = 0;
        updatePending();
        break;
    case 0xD08: vtor_ = value & ~0x7Fu; break;
    case 0xD0C:
        if ((value >> 16) != 0x05FA) break;
        prigroup_ = (value >> 8) & 7;
        groupMask_ = (0xFFu << (prigroup_ + 1)) & 0xFF;
        updateActive();
        updatePending();
        if (value & 4) {
            resetRequested_ = true;
            stopAtNextBlock();
        }
        break;
    case 0xD10: scr_ = value & 0x16; break;
    case 0xD14: ccr_ = (value & 0x7051A) | 0x201; break;
    case 0xD24:
        shcsrEnables_ = value & 0xF0000;
        updatePending();
        break;
    case 0xD28: cfsr_ &= ~value; break;
    case 0xD2C: hfsr_ &= ~value; break;
    case 0xD34: mmfar_ = value; break;
    case 0xD38: bfar_ = value; break;
    case 0xD88: cpacr_ = value & 0x00F00000; break;
    case 0xF00:
        if ((value & 0x1FF) < config_.externalInterrupts) setPending(FirstIrq + (value & 0x1FF));
        break;
    case 0xF34: fpccr_ = value; break;
    case 0xF38: fpcar_ = value & ~7u; break;
    case 0xF3C: fpdscr_ = value & 0x07C00000; break;
    default:
        if (word >= 0x100 && word < 0x140)
            forEachBit(0x100, [&](unsigned e) { enabled_[e] = 1; });
        else if (word >= 0x180 && word < 0x1C0)
            forEachBit(0x180, [&](unsigned e) { enabled_[e] = 0; });
        else if (word >= 0x200 && word < 0x240)
            forEachBit(0x200, [&](unsigned e) {
                pending_[e] = 1;
                if (scr_ & 0x10) eventRegister_ = true;
            });
        else if (word >= 0x280 && word < 0x2C0)
            forEachBit(0x280, [&](unsigned e) { pending_[e] = 0; });
        break;
    }
}

// ---------------------------------------------------------------- exceptions

bool UnicornEngine::Impl::exceptionEnabled(unsigned exception) const
{
    switch (exception) {
    case MemManage: return shcsrEnables_ & (1u << 16);
    case BusFault: return shcsrEnables_ & (1u << 17);
    case UsageFault: return shcsrEnables_ & (1u << 18);
    case SecureFault: return shcsrEnables_ & (1u << 19);
    default: return exception < FirstIrq || enabled_[exception];
    }
}

int UnicornEngine::Impl::executionPriority(bool ignorePrimask)
{
    int current = activePriority_;
    SysRegs s = readSys();
    if (s.basepri & priorityMask_) current = std::min(current, group(static_cast<int>(s.basepri & priorityMask_)));
    if ((s.primask & 1) && !ignorePrimask) current = std::min(current, 0);
    if (s.faultmask & 1) current = std::min(current, -1);
    return current;
}

int UnicornEngine::Impl::takeable()
{
    if (bestPending_ < 0) return -1;
    return group(priority(bestPending_)) < executionPriority(false) ? bestPending_ : -1;
}

bool UnicornEngine::Impl::wakesFromSleep()
{
    return bestPending_ >= 0 && group(priority(bestPending_)) < executionPriority(true);
}

void UnicornEngine::Impl::setPending(unsigned exception)
{
    pending_[exception] = 1;
    if (scr_ & 0x10) eventRegister_ = true;
    updatePending();
}

void UnicornEngine::Impl::updatePending()
{
    int best = -1;
    int bestPriority = INT_MAX;
    for (unsigned e = NMI; e < exceptionCount(); ++e)
        if (pending_[e] && exceptionEnabled(e) && priority(e) < bestPriority) {
            best = static_cast<int>(e);
            bestPriority = priority(e);
        }
    bestPending_ = best;
    irqCheck_ = best >= 0;
    updateAttention();
}

void UnicornEngine::Impl::updateActive()
{
    activePriority_ = kNoPriority;
    activeCount_ = 0;
    for (unsigned e = NMI; e < exceptionCount(); ++e)
        if (active_[e]) {
            activePriority_ = std::min(activePriority_, group(priority(e)));
            ++activeCount_;
        }
}

void UnicornEngine::Impl::lockup(uint32_t pc)
{
    lockedUp_ = true;
    lockupPc_ = pc;
    hookReason_ = StopReason::Lockup;
    hasHookReason_ = true;
    uc_emu_stop(uc_);
}

// A synchronous fault (or SVC): taken at once, escalated to HardFault when it
// is disabled or not urgent enough, a lockup when even that cannot be taken.
void UnicornEngine::Impl::takeFault(unsigned fault, uint32_t status, uint32_t returnAddress)
{
    cfsr_ |= status;
    int current = executionPriority(false);
    unsigned target = fault;
    if (!exceptionEnabled(fault) || group(priority(fault)) >= current) {
        target = HardFault;
        hfsr_ |= HFSR_FORCED;
    }
    if (target == HardFault && current <= -1) return lockup(returnAddress);
    enterException(target, returnAddress);
}

void UnicornEngine::Impl::enterException(unsigned exception, uint32_t returnAddress)
{
    SysRegs s = readSys();
    bool thread = s.ipsr == 0;
    bool usePsp = thread && (s.control & 2);
    bool fpContext = s.control & 4;
    uint32_t sp = usePsp ? s.psp : s.msp;
    uint32_t frameSize = fpContext ? 0x68 : 0x20;
    uint32_t frame = (sp - frameSize) & ~7u;
    bool realigned = ((sp - frameSize) & 4) != 0;
    uint32_t xpsr = reg(UC_ARM_REG_XPSR);
    uint32_t words[26] = {reg(UC_ARM_REG_R0), reg(UC_ARM_REG_R1), reg(UC_ARM_REG_R2),  reg(UC_ARM_REG_R3),
                          reg(UC_ARM_REG_R12), reg(UC_ARM_REG_LR), returnAddress & ~1u,
                          (xpsr & ~XPSR_STKALIGN) | (realigned ? XPSR_STKALIGN : 0) | XPSR_T};
    if (fpContext) {
        for (int i = 0; i < 16; ++i) words[8 + i] = reg(UC_ARM_REG_S0 + i);
        words[24] = reg(UC_ARM_REG_FPSCR);
        words[25] = 0;
    }
    if (!access(frame, reinterpret_cast<uint8_t*>(words), frameSize, true, false)) {
        // The derived BusFault replaces the exception; stacking is not retried.
        cfsr_ |= STKERR;
        int current = activePriority_;
        if (exceptionEnabled(BusFault) && group(priority(BusFault)) < current && exception != BusFault) {
            exception = BusFault;
        } else {
            hfsr_ |= HFSR_FORCED;
            if (current <= -1 || exception == HardFault) return lockup(returnAddress);
            exception = HardFault;
        }
    }
    // Handler mode first: it makes the stack and CONTROL writes privileged.
    setReg(UC_ARM_REG_IPSR, exception);
    if (usePsp) {
        setReg(UC_ARM_REG_MSP, s.msp);
        setReg(UC_ARM_REG_PSP, frame);
    } else {
        setReg(UC_ARM_REG_MSP, frame);
    }
    setReg(UC_ARM_REG_CONTROL, s.control & ~6u);
    setReg(UC_ARM_REG_LR, 0xFFFFFFE1u | (fpContext ? 0 : 0x10) | (thread ? 8 : 0) | (usePsp ? 4 : 0));
    setReg(UC_ARM_REG_XPSR, exception | XPSR_T);
    pending_[exception] = 0;
    active_[exception] = 1;
    eventRegister_ = true;
    uint32_t vector = 0;
    while (!access(vtor_ + 4 * exception, reinterpret_cast<uint8_t*>(&vector), 4, false, false)) {
        hfsr_ |= HFSR_VECTTBL;
        if (exception == HardFault || exception == NMI) {
            updateActive();
            return lockup(returnAddress);
        }
        active_[exception] = 0;
        exception = HardFault;
        active_[exception] = 1;
        setReg(UC_ARM_REG_XPSR, exception | XPSR_T);
    }
    refreshModeFlags();
    setReg(UC_ARM_REG_PC, vector | 1);
    updateActive();
    updatePending();
}

void UnicornEngine::Impl::returnFromException(uint32_t excReturn)
{
    unsigned exception = reg(UC_ARM_REG_IPSR);
    if (exception < exceptionCount()) active_[exception] = 0;
    if (exception != NMI) setReg(UC_ARM_REG_FAULTMASK, 0);
    if (exception >= FirstIrq && exception < exceptionCount() && lineLevel_[exception - FirstIrq]) pending_[exception] = 1;
    updateActive();
    updatePending();

    bool toThread = excReturn & 8;
    bool toPsp = excReturn & 4;
    bool basicFrame = excReturn & 0x10;
    uint32_t msp = reg(UC_ARM_REG_MSP);
    uint32_t psp = reg(UC_ARM_REG_PSP);
    uint32_t frame = toPsp ? psp : msp;
    uint32_t frameSize = basicFrame ? 0x20 : 0x68;
    uint32_t words[26];
    if (!access(frame, reinterpret_cast<uint8_t*>(words), frameSize, false, false)) {
        cfsr_ |= UNSTKERR;
        return takeFault(BusFault, 0, excReturn);
    }
    uint32_t newSp = frame + frameSize + ((words[7] & XPSR_STKALIGN) ? 4 : 0);
    (toPsp ? psp : msp) = newSp;
    uint32_t control = reg(UC_ARM_REG_CONTROL);
    uint32_t newControl = (control & ~6u) | (toThread && toPsp ? 2u : 0) | (basicFrame ? 0 : 4u);
    // Privileged until the very end, so that the banked writes are honoured.
    setReg(UC_ARM_REG_CONTROL, newControl & ~1u);
    setReg(UC_ARM_REG_XPSR_NZCVQG, words[7] & ~XPSR_STKALIGN);
    setReg(UC_ARM_REG_MSP, msp);
    setReg(UC_ARM_REG_PSP, psp);
    setReg(UC_ARM_REG_CONTROL, newControl);
    setReg(UC_ARM_REG_R0, words[0]);
    setReg(UC_ARM_REG_R1, words[1]);
    setReg(UC_ARM_REG_R2, words[2]);
    setReg(UC_ARM_REG_R3, words[3]);
    setReg(UC_ARM_REG_R12, words[4]);
    setReg(UC_ARM_REG_LR, words[5]);
    if (!basicFrame) {
        for (int i = 0; i < 16; ++i) setReg(UC_ARM_REG_S0 + i, words[8 + i]);
        setReg(UC_ARM_REG_FPSCR, words[24]);
    }
    refreshModeFlags();
    eventRegister_ = true;
    int next = takeable();
    if (next >= 0) return enterException(static_cast<unsigned>(next), words[6]);
    setReg(UC_ARM_REG_PC, words[6] | 1);
    if (toThread && (scr_ & 2)) {
        sleeping_ = true;
        waitingForEvent_ = false;
        stopAtNextBlock();
    }
}

void UnicornEngine::Impl::resetState()
{
    std::fill(pending_.begin(), pending_.end(), 0);
    std::fill(enabled_.begin(), enabled_.end(), 0);
    std::fill(active_.begin(), active_.end(), 0);
    std::fill(priority_.begin(), priority_.end(), 0);
    nmiLevel_ = false;
    vtor_ = config_.resetVectorTable & ~0x7Fu;
    prigroup_ = 0;
    groupMask_ = 0xFE;
    scr_ = 0;
    ccr_ = 0x201;
    shcsrEnables_ = 0;
    cfsr_ = hfsr_ = mmfar_ = bfar_ = 0;
    cpacr_ = 0;
    fpccr_ = 0xC0000004;
    fpcar_ = fpdscr_ = 0;
    systick_.reset();
    sleeping_ = eventRegister_ = lockedUp_ = false;
    lockupPc_ = 0;
    deferredStop_ = asyncBusFault_ = resetRequested_ = false;
    hasHookReason_ = false;
    for (unsigned line = 0; line < config_.externalInterrupts; ++line)
        if (lineLevel_[line]) pending_[FirstIrq + line] = 1;
    updateActive();
    updatePending();

    // Leave Handler mode and privilege behind in an order Unicorn honours.
    setReg(UC_ARM_REG_IPSR, 1);
    setReg(UC_ARM_REG_CONTROL, 0);
    setReg(UC_ARM_REG_PRIMASK, 0);
    setReg(UC_ARM_REG_BASEPRI, 0);
    setReg(UC_ARM_REG_FAULTMASK, 0);
    setReg(UC_ARM_REG_XPSR, XPSR_T);
    for (int i = 0; i < 13; ++i) setReg(UC_ARM_REG_R0 + i, 0);
    for (int i = 0; i < 32; ++i) setReg(UC_ARM_REG_S0 + i, 0);
    setReg(UC_ARM_REG_FPSCR, 0);
    setReg(UC_ARM_REG_PSP, 0);
    setReg(UC_ARM_REG_LR, 0xFFFFFFFF);
    refreshModeFlags();
}

// ---------------------------------------------------------------- SysTick

void UnicornEngine::Impl::fireTimers()
{
    if (systick_.fire(cycles_)) setPending(SysTick);
}

// ---------------------------------------------------------------- hooks

// The checks that make a block stop before it runs; the stop is exact, since
// PC is the block's first instruction.
bool UnicornEngine::Impl::blockMustStop(uint32_t instructions)
{
    if (stopRequest_.load(std::memory_order_relaxed) || deferredStop_ || asyncBusFault_) return true;
    if (irqCheck_ && takeable() >= 0) return true;
    if (cycles_ + instructions <= sliceEnd_) return false;
    if (cycles_ > sliceStart_) return true;
    if (sliceEnd_ != quantumEnd_) return false; // a timer event: let it be late by this block
    if (cycles_ == quantumStart_)
        needStepping_ = true; // the quantum is shorter than the block: go instruction by instruction
    else
        quantumCut_ = true;
    return true;
}

void UnicornEngine::Impl::onBlock(uc_engine* uc, uint64_t address, uint32_t size, void* user)
{
    Impl& e = *static_cast<Impl*>(user);
    BlockCount& slot = e.blockCounts_[(address >> 1) & (kBlockCacheSize - 1)];
    uint32_t counted = slot.address == address && slot.size == size ? slot.count : e.countBlock(address, size, slot);
    // Unicorn runs SEV as a NOP: latch its event for the WFE that follows.
    if (counted & kSendsEvent) e.eventRegister_ = true;
    if (e.codeHookInstalled_) return;
    uint32_t n = counted & ~kSendsEvent;
    if (__builtin_expect(!e.attention_ && e.cycles_ + n <= e.sliceEnd_ &&
                             !e.stopRequest_.load(std::memory_order_relaxed),
                         1)) {
        e.cycles_ += n;
        e.instructions_ += n;
        e.countedBlock_ = &slot;
        return;
    }
    if (e.blockMustStop(n)) {
        e.sliceStopped_ = true;
        uc_emu_stop(uc);
        return;
    }
    e.cycles_ += n;
    e.instructions_ += n;
    e.countedBlock_ = &slot;
}

void UnicornEngine::Impl::onCode(uc_engine* uc, uint64_t address, uint32_t, void* user)
{
    Impl& e = *static_cast<Impl*>(user);
    bool skip = e.skipBreakpoint_ && address == e.skipBreakpointAt_;
    e.skipBreakpoint_ = false;
    if (!skip && std::binary_search(e.breakpoints_.begin(), e.breakpoints_.end(), static_cast<uint32_t>(address)))
        return e.stopWith(StopReason::Breakpoint);
    bool mustStop = e.stopRequest_.load(std::memory_order_relaxed) || e.deferredStop_ || e.asyncBusFault_ ||
                    (e.irqCheck_ && e.takeable() >= 0) || e.cycles_ >= e.sliceEnd_;
    if (mustStop) {
        e.sliceStopped_ = true;
        uc_emu_stop(uc);
        return;
    }
    ++e.cycles_;
    ++e.instructions_;
    e.countedInstruction_ = static_cast<uint32_t>(address);
}

void UnicornEngine::Impl::onInterrupt(uc_engine*, uint32_t number, void* user)
{
    Impl& e = *static_cast<Impl*>(user);
    uint32_t pc = e.reg(UC_ARM_REG_PC);
    switch (number) {
    case UC_SWI: // PC is past the SVC
        e.takeFault(SVCall, 0, pc);
        break;
    case UC_EXCEPTION_EXIT: { // a branch to EXC_RETURN: PC holds it without bit 0, which is in xPSR.T
        uint32_t target = pc | ((e.reg(UC_ARM_REG_XPSR) >> 24) & 1);
        if (e.reg(UC_ARM_REG_IPSR) != 0 && (target >> 24) == 0xFF)
            e.returnFromException(target);
        else
            e.takeFault(MemManage, IACCVIOL, target);
        break;
    }
    case UC_BKPT: {
        uint16_t instruction = 0;
        e.access(pc, reinterpret_cast<uint8_t*>(&instruction), 2, false, true);
        if (instruction != kSemihostingBkpt || !e.semihosting_) {
            // Counted with its block, but a BKPT that halts has not run.
            e.uncountFrom(pc);
            return e.stopWith(StopReason::BkptInstruction);
        }
        uint32_t result = e.semihosting_->call(e.reg(UC_ARM_REG_R0), e.reg(UC_ARM_REG_R1));
        e.setReg(UC_ARM_REG_R0, result);
        e.setReg(UC_ARM_REG_PC, (pc + 2) | 1);
        if (e.semihosting_->exitRequested()) {
            e.hookReason_ = StopReason::Exit;
            e.hasHookReason_ = true;
            e.stopAtNextBlock();
        }
        break;
    }
    case UC_UDEF: e.takePreciseFault(UsageFault, UNDEFINSTR, pc); break;
    case UC_NOCP: e.takePreciseFault(UsageFault, NOCP, pc); break;
    case UC_INVSTATE: e.takePreciseFault(UsageFault, INVSTATE, pc); break;
    case UC_STKOF: e.takePreciseFault(UsageFault, STKOF, pc); break;
    case UC_UNALIGNED:
    // Unicorn's only data abort of its own: an exclusive or ordered access off
    // its alignment (every other data fault reaches the engine as a bus access).
    case UC_DATA_ABORT: e.takePreciseFault(UsageFault, UNALIGNED, pc); break;
    case UC_PREFETCH_ABORT: // a fetch from bus memory: PC is the address fetched
        if (neverExecutes(pc)) {
            e.takeFault(MemManage, IACCVIOL, pc);
        } else {
            // Granting maps memory, which is done outside the run.
            e.fetchMiss_ = true;
            e.fetchMissAddress_ = pc;
            uc_emu_stop(e.uc_);
        }
        break;
    default: e.takeFault(BusFault, IMPRECISERR, pc); break;
    }
}

// UDF arrives with PC at it, WFE and YIELD with PC after them, a branch
// to Arm state with PC at its target and xPSR.T clear; Unicorn ends the run
// afterwards.
bool UnicornEngine::Impl::onInvalidInstruction(uc_engine*, void* user)
{
    Impl& e = *static_cast<Impl*>(user);
    uint32_t pc = e.reg(UC_ARM_REG_PC);
    uint16_t previous = 0;
    e.access(pc - 2, reinterpret_cast<uint8_t*>(&previous), 2, false, true);
    if (!(e.reg(UC_ARM_REG_XPSR) & XPSR_T)) {
        e.pendFault_ = INVSTATE; // a branch to an even address: PC is its target
        e.uncountFrom(pc);
    } else if (previous == kWfe) {
        e.pendWfe_ = true;
    } else if (previous != kYield) {
        // Counted with its block, but an undefined instruction does not retire.
        e.pendFault_ = UNDEFINSTR;
        e.uncountFrom(pc);
    }
    return true;
}

bool UnicornEngine::Impl::onInvalidMemory(uc_engine*, uc_mem_type type, uint64_t address, int, int64_t, void* user)
{
    Impl& e = *static_cast<Impl*>(user);
    if (type == UC_MEM_READ_UNMAPPED || type == UC_MEM_WRITE_UNMAPPED || type == UC_MEM_FETCH_UNMAPPED)
        return e.mapBusWindow(address);
    e.memoryFault_ = true;
    e.memoryFaultAddress_ = static_cast<uint32_t>(address);
    return false;
}

// ---------------------------------------------------------------- execution

void UnicornEngine::Impl::setCodeHook(bool enabled)
{
    if (enabled == codeHookInstalled_) return;
    if (enabled)
        uc_hook_add(uc_, &codeHook_, UC_HOOK_CODE, reinterpret_cast<void*>(&Impl::onCode), this, 1, 0);
    else
        uc_hook_del(uc_, codeHook_);
    codeHookInstalled_ = enabled;
    // Translated code carries its hooks: retranslate so that it gains or loses
    // this one. Code only runs from grants; dropping their translations is far
    // cheaper than Unicorn's flush of everything.
    for (const auto& [base, g] : grants_.pieces()) flushCode(base, g.end);
}

// Runs until a hook stops the core or Unicorn leaves, and deals with why it left.
void UnicornEngine::Impl::runSlice()
{
    sliceStopped_ = false;
    uint32_t pc = reg(UC_ARM_REG_PC);
    uc_err err = uc_emu_start(uc_, pc | 1, 0xFFFFFFFF, 0, 0);
    if (lockedUp_) return;
    if (fetchMiss_) {
        fetchMiss_ = false;
        if (!grantFetch(fetchMissAddress_)) takeFault(BusFault, IBUSERR, fetchMissAddress_);
        return;
    }
    if (pendFault_) {
        uint32_t status = pendFault_;
        pendFault_ = 0;
        takeFault(UsageFault, status, reg(UC_ARM_REG_PC));
        return;
    }
    if (err != UC_ERR_OK) {
        pc = reg(UC_ARM_REG_PC);
        bool fetch = err == UC_ERR_FETCH_PROT || err == UC_ERR_FETCH_UNMAPPED;
        if (memoryFault_ && !fetch) bfar_ = memoryFaultAddress_;
        memoryFault_ = false;
        if (fetch && grantFetch(pc)) return;
        takeFault(BusFault, fetch ? IBUSERR : IMPRECISERR, pc);
        return;
    }
    if (pendWfe_) {
        pendWfe_ = false;
        if (eventRegister_) {
            eventRegister_ = false;
        } else {
            sleeping_ = true;
            waitingForEvent_ = true;
        }
        return;
    }
    if (!sliceStopped_ && !hasHookReason_) {
        // Unicorn leaves the run after WFI on its own.
        uint32_t next = reg(UC_ARM_REG_PC);
        uint16_t previous = 0;
        access(next - 2, reinterpret_cast<uint8_t*>(&previous), 2, false, true);
        if (previous == kWfi) {
            sleeping_ = true;
            waitingForEvent_ = false;
        }
    }
}

RunResult UnicornEngine::Impl::run(uint64_t budget, bool step)
{
    RunResult result;
    uint64_t startInstructions = instructions_;
    uint64_t startCycles = cycles_;
    quantumStart_ = cycles_;
    quantumEnd_ = budget > kNever - cycles_ ? kNever : cycles_ + budget;
    // A run that starts on a breakpoint executes it: that is how a debugger resumes.
    skipBreakpoint_ = true;
    skipBreakpointAt_ = reg(UC_ARM_REG_PC);
    auto finish = [&](StopReason reason) {
        result.reason = reason;
        result.instructions = instructions_ - startInstructions;
        result.cycles = cycles_ - startCycles;
        needStepping_ = quantumCut_ = false;
        setCodeHook(!breakpoints_.empty());
        return result;
    };
    while (true) {
        if (lockedUp_) return finish(StopReason::Lockup);
        fireTimers();
        if (asyncBusFault_) {
            asyncBusFault_ = false;
            cfsr_ |= IMPRECISERR;
            if (exceptionEnabled(BusFault)) {
                setPending(BusFault);
            } else {
                hfsr_ |= HFSR_FORCED;
                setPending(HardFault);
            }
        }
        deferredStop_ = false;
        updateAttention();
        if (resetRequested_) {
            resetRequested_ = false;
            return finish(StopReason::ResetRequest);
        }
        if (hasHookReason_) {
            hasHookReason_ = false;
            return finish(hookReason_);
        }
        if (stopRequest_.exchange(false)) return finish(StopReason::StopRequested);
        if (cycles_ >= quantumEnd_ || quantumCut_)
            return finish(step ? StopReason::Step : StopReason::QuantumEnd);
        if (sleeping_) {
            if (wakesFromSleep() || (waitingForEvent_ && eventRegister_)) {
                sleeping_ = false;
                if (waitingForEvent_) eventRegister_ = false;
            } else {
                uint64_t wake = std::min(quantumEnd_, systick_.eventCycle);
                // Asleep for good: only the host can wake the core, so hand it back.
                if (wake == kNever) return finish(StopReason::QuantumEnd);
                cycles_ = wake;
                continue;
            }
        }
        int exception = takeable();
        if (exception >= 0) {
            enterException(static_cast<unsigned>(exception), reg(UC_ARM_REG_PC));
            if (lockedUp_) continue;
            if (step) return finish(StopReason::Step);
        }
        sliceStart_ = cycles_;
        sliceEnd_ = std::min(quantumEnd_, systick_.eventCycle);
        setCodeHook(!breakpoints_.empty() || step || needStepping_);
        runSlice();
    }
}

// ---------------------------------------------------------------- UnicornEngine

UnicornEngine::UnicornEngine(Bus& bus, const EngineConfig& config) : impl_(std::make_unique<Impl>(bus, config)) {}

UnicornEngine::~UnicornEngine() = default;

bool UnicornEngine::grantMemory(uint32_t base, uint64_t size, void* host, unsigned access)
{
    return impl_->grant(base, uint64_t{base} + size, static_cast<uint8_t*>(host), access);
}

void UnicornEngine::revokeMemory(uint32_t base, uint64_t size)
{
    uint64_t low = base & ~(kPage - 1);
    uint64_t high = std::min(kAddressSpaceEnd, (uint64_t{base} + size + kPage - 1) & ~(kPage - 1));
    if (high <= low) return;
    impl_->grants_.trim(low, high);
    impl_->remap(low, high);
    impl_->flushCode(low, high);
}

void UnicornEngine::invalidateCode(uint32_t base, uint64_t size) { impl_->flushCode(base, uint64_t{base} + size); }

bool UnicornEngine::writeAsTarget(uint32_t address, const void* data, size_t size)
{
    Impl& e = *impl_;
    uint64_t end = uint64_t{address} + size;
    if (address < kScsBase + kPage && end > kScsBase && !e.scsPrivileged()) return false;
    bool ok = e.access(address, static_cast<uint8_t*>(const_cast<void*>(data)), size, true, false);
    e.flushCode(address, end);
    return ok;
}

bool UnicornEngine::readGuest(uint32_t address, void* buffer, size_t size)
{
    return impl_->access(address, static_cast<uint8_t*>(buffer), size, false, true);
}

bool UnicornEngine::writeGuest(uint32_t address, const void* data, size_t size)
{
    // The data is only read: access() copies out of it when writing.
    bool ok = impl_->access(address, static_cast<uint8_t*>(const_cast<void*>(data)), size, true, true);
    impl_->flushCode(address, uint64_t{address} + size);
    return ok;
}

bool UnicornEngine::reset()
{
    Impl& e = *impl_;
    e.resetState();
    uint32_t vectors[2];
    if (!e.access(e.vtor_, reinterpret_cast<uint8_t*>(vectors), sizeof vectors, false, true)) return false;
    e.setReg(UC_ARM_REG_MSP, vectors[0] & ~3u);
    e.setReg(UC_ARM_REG_SP, vectors[0] & ~3u);
    e.setReg(UC_ARM_REG_PC, vectors[1] | 1);
    return true;
}

RunResult UnicornEngine::run(uint64_t maxInstructions) { return impl_->run(maxInstructions, false); }

RunResult UnicornEngine::step() { return impl_->run(1, true); }

void UnicornEngine::requestStop() { impl_->stopRequest_.store(true, std::memory_order_relaxed); }

void UnicornEngine::addBreakpoint(uint32_t address)
{
    auto& points = impl_->breakpoints_;
    auto at = std::lower_bound(points.begin(), points.end(), address & ~1u);
    if (at == points.end() || *at != (address & ~1u)) points.insert(at, address & ~1u);
}

void UnicornEngine::removeBreakpoint(uint32_t address)
{
    auto& points = impl_->breakpoints_;
    auto at = std::lower_bound(points.begin(), points.end(), address & ~1u);
    if (at != points.end() && *at == (address & ~1u)) points.erase(at);
    if (points.empty()) impl_->setCodeHook(false);
}

void UnicornEngine::clearBreakpoints()
{
    impl_->breakpoints_.clear();
    impl_->setCodeHook(false);
}

void UnicornEngine::setInterrupt(unsigned line, bool level)
{
    Impl& e = *impl_;
    if (line >= e.config_.externalInterrupts) return;
    e.lineLevel_[line] = level;
    if (level) e.setPending(FirstIrq + line);
}

void UnicornEngine::setNmi(bool level)
{
    Impl& e = *impl_;
    if (level && !e.nmiLevel_) e.setPending(NMI);
    e.nmiLevel_ = level;
}

uint32_t UnicornEngine::readRegister(Register reg)
{
    Impl& e = *impl_;
    auto index = static_cast<unsigned>(reg);
    if (reg <= Register::R12) return e.reg(UC_ARM_REG_R0 + index);
    if (reg > Register::S31) return 0; // limits and banks of a Security Extension it lacks
    if (reg >= Register::S0) return e.reg(UC_ARM_REG_S0 + (index - static_cast<unsigned>(Register::S0)));
    switch (reg) {
    case Register::SP: return e.reg(UC_ARM_REG_SP);
    case Register::LR: return e.reg(UC_ARM_REG_LR);
    case Register::PC: return e.reg(UC_ARM_REG_PC);
    case Register::XPSR: return e.reg(UC_ARM_REG_XPSR);
    case Register::FPSCR: return e.reg(UC_ARM_REG_FPSCR);
    default: break;
    }
    Impl::SysRegs s = e.readSys();
    switch (reg) {
    case Register::MSP: return s.msp;
    case Register::PSP: return s.psp;
    case Register::PRIMASK: return s.primask;
    case Register::BASEPRI: return s.basepri;
    case Register::FAULTMASK: return s.faultmask;
    default: return s.control;
    }
}

void UnicornEngine::writeRegister(Register reg, uint32_t value)
{
    Impl& e = *impl_;
    auto index = static_cast<unsigned>(reg);
    if (reg <= Register::R12) return e.setReg(UC_ARM_REG_R0 + index, value);
    if (reg > Register::S31) return;
    if (reg >= Register::S0) return e.setReg(UC_ARM_REG_S0 + (index - static_cast<unsigned>(Register::S0)), value);
    switch (reg) {
    case Register::SP: return e.setReg(UC_ARM_REG_SP, value);
    case Register::LR: return e.setReg(UC_ARM_REG_LR, value);
    case Register::PC: return e.setReg(UC_ARM_REG_PC, value | 1);
    case Register::XPSR:
        e.setReg(UC_ARM_REG_XPSR, value);
        return e.refreshModeFlags();
    case Register::FPSCR: return e.setReg(UC_ARM_REG_FPSCR, value);
    case Register::MSP: return e.writeSys(UC_ARM_REG_MSP, value);
    case Register::PSP: return e.writeSys(UC_ARM_REG_PSP, value);
    case Register::PRIMASK: return e.writeSys(UC_ARM_REG_PRIMASK, value);
    case Register::BASEPRI: return e.writeSys(UC_ARM_REG_BASEPRI, value);
    case Register::FAULTMASK: return e.writeSys(UC_ARM_REG_FAULTMASK, value);
    default: return e.writeSys(UC_ARM_REG_CONTROL, value);
    }
}

uint64_t UnicornEngine::instructionCount() const { return impl_->instructions_; }

uint64_t UnicornEngine::cycleCount() const { return impl_->cycles_; }

bool UnicornEngine::sleeping() const { return impl_->sleeping_; }
bool UnicornEngine::asleepForGood() const { return impl_->sleeping_ && impl_->systick_.eventCycle == kNever; }

bool UnicornEngine::lockedUp() const { return impl_->lockedUp_; }

FaultState UnicornEngine::faultState()
{
    Impl& e = *impl_;
    FaultState state;
    state.pc = e.lockedUp_ ? e.lockupPc_ : e.reg(UC_ARM_REG_PC);
    state.xpsr = e.reg(UC_ARM_REG_XPSR);
    state.cfsr = e.cfsr_;
    state.hfsr = e.hfsr_;
    state.mmfar = e.mmfar_;
    state.bfar = e.bfar_;
    return state;
}

void UnicornEngine::setSemihosting(Semihosting* semihosting) { impl_->semihosting_ = semihosting; }

AccessOrigin UnicornEngine::accessOrigin()
{
    AccessOrigin origin;
    origin.privileged = impl_->scsPrivileged();
    return origin;
}

uint64_t UnicornEngine::nextTimerEvent() const { return impl_->systick_.eventCycle; }

void UnicornEngine::saveState(StateVisitor& visitor) { impl_->visitState(visitor, false); }

bool UnicornEngine::restoreState(StateVisitor& visitor) { return impl_->visitState(visitor, true); }

// Saving hands the visitor the state; restoring lets it overwrite a copy,
// which takes effect only when its arrays fit this engine's configuration.
bool UnicornEngine::Impl::visitState(StateVisitor& visitor, bool restoring)
{
    auto field = [&](const char* name, auto& member) {
        uint64_t value = static_cast<uint64_t>(member);
        visitor.field(name, value);
        member = static_cast<std::remove_reference_t<decltype(member)>>(value);
    };
    static const char* const gprNames[] = {"r0", "r1", "r2", "r3", "r4",  "r5",  "r6",
                                           "r7", "r8", "r9", "r10", "r11", "r12"};
    uint32_t gprs[13];
    for (int i = 0; i < 13; ++i) gprs[i] = reg(UC_ARM_REG_R0 + i);
    SysRegs s = readSys();
    uint32_t lr = reg(UC_ARM_REG_LR), pc = reg(UC_ARM_REG_PC), xpsr = reg(UC_ARM_REG_XPSR);
    uint32_t fpscr = reg(UC_ARM_REG_FPSCR);
    std::vector<uint8_t> fpRegisters(32 * 4);
    for (int i = 0; i < 32; ++i) {
        uint32_t value = reg(UC_ARM_REG_S0 + i);
        std::memcpy(&fpRegisters[4 * i], &value, 4);
    }
    std::vector<uint8_t> priorities(priority_.begin(), priority_.end());
    std::vector<uint8_t> pending = pending_, enabled = enabled_, active = active_, lines = lineLevel_;
    SysTickTimer timer = systick_;

    struct Scalars {
        bool nmiLevel;
        uint32_t vtor, prigroup, scr, ccr, shcsrEnables, cfsr, hfsr, mmfar, bfar, cpacr, fpccr, fpcar, fpdscr;
        uint64_t cycles, instructions;
        bool sleeping, eventRegister, waitingForEvent, lockedUp, asyncBusFault;
        uint32_t lockupPc;
    } v{nmiLevel_, vtor_,         prigroup_,      scr_,          ccr_,         shcsrEnables_, cfsr_,
        hfsr_,     mmfar_,        bfar_,          cpacr_,        fpccr_,       fpcar_,        fpdscr_,
        cycles_,  instructions_, sleeping_,     eventRegister_, waitingForEvent_,
        lockedUp_, asyncBusFault_, lockupPc_};

    for (int i = 0; i < 13; ++i) field(gprNames[i], gprs[i]);
    field("lr", lr);
    field("pc", pc);
    field("xpsr", xpsr);
    field("msp", s.msp);
    field("psp", s.psp);
    field("primask", s.primask);
    field("basepri", s.basepri);
    field("faultmask", s.faultmask);
    field("control", s.control);
    field("fpscr", fpscr);
    visitor.bytes("fp_registers", fpRegisters);
    visitor.bytes("pending", pending);
    visitor.bytes("enabled", enabled);
    visitor.bytes("active", active);
    visitor.bytes("priorities", priorities);
    visitor.bytes("line_levels", lines);
    field("nmi_level", v.nmiLevel);
    field("vtor", v.vtor);
    field("prigroup", v.prigroup);
    field("scr", v.scr);
    field("ccr", v.ccr);
    field("shcsr_enables", v.shcsrEnables);
    field("cfsr", v.cfsr);
    field("hfsr", v.hfsr);
    field("mmfar", v.mmfar);
    field("bfar", v.bfar);
    field("cpacr", v.cpacr);
    field("fpccr", v.fpccr);
    field("fpcar", v.fpcar);
    field("fpdscr", v.fpdscr);
    timer.visit(field);
    field("cycles", v.cycles);
    field("instructions", v.instructions);
    field("sleeping", v.sleeping);
    field("event_register", v.eventRegister);
    field("waiting_for_event", v.waitingForEvent);
    field("locked_up", v.lockedUp);
    field("lockup_pc", v.lockupPc);
    field("async_bus_fault", v.asyncBusFault);
    if (!restoring) return true;

    unsigned count = exceptionCount();
    if (fpRegisters.size() != 32 * 4 || pending.size() != count || enabled.size() != count ||
        active.size() != count || priorities.size() != count || lines.size() != config_.externalInterrupts)
        return false;
    pending_ = pending;
    enabled_ = enabled;
    active_ = active;
    priority_.assign(priorities.begin(), priorities.end());
    lineLevel_ = lines;
    nmiLevel_ = v.nmiLevel;
    vtor_ = v.vtor;
    prigroup_ = v.prigroup & 7;
    groupMask_ = (0xFFu << (prigroup_ + 1)) & 0xFF;
    scr_ = v.scr;
    ccr_ = v.ccr;
    shcsrEnables_ = v.shcsrEnables;
    cfsr_ = v.cfsr;
    hfsr_ = v.hfsr;
    mmfar_ = v.mmfar;
    bfar_ = v.bfar;
    cpacr_ = v.cpacr;
    fpccr_ = v.fpccr;
    fpcar_ = v.fpcar;
    fpdscr_ = v.fpdscr;
    systick_ = timer;
    cycles_ = v.cycles;
    instructions_ = v.instructions;
    sleeping_ = v.sleeping;
    eventRegister_ = v.eventRegister;
    waitingForEvent_ = v.waitingForEvent;
    lockedUp_ = v.lockedUp;
    lockupPc_ = v.lockupPc;
    asyncBusFault_ = v.asyncBusFault;
    deferredStop_ = resetRequested_ = hasHookReason_ = false;

    // Handler mode first, so that the banked and special registers take the
    // writes; the saved xPSR then selects the mode and the stack.
    setReg(UC_ARM_REG_IPSR, 1);
    setReg(UC_ARM_REG_MSP, s.msp);
    setReg(UC_ARM_REG_PSP, s.psp);
    setReg(UC_ARM_REG_PRIMASK, s.primask);
    setReg(UC_ARM_REG_BASEPRI, s.basepri);
    setReg(UC_ARM_REG_FAULTMASK, s.faultmask);
    setReg(UC_ARM_REG_CONTROL, s.control);
    setReg(UC_ARM_REG_XPSR, xpsr);
    for (int i = 0; i < 13; ++i) setReg(UC_ARM_REG_R0 + i, gprs[i]);
    setReg(UC_ARM_REG_LR, lr);
    setReg(UC_ARM_REG_PC, pc | 1);
    setReg(UC_ARM_REG_FPSCR, fpscr);
    for (int i = 0; i < 32; ++i) {
        uint32_t value;
        std::memcpy(&value, &fpRegisters[4 * i], 4);
        setReg(UC_ARM_REG_S0 + i, value);
    }
    refreshModeFlags();
    updateActive();
    updatePending();
    updateAttention();
    for (const auto& [base, g] : grants_.pieces()) flushCode(base, g.end);
    return true;
}

} // namespace oracle
} // namespace pelkor
