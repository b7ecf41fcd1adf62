// The memory side of the engine: grants, the translation cache in front of
// them, security attribution, the MPU, bus accesses, and the decoded-block
// cache that instruction fetches fill.
#include "zorvpelkor/isa/Decode.h"
#include "zorvpelkor/isa/Machine.h"
#include "zorvpelkor/isa/Translator.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace pelkor {

using namespace isa;

namespace {

bool inPpb(uint32_t address) { return address >= 0xE0000000 && address < 0xE0100000; }

// The guest address at which the grant piece at `base` maps the host page
// `host`, when it does.
bool windowOnto(const uint8_t* host, uint64_t base, const GrantMap::Grant& g, uint64_t& window)
{
    const uintptr_t at = reinterpret_cast<uintptr_t>(host), from = reinterpret_cast<uintptr_t>(g.host);
    if (at < from || at - from >= g.end - base || (at - from) % kPage) return false;
    window = base + (at - from);
    return true;
}

// The default memory map's execute-never regions: peripherals, devices, system.
bool neverExecutes(uint32_t address)
{
    return (address >= 0x40000000 && address < 0x60000000) || address >= 0xA0000000;
}

} // namespace

// ---------------------------------------------------------------- grants

void Engine::Impl::trimGrants(uint64_t base, uint64_t end)
{
    grants.trim(base, end);
    flushTlbs(base, end);
}

bool Engine::Impl::grant(uint64_t base, uint64_t end, uint8_t* host, unsigned access, unsigned security)
{
    if (base < 0xE0100000 && end > 0xE0000000) return false; // the private peripheral bus stays the core's
    if (!grants.add(base, end, host, access, security)) return false;
    flushTlbs(base, end);
    invalidateRange(base, end);
    // A new window onto memory that code was decoded from through another.
    const uint64_t pages = (end - base) >> kPageBits;
    if (pages < codeWindows.size()) {
        for (uint64_t page = 0; page < pages; ++page)
            if (codeWindows.count(host + page * kPage)) codePages[(base >> kPageBits) + page] = 1;
    } else {
        const Grant window{end, host, access, security};
        uint64_t at = 0;
        for (const auto& entry : codeWindows)
            if (windowOnto(entry.first, base, window, at)) codePages[at >> kPageBits] = 1;
    }
    return true;
}

// ---------------------------------------------------------------- translation cache

void Engine::Impl::flushTlbs()
{
    for (unsigned c = 0; c < tlbs.size(); ++c) {
        if (!tlbsFilled[c]) continue;
        for (auto& table : tlbs[c])
            table.fill(TlbEntry{kEmptyTag, 0});
        tlbsFilled[c] = false;
    }
    for (auto& context : busPages)
        for (auto& table : context)
            table.fill(TlbEntry{kEmptyTag, 0});
}

void Engine::Impl::flushTlbs(uint64_t base, uint64_t end)
{
    // A grant changes only the pages it covers: a few are looked up where
    // they would sit, more cost no less than clearing every table.
    if (end - base > uint64_t{kTlbSize} * kPage) {
        flushTlbs();
        return;
    }
    for (uint64_t page = base; page < end; page += kPage) {
        const uint32_t tag = static_cast<uint32_t>(page);
        for (auto& context : tlbs)
            for (auto& table : context)
                if (table[tlbIndex(tag)].tag == tag) table[tlbIndex(tag)] = TlbEntry{kEmptyTag, 0};
        for (auto& context : busPages)
            for (auto& table : context)
                if (table[busPageIndex(tag)].tag == tag) table[busPageIndex(tag)] = TlbEntry{kEmptyTag, 0};
    }
}

// Caches a page when everything about it is uniform for the current context:
// one attribution and one MPU region, and for direct access one grant and no
// code (for writes). Not while the MPU steps aside for a negative execution
// priority: its regions hold again once the handler returns.
void Engine::Impl::fillTlb(uint32_t address, bool write)
{
    const uint32_t page = address & ~static_cast<uint32_t>(kPage - 1);
    const MpuState& m = mpu[secure];
    if (inPpb(page) || ((m.ctrl & 3) == 1 && executionPriority(true) < 0) || !uniformPage(page)) return;
    bool ns = false;
    if (!permitted(page, write, kData, ns, false)) return;
    uint64_t base = 0;
    const Grant* g = findGrant(page, base);
    if (!g) {
        busPages[tlbContext()][write][busPageIndex(page)] = TlbEntry{page, ns};
        return;
    }
    if (observeData) return; // every access must reach the observer
    if (!watchpoints.empty() && pageWatched(page)) return; // every access must be checked
    if (!g->serves(ns) || (write && !(g->access & Write)) || (write && codePages[page >> kPageBits])) return;
    TlbEntry& entry = tlbs[tlbContext()][write][tlbIndex(page)];
    tlbsFilled[tlbContext()] = true;
    entry.tag = page;
    entry.addend = reinterpret_cast<uintptr_t>(g->host + (page - base)) - page;
}

