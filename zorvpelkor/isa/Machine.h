#pragma once

// The engine's insides, shared by its source files: architectural state, the
// memory map with its translation cache, the decoded-block cache, the system
// control space and the exception model.

#include "zorvpelkor/isa/Engine.h"
#include "zorvpelkor/isa/Ops.h"
#include "zorvpelkor/support/FaultStatus.h"
#include "zorvpelkor/support/GrantMap.h"
#include "zorvpelkor/support/SysTickTimer.h"

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

namespace pelkor {

namespace isa {

using namespace arch;

constexpr uint32_t kPageBits = 12;
constexpr uint64_t kPage = 1u << kPageBits;
constexpr uint32_t kScsBase = 0xE000E000;
constexpr uint32_t kScsNsAlias = 0xE002E000;
constexpr uint64_t kNever = UINT64_MAX;
constexpr uint64_t kAddressSpaceEnd = 1ull << 32;
constexpr unsigned kMaxBlockInstructions = 64;


// How a memory access is made; the slow path and the attribution use it.
enum AccessKind : uint8_t {
    kData = 0,
    kUnprivileged = 1, // LDRT/STRT
    kExclusive = 2,
    kAligned = 4,      // must be aligned whatever CCR.UNALIGN_TRP says
    kStack = 8,        // exception stacking: faults reported as stacking errors
    kFetch = 16,
};

// CONTROL: nPRIV and SPSEL are banked; FPCA is one bit for both states
// (kept in the Secure bank); SFPA is Secure only.
constexpr uint32_t CONTROL_NPRIV = 1, CONTROL_SPSEL = 2, CONTROL_FPCA = 4, CONTROL_SFPA = 8;

constexpr uint32_t AIRCR_BFHFNMINS = 1u << 13, AIRCR_PRIS = 1u << 14, AIRCR_SYSRESETREQS = 1u << 3;

// The FPSCR bits that exist: NZCV, AHP, DN, FZ, RMode and the cumulative flags.
constexpr uint32_t kFpscrWritable = 0xF7C0009F;

// EXC_RETURN: the prefix and the bits that say how to return.
constexpr uint32_t EXC_RETURN_PREFIX = 0xFFFFFF80u;
constexpr uint32_t EXC_ES = 1u << 0, EXC_SPSEL = 1u << 2, EXC_MODE = 1u << 3, EXC_FTYPE = 1u << 4,
                   EXC_DCRS = 1u << 5, EXC_S = 1u << 6;

// FPCCR. Some fields are banked between the security states, some are the
// Secure state's alone, the rest are one for both.
constexpr uint32_t FPCCR_LSPACT = 1u << 0, FPCCR_USER = 1u << 1, FPCCR_S = 1u << 2, FPCCR_THREAD = 1u << 3,
                   FPCCR_HFRDY = 1u << 4, FPCCR_MMRDY = 1u << 5, FPCCR_BFRDY = 1u << 6, FPCCR_SFRDY = 1u << 7,
                   FPCCR_MONRDY = 1u << 8, FPCCR_SPLIMVIOL = 1u << 9, FPCCR_UFRDY = 1u << 10, FPCCR_TS = 1u << 26,
                   FPCCR_CLRONRETS = 1u << 27, FPCCR_CLRONRET = 1u << 28, FPCCR_LSPENS = 1u << 29,
                   FPCCR_LSPEN = 1u << 30, FPCCR_ASPEN = 1u << 31;
constexpr uint32_t kFpccrBanked = FPCCR_LSPACT | FPCCR_USER | FPCCR_MMRDY | FPCCR_SPLIMVIOL | FPCCR_UFRDY | FPCCR_ASPEN;
constexpr uint32_t kFpccrSecureOnly = FPCCR_S | FPCCR_SFRDY | FPCCR_TS | FPCCR_CLRONRETS | FPCCR_LSPENS;
constexpr uint32_t kFpccrShared =
    FPCCR_THREAD | FPCCR_HFRDY | FPCCR_BFRDY | FPCCR_MONRDY | FPCCR_CLRONRET | FPCCR_LSPEN;

// Offsets in the FP area of a frame, after S0-S15: FPSCR, then a reserved
// word, then S16-S31 when they are there.
constexpr uint32_t kFpscrSlot = 0x40, kHighSlots = 0x48;

// Exceptions with a Secure and a Non-secure instance. HardFault's two have
// fixed priorities; the Non-secure one is taken only with AIRCR.BFHFNMINS set.
constexpr bool isBanked(unsigned exception)
{
    constexpr uint32_t banked = 1u << HardFault | 1u << MemManage | 1u << UsageFault | 1u << SVCall | 1u << PendSV |
                                1u << SysTick | 1u << DebugMonitor;
    return exception < FirstIrq && (banked >> exception & 1);
}

// Why a memory access failed, for the precise fault that follows.
struct MemoryFault {
    unsigned exception = 0;
    uint32_t status = 0;  // CFSR or SFSR bits
    uint32_t address = 0;
    bool addressValid = false;
};

struct TlbEntry {
    uint32_t tag;       // page base, or kEmptyTag
    uintptr_t addend;   // host address minus guest address
};
// The tag of an empty entry. A lookup compares the tag with the address
// masked to its page and the access's alignment bits, so an empty tag must
// lie between them: 1 would match an unaligned access in page 0.
constexpr uint32_t kEmptyTag = 0x800;
// 16 MiB of pages: a working set of all the RAM a board holds costs no more
// per access than a small one.
constexpr unsigned kTlbSize = 4096;
constexpr uint32_t kTlbFoldBits = 18;
// The entry of the page holding `address`. The page number alone would put
// the first pages of code at 0 and of RAM at 0x20000000, and their aliases
// at 0x10000000 and 0x30000000, on the same entries, so a loop reading a
// literal pool and its data would miss on both each time: bits 18 up fold
// into the index, which gives each of those windows a quarter of the
// entries for its first 4 MiB.
constexpr uint32_t tlbIndex(uint32_t address)
{
    return ((address >> kPageBits) ^ (address >> kTlbFoldBits)) & (kTlbSize - 1);
}
// Device pages are few: their cache is small.
constexpr unsigned kBusPagesSize = 256;
constexpr uint32_t busPageIndex(uint32_t address)
{
    return ((address >> kPageBits) ^ (address >> 22)) & (kBusPagesSize - 1);
}

struct Block {
    uint64_t key = 0;   // pc | ITSTATE << 32
    uint32_t pc = 0;
    uint32_t endPc = 0; // address after the last instruction
    uint32_t count = 0; // instructions
    uint8_t exitIt = 0; // ITSTATE after the last instruction
    bool breakpoint = false; // a breakpoint sits at pc
    // Contexts (bit secure << 1 | privileged) that may execute the block, and
    // those a chained branch may enter it from (none at a breakpoint, nor
    // once the block is dropped).
    uint8_t execMask = 0;
    uint8_t enterMask = 0;
    Block* link[2] = {nullptr, nullptr};
    uint32_t linkEpoch[2] = {0, 0};
    std::vector<Op> ops;
    const Op* first = nullptr; // ops.data() once the block is complete
    const void* code = nullptr; // the translation tier's host code, or null
    // Where host code that has set up the block's registers goes on into it.
    const void* body = nullptr;
    // The tier will translate the block at its translationEntries-th entry;
    // `heat` counts the entries until then.
    bool awaitingCode = false;
    uint8_t heat = 0;
    // The cycle model's cycles of the first k instructions at [k], for costEpoch.
    std::vector<double> cost;
    uint32_t costEpoch = 0;
};

// The banked special registers of one security state.
struct Bank {
    uint32_t msp = 0, psp = 0, msplim = 0, psplim = 0;
    uint32_t control = 0, primask = 0, basepri = 0, faultmask = 0;
};

// Region registers as software writes them.
struct MpuState {
    uint32_t ctrl = 0, rnr = 0;
    uint32_t mair[2] = {0, 0};
    std::array<uint32_t, 16> rbar{}, rlar{};
};

class Translator;

} // namespace isa

struct Engine::Impl {
    using Op = isa::Op;
    using Block = isa::Block;

