#include "platform/peripherals/BusPeripheral.h"

#include "pv/BusSlave.h"

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

namespace {

// The kit designer's JEP106 manufacturer code and its continuation code.
constexpr uint32_t kDesignerCode = 0x3B;
constexpr uint32_t kContinuationCode = 0x4;
constexpr uint32_t kRevision = 1;

bool alignedUpTo32Bits(unsigned bytes, uint64_t address)
{
    // Access widths are powers of two.
    return bytes >= 1 && bytes <= 4 && (address & (bytes - 1)) == 0;
}

bool alignedWord(unsigned bytes, uint64_t address)
{
    return bytes == 4 && address % 4 == 0;
}

} // namespace

BusPeripheral::BusPeripheral(const char* name, scx::SimulationContext* context, const kq::Params& params,
                             const ComponentType& type, ReadRule readRule, WriteRule writeRule)
    : GeneratedComponent(name, context, params, type), readRule(readRule), writeRule(writeRule)
{
    device.read.bind<&BusPeripheral::read<true>>(this);
    device.write.bind<&BusPeripheral::write<true>>(this);
    device.debugRead.bind<&BusPeripheral::read<false>>(this);
    device.debugWrite.bind<&BusPeripheral::write<false>>(this);
}

template <bool IsGuest>
pv::Tx_Result BusPeripheral::read(pv::ReadTransaction transaction)
{
    const uint64_t address = transaction.getAddress();
    switch (readRule) {
    case ReadRule::Any: break;
    case ReadRule::Aligned:
        if (!alignedUpTo32Bits(transaction.getAccessByteWidth(), address))
            return pv::Tx_Result::ABORT;
        break;
    case ReadRule::Word:
        if (!alignedWord(transaction.getAccessByteWidth(), address))
            return pv::Tx_Result::ABORT;
        break;
    }
    const uint32_t offset = static_cast<uint32_t>(address) & ~3u;
    RegisterFile* registers = firstRegisterFile();
    if (!registers)
        return transaction.setReturnData32(readRegister(offset));
    uint32_t value = 0;
    if (!registers->read(offset, value)) {
        if (IsGuest)
            registers->reportUnmapped(true, offset, transaction.getAccessByteWidth());
        value = unmappedRead(offset);
    }
    return transaction.setReturnData32(value);
}

template <bool IsGuest>
pv::Tx_Result BusPeripheral::write(pv::WriteTransaction transaction)
{
    const uint64_t address = transaction.getAddress();
    const unsigned bytes = transaction.getAccessByteWidth();
    switch (writeRule) {
    case WriteRule::Any: break;
    case WriteRule::MultipleOf4:
        if (bytes < 1 || bytes > 4 || address % 4 != 0)
            return pv::Tx_Result::ABORT;
        break;
    case WriteRule::Word:
        if (!alignedWord(bytes, address))
            return pv::Tx_Result::ABORT;
        break;
    }
    const uint32_t offset = static_cast<uint32_t>(address);
    RegisterFile* registers = firstRegisterFile();
    if (!registers) {
        writeRegister(offset, transaction.getData32());
        return pv::Tx_Result::OK;
    }
    if (!registers->write(offset, transaction.getData32())) {
        if (IsGuest)
            registers->reportUnmapped(false, offset, bytes);
        unmappedWrite(offset, transaction.getData32());
    }
    return pv::Tx_Result::OK;
}

uint32_t BusPeripheral::readRegister(uint32_t offset)
{
    uint32_t value = 0;
    registerFile().read(offset, value);
    return value;
}

void BusPeripheral::writeRegister(uint32_t offset, uint32_t value)
{
    registerFile().write(offset, value);
}

uint32_t BusPeripheral::readDebugRegister(uint32_t id, uint64_t& value)
{
    value = readRegister(id);
    return eslapi::QEDI_STATUS_OK;
}

uint32_t BusPeripheral::writeDebugRegister(uint32_t id, uint64_t value)
{
    writeRegister(id, static_cast<uint32_t>(value));
    return eslapi::QEDI_STATUS_OK;
}

void BusPeripheral::connectBusSlave(uint32_t slaveIndex, kq::Port& bus)
{
    pv::BusSlave* slave = subInstance<pv::BusSlave>(slaveIndex);
    bus.connectTo(slave->pvbus_s);
    slave->device.connectTo(device);
}

std::vector<RegisterRow> kitIdentificationRows(uint32_t partNumber)
{
    struct Word
    {
        const char* name;
        uint32_t value;
    };
    const Word words[] = {{"PID4", kContinuationCode},
                          {"PID5", 0},
                          {"PID6", 0},
                          {"PID7", 0},
                          {"PID0", partNumber & 0xFF},
                          {"PID1", ((partNumber >> 8) & 0xF) | (kDesignerCode & 0xF) << 4},
                          {"PID2", ((kDesignerCode >> 4) & 0x7) | 0x8 | kRevision << 4},
                          {"PID3", 0},
                          {"CID0", 0x0D},
                          {"CID1", 0xF0},
                          {"CID2", 0x05},
                          {"CID3", 0xB1}};
    std::vector<RegisterRow> rows;
    uint32_t offset = 0xFD0;
    for (const Word& word : words) {
        rows.push_back(registerRow(word.name, offset).readOnly().bits(8).resetTo(word.value).unlisted());
        offset += 4;
    }
    return rows;
}

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