bool Engine::Impl::uniformPage(uint32_t page) const
{
    const uint64_t low = page, high = uint64_t{page} + kPage;
    auto cuts = [&](uint64_t boundary) { return boundary > low && boundary < high; };
    if (config.sauRegions && (sauCtrl & 1))
        for (unsigned i = 0; i < config.sauRegions; ++i)
            if ((sauRlar[i] & 1) && (cuts(sauRbar[i] & ~31u) || cuts(uint64_t{sauRlar[i] | 31u} + 1))) return false;
    for (const MpuState& m : mpu)
        if (m.ctrl & 1)
            for (unsigned i = 0; i < config.mpuRegions; ++i)
                if ((m.rlar[i] & 1) && (cuts(m.rbar[i] & ~31u) || cuts(uint64_t{m.rlar[i] | 31u} + 1))) return false;
    if (idau) {
        const IdauAttribution first = idau->attribute(page), last = idau->attribute(page + kPage - 1);
        if (first.exempt != last.exempt || first.nonSecure != last.nonSecure ||
            first.nonSecureCallable != last.nonSecureCallable || first.region != last.region)
            return false;
    }
    return true;
}

// ---------------------------------------------------------------- attribution and MPU

Engine::Impl::Attribution Engine::Impl::attribute(uint32_t address) const
{
    Attribution a;
    IdauAttribution board;
    if (idau) board = idau->attribute(address);
    if (inPpb(address) || board.exempt) {
        a.exempt = true;
        a.nonSecure = !secure;
        return a;
    }
    if (sauCtrl & 1) {
        int matches = 0;
        for (unsigned i = 0; i < config.sauRegions; ++i) {
            if (!(sauRlar[i] & 1)) continue;
            if (address >= (sauRbar[i] & ~31u) && address <= (sauRlar[i] | 31u)) {
                ++matches;
                a.sauRegion = static_cast<uint8_t>(i);
                a.nonSecure = !(sauRlar[i] & 2);
                a.nonSecureCallable = (sauRlar[i] & 2) != 0;
            }
        }
        a.sauRegionValid = matches == 1;
        if (matches != 1) a.nonSecure = a.nonSecureCallable = false;
    } else {
        a.nonSecure = (sauCtrl & 2) != 0; // ALLNS
        a.nonSecureCallable = false;
    }
    a.idauRegion = board.region;
    a.idauRegionValid = board.regionValid;
    if (!board.nonSecure) {
        // The more secure of the two wins; callable only where the board allows it.
        if (a.nonSecure || (a.nonSecureCallable && !board.nonSecureCallable)) {
            a.nonSecure = false;
            a.nonSecureCallable = board.nonSecureCallable;
        }
    }
    return a;
}

// The MPU of one security state: -1 for no region (background), the region
// number, or -2 when regions overlap.
int Engine::Impl::mpuRegion(bool sec, uint32_t address) const
{
    const MpuState& m = mpu[sec];
    int found = -1;
    for (unsigned i = 0; i < config.mpuRegions; ++i) {
        if (!(m.rlar[i] & 1)) continue;
        if (address >= (m.rbar[i] & ~31u) && address <= (m.rlar[i] | 31u)) {
            if (found >= 0) return -2;
            found = static_cast<int>(i);
        }
    }
    return found;
}

bool Engine::Impl::mpuAllows(bool sec, bool priv, uint32_t address, bool write, bool fetch) const
{
    const MpuState& m = mpu[sec];
    const bool defaultMap = !(m.ctrl & 1) || inPpb(address) ||
                            (!(m.ctrl & 2) && (executionPriority(true) < 0));
    if (defaultMap) return !(fetch && neverExecutes(address));
    const int region = mpuRegion(sec, address);
    if (region == -2) return false;
    if (region == -1) return priv && (m.ctrl & 4) && !(fetch && neverExecutes(address));
    const uint32_t rbar = m.rbar[region];
    const unsigned ap = (rbar >> 1) & 3;
    if (fetch && (rbar & 1)) return false;
    if (!priv && !(ap & 1)) return false;
    if (write && (ap & 2)) return false;
    return true;
}

// Security and MPU checks of one data access; false with `fault` set.
bool Engine::Impl::permitted(uint32_t address, bool write, unsigned kind, bool& nonSecure, bool report)
{
    return permittedFor(address, write, secure, !(kind & kUnprivileged) && privileged(), nonSecure, report);
}