    using Grant = GrantMap::Grant;

    Impl(Bus& bus, const EngineConfig& config);
    ~Impl();

    // ---------------------------------------------------------------- state
    // r[13] is the live stack pointer; r[15] is valid between blocks only.
    uint32_t r[16] = {};
    // Flags: N is bit 31 of nf, Z is set when zf is 0. C and V come from the
    // operands of the last flag-setting addition or subtraction until an
    // instruction sets them otherwise (flagKind kExplicit: cf and vf).
    enum FlagKind : uint8_t { kExplicit, kAdd, kSub };
    uint32_t nf = 0, zf = 1;
    uint32_t fa = 0, fb = 0;
    uint32_t cf = 0, vf = 0;
    uint8_t flagKind = kExplicit;
    uint32_t qf = 0;
    uint32_t ge = 0; // APSR.GE, bits 3:0
    uint8_t itstate = 0;
    uint32_t ipsr = 0;
    bool thumb = true; // EPSR.T
    bool secure = true;
    isa::Bank bank[2]; // [0] Non-secure, [1] Secure
    uint32_t s[32] = {};
    uint32_t fpscr = 0;
    // Stack limit of the stack r[13] is; 0 checks nothing.
    uint32_t spLimit = 0;
    // The execution context: secure << 1 | privileged; selects translation caches.
    uint8_t context = 3;
    // The contexts a chained block may be entered in: the current one's bit, or
    // none while something waits for the outer loop (interrupts, stops, timers).
    // Translated code reads it at every chained entry: it stays here with the
    // guest state, ahead of the large tables, where members added between them
    // cannot move it. Behind the code-page maps the same host instructions ran
    // 1.4 times as long on firmware that chains most of its blocks.
    std::atomic<uint8_t> chainMask{0};

