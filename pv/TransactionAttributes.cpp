#include "pv/TransactionAttributes.h"

#include <ostream>

namespace pv {

namespace {

const char* const shareabilityMarks[4] = {"", "-ish", "-osh", "-sys"};

} // namespace

void TransactionAttributes::print(std::ostream& os) const
{
    std::ios_base::fmtflags saved = os.flags();
    os << (isPrivileged() ? "P" : "p") << (isNonSecure() ? "N" : "S") << (isInstruction() ? "I" : "D");
    os << std::hex << "-u0x" << user << "-m0x" << masterId << shareabilityMarks[shareability()];
    os << "-ic" << innerType() << "-oc" << outerType();
    if (kind() == KindPCIe)
        os << "-PCIe";
    else if (kind() == KindFarAtomic)
        os << "-FarAtomic";
    if (has(NonAddressRouted))
        os << "-non-address-routed";
    os.flags(saved);
}

void printTransactionAttributes(std::ostream& os, const TransactionAttributes& attributes)
{
    attributes.print(os);
}

void printTransactionAttributesFull(std::ostream& os, const TransactionAttributes& attributes)
{
    attributes.print(os);
    if (attributes.has(TransactionAttributes::Exclusive))
        os << "-ex";
    if (attributes.has(TransactionAttributes::Debug))
        os << "-DEBUG";
    if (attributes.has(TransactionAttributes::CacheMaintenance))
        os << "-CMO";
}

} // namespace pv