bool Engine::Impl::permittedFor(uint32_t address, bool write, bool sec, bool priv, bool& nonSecure, bool report)
{
    const Attribution a = attribute(address);
    if (!a.exempt && !sec && !a.nonSecure) {
        if (report) {
            fault = MemoryFault{SecureFault, SFSR_AUVIOL | SFSR_SFARVALID, address, true};
        }
        return false;
    }
    nonSecure = a.exempt ? !sec : a.nonSecure;
    if (!mpuAllows(sec, priv, address, write, false)) {
        if (report) fault = MemoryFault{MemManage, DACCVIOL | MMARVALID, address, true};
        return false;
    }
    return true;
}

// Which contexts (bit: secure << 1 | privileged) may execute at `address`.
uint8_t Engine::Impl::executeMask(uint32_t address) const
{
    const Attribution a = attribute(address);
    uint8_t mask = 0;
    for (unsigned context = 0; context < 4; ++context) {
        const bool sec = context & 2, priv = context & 1;
        if (a.exempt) continue; // the private peripheral bus never executes
        if (sec != !a.nonSecure) continue;
        if (mpuAllows(sec, priv, address, false, true)) mask |= static_cast<uint8_t>(1u << context);
    }
    return mask;
}

// ---------------------------------------------------------------- accesses

bool Engine::Impl::slowRead(uint32_t address, unsigned size, uint32_t& value, unsigned kind)
{
    if (watched(address, size, false)) return false;
    if (address & (size - 1)) {
        if ((kind & kAligned) || (ccr[secure] & 8)) {
            fault = MemoryFault{UsageFault, UNALIGNED, 0, false};
            return false;
        }
        if ((address & (kPage - 1)) + size > kPage) { // across pages: byte by byte
            value = 0;
            for (unsigned i = 0; i < size; ++i) {
                uint32_t byte;
                if (!slowRead(address + i, 1, byte, kind)) return false;
                value |= byte << (8 * i);
            }
            return true;
        }
    }
    // A device's page is known at once; memory's is looked up after.
    bool ns = false;
    const bool onBus = knownBusPage(address, false, kind, ns);
    if (!onBus) {
        if (const uint8_t* host = cachedHost(address, false, kind)) {
            value = 0;
            std::memcpy(&value, host, size);
            return true;
        }
        if (!permitted(address, false, kind, ns, true)) return false;
    }
    if (!(onBus ? busRead(address, size, value, kind, ns) : physicalRead(address, size, value, kind, ns)))
        return false;
    if (observeData) observer->dataAccess(address, size, false, value);
    return true;
}

bool Engine::Impl::slowWrite(uint32_t address, unsigned size, uint32_t value, unsigned kind)
{
    if (watched(address, size, true)) return false;
    if (address & (size - 1)) {
        if ((kind & kAligned) || (ccr[secure] & 8)) {
            fault = MemoryFault{UsageFault, UNALIGNED, 0, false};
            return false;
        }
        if ((address & (kPage - 1)) + size > kPage) {
            for (unsigned i = 0; i < size; ++i)
                if (!slowWrite(address + i, 1, (value >> (8 * i)) & 0xFF, kind)) return false;
            return true;
        }
    }
    bool ns = false;
    const bool onBus = knownBusPage(address, true, kind, ns);
    if (!onBus) {
        if (uint8_t* host = cachedHost(address, true, kind)) {
            std::memcpy(host, &value, size);
            return true;
        }
        if (!permitted(address, true, kind, ns, true)) return false;
    }
    if (!(onBus ? busWrite(address, size, value, kind, ns) : physicalWrite(address, size, value, kind, ns)))
        return false;
    if (observeData) observer->dataAccess(address, size, true, value);
    if (codePages[address >> kPageBits]) codeWritten(address >> kPageBits);
    return true;
}

uint8_t* Engine::Impl::cachedHost(uint32_t address, bool write, unsigned kind)
{
    if (kind & kUnprivileged) return nullptr;
    const uint32_t page = address & ~static_cast<uint32_t>(kPage - 1);
    const TlbEntry& entry = tlbs[context][write][tlbIndex(address)];
    if (entry.tag != page && busPages[context][write][busPageIndex(address)].tag != page) fillTlb(address, write);
    return entry.tag == page ? reinterpret_cast<uint8_t*>(entry.addend + address) : nullptr;
}

// The attributes of a guest access on the bus, also kept for accessOrigin().
BusAttributes Engine::Impl::busAccess(unsigned kind, bool priv, bool nonSecure)
{
    BusAttributes attributes;
    attributes.nonSecure = nonSecure;
    attributes.privileged = priv;
    attributes.exclusive = (kind & kExclusive) != 0;
    attributes.instruction = (kind & kFetch) != 0;
    origin = AccessOrigin{priv, nonSecure, attributes.exclusive};
    return attributes;
}