    __attribute__((always_inline)) uint32_t carry() const
    {
        switch (flagKind) {
        case kAdd: return (fa + fb) < fa;
        case kSub: return fa >= fb;
        default: return cf;
        }
    }
    __attribute__((always_inline)) uint32_t overflow() const
    {
        switch (flagKind) {
        case kAdd: return (((fa + fb) ^ fa) & ~(fa ^ fb)) >> 31;
        case kSub: return (((fa - fb) ^ fa) & (fa ^ fb)) >> 31;
        default: return vf;
        }
    }
    void setCarry(uint32_t c)
    {
        if (flagKind != kExplicit) {
            vf = overflow();
            flagKind = kExplicit;
        }
        cf = c;
    }
    void setCV(uint32_t c, uint32_t v)
    {
        flagKind = kExplicit;
        cf = c;
        vf = v;
    }
    uint32_t apsr() const;
    void setApsr(uint32_t value, bool nzcvq, bool g);
    uint32_t xpsr() const;
    void setXpsr(uint32_t value);

    isa::Bank& cur() { return bank[secure]; }
    bool handlerMode() const { return ipsr != 0; }
    bool privileged() const { return ipsr != 0 || !(bank[secure].control & 1); }
    bool usesPsp() const { return ipsr == 0 && (bank[secure].control & 2); }
    uint32_t& spSlot(bool sec, bool psp) { return psp ? bank[sec].psp : bank[sec].msp; }
    // Moves r[13] into its bank before the state that selects the stack changes, and back after.
    void saveSp() { spSlot(secure, usesPsp()) = r[13]; }
    void loadSp(); // also after any change of mode, privilege or security state
    uint32_t limitOf(bool sec, bool psp) const { return psp ? bank[sec].psplim : bank[sec].msplim; }

    // ---------------------------------------------------------------- memory
    struct Attribution {
        bool exempt = false;
        bool nonSecure = false;
        bool nonSecureCallable = false;
        bool sauRegionValid = false;
        bool idauRegionValid = false;
        uint8_t sauRegion = 0;
        uint8_t idauRegion = 0;
    };
    bool grant(uint64_t base, uint64_t end, uint8_t* host, unsigned access, unsigned security);
    void trimGrants(uint64_t base, uint64_t end);
    const Grant* findGrant(uint64_t address, uint64_t& base) const { return grants.find(address, base); }
    // Host access for loaders and debuggers: grants, the SCS and the bus.
    // The bytes accessed before the first that fails.
    size_t debugAccess(uint32_t address, uint8_t* data, size_t size, bool write);
    bool isDevice(uint32_t address) const;
    // One guest access that missed the translation cache; false with `fault` set.
    bool slowRead(uint32_t address, unsigned size, uint32_t& value, unsigned kind);
    bool slowWrite(uint32_t address, unsigned size, uint32_t value, unsigned kind);
    bool readWord(uint32_t address, uint32_t& value, unsigned kind);
    bool writeWord(uint32_t address, uint32_t value, unsigned kind);
    BusAttributes busAccess(unsigned kind, bool priv, bool nonSecure);
    bool physicalRead(uint32_t address, unsigned size, uint32_t& value, unsigned kind, bool nonSecure);
    bool physicalWrite(uint32_t address, unsigned size, uint32_t value, unsigned kind, bool nonSecure);
    // The bus part of physicalRead and physicalWrite.
    bool busRead(uint32_t address, unsigned size, uint32_t& value, unsigned kind, bool nonSecure);
    bool busWrite(uint32_t address, unsigned size, uint32_t value, unsigned kind, bool nonSecure);
    Attribution attribute(uint32_t address) const;
    int mpuRegion(bool sec, uint32_t address) const;
    bool mpuAllows(bool sec, bool priv, uint32_t address, bool write, bool fetch) const;
    // Attribution and MPU checks of a data access; false with `fault` set when `report`.
    bool permitted(uint32_t address, bool write, unsigned kind, bool& nonSecure, bool report);
    // The same checks for an access of the given security and privilege.
    bool permittedFor(uint32_t address, bool write, bool sec, bool priv, bool& nonSecure, bool report);
    uint8_t executeMask(uint32_t address) const;
    bool uniformPage(uint32_t page) const;
    void flushTlbs();
    // Only the pages of [base, end), both page-aligned.
    void flushTlbs(uint64_t base, uint64_t end);
    // Caches the page of `address` for the current context's own privilege
    // when every check passes there: for direct access when a grant serves
    // it, or as a bus page when the bus does.
    void fillTlb(uint32_t address, bool write);
    // The host address of an access of `kind` to memory that the translation
    // cache holds, filled first when it misses: an unaligned access, or the
    // first of a page, costs a lookup and a host access. Null when the
    // access must take the checked path.
    uint8_t* cachedHost(uint32_t address, bool write, unsigned kind);
    // True with the access's security when the page of `address` is a bus
    // page of the current context for accesses of `kind`: the checks would
    // pass and the access would go to the bus.
    bool knownBusPage(uint32_t address, bool write, unsigned kind, bool& nonSecure) const
    {
        const isa::TlbEntry& entry = busPages[context][write][isa::busPageIndex(address)];
        if (entry.tag != (address & ~static_cast<uint32_t>(isa::kPage - 1)) || (kind & isa::kUnprivileged))
            return false;
        nonSecure = entry.addend != 0;
        return true;
    }
    unsigned tlbContext() const { return context; }
    void selectTlb()
    {
        tlbRead = tlbs[context][0].data();
        tlbWrite = tlbs[context][1].data();
    }
    bool fetch16(uint32_t address, uint16_t& halfword);

