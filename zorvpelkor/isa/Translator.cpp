// Host code for decoded blocks. Each operation becomes what its interpreter
// handler does, on the same fields of the engine, so that the interpreter,
// the exception model and the host see one state whoever ran the last block.
// Within a block, host registers hold the guest registers it uses most, and
// XMM registers its FP registers, for its whole length: those it writes
// reach memory only on the paths that leave the block or call the engine,
// so that a loop onto the block keeps them in the host's registers. The
// lazy flags are written to memory as they change. Memory accesses look up
// the translation caches inline and call the engine's slow path on a miss;
// a failing access leaves the block as a precise fault at its operation, and
// a store that rewrote code leaves it after the store.
#include "zorvpelkor/isa/Translator.h"

#include "zorvpelkor/isa/Decode.h"
#include "zorvpelkor/isa/Fp.h"
#include "zorvpelkor/isa/FpQuick.h"

#include <xbyak/xbyak.h>
#include <xbyak/xbyak_util.h>

#include <sys/mman.h>

#include <array>
#include <cstddef>
#include <deque>
#include <functional>
#include <new>
#include <vector>

namespace pelkor::isa {

namespace {

using Impl = Translator::Impl;

// Host code memory for all blocks; when it is full the blocks start again.
constexpr size_t kCodeBytes = 32u << 20;
// The most one block may need: 64 instructions and their slow paths.
constexpr size_t kBlockBytes = 64u << 10;
// Memos of memory accesses (see lookUp()), in the pages after the code,
// which host code reaches relative to itself; as many as one block may need.
constexpr size_t kMemoSlots = 256u << 10;
constexpr size_t kBlockMemos = kMaxBlockInstructions * 16;
constexpr size_t kMappedBytes = kCodeBytes + kMemoSlots * sizeof(uint32_t);
constexpr size_t kHostPage = 4096;
// The host rotates into another register (BMI2), which saves the copies.
const bool kHostHasRotate = Xbyak::util::Cpu().has(Xbyak::util::Cpu::tBMI2);

// Host code at an access that leaves the fast path, with its budget left
// and the accessing operation in the exit: the instructions run before it.
void atAccess(Impl* engine, const TranslatedExit* exit)
{
    engine->inFlight = exit->budget - exit->left - exit->block->count + exit->op->index;
}

uint64_t slowLoad(Impl* engine, uint32_t address, uint32_t size, uint32_t kind, const TranslatedExit* exit)
{
    atAccess(engine, exit);
    uint32_t value = 0;
    if (!engine->slowRead(address, size, value, kind)) return uint64_t{1} << 32;
    return value;
}

bool slowStore(Impl* engine, uint32_t address, uint32_t size, uint32_t value, uint32_t kind, const TranslatedExit* exit)
{
    atAccess(engine, exit);
    return engine->slowWrite(address, size, value, kind);
}

// An FP instruction's status for host code: Next, Fault or CodeChanged.
uint32_t fpInstruction(Impl* engine, const Op* op, const TranslatedExit* exit)
{
    atAccess(engine, exit);
    if (!engine->fpInstruction(*op)) return TranslatedExit::Fault;
    return engine->codeChanged ? TranslatedExit::CodeChanged : TranslatedExit::Next;
}

uint32_t readSpecial(Impl* engine, uint32_t sysm) { return engine->readSpecial(sysm); }

void masksChanged(Impl* engine) { engine->masksChanged(); }

// MRS of PRIMASK, BASEPRI or FAULTMASK, MSR of PRIMASK or BASEPRI and CPS of
// PRIMASK, as kernels' critical sections use them: inline.
bool inlineMask(const Op& op)
{
    const unsigned sysm = op.imm;
    switch (op.id) {
    case OP_MRS: return sysm >= 16 && sysm <= 19;
    case OP_MSR: return sysm == 16 || sysm == 17;
    case OP_CPS: return op.imm == 2;
    default: return false;
    }
}

// MSR and CPS, which end their blocks: the end chains on only when the
// change needs nothing of the outer loop, as the interpreter's does.
void writeSpecial(Impl* engine, const Op* op)
{
    if (op->id == OP_MSR) engine->writeSpecial(op->imm, engine->r[op->rn], op->imm2);
    else engine->changeProcessorState(op->imm2 != 0, op->imm);
}

void aluGeneric(Impl* engine, const Op* op) { engine->aluGeneric(*op); }

void stackLimitFault(Impl* engine) { engine->fault = MemoryFault{UsageFault, STKOF, 0, false}; }

// A division by zero: true, with the fault, when CCR.DIV_0_TRP traps it;
// otherwise the quotient is 0.
bool divideByZero(Impl* engine)
{
    if (!(engine->ccr[engine->secure] & 0x10)) return false;
    engine->fault = MemoryFault{UsageFault, DIVBYZERO, 0, false};
    return true;
}

bool translatable(const Op& op)
{
    switch (op.id) {
    // Operations that write no core register, or the PC only by leaving the block.
    case OP_CONDSKIP: case OP_SETPC: case OP_SAVESP: case OP_SPCHECK: case OP_END: case OP_NOP:
    case OP_CMP_IMM: case OP_CMP_REG: case OP_CMN_IMM: case OP_CMN_REG: case OP_TST_REG:
    case OP_STR_IMM: case OP_STRB_IMM: case OP_STRH_IMM: case OP_STR_REG: case OP_STRB_REG: case OP_STRH_REG:
    case OP_B: case OP_BCOND: case OP_CMP_BCOND_IMM: case OP_CMP_BCOND_REG: case OP_BL: case OP_CBZ: case OP_CBNZ:
    case OP_ISB: case OP_MSR: case OP_CPS:
        return true;
    // Operations that write rd, which must not be the PC.
    case OP_MOV_IMM: case OP_MOVS_IMM: case OP_MOV_REG: case OP_MOVS_REG: case OP_MOVT:
    case OP_ADD_IMM: case OP_ADDS_IMM: case OP_ADD_REG: case OP_ADDS_REG:
    case OP_SUB_IMM: case OP_SUBS_IMM: case OP_SUB_REG: case OP_SUBS_REG: case OP_RSBS_IMM:
    case OP_AND_REG: case OP_ANDS_REG: case OP_ORR_REG: case OP_ORRS_REG: case OP_EOR_REG: case OP_EORS_REG:
    case OP_BIC_REG: case OP_BICS_REG: case OP_MVNS_REG:
    case OP_AND_IMM: case OP_ORR_IMM: case OP_EOR_IMM: case OP_LSL_IMM: case OP_LSR_IMM: case OP_ASR_IMM:
    case OP_LSLS_IMM: case OP_LSRS_IMM: case OP_ASRS_IMM: case OP_ALU: case OP_MUL: case OP_MULS: case OP_MLA: case OP_MLS:
    case OP_LDR_IMM: case OP_LDRB_IMM: case OP_LDRH_IMM: case OP_LDRSB_IMM: case OP_LDRSH_IMM:
    case OP_LDR_REG: case OP_LDRB_REG: case OP_LDRH_REG: case OP_LDRSB_REG: case OP_LDRSH_REG:
    case OP_UBFX: case OP_SBFX: case OP_CLZ: case OP_MRS: case OP_SDIV: case OP_UDIV: case OP_BFI:
        return op.rd != 15;
    // The byte and halfword extensions; not the packed ones (SXTB16, UXTB16 and their additions).
    case OP_EXTEND:
        return op.rd != 15 && op.imm2 < 4;
    // REV, REV16 and REVSH; not RBIT.
    case OP_REV:
        return op.rd != 15 && op.imm2 < 3;
    // Long multiplies: rd the low half, ra the high half.
    case OP_UMULL: case OP_SMULL:
        return op.rd != 15 && op.ra != 15;
    case OP_UMLAL: case OP_SMLAL: case OP_UMAAL:
        return op.rd != 15 && op.ra != 15 && op.rd != op.ra;
    // And write back rn.
    case OP_LDR_POST: case OP_LDRB_POST: case OP_LDRH_POST: case OP_LDR_PREW: case OP_LDRB_PREW: case OP_LDRH_PREW:
        return op.rd != 15 && op.rn != 15;
    case OP_STR_POST: case OP_STRB_POST: case OP_STRH_POST: case OP_STR_PREW: case OP_STRB_PREW: case OP_STRH_PREW:
    case OP_VLDR_POST: case OP_VSTR_POST:
        return op.rn != 15;
    case OP_LDR_LIT: case OP_SHIFT_REG:
        return op.rd != 15;
    case OP_LDRD:
        return op.rd != 15 && op.ra != 15 && (!(op.imm2 & 2) || op.rn != 15);
    case OP_STRD:
        return !(op.imm2 & 2) || op.rn != 15;
    // Several registers, the PC not the base; loading the PC branches.
    case OP_LDM:
        return op.rn != 15;
    // Branches to a register's or a loaded value.
    case OP_BX: case OP_BLX: case OP_WRITEPC: case OP_TBB: case OP_TBH:
        return true;
    case OP_LOADPC:
        return !(op.imm2 & LS_UNPRIV) && (!(op.imm2 & LS_WBACK) || op.rn != 15);
    case OP_STM:
        return op.rn != 15;
    // FP: inline or through the engine's quick and exact paths.
    case OP_VLDR: case OP_VSTR: case OP_VLDM: case OP_VADD: case OP_VSUB: case OP_VMUL: case OP_VMLA: case OP_VFMA:
    case OP_VCMP: case OP_FP: case OP_VMRS: case OP_VLDST:
        return true;
    case OP_VMOV:
        return op.imm2 != 1 || op.rd != 15;
    default: return false;
    }
}

// Guest registers (bit n: r[n]) and FP registers (bit n: s[n]) whose value
// only their host register has, memory's being stale.
struct Stale {
    uint32_t core = 0;
    uint32_t fp = 0;
};

// Registers: rbx the engine, rbp the exit record, r14 the budget left (a
// loop would otherwise wait on its own store to memory each time round);
// r8d to r13d and r15d hold guest registers.
class BlockWriter : public Xbyak::CodeGenerator {
public:
    // `entryStale`: the registers whose memory a loop onto the block may
    // leave stale at its start (see write()).
    // `memos`: the memory accesses' memos (see lookUp()), `memosUsed` of
    // them taken.
    BlockWriter(Impl& engine, Block& block, void* at, size_t bytes, size_t chainedEntry,
                std::map<std::vector<int8_t>, uint32_t>& allocations, uint32_t* memos, size_t& memosUsed,
                Stale entryStale = {})
        : Xbyak::CodeGenerator(bytes, at), engine_(engine), block_(block), chainedEntry_(chainedEntry),
          allocations_(allocations), memos_(memos), memosUsed_(memosUsed), stale_(entryStale),
          entryStale_(entryStale)
    {
    }

    // The entry from the executor; the same for every block, so that the
    // entry from another block is at the same distance behind it.
    void entry()
    {
        push(rbx), push(rbp), push(r12), push(r13), push(r14), push(r15);
        sub(rsp, 8); // calls find the stack 16-byte aligned
        mov(rbx, rdi);
        mov(rbp, rsi);
        mov(r14, qword[rbp + offsetof(TranslatedExit, left)]);
    }

    // Where the operations begin, past the set-up of the registers, and
    // which registers that set-up puts in host registers.
    size_t bodyOffset() const { return static_cast<size_t>(body_.getAddress() - getCode()); }
    uint32_t allocation() const { return allocation_; }

    // The registers a loop onto the block left stale in memory, beyond those
    // its start assumed: the block must be written again assuming them too.
    Stale loopStale() const { return Stale{loopStale_.core & ~entryStale_.core, loopStale_.fp & ~entryStale_.fp}; }

    void write()
    {
        entry();
        const std::vector<Op>& ops = block_.ops;
        labels_.resize(ops.size() + 1);
        pin();
        L(body_);
        skipTargets_.assign(ops.size() + 1, false);
        skipStale_.assign(ops.size() + 1, Stale{});
        for (size_t i = 0; i < ops.size(); ++i) {
            // Reached past a skipped instruction too: what it cached may not hold.
            if (skipTargets_[i]) {
                forgetAll();
                fpQuickKnown_ = false;
                stale_.core |= skipStale_[i].core;
                stale_.fp |= skipStale_[i].fp;
            }
            L(labels_[i]);
            operation(ops[i], i);
        }
        L(labels_[ops.size()]);
        L(leave_);
        mov(qword[rbp + offsetof(TranslatedExit, left)], r14);
        add(rsp, 8);
        pop(r15), pop(r14), pop(r13), pop(r12), pop(rbp), pop(rbx);
        ret();
        // A path may add paths of its own.
        for (size_t i = 0; i < slowPaths_.size(); ++i) slowPaths_[i]();
        for (const Stub& stub : stubs_) {
            L(*stub.label);
            stale_ = stub.stale;
            writeStale();
            mov(rax, reinterpret_cast<uint64_t>(stub.op));
            mov(qword[rbp + offsetof(TranslatedExit, op)], rax);
            mov(eax, stub.status);
            jmp(leave_, T_NEAR);
        }
        if (hasUndefinedLabel()) throw Xbyak::Error(Xbyak::ERR_LABEL_IS_NOT_FOUND);
    }

private:
    struct Stub {
        Xbyak::Label* label;
        const Op* op;
        uint32_t status;
        Stale stale;
    };

    int32_t field(const void* at) const
    {
        return static_cast<int32_t>(static_cast<const uint8_t*>(at) - reinterpret_cast<const uint8_t*>(&engine_));
    }
    Xbyak::Address guest(unsigned n) { return dword[rbx + field(&engine_.r[n])]; }