bool Engine::Impl::physicalRead(uint32_t address, unsigned size, uint32_t& value, unsigned kind, bool nonSecure)
{
    uint64_t base = 0;
    const Grant* g = findGrant(address, base);
    if (g && g->serves(nonSecure)) {
        value = 0;
        std::memcpy(&value, g->host + (address - base), size);
        return true;
    }
    if (inPpb(address)) {
        const bool priv = !(kind & kUnprivileged) && privileged();
        if (scsAccess(address, size, value, false, false, !secure, priv)) return true;
        fault = MemoryFault{BusFault, PRECISERR | BFARVALID, address, true};
        return false;
    }
    return busRead(address, size, value, kind, nonSecure);
}

bool Engine::Impl::busRead(uint32_t address, unsigned size, uint32_t& value, unsigned kind, bool nonSecure)
{
    const bool priv = !(kind & kUnprivileged) && privileged();
    const BusAttributes attributes = busAccess(kind, priv, nonSecure);
    uint64_t wide = 0;
    if (bus.read(address, size, wide, attributes) != BusStatus::Ok) {
        if (kind & kFetch)
            fault = MemoryFault{BusFault, IBUSERR, 0, false};
        else
            fault = MemoryFault{BusFault, PRECISERR | BFARVALID, address, true};
        return false;
    }
    value = static_cast<uint32_t>(wide);
    return true;
}

bool Engine::Impl::physicalWrite(uint32_t address, unsigned size, uint32_t value, unsigned kind, bool nonSecure)
{
    uint64_t base = 0;
    const Grant* g = findGrant(address, base);
    if (g && g->serves(nonSecure)) {
        if (!(g->access & Write)) {
            fault = MemoryFault{BusFault, PRECISERR | BFARVALID, address, true};
            return false;
        }
        std::memcpy(g->host + (address - base), &value, size);
        return true;
    }
    if (inPpb(address)) {
        const bool priv = !(kind & kUnprivileged) && privileged();
        if (scsAccess(address, size, value, true, false, !secure, priv)) return true;
        fault = MemoryFault{BusFault, PRECISERR | BFARVALID, address, true};
        return false;
    }
    return busWrite(address, size, value, kind, nonSecure);
}

bool Engine::Impl::busWrite(uint32_t address, unsigned size, uint32_t value, unsigned kind, bool nonSecure)
{
    const bool priv = !(kind & kUnprivileged) && privileged();
    const BusAttributes attributes = busAccess(kind, priv, nonSecure);
    const BusStatus status = bus.write(address, size, value, attributes);
    if (status == BusStatus::ExclusiveFailed && (kind & kExclusive)) {
        exclusiveRefused = true;
        return true;
    }
    if (status != BusStatus::Ok) {
        fault = MemoryFault{BusFault, PRECISERR | BFARVALID, address, true};
        return false;
    }
    // Memory the bus served may be another window's code.
    if (othersWroteMemory()) dropCodeWrittenByOthers();
    return true;
}

bool Engine::Impl::isDevice(uint32_t address) const
{
    uint64_t base = 0;
    if (findGrant(address, base)) return false;
    if (inPpb(address)) return true;
    BusAttributes attributes;
    attributes.debug = true;
    attributes.nonSecure = !secure;
    if (bus.isStorage(address, attributes)) return false;
    // Not storage: a device's registers when anything else answers there, in
    // any width (some take words only).
    const uint32_t word = address & ~3u;
    uint8_t bytes[4] = {};
    for (unsigned width : {4u, 2u, 1u})
        if (bus.debugRead(word, bytes, width, width, attributes) == width) return true;
    return false;
}

size_t Engine::Impl::debugAccess(uint32_t address, uint8_t* data, size_t size, bool write)
{
    const size_t requested = size;
    uint64_t at = address;
    while (size) {
        if (at >= kAddressSpaceEnd) return requested - size;
        uint64_t grantBase = 0;
        if (const Grant* g = findGrant(at, grantBase)) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(size, g->end - at));
            uint8_t* host = g->host + (at - grantBase);
            if (write)
                std::memcpy(host, data, n); // debug writes may go into memory the core only reads
            else
                std::memcpy(data, host, n);
            at += n, data += n, size -= n;
            continue;
        }
        unsigned unit = 1;
        if (size >= 4 && at % 4 == 0)
            unit = 4;
        else if (size >= 2 && at % 2 == 0)
            unit = 2;
        uint32_t value = 0;
        if (write) std::memcpy(&value, data, unit);
        const uint32_t address32 = static_cast<uint32_t>(at);
        size_t done = unit;
        if (inPpb(address32)) {
            if (!scsAccess(address32, unit, value, write, true, !secure, true)) return requested - size;
            if (!write) std::memcpy(data, &value, unit);
        } else {
            BusAttributes attributes;
            attributes.debug = true;
            attributes.nonSecure = !secure;
            // Storage behind the bus is read and written in one piece, not unit by unit.
            done = write ? bus.debugWrite(address32, data, size, unit, attributes)
                         : bus.debugRead(address32, data, size, unit, attributes);
            if (!done) return requested - size;
        }
        at += done, data += done, size -= done;
    }
    return requested;
}