    // ---------------------------------------------------------------- blocks
    Block* findBlock(uint32_t pc, uint8_t it)
    {
        uint64_t key = pc | (uint64_t{it} << 32);
        Block*& slot = jumpSlot(pc);
        if (slot && slot->key == key) return slot;
        auto found = blocks.find(key);
        if (found == blocks.end()) return nullptr;
        slot = found->second.get();
        return slot;
    }
    Block* buildBlock(uint32_t pc, uint8_t it); // null with `fault` set when the first fetch fails
    Block* partialBlock(const Block& block, uint64_t count);
    void fuseCompareAndBranch(std::vector<Op>& ops) const;
    void dropDeadFlags(std::vector<Op>& ops) const;
    // Code is kept by the guest page it was decoded at and by the host page
    // behind it: a store through any window onto that memory drops it.
    // The host page behind guest page `page` (as its grant maps it), or null.
    uint8_t* hostPage(uint32_t page) const;
    // Whether stores to the page must take the slow path: code was decoded
    // there, or the memory behind it holds code decoded through another window.
    bool guardsCode(uint32_t page) const;
    // Every window the grants give onto `host` takes its stores through the slow path.
    void guardWindows(const uint8_t* host);
    // Drops the blocks decoded at guest page `page`.
    void dropBlocks(uint32_t page);
    // Drops the code decoded from the host page `host`, through every window.
    void dropCode(const uint8_t* host);
    // Memory at guest page `page` was written: the code decoded from it, through any window, goes.
    void codeWritten(uint32_t page);
    // Drops the code decoded at [base, end) (the window's own: its mapping or
    // its breakpoints changed).
    void invalidateRange(uint64_t base, uint64_t end);
    // Memory at [base, end) was written: the code decoded from it goes, through any window.
    void invalidateMemory(uint64_t base, uint64_t end);
    // Drops the code decoded from memory that the bus says was written
    // without the engine since it last looked.
    void dropCodeWrittenByOthers();
    void invalidateAll();
    void freeDeadBlocks() { graveyard.clear(); }

    // ---------------------------------------------------------------- execution
    enum class Exit : uint8_t {
        Budget,       // the slice's instructions are used up
        Attention,    // something for the outer loop: interrupts, stops, mode changes, new code
        Fault,        // `fault` holds a precise fault at `faultPc`
        Svc, Bkpt, Wfi, Wfe,
        Special,      // a branch the outer loop carries out (exception or function return, ...)
    };
    Exit execute(Block* first, uint64_t& executed, uint64_t budget);
    const void* const* handlers = nullptr;
    // Host code for the blocks it can translate, when the configuration asks for it.
    std::unique_ptr<isa::Translator> translator;
    // execute() left at a block end because the next block has host code.
    bool handToTier = false;
    // Host code runs unless something must see or charge every instruction.
    bool tierActive() const { return translator && !observer && !cycleModel; }
    RunResult run(uint64_t budget, bool step, uint64_t maxInstructions = isa::kNever);
    // Why the code at PC cannot run in the current context: SG from Non-secure state, or a fault.
    void enterRefused();
    __attribute__((always_inline)) bool condition(unsigned cond) const
    {
        switch (cond) {
        case 0: return zf == 0;
        case 1: return zf != 0;
        case 2: return carry();
        case 3: return !carry();
        case 4: return nf >> 31;
        case 5: return !(nf >> 31);
        case 6: return overflow();
        case 7: return !overflow();
        case 8: return carry() && zf != 0;
        case 9: return !carry() || zf == 0;
        case 10: return (nf >> 31) == overflow();
        case 11: return (nf >> 31) != overflow();
        case 12: return zf != 0 && (nf >> 31) == overflow();
        case 13: return zf == 0 || (nf >> 31) != overflow();
        default: return true;
        }
    }
    // Instruction groups with a handler each but too many forms to inline.
    void aluGeneric(const Op& op);
    uint32_t parallel(uint32_t form, uint32_t a, uint32_t b);
    uint32_t dspMultiply(const Op& op);