    // Gives the guest registers the block names most a host register each for
    // the whole block, loaded here: a loop onto the block keeps them in
    // those registers. The other registers share the holders left.
    void pin()
    {
        const Allocation allocation = allocate(block_);
        allocation_ = allocationId(allocation);
        pinned_ = allocation.pinned;
        for (unsigned n = 0; n < 16; ++n)
            if (pinned(n)) {
                held_[n] = allocation.held[n];
                mov(holder(held_[n]), guest(n));
            }
        firstFree_ = nextSlot_ = allocation.pins;
        fpPinned_ = allocation.fpPinned;
        for (unsigned slot = 0; slot < fpPinned_.size(); ++slot) fpHeld_[fpPinned_[slot]] = static_cast<int>(slot);
        reloadFp();
    }
    bool pinned(unsigned n) const { return (pinned_ >> n) & 1; }

    // The host registers a block keeps guest and FP registers in for its
    // whole length: a function of its operations alone, so that a block
    // that chains to another knows where the other wants them.
    struct Allocation {
        uint32_t pinned = 0;
        int held[16] = {};
        unsigned pins = 0;
        // FP register of each XMM holder.
        std::vector<unsigned> fpPinned;
    };
    static Allocation allocate(const Block& block)
    {
        unsigned uses[16] = {}, fpUses[32] = {};
        auto use = [&](unsigned n) { uses[n & 15] += n < 16; };
        for (const Op& op : block.ops) {
            if (isFp(op)) {
                // The FP operations name FP registers in the same fields.
                countFp(op, fpUses);
                switch (op.id) {
                case OP_VMOV:
                    if (op.imm2 == 0 || op.imm2 == 2) use(op.rn);
                    if (op.imm2 == 1 || op.imm2 == 3) use(op.rd);
                    if (op.imm2 == 2 || op.imm2 == 3) use(op.rm);
                    break;
                case OP_VMRS: use(op.rd); break;
                case OP_VLDR: case OP_VSTR: case OP_VLDR_POST: case OP_VSTR_POST: case OP_VLDM: case OP_VLDST:
                    use(op.rn);
                    break;
                case OP_FP:
                    if (op.imm2 == FP_VLSTM_VLLDM) use(op.rn);
                    break;
                default: break;
                }
                continue;
            }
            // The fields an operation leaves unused hold 0 or other things
            // than registers: counted, they would take a holder from one in use.
            switch (op.id) {
            case OP_CONDSKIP: case OP_SETPC: case OP_END: case OP_NOP: case OP_B: case OP_BCOND: break;
            case OP_BL: use(14); break;
            case OP_BX: use(op.rm); break;
            case OP_TBB: case OP_TBH: use(op.rn), use(op.rm); break;
            case OP_UDIV: case OP_SDIV: case OP_EXTEND: use(op.rd), use(op.rn), use(op.rm); break;
            case OP_REV: use(op.rd), use(op.rm); break;
            case OP_BFI:
                use(op.rd);
                if (op.rn != 15) use(op.rn);
                break;
            case OP_BLX: use(op.rm), use(14); break;
            case OP_WRITEPC: use(op.rn), use(op.rm); break;
            case OP_LOADPC:
                use(op.rn);
                if (op.imm2 & LS_REGISTER) use(op.rm);
                break;
            case OP_SAVESP: case OP_SPCHECK: use(13); break;
            case OP_CMP_BCOND_IMM: case OP_CMP_IMM: case OP_CMN_IMM: use(op.rn); break;
            case OP_CMP_BCOND_REG: case OP_CMP_REG: case OP_CMN_REG: case OP_TST_REG: use(op.rn), use(op.rm); break;
            case OP_MOV_IMM: case OP_MOVS_IMM: case OP_MOVT: case OP_LDR_LIT: use(op.rd); break;
            case OP_MOV_REG: case OP_MOVS_REG: case OP_MVNS_REG: case OP_LSL_IMM: case OP_LSR_IMM: case OP_ASR_IMM:
            case OP_LSLS_IMM: case OP_LSRS_IMM: case OP_ASRS_IMM: case OP_CLZ:
                use(op.rd), use(op.rm);
                break;
            case OP_ADD_IMM: case OP_ADDS_IMM: case OP_SUB_IMM: case OP_SUBS_IMM: case OP_RSBS_IMM:
            case OP_AND_IMM: case OP_ORR_IMM: case OP_EOR_IMM: case OP_UBFX: case OP_SBFX:
            case OP_LDR_IMM: case OP_LDRB_IMM: case OP_LDRH_IMM: case OP_LDRSB_IMM: case OP_LDRSH_IMM:
            case OP_LDR_POST: case OP_LDRB_POST: case OP_LDRH_POST:
            case OP_LDR_PREW: case OP_LDRB_PREW: case OP_LDRH_PREW:
            case OP_STR_IMM: case OP_STRB_IMM: case OP_STRH_IMM:
            case OP_STR_POST: case OP_STRB_POST: case OP_STRH_POST:
            case OP_STR_PREW: case OP_STRB_PREW: case OP_STRH_PREW:
                use(op.rd), use(op.rn);
                break;
            case OP_LDM: case OP_STM:
                use(op.rn);
                for (unsigned n = 0; n < 15; ++n) uses[n] += (op.imm >> n) & 1;
                break;
            default: use(op.rd), use(op.rn), use(op.rm), use(op.ra); break;
            }
        }
        Allocation allocation;
        unsigned named = 0;
        for (unsigned n = 0; n < 16; ++n) named += uses[n] != 0;
        // All of them when they fit, else one holder stays for the others.
        allocation.pins = named <= kHolders ? named : kHolders - 1;
        for (unsigned slot = 0; slot < allocation.pins; ++slot) {
            unsigned most = 0;
            for (unsigned n = 1; n < 16; ++n)
                if (uses[n] > uses[most]) most = n;
            uses[most] = 0;
            allocation.pinned |= 1u << most;
        }
        // Each in the holder its number names where that is free, so that
        // blocks that name the same registers keep them alike and a branch
        // between them carries them over.
        uint32_t taken = 0, homeless = 0;
        for (unsigned n = 0; n < 16; ++n) {
            if (!((allocation.pinned >> n) & 1)) continue;
            const unsigned home = n % allocation.pins;
            if ((taken >> home) & 1) {
                homeless |= 1u << n;
                continue;
            }
            allocation.held[n] = static_cast<int>(home);
            taken |= 1u << home;
        }
        for (unsigned n = 0, slot = 0; n < 16; ++n) {
            if (!((homeless >> n) & 1)) continue;
            while ((taken >> slot) & 1) ++slot;
            allocation.held[n] = static_cast<int>(slot);
            taken |= 1u << slot;
        }
        // The FP registers the block's inline FP operations name most each keep
        // their value in an XMM register too, for the whole block: a loop that
        // accumulates then waits on the host's arithmetic only, not on memory.
        for (unsigned slot = 0; slot < kFpHolders; ++slot) {
            unsigned most = 0;
            for (unsigned n = 1; n < 32; ++n)
                if (fpUses[n] > fpUses[most]) most = n;
            if (!fpUses[most]) break;
            fpUses[most] = 0;
            allocation.fpPinned.push_back(most);
        }
        return allocation;
    }

    // The allocation's number among those the translator has met, from 1.
    uint32_t allocationId(const Allocation& allocation)
    {
        std::vector<int8_t> holders(kHolders + kFpHolders, -1);
        for (unsigned n = 0; n < 16; ++n)
            if ((allocation.pinned >> n) & 1) holders[static_cast<size_t>(allocation.held[n])] = static_cast<int8_t>(n);
        for (size_t slot = 0; slot < allocation.fpPinned.size(); ++slot)
            holders[kHolders + slot] = static_cast<int8_t>(allocation.fpPinned[slot]);
        const uint32_t next = static_cast<uint32_t>(allocations_.size()) + 1;
        return allocations_.emplace(std::move(holders), next).first->second;
    }

    static bool isFp(const Op& op)
    {
        switch (op.id) {
        case OP_VLDR: case OP_VSTR: case OP_VLDR_POST: case OP_VSTR_POST: case OP_VLDM: case OP_VADD: case OP_VSUB:
        case OP_VMUL: case OP_VMLA: case OP_VFMA: case OP_VCMP: case OP_FP: case OP_VMRS: case OP_VMOV: case OP_VLDST:
            return true;
        default: return false;
        }
    }
    // Counts the FP registers that the inline forms read or write.
    static void countFp(const Op& op, unsigned (&fpUses)[32])
    {
        switch (op.id) {
        case OP_VLDR: case OP_VSTR: case OP_VLDR_POST: case OP_VSTR_POST: ++fpUses[op.rd]; break;
        case OP_VFMA: case OP_VADD: case OP_VSUB: case OP_VMUL:
            ++fpUses[op.rd], ++fpUses[op.rn], ++fpUses[op.rm];
            break;
        case OP_VLDM:
            if (inlineFpList(op))
                for (unsigned i = 0; i < op.imm; ++i) ++fpUses[op.rd + i];
            break;
        case OP_VMOV:
            if (op.imm2 == 0 || op.imm2 == 4 || op.imm2 == 5) ++fpUses[op.rd];
            if (op.imm2 == 1) ++fpUses[op.rn];
            if (op.imm2 == 5) ++fpUses[op.rm];
            break;
        case OP_FP:
            if (op.imm2 == FP_VNMUL) ++fpUses[op.rd], ++fpUses[op.rn], ++fpUses[op.rm];
            if (op.imm2 == FP_VNEG || op.imm2 == FP_VABS) ++fpUses[op.rd], ++fpUses[op.rm];
            break;
        default: break;
        }
    }
    // After a call, which clobbers every XMM register and may change the FP
    // registers in memory.
    void reloadFp()
    {
        for (const unsigned n : fpPinned_) movss(fpHolder(n), u32(engine_.s[n]));
    }
    bool fpHeld(unsigned n) const { return fpHeld_[n] >= 0; }
    Xbyak::Xmm fpHolder(unsigned n) const { return Xbyak::Xmm(8 + fpHeld_[n]); }
    // FP register n in an XMM register: its holder, or `scratch` loaded from memory.
    Xbyak::Xmm fpValue(unsigned n, const Xbyak::Xmm& scratch)
    {
        if (fpHeld(n)) return fpHolder(n);
        movss(scratch, u32(engine_.s[n]));
        return scratch;
    }
    // `value` copied from FP register n.
    void fpCopy(const Xbyak::Xmm& value, unsigned n)
    {
        if (fpHeld(n)) movaps(value, fpHolder(n));
        else movss(value, u32(engine_.s[n]));
    }
    // FP register n becomes `bits`, in its holder alone when it has one
    // (as set()), else in memory.
    void setFp(unsigned n, const Xbyak::Reg32& bits)
    {
        if (!fpHeld(n)) {
            mov(u32(engine_.s[n]), bits);
            return;
        }
        movd(fpHolder(n), bits);
        stale_.fp |= 1u << n;
    }
    // eax: FP register n's bits.
    void fpBits(unsigned n)
    {
        if (fpHeld(n)) movd(eax, fpHolder(n));
        else mov(eax, u32(engine_.s[n]));
    }

    // The host register that holds guest register n, loading it if none does;
    // never on a path that another skips, which would hold it only on one.
    Xbyak::Reg32 reg(unsigned n)
    {
        if (held_[n] < 0) {
            hold(n);
            mov(holder(held_[n]), guest(n));
        }
        return holder(held_[n]);
    }
    // eax: guest register n, from its pinned holder or else from memory
    // (which has the value of every register not pinned), holding nothing
    // anew: fit for a path that another skips, and for one out of line.
    void valueOf(unsigned n)
    {
        if (pinned(n)) mov(eax, holder(held_[n]));
        else mov(eax, guest(n));
    }
    // Gives guest register n a host register, the one used longest ago.
    void hold(unsigned n)
    {
        // Every register the block names is pinned when none is left over.
        if (firstFree_ == kHolders) throw Xbyak::Error(Xbyak::ERR_INTERNAL);
        const int slot = static_cast<int>(nextSlot_);
        nextSlot_ = nextSlot_ + 1 < kHolders ? nextSlot_ + 1 : firstFree_;
        for (unsigned g = 0; g < 16; ++g)
            if (held_[g] == slot && !pinned(g)) held_[g] = -1;
        held_[n] = slot;
    }
    // Guest register n becomes `value`: in its holder alone when pinned,
    // written back to memory where something reads it there; else in memory
    // and in a host register. Like reg(), never on a path that another skips.
    void set(unsigned n, const Xbyak::Reg32& value)
    {
        if (pinned(n)) {
            mov(holder(held_[n]), value);
            stale_.core |= 1u << n;
            return;
        }
        mov(guest(n), value);
        if (held_[n] < 0) hold(n);
        mov(holder(held_[n]), value);
    }
    void set(unsigned n, uint32_t value)
    {
        if (pinned(n)) {
            mov(holder(held_[n]), value);
            stale_.core |= 1u << n;
            return;
        }
        mov(guest(n), value);
        if (held_[n] >= 0) mov(holder(held_[n]), value);
    }
    // Where guest register rd's new value is computed, with rn's value
    // copied there: rd's holder when pinned, so that no copy follows, else
    // eax. Not the holder of `other`, an operand still to be read.
    Xbyak::Reg32 into(unsigned rd, unsigned rn, int other = -1)
    {
        const bool inHolder = pinned(rd) && (static_cast<int>(rd) != other || rn == rd);
        const Xbyak::Reg32 target = inHolder ? holder(held_[rd]) : eax;
        const Xbyak::Reg32 first = reg(rn);
        if (target.getIdx() != first.getIdx()) mov(target, first);
        return target;
    }
    // Guest register rd has its new value in `result`, from into().
    void written(unsigned rd, const Xbyak::Reg32& result)
    {
        if (result.getIdx() == eax.getIdx()) set(rd, result);
        else stale_.core |= 1u << rd;
    }
    // Guest register n, not pinned, changed in memory behind the host registers.
    void forget(unsigned n) { held_[n] = -1; }
    // Paths join: only the pinned registers are held on each.
    void forgetAll()
    {
        for (unsigned n = 0; n < 16; ++n)
            if (!pinned(n)) held_[n] = -1;
    }
    // After a call that may have changed any guest register and clobbered the holders.
    void reloadAll()
    {
        forgetAll();
        for (unsigned n = 0; n < 16; ++n)
            if (pinned(n)) mov(holder(held_[n]), guest(n));
        reloadFp();
    }
    static Xbyak::Reg32 holder(int slot)
    {
        static const Xbyak::Reg32 holders[kHolders] = {Xbyak::Reg32(8),  Xbyak::Reg32(9),  Xbyak::Reg32(10),
                                                       Xbyak::Reg32(11), Xbyak::Reg32(15), Xbyak::Reg32(12),
                                                       Xbyak::Reg32(13)};
        return holders[slot];
    }
    // Around a call out of line, which returns into code that relies on the holders.
    void saveHolders() { push(r8), push(r9), push(r10), push(r11), push(rsi), push(rsi); }
    void restoreHolders()
    {
        pop(rsi), pop(rsi), pop(r11), pop(r10), pop(r9), pop(r8);
        reloadFp();
    }
    Xbyak::Address u32(const uint32_t& at) { return dword[rbx + field(&at)]; }
    Xbyak::Address loaded(unsigned n) { return dword[rbp + static_cast<int32_t>(offsetof(TranslatedExit, loaded) + 4 * n)]; }

