#include "plugins/prefetch/InstPrefetchHandler.h"

#include <algorithm>

namespace {

// The instruction size of an instruction-set code, and its alignment mask.
uint32_t instructionSize(int32_t isa)
{
    static const uint32_t sizes[] = {4, 2, 1, 2, 4, 2};
    return isa >= 0 && isa < 6 ? sizes[isa] : 0;
}

uint64_t aligned(uint64_t address, int32_t isa)
{
    static const uint32_t masks[] = {3, 1, 0, 1, 3, 1};
    uint32_t mask = isa >= 0 && isa < 6 ? masks[isa] : 0xFFFFFFFFu;
    return address & ~uint64_t(mask);
}

// Lines a catch-up checks at most, a million and more calls to the target.
const uint64_t farCatchUpLines = uint64_t(1) << 20;

} // namespace

uint64_t InstPrefetchHandler::run(uint64_t start)
{
    target->Prefetch(start, tag);
    if (lineSize == 0)
        return start;
    const uint64_t end = start + uint32_t(lineSize * linesAhead);
    uint64_t at = start + lineSize;
    // at > start stops a run that would wrap around the address space.
    for (; at <= end && at > start; at += lineSize)
        if (!target->IsPresent(at, tag))
            target->Prefetch(at, tag);
    return at;
}

void InstPrefetchHandler::OnFetch(uint64_t address, int32_t isa, uint64_t branchTarget, int32_t targetIsa,
                                  uint8_t taken, uint8_t, uint32_t)
{
    FetchRecord fetch;
    fetch.address = aligned(address, isa);
    fetch.isa = isa;
    fetch.next = aligned(branchTarget, targetIsa);
    fetch.targetIsa = targetIsa;
    fetch.taken = taken;

    // The catch-up checks every line from the prediction to the fetch. Only a
    // jump so far that this would take millions of calls, and up to 2^58 for
    // a jump across the address space, catches up over the prefetcher's
    // window before the fetch instead.
    const uint64_t window = uint32_t(lineSize * linesAhead);
    uint64_t from = last.next;
    if (fetch.address > from && fetch.address - from > farCatchUpLines * uint64_t(lineSize))
        from = fetch.address - std::min<uint64_t>(window, fetch.address - from);
    for (uint64_t line = from; line <= fetch.address; line += lineSize) {
        if (!target->IsPresent(line, tag)) {
            const uint64_t beyond = run(line);
            // No line lies beyond a run that reached the top of the address
            // space (its end wrapped), nor beyond one of a line size of 0.
            if (beyond <= line)
                break;
            line = beyond;
        }
        // A line size of 0 would never reach the fetch, nor would a scan that wraps.
        if (lineSize == 0 || line > UINT64_MAX - lineSize)
            break;
    }

    last = fetch;
    if (!last.taken)
        last.next = last.address + instructionSize(last.isa);
    if (!target->IsPresent(last.next, tag))
        run(last.next);
}
