// What a device sees of one bus access: its status and the read and write
// transactions handed to the device behaviours.
#pragma once

#include "pv/TransactionAttributes.h"

#include <cstdint>

namespace pv {

class AccessBase;
class ChannelBase;
class ChannelHolder;

// Made by a bus slave for a device piece of an access whose channel the
// device may grant: the device's own storage for a range of its offsets that
// holds the piece, which the master then reads or writes directly until the
// device revokes the channel.
class DirectAccessOffer
{
public:
    // The channel that now holds the storage, or null when the access cannot
    // keep one. The device then holds a reference on the channel and hears
    // through the holder when the master ends the grant.
    virtual ChannelBase* grantStorage(uint64_t first, uint64_t last, uint8_t* storage, ChannelHolder* holder) = 0;

protected:
    ~DirectAccessOffer() = default;
};

// The status of every access.
class Tx_Result
{
public:
    enum Status : uint32_t
    {
        Undefined = 0,
        OK = 1,
        ABORT = 2,
        WAIT = 3,
        WONTPREFETCH = 5,
        DECODEABORT = 6,
        EXCLUSIVEABORT = 7,
        ALIGNMENTABORT = 8,
        RESET_OCCURRED = 9
    };

    Tx_Result() = default;
    Tx_Result(Status status) : status(status) {}

    Status getStatus() const { return status; }
    bool isOK() const { return status == OK; }
    bool operator==(Status other) const { return status == other; }
    bool operator!=(Status other) const { return status != other; }

private:
    Status status = Undefined;
};

// The status of a multi-part access after one more part: an exclusive abort
// gives way to any failure, an unset or OK status to anything.
inline Tx_Result mergeTxStatus(Tx_Result running, Tx_Result further)
{
    Tx_Result::Status now = running.getStatus();
    if (now == Tx_Result::EXCLUSIVEABORT)
        return further.getStatus() >= Tx_Result::ABORT ? further : running;
    if (now == Tx_Result::Undefined || now == Tx_Result::OK)
        return further;
    return running;
}

// One access as a device behaviour receives it: the address, the access width
// as the base-2 logarithm of its bytes (-1 for an access without data), the
// access's data buffer and its attributes. It is a handle: data stored through
// it reaches the issuing master.
class ReadTransaction
{
public:
    ReadTransaction(uint64_t address, int32_t widthCode, uint8_t* data,
                    const TransactionAttributes* attributes = nullptr, AccessBase* access = nullptr,
                    DirectAccessOffer* offer = nullptr)
        : address(address), widthCode(widthCode), data(data), attributes(attributes), access(access), offer(offer)
    {
    }

    uint64_t getAddress() const { return address; }
    int32_t getAccessWidthCode() const { return widthCode; }
    // The access size in bytes; 0 for an access without data.
    unsigned getAccessByteWidth() const { return widthCode < 0 ? 0 : 1u << widthCode; }
    uint8_t* getData() const { return data; }
    // Null when the access came without attributes.
    const TransactionAttributes* getAttributes() const { return attributes; }
    // The record of the whole access this piece belongs to, with its
    // operation; null when the access came without one.
    AccessBase* getAccess() const { return access; }
    // Null when the device may not grant the access's channel.
    DirectAccessOffer* getDirectAccessOffer() const { return offer; }

    // Stores the value as the read's data at the access width: an 8-byte
    // access takes it whole; any other takes its bytes from the value followed
    // by zero bytes, starting at the address's offset in its 8-byte block.
    Tx_Result setReturnData(uint64_t value);
    // Stores the word narrowed to the access width: a byte or halfword from
    // the lane that the low address bits select, the whole word otherwise;
    // bytes of a wider access past the word read as zero.
    Tx_Result setReturnData32(uint32_t value);

private:
    uint64_t address;
    int32_t widthCode;
    uint8_t* data;
    const TransactionAttributes* attributes;
    AccessBase* access;
    DirectAccessOffer* offer;
};

class WriteTransaction
{
public:
    WriteTransaction(uint64_t address, int32_t widthCode, const uint8_t* data,
                     const TransactionAttributes* attributes = nullptr, AccessBase* access = nullptr,
                     DirectAccessOffer* offer = nullptr)
        : address(address), widthCode(widthCode), data(data), attributes(attributes), access(access), offer(offer)
    {
    }

    uint64_t getAddress() const { return address; }
    int32_t getAccessWidthCode() const { return widthCode; }
    unsigned getAccessByteWidth() const { return widthCode < 0 ? 0 : 1u << widthCode; }
    const uint8_t* getData() const { return data; }
    const TransactionAttributes* getAttributes() const { return attributes; }
    // The record of the whole access this piece belongs to, with its
    // operation; null when the access came without one.
    AccessBase* getAccess() const { return access; }
    DirectAccessOffer* getDirectAccessOffer() const { return offer; }

    // The datum's first bytes, little-endian; bytes past the access width
    // read as zero.
    uint8_t getData8() const { return static_cast<uint8_t>(getLittleEndian(1)); }
    uint16_t getData16() const { return static_cast<uint16_t>(getLittleEndian(2)); }
    uint32_t getData32() const { return static_cast<uint32_t>(getLittleEndian(4)); }
    uint64_t getData64() const { return getLittleEndian(8); }

private:
    uint64_t getLittleEndian(unsigned bytes) const
    {
        unsigned available = getAccessByteWidth();
        uint64_t value = 0;
        if (available >= bytes) {
            // Nearly every register write; the compiler makes one load of it.
            for (unsigned i = 0; i < bytes; ++i)
                value |= static_cast<uint64_t>(data[i]) << (8 * i);
            return value;
        }
        for (unsigned i = 0; i < available; ++i)
            value |= static_cast<uint64_t>(data[i]) << (8 * i);
        return value;
    }

    uint64_t address;
    int32_t widthCode;
    const uint8_t* data;
    const TransactionAttributes* attributes;
    AccessBase* access;
    DirectAccessOffer* offer;
};

inline Tx_Result ReadTransaction::setReturnData(uint64_t value)
{
    if (widthCode < 0 || widthCode > 4)
        return Tx_Result::OK;
    unsigned bytes = 1u << widthCode;
    // Narrower and wider accesses read from the value followed by zeros,
    // starting at the address's offset in its 8-byte block.
    unsigned offset = bytes == 8 ? 0 : static_cast<unsigned>(address & 7);
    for (unsigned i = 0; i < bytes; ++i) {
        unsigned position = offset + i;
        data[i] = position < 8 ? static_cast<uint8_t>(value >> (8 * position)) : 0;
    }
    return Tx_Result::OK;
}

inline Tx_Result ReadTransaction::setReturnData32(uint32_t value)
{
    unsigned bytes = getAccessByteWidth();
    if (bytes == 4) {
        // Nearly every register read; the compiler makes one store of it.
        data[0] = static_cast<uint8_t>(value);
        data[1] = static_cast<uint8_t>(value >> 8);
        data[2] = static_cast<uint8_t>(value >> 16);
        data[3] = static_cast<uint8_t>(value >> 24);
        return Tx_Result::OK;
    }
    if (bytes == 0)
        return Tx_Result::OK;
    unsigned lane = bytes < 4 ? static_cast<unsigned>(address & 3) : 0;
    for (unsigned i = 0; i < bytes; ++i) {
        unsigned byte = lane + i;
        data[i] = byte < 4 ? static_cast<uint8_t>(value >> (8 * byte)) : 0;
    }
    return Tx_Result::OK;
}

} // namespace pv