    // A label that lives as long as the writer: paths out of line that
    // jump to one before it is used here refer to it, not to a copy.
    Xbyak::Label& label()
    {
        labelsKept_.emplace_back();
        return labelsKept_.back();
    }
    // A jump to an exit that reports the operation, writing back the
    // registers stale in memory here.
    Xbyak::Label& exitFor(const Op& op, uint32_t status)
    {
        Xbyak::Label& exit = label();
        stubs_.push_back(Stub{&exit, &op, status, stale_});
        return exit;
    }
    // A path out of line, written after the block, which knows the stale
    // registers of the place that jumps to it.
    void outOfLine(std::function<void()> path)
    {
        slowPaths_.push_back([this, path, stale = stale_]() {
            stale_ = stale;
            path();
        });
    }
    // Memory gets the value of each register whose holder alone has it, as
    // the engine, the exits and a successor's set-up read it there.
    void writeStale()
    {
        for (unsigned n = 0; n < 16; ++n)
            if ((stale_.core >> n) & 1) mov(guest(n), holder(held_[n]));
        for (unsigned n = 0; n < 32; ++n)
            if ((stale_.fp >> n) & 1) movss(u32(engine_.s[n]), fpHolder(n));
    }

    // A call from the block's own path: it may read and change guest
    // registers and clobbers the host registers that held them.
    void callHelper(const void* helper)
    {
        writeStale();
        mov(rax, reinterpret_cast<uint64_t>(helper));
        call(rax);
        stale_ = Stale{};
        reloadAll();
    }
    // A call from a path out of line, which returns to the block's path.
    void callOutOfLine(const void* helper)
    {
        writeStale();
        saveHolders();
        mov(rax, reinterpret_cast<uint64_t>(helper));
        call(rax);
        restoreHolders();
    }
    // Before a helper that may access memory for `op`: the exit tells it
    // where the block is (atAccess()). Passes the exit in `argument`.
    void passPosition(const Op& op, const Xbyak::Reg64& argument)
    {
        mov(qword[rbp + offsetof(TranslatedExit, left)], r14);
        mov(rax, reinterpret_cast<uint64_t>(&op));
        mov(qword[rbp + offsetof(TranslatedExit, op)], rax);
        mov(argument, rbp);
    }

    // Leaves the block for `next` through link `slot`: straight into the
    // linked block's host code where the interpreter would chain to it,
    // otherwise back to the executor.
    void branch(uint32_t next, int32_t slot)
    {
        Xbyak::Label unchained;
        const uint8_t nextIt = slot == 0 ? block_.exitIt : 0;
        if (next == block_.pc && nextIt == static_cast<uint8_t>(block_.key >> 32)) {
            // A loop onto this block, which the interpreter would find again
            // while it is current: its code and count are known here, and so
            // are the contexts it may be entered from, since dropping a block
            // closes chainMask. The registers go round in their holders.
            loopStale_.core |= stale_.core;
            loopStale_.fp |= stale_.fp;
            if (block_.enterMask) {
                test(byte[rbx + field(&engine_.chainMask)], block_.enterMask);
                jz(unchained, T_NEAR);
                sub(r14, static_cast<uint32_t>(block_.count));
                jae(body_, T_NEAR);
                add(r14, static_cast<uint32_t>(block_.count));
            }
            L(unchained);
            writeStale();
        } else {
            writeStale();
            const auto known = engine_.blocks.find(next | uint64_t{nextIt} << 32);
            if (known != engine_.blocks.end()) enterKnown(*known->second, unchained);
            mov(rcx, reinterpret_cast<uint64_t>(&block_.link[slot]));
            mov(rax, qword[rcx]);
            test(rax, rax);
            jz(unchained, T_NEAR);
            mov(rcx, reinterpret_cast<uint64_t>(&block_.linkEpoch[slot]));
            mov(ecx, dword[rcx]);
            cmp(ecx, u32(engine_.epoch));
            jne(unchained, T_NEAR);
            movzx(ecx, byte[rax + offsetof(Block, enterMask)]);
            test(byte[rbx + field(&engine_.chainMask)], cl);
            jz(unchained, T_NEAR);
            if (known != engine_.blocks.end()) enterSetUp(*known->second, unchained);
            enterChained(unchained);
            L(unchained);
        }
        mov(dword[rbp + offsetof(TranslatedExit, next)], next);
        mov(dword[rbp + offsetof(TranslatedExit, slot)], slot);
        xor_(eax, eax);
        jmp(leave_, T_NEAR);
    }
    // Where the successor in rax, decoded already, keeps its registers in
    // host registers as `expected` (a successor decoded again since may
    // not): its host code entered past its own set-up, with the registers
    // taken from this block's holders where the two agree. Memory holds
    // every register, so the others come from there.
    void enterSetUp(const Block& expected, Xbyak::Label& unchained)
    {
        if (!translatable(expected)) return;
        const Allocation wanted = allocate(expected);
        Xbyak::Label other;
        // A block has an allocation only while it has host code.
        cmp(dword[rax + offsetof(Block, allocation)], allocationId(wanted));
        jne(other, T_NEAR);
        takeBudget(unchained);
        moveIntoPlace(wanted);
        jmp(qword[rax + offsetof(Block, body)]);
        L(other);
    }
    // The successor decoded already, while no block starting on its page
    // has been dropped since: the same block, whose contexts to be entered
    // from and allocation are known here, so that only whether it has host
    // code yet is looked up. Otherwise on past here.
    void enterKnown(const Block& successor, Xbyak::Label& unchained)
    {
        if (!successor.enterMask || !translatable(successor)) return;
        Xbyak::Label other;
        const uint32_t& drops = engine_.pageDropsOf(successor.pc);
        cmp(u32(drops), drops);
        jne(other, T_NEAR);
        test(byte[rbx + field(&engine_.chainMask)], successor.enterMask);
        jz(unchained, T_NEAR);
        cmp(r14, successor.count);
        jb(unchained, T_NEAR);
        mov(rax, reinterpret_cast<uint64_t>(&successor));
        mov(rdx, qword[rax + offsetof(Block, body)]);
        test(rdx, rdx);
        jz(other, T_NEAR);
        sub(r14, successor.count);
        mov(qword[rbp + offsetof(TranslatedExit, block)], rax);
        moveIntoPlace(allocate(successor));
        jmp(rdx);
        L(other);
    }
    static bool translatable(const Block& block)
    {
        for (const Op& op : block.ops)
            if (!isa::translatable(op)) return false;
        return true;
    }
    // The registers where a block with allocation `wanted` expects them at
    // its body: from this block's holders where the two agree, else from
    // memory, which holds every register.
    void moveIntoPlace(const Allocation& wanted)
    {
        for (unsigned n = 0; n < 16; ++n)
            if (((wanted.pinned >> n) & 1) && held_[n] != wanted.held[n]) mov(holder(wanted.held[n]), guest(n));
        for (unsigned slot = 0; slot < wanted.fpPinned.size(); ++slot) {
            const unsigned n = wanted.fpPinned[slot];
            if (fpHeld_[n] != static_cast<int>(slot)) movss(Xbyak::Xmm(8 + slot), u32(engine_.s[n]));
        }
    }
    // The successor in rax entered at its chained entry, when it has host
    // code and its count fits the budget left.
    void enterChained(Xbyak::Label& unchained)
    {
        mov(rdx, qword[rax + offsetof(Block, code)]);
        test(rdx, rdx);
        jz(unchained, T_NEAR);
        takeBudget(unchained);
        add(rdx, static_cast<uint32_t>(chainedEntry_));
        jmp(rdx);
    }
    // The successor in rax runs when its count fits the budget left, and becomes the block running.
    void takeBudget(Xbyak::Label& unchained)
    {
        mov(ecx, dword[rax + offsetof(Block, count)]);
        cmp(rcx, r14);
        ja(unchained, T_NEAR);
        sub(r14, rcx);
        mov(qword[rbp + offsetof(TranslatedExit, block)], rax);
    }
    // Leaves through link 1 for `taken` when condition `cond` holds, else
    // through link 0. Z and N straight from zf and nf, the rest through al.
    void branchOn(uint32_t cond, uint32_t taken, uint32_t fallThrough)
    {
        Xbyak::Label notTaken;
        switch (cond) {
        case 0: case 1:
            cmp(u32(engine_.zf), 0);
            if (cond == 0) jne(notTaken, T_NEAR);
            else je(notTaken, T_NEAR);
            break;
        case 4: case 5:
            cmp(u32(engine_.nf), 0);
            if (cond == 4) jge(notTaken, T_NEAR);
            else jl(notTaken, T_NEAR);
            break;
        default:
            conditionToAl(cond);
            test(al, al);
            jz(notTaken, T_NEAR);
            break;
        }
        twoWay(taken, fallThrough, notTaken);
    }
    // The taken branch, then the fall-through, where the code before jumps
    // to `notTaken` when the condition fails.
    void twoWay(uint32_t taken, uint32_t fallThrough, Xbyak::Label& notTaken)
    {
        branch(taken, 1);
        L(notTaken);
        branch(fallThrough, 0);
    }

    void setFlagsFrom(const Xbyak::Reg32& result)
    {
        mov(u32(engine_.nf), result);
        mov(u32(engine_.zf), result);
    }
    void setOperands(const Xbyak::Reg32& a, const Xbyak::Reg32& b, uint8_t kind)
    {
        mov(u32(engine_.fa), a);
        mov(u32(engine_.fb), b);
        mov(byte[rbx + field(&engine_.flagKind)], kind);
    }
    void setOperands(const Xbyak::Reg32& a, uint32_t b, uint8_t kind)
    {
        mov(u32(engine_.fa), a);
        mov(u32(engine_.fb), b);
        mov(byte[rbx + field(&engine_.flagKind)], kind);
    }

    // How an access forms its address: rn and an offset (register or
    // immediate), or rn alone with rn + imm written back after (Post), or
    // rn + imm written back (Pre).
    enum Addressing { Immediate, RegisterOffset, Post, Pre };

    // esi: the address of the access the operation makes.
    void effectiveAddress(const Op& op, Addressing addressing)
    {
        // In esi first: the holder of rn may go to rm.
        mov(esi, reg(op.rn));
        if (addressing == Post) return;
        if (addressing == RegisterOffset) {
            // The sum wraps at 32 bits as the guest's does.
            const Xbyak::Reg64 index = reg(op.rm).cvt64();
            lea(esi, ptr[rsi + index * (1 << op.imm)]);
        } else if (op.imm) {
            add(esi, op.imm);
        }
    }
    // After a single access made at esi: the base register with the offset added.
    void writeBackAt(const Op& op, Addressing addressing)
    {
        if (addressing == Post) add(esi, op.imm);
        set(op.rn, esi);
    }
    // rcx: the translation cache entry of the address in esi, when it holds
    // the access of `size` bytes; otherwise a jump to `miss`.
    // The access tries the entry it found last time first (its offset in
    // the cache is the access's memo), which a loop walking an array finds
    // again without folding the address into an index.
    void lookUp(TlbEntry* const& cache, unsigned size, Xbyak::Label& miss)
    {
        static_assert(sizeof(TlbEntry) == 16, "the lookup scales the index by 16");
        if (memosUsed_ == kMemoSlots) throw Xbyak::Error(Xbyak::ERR_CODE_IS_TOO_BIG);
        uint32_t* const memo = memos_ + memosUsed_++;
        Xbyak::Label other, found;
        mov(ecx, dword[rip + memo]);
        add(rcx, qword[rbx + field(&cache)]);
        mov(edx, esi);
        and_(edx, 0xFFFFF000u | (size - 1));
        cmp(edx, dword[rcx + offsetof(TlbEntry, tag)]);
        jne(other, T_NEAR);
        L(found);
        mov(rcx, qword[rcx + offsetof(TlbEntry, addend)]);
        outOfLine([this, &cache, size, memo, other, found, &miss]() mutable {
            L(other);
            // Bits 4 to 11 of each are the page bits the index folds; the rest are masked off.
            if (kHostHasRotate) {
                rorx(ecx, esi, kPageBits - 4);
                rorx(edx, esi, kTlbFoldBits - 4);
            } else {
                mov(ecx, esi);
                mov(edx, esi);
                shr(ecx, kPageBits - 4);
                shr(edx, kTlbFoldBits - 4);
            }
            xor_(ecx, edx);
            and_(ecx, (kTlbSize - 1) << 4);
            mov(dword[rip + memo], ecx);
            add(rcx, qword[rbx + field(&cache)]);
            mov(edx, esi);
            and_(edx, 0xFFFFF000u | (size - 1));
            cmp(edx, dword[rcx + offsetof(TlbEntry, tag)]);
            jne(miss, T_NEAR);
            jmp(found, T_NEAR);
        });
    }

