// Instruction prefetching for one core: predicts the next fetch from the
// last one and has the core prefetch the lines from there on that it does
// not hold, and the lines between the previous prediction and the fetch, as
// far back as its window reaches.
#pragma once

#include "Framework/Core/eslapi/AnalysisPluginInterfaces.h"

#include <cstdint>

class InstPrefetchHandler : public virtual InstPrefetchHandlerInterface
{
public:
    InstPrefetchHandler(InstPrefetchTarget* target, uint32_t linesAhead, uint32_t tag, uint32_t lineSize)
        : target(target), linesAhead(linesAhead), tag(tag), lineSize(lineSize)
    {
    }

    void Release() override { delete this; }
    void OnFetch(uint64_t address, int32_t isa, uint64_t branchTarget, int32_t targetIsa, uint8_t taken,
                 uint8_t extra, uint32_t value) override;

private:
    struct FetchRecord
    {
        uint64_t address = 0;
        int32_t isa = 0;
        uint64_t next = 0;
        int32_t targetIsa = 0;
        uint8_t taken = 0;
    };

    // Prefetches from a missing line on; returns the first address beyond the run.
    uint64_t run(uint64_t start);

    FetchRecord last;
    InstPrefetchTarget* target;
    uint32_t linesAhead;
    uint32_t tag;
    uint32_t lineSize;
};

// What the built-in plug-in "InstPrefetch" hands the core model.
class InstPrefetchPlugin : public InstPrefetchPluginInterface
{
public:
    InstPrefetchHandlerInterface* CreateHandler(InstPrefetchTarget* target, uint32_t linesAhead, uint32_t tag,
                                                uint32_t lineSize) override
    {
        return new InstPrefetchHandler(target, linesAhead, tag, lineSize);
    }
};
