#pragma once

// Pre-decoded instructions: what the decoder makes of the code and the
// executor runs through threaded dispatch.

#include <cstdint>

namespace pelkor::isa {

// Every operation the executor has a handler for. Meta operations (CONDSKIP,
// SETPC, SAVESP, SPCHECK, END, PARTIAL_END) are no instructions of their own;
// CMP_BCOND_* are two (a compare and the conditional branch that ends its block);
// CMP_BNE_* are only their handlers for the condition loops end with most,
// "not equal", while Op::id stays CMP_BCOND_*.
#define PELKOR_ISA_OPS(X)                                                                                            \
    X(CONDSKIP) X(SETPC) X(SAVESP) X(SPCHECK) X(END) X(PARTIAL_END) X(NOP)                                                                \
    X(MOV_IMM) X(MOVS_IMM) X(MOV_REG) X(MOVS_REG) X(MOVT)                                                 \
    X(ADD_IMM) X(ADDS_IMM) X(ADD_REG) X(ADDS_REG) X(SUB_IMM) X(SUBS_IMM) X(SUB_REG) X(SUBS_REG)                      \
    X(CMP_IMM) X(CMP_REG) X(CMN_IMM) X(CMN_REG) X(RSBS_IMM)                                                          \
    X(AND_REG) X(ANDS_REG) X(ORR_REG) X(ORRS_REG) X(EOR_REG) X(EORS_REG) X(BIC_REG) X(BICS_REG) X(MVNS_REG)          \
    X(TST_REG) X(AND_IMM) X(ORR_IMM) X(EOR_IMM)                                                \
    X(LSL_IMM) X(LSLS_IMM) X(LSR_IMM) X(LSRS_IMM) X(ASR_IMM) X(ASRS_IMM)                                             \
    X(ALU) X(SHIFT_REG)                                                                                   \
    X(MUL) X(MULS) X(MLA) X(MLS) X(UMULL) X(SMULL) X(UMLAL) X(SMLAL) X(UMAAL) X(SDIV) X(UDIV)                        \
    X(UBFX) X(SBFX) X(BFI) X(EXTEND) X(CLZ) X(REV) X(MISC) X(SAT) X(PARALLEL) X(DSPMUL)                              \
    X(LDR_IMM) X(LDRB_IMM) X(LDRH_IMM) X(LDRSB_IMM) X(LDRSH_IMM) X(STR_IMM) X(STRB_IMM) X(STRH_IMM)                  \
    X(LDR_REG) X(LDRB_REG) X(LDRH_REG) X(LDRSB_REG) X(LDRSH_REG) X(STR_REG) X(STRB_REG) X(STRH_REG)                  \
    X(LDR_POST) X(LDRB_POST) X(LDRH_POST) X(STR_POST) X(STRB_POST) X(STRH_POST)                                      \
    X(LDR_PREW) X(LDRB_PREW) X(LDRH_PREW) X(STR_PREW) X(STRB_PREW) X(STRH_PREW)                                      \
    X(LDR_LIT) X(LDST) X(LDRD) X(STRD) X(LDM) X(STM) X(EXCL) X(CLREX)                                                \
    X(B) X(BCOND) X(CMP_BCOND_IMM) X(CMP_BCOND_REG) X(CMP_BNE_IMM) X(CMP_BNE_REG) X(BL) X(BX) X(BLX) X(CBZ) X(CBNZ) X(TBB) X(TBH) X(WRITEPC) X(LOADPC)                               \
    X(SVC) X(BKPT) X(UDF) X(WFI) X(WFE) X(SEV) X(ISB) X(MRS) X(MSR) X(CPS)                                           \
    X(SG) X(BXNS) X(BLXNS) X(TT)                                                                                     \
    X(VLDST) X(VLDR) X(VSTR) X(VLDR_POST) X(VSTR_POST) X(VLDM) X(VMOV) X(VMRS) X(VMSR) X(FP) X(VADD) X(VSUB) X(VMUL) X(VMLA) X(VFMA) X(VCMP)

enum OpId : uint16_t {
#define PELKOR_ISA_ENUM(name) OP_##name,
    PELKOR_ISA_OPS(PELKOR_ISA_ENUM)
#undef PELKOR_ISA_ENUM
        OP_COUNT
};

// Op::order of an instruction that a compare moved past: the compare-and-branch
// right after it comes first in the code.
constexpr uint8_t kComparePending = 1;

struct Op {
    const void* fn;   // the handler's label
    uint32_t pc;      // address of the instruction
    uint32_t imm;     // immediate, address or register list
    uint32_t imm2;    // sub-operation, shift and flags, as the handler defines
    uint8_t rd, rn, rm, ra;
    uint8_t index;    // instructions before this one in its block
    uint8_t it;       // ITSTATE before this instruction
    uint8_t size;     // 2 or 4 bytes
    uint8_t order;    // kComparePending or 0
    uint16_t id;
    uint16_t flagsDropped; // the flag-setting operation this one was before its flags were found dead, plus 1
};

} // namespace pelkor::isa
