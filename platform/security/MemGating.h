// Memory gating: the access filter that the memory protection controller and
// the secure control block place behind their bus mapper's remap decision.
// The covered address space is cut into power-of-two blocks with one bit
// each; an optional inclusive range limits which addresses can have their bit
// set. Each access is passed, passed through an intermediary that decides
// every later access to its 4 KiB page again (when the blocks of the page
// differ), or denied with zeros or ABORT. What counts as a violation, what is
// permitted and what a violation does are the owner's policy.
#pragma once

#include "Framework/Core/Components/Signal.h"
#include "Framework/Core/Components/StateSignal.h"
#include "pv/RemapRequest.h"

#include <cstdint>
#include <vector>

namespace cp {
class SerializationInterface;
}

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

class MemGating
{
public:
    // Serves the accesses to a page whose blocks differ: each one is decided
    // again with the intermediary's region attribute.
    class RemapTransactionIntermediary : public pv::RemapTransactionIntermediary
    {
    public:
        RemapTransactionIntermediary(MemGating* gating, uint8_t regionAttribute)
            : gating(gating), regionAttribute(regionAttribute)
        {
        }

        void read(pv::Tx_Result& result, uint64_t address, pv::DownstreamRequest<pv::AccessRead>& request,
                  pv::RemapContextTransactionGenerator& next) override;
        void write(pv::Tx_Result& result, uint64_t address, pv::DownstreamRequest<pv::AccessWrite>& request,
                   pv::RemapContextTransactionGenerator& next) override;

    private:
        MemGating* gating;
        uint8_t regionAttribute;
    };

    // What the owner sets at every reconfiguration.
    struct Configuration
    {
        bool tableEnabled = false;
        bool rangeEnabled = false;
        uint32_t rangeLow = 0;
        uint32_t rangeHigh = 0;
        bool abort = false;
        uint32_t blockSize = 32;
        // 0: the whole 32-bit space, with no reduction.
        uint32_t coveredSize = 0;
    };

    // Remap results, as the bus mapper reads them.
    static constexpr uint32_t Pass = 0;
    static constexpr uint32_t RefuseWithZeros = 0xFFFFFFFE;
    static constexpr uint32_t RefuseWithAbort = 0xFFFFFFFF;

    // Applies the configuration and sizes the block table to the covered
    // size (existing words kept, added words 0). The owner then withdraws the
    // direct-access grants of its mapper.
    void configure(const Configuration& configuration);

    // The decision for one access; the region attribute is 0 or 1.
    uint32_t checkAccess(pv::RemapRequest& request, uint64_t address, bool nonSecure, bool regionAttribute);

    // Lookups on an address already reduced modulo the covered size.
    bool blockBit(uint32_t reduced) const;
    bool isPageUniform(uint32_t reduced) const;

    // Word i of the block table, bit j for block 32 i + j; outside the table
    // words read 0 and writes are dropped.
    uint32_t tableWord(uint32_t index) const { return index < table.size() ? table[index] : 0; }
    void setTableWord(uint32_t index, uint32_t value)
    {
        if (index < table.size())
            table[index] = value;
    }
    uint32_t tableSize() const { return static_cast<uint32_t>(table.size()); }
    // The block table, as an array of its words; a restore needs the table
    // sized by the same configuration.
    void serializeTable(cp::SerializationInterface& state, const char* name);
    const Configuration& getConfiguration() const { return config; }

protected:
    MemGating();
    // Held by value by its owner as the concrete policy.
    ~MemGating() = default;
    MemGating(const MemGating&) = delete;
    MemGating& operator=(const MemGating&) = delete;

    virtual bool isViolation(bool nonSecure, bool regionAttribute, bool bit) = 0;
    virtual bool isPermitted(bool nonSecure, bool regionAttribute, bool bit) = 0;
    // The access's master id and unreduced address come along for the
    // policies that record the offender.
    virtual void onViolation(uint32_t masterId, uint64_t address, bool nonSecure, bool regionAttribute,
                             bool bit) = 0;
    virtual bool abortOnDenial(bool nonSecure) = 0;

    bool abortFlag() const { return config.abort; }

private:
    uint32_t reduce(uint64_t address) const;
    template <class Access>
    void serve(pv::Tx_Result& result, uint64_t address, pv::DownstreamRequest<Access>& request,
               pv::RemapContextTransactionGenerator& next, bool regionAttribute);

    RemapTransactionIntermediary intermediaries[2];
    Configuration config;
    uint32_t wordSpan = 32 * 32;
    std::vector<uint32_t> table;
};

// The memory protection controller's policy: a block bit of 1 admits only
// non-secure accesses, 0 only secure ones. The first violation after the
// interrupt was released asserts it and records the offender.
class OmbraMemGating : public MemGating
{
public:
    struct Capture
    {
        uint32_t masterId = 0;
        bool nonSecure = false;
        bool bit = false;
        uint32_t address = 0;
    };

    bool interruptEnable = false;
    Capture captured;
    // Connected by the owner to its interrupt logic.
    kq::StateSignal interrupt;

protected:
    bool isViolation(bool nonSecure, bool, bool bit) override { return nonSecure != bit; }
    bool isPermitted(bool nonSecure, bool, bool bit) override { return nonSecure == bit; }
    void onViolation(uint32_t masterId, uint64_t address, bool nonSecure, bool, bool bit) override;
    bool abortOnDenial(bool) override { return abortFlag(); }
};

// The secure control block's policy: the region attribute says whether the
// address lies in a non-secure alias. Every violation sets a status bit of
// the owner and pulses the event line.
class TKB2MemGating : public MemGating
{
public:
    uint32_t* statusWord = nullptr;
    uint32_t bitIndex = 0;
    kq::Signal event;

protected:
    bool isViolation(bool nonSecure, bool region, bool bit) override
    {
        return (nonSecure && !region) || (region && !bit);
    }
    bool isPermitted(bool nonSecure, bool region, bool bit) override
    {
        return (!nonSecure && !region && !bit) || (region && bit);
    }
    void onViolation(uint32_t, uint64_t, bool, bool, bool) override;
    bool abortOnDenial(bool nonSecure) override { return abortFlag() || !nonSecure; }
};

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