    // The accesses of words from esi up, `access` making word i's: at the
    // host address it is given when the words are word-aligned on one page
    // that the translation cache holds, which one lookup tells; otherwise,
    // given none, with esi at the word, as a single access does, on a path
    // out of line. That path is written once the block is, so `access` holds
    // what it needs by value. Neither changes which host register holds
    // what; both leave esi and eax changed.
    template <typename Access>
    void transferWords(TlbEntry* const& cache, unsigned words, Access access)
    {
        if (words == 1) {
            access(0, nullptr);
            return;
        }
        Xbyak::Label& wordByWord = label();
        Xbyak::Label& done = label();
        mov(edx, esi);
        and_(edx, static_cast<uint32_t>(kPage - 1));
        cmp(edx, static_cast<uint32_t>(kPage - 4 * words));
        ja(wordByWord, T_NEAR);
        lookUp(cache, 4, wordByWord);
        for (unsigned i = 0; i < words; ++i) {
            const Xbyak::Address at = dword[rcx + rsi + static_cast<int32_t>(4 * i)];
            access(i, &at);
        }
        L(done);
        outOfLine([this, words, access, &wordByWord, &done]() {
            L(wordByWord);
            for (unsigned i = 0; i < words; ++i) {
                if (i) add(esi, 4);
                access(i, nullptr);
            }
            jmp(done, T_NEAR);
        });
    }

    // The base register after the access: rn + imm.
    void writeBack(const Op& op)
    {
        mov(ecx, reg(op.rn));
        add(ecx, op.imm);
        set(op.rn, ecx);
    }

    void loadOp(const Op& op, unsigned size, bool isSigned, Addressing addressing = Immediate)
    {
        effectiveAddress(op, addressing);
        const bool writesBack = addressing == Post || addressing == Pre;
        const Xbyak::Reg32 value = pinned(op.rd) && !(writesBack && op.rd == op.rn) ? holder(held_[op.rd]) : eax;
        load(op, size, kData, isSigned, value);
        if (writesBack) writeBackAt(op, addressing);
        written(op.rd, value);
    }

    void storeOp(const Op& op, unsigned size, Addressing addressing = Immediate)
    {
        effectiveAddress(op, addressing);
        mov(eax, reg(op.rd));
        store(op, size, kData);
        if (addressing == Post || addressing == Pre) writeBackAt(op, addressing);
        codeChangedExit(op);
    }

    // eax: the `size` bytes at the address in esi, zero-extended; a failing
    // read leaves the block as a fault of `op`. Keeps esi.
    // The value goes to `into` rather than eax, sign-extended when
    // `isSigned`: a pinned destination's holder (an XMM holder for a word),
    // which a failing read leaves as it was.
    void load(const Op& op, unsigned size, unsigned kind, bool isSigned = false,
              const Xbyak::Reg& into = Xbyak::util::eax)
    {
        const bool toFp = into.isXMM();
        const Xbyak::Reg32 value(toFp ? eax.getIdx() : into.getIdx());
        const Xbyak::Xmm fpValue(into.getIdx());
        Xbyak::Label& miss = label();
        Xbyak::Label done;
        lookUp(engine_.tlbRead, size, miss);
        switch (size) {
        case 1: isSigned ? movsx(value, byte[rcx + rsi]) : movzx(value, byte[rcx + rsi]); break;
        case 2: isSigned ? movsx(value, word[rcx + rsi]) : movzx(value, word[rcx + rsi]); break;
        default:
            if (toFp) movss(fpValue, dword[rcx + rsi]);
            else mov(value, dword[rcx + rsi]);
            break;
        }
        L(done);
        outOfLine([this, &op, size, kind, isSigned, toFp, value, fpValue, &miss, done]() mutable {
            L(miss);
            writeStale();
            saveHolders();
            mov(rdi, rbx);
            mov(edx, size);
            mov(ecx, kind);
            passPosition(op, r8);
            mov(rax, reinterpret_cast<uint64_t>(&slowLoad));
            call(rax);
            restoreHolders();
            bt(rax, 32);
            jc(exitFor(op, TranslatedExit::Fault), T_NEAR);
            if (toFp) movd(fpValue, eax);
            else if (isSigned && size == 1) movsx(value, al);
            else if (isSigned && size == 2) movsx(value, ax);
            else if (value.getIdx() != eax.getIdx()) mov(value, eax);
            jmp(done, T_NEAR);
        });
    }
    // Stores the low `size` bytes of eax at the address in esi; a failing
    // write leaves the block as a fault of `op`. Keeps esi.
    void store(const Op& op, unsigned size, unsigned kind)
    {
        Xbyak::Label& miss = label();
        Xbyak::Label done;
        if (size == 1) movzx(eax, al);
        if (size == 2) movzx(eax, ax);
        lookUp(engine_.tlbWrite, size, miss);
        switch (size) {
        case 1: mov(byte[rcx + rsi], al); break;
        case 2: mov(word[rcx + rsi], ax); break;
        default: mov(dword[rcx + rsi], eax); break;
        }
        L(done);
        outOfLine([this, &op, size, kind, &miss, done]() mutable {
            L(miss);
            writeStale();
            saveHolders();
            mov(rdi, rbx);
            mov(edx, size);
            mov(ecx, eax);
            mov(r8d, kind);
            passPosition(op, r9);
            mov(rax, reinterpret_cast<uint64_t>(&slowStore));
            call(rax);
            restoreHolders();
            test(al, al);
            jz(exitFor(op, TranslatedExit::Fault), T_NEAR);
            jmp(done, T_NEAR);
        });
    }
    // A store that rewrote decoded code leaves the block after it.
    void codeChangedExit(const Op& op)
    {
        fpQuickKnown_ = false;
        cmp(byte[rbx + field(&engine_.codeChanged)], 0);
        jne(exitFor(op, TranslatedExit::CodeChanged), T_NEAR);
    }
    // A store below the stack limit: the UsageFault, with SP as it was.
    void stackLimitCheck(const Op& op, const Xbyak::Reg32& address)
    {
        Xbyak::Label fine;
        cmp(address, u32(engine_.spLimit));
        jae(fine, T_NEAR);
        stackLimitExit(op);
        L(fine);
    }
    // Leaves the block as the stack-limit fault of `op`, on a path that the
    // block's own path jumps past.
    void stackLimitExit(const Op& op)
    {
        const Stale stale = stale_;
        mov(rdi, rbx);
        callHelper(reinterpret_cast<const void*>(&stackLimitFault));
        jmp(exitFor(op, TranslatedExit::Fault), T_NEAR);
        stale_ = stale;
    }

    // Two words at rn (+ imm when indexed), rn + imm written back. The
    // first loaded word lands in the exit record, the second in eax.
    void dualOp(const Op& op, bool isLoad)
    {
        mov(esi, reg(op.rn));
        if (op.imm2 & 1) add(esi, op.imm);
        if (!isLoad && op.rn == 13 && (op.imm2 & 2)) {
            mov(ecx, reg(13));
            add(ecx, op.imm);
            stackLimitCheck(op, ecx);
        }
        transferWords(isLoad ? engine_.tlbRead : engine_.tlbWrite, 2,
                      [this, &op, isLoad](unsigned i, const Xbyak::Address* at) {
                          if (isLoad) {
                              if (at) mov(eax, *at);
                              else load(op, 4, kAligned);
                              if (i == 0) mov(loaded(0), eax);
                          } else {
                              valueOf(i == 0 ? op.rd : op.ra);
                              if (at) mov(*at, eax);
                              else store(op, 4, kAligned);
                          }
                      });
        if (op.imm2 & 2) writeBack(op);
        if (isLoad) {
            mov(ecx, loaded(0));
            set(op.rd, ecx);
            set(op.ra, eax);
        } else {
            codeChangedExit(op);
        }
    }

    // LDM and STM (PUSH and POP without the PC): rn counts up, or down
    // (imm2 bit 0); written back (bit 1). Loads land in the exit record
    // first, so that a faulting read changes no register.
    void multipleOp(const Op& op, bool isLoad)
    {
        const uint32_t list = op.imm, bytes = 4 * static_cast<uint32_t>(__builtin_popcount(list));
        const bool down = op.imm2 & 1, back = op.imm2 & 2;
        mov(esi, reg(op.rn));
        if (down) sub(esi, bytes);
        if (!isLoad && op.rn == 13 && down && back) stackLimitCheck(op, esi);
        std::array<unsigned, 16> registers{};
        unsigned count = 0;
        for (uint32_t pending = list; pending; pending &= pending - 1)
            registers[count++] = static_cast<unsigned>(__builtin_ctz(pending));
        if (count) {
            transferWords(isLoad ? engine_.tlbRead : engine_.tlbWrite, count,
                          [this, &op, isLoad, registers](unsigned i, const Xbyak::Address* at) {
                              if (isLoad) {
                                  if (at) mov(eax, *at);
                                  else load(op, 4, kAligned);
                                  mov(loaded(registers[i]), eax);
                              } else {
                                  valueOf(registers[i]);
                                  if (at) mov(*at, eax);
                                  else store(op, 4, kAligned);
                              }
                          });
        }
        if (back) {
            mov(ecx, reg(op.rn));
            if (down) sub(ecx, bytes);
            else add(ecx, bytes);
            set(op.rn, ecx);
        }
        if (isLoad) {
            for (uint32_t pending = list & 0x7FFF; pending; pending &= pending - 1) {
                const unsigned n = static_cast<unsigned>(__builtin_ctz(pending));
                mov(eax, loaded(n));
                set(n, eax);
            }
            if (list & 0x8000) {
                mov(eax, loaded(15));
                indirectBranch(Interworking);
            }
        } else {
            codeChangedExit(op);
        }
    }

    // LSL, LSR, ASR and ROR by the bottom byte of rm, in the host's 64-bit
    // registers, where a shift by up to 33 leaves the last bit shifted out
    // in reach: a shift by 33 or more gives what one by 33 does (by 32 for
    // ASR), and a shift by 0 leaves the carry alone.
    void shiftByRegister(const Op& op)
    {
        const unsigned kind = op.imm2 & 3;
        const bool flags = op.imm2 & ALU_S;
        Xbyak::Label unshifted;
        mov(ecx, reg(op.rm));
        movzx(ecx, cl);
        mov(eax, reg(op.rn));
        if (flags) {
            test(ecx, ecx);
            jz(unshifted, T_NEAR);
        }
        if (kind == SHIFT_ASR) movsxd(rax, eax);
        if (kind != SHIFT_ROR) {
            mov(edx, kind == SHIFT_ASR ? 32 : 33);
            cmp(ecx, edx);
            cmova(ecx, edx);
        }
        switch (kind) {
        case SHIFT_LSL:
            shl(rax, cl);
            if (flags) {
                mov(rdx, rax);
                shr(rdx, 32);
                and_(edx, 1);
            }
            break;
        case SHIFT_LSR: case SHIFT_ASR:
            // By one less first, so that the carry is bit 0.
            if (flags) {
                dec(ecx);
                kind == SHIFT_LSR ? shr(rax, cl) : sar(rax, cl);
                mov(edx, eax);
                and_(edx, 1);
                kind == SHIFT_LSR ? shr(rax, 1) : sar(rax, 1);
            } else {
                kind == SHIFT_LSR ? shr(rax, cl) : sar(rax, cl);
            }
            break;
        default:
            ror(eax, cl);
            if (flags) {
                mov(edx, eax);
                shr(edx, 31);
            }
            break;
        }
        if (flags) {
            setCarryFrom(edx);
            L(unshifted);
            setFlagsFrom(eax);
        }
        set(op.rd, eax);
    }

    // UDIV and SDIV, with the architecture's answers where the host's
    // instruction would trap: a divisor of 0 gives 0 unless CCR.DIV_0_TRP
    // makes it a fault, and INT32_MIN / -1 gives INT32_MIN.
    void divide(const Op& op)
    {
        Xbyak::Label& byZero = label();
        Xbyak::Label& byMinusOne = label();
        Xbyak::Label done;
        mov(ecx, reg(op.rm));
        mov(eax, reg(op.rn));
        test(ecx, ecx);
        jz(byZero, T_NEAR);
        if (op.id == OP_UDIV) {
            xor_(edx, edx);
            div(ecx);
        } else {
            cmp(ecx, -1);
            je(byMinusOne, T_NEAR);
            cdq();
            idiv(ecx);
        }
        L(done);
        outOfLine([this, &op, &byZero, &byMinusOne, done]() mutable {
            L(byZero);
            mov(rdi, rbx);
            callOutOfLine(reinterpret_cast<const void*>(&divideByZero));
            test(al, al);
            jnz(exitFor(op, TranslatedExit::Fault), T_NEAR);
            xor_(eax, eax);
            jmp(done, T_NEAR);
            if (op.id == OP_UDIV) return;
            L(byMinusOne);
            neg(eax);
            jmp(done, T_NEAR);
        });
        set(op.rd, eax);
    }

