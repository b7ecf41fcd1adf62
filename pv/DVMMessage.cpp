#include "pv/DVMMessage.h"

#include <iomanip>
#include <ostream>

namespace DVM {

namespace {

const uint64_t AddressPresent = 1u << 0;
const uint64_t Leaf = 1u << 4;
const uint64_t AsidPresent = 1u << 5;
const uint64_t VmidPresent = 1u << 6;
const uint64_t CompletionRequired = 1u << 15;

uint64_t bits(uint64_t value, unsigned high, unsigned low)
{
    return (value >> low) & ((2ull << (high - low)) - 1);
}

// The bus code of bits 11..10: "monitor" (and "reserved") travel as 0b01.
uint64_t exceptionLevelCode(int32_t exceptionLevel)
{
    if (exceptionLevel == 4 || exceptionLevel == 1)
        return 1;
    return static_cast<uint64_t>(exceptionLevel) & 3;
}

int32_t exceptionLevelFromCode(uint64_t code)
{
    return code == 1 ? 4 : static_cast<int32_t>(code);
}

uint64_t securityCode(int32_t security)
{
    return static_cast<uint64_t>(security) & 3;
}

// Restores the stream's format flags, width and fill when it goes.
class FormatGuard
{
public:
    explicit FormatGuard(std::ostream& os) : os(os), flags(os.flags()), width(os.width()), fill(os.fill()) {}
    ~FormatGuard()
    {
        os.flags(flags);
        os.width(width);
        os.fill(fill);
    }

private:
    std::ostream& os;
    std::ios_base::fmtflags flags;
    std::streamsize width;
    char fill;
};

// Inside a FormatGuard: the caller's stream may show bases, capitals or
// left-adjusted fields.
void printAddress(std::ostream& os, uint64_t address)
{
    os.flags(std::ios_base::hex | std::ios_base::right);
    os << "0x" << std::setfill('0') << std::setw(16) << address << std::dec;
}

// Every kind but the TLB invalidation names only a domain other than inner.
void printDomainSuffix(std::ostream& os, int32_t domain)
{
    if (domain != 0)
        os << "-" << domainName(domain);
}

} // namespace

const char* kindName(int32_t type)
{
    switch (type) {
    case Message::TLBInvalidateKind: return "tlbinv";
    case Message::BranchPredictorInvalidateKind: return "bpinv";
    case Message::PhysicalInstructionCacheInvalidateKind: return "phyicinv";
    case Message::VirtualInstructionCacheInvalidateKind: return "virticinv";
    case Message::SyncKind: return "sync";
    case Message::HintKind: return "hint";
    case Message::SimulatorKind: return "simulator";
    default: return "<unknown>";
    }
}

const char* exceptionLevelName(int32_t exceptionLevel)
{
    switch (exceptionLevel) {
    case 0: return "hyp+guest";
    case 1: return "reserved";
    case 2: return "guest";
    case 3: return "hyp";
    case 4: return "monitor";
    default: return "<unknown>";
    }
}

const char* securityName(int32_t security)
{
    switch (security) {
    case 0: return "s+ns";
    case 1: return "reserved";
    case 2: return "s";
    case 3: return "ns";
    default: return "<unknown>";
    }
}

const char* domainName(int32_t domain)
{
    switch (domain) {
    case 0: return "inner";
    case 1: return "outer";
    default: return "<unknown>";
    }
}

const char* responseName(error_response_t response)
{
    switch (response) {
    case ResponseOK: return "ok";
    case ResponseError: return "error";
    default: return "<unknown>";
    }
}

namespace {

// The common start of the invalidations by translation regime: the error
// mark, the kind, the level and security names and the ids present.
void printHead(std::ostream& os, bool valid, int32_t type, int32_t exceptionLevel, int32_t security, bool vmidValid,
               uint32_t vmid, bool asidValid, uint32_t asid)
{
    os << std::dec;
    if (!valid)
        os << "ERROR-";
    os << kindName(type) << "-" << exceptionLevelName(exceptionLevel) << "-" << securityName(security);
    if (vmidValid)
        os << "-vmid:" << vmid;
    if (asidValid)
        os << "-asid:" << asid;
}

} // namespace

Message* Message::fromWords(uint64_t first, uint64_t second)
{
    Message* message = nullptr;
    switch (bits(first, 14, 12)) {
    case TLBInvalidateKind: message = new TLBInvalidate; break;
    case BranchPredictorInvalidateKind: message = new BranchPredictorInvalidate; break;
    case PhysicalInstructionCacheInvalidateKind: message = new PhysicalInstructionCacheInvalidate; break;
    case VirtualInstructionCacheInvalidateKind: message = new VirtualInstructionCacheInvalidate; break;
    case SyncKind: message = new Sync; break;
    case HintKind: message = new Hint; break;
    default: return nullptr;
    }
    message->decode(first, second);
    return message;
}

std::ostream& operator<<(std::ostream& os, const Message& message)
{
    return message.print(os);
}

bool TLBInvalidate::isValid() const
{
    bool extraAddress = (extraFlags & 1) != 0;
    bool extraTop = (extraFlags >> 63) != 0;
    switch (exceptionLevel) {
    case 4:
        return security == 2;
    case 3:
        return (security == 2 || security == 3) && !vmidValid;
    case 2:
        if (security == 2)
            return ipa ? (addressValid || extraAddress) : !extraTop;
        if (security == 3) {
            if (ipa && !addressValid && !extraAddress)
                return false;
            if (extraTop)
                return false;
            return vmidValid || (!asidValid && !ipa && !stage1 && !addressValid);
        }
        return false;
    default:
        return false;
    }
}

std::ostream& TLBInvalidate::print(std::ostream& os) const
{
    FormatGuard guard(os);
    printHead(os, isValid(), type, exceptionLevel, security, vmidValid, vmid, asidValid, asid);
    if (addressValid) {
        os << (ipa ? "-ipa:" : "-va:");
        printAddress(os, address);
    }
    if (stage1)
        os << "-stage1";
    if (leaf)
        os << "-leaf";
    os << "-" << domainName(domain);
    return os;
}

uint64_t TLBInvalidate::encode(uint64_t* second) const
{
    uint64_t first = exceptionLevelCode(exceptionLevel) << 10 | securityCode(security) << 8;
    if (vmidValid)
        first |= VmidPresent | static_cast<uint64_t>(vmid & 0xFF) << 24;
    if (asidValid)
        first |= AsidPresent | static_cast<uint64_t>(asid & 0xFF) << 16 | bits(asid, 15, 8) << 32;
    if (leaf)
        first |= Leaf;
    if (ipa)
        first |= 2u << 2;
    else if (stage1)
        first |= 1u << 2;
    uint64_t word = 0;
    if (addressValid) {
        first |= AddressPresent | bits(address, 48, 45) << 40 | bits(address, 56, 53) << 44;
        word = (address & 0xFFFFFFFFF0ull) | bits(address, 40, 40) << 3 | bits(address, 44, 41) << 40 |
               bits(address, 52, 49) << 44;
    }
    *second = word;
    return first;
}

void TLBInvalidate::decode(uint64_t first, uint64_t second)
{
    exceptionLevel = exceptionLevelFromCode(bits(first, 11, 10));
    security = static_cast<int32_t>(bits(first, 9, 8));
    vmidValid = (first & VmidPresent) != 0;
    if (vmidValid)
        vmid = static_cast<uint32_t>(bits(first, 31, 24));
    asidValid = (first & AsidPresent) != 0;
    if (asidValid)
        asid = static_cast<uint32_t>(bits(first, 39, 32) << 8 | bits(first, 23, 16));
    leaf = (first & Leaf) != 0;
    ipa = bits(first, 3, 2) == 2;
    stage1 = bits(first, 3, 2) == 1;
    addressValid = (first & AddressPresent) != 0;
    if (addressValid) {
        address = (second & 0xFFFFFFFFF0ull) | bits(second, 3, 3) << 40 | bits(second, 43, 40) << 41 |
                  bits(first, 43, 40) << 45 | bits(second, 47, 44) << 49 | bits(first, 47, 44) << 53;
    }
}

std::ostream& BranchPredictorInvalidate::print(std::ostream& os) const
{
    FormatGuard guard(os);
    os << kindName(type);
    if (addressValid) {
        os << "-va:";
        printAddress(os, address);
    }
    printDomainSuffix(os, domain);
    return os;
}

uint64_t BranchPredictorInvalidate::encode(uint64_t* second) const
{
    *second = addressValid ? address & ~0xFull : 0;
    return 0x1000 | (addressValid ? AddressPresent : 0);
}

void BranchPredictorInvalidate::decode(uint64_t first, uint64_t second)
{
    addressValid = (first & AddressPresent) != 0;
    if (addressValid)
        address = second & ~0xFull;
}

bool PhysicalInstructionCacheInvalidate::isValid() const
{
    return (security == 2 || security == 3) && (addressValid || !vaIndexValid);
}

std::ostream& PhysicalInstructionCacheInvalidate::print(std::ostream& os) const
{
    FormatGuard guard(os);
    if (!isValid())
        os << "ERROR-";
    os << kindName(type) << "-" << securityName(security);
    if (addressValid) {
        os << "-pa:";
        printAddress(os, address);
        if (vaIndexValid) {
            os << "-vaindex:";
            printAddress(os, vaIndex);
        }
    }
    printDomainSuffix(os, domain);
    return os;
}

uint64_t PhysicalInstructionCacheInvalidate::encode(uint64_t* second) const
{
    uint64_t first = 0x2000 | securityCode(security) << 8;
    if (vaIndexValid)
        first |= bits(vaIndex, 27, 12) << 16 | VmidPresent | AsidPresent;
    if (addressValid)
        first |= AddressPresent;
    *second = addressValid ? address & ~0xFull : 0;
    return first;
}

void PhysicalInstructionCacheInvalidate::decode(uint64_t first, uint64_t second)
{
    security = static_cast<int32_t>(bits(first, 9, 8));
    addressValid = (first & AddressPresent) != 0;
    // The bus carries a virtual index but it is never read back.
    vaIndexValid = false;
    if (addressValid)
        address = second;
}

bool VirtualInstructionCacheInvalidate::isValid() const
{
    switch (exceptionLevel) {
    case 0:
        return (security == 0 || security == 3) && !vmidValid && !asidValid && !addressValid;
    case 2:
        if (security == 2)
            return !vmidValid && asidValid && addressValid;
        if (security == 3)
            return vmidValid && asidValid == addressValid;
        return false;
    case 3:
        return security == 3 && !vmidValid && addressValid;
    case 4:
        return security == 0 || security == 2 || security == 3;
    default:
        return false;
    }
}

std::ostream& VirtualInstructionCacheInvalidate::print(std::ostream& os) const
{
    FormatGuard guard(os);
    printHead(os, isValid(), type, exceptionLevel, security, vmidValid, vmid, asidValid, asid);
    if (addressValid) {
        os << "-va:";
        printAddress(os, address);
    }
    printDomainSuffix(os, domain);
    return os;
}

uint64_t VirtualInstructionCacheInvalidate::encode(uint64_t* second) const
{
    uint64_t first = 0x3000 | exceptionLevelCode(exceptionLevel) << 10 | securityCode(security) << 8;
    if (vmidValid)
        first |= VmidPresent | static_cast<uint64_t>(vmid & 0xFF) << 24;
    if (asidValid)
        first |= AsidPresent | static_cast<uint64_t>(asid) << 16;
    if (addressValid)
        first |= AddressPresent;
    *second = addressValid ? address & ~0xFull : 0;
    return first;
}

void VirtualInstructionCacheInvalidate::decode(uint64_t first, uint64_t second)
{
    exceptionLevel = exceptionLevelFromCode(bits(first, 11, 10));
    security = static_cast<int32_t>(bits(first, 9, 8));
    vmidValid = (first & VmidPresent) != 0;
    if (vmidValid)
        vmid = static_cast<uint32_t>(bits(first, 31, 24));
    asidValid = (first & AsidPresent) != 0;
    if (asidValid)
        asid = static_cast<uint32_t>(bits(first, 23, 16));
    addressValid = (first & AddressPresent) != 0;
    if (addressValid)
        address = second & ~0xFull;
}

std::ostream& Sync::print(std::ostream& os) const
{
    os << kindName(type);
    printDomainSuffix(os, domain);
    return os;
}

uint64_t Sync::encode(uint64_t* second) const
{
    *second = 0;
    return 0x4000 | CompletionRequired;
}

std::ostream& Hint::print(std::ostream& os) const
{
    os << kindName(type);
    printDomainSuffix(os, domain);
    return os;
}

uint64_t Hint::encode(uint64_t* second) const
{
    *second = 0;
    return 0x6000;
}

} // namespace DVM
