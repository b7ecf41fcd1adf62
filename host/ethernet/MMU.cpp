#include "host/ethernet/MMU.h"

#include "Framework/Core/Services/CheckpointArrays.h"
#include "Framework/Core/Services/JSONValue.h"
#include "Framework/Core/Support/EnvironmentVariables.h"
#include "host/ethernet/SMSC_91C111.h"
#include "host/ethernet/SMSCcore.h"

#include <algorithm>
#include <cstring>

namespace lan91c111 {

namespace {

// Chosen once per process, by the first MMU made while "QUARN_SMSC_DUMP" is set.
FILE* dumpStream = nullptr;
unsigned dumpCounter = 0;

void chooseDumpStream()
{
    std::string value;
    if (dumpStream || !BKEnvironmentVariables::try_get_env("QUARN_SMSC_DUMP", value, true))
        return;
    dumpStream = value == "stderr" ? stderr : stdout;
}

} // namespace

void PacketFIFO::clear()
{
    std::memset(entries, 0xCC, sizeof entries);
    head = tail = count = 0;
}

void PacketFIFO::serialize(cp::SerializationInterface& state, const char* name)
{
    state.start_object(name);
    cp::serializeArray(state, "entries", entries);
    state.field("head", head);
    state.field("tail", tail);
    state.field("count", count);
    state.end_object(name);
    if (state.is_saving())
        return;
    if (head >= kSize || tail >= kSize || count > kSize || (head + count) % kSize != tail)
        throw kq::JSONValue::SerializationException("packet FIFO out of range");
    for (uint32_t i = 0; i < count; ++i) {
        if (entries[(head + i) % kSize] >= kSize)
            throw kq::JSONValue::SerializationException("packet number out of range");
    }
}

MMU::MMU(SMSC& owner, SMSCcore& core, uint32_t requestedSize)
    : owner(owner), core(core),
      // At least one packet's worth, in whole packets.
      memorySize(std::max<uint32_t>(kPacketBytes, (requestedSize + kPacketBytes - 1) / kPacketBytes * kPacketBytes)),
      pageCount(memorySize / kPageSize), pageLinks(new uint32_t[pageCount]), memory(new uint8_t[memorySize])
{
    std::fill(packetLinks, packetLinks + kPackets, kNoPage);
    std::fill(&pageTables[0][0], &pageTables[0][0] + kPackets * kPagesPerPacket, kNoPage);
    chooseDumpStream();
}

uint32_t MMU::pageOf(uint32_t packet, uint32_t entry) const
{
    return hasPage(packet % kPackets, entry % kPagesPerPacket) ? pageTables[packet % kPackets][entry % kPagesPerPacket]
                                                               : kNoPage;
}

void MMU::reset()
{
    std::memset(memory.get(), 0xCC, memorySize);
    freePageCount = pageCount;
    freePageHead = 0;
    for (uint32_t i = 0; i < pageCount; ++i)
        pageLinks[i] = i + 1;
    pageLinks[pageCount - 1] = kNoPage;
    freePacketHead = 0;
    for (uint32_t i = 0; i < kPackets; ++i)
        packetLinks[i] = i + 1;
    packetLinks[kPackets - 1] = kNoPage;
    std::fill(&pageTables[0][0], &pageTables[0][0] + kPackets * kPagesPerPacket, kNoPage);
    rxFifo.clear();
    txDone.clear();
    pendingTx.clear();
    core.clearStatus(0x1F);
}

void MMU::serialize(cp::SerializationInterface& state)
{
    state.field("command", command);
    state.field("free_page_count", freePageCount);
    state.field("free_page_head", freePageHead);
    state.field("free_packet_head", freePacketHead);
    state.field("last_data", lastData);
    cp::serializeArray(state, "page_links", pageLinks.get(), pageCount);
    cp::serializeArray(state, "packet_links", packetLinks);
    cp::serializeArray(state, "page_tables", &pageTables[0][0], kPackets * kPagesPerPacket);
    cp::serializeArray(state, "memory", memory.get(), memorySize);
    pendingTx.serialize(state, "pending_tx");
    txDone.serialize(state, "tx_done");
    rxFifo.serialize(state, "rx_fifo");
    if (state.is_saving())
        return;
    auto isPage = [this](uint32_t page) { return page < pageCount || page == kNoPage; };
    auto isPacket = [](uint32_t packet) { return packet < kPackets || packet == kNoPage; };
    bool valid = freePageCount <= pageCount && isPage(freePageHead) && isPacket(freePacketHead);
    for (uint32_t page = 0; page < pageCount; ++page)
        valid = valid && isPage(pageLinks[page]);
    // An allocation takes the free count's pages from the list's head: the
    // list holds exactly that many and ends there, so it has no loop either.
    uint32_t freePage = freePageHead;
    for (uint32_t i = 0; valid && i < freePageCount; ++i) {
        valid = freePage < pageCount;
        freePage = valid ? pageLinks[freePage] : kNoPage;
    }
    valid = valid && freePage == kNoPage;
    for (uint32_t packet = 0; packet < kPackets; ++packet) {
        valid = valid && isPacket(packetLinks[packet]);
        for (uint32_t entry = 0; entry < kPagesPerPacket; ++entry)
            valid = valid && isPage(pageTables[packet][entry]);
    }
    if (!valid)
        throw kq::JSONValue::SerializationException("packet memory lists out of range");
}

void MMU::startCommand(uint8_t written)
{
    command = written >> 5;
    if (command == 1)
        core.clearStatus(SMSCcore::kAllocated);
    runCommand(command);
}

void MMU::runCommand(uint32_t which)
{
    switch (which) {
    case 1:
        allocate();
        break;
    case 2:
        reset();
        break;
    case 3: // remove: the packet keeps its pages
        if (!rxFifo.empty()) {
            rxFifo.pop();
            owner.receiveDrain();
        }
        break;
    case 4:
        if (!rxFifo.empty()) {
            uint32_t packet = rxFifo.front();
            rxFifo.pop();
            release(packet);
            owner.receiveDrain();
        }
        break;
    case 5:
        release(core.registerByte(SMSCcore::PNR) & 0x3F);
        break;
    case 6: {
        uint32_t packet = core.registerByte(SMSCcore::PNR) & 0x3F;
        if (core.registerByte(SMSCcore::TCR_LOW) & 0x01)
            transmitPacket(packet);
        else if (!pendingTx.full())
            pendingTx.push(packet);
        break;
    }
    case 7:
        txDone.clear();
        pendingTx.clear();
        refreshStatus();
        break;
    default:
        break;
    }
}

void MMU::allocate()
{
    // Every allocation takes a whole packet's pages, whatever size was asked.
    if (freePageCount >= kPagesPerPacket && freePacketHead < kPackets) {
        const uint32_t packet = takePacket(kPagesPerPacket);
        core.setRegisterByte(SMSCcore::ALLOCATED, static_cast<uint8_t>(packet));
    } else {
        core.setRegisterByte(SMSCcore::ALLOCATED, kNoPacket);
    }
    core.setStatus(SMSCcore::kAllocated);
}

uint32_t MMU::takePacket(uint32_t pages)
{
    const uint32_t packet = freePacketHead;
    freePacketHead = packetLinks[packet];
    for (uint32_t i = 0; i < pages; ++i) {
        const uint32_t page = freePageHead;
        freePageHead = pageLinks[page];
        pageTables[packet][i] = page;
    }
    freePageCount -= pages;
    return packet;
}

void MMU::release(uint32_t packet)
{
    if (!hasPage(packet, 0))
        return;
    for (uint32_t i = 0; i < kPagesPerPacket && hasPage(packet, i); ++i) {
        uint32_t page = pageTables[packet][i];
        pageLinks[page] = freePageHead;
        freePageHead = page;
        ++freePageCount;
        pageTables[packet][i] = kNoPage;
    }
    packetLinks[packet] = freePacketHead;
    freePacketHead = packet;
}

uint16_t MMU::pointer() const
{
    return static_cast<uint16_t>(core.registerByte(SMSCcore::POINTER_LOW) |
                                 core.registerByte(SMSCcore::POINTER_HIGH) << 8);
}

void MMU::setPointer(uint16_t value)
{
    core.setRegisterByte(SMSCcore::POINTER_LOW, static_cast<uint8_t>(value));
    core.setRegisterByte(SMSCcore::POINTER_HIGH, static_cast<uint8_t>(value >> 8));
}

uint16_t MMU::advancePointer(uint16_t value)
{
    return static_cast<uint16_t>((value & ~0x7FF) | ((value + 1) & 0x7FF));
}

uint8_t MMU::dataRead()
{
    const uint16_t position = pointer();
    uint32_t packet;
    if (position & 0x8000) {
        if (rxFifo.empty())
            return lastData = 0;
        packet = rxFifo.front();
    } else {
        packet = core.registerByte(SMSCcore::PNR) & 0x3F;
    }
    if (!hasPage(packet, 0) || !hasPage(packet, (position >> 8) & 7))
        return lastData = 0;
    lastData = byteAt(packet, position);
    if (position & 0x4000)
        setPointer(advancePointer(position));
    return lastData;
}

void MMU::dataWrite(uint8_t value)
{
    const uint16_t position = pointer();
    const uint32_t packet = core.registerByte(SMSCcore::PNR) & 0x3F;
    if (!hasPage(packet, 0) || !hasPage(packet, (position >> 8) & 7))
        return;
    byteAt(packet, position) = value;
    if (position & 0x4000)
        setPointer(advancePointer(position));
}

void MMU::transmitPending()
{
    while (!pendingTx.empty()) {
        uint32_t packet = pendingTx.front();
        pendingTx.pop();
        transmitPacket(packet);
    }
}

void MMU::transmitPacket(uint32_t packet)
{
    if (!hasPage(packet, 0)) {
        completeTransmit(packet);
        return;
    }
    uint8_t* frame = staging[packet];
    std::memset(frame, 0xAA, kPacketBytes);
    const uint32_t count = (byteAt(packet, 2) | byteAt(packet, 3) << 8) & 0x7FF;
    for (uint32_t i = 0; i < (count + kPageSize - 1) / kPageSize; ++i) {
        if (!hasPage(packet, i)) {
            completeTransmit(packet);
            return;
        }
        std::memcpy(frame + i * kPageSize, &memory[pageTables[packet][i] * kPageSize], kPageSize);
    }
    // The control byte is the packet's last; with bit 5 the frame is odd.
    const uint32_t trailer = count > 0 && (frame[count - 1] & 0x20) ? 5 : 6;
    if (count < trailer) {
        completeTransmit(packet);
        return;
    }
    const uint32_t length = count - trailer;
    const bool sent = owner.getHSIF().send(frame + 4, length);
    if (dumpStream)
        dump("Send Packet", frame + 4, length);
    if ((core.registerByte(SMSCcore::CONTROL_HIGH) & 0x08) && sent) {
        release(packet);
        return;
    }
    completeTransmit(packet);
}

void MMU::completeTransmit(uint32_t packet)
{
    if (!txDone.full())
        txDone.push(packet);
    core.setStatus(SMSCcore::kTransmitDone);
    core.clearStatus(SMSCcore::kTransmitEmpty);
}

void MMU::popTransmitDone()
{
    if (txDone.empty())
        return;
    txDone.pop();
    if (txDone.empty())
        core.setStatus(SMSCcore::kTransmitEmpty);
}

void MMU::refreshStatus()
{
    if (rxFifo.empty())
        core.clearStatus(SMSCcore::kReceived);
    else
        core.setStatus(SMSCcore::kReceived);
    if (txDone.empty()) {
        core.setStatus(SMSCcore::kTransmitEmpty);
        core.clearStatus(SMSCcore::kTransmitDone);
    } else {
        core.clearStatus(SMSCcore::kTransmitEmpty);
    }
}

bool MMU::canReceive(uint32_t length) const
{
    // Eight pages stay free for one transmit allocation of the software's.
    return length <= kLongestFrame && freePageCount >= (length + 261) / kPageSize + kPagesPerPacket &&
           freePacketHead < kPackets;
}

void MMU::writePacket(uint32_t packet, uint32_t offset, const uint8_t* data, uint32_t length)
{
    while (length > 0) {
        uint32_t piece = std::min(length, kPageSize - (offset & 0xFF));
        std::memcpy(&byteAt(packet, offset), data, piece);
        offset += piece;
        data += piece;
        length -= piece;
    }
}

void MMU::receiveFrame(uint32_t length, uint16_t status, const uint8_t* data)
{
    const uint32_t packet = takePacket(((length & ~1u) + 261) / kPageSize);

    const bool odd = length & 1;
    const uint16_t word = static_cast<uint16_t>(odd ? status | 0x1000 : status);
    const uint16_t count = static_cast<uint16_t>((length + 6) & ~1u);
    const uint8_t header[4] = {uint8_t(word), uint8_t(word >> 8), uint8_t(count), uint8_t(count >> 8)};
    writePacket(packet, 0, header, 4);
    writePacket(packet, 4, data, length);
    if (odd) {
        byteAt(packet, 4 + length) = 0x60;
    } else {
        byteAt(packet, 4 + length) = 0;
        byteAt(packet, 5 + length) = 0x40;
    }
    if (dumpStream)
        dump("Recv Packet", data, length);
    rxFifo.push(packet);
    core.setStatus(SMSCcore::kReceived);
}

void MMU::dump(const char* tag, const uint8_t* data, uint32_t length)
{
    std::fprintf(dumpStream, "\n#%06u %s len=%04u\n", ++dumpCounter, tag, length);
    for (uint32_t i = 0; i < length; ++i) {
        if (i % 16 == 0)
            std::fprintf(dumpStream, i == 0 ? "%04x " : "\n%04x ", i);
        std::fprintf(dumpStream, " %02x", data[i]);
    }
    std::fprintf(dumpStream, "\n");
    std::fflush(dumpStream);
}

} // namespace lan91c111