bool Engine::Impl::fetch16(uint32_t address, uint16_t& halfword)
{
    const Attribution a = attribute(address);
    const bool nonSecure = a.exempt ? !secure : a.nonSecure;
    uint64_t base = 0;
    const Grant* g = findGrant(address, base);
    if (g && g->serves(nonSecure)) {
        std::memcpy(&halfword, g->host + (address - base), 2);
        return true;
    }
    if (inPpb(address)) {
        fault = MemoryFault{BusFault, IBUSERR, 0, false};
        return false;
    }
    // The bus may rather grant the memory than serve every fetch.
    if (bus.grantForFetch(address, busAccess(kFetch, privileged(), nonSecure))) {
        g = findGrant(address, base);
        if (g && g->serves(nonSecure)) {
            std::memcpy(&halfword, g->host + (address - base), 2);
            return true;
        }
    }
    uint32_t value = 0;
    if (!physicalRead(address, 2, value, kFetch, nonSecure)) return false;
    halfword = static_cast<uint16_t>(value);
    return true;
}

// ---------------------------------------------------------------- decoded blocks

// Flags that a later instruction of the block sets again before anything reads
// them are never computed: their instruction runs in the form without flags.
// Everything that may fault or leave the block keeps the flags exact.
void Engine::Impl::dropDeadFlags(std::vector<Op>& ops) const
{
    bool live = true; // at the end of the block, the successors may read them
    for (size_t i = ops.size(); i-- > 0;) {
        Op& op = ops[i];
        // Moved past by a compare, which sets the flags before it in the code.
        if (op.order == kComparePending) continue;
        OpId plain = OP_COUNT;
        bool defines = false; // sets N, Z, C and V
        switch (op.id) {
        case OP_ADDS_IMM: plain = OP_ADD_IMM, defines = true; break;
        case OP_ADDS_REG: plain = OP_ADD_REG, defines = true; break;
        case OP_SUBS_IMM: plain = OP_SUB_IMM, defines = true; break;
        case OP_SUBS_REG: plain = OP_SUB_REG, defines = true; break;
        case OP_CMP_IMM: case OP_CMP_REG: case OP_CMN_IMM: case OP_CMN_REG: plain = OP_NOP, defines = true; break;
        case OP_MOVS_IMM: plain = OP_MOV_IMM; break;
        case OP_MOVS_REG: plain = OP_MOV_REG; break;
        case OP_ANDS_REG: plain = OP_AND_REG; break;
        case OP_ORRS_REG: plain = OP_ORR_REG; break;
        case OP_EORS_REG: plain = OP_EOR_REG; break;
        case OP_BICS_REG: plain = OP_BIC_REG; break;
        case OP_MULS: plain = OP_MUL; break;
        case OP_LSLS_IMM: plain = OP_LSL_IMM; break;
        case OP_LSRS_IMM: plain = OP_LSR_IMM; break;
        case OP_ASRS_IMM: plain = OP_ASR_IMM; break;
        case OP_TST_REG: plain = OP_NOP; break;
        case OP_CMP_BCOND_IMM: case OP_CMP_BCOND_REG: live = false; continue; // defines them, then reads its own
        // Neither reading the flags nor leaving the block.
        case OP_MOV_IMM: case OP_MOV_REG: case OP_MOVT: case OP_ADD_IMM: case OP_ADD_REG: case OP_SUB_IMM:
        case OP_SUB_REG: case OP_AND_REG: case OP_ORR_REG: case OP_EOR_REG: case OP_BIC_REG: case OP_AND_IMM:
        case OP_ORR_IMM: case OP_EOR_IMM: case OP_LSL_IMM: case OP_LSR_IMM: case OP_ASR_IMM: case OP_MUL:
        case OP_MLA: case OP_MLS: case OP_UMULL: case OP_SMULL: case OP_UMLAL: case OP_SMLAL: case OP_UMAAL:
        case OP_UBFX: case OP_SBFX: case OP_BFI: case OP_EXTEND: case OP_CLZ: case OP_REV: case OP_NOP:
        case OP_SETPC: case OP_SAVESP:
            continue;
        default: live = true; continue;
        }
        if (!live) {
            op.flagsDropped = static_cast<uint16_t>(op.id + 1);
            op.id = static_cast<uint16_t>(plain);
            op.fn = handlers[plain];
        }
        if (defines) live = false;
    }
}

