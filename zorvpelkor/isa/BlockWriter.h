#pragma once

// The writer of a block's host code, shared by the translator's files: each
// file holds one concern of it (the block's frame, the registers, branches
// and chaining, the lazy flags, memory accesses, data processing, FP, the
// special registers, and the table of operations the tier accepts).

#include "zorvpelkor/isa/BlockEmitter.h"
#include "zorvpelkor/isa/Machine.h"
#include "zorvpelkor/isa/Translator.h"

#include <xbyak/xbyak.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

namespace pelkor::isa {

using Impl = Translator::Impl;

// Memos of memory accesses (see BlockWriter::lookUp()), in the pages after
// the code, which host code reaches relative to itself; as many as one block
// may need.
constexpr size_t kMemoSlots = 256u << 10;
constexpr size_t kBlockMemos = kMaxBlockInstructions * 16;

// Host code at an access that leaves the fast path, with its budget left
// and the instructions it has not run in the exit: the instructions run
// before it.
inline void atAccess(Impl* engine, const TranslatedExit* exit)
{
    engine->inFlight = exit->budget - exit->left - exit->notRun;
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
class BlockWriter : public BlockEmitter {
public:
    // `entryStale`: the registers whose memory a loop onto the block may
    // leave stale at its start (see write()).
    // `memos`: the memory accesses' memos (see lookUp()), `memosUsed` of
    // them taken.
    BlockWriter(Impl& engine, Block& block, void* at, size_t bytes, const SharedCode& shared, uint32_t* memos,
                size_t& memosUsed, Stale entryStale = {})
        : BlockEmitter(bytes, at), engine_(engine), block_(block), shared_(shared), memos_(memos),
          memosUsed_(memosUsed), stale_(entryStale), entryStale_(entryStale)
    {
    }

    // The entry from the executor; the same for every block, so that the
    // entry from another block is at the same distance behind it.
    void entry();
    // SharedCode::linkedExit[slot], where the writer is.
    void linkedExit(int32_t slot);

    // Where the operations begin, past the set-up of the registers.
    size_t bodyOffset() const { return offsetOf(body_); }

    // The registers a loop onto the block left stale in memory, beyond those
    // its start assumed: the block must be written again assuming them too.
    Stale loopStale() const { return Stale{loopStale_.core & ~entryStale_.core, loopStale_.fp & ~entryStale_.fp}; }

    void write();

    // Whether the tier takes the operation in this form: the table of
    // operations has an emitter for it.
    static bool translatable(const Op& op);
    static bool translatable(const Block& block);

private:
    struct Stub {
        Label* label;
        const Op* op;
        uint32_t status;
        Stale stale;
    };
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

    // ------------------------------------------------ the block's frame
    int32_t field(const void* at) const
    {
        return static_cast<int32_t>(static_cast<const uint8_t*>(at) - reinterpret_cast<const uint8_t*>(&engine_));
    }
    Xbyak::Address u32(const uint32_t& at) { return dword[rbx + field(&at)]; }
    Xbyak::Address loaded(unsigned n) { return dword[rbp + static_cast<int32_t>(offsetof(TranslatedExit, loaded) + 4 * n)]; }
    // Back to the executor with the status in eax: the budget left in the
    // exit, the host's registers as the entry found them.
    void leave();
    // A label that lives as long as the writer: paths out of line that
    // jump to one before it is used here refer to it, not to a copy.
    Label& label();
    // A jump to an exit that reports the operation, writing back the
    // registers stale in memory here.
    Label& exitFor(const Op& op, uint32_t status);
    // A path out of line, written after the block, which knows the stale
    // registers of the place that jumps to it.
    void outOfLine(std::function<void()> path);
    // A call from the block's own path: it may read and change guest
    // registers and clobbers the host registers that held them.
    void callHelper(const void* helper);
    // A call from a path out of line, which returns to the block's path.
    void callOutOfLine(const void* helper);
    // Before a helper that may access memory for `op`: the exit tells it
    // where the block is (atAccess()). Passes the exit in `argument`.
    void passPosition(const Op& op, const Xbyak::Reg64& argument);

    // ---------------------------------------------------- the registers
    Xbyak::Address guest(unsigned n) { return dword[rbx + field(&engine_.r[n])]; }
    bool pinned(unsigned n) const { return (pinned_ >> n) & 1; }
    static Xbyak::Reg32 holder(int slot)
    {
        static const Xbyak::Reg32 holders[kHolders] = {Xbyak::Reg32(8),  Xbyak::Reg32(9),  Xbyak::Reg32(10),
                                                       Xbyak::Reg32(11), Xbyak::Reg32(15), Xbyak::Reg32(12),
                                                       Xbyak::Reg32(13)};
        return holders[slot];
    }
    bool fpHeld(unsigned n) const { return fpHeld_[n] >= 0; }
    Xbyak::Xmm fpHolder(unsigned n) const { return Xbyak::Xmm(8 + fpHeld_[n]); }
    // Guest register n, not pinned, changed in memory behind the host registers.
    void forget(unsigned n) { held_[n] = -1; }
    // Around a call out of line, which returns into code that relies on the holders.
    void saveHolders() { push(r8), push(r9), push(r10), push(r11), push(rsi), push(rsi); }
    // VLDM and VSTM of up to sixteen registers (pushes and pops of FP
    // registers, copies of a few): inline while FP needs no checks, as
    // fpTransfer, a push below the stack limit a fault before any store.
    // The engine takes longer lists.
    static bool inlineFpList(const Op& op)
    {
        return op.imm >= 1 && op.imm <= 16 && op.rn != 15;
    }
    // Gives the guest registers the block names most a host register each for
    // the whole block, loaded here: a loop onto the block keeps them in
    // those registers. The other registers share the holders left.
    void pin();
    static Allocation allocate(const Block& block);
    static bool isFp(const Op& op);
    // Counts the FP registers that the inline forms read or write.
    static void countFp(const Op& op, unsigned (&fpUses)[32]);
    // After a call, which clobbers every XMM register and may change the FP
    // registers in memory.
    void reloadFp();
    // FP register n in an XMM register: its holder, or `scratch` loaded from memory.
    Xbyak::Xmm fpValue(unsigned n, const Xbyak::Xmm& scratch);
    // `value` copied from FP register n.
    void fpCopy(const Xbyak::Xmm& value, unsigned n);
    // FP register n becomes `bits`, in its holder alone when it has one
    // (as set()), else in memory.
    void setFp(unsigned n, const Xbyak::Reg32& bits);
    // eax: FP register n's bits.
    void fpBits(unsigned n);
    // The host register that holds guest register n, loading it if none does;
    // never on a path that another skips, which would hold it only on one.
    Xbyak::Reg32 reg(unsigned n);
    // eax: guest register n, from its pinned holder or else from memory
    // (which has the value of every register not pinned), holding nothing
    // anew: fit for a path that another skips, and for one out of line.
    void valueOf(unsigned n);
    // Gives guest register n a host register, the one used longest ago.
    void hold(unsigned n);
    // Guest register n becomes `value`: in its holder alone when pinned,
    // written back to memory where something reads it there; else in memory
    // and in a host register. Like reg(), never on a path that another skips.
    void set(unsigned n, const Xbyak::Reg32& value);
    void set(unsigned n, uint32_t value);
    // Where guest register rd's new value is computed, with rn's value
    // copied there: rd's holder when pinned, so that no copy follows, else
    // eax. Not the holder of `other`, an operand still to be read.
    Xbyak::Reg32 into(unsigned rd, unsigned rn, int other = -1);
    // Guest register rd has its new value in `result`, from into().
    void written(unsigned rd, const Xbyak::Reg32& result);
    // Paths join: only the pinned registers are held on each.
    void forgetAll();
    // After a call that may have changed any guest register and clobbered the holders.
    void reloadAll();
    void restoreHolders();
    // Memory gets the value of each register whose holder alone has it, as
    // the engine, the exits and a successor's set-up read it there.
    void writeStale();
    // SETPC: the PC's value for the instructions after it that read it.
    void setPc(const Op& op);

    // ---------------------------------------------- branches and chaining
    // How a branch to a register's or a loaded value treats it: as an
    // interworking branch, which may be an exception or function return;
    // as BLX, whose target must have the Thumb bit; or with bit 0 dropped.
    enum IndirectKind { Interworking, Exchange, Plain };
    // Leaves the block for `next` through link `slot`: straight into the
    // linked block's host code where the interpreter would chain to it,
    // otherwise back to the executor.
    void branch(uint32_t next, int32_t slot);
    // The successor decoded already, while no block starting on its page
    // has been dropped since: the same block, whose contexts to be entered
    // from and allocation are known here, so that only whether it has host
    // code yet is looked up. Otherwise on past here.
    void enterKnown(const Block& successor);
    // The registers where a block with allocation `wanted` expects them at
    // its body: from this block's holders where the two agree, else from
    // memory, which holds every register.
    void moveIntoPlace(const Allocation& wanted);
    // The successor in rax entered at its chained entry, when it may be
    // entered in this context, has host code and its count fits the budget
    // left. Keeps edx, the address left for on the way to `unchained`.
    void enterChained(Label& unchained);
    // The successor in rax runs when its count fits the budget left.
    void takeBudget(Label& unchained);
    // Leaves through link 1 for `taken` when condition `cond` holds, else
    // through link 0. Z and N straight from zf and nf, the rest through al.
    void branchOn(uint32_t cond, uint32_t taken, uint32_t fallThrough);
    // The taken branch, then the fall-through, where the code before jumps
    // to `notTaken` when the condition fails.
    void twoWay(uint32_t taken, uint32_t fallThrough, Label& notTaken);
    // TBB and TBH: a branch forward by twice the byte or halfword at
    // rn + rm (rm doubled for halfwords), dispatched as other branches to a
    // computed address are.
    void tableBranch(const Op& op);
    // LDR PC: a word at rn plus or minus an offset (an immediate, or rm
    // shifted left by imm), before or after indexing, rn written back or not.
    void loadPc(const Op& op);
    // `address` plus or minus the offset of an LDR PC. Keeps eax.
    void applyOffset(const Op& op, const Xbyak::Reg32& address);
    // Leaves the block for the address in eax: straight into the successor's
    // host code when the engine's jump cache names it, the way the
    // interpreter finds it, and the chain may go on; otherwise back to the
    // executor, which finds it or leaves for the outer loop. What the
    // interpreter would take as special leaves with the value for the
    // executor to judge.
    void indirectBranch(IndirectKind kind);
    void compareAndBranch(const Op& op);
    // CONDSKIP: past the next instruction when its condition fails.
    void conditionalSkip(const Op& op);
    void endBlock(const Op& op);
    void branchTo(const Op& op);
    void branchWithLink(const Op& op);
    void conditionalBranch(const Op& op);
    void compareWithZeroAndBranch(const Op& op);
    void branchExchange(const Op& op);
    void branchWithLinkExchange(const Op& op);
    // A computed write of the PC: rm, plus rn unless rn is 255.
    void writePc(const Op& op);
    // ISB ends its block, so that what follows is fetched again.
    void instructionBarrier(const Op& op);

    // ------------------------------------------------------ the lazy flags
    void setFlagsFrom(const Xbyak::Reg32& result);
    void setOperands(const Xbyak::Reg32& a, const Xbyak::Reg32& b, uint8_t kind);
    void setOperands(const Xbyak::Reg32& a, uint32_t b, uint8_t kind);
    // al: 1 when condition `cond` holds on the lazy flags, with no call.
    // Clobbers eax, ecx and edx.
    void conditionToAl(uint32_t cond);
    // al: C, or dl: V, from the operands of the last addition or
    // subtraction unless set explicitly; the host's carry (a borrow for a
    // subtraction, which the guest's C inverts) and overflow of the same
    // 32-bit operation are the guest's. Clobbers eax.
    void lazyFlag(bool overflow);
    // C becomes `carry` (0 or 1), V kept: V from the operands of the last
    // addition or subtraction where those still stand for C and V. Uses ecx.
    void setCarryFrom(const Xbyak::Reg32& carry);
    void carryToAl() { lazyFlag(false); }
    void overflowToDl() { lazyFlag(true); }

    // -------------------------------------------------- memory accesses
    // How an access forms its address: rn and an offset (register or
    // immediate), or rn alone with rn + imm written back after (Post), or
    // rn + imm written back (Pre).
    enum Addressing { Immediate, RegisterOffset, Post, Pre };
    // esi: the address of the access the operation makes.
    void effectiveAddress(const Op& op, Addressing addressing);
    // After a single access made at esi: the base register with the offset added.
    void writeBackAt(const Op& op, Addressing addressing);
    // rcx: the translation cache entry of the address in esi, when it holds
    // the access of `size` bytes; otherwise a jump to `miss`.
    // The access tries the entry it found last time first (its offset in
    // the cache is the access's memo), which a loop walking an array finds
    // again without folding the address into an index.
    void lookUp(TlbEntry* const& cache, unsigned size, Label& miss);
    // The base register after the access: rn + imm.
    void writeBack(const Op& op);
    void loadOp(const Op& op, unsigned size, bool isSigned, Addressing addressing = Immediate);
    void storeOp(const Op& op, unsigned size, Addressing addressing = Immediate);
    // eax: the `size` bytes at the address in esi, zero-extended; a failing
    // read leaves the block as a fault of `op`. Keeps esi.
    // The value goes to `into` rather than eax, sign-extended when
    // `isSigned`: a pinned destination's holder (an XMM holder for a word),
    // which a failing read leaves as it was.
    void load(const Op& op, unsigned size, unsigned kind, bool isSigned = false,
              const Xbyak::Reg& into = Xbyak::util::eax);
    // Stores the low `size` bytes of eax at the address in esi; a failing
    // write leaves the block as a fault of `op`. Keeps esi. `ends`: the
    // store is the last thing its operation does, so that a store that
    // rewrote code leaves the block from the slow path, the only one that
    // can rewrite code (the translation caches never let a store onto a
    // page with decoded code); otherwise codeChangedExit() looks.
    void store(const Op& op, unsigned size, unsigned kind, bool ends = false);
    // A store that rewrote decoded code leaves the block after it.
    void codeChangedExit(const Op& op);
    // A store below the stack limit: the UsageFault, with SP as it was.
    void stackLimitCheck(const Op& op, const Xbyak::Reg32& address);
    // Leaves the block as the stack-limit fault of `op`, on a path that the
    // block's own path jumps past.
    void stackLimitExit(const Op& op);
    // Two words at rn (+ imm when indexed), rn + imm written back. The
    // first loaded word lands in the exit record, the second in eax.
    void dualOp(const Op& op, bool isLoad);
    // LDM and STM (PUSH and POP without the PC): rn counts up, or down
    // (imm2 bit 0); written back (bit 1). Loads land in the exit record
    // first, so that a faulting read changes no register.
    void multipleOp(const Op& op, bool isLoad);
    template <unsigned Size, bool IsSigned, Addressing How>
    void loadAs(const Op& op)
    {
        loadOp(op, Size, IsSigned, How);
    }
    template <unsigned Size, Addressing How>
    void storeAs(const Op& op)
    {
        storeOp(op, Size, How);
    }
    void loadLiteral(const Op& op);
    void loadDual(const Op& op) { dualOp(op, true); }
    void storeDual(const Op& op) { dualOp(op, false); }
    void loadMultiple(const Op& op) { multipleOp(op, true); }
    void storeMultiple(const Op& op) { multipleOp(op, false); }
    // SAVESP: SP before an instruction that writes it, for SPCHECK.
    void saveStackPointer(const Op& op);
    // SPCHECK: SP below the stack limit is the fault, with SP as SAVESP kept it.
    void checkStackPointer(const Op& op);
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
        Label& wordByWord = label();
        Label& done = label();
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

    // -------------------------------------------------- data processing
    // LSL, LSR, ASR and ROR by the bottom byte of rm, in the host's 64-bit
    // registers, where a shift by up to 33 leaves the last bit shifted out
    // in reach: a shift by 33 or more gives what one by 33 does (by 32 for
    // ASR), and a shift by 0 leaves the carry alone.
    void shiftByRegister(const Op& op);
    // UDIV and SDIV, with the architecture's answers where the host's
    // instruction would trap: a divisor of 0 gives 0 unless CCR.DIV_0_TRP
    // makes it a fault, and INT32_MIN / -1 gives INT32_MIN.
    void divide(const Op& op);
    // The generic data-processing forms inline, with their flags; false for
    // the halfword packs, RRX, ADCS and SBCS, and shifts whose carry out
    // takes more than one bit of rm.
    bool inlineAlu(const Op& op);
    // The flag-setting additions and subtractions of ecx and edx: the result
    // goes to rd unless the operation only compares.
    void arithmetic(const Op& op, bool isAdd, bool writes);
    void moveImmediate(const Op& op);
    void moveImmediateSettingFlags(const Op& op);
    void moveRegister(const Op& op);
    void moveRegisterSettingFlags(const Op& op);
    // MOVT: the top half of rd.
    void moveTop(const Op& op);
    // ADD, SUB, AND, ORR and EOR of rn and an immediate, without flags.
    void withImmediate(const Op& op);
    // ADDS, SUBS, CMP and CMN of rn and an immediate.
    void addOrSubtractImmediate(const Op& op);
    // ADDS, SUBS, CMP and CMN of rn and rm.
    void addOrSubtractRegisters(const Op& op);
    // RSBS: the immediate less rn.
    void reverseSubtract(const Op& op);
    // ADD, SUB, AND, ORR, EOR and BIC of rn and rm, the logical ones with or
    // without flags, and TST.
    void withRegister(const Op& op);
    void moveNotSettingFlags(const Op& op);
    void shiftByImmediate(const Op& op);
    // The generic data-processing forms: inline where inlineAlu() takes them,
    // else through the engine.
    void alu(const Op& op);
    // MUL, MULS, MLA and MLS.
    void multiply(const Op& op);
    // UMULL and SMULL.
    void multiplyLong(const Op& op);
    // UMLAL, SMLAL and UMAAL.
    void multiplyAccumulateLong(const Op& op);
    void countLeadingZeros(const Op& op);
    // UBFX, SBFX and BFI, in that order.
    void extractBits(const Op& op);
    void extractSignedBits(const Op& op);
    void insertBits(const Op& op);
    // The byte and halfword extensions, with rn added unless rn is 255.
    void extend(const Op& op);
    // REV, REV16 and REVSH.
    void reverseBytes(const Op& op);

    // ------------------------------------------------------------------ FP
    // Single FP registers to and from memory, inline while FP needs no
    // checks (fpQuick), with the interpreter's slow path on a miss;
    // otherwise the engine's exact path.
    void fpTransfer(const Op& op, bool isLoad, bool post);
    // The end of an inline FP transfer: rn becomes `written` when the
    // transfer writes it back, a store that rewrote code leaves the block,
    // and the engine's path, from `exact`, joins here.
    void endFpTransfer(const Op& op, bool isLoad, bool writesBack, const Xbyak::Reg32& base,
                       const Xbyak::Reg32& written, Label exact);
    void fpMultiple(const Op& op);
    // VLDR and VSTR of a D register: its two words in turn, inline while FP
    // needs no checks, as the engine moves them (a load whose second word
    // faults has written the first).
    void fpDouble(const Op& op);
    // VMRS of FPSCR to a core register, or of its flags to the APSR's, which
    // then are explicit ones: inline while FP needs no checks.
    void fpStatusMove(const Op& op);
    // VMOV between core and FP registers and between FP registers, inline
    // while FP needs no checks; the engine does the other forms.
    void fpMove(const Op& op);
    // VNEG and VABS: the sign bit alone, inline while FP needs no checks.
    void fpSign(const Op& op);
    // VADD, VSUB, VMUL, VNMUL and VFMA on the host's unit in the case that
    // needs nothing else: round to nearest without flush-to-zero, inexact
    // already raised (it is sticky) and a result safely normal, which no NaN
    // or infinite operand gives, so that nothing else can have been raised
    // and both units round the one exact result alike; the engine's paths
    // take everything else.
    void fpArithmetic(const Op& op);
    // Ends an FP instruction's inline path: the jumps to `exact` take the
    // engine's exact path out of line and come back here, where FP needs
    // no checks either way.
    void exactPathAfter(const Op& op, Label& exact);
    // Jumps to `exact` unless FP needs no checks (fpQuick). Not tested
    // again after an FP operation of the block has run, which leaves it set
    // or leaves the block, until something may have cleared it: a store
    // (the FP controls live in the SCS) or lazy FP state preservation.
    void quickOr(Label& exact);
    // The FP instruction through the engine, leaving the block as it says.
    void fpCall(const Op& op, bool outOfLine = false);
    template <bool IsLoad, bool Post>
    void fpTransferAs(const Op& op)
    {
        fpTransfer(op, IsLoad, Post);
    }
    void fpByEngine(const Op& op) { fpCall(op); }
    // The FP operations without an id of their own: VNMUL, VNEG and VABS
    // inline, the others through the engine.
    void fpOperation(const Op& op);

    // ------------------------------------------------ special registers
    // ecx: the offset of the current security state's bank of special
    // registers from the first.
    void currentBank();
    const uint32_t& maskOf(unsigned sysm) const;
    void readMask(const Op& op);
    // Written by privileged code only; when an exception is pending, or
    // may be, the engine looks whether the change lets it in.
    void writeMask(const Op& op);
    // MRS, and MSR and CPS: inline for the masks, else through the engine.
    void readSpecialRegister(const Op& op);
    void writeSpecialRegister(const Op& op);
    // A register of the current bank, named by its place in the first, after currentBank().
    Xbyak::Address bankWord(const uint32_t& inFirst) { return dword[rbx + rcx + field(&inFirst)]; }

    // ------------------------------------------------------- the operations
    // An operation the tier accepts: the forms of it that it takes, and its
    // emitter, which writes its host code.
    struct Operation {
        bool (*takes)(const Op& op);
        void (BlockWriter::*emit)(const Op& op);
    };
    // Indexed by OpId; an operation without an emitter is not accepted.
    static const std::array<Operation, OP_COUNT> kOperations;
    // Writes the operation's host code with its emitter.
    void operation(const Op& op);
    void noOperation(const Op& op);

    Impl& engine_;
    Block& block_;
    const SharedCode& shared_;
    uint32_t* const memos_;
    size_t& memosUsed_;
    std::vector<Label> labels_;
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
    Label leave_;
    // Where the block's operations begin, past the entry and the loads of
    // the pinned registers.
    Label body_;
    std::vector<Stub> stubs_;
    std::deque<Label> labelsKept_;
    std::deque<std::function<void()>> slowPaths_;
};

} // namespace pelkor::isa
