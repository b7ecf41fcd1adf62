// Which host registers hold the guest and FP registers: those a block pins
// for its whole length, the holders the others share, and memory's copy,
// which is stale where only a holder has the value.
#include "zorvpelkor/isa/BlockWriter.h"

#include "zorvpelkor/isa/Decode.h"
#include "zorvpelkor/isa/Fp.h"

namespace pelkor::isa {

void BlockWriter::pin()
{
    const Allocation allocation = allocate(block_);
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

BlockWriter::Allocation BlockWriter::allocate(const Block& block)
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

bool BlockWriter::isFp(const Op& op)
{
    switch (op.id) {
    case OP_VLDR: case OP_VSTR: case OP_VLDR_POST: case OP_VSTR_POST: case OP_VLDM: case OP_VADD: case OP_VSUB:
    case OP_VMUL: case OP_VMLA: case OP_VFMA: case OP_VCMP: case OP_FP: case OP_VMRS: case OP_VMOV: case OP_VLDST:
        return true;
    default: return false;
    }
}

void BlockWriter::countFp(const Op& op, unsigned (&fpUses)[32])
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

void BlockWriter::reloadFp()
{
    for (const unsigned n : fpPinned_) movss(fpHolder(n), u32(engine_.s[n]));
}

Xbyak::Xmm BlockWriter::fpValue(unsigned n, const Xbyak::Xmm& scratch)
{
    if (fpHeld(n)) return fpHolder(n);
    movss(scratch, u32(engine_.s[n]));
    return scratch;
}

void BlockWriter::fpCopy(const Xbyak::Xmm& value, unsigned n)
{
    if (fpHeld(n)) movaps(value, fpHolder(n));
    else movss(value, u32(engine_.s[n]));
}

void BlockWriter::setFp(unsigned n, const Xbyak::Reg32& bits)
{
    if (!fpHeld(n)) {
        mov(u32(engine_.s[n]), bits);
        return;
    }
    movd(fpHolder(n), bits);
    stale_.fp |= 1u << n;
}

void BlockWriter::fpBits(unsigned n)
{
    if (fpHeld(n)) movd(eax, fpHolder(n));
    else mov(eax, u32(engine_.s[n]));
}

Xbyak::Reg32 BlockWriter::reg(unsigned n)
{
    if (held_[n] < 0) {
        hold(n);
        mov(holder(held_[n]), guest(n));
    }
    return holder(held_[n]);
}

void BlockWriter::valueOf(unsigned n)
{
    if (pinned(n)) mov(eax, holder(held_[n]));
    else mov(eax, guest(n));
}

void BlockWriter::hold(unsigned n)
{
    // Every register the block names is pinned when none is left over.
    if (firstFree_ == kHolders) throw Xbyak::Error(Xbyak::ERR_INTERNAL);
    const int slot = static_cast<int>(nextSlot_);
    nextSlot_ = nextSlot_ + 1 < kHolders ? nextSlot_ + 1 : firstFree_;
    for (unsigned g = 0; g < 16; ++g)
        if (held_[g] == slot && !pinned(g)) held_[g] = -1;
    held_[n] = slot;
}

void BlockWriter::set(unsigned n, const Xbyak::Reg32& value)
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

void BlockWriter::set(unsigned n, uint32_t value)
{
    if (pinned(n)) {
        mov(holder(held_[n]), value);
        stale_.core |= 1u << n;
        return;
    }
    mov(guest(n), value);
    if (held_[n] >= 0) mov(holder(held_[n]), value);
}

Xbyak::Reg32 BlockWriter::into(unsigned rd, unsigned rn, int other)
{
    const bool inHolder = pinned(rd) && (static_cast<int>(rd) != other || rn == rd);
    const Xbyak::Reg32 target = inHolder ? holder(held_[rd]) : eax;
    const Xbyak::Reg32 first = reg(rn);
    if (target.getIdx() != first.getIdx()) mov(target, first);
    return target;
}

void BlockWriter::written(unsigned rd, const Xbyak::Reg32& result)
{
    if (result.getIdx() == eax.getIdx()) set(rd, result);
    else stale_.core |= 1u << rd;
}

void BlockWriter::forgetAll()
{
    for (unsigned n = 0; n < 16; ++n)
        if (!pinned(n)) held_[n] = -1;
}

void BlockWriter::reloadAll()
{
    forgetAll();
    for (unsigned n = 0; n < 16; ++n)
        if (pinned(n)) mov(holder(held_[n]), guest(n));
    reloadFp();
}

void BlockWriter::restoreHolders()
{
    pop(rsi), pop(rsi), pop(r11), pop(r10), pop(r9), pop(r8);
    reloadFp();
}

void BlockWriter::writeStale()
{
    for (unsigned n = 0; n < 16; ++n)
        if ((stale_.core >> n) & 1) mov(guest(n), holder(held_[n]));
    for (unsigned n = 0; n < 32; ++n)
        if ((stale_.fp >> n) & 1) movss(u32(engine_.s[n]), fpHolder(n));
}

void BlockWriter::setPc(const Op& op) { set(15, op.imm); }

} // namespace pelkor::isa