    // ---------------------------------------------------------------- system
    uint32_t readSpecial(unsigned sysm);
    void writeSpecial(unsigned sysm, uint32_t value, unsigned mask);
    void changeProcessorState(bool disable, unsigned which);
    uint32_t testTarget(uint32_t address, unsigned flags);
    void branchNonSecure(uint32_t target);
    bool callNonSecure(uint32_t target, uint32_t nextPc);
    void functionReturn();
    uint32_t scsRead(uint32_t offset, bool nonSecureView, bool debug);
    void scsWrite(uint32_t offset, unsigned size, uint32_t value, bool nonSecureView);
    bool scsAccess(uint32_t address, unsigned size, uint32_t& value, bool write, bool debug, bool nonSecure, bool priv);
    unsigned exceptionCount() const { return isa::FirstIrq + config.externalInterrupts; }
    int instancePriority(unsigned exception, bool sec) const;
    bool exceptionTargetsSecure(unsigned exception) const;
    int group(int value) const { return value < 0 ? value : (value & groupMask); }
    bool exceptionEnabled(unsigned exception, bool sec) const;
    int executionPriority(bool ignorePrimask) const;
    int takeable() const;
    bool wakesFromSleep() const;
    void setPending(unsigned exception, bool sec);
    // The pending or active flag of an exception, of its Non-secure instance when it has one and that is asked for.
    uint8_t& stateFlag(unsigned exception, bool pended, bool nonSecureInstance)
    {
        if (pended) return nonSecureInstance ? pendingNs[exception] : pending[exception];
        return nonSecureInstance ? activeNs[exception] : active[exception];
    }
    void updatePending();
    // A pending flag that was clear is set: the best pending exception is
    // the known one or this instance, found without looking through them
    // all again (when it is known).
    void pendingAdded(unsigned exception, bool sec);
    // Blocks that run chain on unless a change lets an exception in now;
    // whatever lets one in later (a mask, an exception's end) looks again.
    void attendIfTakeable()
    {
        if (inInstruction && takeable() >= 0) requestAttention();
    }
    void updateActive();
    bool faultTarget(unsigned exception, uint32_t status, bool sec, unsigned& target, bool& targetSecure);
    // Records a fault's status bits in its status register.
    void recordFaultStatus(unsigned exception, uint32_t status, bool sec);
    // The security state of the HardFault that a fault of `sec` escalates to.
    bool escalatedSecure(bool sec) const;
    void raise(unsigned exception, uint32_t status, uint32_t returnAddress, bool sec);
    void raiseFault(const isa::MemoryFault& f, uint32_t returnAddress);
    // The exception model (Exceptions.cpp), which both tiers share: entry,
    // tail-chaining and return.
    bool isActiveFor(unsigned exception, bool sec) const;
    void enterException(unsigned exception, bool targetSecure, uint32_t returnAddress);
    bool pushStack(uint32_t returnAddress, uint32_t& excReturn);
    bool pushCalleeStack(uint32_t excReturn);
    bool stackAccess(uint32_t address, uint32_t& value, bool write, bool sec, bool priv);
    // The host memory of stack words on one page that the translation cache
    // holds for an access of this security and privilege (every check of a
    // stacking access passes there), or null: such words cost no checks.
    uint8_t* stackHost(uint32_t address, uint32_t bytes, bool write, bool sec, bool priv);
    bool stackWord(uint32_t address, uint32_t value, bool sec, bool priv);
    void stackingFailed(bool sec, uint32_t memManageStatus, uint32_t busFaultStatus);
    bool takeDerived(unsigned& exception, bool& targetSecure);
    void takeException(unsigned exception, bool targetSecure, uint32_t excReturn, bool calleeStacked,
                       bool secureValues, uint32_t returnAddress);
    void exceptionReturn(uint32_t excReturn);
    uint32_t stackedReturnAddress(uint32_t excReturn);
    void tailChain(uint32_t excReturn, unsigned ended);
    void returnFault(uint32_t excReturn, unsigned ended, unsigned exception, uint32_t status, bool sec);
    void popStack(uint32_t excReturn, unsigned ended);
    void lockup(uint32_t pc);
    void resetState();
    bool visitState(StateVisitor& visitor, bool restoring);

    // SysTick (one per security state)
    uint64_t nextTimerEvent() const { return std::min(systick[0].eventCycle, systick[1].eventCycle); }
    // Takes the SysTick events due by `cycle`.
    void fireTimers(uint64_t cycle);
    uint64_t sysTickCycle();

