// What a bus mapper asks its controller for one access ("remap"), and what
// the controller may leave in the answer: an observer that watches the access
// downstream, or a transaction intermediary that serves it.
#pragma once

#include "pv/Access.h"
#include "pv/TransactionAttributes.h"

#include <cstdint>

namespace pv {

class RemapContextTransactionGenerator;

// An object through which the mapper runs an access when the controller
// names it: it sees the request before it goes downstream and the result
// after it comes back, and may answer the access itself.
class RemapTransactionIntermediary
{
public:
    virtual ~RemapTransactionIntermediary() {}
    virtual void read(Tx_Result& result, uint64_t address, DownstreamRequest<AccessRead>& request,
                      RemapContextTransactionGenerator& next) = 0;
    virtual void write(Tx_Result& result, uint64_t address, DownstreamRequest<AccessWrite>& request,
                       RemapContextTransactionGenerator& next) = 0;
};

// Continues an access that an intermediary holds: performs it downstream
// through the output the controller chose.
class RemapContextTransactionGenerator
{
public:
    explicit RemapContextTransactionGenerator(const TransactionAttributes* attributes) : attributes(attributes) {}
    virtual ~RemapContextTransactionGenerator() {}

    virtual void read(Tx_Result& result, uint64_t address, DownstreamRequest<AccessRead>& request) = 0;
    virtual void write(Tx_Result& result, uint64_t address, DownstreamRequest<AccessWrite>& request) = 0;

    // The attributes of the access being served.
    const TransactionAttributes* attributes;
};

class RemapRequest
{
public:
    // Answers of "remap" besides an output index: the controller serves the
    // access, or it aborts (any other value that names no output).
    static constexpr uint32_t ControllerEndPoint = 0xFFFFFFFE;
    static constexpr uint32_t Abort = 0xFFFFFFFF;

    // A working copy of the access's attributes.
    TransactionAttributes attributes;
    // The access's own attributes; changes made through it stay with the access.
    TransactionAttributes* accessAttributes = nullptr;
    uint64_t address = 0;
    // The context word handed along with an intermediary.
    uint64_t intermediaryContext = 0;
    // The page the access goes to; a controller may change it to move the access.
    uint64_t pageAddress = 0;
    uint32_t inputIndex = 0;
    bool isRead = true;
    // The decision holds for every address: the mapper neither narrows the
    // access's channel to its page nor moves the address.
    bool wholeSpace = false;
    // Set by a controller to have the access's direct-access grants revoked.
    bool revoke = false;
    // Set by controllers whose decision may be kept; decisions are kept
    // unless revoke is set, so the mapper does not read it.
    bool mayKeep = false;
    RemapTransactionIntermediary* intermediary = nullptr;
    // The observer of the access's direction that the mapper runs around it.
    Channel<AccessRead>::Handler* readObserver = nullptr;
    Channel<AccessWrite>::Handler* writeObserver = nullptr;

    void setIntermediary(RemapTransactionIntermediary* served, uint64_t context)
    {
        intermediary = served;
        intermediaryContext = context;
    }
};

} // namespace pv
