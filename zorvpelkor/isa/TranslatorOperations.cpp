// The operations the tier accepts and what each becomes.
#include "zorvpelkor/isa/BlockWriter.h"

#include "zorvpelkor/isa/Decode.h"
#include "zorvpelkor/isa/Fp.h"

namespace pelkor::isa {

namespace {

uint32_t readSpecial(Impl* engine, uint32_t sysm) { return engine->readSpecial(sysm); }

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

} // namespace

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

void BlockWriter::operation(const Op& op, size_t at)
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

} // namespace pelkor::isa