    // FP
    // True while FP instructions need no access check, no lazy preservation
    // and no change of CONTROL: cleared by anything that could change that.
    bool fpQuick = false;
    bool fpEnabled(); // CPACR and NSACR allow it; otherwise `fault` holds NOCP
    // FPCCR as code of one security state reads it, and its write.
    uint32_t fpccrView(bool sec) const
    {
        return (fpccr[sec] & isa::kFpccrBanked) | (fpccr[1] & isa::kFpccrShared) |
               (sec ? fpccr[1] & isa::kFpccrSecureOnly : 0);
    }
    void writeFpccr(bool sec, uint32_t value);
    // The security state whose FP context has its stack space reserved, and
    // whether that reservation waits for the first FP instruction.
    bool lazyOwner() const { return (fpccr[1] & isa::FPCCR_S) != 0; }
    bool lazyActive() const { return (fpccr[lazyOwner()] & isa::FPCCR_LSPACT) != 0; }
    // Reserves the FP area at `area` of the frame being stacked for lazy preservation.
    void reserveFpState(uint32_t area, bool limitViolated);
    bool fpPreserve(); // lazy state preservation while FPCCR.LSPACT is set
    bool fpPreservationFailed(bool owner);
    void clearFpRegisters(unsigned count);
    bool lazyStoreLoad(const Op& op);
    bool fpExecute(const Op& op);
    __attribute__((always_inline)) inline bool quickFp(const Op& op); // false: the exact path must do it
    __attribute__((always_inline)) inline bool quickFpInstruction(const Op& op); // false: the exact path must do it
    bool exactFp(const Op& op); // false: `fault` holds the fault
    // An FP instruction outside the executor (the translation tier): quick
    // where it can be, else exact; false when it faulted.
    bool fpInstruction(const Op& op);
    // A shift by a register's bottom byte, with N, Z and C when it sets flags.
    void shiftByRegister(const Op& op);

    // ---------------------------------------------------------------- members
    Bus& bus;
    EngineConfig config;
    Semihosting* semihosting = nullptr;
    Idau* idau = nullptr;
    // Anything that runs code faster than instruction by instruction must
    // leave it to the interpreter while this is set.
    ExecutionObserver* observer = nullptr;
    bool observeData = false;
    // The instruction the observer has not been told of yet.
    uint32_t observedPc = 0;
    uint64_t observedCount = 0;
    void observeRetired();
    // While set, every block that runs is charged the cycles it gives: the
    // blocks chained within one execute() as they finish, the last one after.
    CycleModel* cycleModel = nullptr;
    uint32_t costEpoch = 1;
    double cycleCarry = 0;
    Block* chargedBlock = nullptr;
    int64_t chargedExtra = 0;
    uint64_t chargedInstructions = 0;
    int64_t extraCycles(Block& block, uint64_t executed);
    double modelCycles(Block& block, uint64_t executed);
    void chargeChained(Block& finished, Block* next);
    unsigned opcodeAt(uint32_t pc, uint32_t& opcode);

    GrantMap grants{kMaxGrants};
    std::array<std::array<std::array<isa::TlbEntry, isa::kTlbSize>, 2>, 4> tlbs;
    isa::TlbEntry* tlbRead = nullptr;
    isa::TlbEntry* tlbWrite = nullptr;
    // The contexts whose translation caches may hold entries (all of them
    // until first cleared): a flush clears only those.
    std::array<bool, 4> tlbsFilled{true, true, true, true};
    // Pages whose data accesses the engine passes to the bus: no grant, not
    // the private peripheral bus, one attribution and one MPU region that
    // permit the access. Device registers are polled over and over; their
    // checks are made once. The addend holds the access's security (1:
    // Non-secure). Flushed with the translation caches.
    std::array<std::array<std::array<isa::TlbEntry, isa::kBusPagesSize>, 2>, 4> busPages;
    isa::MemoryFault fault;
    uint32_t faultPc = 0;
    // A table the host gives zero and backs only where it is written, so
    // that a large one costs the memory of the parts in use.
    struct ZeroMemory
    {
        explicit ZeroMemory(size_t bytes);
        ~ZeroMemory();
        ZeroMemory(const ZeroMemory&) = delete;
        ZeroMemory& operator=(const ZeroMemory&) = delete;
        void* memory;
        size_t bytes;
    };
    template <typename T>
    struct ZeroTable : ZeroMemory
    {
        explicit ZeroTable(size_t size) : ZeroMemory(size * sizeof(T)) {}
        T& operator[](uint64_t index) { return data()[index]; }
        T* data() { return static_cast<T*>(memory); }
    };
    // Pages that guardsCode(), a flag for each page of the address space;
    // writes to them go through the slow path.
    ZeroTable<uint8_t> codePages{isa::kAddressSpaceEnd >> isa::kPageBits};
    // A page of decoded code: the keys of the blocks on it, and the host page
    // they were decoded from (null where the bus served them).
    struct CodePage {
        std::vector<uint64_t> blocks;
        uint8_t* host = nullptr;
    };
    std::unordered_map<uint32_t, CodePage> pageBlocks;
    // The guest pages whose code came from each host page.
    std::unordered_map<const uint8_t*, std::vector<uint32_t>> codeWindows;
    // The bus's count of the writes the engine did not make (null when it
    // keeps none), and its value when the engine last looked.
    const std::atomic<uint64_t>* memoryWriteCount = nullptr;
    uint64_t memoryWritesSeen = 0;
    bool othersWroteMemory() const
    {
        return memoryWriteCount && memoryWriteCount->load(std::memory_order_relaxed) != memoryWritesSeen;
    }