namespace {

// An instruction a compare may move past: it neither reads nor writes the
// flags, writes no core register but `rd` (or none), and cannot fault, except
// the FP arithmetic while FP is off, which the executor handles (see
// kComparePending).
bool comparePassable(const Op& op, const Op& compare)
{
    if (op.it) return false;
    switch (op.id) {
    case OP_VADD: case OP_VSUB: case OP_VMUL: case OP_VMLA: case OP_VFMA: return true;
    case OP_MOV_IMM: case OP_MOV_REG: case OP_MOVT: case OP_ADD_IMM: case OP_ADD_REG: case OP_SUB_IMM:
    case OP_SUB_REG: case OP_AND_REG: case OP_ORR_REG: case OP_EOR_REG: case OP_BIC_REG: case OP_AND_IMM:
    case OP_ORR_IMM: case OP_EOR_IMM: case OP_LSL_IMM: case OP_LSR_IMM: case OP_ASR_IMM: case OP_MUL: case OP_MLA:
    case OP_MLS: case OP_UBFX: case OP_SBFX: case OP_BFI: case OP_EXTEND: case OP_CLZ: case OP_REV:
        return op.rd != compare.rn && (compare.id == OP_CMP_IMM || op.rd != compare.rm);
    default: return false;
    }
}

} // namespace

// A compare before the conditional branch that ends a block becomes one
// operation with it: loops end that way, and the branch then tests the
// operands directly. One instruction between them that the compare may pass
// runs first, marked kComparePending.
void Engine::Impl::fuseCompareAndBranch(std::vector<Op>& ops) const
{
    const size_t n = ops.size();
    if (n < 2 || ops[n - 1].id != OP_BCOND) return;
    auto isCompare = [](const Op& op) { return (op.id == OP_CMP_IMM || op.id == OP_CMP_REG) && !op.it; };
    size_t at = n - 2;
    if (!isCompare(ops[at])) {
        if (n < 3 || !isCompare(ops[n - 3]) || !comparePassable(ops[n - 2], ops[n - 3])) return;
        at = n - 3;
    }
    const Op& branch = ops[n - 1];
    const Op& compare = ops[at];
    Op fused = compare;
    fused.id = compare.id == OP_CMP_IMM ? OP_CMP_BCOND_IMM : OP_CMP_BCOND_REG;
    fused.fn = handlers[fused.id];
    constexpr uint32_t kNotEqual = 1; // the condition code NE
    if (branch.imm2 == kNotEqual) fused.fn = handlers[compare.id == OP_CMP_IMM ? OP_CMP_BNE_IMM : OP_CMP_BNE_REG];
    fused.imm2 = branch.imm;                   // the target
    fused.ra = static_cast<uint8_t>(branch.imm2); // the condition
    // The bytes from the compare's end to the branch's, for the fall-through.
    fused.rd = static_cast<uint8_t>(branch.pc + branch.size - (compare.pc + compare.size));
    if (at == n - 3) {
        Op passed = ops[n - 2];
        passed.order = kComparePending;
        ops[n - 3] = passed;
    }
    ops[n - 2] = fused;
    ops.pop_back();
}

