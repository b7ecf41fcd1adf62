#include "platform/security/MemGating.h"

#include "Framework/Core/Services/CheckpointArrays.h"

#include <cstring>
#include <type_traits>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

namespace {

constexpr uint32_t kPageBytes = 4096;

} // namespace

MemGating::MemGating() : intermediaries{{this, 0}, {this, 1}} {}

void MemGating::configure(const Configuration& configuration)
{
    config = configuration;
    wordSpan = 32 * config.blockSize;
    const uint64_t covered = config.coveredSize ? config.coveredSize : 1ull << 32;
    table.resize(wordSpan ? covered / wordSpan : 0, 0);
}

uint32_t MemGating::reduce(uint64_t address) const
{
    const uint32_t low = static_cast<uint32_t>(address);
    return config.coveredSize ? low % config.coveredSize : low;
}

bool MemGating::blockBit(uint32_t reduced) const
{
    if (config.rangeEnabled && (reduced < config.rangeLow || reduced > config.rangeHigh))
        return false;
    if (config.tableEnabled) {
        const uint32_t word = tableWord(reduced / wordSpan);
        if (((word >> ((reduced / config.blockSize) % 32)) & 1) == 0)
            return false;
    }
    return config.rangeEnabled || config.tableEnabled;
}

bool MemGating::isPageUniform(uint32_t reduced) const
{
    const uint32_t first = reduced & ~(kPageBytes - 1);
    const uint32_t last = reduced | (kPageBytes - 1);
    // A page that runs past the covered size wraps onto its start, so its
    // blocks are not one run of the table.
    if ((config.rangeEnabled || config.tableEnabled) && config.coveredSize && last >= config.coveredSize)
        return false;
    if (config.rangeEnabled && last >= config.rangeLow && first <= config.rangeHigh &&
        (first < config.rangeLow || last > config.rangeHigh))
        return false;
    if (!config.tableEnabled || config.blockSize >= kPageBytes)
        return true;
    const uint32_t blocksPerPage = kPageBytes / config.blockSize;
    const uint32_t firstWord = tableWord(first / wordSpan);
    if (blocksPerPage >= 32) {
        if (firstWord != 0 && firstWord != ~0u)
            return false;
        for (uint32_t index = first / wordSpan + 1; index <= last / wordSpan; ++index) {
            if (tableWord(index) != firstWord)
                return false;
        }
        return true;
    }
    const uint32_t bits = (firstWord >> ((first / config.blockSize) % 32)) & ((1u << blocksPerPage) - 1);
    return bits == 0 || bits == (1u << blocksPerPage) - 1;
}

uint32_t MemGating::checkAccess(pv::RemapRequest& request, uint64_t address, bool nonSecure, bool regionAttribute)
{
    const uint32_t reduced = reduce(address);
    const bool bit = blockBit(reduced);
    if (isViolation(nonSecure, regionAttribute, bit)) {
        request.revoke = true;
        onViolation(request.attributes.masterId, address, nonSecure, regionAttribute, bit);
    } else if (isPermitted(nonSecure, regionAttribute, bit)) {
        if (!isPageUniform(reduced))
            request.setIntermediary(&intermediaries[regionAttribute ? 1 : 0], 0);
        return Pass;
    }
    return abortOnDenial(nonSecure) ? RefuseWithAbort : RefuseWithZeros;
}

template <class Access>
void MemGating::serve(pv::Tx_Result& result, uint64_t address, pv::DownstreamRequest<Access>& request,
                      pv::RemapContextTransactionGenerator& next, bool regionAttribute)
{
    const pv::TransactionAttributes& attributes = *next.attributes;
    const bool nonSecure = attributes.isNonSecure();
    const bool bit = blockBit(reduce(address));
    if (isViolation(nonSecure, regionAttribute, bit)) {
        onViolation(attributes.masterId, address, nonSecure, regionAttribute, bit);
    } else if (isPermitted(nonSecure, regionAttribute, bit)) {
        if constexpr (std::is_same<Access, pv::AccessRead>::value)
            next.read(result, address, request);
        else
            next.write(result, address, request);
        return;
    }
    Access& access = *request.access;
    if (abortOnDenial(nonSecure)) {
        access.finishAllBeats(pv::Tx_Result::ABORT);
        result = pv::Tx_Result::ABORT;
        return;
    }
    if constexpr (std::is_same<Access, pv::AccessRead>::value) {
        if (access.data)
            std::memset(access.data, 0, access.totalBytes());
    }
    access.finishAllBeats(pv::Tx_Result::OK);
    result = pv::Tx_Result::OK;
}

void MemGating::RemapTransactionIntermediary::read(pv::Tx_Result& result, uint64_t address,
                                                   pv::DownstreamRequest<pv::AccessRead>& request,
                                                   pv::RemapContextTransactionGenerator& next)
{
    gating->serve(result, address, request, next, regionAttribute != 0);
}

void MemGating::RemapTransactionIntermediary::write(pv::Tx_Result& result, uint64_t address,
                                                    pv::DownstreamRequest<pv::AccessWrite>& request,
                                                    pv::RemapContextTransactionGenerator& next)
{
    gating->serve(result, address, request, next, regionAttribute != 0);
}

void OmbraMemGating::onViolation(uint32_t masterId, uint64_t address, bool nonSecure, bool, bool bit)
{
    // Only the first violation after the interrupt was released is recorded.
    if (!interruptEnable || interrupt.getValueConnector() != kq::Signal::Deasserted)
        return;
    interrupt.setValueConnector(kq::Signal::Asserted);
    captured.masterId = masterId;
    captured.nonSecure = nonSecure;
    captured.bit = bit;
    captured.address = static_cast<uint32_t>(address);
}

void TKB2MemGating::onViolation(uint32_t, uint64_t, bool, bool, bool)
{
    if (statusWord)
        *statusWord |= 1u << bitIndex;
    event.setValueConnector(kq::Signal::Asserted);
    event.setValueConnector(kq::Signal::Deasserted);
}

void MemGating::serializeTable(cp::SerializationInterface& state, const char* name)
{
    cp::serializeArray(state, name, table.data(), table.size());
}

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
