// Distributed-virtual-memory maintenance messages (TLB, branch-predictor and
// instruction-cache invalidation, synchronisation, hint) as they travel over
// the DVM node network, with their text form and their two-word bus encoding.
#pragma once

#include <cstdint>
#include <iosfwd>

namespace DVM {

// The answer to a delivery; a larger value is a worse answer.
enum error_response_t : int32_t
{
    ResponseOK = 0,
    ResponseError = 2
};

// The worse of two answers.
inline error_response_t worseResponse(error_response_t a, error_response_t b)
{
    return a > b ? a : b;
}

// The printed names of the enumerations; "<unknown>" for other values.
const char* kindName(int32_t type);
const char* exceptionLevelName(int32_t exceptionLevel);
const char* securityName(int32_t security);
const char* domainName(int32_t domain);
const char* responseName(error_response_t response);

class Message
{
public:
    enum Kind : int32_t
    {
        TLBInvalidateKind = 0,
        BranchPredictorInvalidateKind = 1,
        PhysicalInstructionCacheInvalidateKind = 2,
        VirtualInstructionCacheInvalidateKind = 3,
        SyncKind = 4,
        HintKind = 6,
        // Private to the simulation: no class and no encoding.
        SimulatorKind = 10000
    };

    int32_t type;
    // 0 inner, 1 outer.
    int32_t domain = 0;

    virtual ~Message() {}
    virtual std::ostream& print(std::ostream& os) const = 0;
    // Returns the first word and stores the second (0 without an address).
    virtual uint64_t encode(uint64_t* second) const = 0;
    // Fields whose presence bit is clear keep their values.
    virtual void decode(uint64_t first, uint64_t second) = 0;

    // The message of the kind that bits 14..12 name, owned by the caller;
    // null for the codes 5 and 7.
    static Message* fromWords(uint64_t first, uint64_t second);

protected:
    explicit Message(int32_t type) : type(type) {}
};

std::ostream& operator<<(std::ostream& os, const Message& message);

class TLBInvalidate : public Message
{
public:
    TLBInvalidate() : Message(TLBInvalidateKind) {}

    int32_t exceptionLevel = 0;
    int32_t security = 0;
    bool vmidValid = false;
    bool asidValid = false;
    bool leaf = false;
    // Stage-2 only; the address is an intermediate physical address.
    bool ipa = false;
    bool stage1 = false;
    bool addressValid = false;
    uint32_t asid = 0;
    uint32_t vmid = 0;
    uint64_t address = 0;
    // Read only by the validity rule.
    uint64_t extraFlags = 0;

    bool isValid() const;
    std::ostream& print(std::ostream& os) const override;
    uint64_t encode(uint64_t* second) const override;
    void decode(uint64_t first, uint64_t second) override;
};

class BranchPredictorInvalidate : public Message
{
public:
    BranchPredictorInvalidate() : Message(BranchPredictorInvalidateKind) {}

    bool addressValid = false;
    uint64_t address = 0;

    bool isValid() const { return true; }
    std::ostream& print(std::ostream& os) const override;
    uint64_t encode(uint64_t* second) const override;
    void decode(uint64_t first, uint64_t second) override;
};

class PhysicalInstructionCacheInvalidate : public Message
{
public:
    PhysicalInstructionCacheInvalidate() : Message(PhysicalInstructionCacheInvalidateKind) {}

    int32_t security = 0;
    bool addressValid = false;
    bool vaIndexValid = false;
    uint64_t address = 0;
    // Bits 27..12 are carried.
    uint64_t vaIndex = 0;

    bool isValid() const;
    std::ostream& print(std::ostream& os) const override;
    uint64_t encode(uint64_t* second) const override;
    void decode(uint64_t first, uint64_t second) override;
};

class VirtualInstructionCacheInvalidate : public Message
{
public:
    VirtualInstructionCacheInvalidate() : Message(VirtualInstructionCacheInvalidateKind) {}

    int32_t exceptionLevel = 0;
    int32_t security = 0;
    bool vmidValid = false;
    bool asidValid = false;
    bool addressValid = false;
    uint32_t vmid = 0;
    // 8 bits wide.
    uint32_t asid = 0;
    uint64_t address = 0;

    bool isValid() const;
    std::ostream& print(std::ostream& os) const override;
    uint64_t encode(uint64_t* second) const override;
    void decode(uint64_t first, uint64_t second) override;
};

class Sync : public Message
{
public:
    Sync() : Message(SyncKind) {}

    bool isValid() const { return true; }
    std::ostream& print(std::ostream& os) const override;
    uint64_t encode(uint64_t* second) const override;
    void decode(uint64_t, uint64_t) override {}
};

class Hint : public Message
{
public:
    Hint() : Message(HintKind) {}

    bool isValid() const { return true; }
    std::ostream& print(std::ostream& os) const override;
    uint64_t encode(uint64_t* second) const override;
    void decode(uint64_t, uint64_t) override {}
};

} // namespace DVM
