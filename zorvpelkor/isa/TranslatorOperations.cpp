// The operations the tier accepts: one row each, with the forms it takes
// and the emitter that writes them. An operation without a row stays on
// the interpreter.
#include "zorvpelkor/isa/BlockWriter.h"

#include "zorvpelkor/isa/Decode.h"

namespace pelkor::isa {

namespace {

bool everyForm(const Op&) { return true; }
// Operations that write rd, which must not be the PC.
bool toCoreRegister(const Op& op) { return op.rd != 15; }
// The byte and halfword extensions; not the packed ones (SXTB16, UXTB16 and their additions).
bool byteOrHalfwordExtension(const Op& op) { return op.rd != 15 && op.imm2 < 4; }
// REV, REV16 and REVSH; not RBIT.
bool byteReversal(const Op& op) { return op.rd != 15 && op.imm2 < 3; }
// Long multiplies: rd the low half, ra the high half.
bool toRegisterPair(const Op& op) { return op.rd != 15 && op.ra != 15; }
bool toTwoRegisters(const Op& op) { return op.rd != 15 && op.ra != 15 && op.rd != op.ra; }
// And write back rn.
bool toCoreRegisterAndBase(const Op& op) { return op.rd != 15 && op.rn != 15; }
bool toBase(const Op& op) { return op.rn != 15; }
bool loadDualForm(const Op& op) { return op.rd != 15 && op.ra != 15 && (!(op.imm2 & 2) || op.rn != 15); }
bool storeDualForm(const Op& op) { return !(op.imm2 & 2) || op.rn != 15; }
bool loadPcForm(const Op& op) { return !(op.imm2 & LS_UNPRIV) && (!(op.imm2 & LS_WBACK) || op.rn != 15); }
bool fpMoveForm(const Op& op) { return op.imm2 != 1 || op.rd != 15; }

} // namespace

const std::array<BlockWriter::Operation, OP_COUNT> BlockWriter::kOperations = [] {
    std::array<Operation, OP_COUNT> rows{};
    // No instructions of their own.
    rows[OP_CONDSKIP] = {everyForm, &BlockWriter::conditionalSkip};
    rows[OP_SETPC] = {everyForm, &BlockWriter::setPc};
    rows[OP_SAVESP] = {everyForm, &BlockWriter::saveStackPointer};
    rows[OP_SPCHECK] = {everyForm, &BlockWriter::checkStackPointer};
    rows[OP_END] = {everyForm, &BlockWriter::endBlock};
    rows[OP_NOP] = {everyForm, &BlockWriter::noOperation};

    // Data processing.
    rows[OP_MOV_IMM] = {toCoreRegister, &BlockWriter::moveImmediate};
    rows[OP_MOVS_IMM] = {toCoreRegister, &BlockWriter::moveImmediateSettingFlags};
    rows[OP_MOV_REG] = {toCoreRegister, &BlockWriter::moveRegister};
    rows[OP_MOVS_REG] = {toCoreRegister, &BlockWriter::moveRegisterSettingFlags};
    rows[OP_MOVT] = {toCoreRegister, &BlockWriter::moveTop};
    rows[OP_ADD_IMM] = {toCoreRegister, &BlockWriter::withImmediate};
    rows[OP_SUB_IMM] = {toCoreRegister, &BlockWriter::withImmediate};
    rows[OP_AND_IMM] = {toCoreRegister, &BlockWriter::withImmediate};
    rows[OP_ORR_IMM] = {toCoreRegister, &BlockWriter::withImmediate};
    rows[OP_EOR_IMM] = {toCoreRegister, &BlockWriter::withImmediate};
    rows[OP_ADDS_IMM] = {toCoreRegister, &BlockWriter::addOrSubtractImmediate};
    rows[OP_SUBS_IMM] = {toCoreRegister, &BlockWriter::addOrSubtractImmediate};
    rows[OP_CMP_IMM] = {everyForm, &BlockWriter::addOrSubtractImmediate};
    rows[OP_CMN_IMM] = {everyForm, &BlockWriter::addOrSubtractImmediate};
    rows[OP_ADDS_REG] = {toCoreRegister, &BlockWriter::addOrSubtractRegisters};
    rows[OP_SUBS_REG] = {toCoreRegister, &BlockWriter::addOrSubtractRegisters};
    rows[OP_CMP_REG] = {everyForm, &BlockWriter::addOrSubtractRegisters};
    rows[OP_CMN_REG] = {everyForm, &BlockWriter::addOrSubtractRegisters};
    rows[OP_RSBS_IMM] = {toCoreRegister, &BlockWriter::reverseSubtract};
    rows[OP_ADD_REG] = {toCoreRegister, &BlockWriter::withRegister};
    rows[OP_SUB_REG] = {toCoreRegister, &BlockWriter::withRegister};
    rows[OP_AND_REG] = {toCoreRegister, &BlockWriter::withRegister};
    rows[OP_ANDS_REG] = {toCoreRegister, &BlockWriter::withRegister};
    rows[OP_ORR_REG] = {toCoreRegister, &BlockWriter::withRegister};
    rows[OP_ORRS_REG] = {toCoreRegister, &BlockWriter::withRegister};
    rows[OP_EOR_REG] = {toCoreRegister, &BlockWriter::withRegister};
    rows[OP_EORS_REG] = {toCoreRegister, &BlockWriter::withRegister};
    rows[OP_BIC_REG] = {toCoreRegister, &BlockWriter::withRegister};
    rows[OP_BICS_REG] = {toCoreRegister, &BlockWriter::withRegister};
    rows[OP_TST_REG] = {everyForm, &BlockWriter::withRegister};
    rows[OP_MVNS_REG] = {toCoreRegister, &BlockWriter::moveNotSettingFlags};
    rows[OP_LSL_IMM] = {toCoreRegister, &BlockWriter::shiftByImmediate};
    rows[OP_LSR_IMM] = {toCoreRegister, &BlockWriter::shiftByImmediate};
    rows[OP_ASR_IMM] = {toCoreRegister, &BlockWriter::shiftByImmediate};
    rows[OP_LSLS_IMM] = {toCoreRegister, &BlockWriter::shiftByImmediate};
    rows[OP_LSRS_IMM] = {toCoreRegister, &BlockWriter::shiftByImmediate};
    rows[OP_ASRS_IMM] = {toCoreRegister, &BlockWriter::shiftByImmediate};
    rows[OP_SHIFT_REG] = {toCoreRegister, &BlockWriter::shiftByRegister};
    rows[OP_ALU] = {toCoreRegister, &BlockWriter::alu};
    rows[OP_MUL] = {toCoreRegister, &BlockWriter::multiply};
    rows[OP_MULS] = {toCoreRegister, &BlockWriter::multiply};
    rows[OP_MLA] = {toCoreRegister, &BlockWriter::multiply};
    rows[OP_MLS] = {toCoreRegister, &BlockWriter::multiply};
    rows[OP_UMULL] = {toRegisterPair, &BlockWriter::multiplyLong};
    rows[OP_SMULL] = {toRegisterPair, &BlockWriter::multiplyLong};
    rows[OP_UMLAL] = {toTwoRegisters, &BlockWriter::multiplyAccumulateLong};
    rows[OP_SMLAL] = {toTwoRegisters, &BlockWriter::multiplyAccumulateLong};
    rows[OP_UMAAL] = {toTwoRegisters, &BlockWriter::multiplyAccumulateLong};
    rows[OP_SDIV] = {toCoreRegister, &BlockWriter::divide};
    rows[OP_UDIV] = {toCoreRegister, &BlockWriter::divide};
    rows[OP_CLZ] = {toCoreRegister, &BlockWriter::countLeadingZeros};
    rows[OP_UBFX] = {toCoreRegister, &BlockWriter::extractBits};
    rows[OP_SBFX] = {toCoreRegister, &BlockWriter::extractSignedBits};
    rows[OP_BFI] = {toCoreRegister, &BlockWriter::insertBits};
    rows[OP_EXTEND] = {byteOrHalfwordExtension, &BlockWriter::extend};
    rows[OP_REV] = {byteReversal, &BlockWriter::reverseBytes};

    // Memory.
    rows[OP_LDR_IMM] = {toCoreRegister, &BlockWriter::loadAs<4, false, Immediate>};
    rows[OP_LDRB_IMM] = {toCoreRegister, &BlockWriter::loadAs<1, false, Immediate>};
    rows[OP_LDRH_IMM] = {toCoreRegister, &BlockWriter::loadAs<2, false, Immediate>};
    rows[OP_LDRSB_IMM] = {toCoreRegister, &BlockWriter::loadAs<1, true, Immediate>};
    rows[OP_LDRSH_IMM] = {toCoreRegister, &BlockWriter::loadAs<2, true, Immediate>};
    rows[OP_LDR_REG] = {toCoreRegister, &BlockWriter::loadAs<4, false, RegisterOffset>};
    rows[OP_LDRB_REG] = {toCoreRegister, &BlockWriter::loadAs<1, false, RegisterOffset>};
    rows[OP_LDRH_REG] = {toCoreRegister, &BlockWriter::loadAs<2, false, RegisterOffset>};
    rows[OP_LDRSB_REG] = {toCoreRegister, &BlockWriter::loadAs<1, true, RegisterOffset>};
    rows[OP_LDRSH_REG] = {toCoreRegister, &BlockWriter::loadAs<2, true, RegisterOffset>};
    rows[OP_LDR_POST] = {toCoreRegisterAndBase, &BlockWriter::loadAs<4, false, Post>};
    rows[OP_LDRB_POST] = {toCoreRegisterAndBase, &BlockWriter::loadAs<1, false, Post>};
    rows[OP_LDRH_POST] = {toCoreRegisterAndBase, &BlockWriter::loadAs<2, false, Post>};
    rows[OP_LDR_PREW] = {toCoreRegisterAndBase, &BlockWriter::loadAs<4, false, Pre>};
    rows[OP_LDRB_PREW] = {toCoreRegisterAndBase, &BlockWriter::loadAs<1, false, Pre>};
    rows[OP_LDRH_PREW] = {toCoreRegisterAndBase, &BlockWriter::loadAs<2, false, Pre>};
    rows[OP_STR_IMM] = {everyForm, &BlockWriter::storeAs<4, Immediate>};
    rows[OP_STRB_IMM] = {everyForm, &BlockWriter::storeAs<1, Immediate>};
    rows[OP_STRH_IMM] = {everyForm, &BlockWriter::storeAs<2, Immediate>};
    rows[OP_STR_REG] = {everyForm, &BlockWriter::storeAs<4, RegisterOffset>};
    rows[OP_STRB_REG] = {everyForm, &BlockWriter::storeAs<1, RegisterOffset>};
    rows[OP_STRH_REG] = {everyForm, &BlockWriter::storeAs<2, RegisterOffset>};
    rows[OP_STR_POST] = {toBase, &BlockWriter::storeAs<4, Post>};
    rows[OP_STRB_POST] = {toBase, &BlockWriter::storeAs<1, Post>};
    rows[OP_STRH_POST] = {toBase, &BlockWriter::storeAs<2, Post>};
    rows[OP_STR_PREW] = {toBase, &BlockWriter::storeAs<4, Pre>};
    rows[OP_STRB_PREW] = {toBase, &BlockWriter::storeAs<1, Pre>};
    rows[OP_STRH_PREW] = {toBase, &BlockWriter::storeAs<2, Pre>};
    rows[OP_LDR_LIT] = {toCoreRegister, &BlockWriter::loadLiteral};
    rows[OP_LDRD] = {loadDualForm, &BlockWriter::loadDual};
    rows[OP_STRD] = {storeDualForm, &BlockWriter::storeDual};
    // Several registers, the PC not the base; loading the PC branches.
    rows[OP_LDM] = {toBase, &BlockWriter::loadMultiple};
    rows[OP_STM] = {toBase, &BlockWriter::storeMultiple};

    // Branches, and the instructions that end a block as one does.
    rows[OP_B] = {everyForm, &BlockWriter::branchTo};
    rows[OP_BL] = {everyForm, &BlockWriter::branchWithLink};
    rows[OP_BCOND] = {everyForm, &BlockWriter::conditionalBranch};
    rows[OP_CMP_BCOND_IMM] = {everyForm, &BlockWriter::compareAndBranch};
    rows[OP_CMP_BCOND_REG] = {everyForm, &BlockWriter::compareAndBranch};
    rows[OP_CBZ] = {everyForm, &BlockWriter::compareWithZeroAndBranch};
    rows[OP_CBNZ] = {everyForm, &BlockWriter::compareWithZeroAndBranch};
    // To a register's or a loaded value.
    rows[OP_BX] = {everyForm, &BlockWriter::branchExchange};
    rows[OP_BLX] = {everyForm, &BlockWriter::branchWithLinkExchange};
    rows[OP_WRITEPC] = {everyForm, &BlockWriter::writePc};
    rows[OP_TBB] = {everyForm, &BlockWriter::tableBranch};
    rows[OP_TBH] = {everyForm, &BlockWriter::tableBranch};
    rows[OP_LOADPC] = {loadPcForm, &BlockWriter::loadPc};
    rows[OP_ISB] = {everyForm, &BlockWriter::instructionBarrier};

    // Special registers.
    rows[OP_MRS] = {toCoreRegister, &BlockWriter::readSpecialRegister};
    rows[OP_MSR] = {everyForm, &BlockWriter::writeSpecialRegister};
    rows[OP_CPS] = {everyForm, &BlockWriter::writeSpecialRegister};

    // FP: inline or through the engine's quick and exact paths.
    rows[OP_VLDR] = {everyForm, &BlockWriter::fpTransferAs<true, false>};
    rows[OP_VSTR] = {everyForm, &BlockWriter::fpTransferAs<false, false>};
    rows[OP_VLDR_POST] = {toBase, &BlockWriter::fpTransferAs<true, true>};
    rows[OP_VSTR_POST] = {toBase, &BlockWriter::fpTransferAs<false, true>};
    rows[OP_VLDST] = {everyForm, &BlockWriter::fpDouble};
    rows[OP_VLDM] = {everyForm, &BlockWriter::fpMultiple};
    rows[OP_VMOV] = {fpMoveForm, &BlockWriter::fpMove};
    rows[OP_VMRS] = {everyForm, &BlockWriter::fpStatusMove};
    rows[OP_VADD] = {everyForm, &BlockWriter::fpArithmetic};
    rows[OP_VSUB] = {everyForm, &BlockWriter::fpArithmetic};
    rows[OP_VMUL] = {everyForm, &BlockWriter::fpArithmetic};
    rows[OP_VFMA] = {everyForm, &BlockWriter::fpArithmetic};
    rows[OP_VMLA] = {everyForm, &BlockWriter::fpByEngine};
    rows[OP_VCMP] = {everyForm, &BlockWriter::fpByEngine};
    rows[OP_FP] = {everyForm, &BlockWriter::fpOperation};
    return rows;
}();

bool BlockWriter::translatable(const Op& op)
{
    if (op.id >= OP_COUNT) return false;
    const Operation& row = kOperations[op.id];
    return row.emit && row.takes(op);
}

void BlockWriter::operation(const Op& op)
{
    // Only blocks whose every operation the table takes are written; one it
    // does not take would emit nothing, so the block stays on the interpreter.
    if (!translatable(op)) throw Xbyak::Error(Xbyak::ERR_INTERNAL);
    (this->*kOperations[op.id].emit)(op);
}

void BlockWriter::noOperation(const Op&) {}

} // namespace pelkor::isa