Block* Engine::Impl::buildBlock(uint32_t pc, uint8_t it)
{
    auto block = std::make_unique<Block>();
    block->key = pc | (uint64_t{it} << 32);
    block->pc = pc;
    block->execMask = executeMask(pc);
    block->breakpoint = breakpointAt(pc);
    std::vector<Op>& ops = block->ops;
    uint32_t at = pc;
    uint8_t state = it;
    unsigned count = 0;
    auto emit = [&](Op op) {
        op.fn = handlers[op.id];
        ops.push_back(op);
    };
    while (count < kMaxBlockInstructions) {
        if (count > 0) {
            if ((at >> kPageBits) != (pc >> kPageBits)) break;
            if (breakpointAt(at)) break;
            if (executeMask(at) != block->execMask) break;
        }
        uint16_t hw1 = 0, hw2 = 0;
        if (!fetch16(at, hw1)) {
            if (count == 0) return nullptr;
            break;
        }
        if (isWide(hw1) && !fetch16(at + 2, hw2)) {
            if (count == 0) return nullptr;
            break;
        }
        const bool inIt = (state & 0xF) != 0;
        Decoded d = decode(at, hw1, hw2, inIt);
        Op meta{};
        meta.pc = at;
        meta.it = state;
        meta.index = static_cast<uint8_t>(count);
        meta.size = d.op.size;
        if (d.readsPc) {
            meta.id = OP_SETPC;
            meta.imm = d.pcValue;
            emit(meta);
        }
        const bool checksSp = writesSp(d.op);
        if (checksSp) {
            meta.id = OP_SAVESP;
            emit(meta);
        }
        const unsigned cond = state >> 4;
        if (inIt && cond != 0xE && cond != 0xF) {
            meta.id = OP_CONDSKIP;
            meta.imm = cond;
            emit(meta);
        }
        d.op.it = state;
        d.op.index = static_cast<uint8_t>(count);
        emit(d.op);
        if (checksSp) {
            meta.id = OP_SPCHECK;
            emit(meta);
        }
        ++count;
        at += d.op.size;
        state = d.flow == Flow::It ? d.newIt : advanceIt(state);
        if (d.flow == Flow::Branch) break;
    }
    fuseCompareAndBranch(ops);
    dropDeadFlags(ops);
    Op end{};
    end.id = OP_END;
    end.pc = at;
    end.it = state;
    end.index = static_cast<uint8_t>(count);
    end.imm = at;
    emit(end);
    block->endPc = at;
    block->count = count;
    block->exitIt = state;
    block->enterMask = block->breakpoint ? 0 : block->execMask;
    block->first = block->ops.data();

    Block* raw = block.get();
    for (uint32_t page = pc >> kPageBits; page <= ((at - 1) >> kPageBits); ++page) {
        auto [found, first] = pageBlocks.try_emplace(page);
        found->second.blocks.push_back(raw->key);
        if (!first) continue;
        codePages[page] = 1;
        for (auto& context : tlbs) {
            TlbEntry& entry = context[1][tlbIndex(page << kPageBits)];
            if (entry.tag == page << kPageBits) entry = TlbEntry{kEmptyTag, 0};
        }
        if (uint8_t* host = hostPage(page)) {
            found->second.host = host;
            std::vector<uint32_t>& windows = codeWindows[host];
            if (windows.empty()) guardWindows(host);
            windows.push_back(page);
        }
    }
    blocks[block->key] = std::move(block);
    if (translator) translator->queue(*raw);
    return raw;
}

uint8_t* Engine::Impl::hostPage(uint32_t page) const
{
    uint64_t base = 0;
    const Grant* g = findGrant(uint64_t{page} << kPageBits, base);
    return g ? g->host + ((uint64_t{page} << kPageBits) - base) : nullptr;
}

bool Engine::Impl::guardsCode(uint32_t page) const
{
    if (pageBlocks.count(page)) return true;
    const uint8_t* host = hostPage(page);
    return host && codeWindows.count(host);
}

void Engine::Impl::guardWindows(const uint8_t* host)
{
    uint64_t at = 0;
    for (const auto& [base, g] : grants.pieces()) {
        if (!windowOnto(host, base, g, at)) continue;
        const uint32_t window = static_cast<uint32_t>(at);
        codePages[window >> kPageBits] = 1;
        for (auto& context : tlbs) {
            TlbEntry& entry = context[1][tlbIndex(window)];
            if (entry.tag == window) entry = TlbEntry{kEmptyTag, 0};
        }
    }
}

void Engine::Impl::dropBlocks(uint32_t page)
{
    auto found = pageBlocks.find(page);
    if (found == pageBlocks.end()) {
        codePages[page] = guardsCode(page);
        return;
    }
    CodePage dying = std::move(found->second);
    pageBlocks.erase(found);
    if (dying.host) {
        auto windows = codeWindows.find(dying.host);
        if (windows != codeWindows.end()) {
            std::vector<uint32_t>& pages = windows->second;
            pages.erase(std::remove(pages.begin(), pages.end(), page), pages.end());
            if (pages.empty()) codeWindows.erase(windows);
        }
    }
    codePages[page] = guardsCode(page);
    for (uint64_t key : dying.blocks) {
        // A block on two pages is listed twice; the second look finds it gone.
        auto entry = blocks.find(key);
        if (entry == blocks.end()) continue;
        Block* block = entry->second.get();
        Block*& cached = jumpSlot(block->pc);
        if (cached == block) cached = nullptr;
        block->enterMask = 0;
        ++pageDropsOf(block->pc);
        graveyard.push_back(std::move(entry->second));
        blocks.erase(entry);
    }
    ++epoch;
    codeChanged = true;
    // Host code looping on a dropped block goes back to the outer loop.
    requestAttention();
}

void Engine::Impl::dropCode(const uint8_t* host)
{
    auto windows = codeWindows.find(host);
    if (windows == codeWindows.end()) return;
    const std::vector<uint32_t> pages = std::move(windows->second);
    codeWindows.erase(windows);
    for (uint32_t window : pages) dropBlocks(window);
}