    // TBB and TBH: a branch forward by twice the byte or halfword at
    // rn + rm (rm doubled for halfwords), dispatched as other branches to a
    // computed address are.
    void tableBranch(const Op& op)
    {
        mov(esi, reg(op.rn));
        const Xbyak::Reg64 index = reg(op.rm).cvt64();
        lea(esi, ptr[rsi + index * (op.id == OP_TBH ? 2 : 1)]);
        load(op, op.id == OP_TBH ? 2 : 1, kData);
        lea(eax, ptr[rax * 2 + static_cast<int32_t>(op.pc + 4)]);
        indirectBranch(Plain);
    }

    // LDR PC: a word at rn plus or minus an offset (an immediate, or rm
    // shifted left by imm), before or after indexing, rn written back or not.
    void loadPc(const Op& op)
    {
        const uint32_t flags = op.imm2;
        mov(esi, reg(op.rn));
        if (flags & LS_INDEX) applyOffset(op, esi);
        load(op, 4, kData);
        if (flags & LS_WBACK) {
            if (!(flags & LS_INDEX)) applyOffset(op, esi);
            set(op.rn, esi);
        }
        indirectBranch(Interworking);
    }
    // `address` plus or minus the offset of an LDR PC. Keeps eax.
    void applyOffset(const Op& op, const Xbyak::Reg32& address)
    {
        if (op.imm2 & LS_REGISTER) {
            mov(ecx, reg(op.rm));
            if (op.imm) shl(ecx, static_cast<uint8_t>(op.imm));
            if (op.imm2 & LS_ADD) add(address, ecx);
            else sub(address, ecx);
        } else if (op.imm) {
            if (op.imm2 & LS_ADD) add(address, op.imm);
            else sub(address, op.imm);
        }
    }

    // How a branch to a register's or a loaded value treats it: as an
    // interworking branch, which may be an exception or function return;
    // as BLX, whose target must have the Thumb bit; or with bit 0 dropped.
    enum IndirectKind { Interworking, Exchange, Plain };

    // Leaves the block for the address in eax: straight into the successor's
    // host code when the engine's jump cache names it, the way the
    // interpreter finds it, and the chain may go on; otherwise back to the
    // executor, which finds it or leaves for the outer loop. What the
    // interpreter would take as special leaves with the value for the
    // executor to judge.
    void indirectBranch(IndirectKind kind)
    {
        Xbyak::Label special, unchained;
        // Every way out reads the registers in memory.
        writeStale();
        if (kind == Plain) {
            and_(eax, ~1u);
        } else {
            test(al, 1);
            jz(special, T_NEAR);
            // The exception and function return values all lie at 0xFE000000 and up.
            if (kind == Interworking) {
                cmp(eax, 0xFE000000u);
                jae(special, T_NEAR);
            }
            dec(eax);
        }
        mov(edx, eax);
        mov(dword[rbp + offsetof(TranslatedExit, next)], edx);
        static_assert(Impl::kJumpCacheSize == 1 << 16, "the lookup takes the index from bits 16:1");
        shr(eax, 1);
        movzx(eax, ax);
        mov(rcx, reinterpret_cast<uint64_t>(engine_.jumpCache.data()));
        mov(rax, qword[rcx + rax * 8]);
        test(rax, rax);
        jz(unchained, T_NEAR);
        // The key of a block entered outside an IT block is its address alone.
        cmp(qword[rax + offsetof(Block, key)], rdx);
        jne(unchained, T_NEAR);
        movzx(ecx, byte[rax + offsetof(Block, enterMask)]);
        test(byte[rbx + field(&engine_.chainMask)], cl);
        jz(unchained, T_NEAR);
        enterChained(unchained);
        L(unchained);
        mov(dword[rbp + offsetof(TranslatedExit, slot)], -1);
        xor_(eax, eax);
        jmp(leave_, T_NEAR);
        if (kind == Plain) return;
        L(special);
        mov(dword[rbp + offsetof(TranslatedExit, next)], eax);
        mov(eax, kind == Interworking ? TranslatedExit::Interworking : TranslatedExit::InvalidState);
        jmp(leave_, T_NEAR);
    }

    // Single FP registers to and from memory, inline while FP needs no
    // checks (fpQuick), with the interpreter's slow path on a miss;
    // otherwise the engine's exact path.
    void fpTransfer(const Op& op, bool isLoad, bool post)
    {
        Xbyak::Label exact;
        // Loaded into its host register on every path, the exact one too.
        const Xbyak::Reg32 base = reg(op.rn);
        quickOr(exact);
        mov(esi, base);
        if (!post && op.imm) add(esi, op.imm);
        if (isLoad && fpHeld(op.rd)) {
            load(op, 4, kAligned, false, fpHolder(op.rd));
            stale_.fp |= 1u << op.rd;
        } else if (isLoad) {
            load(op, 4, kAligned);
            setFp(op.rd, eax);
        } else {
            fpBits(op.rd);
            store(op, 4, kAligned);
        }
        if (post) add(esi, op.imm);
        endFpTransfer(op, isLoad, post, base, esi, exact);
    }
    // The end of an inline FP transfer: rn becomes `written` when the
    // transfer writes it back, a store that rewrote code leaves the block,
    // and the engine's path, from `exact`, joins here.
    void endFpTransfer(const Op& op, bool isLoad, bool writesBack, const Xbyak::Reg32& base,
                       const Xbyak::Reg32& written, Xbyak::Label exact)
    {
        Xbyak::Label done;
        if (writesBack) {
            if (pinned(op.rn)) {
                mov(base, written);
                stale_.core |= 1u << op.rn;
            } else {
                mov(guest(op.rn), written);
            }
        }
        if (!isLoad) codeChangedExit(op);
        L(done);
        // Written back in memory only where no holder is pinned to it: read it from there next time.
        if (writesBack && !pinned(op.rn)) forget(op.rn);
        fpQuickKnown_ = isLoad;
        outOfLine([this, &op, writesBack, base, exact, done]() mutable {
            L(exact);
            fpCall(op, true);
            if (writesBack && pinned(op.rn)) mov(base, guest(op.rn));
            jmp(done, T_NEAR);
        });
    }
    // VLDM and VSTM of up to sixteen registers (pushes and pops of FP
    // registers, copies of a few): inline while FP needs no checks, as
    // fpTransfer, a push below the stack limit a fault before any store.
    // The engine takes longer lists.
    static bool inlineFpList(const Op& op)
    {
        return op.imm >= 1 && op.imm <= 16 && op.rn != 15;
    }
    void fpMultiple(const Op& op)
    {
        if (!inlineFpList(op)) return fpCall(op);
        const bool isLoad = op.imm2 & 1, down = op.imm2 & 2, back = op.imm2 & 4;
        const uint32_t bytes = 4 * op.imm;
        Xbyak::Label exact;
        // Loaded into its host register on every path, the exact one too.
        const Xbyak::Reg32 base = reg(op.rn);
        quickOr(exact);
        if (op.rn == 13 && down && back) {
            mov(ecx, base);
            sub(ecx, bytes);
            stackLimitCheck(op, ecx);
        }
        mov(esi, base);
        if (down) sub(esi, bytes);
        // Loads land in the exit record first: a faulting read changes no register.
        transferWords(isLoad ? engine_.tlbRead : engine_.tlbWrite, op.imm,
                      [this, &op, isLoad](unsigned i, const Xbyak::Address* at) {
                          if (isLoad) {
                              if (at) mov(eax, *at);
                              else load(op, 4, kAligned);
                              mov(loaded(i), eax);
                          } else {
                              fpBits(op.rd + i);
                              if (at) mov(*at, eax);
                              else store(op, 4, kAligned);
                          }
                      });
        if (isLoad) {
            for (unsigned i = 0; i < op.imm; ++i) {
                mov(eax, loaded(i));
                setFp(op.rd + i, eax);
            }
        }
        if (back) {
            mov(ecx, base);
            if (down) sub(ecx, bytes);
            else add(ecx, bytes);
        }
        endFpTransfer(op, isLoad, back, base, ecx, exact);
    }
    // VLDR and VSTR of a D register: its two words in turn, inline while FP
    // needs no checks, as the engine moves them (a load whose second word
    // faults has written the first).
    void fpDouble(const Op& op)
    {
        const bool isLoad = op.imm2 & VLDST_LOAD;
        Xbyak::Label exact;
        const Xbyak::Reg32 base = reg(op.rn);
        quickOr(exact);
        mov(esi, base);
        if (op.imm) add(esi, op.imm);
        for (unsigned i = 0; i < 2; ++i) {
            if (i) add(esi, 4);
            if (isLoad) {
                load(op, 4, kAligned);
                setFp(op.rd + i, eax);
            } else {
                fpBits(op.rd + i);
                store(op, 4, kAligned);
            }
        }
        endFpTransfer(op, isLoad, false, base, esi, exact);
    }
    // VMRS of FPSCR to a core register, or of its flags to the APSR's, which
    // then are explicit ones: inline while FP needs no checks.
    void fpStatusMove(const Op& op)
    {
        Xbyak::Label exact;
        const bool toFlags = op.rd == 15;
        quickOr(exact);
        mov(eax, u32(engine_.fpscr));
        if (toFlags) {
            mov(ecx, eax);
            and_(ecx, 0x80000000u);
            mov(u32(engine_.nf), ecx);
            mov(ecx, eax);
            shr(ecx, 30);
            and_(ecx, 1);
            xor_(ecx, 1);
            mov(u32(engine_.zf), ecx);
            mov(ecx, eax);
            shr(ecx, 29);
            and_(ecx, 1);
            mov(u32(engine_.cf), ecx);
            shr(eax, 28);
            and_(eax, 1);
            mov(u32(engine_.vf), eax);
            mov(byte[rbx + field(&engine_.flagKind)], Impl::kExplicit);
        } else {
            set(op.rd, eax);
        }
        Xbyak::Label done;
        L(done);
        fpQuickKnown_ = true;
        // The exact path writes the core register in memory.
        const bool toPinned = !toFlags && pinned(op.rd);
        if (!toFlags && !toPinned) forget(op.rd);
        outOfLine([this, &op, exact, done, toPinned]() mutable {
            L(exact);
            fpCall(op, true);
            if (toPinned) mov(holder(held_[op.rd]), guest(op.rd));
            jmp(done, T_NEAR);
        });
    }
    // VMOV between core and FP registers and between FP registers, inline
    // while FP needs no checks; the engine does the other forms.
    void fpMove(const Op& op)
    {
        if (op.imm2 != 0 && op.imm2 != 1 && op.imm2 != 4 && op.imm2 != 5) return fpCall(op);
        Xbyak::Label exact, done;
        const Xbyak::Reg32 source = op.imm2 == 0 ? reg(op.rn) : eax;
        quickOr(exact);
        switch (op.imm2) {
        case 0: setFp(op.rd, source); break;
        case 1:
            fpBits(op.rn);
            if (pinned(op.rd)) set(op.rd, eax);
            else mov(guest(op.rd), eax);
            break;
        case 4:
            mov(eax, op.imm);
            setFp(op.rd, eax);
            break;
        default:
            fpBits(op.rm);
            setFp(op.rd, eax);
            break;
        }
        L(done);
        const bool toPinned = op.imm2 == 1 && pinned(op.rd);
        if (op.imm2 == 1 && !toPinned) forget(op.rd);
        fpQuickKnown_ = true;
        outOfLine([this, &op, exact, done, toPinned]() mutable {
            L(exact);
            fpCall(op, true);
            if (toPinned) mov(holder(held_[op.rd]), guest(op.rd));
            jmp(done, T_NEAR);
        });
    }
    // VNEG and VABS: the sign bit alone, inline while FP needs no checks.
    void fpSign(const Op& op)
    {
        Xbyak::Label exact;
        quickOr(exact);
        fpBits(op.rm);
        if (op.imm2 == FP_VNEG) xor_(eax, 0x80000000u);
        else and_(eax, 0x7FFFFFFFu);
        setFp(op.rd, eax);
        exactPathAfter(op, exact);
    }
    // VADD, VSUB, VMUL, VNMUL and VFMA on the host's unit in the case that
    // needs nothing else: round to nearest without flush-to-zero, inexact
    // already raised (it is sticky) and a result safely normal, which no NaN
    // or infinite operand gives, so that nothing else can have been raised
    // and both units round the one exact result alike; the engine's paths
    // take everything else.
    void fpArithmetic(const Op& op)
    {
        if (op.id == OP_VFMA && !quick::kHostHasFused) return fpCall(op);
        Xbyak::Label engine;
        quickOr(engine);
        mov(eax, u32(engine_.fpscr));
        and_(eax, quick::kRoundingAndFlush | quick::kIxc);
        cmp(eax, quick::kIxc);
        jne(engine, T_NEAR);
        // xmm0: the result, left in the destination only once it is known good.
        const Xbyak::Xmm second = fpValue(op.rm, xmm2);
        if (op.id == OP_VFMA) {
            const Xbyak::Xmm first = fpValue(op.rn, xmm1);
            fpCopy(xmm0, op.rd);
            vfmadd231ss(xmm0, first, second);
        } else {
            fpCopy(xmm0, op.rn);
            switch (op.id) {
            case OP_VADD: addss(xmm0, second); break;
            case OP_VSUB: subss(xmm0, second); break;
            default: mulss(xmm0, second); break;
            }
        }
        // Exponents 2 to 254, no rounding near the tiny range: the exponent,
        // shifted to the top byte past the sign, less 2 lies below 253.
        movd(eax, xmm0);
        lea(ecx, ptr[rax + rax - 0x02000000]);
        cmp(ecx, 0xFD000000);
        jae(engine, T_NEAR);
        if (op.id == OP_FP) { // VNMUL
            xor_(eax, 0x80000000u);
            setFp(op.rd, eax);
        } else if (fpHeld(op.rd)) {
            movaps(fpHolder(op.rd), xmm0);
            stale_.fp |= 1u << op.rd;
        } else {
            mov(u32(engine_.s[op.rd]), eax);
        }
        exactPathAfter(op, engine);
    }
    // Ends an FP instruction's inline path: the jumps to `exact` take the
    // engine's exact path out of line and come back here, where FP needs
    // no checks either way.
    void exactPathAfter(const Op& op, Xbyak::Label& exact)
    {
        Xbyak::Label done;
        L(done);
        fpQuickKnown_ = true;
        outOfLine([this, &op, exact, done]() mutable {
            L(exact);
            fpCall(op, true);
            jmp(done, T_NEAR);
        });
    }
    // Jumps to `exact` unless FP needs no checks (fpQuick). Not tested
    // again after an FP operation of the block has run, which leaves it set
    // or leaves the block, until something may have cleared it: a store
    // (the FP controls live in the SCS) or lazy FP state preservation.
    void quickOr(Xbyak::Label& exact)
    {
        if (fpQuickKnown_) return;
        cmp(byte[rbx + field(&engine_.fpQuick)], 0);
        je(exact, T_NEAR);
    }

