// The interface through which a component issues bus accesses from a bus
// master. Accesses that fall in a direct-access grant are served from the
// granted host storage without a bus call; every other access walks the bus.
#pragma once

#include "pv/Access.h"
#include "pv/Range.h"
#include "pv/StorageWrites.h"
#include "pv/Transaction.h"
#include "pv/TransactionAttributes.h"

#include <cstdint>
#include <cstring>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the direct-access path copies little-endian bus data");

namespace pv {

class BusMaster;

// What accessWithMetaData served: the range, and the host storage of its
// first byte when the slave granted direct access (null otherwise).
struct ServedRange
{
    kq::range_t<uint64_t> range;
    uint8_t* data = nullptr;
};

class TransactionGenerator
{
public:
    explicit TransactionGenerator(BusMaster* master);
    virtual ~TransactionGenerator();

    // The attributes of the generator's accesses; a change forgets the
    // grants looked up so far.
    void setTransactionAttributes(const TransactionAttributes& attributes);
    const TransactionAttributes& getTransactionAttributes() const { return attributes; }

    // True and the value stored on OK; otherwise false, the value untouched.
    bool read8(uint64_t address, uint8_t& value) { return readValue(address, value, 0); }
    bool read16(uint64_t address, uint16_t& value) { return readValue(address, value, 0); }
    bool read32(uint64_t address, uint32_t& value, int debug = 0) { return readValue(address, value, debug); }
    bool write8(uint64_t address, uint8_t value) { return writeValue(address, value, 0); }
    bool write16(uint64_t address, uint16_t value) { return writeValue(address, value, 0); }
    bool write32(uint64_t address, const uint32_t& value, int debug = 0) { return writeValue(address, value, debug); }

    // One access of beats × 2^log2BeatSize bytes; true on OK. The extra word
    // is accepted for its callers and carries nothing.
    bool writeBeats(uint64_t address, const uint8_t* data, int32_t log2BeatSize, uint32_t beats, int debug,
                    uint64_t extra);
    bool readBeats(uint64_t address, uint8_t* buffer, int32_t log2BeatSize, uint32_t beats, int debug);

    // One access with the given attributes and access record through the
    // master's channel maps; true on OK.
    bool accessWithMetaData(bool isRead, const TransactionAttributes& accessAttributes, AccessBase& access,
                            uint64_t address, ServedRange& served);

    // Told of every grant of the master that ends; null unregisters.
    void setBusMasterObserver(BusMasterObserver* observer);

private:
    friend class BusMaster;

    // Forgets the grants over the range (or all of them).
    void forgetRange(const kq::range_t<uint64_t>& range);
    void forgetAll();
    // The master went away: every later access fails.
    void detach() { master = nullptr; forgetAll(); }

    // A whole-page grant as this generator uses it: the page number and the
    // host storage of the page's first byte. Grants of part of a page are
    // left to the master's channel maps.
    struct Grant
    {
        uint64_t page = ~0ull;
        uint8_t* host = nullptr;
    };
    static constexpr unsigned kGrantSlots = 64;
    static constexpr uint64_t kPageBytes = 4096;

    // The host storage of the access, or null when no grant holds all of it.
    static uint8_t* lookup(const Grant* slots, uint64_t address, unsigned bytes)
    {
        const Grant& grant = slots[(address / kPageBytes) % kGrantSlots];
        if (grant.page != address / kPageBytes || address % kPageBytes > kPageBytes - bytes)
            return nullptr;
        return grant.host + address % kPageBytes;
    }

    template <class T>
    bool readValue(uint64_t address, T& value, int debug)
    {
        if (!debug) {
            if (const uint8_t* host = lookup(readGrants, address, sizeof(T))) {
                std::memcpy(&value, host, sizeof(T));
                return true;
            }
        }
        T read;
        if (!issueBeats(true, address, reinterpret_cast<uint8_t*>(&read), __builtin_ctz(sizeof(T)), 1, debug))
            return false;
        value = read;
        return true;
    }

    template <class T>
    bool writeValue(uint64_t address, T value, int debug)
    {
        if (!debug) {
            if (uint8_t* host = lookup(writeGrants, address, sizeof(T))) {
                std::memcpy(host, &value, sizeof(T));
                StorageWrites::note(host, sizeof(T));
                return true;
            }
        }
        return issueBeats(false, address, reinterpret_cast<uint8_t*>(&value), __builtin_ctz(sizeof(T)), 1, debug);
    }

    // The access over the bus, or through the master's channel maps; the
    // data of a write are only read.
    bool issueBeats(bool isRead, uint64_t address, uint8_t* data, int32_t log2BeatSize, uint32_t beats, int debug);
    void remember(bool isRead, const kq::range_t<uint64_t>& range, uint8_t* host);

    BusMaster* master;
    TransactionAttributes attributes;
    Grant readGrants[kGrantSlots];
    Grant writeGrants[kGrantSlots];
};

// Accesses with attributes of their own, one piece of a larger access at a
// time, through the master's channel maps. The record's operation is copied
// into the issued access and written back after it.
class RandomContextTransactionGenerator
{
public:
    // The piece to issue: its beats, their data and their status bytes.
    struct Piece
    {
        int32_t log2BeatSize = -1;
        uint8_t* data = nullptr;
        uint32_t beats = 0;
        uint8_t* beatStatus = nullptr;
    };

    explicit RandomContextTransactionGenerator(BusMaster* master);
    virtual ~RandomContextTransactionGenerator();

    virtual Tx_Result read(const TransactionAttributes& attributes, AccessRead& record, uint64_t address,
                           const Piece& piece);
    virtual Tx_Result write(const TransactionAttributes& attributes, AccessWrite& record, uint64_t address,
                            const Piece& piece);

private:
    friend class BusMaster;

    void detach() { master = nullptr; }
    Tx_Result issue(bool isRead, const TransactionAttributes& attributes, AccessBase& record, uint64_t address,
                    const Piece& piece);

    BusMaster* master;
};

} // namespace pv
