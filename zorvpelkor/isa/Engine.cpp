// The engine's public face and its outer loop: quanta, sleep, timers,
// exceptions and everything the executor hands back between instructions.
#include "zorvpelkor/isa/Engine.h"

#include "zorvpelkor/support/Semihosting.h"
#include "zorvpelkor/isa/Machine.h"
#include "zorvpelkor/isa/Translator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>

#include <sys/mman.h>

namespace pelkor {

using namespace isa;

static_assert(Engine::Read == GrantMap::kRead && Engine::Write == GrantMap::kWrite &&
                  Engine::SecureAccesses == GrantMap::kSecure && Engine::NonSecureAccesses == GrantMap::kNonSecure,
              "the engine's grant bits are the grant map's");

namespace {

constexpr uint16_t kSemihostingBkpt = 0xAB;

} // namespace

Engine::Impl::Impl(Bus& bus, const EngineConfig& config)
    : bus(bus), config(config),
      systick{{config.coreClockHz, config.referenceClockHz}, {config.coreClockHz, config.referenceClockHz}}
{
    if (config.externalInterrupts < 1 || config.externalInterrupts > 480)
        throw std::invalid_argument("external interrupts must be 1 to 480");
    if (config.priorityBits < 3 || config.priorityBits > 8)
        throw std::invalid_argument("priority bits must be 3 to 8");
    if (config.coreClockHz == 0) throw std::invalid_argument("the core clock must not be 0 Hz");
    if (config.sauRegions > 8) throw std::invalid_argument("the SAU has at most 8 regions");
    if (config.mpuRegions > 16 || config.mpuRegions % 4) throw std::invalid_argument("MPU regions must be 0, 4, 8, 12 or 16");
    if (config.translationEntries < 1 || config.translationEntries > 255)
        throw std::invalid_argument("translation entries must be 1 to 255");
    uint64_t unused = 0;
    execute(nullptr, unused, 0); // fetches the handler table
    if (config.translate) translator = std::make_unique<isa::Translator>(*this);
    const unsigned count = exceptionCount();
    pending.assign(count, 0);
    enabled.assign(count, 0);
    active.assign(count, 0);
    targetNs.assign(count, 0);
    prio.assign(count, 0);
    lineLevel.assign(config.externalInterrupts, 0);
    priorityMask = (0xFFu << (8 - config.priorityBits)) & 0xFF;
    resetState();
}

Engine::Impl::~Impl() = default;

Engine::Impl::ZeroMemory::ZeroMemory(size_t bytes) : bytes(bytes)
{
    memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw std::bad_alloc();
}

Engine::Impl::ZeroMemory::~ZeroMemory() { munmap(memory, bytes); }

// A block's head of `count` instructions, ending where the next instruction begins.
Block* Engine::Impl::partialBlock(const Block& block, uint64_t count)
{
    scratch.ops.clear();
    scratch.count = static_cast<uint32_t>(count);
    scratch.link[0] = scratch.link[1] = nullptr; // a head never ends in a branch, so it never links

    auto end = [&](const Op& at, uint32_t pc, uint8_t it) {
        Op last = at;
        last.id = OP_PARTIAL_END;
        last.flagsDropped = 0;
        last.order = 0;
        last.fn = handlers[OP_PARTIAL_END];
        last.imm = pc;
        last.it = it;
        scratch.ops.push_back(last);
    };
    auto compareAlone = [&](const Op& fused) {
        Op compare = fused;
        compare.id = fused.id == OP_CMP_BCOND_IMM ? OP_CMP_IMM : OP_CMP_REG;
        compare.fn = handlers[compare.id];
        scratch.ops.push_back(compare);
    };
    const std::vector<Op>& ops = block.ops;
    for (size_t i = 0; i < ops.size(); ++i) {
        const Op& op = ops[i];
        const bool fused = op.id == OP_CMP_BCOND_IMM || op.id == OP_CMP_BCOND_REG;
        if (op.order == kComparePending) {
            // In code order the compare of the next operation comes first, then
            // this instruction, then the branch, which a head never holds.
            const Op& compare = ops[i + 1];
            if (compare.index >= count) {
                end(compare, compare.pc, 0);
                break;
            }
            compareAlone(compare);
            if (op.index >= count) {
                end(op, op.pc, op.it);
                break;
            }
            Op passed = op;
            passed.order = 0;
            scratch.ops.push_back(passed);
            end(op, op.pc + op.size, 0);
            break;
        }
        if (fused && op.index < count && op.index + 1u >= count) {
            // The budget ends between the compare and its branch: the compare alone.
            compareAlone(op);
            end(op, op.pc + op.size, 0);
            break;
        }
        if (op.index >= count) {
            end(op, op.pc, op.it);
            break;
        }
        scratch.ops.push_back(op);
    }
    // The head ends where the flags must be exact again.
    for (Op& kept : scratch.ops)
        if (kept.flagsDropped) {
            kept.id = static_cast<uint16_t>(kept.flagsDropped - 1);
            kept.fn = handlers[kept.id];
        }
    scratch.pc = block.pc;
    scratch.key = block.key;
    scratch.first = scratch.ops.data();
    return &scratch;
}

// Why a block cannot be entered in the current context: a transition into
// Secure state through SG, or a fault.
void Engine::Impl::enterRefused()
{
    const uint32_t pc = r[15];
    const Attribution a = attribute(pc);
    if (!secure && !a.nonSecure && !a.exempt) {
        uint16_t first = 0, second = 0;
        const bool gateway = a.nonSecureCallable && fetch16(pc, first) && fetch16(pc + 2, second) &&
                             first == 0xE97F && second == 0xE97F;
        if (gateway) {
            // SG from Non-secure state: into Secure state, and LR[0] clear marks the Non-secure caller.
            saveSp();
            secure = true;
            r[14] &= ~1u;
            loadSp();
            r[15] = pc + 4;
            ++cycles, ++instructions;
            return;
        }
        raise(SecureFault, SFSR_INVEP, pc, true);
        return;
    }
    if (secure && a.nonSecure && !a.exempt) {
        raise(SecureFault, SFSR_INVTRAN, pc, true);
        return;
    }
    raise(MemManage, IACCVIOL, pc, secure);
}

RunResult Engine::Impl::run(uint64_t budget, bool step, uint64_t maxInstructions)
{
    RunResult result;
    const uint64_t startInstructions = instructions, startCycles = cycles;
    const uint64_t quantumEnd = budget > kNever - cycles ? kNever : cycles + budget;
    const uint64_t instructionEnd = maxInstructions > kNever - instructions ? kNever : instructions + maxInstructions;
    // A run that starts on the breakpoint the last run stopped at executes it:
    // that is how a debugger resumes. So does a run that starts at the
    // access of a watchpoint.
    bool skipBreakpointAtStart = breakpointStopped && r[15] == breakpointStopPc;
    breakpointStopped = skipBreakpointAtStart;
    if (watchStopped && r[15] != watchStopPc) watchStopped = false;
    watchSuspended = watchStopped;
    bool fellAsleep = false;
    const uint32_t startPc = r[15];
    freeDeadBlocks();
    auto finish = [&](StopReason reason) {
        if (observer) observeRetired();
        result.reason = reason;
        result.instructions = instructions - startInstructions;
        result.cycles = cycles - startCycles;
        freeDeadBlocks();
        return result;
    };
    while (true) {
        if (observer) observeRetired();
        if (lockedUp) return finish(StopReason::Lockup);
        if (cycles >= nextTimerEvent()) fireTimers(cycles);
        if (resetRequested) {
            resetRequested = false;
            return finish(StopReason::ResetRequest);
        }
        if (hasStop) {
            hasStop = false;
            return finish(stopReason);
        }
        if (stopRequest.load(std::memory_order_relaxed) && stopRequest.exchange(false))
            return finish(StopReason::StopRequested);
        if (cycles >= quantumEnd) return finish(step ? StopReason::Step : StopReason::QuantumEnd);
        if (sleeping) {
            if (wakesFromSleep() || (waitingForEvent && eventRegister)) {
                sleeping = false;
                if (waitingForEvent) eventRegister = false;
            } else {
                const uint64_t wake = std::min(quantumEnd, nextTimerEvent());
                // Asleep for good (only the host can wake the core), or fallen
                // asleep for a host that sleeps the core itself: hand it back.
                if (wake == kNever || (config.returnWhenAsleep && fellAsleep))
                    return finish(StopReason::QuantumEnd);
                cycles = wake;
                continue;
            }
        }
        // After the sleep's turn, so that a core that fell asleep is handed back as without the limit.
        if (instructions >= instructionEnd) return finish(StopReason::InstructionLimit);
        const int exception = takeable();
        if (exception >= 0) {
            watchSuspended = watchStopped = false;
            enterException(static_cast<unsigned>(exception), bestPending().secure, r[15]);
            if (step) return finish(StopReason::Step);
            continue;
        }
        // Opened before the last look at a stop request, so that none is
        // missed; left as it is when open already, as a request closes it.
        const uint8_t open = static_cast<uint8_t>(1u << context);
        if (chainMask.load(std::memory_order_relaxed) != open) chainMask.store(open);
        if (stopRequest.load()) continue;
        if (!thumb) {
            raise(UsageFault, INVSTATE, r[15], secure);
            continue;
        }
        Block* block = findBlock(r[15], itstate);
        if (!block) {
            if (!((executeMask(r[15]) >> context) & 1)) {
                enterRefused();
                continue;
            }
            block = buildBlock(r[15], itstate);
            if (!block) {
                raiseFault(fault, r[15]);
                continue;
            }
        }
        if (block->breakpoint && !(skipBreakpointAtStart && r[15] == startPc)) {
            breakpointStopped = true;
            breakpointStopPc = r[15];
            return finish(StopReason::Breakpoint);
        }
        skipBreakpointAtStart = false;
        breakpointStopped = false;
        if (!((block->execMask >> context) & 1)) {
            enterRefused();
            continue;
        }
        sliceEnd = std::min(quantumEnd, nextTimerEvent());
        const uint64_t left =
            observer || watchSuspended ? 1 : std::min(sliceEnd - cycles, instructionEnd - instructions);
        chargedBlock = block; // a head of it may run: the same instructions
        chargedExtra = 0;
        chargedInstructions = 0;
        if (block->count > left) block = partialBlock(*block, left);
        uint64_t executed = 0;
        const bool tier = tierActive();
        enteredAfter = 0;
        inInstruction = true;
        const Exit exit = tier ? translator->run(block, executed, left) : execute(block, executed, left);
        inInstruction = false;
        if (watchSuspended) watchSuspended = watchStopped = false;
        inFlight = 0;
        cycles += executed;
        instructions += executed;
        if (tier) tierInstructions += executed;
        if (cycleModel && !observer)
            cycles += chargedExtra + extraCycles(*chargedBlock, executed - chargedInstructions);
        switch (exit) {
        case Exit::Budget:
        case Exit::Attention: break;
        case Exit::Fault:
            if (watchTriggered) {
                watchTriggered = false;
                watchStopped = true;
                watchStopPc = r[15];
                return finish(StopReason::Watchpoint);
            }
            raiseFault(fault, faultPc);
            break;
        case Exit::Svc: raise(SVCall, 0, r[15], secure); break;
        case Exit::Bkpt:
            if (specialValue != kSemihostingBkpt || !semihosting) return finish(StopReason::BkptInstruction);
            r[0] = semihosting->call(r[0], r[1]);
            r[15] += 2;
            itstate = 0;
            ++cycles, ++instructions;
            if (semihosting->exitRequested()) return finish(StopReason::Exit);
            break;
        case Exit::Wfi:
            sleeping = fellAsleep = true;
            waitingForEvent = false;
            break;
        case Exit::Wfe:
            if (eventRegister) {
                eventRegister = false;
            } else {
                sleeping = fellAsleep = true;
                waitingForEvent = true;
            }
            break;
        case Exit::Special:
            switch (special) {
            case Special::ExceptionReturn: exceptionReturn(specialValue); break;
            case Special::FunctionReturn: functionReturn(); break;
            case Special::InvalidState: thumb = false; break;
            }
            break;
        }
        if (step && instructions > startInstructions) return finish(StopReason::Step);
    }
}

// The instruction at pc, a 4-byte one with its first halfword in bits 31:16;
// returns its size.
unsigned Engine::Impl::opcodeAt(uint32_t pc, uint32_t& opcode)
{
    uint16_t first = 0, second = 0;
    opcode = 0;
    if (!fetch16(pc, first)) return 2;
    opcode = first;
    if (first < 0xE800 || !fetch16(pc + 2, second)) return 2;
    opcode = uint32_t{first} << 16 | second;
    return 4;
}

// Tells the observer of the instruction retired since the last look, charging
// the cycles it says the instruction costs instead of the one counted.
void Engine::Impl::observeRetired()
{
    if (instructions != observedCount) {
        uint32_t opcode = 0;
        const unsigned size = opcodeAt(observedPc, opcode);
        cycles += observer->instruction(observedPc, opcode, size, r[15]);
        --cycles;
    }
    observedPc = r[15];
    observedCount = instructions;
}

// The cycles the model gives the first `executed` instructions of the block.
double Engine::Impl::modelCycles(Block& block, uint64_t executed)
{
    if (block.costEpoch != costEpoch) {
        block.cost.assign(block.count + 1, 0.0);
        uint32_t pc = block.pc;
        for (uint32_t k = 0; k < block.count; ++k) {
            uint32_t opcode = 0;
            const unsigned size = opcodeAt(pc, opcode);
            block.cost[k + 1] = block.cost[k] + std::max(0.0, cycleModel->cycles(opcode, size));
            pc += size;
        }
        block.costEpoch = costEpoch;
    }
    return block.cost[std::min<uint64_t>(executed, block.count)];
}

// The cycles beyond one each that the model gives the first `executed`
// instructions of the block; fractions carry over to the next call.
int64_t Engine::Impl::extraCycles(Block& block, uint64_t executed)
{
    const double total = cycleCarry + modelCycles(block, executed);
    const double charged = std::floor(total);
    cycleCarry = total - charged;
    return static_cast<int64_t>(charged) - static_cast<int64_t>(executed);
}

uint64_t Engine::Impl::cyclesNow()
{
    if (!inFlight) return cycles;
    uint64_t now = cycles + inFlight;
    if (cycleModel && !observer && chargedBlock) {
        // What the run charges when the executor leaves, up to the access.
        const uint64_t head = inFlight - chargedInstructions;
        now += chargedExtra + static_cast<int64_t>(std::floor(cycleCarry + modelCycles(*chargedBlock, head))) -
               static_cast<int64_t>(head);
    }
    return now;
}

// A block ran whole and the executor chains into the next one.
void Engine::Impl::chargeChained(Block& finished, Block* next)
{
    chargedExtra += extraCycles(finished, finished.count);
    chargedInstructions += finished.count;
    chargedBlock = next;
}

// ---------------------------------------------------------------- Engine

Engine::Engine(Bus& bus, const EngineConfig& config) : impl_(std::make_unique<Impl>(bus, config)) {}

Engine::~Engine() = default;

bool Engine::grantMemory(uint32_t base, uint64_t size, void* host, unsigned access, unsigned security)
{
    return impl_->grant(base, uint64_t{base} + size, static_cast<uint8_t*>(host), access, security);
}

void Engine::revokeMemory(uint32_t base, uint64_t size)
{
    const uint64_t low = base & ~(kPage - 1);
    const uint64_t high = std::min(kAddressSpaceEnd, (uint64_t{base} + size + kPage - 1) & ~(kPage - 1));
    if (high <= low) return;
    impl_->trimGrants(low, high);
    impl_->invalidateRange(low, high);
}

void Engine::invalidateCode(uint32_t base, uint64_t size) { impl_->invalidateRange(base, uint64_t{base} + size); }

bool Engine::readGuest(uint32_t address, void* buffer, size_t size)
{
    return readGuestPart(address, buffer, size) == size;
}

bool Engine::isDevice(uint32_t address) { return impl_->isDevice(address); }

size_t Engine::readGuestPart(uint32_t address, void* buffer, size_t size)
{
    return impl_->debugAccess(address, static_cast<uint8_t*>(buffer), size, false);
}

bool Engine::writeGuest(uint32_t address, const void* data, size_t size)
{
    // The data is only read: debugAccess() copies out of it when writing.
    const bool ok = impl_->debugAccess(address, static_cast<uint8_t*>(const_cast<void*>(data)), size, true) == size;
    impl_->invalidateRange(address, uint64_t{address} + size);
    return ok;
}

bool Engine::reset()
{
    Impl& e = *impl_;
    e.resetState();
    uint32_t vectors[2];
    if (e.debugAccess(e.vtor[1], reinterpret_cast<uint8_t*>(vectors), sizeof vectors, false) != sizeof vectors)
        return false;
    e.bank[1].msp = vectors[0] & ~3u;
    e.loadSp();
    e.r[15] = vectors[1] & ~1u;
    e.thumb = (vectors[1] & 1) != 0;
    return true;
}

bool Engine::writeAsTarget(uint32_t address, const void* data, size_t size)
{
    Impl& e = *impl_;
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (uint64_t at = address, end = uint64_t{address} + size; at < end;) {
        if (at >> 32) return false;
        unsigned unit = 1;
        if (end - at >= 4 && at % 4 == 0)
            unit = 4;
        else if (end - at >= 2 && at % 2 == 0)
            unit = 2;
        uint32_t value = 0;
        std::memcpy(&value, bytes, unit);
        if (!e.slowWrite(static_cast<uint32_t>(at), unit, value, kData)) return false;
        at += unit, bytes += unit;
    }
    e.codeChanged = false; // nothing is running
    return true;
}

RunResult Engine::run(uint64_t budget, uint64_t maxInstructions) { return impl_->run(budget, false, maxInstructions); }

RunResult Engine::step() { return impl_->run(1, true); }

void Engine::requestStop()
{
    impl_->stopRequest.store(true);
    impl_->chainMask.store(0);
}

void Engine::addBreakpoint(uint32_t address)
{
    std::vector<CodeRange> ranges = impl_->breakpoints;
    ranges.push_back({address & ~1u, address & ~1u});
    impl_->replaceBreakpoints(std::move(ranges));
}

void Engine::removeBreakpoint(uint32_t address)
{
    std::vector<CodeRange> ranges = impl_->breakpoints;
    ranges.erase(std::remove(ranges.begin(), ranges.end(), CodeRange{address & ~1u, address & ~1u}), ranges.end());
    impl_->replaceBreakpoints(std::move(ranges));
}

void Engine::clearBreakpoints() { impl_->replaceBreakpoints({}); }

void Engine::setBreakpoints(std::vector<CodeRange> ranges)
{
    for (CodeRange& range : ranges) range.first &= ~1u;
    impl_->replaceBreakpoints(std::move(ranges));
}

void Engine::setWatchpoints(std::vector<Watchpoint> watchpoints)
{
    Impl& e = *impl_;
    if (watchpoints == e.watchpoints) return;
    e.flushWatchedPages(e.watchpoints);
    e.watchpoints = std::move(watchpoints);
    e.flushWatchedPages(e.watchpoints);
}

Engine::WatchHit Engine::watchHit() const { return impl_->watchHit; }

void Engine::setInterrupt(unsigned line, bool level)
{
    Impl& e = *impl_;
    if (line >= e.config.externalInterrupts) return;
    e.lineLevel[line] = level;
    if (level) e.setPending(FirstIrq + line, !e.targetNs[FirstIrq + line]);
}

void Engine::setNmi(bool level)
{
    Impl& e = *impl_;
    if (level && !e.nmiLevel) e.setPending(NMI, true);
    e.nmiLevel = level;
}

uint32_t Engine::readRegister(Register reg)
{
    Impl& e = *impl_;
    e.saveSp();
    const auto index = static_cast<unsigned>(reg);
    if (reg <= Register::R12) return e.r[index];
    if (reg >= Register::S0 && reg <= Register::S31) return e.s[index - static_cast<unsigned>(Register::S0)];
    Bank& current = e.bank[e.secure];
    switch (reg) {
    case Register::SP: return e.r[13];
    case Register::LR: return e.r[14];
    case Register::PC: return e.r[15];
    case Register::XPSR: return e.xpsr();
    case Register::FPSCR: return e.fpscr;
    case Register::MSP: return current.msp;
    case Register::PSP: return current.psp;
    case Register::MSPLIM: return current.msplim;
    case Register::PSPLIM: return current.psplim;
    case Register::PRIMASK: return current.primask;
    case Register::BASEPRI: return current.basepri;
    case Register::FAULTMASK: return current.faultmask;
    case Register::CONTROL: return e.readSpecial(20);
    default: break;
    }
    const bool sec = reg >= Register::MSP_S && reg <= Register::CONTROL_S;
    const unsigned field = static_cast<unsigned>(reg) - static_cast<unsigned>(sec ? Register::MSP_S : Register::MSP_NS);
    const Bank& b = e.bank[sec];
    const uint32_t fields[] = {b.msp, b.psp, b.msplim, b.psplim, b.primask, b.basepri, b.faultmask, b.control};
    return field < 8 ? fields[field] : 0;
}

void Engine::writeRegister(Register reg, uint32_t value)
{
    Impl& e = *impl_;
    e.saveSp();
    const auto index = static_cast<unsigned>(reg);
    Bank& current = e.bank[e.secure];
    if (reg <= Register::R12) {
        e.r[index] = value;
        return;
    }
    if (reg >= Register::S0 && reg <= Register::S31) {
        e.s[index - static_cast<unsigned>(Register::S0)] = value;
        return;
    }
    switch (reg) {
    case Register::SP: e.r[13] = value & ~3u; e.saveSp(); break;
    case Register::LR: e.r[14] = value; break;
    case Register::PC: // a debugger's PC: Thumb code from its first instruction
        e.r[15] = value & ~1u;
        e.itstate = 0;
        e.thumb = true;
        break;
    case Register::XPSR: e.setXpsr(value); break;
    case Register::FPSCR: e.fpscr = value & kFpscrWritable; break;
    case Register::MSP: current.msp = value & ~3u; break;
    case Register::PSP: current.psp = value & ~3u; break;
    case Register::MSPLIM: current.msplim = value & ~7u; break;
    case Register::PSPLIM: current.psplim = value & ~7u; break;
    case Register::PRIMASK: current.primask = value & 1; break;
    case Register::BASEPRI: current.basepri = value & e.priorityMask; break;
    case Register::FAULTMASK: current.faultmask = value & 1; break;
    case Register::CONTROL: {
        // nPRIV and SPSEL are the current state's, FPCA is one bit for both, SFPA the Secure state's.
        constexpr uint32_t banked = CONTROL_NPRIV | CONTROL_SPSEL;
        current.control = (current.control & ~banked) | (value & banked);
        const uint32_t fp = CONTROL_FPCA | (e.secure ? CONTROL_SFPA : 0);
        e.bank[1].control = (e.bank[1].control & ~fp) | (value & fp);
        break;
    }
    default: {
        const bool sec = reg >= Register::MSP_S && reg <= Register::CONTROL_S;
        const unsigned field = index - static_cast<unsigned>(sec ? Register::MSP_S : Register::MSP_NS);
        Bank& b = e.bank[sec];
        uint32_t* fields[] = {&b.msp, &b.psp, &b.msplim, &b.psplim, &b.primask, &b.basepri, &b.faultmask, &b.control};
        if (field < 8) *fields[field] = value;
        break;
    }
    }
    e.loadSp();
    e.updatePending();
}

AccessOrigin Engine::accessOrigin() { return impl_->origin; }

uint64_t Engine::nextTimerEvent() const { return impl_->nextTimerEvent(); }

void Engine::saveState(StateVisitor& visitor) { impl_->visitState(visitor, false); }

bool Engine::restoreState(StateVisitor& visitor) { return impl_->visitState(visitor, true); }

uint64_t Engine::instructionCount() const { return impl_->instructions; }

uint64_t Engine::translatedInstructionCount() const { return impl_->tierInstructions - impl_->tierInterpreted; }

uint64_t Engine::cycleCount() { return impl_->cyclesNow(); }

bool Engine::sleeping() const { return impl_->sleeping; }

bool Engine::asleepForGood() const { return impl_->sleeping && impl_->nextTimerEvent() == kNever; }

bool Engine::lockedUp() const { return impl_->lockedUp; }

bool Engine::secureState() const { return impl_->secure; }

FaultState Engine::faultState()
{
    Impl& e = *impl_;
    FaultState state;
    state.pc = e.lockedUp ? e.lockupPc : e.r[15];
    state.xpsr = e.xpsr();
    state.cfsr = e.cfsr[1] | (e.cfsr[0] & 0xFFFF00FFu);
    state.hfsr = e.hfsr;
    state.mmfar = e.mmfar[e.secure];
    state.bfar = e.bfar;
    state.sfsr = e.sfsr;
    state.sfar = e.sfar;
    return state;
}

void Engine::setSemihosting(Semihosting* semihosting) { impl_->semihosting = semihosting; }

void Engine::setCycleModel(CycleModel* model)
{
    Impl& e = *impl_;
    e.cycleModel = model;
    e.cycleCarry = 0;
    ++e.costEpoch; // the blocks' costs were another model's
}

void Engine::setObserver(ExecutionObserver* observer, bool dataAccesses)
{
    Impl& e = *impl_;
    e.observer = observer;
    e.observeData = observer && dataAccesses;
    e.observedPc = e.r[15];
    e.observedCount = e.instructions;
    // Cached pages would let data accesses pass unseen.
    e.flushTlbs();
}

void Engine::setIdau(Idau* idau)
{
    impl_->idau = idau;
    impl_->flushTlbs();
    impl_->invalidateAll();
}

} // namespace pelkor