    std::unordered_map<uint64_t, std::unique_ptr<Block>> blocks;
    // The block last found at each halfword of 128 KiB of code, which code
    // further apart shares: firmware's hot code finds its blocks here
    // without a look into `blocks`.
    static constexpr size_t kJumpCacheSize = 1 << 16;
    ZeroTable<Block*> jumpCache{kJumpCacheSize};
    Block*& jumpSlot(uint32_t pc) { return jumpCache[(pc >> 1) & (kJumpCacheSize - 1)]; }
    std::vector<std::unique_ptr<Block>> graveyard;
    uint32_t epoch = 1;
    // How many times blocks starting on each page were dropped: host code
    // that enters a block it knows by address checks the count of that
    // block's page alone, so that code dropped elsewhere (firmware or a
    // debugger writing other pages) leaves its way into the block open.
    // Pages 16 MiB apart share a count, which only sends more entries the
    // slower way; kept here, host code reads a count at the engine's address.
    static constexpr size_t kPageDropSlots = 4096;
    std::array<uint32_t, kPageDropSlots> pageDrops{};
    uint32_t& pageDropsOf(uint32_t pc) { return pageDrops[(pc >> isa::kPageBits) & (kPageDropSlots - 1)]; }
    bool codeChanged = false; // a store rewrote the running block
    Block scratch;            // a block's head, run when the budget ends inside it

    uint64_t cycles = 0;
    uint64_t instructions = 0;
    // At a guest access that left the fast path: the instructions run before
    // it that `cycles` does not count yet, since the executor counts the
    // blocks it chains when it leaves. What a device sees of the core's time
    // then does not depend on where blocks were chained, which differs after
    // a restore (no decoded code, no grants).
    uint64_t inFlight = 0;
    // The instructions of the current step run before the interpreter was entered.
    uint64_t enteredAfter = 0;
    // The cycle of the executing instruction: `cycles` between blocks.
    uint64_t cyclesNow();
    // The instructions run through the translation tier, and those of them
    // that its interpreter fallback ran.
    uint64_t tierInstructions = 0;
    uint64_t tierInterpreted = 0;
    uint64_t sliceEnd = 0;
    std::atomic<bool> stopRequest{false};
    // Only blocks that run chain; between them the outer loop looks anyway,
    // and opens the chain again only when it is closed.
    void requestAttention()
    {
        if (inInstruction) chainMask.store(0, std::memory_order_relaxed);
    }
    // After PRIMASK, BASEPRI or FAULTMASK changed: the outer loop looks when
    // an exception can be taken now.
    void masksChanged()
    {
        if (takeable() >= 0) requestAttention();
    }
    bool hasStop = false;
    StopReason stopReason = StopReason::QuantumEnd;
    bool resetRequested = false;
    uint32_t exclusiveAddress = 0;
    bool exclusiveValid = false;
    bool exclusiveRefused = false; // the bus's monitor refused the exclusive store in progress
    uint32_t specialValue = 0; // the target of an Exit::Special branch, the BKPT number
    enum class Special : uint8_t { ExceptionReturn, FunctionReturn, InvalidState } special{};
    // An interworking branch (BX, a load into the PC) to `target` that the
    // outer loop carries out: an exception or function return, or a branch
    // to code without the Thumb bit. False for an ordinary branch.
    bool interworkingSpecial(uint32_t target)
    {
        if ((target >> 24) == 0xFF && ipsr != 0) {
            special = Special::ExceptionReturn;
        } else if ((target & ~1u) == 0xFEFFFFFE) {
            special = Special::FunctionReturn;
        } else if (!(target & 1)) {
            invalidState(target);
            return true;
        } else {
            return false;
        }
        specialValue = target;
        itstate = 0;
        return true;
    }
    // The branch to `target` has run; the next instruction faults, since EPSR.T is clear.
    void invalidState(uint32_t target)
    {
        r[15] = target & ~1u;
        itstate = 0;
        special = Special::InvalidState;
    }
    AccessOrigin origin; // of the bus access in progress
    isa::MemoryFault stackFault;
    bool stackFaultSecure = true;