    // The FP instruction through the engine, leaving the block as it says.
    void fpCall(const Op& op, bool outOfLine = false)
    {
        mov(rdi, rbx);
        passPosition(op, rdx);
        mov(rsi, rax);
        if (outOfLine) callOutOfLine(reinterpret_cast<const void*>(&fpInstruction));
        else callHelper(reinterpret_cast<const void*>(&fpInstruction));
        cmp(eax, TranslatedExit::Fault);
        je(exitFor(op, TranslatedExit::Fault), T_NEAR);
        cmp(eax, TranslatedExit::CodeChanged);
        je(exitFor(op, TranslatedExit::CodeChanged), T_NEAR);
        if (!outOfLine) {
            const bool stores = op.id == OP_VLDM && !(op.imm2 & 1);
            fpQuickKnown_ = !stores && !(op.id == OP_FP && op.imm2 == FP_VLSTM_VLLDM);
        }
    }

    void operation(const Op& op, size_t at)
    {
        switch (op.id) {
        case OP_CONDSKIP:
            conditionToAl(op.imm);
            // Holders filled on the skipped instruction's path are not filled on the other.
            forgetAll();
            test(al, al);
            jz(labels_[at + 2], T_NEAR);
            skipTargets_[at + 2] = true;
            skipStale_[at + 2].core |= stale_.core;
            skipStale_[at + 2].fp |= stale_.fp;
            break;
        case OP_SETPC: set(15, op.imm); break;
        case OP_SAVESP:
            mov(eax, reg(13));
            mov(dword[rbp + offsetof(TranslatedExit, stackPointer)], eax);
            break;
        case OP_SPCHECK: {
            Xbyak::Label fine;
            mov(eax, reg(13));
            cmp(eax, u32(engine_.spLimit));
            jae(fine, T_NEAR);
            // On the way out only: the holders stay as they are. The others
            // go to memory first, and SP as it was over them.
            const Stale stale = stale_;
            writeStale();
            stale_ = Stale{};
            mov(ecx, dword[rbp + offsetof(TranslatedExit, stackPointer)]);
            mov(guest(13), ecx);
            stackLimitExit(op);
            stale_ = stale;
            L(fine);
            break;
        }
        case OP_END: branch(op.imm, 0); break;
        case OP_NOP: break;

        case OP_MOV_IMM: set(op.rd, op.imm); break;
        case OP_MOVS_IMM:
            mov(eax, op.imm);
            setFlagsFrom(eax);
            set(op.rd, eax);
            break;
        case OP_MOV_REG: set(op.rd, reg(op.rm)); break;
        case OP_MOVS_REG: {
            const Xbyak::Reg32 d = into(op.rd, op.rm);
            setFlagsFrom(d);
            written(op.rd, d);
            break;
        }
        case OP_MOVT:
            mov(eax, reg(op.rd));
            and_(eax, 0xFFFF);
            or_(eax, op.imm << 16);
            set(op.rd, eax);
            break;

        case OP_ADD_IMM: case OP_SUB_IMM: case OP_AND_IMM: case OP_ORR_IMM: case OP_EOR_IMM: {
            const Xbyak::Reg32 d = into(op.rd, op.rn);
            switch (op.id) {
            case OP_ADD_IMM: add(d, op.imm); break;
            case OP_SUB_IMM: sub(d, op.imm); break;
            case OP_AND_IMM: and_(d, op.imm); break;
            case OP_ORR_IMM: or_(d, op.imm); break;
            default: xor_(d, op.imm); break;
            }
            written(op.rd, d);
            break;
        }
        case OP_ADDS_IMM: case OP_SUBS_IMM: case OP_CMP_IMM: case OP_CMN_IMM: {
            const bool isAdd = op.id == OP_ADDS_IMM || op.id == OP_CMN_IMM;
            const bool writes = op.id == OP_ADDS_IMM || op.id == OP_SUBS_IMM;
            const Xbyak::Reg32 d = writes ? into(op.rd, op.rn) : eax;
            if (!writes) mov(eax, reg(op.rn));
            setOperands(d, op.imm, isAdd ? Impl::kAdd : Impl::kSub);
            if (isAdd) add(d, op.imm);
            else sub(d, op.imm);
            setFlagsFrom(d);
            if (writes) written(op.rd, d);
            break;
        }
        case OP_ADDS_REG: case OP_SUBS_REG: case OP_CMP_REG: case OP_CMN_REG:
            mov(ecx, reg(op.rn));
            mov(edx, reg(op.rm));
            arithmetic(op, op.id == OP_ADDS_REG || op.id == OP_CMN_REG, op.id == OP_ADDS_REG || op.id == OP_SUBS_REG);
            break;
        case OP_RSBS_IMM:
            mov(ecx, op.imm);
            mov(edx, reg(op.rn));
            arithmetic(op, false, true);
            break;
        case OP_ADD_REG: case OP_SUB_REG: case OP_AND_REG: case OP_ANDS_REG: case OP_ORR_REG: case OP_ORRS_REG:
        case OP_EOR_REG: case OP_EORS_REG: case OP_BIC_REG: case OP_BICS_REG: case OP_TST_REG: {
            const bool writes = op.id != OP_TST_REG;
            const Xbyak::Reg32 d = writes ? into(op.rd, op.rn, op.rm) : eax;
            if (!writes) mov(eax, reg(op.rn));
            const Xbyak::Reg32 m = reg(op.rm);
            bool flags = false;
            switch (op.id) {
            case OP_ADD_REG: add(d, m); break;
            case OP_SUB_REG: sub(d, m); break;
            case OP_ANDS_REG: case OP_TST_REG: flags = true; [[fallthrough]];
            case OP_AND_REG: and_(d, m); break;
            case OP_ORRS_REG: flags = true; [[fallthrough]];
            case OP_ORR_REG: or_(d, m); break;
            case OP_EORS_REG: flags = true; [[fallthrough]];
            case OP_EOR_REG: xor_(d, m); break;
            case OP_BICS_REG: flags = true; [[fallthrough]];
            default: mov(ecx, m), not_(ecx), and_(d, ecx); break;
            }
            if (flags) setFlagsFrom(d);
            if (writes) written(op.rd, d);
            break;
        }
        case OP_MVNS_REG:
            mov(eax, reg(op.rm));
            not_(eax);
            setFlagsFrom(eax);
            set(op.rd, eax);
            break;
        case OP_LSL_IMM: case OP_LSR_IMM: case OP_ASR_IMM: case OP_LSLS_IMM: case OP_LSRS_IMM: case OP_ASRS_IMM: {
            const bool left = op.id == OP_LSL_IMM || op.id == OP_LSLS_IMM;
            const bool logical = op.id == OP_LSR_IMM || op.id == OP_LSRS_IMM;
            const bool flags = op.id == OP_LSLS_IMM || op.id == OP_LSRS_IMM || op.id == OP_ASRS_IMM;
            if (flags) {
                // The carry is the last bit shifted out (the forms with flags shift by 1 to 32).
                mov(edx, reg(op.rm));
                shr(edx, static_cast<uint8_t>(left ? 32 - op.imm : op.imm - 1));
                and_(edx, 1);
                setCarryFrom(edx);
            }
            const Xbyak::Reg32 d = into(op.rd, op.rm);
            if (left) {
                if (op.imm) shl(d, static_cast<uint8_t>(op.imm));
            } else if (logical) {
                if (op.imm == 32) xor_(d, d);
                else if (op.imm) shr(d, static_cast<uint8_t>(op.imm));
            } else if (op.imm) {
                sar(d, static_cast<uint8_t>(op.imm == 32 ? 31 : op.imm));
            }
            if (flags) setFlagsFrom(d);
            written(op.rd, d);
            break;
        }
        case OP_ALU:
            if (!inlineAlu(op)) {
                mov(rdi, rbx);
                mov(rsi, reinterpret_cast<uint64_t>(&op));
                callHelper(reinterpret_cast<const void*>(&aluGeneric));
            }
            break;
        case OP_MLA:
            if (pinned(op.rd) && op.rd == op.ra) { // an accumulation in place
                mov(eax, reg(op.rn));
                imul(eax, reg(op.rm));
                add(holder(held_[op.rd]), eax);
                written(op.rd, holder(held_[op.rd]));
                break;
            }
            [[fallthrough]];
        case OP_MUL: case OP_MULS: case OP_MLS:
            mov(eax, reg(op.rn));
            imul(eax, reg(op.rm));
            if (op.id == OP_MLA) {
                add(eax, reg(op.ra));
            } else if (op.id == OP_MLS) {
                mov(ecx, reg(op.ra));
                sub(ecx, eax);
                mov(eax, ecx);
            }
            if (op.id == OP_MULS) setFlagsFrom(eax);
            set(op.rd, eax);
            break;
        case OP_UMULL: case OP_SMULL:
            mov(eax, reg(op.rn));
            if (op.id == OP_UMULL) mul(reg(op.rm));
            else imul(reg(op.rm));
            set(op.rd, eax);
            set(op.ra, edx);
            break;
        case OP_CLZ: {
            Xbyak::Label done;
            mov(ecx, reg(op.rm));
            mov(eax, 32);
            test(ecx, ecx);
            jz(done, T_NEAR);
            bsr(eax, ecx);
            xor_(eax, 31);
            L(done);
            set(op.rd, eax);
            break;
        }

        case OP_LDR_IMM: loadOp(op, 4, false); break;
        case OP_LDRB_IMM: loadOp(op, 1, false); break;
        case OP_LDRH_IMM: loadOp(op, 2, false); break;
        case OP_LDRSB_IMM: loadOp(op, 1, true); break;
        case OP_LDRSH_IMM: loadOp(op, 2, true); break;
        case OP_LDR_REG: loadOp(op, 4, false, RegisterOffset); break;
        case OP_LDRB_REG: loadOp(op, 1, false, RegisterOffset); break;
        case OP_LDRH_REG: loadOp(op, 2, false, RegisterOffset); break;
        case OP_LDRSB_REG: loadOp(op, 1, true, RegisterOffset); break;
        case OP_LDRSH_REG: loadOp(op, 2, true, RegisterOffset); break;
        case OP_LDR_POST: loadOp(op, 4, false, Post); break;
        case OP_LDRB_POST: loadOp(op, 1, false, Post); break;
        case OP_LDRH_POST: loadOp(op, 2, false, Post); break;
        case OP_LDR_PREW: loadOp(op, 4, false, Pre); break;
        case OP_LDRB_PREW: loadOp(op, 1, false, Pre); break;
        case OP_LDRH_PREW: loadOp(op, 2, false, Pre); break;
        case OP_STR_IMM: storeOp(op, 4); break;
        case OP_STRB_IMM: storeOp(op, 1); break;
        case OP_STRH_IMM: storeOp(op, 2); break;
        case OP_STR_REG: storeOp(op, 4, RegisterOffset); break;
        case OP_STRB_REG: storeOp(op, 1, RegisterOffset); break;
        case OP_STRH_REG: storeOp(op, 2, RegisterOffset); break;
        case OP_STR_POST: storeOp(op, 4, Post); break;
        case OP_STRB_POST: storeOp(op, 1, Post); break;
        case OP_STRH_POST: storeOp(op, 2, Post); break;
        case OP_STR_PREW: storeOp(op, 4, Pre); break;
        case OP_STRB_PREW: storeOp(op, 1, Pre); break;
        case OP_STRH_PREW: storeOp(op, 2, Pre); break;
        case OP_LDR_LIT: {
            mov(esi, op.imm);
            const Xbyak::Reg32 value = pinned(op.rd) ? holder(held_[op.rd]) : eax;
            load(op, 4, kData, false, value);
            written(op.rd, value);
            break;
        }
        case OP_LDRD: dualOp(op, true); break;
        case OP_STRD: dualOp(op, false); break;
        case OP_LDM: multipleOp(op, true); break;
        case OP_STM: multipleOp(op, false); break;
        case OP_SHIFT_REG: shiftByRegister(op); break;
        case OP_VLDR: fpTransfer(op, true, false); break;
        case OP_VSTR: fpTransfer(op, false, false); break;
        case OP_VLDR_POST: fpTransfer(op, true, true); break;
        case OP_VSTR_POST: fpTransfer(op, false, true); break;
        case OP_VADD: case OP_VSUB: case OP_VMUL: case OP_VFMA: fpArithmetic(op); break;
        case OP_VMOV: fpMove(op); break;
        case OP_VLDM: fpMultiple(op); break;
        case OP_FP:
            if (op.imm2 == FP_VNMUL) fpArithmetic(op);
            else if (op.imm2 == FP_VNEG || op.imm2 == FP_VABS) fpSign(op);
            else fpCall(op);
            break;
        case OP_VLDST: fpDouble(op); break;
        case OP_VMRS: fpStatusMove(op); break;
        case OP_VMLA: case OP_VCMP:
            fpCall(op);
            break;
        case OP_UBFX: {
            const Xbyak::Reg32 d = into(op.rd, op.rn);
            if (op.imm) shr(d, static_cast<uint8_t>(op.imm));
            if (op.imm2 < 32) and_(d, (1u << op.imm2) - 1);
            written(op.rd, d);
            break;
        }
        case OP_SBFX: {
            if (op.imm + op.imm2 > 32) {
                set(op.rd, 0);
                break;
            }
            const Xbyak::Reg32 d = into(op.rd, op.rn);
            if (32 - op.imm - op.imm2) shl(d, static_cast<uint8_t>(32 - op.imm - op.imm2));
            if (32 - op.imm2) sar(d, static_cast<uint8_t>(32 - op.imm2));
            written(op.rd, d);
            break;
        }
        case OP_BFI: {
            const unsigned lsb = op.imm, msb = op.imm2;
            if (msb < lsb) break; // unpredictable: left as it is
            const uint32_t mask = (msb - lsb == 31 ? 0xFFFFFFFFu : (1u << (msb - lsb + 1)) - 1) << lsb;
            if (op.rn != 15) {
                mov(ecx, reg(op.rn));
                if (lsb) shl(ecx, static_cast<uint8_t>(lsb));
                and_(ecx, mask);
            }
            const Xbyak::Reg32 d = into(op.rd, op.rd);
            and_(d, ~mask);
            if (op.rn != 15) or_(d, ecx);
            written(op.rd, d);
            break;
        }
        case OP_EXTEND: {
            mov(ecx, reg(op.rm));
            if (op.imm) ror(ecx, static_cast<uint8_t>(op.imm));
            switch (op.imm2) {
            case 0: movsx(eax, cl); break;
            case 1: movsx(eax, cx); break;
            case 2: movzx(eax, cl); break;
            default: movzx(eax, cx); break;
            }
            if (op.rn != 255) add(eax, reg(op.rn));
            set(op.rd, eax);
            break;
        }
        case OP_REV:
            mov(eax, reg(op.rm));
            switch (op.imm2) {
            case 0: bswap(eax); break;
            case 1: // REV16: the bytes of each halfword
                mov(ecx, eax);
                shl(eax, 8);
                shr(ecx, 8);
                and_(eax, 0xFF00FF00u);
                and_(ecx, 0x00FF00FFu);
                or_(eax, ecx);
                break;
            default: // REVSH
                rol(ax, 8);
                movsx(eax, ax);
                break;
            }
            set(op.rd, eax);
            break;
        case OP_UMLAL: case OP_SMLAL: case OP_UMAAL:
            mov(eax, reg(op.rn));
            if (op.id == OP_SMLAL) imul(reg(op.rm));
            else mul(reg(op.rm));
            add(eax, reg(op.rd));
            if (op.id == OP_UMAAL) {
                adc(edx, 0);
                add(eax, reg(op.ra));
                adc(edx, 0);
            } else {
                adc(edx, reg(op.ra));
            }
            set(op.rd, eax);
            set(op.ra, edx);
            break;
        case OP_UDIV: case OP_SDIV: divide(op); break;

        case OP_B: branch(op.imm, 1); break;
        case OP_BL:
            set(14, (op.pc + 4) | 1);
            branch(op.imm, 1);
            break;
        case OP_BCOND:
            branchOn(op.imm2, op.imm, op.pc + op.size);
            break;
        case OP_CBZ: case OP_CBNZ: {
            Xbyak::Label notTaken;
            cmp(reg(op.rn), 0);
            if (op.id == OP_CBZ) jne(notTaken, T_NEAR);
            else je(notTaken, T_NEAR);
            twoWay(op.imm, op.pc + 2, notTaken);
            break;
        }
        case OP_CMP_BCOND_IMM: case OP_CMP_BCOND_REG:
            compareAndBranch(op);
            break;
        case OP_BX:
            mov(eax, reg(op.rm));
            indirectBranch(Interworking);
            break;
        case OP_BLX:
            mov(eax, reg(op.rm));
            set(14, (op.pc + 2) | 1);
            indirectBranch(Exchange);
            break;
        case OP_WRITEPC:
            mov(eax, reg(op.rm));
            if (op.rn != 255) add(eax, reg(op.rn));
            indirectBranch(Plain);
            break;
        case OP_LOADPC: loadPc(op); break;
        case OP_TBB: case OP_TBH: tableBranch(op); break;
        case OP_ISB: branch(op.pc + 4, 0); break;
        case OP_MRS:
            if (inlineMask(op)) {
                readMask(op);
                break;
            }
            mov(rdi, rbx);
            mov(esi, op.imm);
            callHelper(reinterpret_cast<const void*>(&readSpecial));
            set(op.rd, eax);
            break;
        case OP_MSR: case OP_CPS:
            if (inlineMask(op)) {
                writeMask(op);
                break;
            }
            mov(rdi, rbx);
            mov(rsi, reinterpret_cast<uint64_t>(&op));
            callHelper(reinterpret_cast<const void*>(&writeSpecial));
            fpQuickKnown_ = false; // CONTROL.FPCA may have changed
            break;
        default: break;
        }
    }