void Engine::Impl::codeWritten(uint32_t page)
{
    // The memory the page's code came from, which a revoked grant no longer shows.
    auto own = pageBlocks.find(page);
    const uint8_t* host = own != pageBlocks.end() && own->second.host ? own->second.host : hostPage(page);
    if (host) dropCode(host);
    dropBlocks(page);
}

void Engine::Impl::invalidateRange(uint64_t base, uint64_t end)
{
    if (end <= base) return;
    const uint64_t first = base >> kPageBits;
    const uint64_t last = std::min((end - 1) >> kPageBits, (kAddressSpaceEnd >> kPageBits) - 1);
    if (last - first >= pageBlocks.size()) {
        // A range wider than the code there is: the pages with code are fewer to look at.
        std::vector<uint32_t> pages;
        for (const auto& entry : pageBlocks)
            if (entry.first >= first && entry.first <= last) pages.push_back(entry.first);
        for (uint32_t page : pages) dropBlocks(page);
    } else {
        for (uint64_t page = first; page <= last; ++page)
            if (codePages[page]) dropBlocks(static_cast<uint32_t>(page));
    }
    codeChanged = false;
}

void Engine::Impl::invalidateMemory(uint64_t base, uint64_t end)
{
    if (end <= base) return;
    const uint64_t first = base >> kPageBits;
    const uint64_t last = std::min((end - 1) >> kPageBits, (kAddressSpaceEnd >> kPageBits) - 1);
    // The flags of a quarter of the address space are a quick look; beyond
    // that the write is as good as one to all memory.
    if (last - first >= (kAddressSpaceEnd >> kPageBits) / 4) {
        invalidateAll();
        return;
    }
    for (uint64_t page = first; page <= last; ++page)
        if (codePages[page]) codeWritten(static_cast<uint32_t>(page));
    codeChanged = false;
}

void Engine::Impl::dropCodeWrittenByOthers()
{
    const uint64_t since = memoryWritesSeen;
    // Acquired: the pages of every write the count holds carry its stamp.
    memoryWritesSeen = memoryWriteCount->load(std::memory_order_acquire);
    std::vector<const uint8_t*> written;
    for (const auto& entry : codeWindows)
        if (bus.memoryWrittenSince(entry.first, since)) written.push_back(entry.first);
    for (const uint8_t* host : written) dropCode(host);
}

void Engine::Impl::replaceBreakpoints(std::vector<Engine::CodeRange> ranges)
{
    std::sort(ranges.begin(), ranges.end());
    ranges.erase(std::unique(ranges.begin(), ranges.end()), ranges.end());
    std::vector<Engine::CodeRange> changed;
    std::set_symmetric_difference(breakpoints.begin(), breakpoints.end(), ranges.begin(), ranges.end(),
                                  std::back_inserter(changed));
    breakpoints = std::move(ranges);
    // The blocks that start at, hold or run into what changed are decoded again.
    for (const Engine::CodeRange& range : changed) invalidateRange(range.first, uint64_t{range.last} + 1);
    if (!changed.empty()) requestAttention();
}

bool Engine::Impl::noteWatchHit(uint32_t address, unsigned size, bool write)
{
    const uint64_t last = uint64_t{address} + size - 1;
    for (const Engine::Watchpoint& watch : watchpoints) {
        if (!(watch.access & (write ? Write : Read)) || last < watch.first || address > watch.last) continue;
        watchHit.address = std::max(address, watch.first);
        watchHit.write = write;
        watchTriggered = true;
        return true;
    }
    return false;
}

bool Engine::Impl::pageWatched(uint32_t page) const
{
    const uint64_t end = uint64_t{page} + kPage;
    for (const Engine::Watchpoint& watch : watchpoints)
        if (watch.first < end && watch.last >= page) return true;
    return false;
}

void Engine::Impl::flushWatchedPages(const std::vector<Engine::Watchpoint>& watched)
{
    for (const Engine::Watchpoint& watch : watched)
        flushTlbs(watch.first & ~(kPage - 1), (uint64_t{watch.last} + kPage) & ~(kPage - 1));
}

void Engine::Impl::invalidateAll()
{
    for (auto& entry : blocks) {
        Block*& cached = jumpSlot(entry.second->pc);
        if (cached == entry.second.get()) cached = nullptr;
        entry.second->enterMask = 0;
        ++pageDropsOf(entry.second->pc);
        graveyard.push_back(std::move(entry.second));
    }
    blocks.clear();
    // Only the pages that hold blocks are marked here; another window onto
    // their memory is unmarked at its next store.
    for (const auto& entry : pageBlocks)
        codePages[entry.first] = 0;
    pageBlocks.clear();
    codeWindows.clear();
    ++epoch;
    flushTlbs();
    requestAttention();
}

} // namespace pelkor