    // NVIC
    std::vector<uint8_t> pending, enabled, active, targetNs;
    std::vector<int> prio;
    std::vector<uint8_t> lineLevel;
    bool nmiLevel = false;
    // The best pending exception instance (-1 for none) with its priority,
    // and the highest active priority and the count of active
    // exceptions: worked out when next asked after updatePending() or
    // updateActive() marked them stale, since entry and return change the
    // state they come from several times before anything looks.
    struct BestPending {
        int exception = -1;
        bool secure = true;
        int priority = 0;
        // Of two pending instances the one with the lower priority is taken
        // first: the group priority is its high bits, so of one group the
        // lower subpriority; of equal ones the lower number, of one number
        // the Secure instance.
        bool precedes(const BestPending& other) const
        {
            return priority < other.priority ||
                   (priority == other.priority &&
                    (exception < other.exception || (exception == other.exception && secure && !other.secure)));
        }
    };
    struct Active {
        int priority = 256;
        unsigned count = 0;
    };
    const BestPending& bestPending() const
    {
        if (pendingStale) computePending();
        return pendingCache;
    }
    const Active& activeNow() const
    {
        if (activeStale) computeActive();
        return activeCache;
    }
    void computePending() const;
    void computeActive() const;
    mutable BestPending pendingCache;
    mutable Active activeCache;
    mutable bool pendingStale = true;
    mutable bool activeStale = true;
    uint32_t priorityMask = 0;
    uint32_t groupMask = 0xFF;
    // The Non-secure instances of the banked system exceptions (isBanked); `pending` and `active` hold the Secure ones.
    uint8_t pendingNs[16] = {}, activeNs[16] = {};
    int prioNs[16] = {};

    // SCB (banked where the Security Extension banks it: index 0 NS, 1 S)
    uint32_t vtor[2] = {0, 0};
    uint32_t prigroup[2] = {0, 0};
    uint32_t aircr = 0; // BFHFNMINS, PRIS, SYSRESETREQS
    uint32_t scr[2] = {0, 0};
    uint32_t ccr[2] = {0x201, 0x201};
    uint32_t shcsr[2] = {0, 0};
    uint32_t cfsr[2] = {0, 0}; // MMFSR and UFSR banked; BFSR lives in the Secure copy
    uint32_t hfsr = 0;
    uint32_t mmfar[2] = {0, 0};
    uint32_t bfar = 0;
    uint32_t sfsr = 0, sfar = 0;
    uint32_t cpacr[2] = {0, 0};
    uint32_t nsacr = 0;
    // [0] the Non-secure bank's fields, [1] the Secure bank's with the fields of both.
    uint32_t fpccr[2] = {0, 0};
    uint32_t fpcar[2] = {0, 0}, fpdscr[2] = {0, 0};
    // SAU
    uint32_t sauCtrl = 0, sauRnr = 0;
    std::array<uint32_t, 8> sauRbar{}, sauRlar{};
    isa::MpuState mpu[2];

    SysTickTimer systick[2];
    bool sleeping = false;
    bool eventRegister = false;
    bool waitingForEvent = false;
    bool lockedUp = false;
    uint32_t lockupPc = 0;

    // Sorted; few, so looked through whole when a block is decoded.
    std::vector<Engine::CodeRange> breakpoints;
    bool breakpointAt(uint32_t pc) const
    {
        for (const Engine::CodeRange& range : breakpoints)
            if (pc >= range.first && pc <= range.last) return true;
        return false;
    }
    void replaceBreakpoints(std::vector<Engine::CodeRange> ranges);
    // The last run stopped at the breakpoint at this address: a run that
    // starts there executes it, as a debugger resumes. Any other run that
    // starts on a breakpoint stops there (one that a quantum's end left).
    bool breakpointStopped = false;
    uint32_t breakpointStopPc = 0;

    // Watchpoints: data accesses made while `inInstruction` (while blocks
    // run) are checked on the slow path, and watched pages never enter the
    // translation caches.
    std::vector<Engine::Watchpoint> watchpoints;
    bool inInstruction = false;
    // A watched access failed its instruction like a precise fault.
    bool watchTriggered = false;
    Engine::WatchHit watchHit;
    // The run that starts where the last one stopped at a watched access runs
    // that instruction alone, unwatched.
    bool watchStopped = false;
    uint32_t watchStopPc = 0;
    bool watchSuspended = false;
    // True, with the hit noted and the access to fail, when the access is watched.
    bool watched(uint32_t address, unsigned size, bool write)
    {
        if (__builtin_expect(watchpoints.empty() || !inInstruction || watchSuspended, 1)) return false;
        return noteWatchHit(address, size, write);
    }
    bool noteWatchHit(uint32_t address, unsigned size, bool write);
    bool pageWatched(uint32_t page) const;
    void flushWatchedPages(const std::vector<Engine::Watchpoint>& watchpoints);
};

} // namespace pelkor