    // ecx: the offset of the current security state's bank of special
    // registers from the first.
    void currentBank()
    {
        static_assert(sizeof(Bank) == 32, "the bank is found by a shift");
        movzx(ecx, byte[rbx + field(&engine_.secure)]);
        shl(ecx, 5);
    }
    // A register of the current bank, named by its place in the first, after currentBank().
    Xbyak::Address bankWord(const uint32_t& inFirst) { return dword[rbx + rcx + field(&inFirst)]; }
    const uint32_t& maskOf(unsigned sysm) const
    {
        const Bank& first = engine_.bank[0];
        return sysm == 16 ? first.primask : sysm == 19 ? first.faultmask : first.basepri;
    }
    void readMask(const Op& op)
    {
        currentBank();
        mov(eax, bankWord(maskOf(op.imm)));
        set(op.rd, eax);
    }
    // Written by privileged code only; when an exception is pending, or
    // may be, the engine looks whether the change lets it in.
    void writeMask(const Op& op)
    {
        const bool cps = op.id == OP_CPS;
        Xbyak::Label privileged, done;
        if (!cps) mov(eax, reg(op.rn));
        currentBank();
        cmp(u32(engine_.ipsr), 0);
        jne(privileged, T_NEAR);
        test(bankWord(engine_.bank[0].control), 1);
        jnz(done, T_NEAR);
        L(privileged);
        if (cps) mov(eax, op.imm2 ? 1 : 0);
        else and_(eax, op.imm == 17 ? engine_.priorityMask : 1u);
        mov(bankWord(maskOf(cps ? 16 : op.imm)), eax);
        Xbyak::Label ask;
        cmp(byte[rbx + field(&engine_.pendingStale)], 0);
        jne(ask, T_NEAR);
        cmp(dword[rbx + field(&engine_.pendingCache.exception)], 0);
        jl(done, T_NEAR);
        L(ask);
        mov(rdi, rbx);
        callOutOfLine(reinterpret_cast<const void*>(&masksChanged));
        L(done);
    }

    // al: 1 when condition `cond` holds on the lazy flags, with no call.
    // Clobbers eax, ecx and edx.
    void conditionToAl(uint32_t cond)
    {
        switch (cond) {
        case 0: case 1: // Z: zf is 0
            cmp(u32(engine_.zf), 0);
            if (cond == 0) sete(al);
            else setne(al);
            return;
        case 2: case 3: // C
            carryToAl();
            if (cond == 3) xor_(al, 1);
            return;
        case 4: case 5: // N: bit 31 of nf
            mov(eax, u32(engine_.nf));
            if (cond == 5) not_(eax);
            shr(eax, 31);
            return;
        case 6: case 7: // V
            overflowToDl();
            mov(al, dl);
            if (cond == 7) xor_(al, 1);
            return;
        case 8: case 9: // HI: C set and Z clear
            carryToAl();
            cmp(u32(engine_.zf), 0);
            setne(dl);
            and_(al, dl);
            if (cond == 9) xor_(al, 1);
            return;
        case 10: case 11: case 12: case 13: // LT: N differs from V; GT: Z clear and N equals V
            overflowToDl();
            mov(eax, u32(engine_.nf));
            shr(eax, 31);
            xor_(al, dl);
            if (cond >= 12) {
                xor_(al, 1);
                cmp(u32(engine_.zf), 0);
                setne(dl);
                and_(al, dl);
            }
            if (cond == 10 || cond == 13) xor_(al, 1);
            return;
        default:
            mov(eax, 1);
            return;
        }
    }
    // al: C, or dl: V, from the operands of the last addition or
    // subtraction unless set explicitly; the host's carry (a borrow for a
    // subtraction, which the guest's C inverts) and overflow of the same
    // 32-bit operation are the guest's. Clobbers eax.
    void lazyFlag(bool overflow)
    {
        const Xbyak::Reg8 into = overflow ? dl : al;
        Xbyak::Label notAdd, explicitFlag, done;
        cmp(byte[rbx + field(&engine_.flagKind)], Impl::kAdd);
        jne(notAdd, T_NEAR);
        mov(eax, u32(engine_.fa));
        add(eax, u32(engine_.fb));
        overflow ? seto(into) : setc(into);
        jmp(done, T_NEAR);
        L(notAdd);
        cmp(byte[rbx + field(&engine_.flagKind)], Impl::kSub);
        jne(explicitFlag, T_NEAR);
        mov(eax, u32(engine_.fa));
        cmp(eax, u32(engine_.fb));
        overflow ? seto(into) : setae(into);
        jmp(done, T_NEAR);
        L(explicitFlag);
        cmp(u32(overflow ? engine_.vf : engine_.cf), 0);
        setne(into);
        L(done);
    }
    void carryToAl() { lazyFlag(false); }
    void overflowToDl() { lazyFlag(true); }

    // The generic data-processing forms inline, with their flags; false for
    // the halfword packs, RRX, ADCS and SBCS, and shifts whose carry out
    // takes more than one bit of rm.
    bool inlineAlu(const Op& op)
    {
        const uint32_t form = op.imm2, kind = form & 31;
        const bool flags = form & ALU_S, immediate = form & ALU_IMMEDIATE;
        bool logical = false, withCarry = false;
        switch (kind) {
        case ALU_AND: case ALU_BIC: case ALU_ORR: case ALU_ORN: case ALU_EOR: case ALU_MOV: case ALU_MVN:
        case ALU_TST: case ALU_TEQ:
            logical = true;
            break;
        case ALU_ADD: case ALU_SUB: case ALU_RSB: case ALU_CMP: case ALU_CMN: break;
        case ALU_ADC: case ALU_SBC:
            if (flags) return false;
            withCarry = true;
            break;
        default: return false;
        }
        const unsigned type = (form >> ALU_SHIFT_TYPE) & 7, n = op.imm;
        if (!immediate && type == SHIFT_RRX) return false;
        // A logical operation that sets the flags takes C from the shifter
        // when it shifts, from the constant when the constant says so, and
        // leaves it otherwise.
        const bool shifterCarry = flags && logical && !immediate && n != 0;
        unsigned carryBit = 0;
        if (shifterCarry) {
            switch (type) {
            case SHIFT_LSL: carryBit = 32 - n; break;
            case SHIFT_ROR:
                if (n >= 32) return false;
                [[fallthrough]];
            default: carryBit = n - 1; break;
            }
            if (n > 32) return false;
        }
        if (withCarry) {
            conditionToAl(2);
            movzx(edx, al);
        }
        // ecx: the second operand; edx: the carry in or the shifter's carry out.
        if (immediate) {
            mov(ecx, op.imm);
        } else {
            mov(ecx, reg(op.rm));
            if (shifterCarry) {
                mov(edx, ecx);
                if (carryBit) shr(edx, static_cast<uint8_t>(carryBit));
                and_(edx, 1);
            }
            switch (type) {
            case SHIFT_LSL:
                if (n >= 32) xor_(ecx, ecx);
                else if (n) shl(ecx, static_cast<uint8_t>(n));
                break;
            case SHIFT_LSR:
                if (n >= 32) xor_(ecx, ecx);
                else if (n) shr(ecx, static_cast<uint8_t>(n));
                break;
            case SHIFT_ASR:
                if (n) sar(ecx, static_cast<uint8_t>(n >= 32 ? 31 : n));
                break;
            default:
                if (n & 31) ror(ecx, static_cast<uint8_t>(n & 31));
                break;
            }
        }
        // The comparisons and tests compute in eax; the others in rd's place.
        const bool writes = kind != ALU_TST && kind != ALU_TEQ && kind != ALU_CMP && kind != ALU_CMN;
        Xbyak::Reg32 d = eax;
        if (kind == ALU_MOV || kind == ALU_MVN) {
            if (kind == ALU_MVN) not_(ecx);
            d = ecx;
        } else if (writes) {
            d = into(op.rd, op.rn);
        } else {
            mov(eax, reg(op.rn));
        }
        switch (kind) {
        case ALU_AND: case ALU_TST: and_(d, ecx); break;
        case ALU_BIC: not_(ecx), and_(d, ecx); break;
        case ALU_ORR: or_(d, ecx); break;
        case ALU_ORN: not_(ecx), or_(d, ecx); break;
        case ALU_EOR: case ALU_TEQ: xor_(d, ecx); break;
        case ALU_MOV: case ALU_MVN: break;
        case ALU_ADD: case ALU_CMN:
            if (flags) setOperands(d, ecx, Impl::kAdd);
            add(d, ecx);
            break;
        case ALU_SUB: case ALU_CMP:
            if (flags) setOperands(d, ecx, Impl::kSub);
            sub(d, ecx);
            break;
        case ALU_RSB:
            if (flags) setOperands(ecx, d, Impl::kSub);
            sub(ecx, d), mov(d, ecx);
            break;
        case ALU_ADC: add(d, ecx), add(d, edx); break;
        default: not_(ecx), add(d, ecx), add(d, edx); break; // SBC
        }
        if (flags) setFlagsFrom(d);
        // Before the carry, which takes ecx.
        if (d.getIdx() == ecx.getIdx()) set(op.rd, d);
        else if (writes) written(op.rd, d);
        if (shifterCarry) {
            setCarryFrom(edx);
        } else if (flags && logical && immediate && (form & ALU_IMM_CARRY)) {
            mov(edx, (form & ALU_IMM_CARRY_SET) ? 1 : 0);
            setCarryFrom(edx);
        }
        return true;
    }

    // C becomes `carry` (0 or 1), V kept: V from the operands of the last
    // addition or subtraction where those still stand for C and V. Uses ecx.
    void setCarryFrom(const Xbyak::Reg32& carry)
    {
        Xbyak::Label explicitFlags, subtraction, overflow;
        cmp(byte[rbx + field(&engine_.flagKind)], Impl::kExplicit);
        je(explicitFlags, T_NEAR);
        mov(ecx, u32(engine_.fa));
        cmp(byte[rbx + field(&engine_.flagKind)], Impl::kAdd);
        jne(subtraction, T_NEAR);
        add(ecx, u32(engine_.fb));
        jmp(overflow, T_NEAR);
        L(subtraction);
        sub(ecx, u32(engine_.fb));
        L(overflow);
        seto(cl);
        movzx(ecx, cl);
        mov(u32(engine_.vf), ecx);
        mov(byte[rbx + field(&engine_.flagKind)], Impl::kExplicit);
        L(explicitFlags);
        mov(u32(engine_.cf), carry);
    }

    // The flag-setting additions and subtractions of ecx and edx: the result
    // goes to rd unless the operation only compares.
    void arithmetic(const Op& op, bool isAdd, bool writes)
    {
        setOperands(ecx, edx, isAdd ? Impl::kAdd : Impl::kSub);
        mov(eax, ecx);
        if (isAdd) add(eax, edx);
        else sub(eax, edx);
        setFlagsFrom(eax);
        if (writes) set(op.rd, eax);
    }

    void compareAndBranch(const Op& op)
    {
        mov(ecx, reg(op.rn));
        // The subtraction sets the host's flags as a compare of the operands would.
        if (op.id == OP_CMP_BCOND_IMM) {
            setOperands(ecx, op.imm, Impl::kSub);
            sub(ecx, op.imm);
        } else {
            const Xbyak::Reg32 m = reg(op.rm);
            setOperands(ecx, m, Impl::kSub);
            sub(ecx, m);
        }
        setFlagsFrom(ecx);
        const uint32_t fallThrough = op.pc + op.size + op.rd;
        // The condition on the compared operands, as the jump past the taken branch when it fails.
        Xbyak::Label notTaken;
        switch (op.ra) {
        case 0: jne(notTaken, T_NEAR); break;
        case 1: je(notTaken, T_NEAR); break;
        case 2: jb(notTaken, T_NEAR); break;
        case 3: jae(notTaken, T_NEAR); break;
        case 8: jbe(notTaken, T_NEAR); break;
        case 9: ja(notTaken, T_NEAR); break;
        case 10: jl(notTaken, T_NEAR); break;
        case 11: jge(notTaken, T_NEAR); break;
        case 12: jle(notTaken, T_NEAR); break;
        case 13: jg(notTaken, T_NEAR); break;
        default:
            conditionToAl(op.ra);
            test(al, al);
            jz(notTaken, T_NEAR);
            break;
        }
        twoWay(op.imm2, fallThrough, notTaken);
    }

    Impl& engine_;
    Block& block_;
    const size_t chainedEntry_;
    std::map<std::vector<int8_t>, uint32_t>& allocations_;
    uint32_t* const memos_;
    size_t& memosUsed_;
    uint32_t allocation_ = 0;
    std::vector<Xbyak::Label> labels_;
    // Labels a skipped instruction jumps to, and the registers stale in
    // memory on the jumps there.
    std::vector<bool> skipTargets_;
    std::vector<Stale> skipStale_;
    // The registers whose holder alone has their value here: pinned ones
    // that the block has written since memory last got them.
    Stale stale_;
    // Those the code at body_ is written for, and those a loop onto the
    // block carries there.
    const Stale entryStale_;
    Stale loopStale_;
    // Which holder (host register) holds each guest register, -1 none;
    // memory always has the value too.
    static constexpr unsigned kHolders = 7;
    // XMM8 to XMM15 hold FP registers; fpHeld_ gives each its holder, -1 none.
    static constexpr unsigned kFpHolders = 8;
    int fpHeld_[32] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                       -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    std::vector<unsigned> fpPinned_;
    // Whether fpQuick is known to be set here (see quickOr).
    bool fpQuickKnown_ = false;
    int held_[16] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    // Guest registers held in one host register for the whole block.
    uint32_t pinned_ = 0;
    // The holders past the pinned ones, taken in turn.
    unsigned firstFree_ = 0;
    unsigned nextSlot_ = 0;
    Xbyak::Label leave_;
    // Where the block's operations begin, past the entry and the loads of
    // the pinned registers.
    Xbyak::Label body_;
    std::vector<Stub> stubs_;
    std::deque<Xbyak::Label> labelsKept_;
    std::deque<std::function<void()>> slowPaths_;
};

} // namespace

Translator::Translator(Impl& engine) : engine_(engine)
{
    void* memory = mmap(nullptr, kMappedBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw std::bad_alloc();
    code_ = static_cast<uint8_t*>(memory);
    memos_ = reinterpret_cast<uint32_t*>(code_ + kCodeBytes);
    // The entry's length, measured in memory that is never executed.
    Block measure;
    size_t noMemos = 0;
    BlockWriter writer(engine_, measure, Xbyak::DontSetProtectRWE, 4096, 0, allocations_, memos_, noMemos);
    writer.entry();
    chainedEntry_ = writer.getSize();
}

Translator::~Translator() { munmap(code_, kMappedBytes); }

void Translator::dropCode(Block& block)
{
    block.code = nullptr;
    block.body = nullptr;
    block.allocation = 0;
}

void Translator::reclaim()
{
    if (mprotect(code_, kCodeBytes, PROT_READ | PROT_WRITE) != 0) return;
    for (auto& entry : engine_.blocks) {
        Block& block = *entry.second;
        if (!block.code) continue;
        dropCode(block);
        block.awaitingCode = true;
        block.heat = 0;
        queued_.push_back(block.key);
    }
    for (auto& dead : engine_.graveyard) dropCode(*dead);
    used_ = 0;
    memosUsed_ = 0;
}

void Translator::queue(Block& block)
{
    for (const Op& op : block.ops)
        if (!translatable(op)) return;
    block.awaitingCode = true;
    block.heat = 0;
    queued_.push_back(block.key);
}

bool Translator::warm(Block& block)
{
    const unsigned hot = engine_.config.translationEntries;
    if (block.awaitingCode && block.heat < hot && ++block.heat >= hot) translateQueued();
    return block.code != nullptr;
}

bool Translator::write(Block& block)
{
    try {
        // A loop onto the block carries registers round in their holders:
        // written again, its start knows them stale in memory. Twice is
        // enough, since the second pass's start assumes what its loop carries.
        Stale entryStale;
        const size_t memosBefore = memosUsed_;
        for (unsigned pass = 0; pass < 2; ++pass) {
            memosUsed_ = memosBefore;
            BlockWriter writer(engine_, block, code_ + used_, kBlockBytes, chainedEntry_, allocations_, memos_,
                               memosUsed_, entryStale);
            writer.write();
            const Stale more = writer.loopStale();
            if (more.core | more.fp) {
                entryStale.core |= more.core;
                entryStale.fp |= more.fp;
                continue;
            }
            block.code = code_ + used_;
            block.body = code_ + used_ + writer.bodyOffset();
            block.allocation = writer.allocation();
            used_ = (used_ + writer.getSize() + 15) & ~size_t{15};
            return true;
        }
        return false;
    } catch (const Xbyak::Error&) {
        return false;
    }
}

bool Translator::full() const { return used_ + kBlockBytes > kCodeBytes || memosUsed_ + kBlockMemos > kMemoSlots; }

void Translator::translateQueued()
{
    if (full()) reclaim();
    std::vector<uint64_t> keys;
    keys.swap(queued_);
    const size_t start = used_;
    std::vector<Block*> written;
    for (const uint64_t key : keys) {
        const auto found = engine_.blocks.find(key);
        if (found == engine_.blocks.end() || !found->second->awaitingCode) continue;
        Block& block = *found->second;
        if (full()) {
            queued_.push_back(key); // the next stretch, after a reclaim
            continue;
        }
        block.awaitingCode = false;
        if (write(block)) written.push_back(&block);
    }
    // The stretch's last page becomes executable too: the next one starts past it.
    used_ = (used_ + kHostPage - 1) & ~(kHostPage - 1);
    if (used_ > start && mprotect(code_ + start, used_ - start, PROT_READ | PROT_EXEC) != 0) {
        for (Block* block : written) dropCode(*block);
        used_ = start;
    }
}

Translator::Impl::Exit Translator::run(Block* block, uint64_t& executedOut, uint64_t budget)
{
    using Exit = Impl::Exit;
    Impl& e = engine_;
    uint64_t executed = 0;
    Block* cur = block;
    warm(*cur);
    while (true) {
        uint32_t next = 0;
        int slot = 0;
        if (!cur->code) {
            // The interpreter runs until it leaves; it leaves for host code
            // at a block end where it would have chained.
            uint64_t ran = 0;
            e.handToTier = false;
            e.enteredAfter = executed;
            const Exit exit = e.execute(cur, ran, budget - executed);
            executed += ran;
            e.tierInterpreted += ran;
            if (exit != Exit::Attention || !e.handToTier) {
                executedOut += executed;
                return exit;
            }
            e.handToTier = false;
            cur = e.findBlock(e.r[15], e.itstate);
            // The interpreter counted this entry already.
            if (cur && cur->awaitingCode && cur->heat >= engine_.config.translationEntries) translateQueued();
            if (!cur || !cur->code) {
                executedOut += executed;
                return Exit::Attention;
            }
            continue;
        }
        TranslatedExit out;
        out.block = cur;
        out.budget = budget;
        out.left = budget - executed - cur->count;
        const uint32_t status = reinterpret_cast<Code>(cur->code)(&e, &out);
        // Host code may have gone on into linked blocks: the last one ran.
        cur = out.block;
        executed = budget - out.left - cur->count;
        if (status == TranslatedExit::Fault) {
            const Op& op = *out.op;
            executed += op.index;
            e.r[15] = op.pc;
            e.itstate = op.it;
            e.faultPc = op.pc;
            executedOut += executed;
            return Exit::Fault;
        }
        if (status == TranslatedExit::Interworking || status == TranslatedExit::InvalidState) {
            // The branch, the block's last instruction, has run.
            if (status == TranslatedExit::InvalidState) e.invalidState(out.next);
            if (status == TranslatedExit::InvalidState || e.interworkingSpecial(out.next)) {
                executedOut += executed + cur->count;
                return Exit::Special;
            }
            out.next &= ~1u;
            out.slot = -1;
        } else if (status == TranslatedExit::CodeChanged) {
            const Op& op = *out.op;
            e.codeChanged = false;
            executed += op.index + 1;
            e.r[15] = op.pc + op.size;
            e.itstate = advanceIt(op.it);
            executedOut += executed;
            return Exit::Attention;
        }
        executed += cur->count;
        next = out.next;
        slot = out.slot;
        // The interpreter's block end: chained when nothing needs the outer
        // loop, the successor may run in this context and fits the budget.
        Block* successor;
        if (slot >= 0 && cur->linkEpoch[slot] == e.epoch && cur->link[slot]) {
            successor = cur->link[slot];
        } else {
            successor = e.findBlock(next, slot == 0 ? cur->exitIt : 0);
            if (successor && slot >= 0) {
                cur->link[slot] = successor;
                cur->linkEpoch[slot] = e.epoch;
            }
        }
        if (!successor || !(successor->enterMask & e.chainMask.load(std::memory_order_relaxed)) ||
            successor->count > budget - executed) {
            e.r[15] = next;
            e.itstate = slot == 0 ? cur->exitIt : 0;
            executedOut += executed;
            return Exit::Attention;
        }
        cur = successor;
        warm(*cur);
    }
}

} // namespace pelkor::isa
