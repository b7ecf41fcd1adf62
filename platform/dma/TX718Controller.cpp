#include "platform/dma/TX718Controller.h"

#include "Framework/Core/Services/JSONValue.h"
#include "Framework/Core/eslapi/SerializationInterface.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

namespace {

const uint32_t kBurstLengths[8] = {1, 4, 8, 16, 32, 64, 128, 256};
const uint32_t kWidths[8] = {0, 1, 2, 0, 0, 0, 0, 0};

constexpr uint32_t kConfigEnable = 1u << 0;
constexpr uint32_t kConfigErrorMask = 1u << 14;
constexpr uint32_t kConfigTerminalCountMask = 1u << 15;
constexpr uint32_t kConfigActive = 1u << 17;
constexpr uint32_t kConfigHalt = 1u << 18;
constexpr uint32_t kControlInterrupt = 1u << 31;
constexpr uint32_t kAllRequests = 0xF;

uint32_t swap16(uint32_t value)
{
    return ((value & 0xFF) << 8) | ((value >> 8) & 0xFF);
}

// The smallest and largest FIFO that can hold one word and fits its storage;
// a smaller one could never take a word and would stall its channel.
constexpr uint32_t kMinimumFifo = 4;

} // namespace

TX718Controller::TX718Controller(Environment& environment) : environment(environment)
{
}

void TX718Controller::setParameters(uint32_t newFifoSize, uint32_t newMaxTransfer, bool newClearOnBurst,
                                    uint32_t newActivateDelay)
{
    fifoSize = std::max(kMinimumFifo, std::min(newFifoSize, kFifoStorage));
    maxTransfer = newMaxTransfer;
    generateClear = newClearOnBurst;
    activateDelay = newActivateDelay;
}

void TX718Controller::init()
{
    busy = true;
    for (uint32_t n = 0; n < kChannels; ++n) {
        channels[n].number = n;
        channels[n].fifoCapacity = fifoSize;
        channels[n].clearOnBurst = generateClear;
    }
    for (uint32_t i = 0; i < kLines; ++i)
        lines[i].index = i;
    for (bool& state : lineStates)
        state = false;
    resetState();
}

void TX718Controller::reset()
{
    busy = true;
    environment.cancelTimer();
    resetState();
    updateInterrupts();
}

void TX718Controller::resetState()
{
    current = -1;
    rawTerminalCount = 0;
    rawError = 0;
    terminalCountMask = 0;
    errorMask = 0;
    configuration = 0;
    sync = 0;
    for (Channel& ch : channels) {
        const uint32_t number = ch.number;
        const uint32_t capacity = ch.fifoCapacity;
        const bool clearOnBurst = ch.clearOnBurst;
        ch = Channel();
        ch.number = number;
        ch.fifoCapacity = capacity;
        ch.clearOnBurst = clearOnBurst;
    }
    for (RequestLine& requestLine : lines) {
        requestLine.channel = -1;
        requestLine.software = 0;
    }
    master0BigEndian = false;
    master1BigEndian = false;
    enabled = 0;
}

// ---- Registers -------------------------------------------------------------

void TX718Controller::clearTerminalCount(uint32_t channelBits)
{
    rawTerminalCount &= ~channelBits;
    updateInterrupts();
}

void TX718Controller::clearErrors(uint32_t channelBits)
{
    rawError &= ~channelBits;
    updateInterrupts();
}

uint32_t TX718Controller::requestingLines(uint32_t bit) const
{
    uint32_t lineBits = 0;
    for (uint32_t i = 0; i < kLines; ++i)
        lineBits |= (lines[i].state() & bit) ? 1u << i : 0;
    return lineBits;
}

uint32_t TX718Controller::readControl(uint32_t n)
{
    Channel& ch = channels[n];
    ch.control &= ~0xFFFu;
    return ch.control;
}

uint32_t TX718Controller::readChannelConfiguration(uint32_t n)
{
    Channel& ch = channels[n];
    ch.configuration = ch.fill() ? ch.configuration | kConfigActive : ch.configuration & ~kConfigActive;
    return ch.configuration;
}

void TX718Controller::decodeControl(Channel& ch, uint32_t value)
{
    ch.sourceBurstLength = kBurstLengths[(value >> 12) & 7];
    ch.destinationBurstLength = kBurstLengths[(value >> 15) & 7];
    ch.sourceWidth = kWidths[(value >> 18) & 7];
    ch.destinationWidth = kWidths[(value >> 21) & 7];
    ch.sourceCount = value & 0xFFF;
    ch.destinationCount = (ch.sourceCount << ch.sourceWidth) >> ch.destinationWidth;
    ch.sourceMaster = (value >> 24) & 1;
    ch.destinationMaster = (value >> 25) & 1;
    ch.sourceIncrement = (value & (1u << 26)) ? 1u << ch.sourceWidth : 0;
    ch.destinationIncrement = (value & (1u << 27)) ? 1u << ch.destinationWidth : 0;
    ch.sourceBurstLeft = 0;
    ch.destinationBurstLeft = 0;
    ch.sourceAcknowledgement = 0;
    ch.destinationAcknowledgement = 0;
    ch.control = value;
}

void TX718Controller::writeChannelConfiguration(uint32_t n, uint32_t value)
{
    Channel& ch = channels[n];
    const bool wasEnabled = ch.configuration & kConfigEnable;
    const bool enabling = value & kConfigEnable;
    ch.halt = value & kConfigHalt;
    if (wasEnabled) {
        ch.state = Active;
    } else if (enabling) {
        ch.sourcePeripheral = static_cast<int32_t>((value >> 1) & 0xF);
        ch.destinationPeripheral = static_cast<int32_t>((value >> 6) & 0xF);
        ch.flowControl = (value >> 11) & 7;
        switch (ch.flowControl) {
        case 0:
            ch.sourcePeripheral = -1;
            ch.destinationPeripheral = -1;
            break;
        case 1:
            ch.sourcePeripheral = -1;
            break;
        case 2:
            ch.destinationPeripheral = -1;
            break;
        case 4:
            ch.sourceCount = ch.destinationCount = 1;
            break;
        case 5:
            ch.sourcePeripheral = -1;
            ch.sourceCount = ch.destinationCount = 1;
            break;
        case 6:
            ch.destinationPeripheral = -1;
            ch.lastSeen = false;
            ch.sourceCount = ch.destinationCount = 1;
            break;
        case 7:
            ch.lastSeen = false;
            ch.sourceCount = ch.destinationCount = 1;
            break;
        default:
            break;
        }
        ch.state = Idle;
    } else {
        ch.state = Idle;
    }
    ch.configuration = value;

    const uint32_t bit = 1u << ch.number;
    terminalCountMask = (value & kConfigTerminalCountMask) ? terminalCountMask | bit : terminalCountMask & ~bit;
    errorMask = (value & kConfigErrorMask) ? errorMask | bit : errorMask & ~bit;
    updateInterrupts();

    if (!wasEnabled && enabling) {
        associate(ch);
        enabled |= bit;
        ch.configuration |= kConfigEnable;
        ch.state = Active;
    } else if (wasEnabled && !enabling) {
        enabled &= ~bit;
        ch.configuration &= ~kConfigEnable;
        ch.fifoRead = ch.fifoWrite = 0;
        ch.state = Idle;
    }
    kick();
}

void TX718Controller::writeConfiguration(uint32_t bits)
{
    if (bits == configuration)
        return;
    configuration = bits;
    master0BigEndian = bits & 2;
    master1BigEndian = bits & 4;
    if (bits & 1) {
        // A timer still armed runs the next activation itself.
        if (!environment.isTimerSet()) {
            busy = false;
            kick();
        }
    } else {
        busy = true;
        environment.cancelTimer();
        for (uint32_t i = 0; i < kLines; ++i)
            clearSoftwareRequests(static_cast<int32_t>(i));
    }
}

// ---- Request lines -----------------------------------------------------------

void TX718Controller::refreshLine(RequestLine& requestLine)
{
    if (requestLine.channel < 0)
        return;
    Channel& ch = channels[requestLine.channel];
    const int32_t index = static_cast<int32_t>(requestLine.index);
    if (index == ch.sourcePeripheral)
        ch.sourceRequest = requestLine.state();
    if (index == ch.destinationPeripheral)
        ch.destinationRequest = requestLine.state();
    if ((ch.sourceRequest || ch.destinationRequest) && ch.state == Waiting)
        ch.state = Active;
}

void TX718Controller::setSoftwareRequests(uint32_t lineBits, uint32_t bit)
{
    for (uint32_t i = 0; i < kLines; ++i) {
        if (!(lineBits & (1u << i)))
            continue;
        lines[i].software |= bit;
        refreshLine(lines[i]);
    }
    kick();
}

void TX718Controller::clearSoftwareRequests(int32_t line)
{
    if (line < 0)
        return;
    lines[line].software &= ~kAllRequests;
    refreshLine(lines[line]);
}

void TX718Controller::request(uint32_t index, uint32_t bits)
{
    RequestLine& requestLine = lines[index];
    requestLine.hardware = bits;
    if (requestLine.channel < 0)
        return;
    refreshLine(requestLine);
    Channel& ch = channels[requestLine.channel];
    const bool ready = ch.state == Active || ch.state == Complete || ch.state == Failed;
    if (ready && (current < 0 || static_cast<int32_t>(ch.number) < current)) {
        if (current >= 0)
            channels[current].yield = true;
        current = static_cast<int32_t>(ch.number);
    }
    trigger();
}

void TX718Controller::associate(Channel& ch)
{
    ch.sourceGenerator = (ch.control & (1u << 24)) ? Master1Source : Master0Source;
    ch.sourceBigEndian = (ch.control & (1u << 24)) ? master1BigEndian : master0BigEndian;
    ch.destinationGenerator = (ch.control & (1u << 25)) ? Master1Destination : Master0Destination;
    ch.destinationBigEndian = (ch.control & (1u << 25)) ? master1BigEndian : master0BigEndian;
    if (ch.sourcePeripheral >= 0) {
        RequestLine& source = lines[ch.sourcePeripheral];
        source.channel = static_cast<int32_t>(ch.number);
        ch.sourceRequest = source.state();
        if (ch.destinationPeripheral == ch.sourcePeripheral)
            ch.destinationRequest = ch.sourceRequest;
    }
    if (ch.destinationPeripheral >= 0) {
        RequestLine& destination = lines[ch.destinationPeripheral];
        destination.channel = static_cast<int32_t>(ch.number);
        ch.destinationRequest = destination.state();
        if (ch.sourcePeripheral == ch.destinationPeripheral)
            ch.sourceRequest = ch.destinationRequest;
    }
    if ((ch.sourceRequest || ch.destinationRequest) && ch.state == Waiting)
        ch.state = Active;
}

namespace {

template <class T>
void fieldAs(cp::SerializationInterface& state, const char* name, T& member)
{
    uint32_t value = static_cast<uint32_t>(member);
    state.field(name, value);
    member = static_cast<T>(value);
}

void require(bool holds, const char* what)
{
    if (!holds)
        throw kq::JSONValue::SerializationException(std::string("DMA state out of range: ") + what);
}

} // namespace

void TX718Controller::serialize(cp::SerializationInterface& state)
{
    const bool saving = state.is_saving();
    state.field("raw_terminal_count", rawTerminalCount);
    state.field("raw_error", rawError);
    state.field("terminal_count_mask", terminalCountMask);
    state.field("error_mask", errorMask);
    state.field("configuration", configuration);
    state.field("sync", sync);
    state.field("master0_big_endian", master0BigEndian);
    state.field("master1_big_endian", master1BigEndian);
    state.field("busy", busy);
    state.field("enabled", enabled);
    state.field("current", current);
    if (!saving) {
        // What the registers' writes and the channels' numbers can give.
        constexpr uint32_t channelBits = (1u << kChannels) - 1;
        require(configuration <= 0x7, "configuration");
        require(sync <= 0xFFFF, "sync");
        require(rawTerminalCount <= channelBits, "raw_terminal_count");
        require(rawError <= channelBits, "raw_error");
        require(terminalCountMask <= channelBits, "terminal_count_mask");
        require(errorMask <= channelBits, "error_mask");
    }
    uint64_t count = 3;
    state.start_array("interrupt_levels", &count);
    require(count == 3, "interrupt levels");
    for (bool& level : lineStates)
        state.field(nullptr, level);
    state.end_array("interrupt_levels");
    count = kChannels;
    state.start_array("channels", &count);
    require(count == kChannels, "channel count");
    for (Channel& ch : channels) {
        state.start_object(nullptr);
        state.field("state", ch.state);
        state.field("source_address", ch.sourceAddress);
        state.field("destination_address", ch.destinationAddress);
        state.field("configuration", ch.configuration);
        state.field("control", ch.control);
        state.field("link", ch.link);
        state.field("source_peripheral", ch.sourcePeripheral);
        state.field("destination_peripheral", ch.destinationPeripheral);
        state.field("source_count", ch.sourceCount);
        state.field("destination_count", ch.destinationCount);
        state.field("source_burst_left", ch.sourceBurstLeft);
        state.field("destination_burst_left", ch.destinationBurstLeft);
        state.field("source_burst_length", ch.sourceBurstLength);
        state.field("destination_burst_length", ch.destinationBurstLength);
        state.field("source_increment", ch.sourceIncrement);
        state.field("destination_increment", ch.destinationIncrement);
        state.field("source_width", ch.sourceWidth);
        state.field("destination_width", ch.destinationWidth);
        state.field("source_master", ch.sourceMaster);
        state.field("destination_master", ch.destinationMaster);
        state.field("source_big_endian", ch.sourceBigEndian);
        state.field("destination_big_endian", ch.destinationBigEndian);
        fieldAs(state, "source_generator", ch.sourceGenerator);
        fieldAs(state, "destination_generator", ch.destinationGenerator);
        state.field("source_request", ch.sourceRequest);
        state.field("destination_request", ch.destinationRequest);
        state.field("flow_control", ch.flowControl);
        state.field("fifo_read", ch.fifoRead);
        state.field("fifo_write", ch.fifoWrite);
        require(ch.fifoRead <= ch.fifoWrite && ch.fifoWrite <= kFifoStorage, "FIFO positions");
        uint64_t filled = ch.fill();
        state.start_array("fifo", &filled);
        require(filled == ch.fill(), "FIFO fill");
        for (uint32_t i = ch.fifoRead; i < ch.fifoWrite; ++i)
            state.field(nullptr, ch.fifo[i]);
        state.end_array("fifo");
        state.field("yield", ch.yield);
        state.field("source_acknowledgement", ch.sourceAcknowledgement);
        state.field("destination_acknowledgement", ch.destinationAcknowledgement);
        state.field("last_seen", ch.lastSeen);
        state.field("halt", ch.halt);
        state.end_object(nullptr);
        if (!saving)
            require(ch.state <= Failed && ch.sourceGenerator <= Master1Destination &&
                        ch.destinationGenerator <= Master1Destination && ch.sourcePeripheral >= -1 &&
                        ch.sourcePeripheral < int32_t(kLines) && ch.destinationPeripheral >= -1 &&
                        ch.destinationPeripheral < int32_t(kLines) && ch.sourceWidth <= 2 &&
                        ch.destinationWidth <= 2,
                    "channel");
        // A source burst fills the FIFO from where it stands without
        // compacting it; the storage holds the longest burst of words after
        // the bytes a burst can start with.
        if (!saving)
            require(ch.sourceBurstLength <= kBurstLengths[7] &&
                        ch.fifoWrite + (uint64_t(ch.sourceBurstLeft) << ch.sourceWidth) <= kFifoStorage,
                    "source burst");
    }
    state.end_array("channels");
    count = kLines;
    state.start_array("request_lines", &count);
    require(count == kLines, "request line count");
    for (RequestLine& requestLine : lines) {
        state.start_object(nullptr);
        state.field("channel", requestLine.channel);
        state.field("hardware", requestLine.hardware);
        state.field("software", requestLine.software);
        state.end_object(nullptr);
        if (!saving)
            require(requestLine.channel >= -1 && requestLine.channel < int32_t(kChannels), "request line");
    }
    state.end_array("request_lines");
    if (!saving)
        require(current >= -1 && current < int32_t(kChannels), "current channel");
}

void TX718Controller::restored()
{
    for (uint32_t output = 0; output < 3; ++output)
        environment.driveInterrupt(static_cast<Interrupt>(output), lineStates[output]);
}

void TX718Controller::updateInterrupts()
{
    const bool terminalCount = (rawTerminalCount & terminalCountMask) != 0;
    const bool error = (rawError & errorMask) != 0;
    const bool levels[3] = {terminalCount, error, terminalCount || error};
    for (uint32_t output = 0; output < 3; ++output) {
        if (levels[output] != lineStates[output] &&
            environment.driveInterrupt(static_cast<Interrupt>(output), levels[output]))
            lineStates[output] = levels[output];
    }
}

// ---- The engine --------------------------------------------------------------

void TX718Controller::kick()
{
    int32_t candidate = -1;
    for (uint32_t n = 0; n < kChannels && candidate < 0; ++n) {
        const uint32_t state = channels[n].state;
        if ((enabled & (1u << n)) && (state == Active || state == Complete || state == Failed))
            candidate = static_cast<int32_t>(n);
    }
    if (candidate < 0) {
        current = -1;
        return;
    }
    if (candidate != current) {
        if (current >= 0)
            channels[current].yield = true;
        current = candidate;
    }
    trigger();
}

void TX718Controller::trigger()
{
    if (busy)
        return;
    busy = true;
    if (activateDelay != 0) {
        environment.setTimer(activateDelay);
        return;
    }
    startActivation();
}

void TX718Controller::startActivation()
{
    const uint32_t used = run(maxTransfer);
    if (used != 0)
        environment.setTimer(used);
    else
        busy = false;
}

uint32_t TX718Controller::timerSignal()
{
    const uint32_t used = run(maxTransfer);
    if (used == 0)
        busy = false;
    return used;
}

uint32_t TX718Controller::run(uint32_t budget)
{
    uint32_t remaining = budget;
    while (current >= 0 && remaining != 0) {
        Channel& ch = channels[current];
        switch (ch.state) {
        case Idle:
        case Waiting:
            kick();
            break;
        case Active:
            remaining = transfer(ch, remaining);
            if (ch.sourceAcknowledgement) {
                if (ch.sourcePeripheral >= 0)
                    environment.response(static_cast<uint32_t>(ch.sourcePeripheral), ch.sourceAcknowledgement);
                ch.sourceAcknowledgement = 0;
            }
            if (ch.destinationAcknowledgement) {
                if (ch.destinationPeripheral >= 0)
                    environment.response(static_cast<uint32_t>(ch.destinationPeripheral),
                                         ch.destinationAcknowledgement);
                ch.destinationAcknowledgement = 0;
            }
            if (ch.state == Complete && (ch.control & kControlInterrupt)) {
                rawTerminalCount |= 1u << ch.number;
                updateInterrupts();
            }
            // A channel that completed or failed while halted is left to the
            // handling below, so that its end is not lost.
            if (ch.halt && ch.state == Active)
                ch.state = Waiting;
            break;
        case Complete:
            clearSoftwareRequests(ch.sourcePeripheral);
            clearSoftwareRequests(ch.destinationPeripheral);
            if (!loadNextItem(ch))
                disable(ch);
            break;
        default:
            clearSoftwareRequests(ch.sourcePeripheral);
            clearSoftwareRequests(ch.destinationPeripheral);
            rawError |= 1u << ch.number;
            updateInterrupts();
            disable(ch);
            break;
        }
    }
    return budget - remaining;
}

void TX718Controller::disable(Channel& ch)
{
    enabled &= ~(1u << ch.number);
    ch.configuration &= ~kConfigEnable;
    ch.state = Idle;
    ch.fifoRead = ch.fifoWrite = 0;
    kick();
}

uint32_t TX718Controller::transfer(Channel& ch, uint32_t budget)
{
    uint32_t left = budget;
    ch.yield = false;
    for (;;) {
        const uint32_t fill = ch.fill();
        if (ch.destinationBurstLeft && (fill >> ch.destinationWidth)) {
            const uint32_t n = std::min({fill >> ch.destinationWidth, left, ch.destinationBurstLeft});
            left -= n;
            ch.destinationBurstLeft -= n;
            if (!writeElements(ch, n))
                break;
            if (ch.destinationBurstLeft == 0 && !finishDestinationBurst(ch))
                break;
        } else if (ch.destinationBurstLeft && ch.sourceBurstLeft) {
            // The FIFO holds less than one destination element here, so only
            // a read can make progress. In a FIFO smaller than that remainder
            // and one source element (bytes a list item left behind), the
            // element waits in the read's holding register, past the
            // capacity, until the destination takes the bytes in order.
            const uint32_t room = std::max(1u, (ch.fifoCapacity - fill) >> ch.sourceWidth);
            const uint32_t n = std::min({room, left, ch.sourceBurstLeft});
            left -= n;
            ch.sourceBurstLeft -= n;
            if (!readElements(ch, n))
                break;
            if (ch.sourceBurstLeft == 0 && !finishSourceBurst(ch))
                break;
        } else if (ch.destinationBurstLeft) {
            left -= 1;
            compactFifo(ch);
            if (!startSourceBurst(ch))
                break;
        } else {
            left -= 1;
            compactFifo(ch);
            if (!startDestinationBurst(ch))
                break;
        }
        if (ch.yield || left == 0)
            break;
    }
    ch.yield = false;
    return left;
}

bool TX718Controller::readElements(Channel& ch, uint32_t count)
{
    const uint32_t width = ch.sourceWidth;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t address = ch.sourceAddress;
        if (ch.sourceBigEndian && width < 2)
            address ^= width == 0 ? 3 : 2;
        uint32_t value = 0;
        if (!environment.read(ch.sourceGenerator, address, width, value)) {
            ch.state = Failed;
            return false;
        }
        if (accessChangedChannel(ch))
            return false;
        if (ch.sourceBigEndian)
            value = width == 0 ? value : width == 1 ? swap16(value) : __builtin_bswap32(value);
        for (uint32_t byte = 0; byte < (1u << width); ++byte)
            ch.fifo[ch.fifoWrite++] = static_cast<uint8_t>(value >> (8 * byte));
        ch.sourceAddress += ch.sourceIncrement;
    }
    return true;
}

bool TX718Controller::writeElements(Channel& ch, uint32_t count)
{
    const uint32_t width = ch.destinationWidth;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t value = 0;
        for (uint32_t byte = 0; byte < (1u << width); ++byte)
            value |= static_cast<uint32_t>(ch.fifo[ch.fifoRead + byte]) << (8 * byte);
        uint32_t address = ch.destinationAddress;
        if (ch.destinationBigEndian) {
            if (width < 2)
                address ^= width == 0 ? 3 : 2;
            value = width == 0 ? value : width == 1 ? swap16(value) : __builtin_bswap32(value);
        }
        if (!environment.write(ch.destinationGenerator, address, width, value)) {
            ch.state = Failed;
            return false;
        }
        if (accessChangedChannel(ch))
            return false;
        ch.fifoRead += 1u << width;
        ch.destinationAddress += ch.destinationIncrement;
    }
    return true;
}

bool TX718Controller::accessChangedChannel(const Channel& ch) const
{
    // The engine's own access reached a register that disabled the channel
    // or reset the controller: its FIFO is gone, and nothing more moves.
    return ch.state != Active;
}

void TX718Controller::compactFifo(Channel& ch)
{
    const uint32_t fill = ch.fill();
    if (ch.fifoRead != 0)
        std::memmove(ch.fifo, ch.fifo + ch.fifoRead, fill);
    ch.fifoRead = 0;
    ch.fifoWrite = fill;
}

// ---- Bursts and flow control ---------------------------------------------------

namespace {

// The length of the next burst on a side whose length the controller counts:
// a full burst while the count allows one, then the rest; false when nothing
// is left.
bool countedBurst(uint32_t& count, uint32_t length, uint32_t& burstLeft)
{
    if (count >= length) {
        burstLeft = length;
        count -= length;
        return true;
    }
    if (count == 0)
        return false;
    burstLeft = count;
    count = 0;
    return true;
}

} // namespace

bool TX718Controller::startSourceBurst(Channel& ch)
{
    if (ch.halt) {
        ch.state = Waiting;
        return false;
    }
    const uint32_t request = ch.sourceRequest;
    switch (ch.flowControl) {
    case 0:
    case 1:
    case 5:
        return countedBurst(ch.sourceCount, ch.sourceBurstLength, ch.sourceBurstLeft);
    case 2:
    case 3:
    case 4:
        if (ch.sourceCount >= ch.sourceBurstLength) {
            if (request & kBurst) {
                ch.sourceBurstLeft = ch.sourceBurstLength;
                ch.sourceCount -= ch.sourceBurstLength;
                return true;
            }
        } else {
            if (ch.sourceCount == 0)
                return false;
            if (request & kBurst) {
                ch.sourceBurstLeft = ch.sourceCount;
                ch.sourceCount = 0;
                return true;
            }
        }
        if (request & kSingle) {
            ch.sourceBurstLeft = 1;
            ch.sourceCount -= 1;
            return true;
        }
        ch.state = Waiting;
        return false;
    default:
        if (ch.sourceCount == 0)
            return false;
        if (!request) {
            ch.state = Waiting;
            return false;
        }
        ch.sourceBurstLeft = (request & (kBurst | kLastBurst)) ? ch.sourceBurstLength : 1;
        if (request & (kLastBurst | kLastSingle))
            ch.sourceCount = 0;
        return true;
    }
}

bool TX718Controller::startDestinationBurst(Channel& ch)
{
    const uint32_t request = ch.destinationRequest;
    switch (ch.flowControl) {
    case 0:
    case 2:
        return countedBurst(ch.destinationCount, ch.destinationBurstLength, ch.destinationBurstLeft);
    case 1:
    case 3:
        if (ch.destinationCount == 0)
            return false;
        if (!(request & kBurst)) {
            ch.state = Waiting;
            return false;
        }
        return countedBurst(ch.destinationCount, ch.destinationBurstLength, ch.destinationBurstLeft);
    case 4:
    case 5:
        if (ch.destinationCount == 0)
            return false;
        if (!request) {
            ch.state = Waiting;
            return false;
        }
        ch.destinationBurstLeft = (request & (kBurst | kLastBurst)) ? ch.destinationBurstLength : 1;
        if (request & (kLastBurst | kLastSingle))
            ch.destinationCount = 0;
        ch.sourceCount = ((ch.destinationBurstLeft << ch.destinationWidth) + (1u << ch.sourceWidth) - 1) >>
                         ch.sourceWidth;
        return true;
    case 6:
        ch.destinationBurstLeft = ch.destinationBurstLength;
        return true;
    default:
        if (!(request & kBurst)) {
            ch.state = Waiting;
            return false;
        }
        ch.destinationBurstLeft = ch.destinationBurstLength;
        return true;
    }
}

bool TX718Controller::finishSourceBurst(Channel& ch)
{
    const uint32_t flow = ch.flowControl;
    if (flow == 0 || flow == 1 || flow == 5)
        return ch.sourceAcknowledgement == 0;
    if (ch.clearOnBurst)
        ch.sourceAcknowledgement = kAckClear;
    if (flow == 2 || flow == 3) {
        if (ch.sourceCount == 0)
            ch.sourceAcknowledgement |= kAckTerminalCount;
    } else if (flow == 4) {
        if (ch.sourceCount == 0 && ch.destinationCount == 0)
            ch.sourceAcknowledgement |= kAckTerminalCount;
    } else if (ch.sourceCount == 0) {
        // The last request was served: the destination side takes what the
        // FIFO holds and no more.
        ch.sourceAcknowledgement |= kAckTerminalCount;
        ch.lastSeen = true;
        const uint32_t elements = ch.fill() >> ch.destinationWidth;
        if (elements > ch.destinationBurstLeft) {
            ch.destinationCount = elements - ch.destinationBurstLeft;
        } else {
            ch.destinationBurstLeft = elements;
            ch.destinationCount = 0;
        }
    }
    return ch.sourceAcknowledgement == 0;
}

bool TX718Controller::finishDestinationBurst(Channel& ch)
{
    switch (ch.flowControl) {
    case 0:
    case 2:
        if (ch.destinationCount == 0) {
            ch.state = Complete;
            return false;
        }
        break;
    case 6:
        if (ch.lastSeen && ch.fill() == 0) {
            ch.lastSeen = false;
            ch.state = Complete;
            return false;
        }
        break;
    case 7:
        if (ch.clearOnBurst)
            ch.destinationAcknowledgement = kAckClear;
        if (ch.lastSeen && ch.fill() == 0) {
            ch.lastSeen = false;
            ch.destinationAcknowledgement |= kAckTerminalCount;
            ch.state = Complete;
            return false;
        }
        break;
    default:
        if (ch.clearOnBurst)
            ch.destinationAcknowledgement = kAckClear;
        if (ch.destinationCount == 0) {
            ch.destinationAcknowledgement |= kAckTerminalCount;
            ch.state = Complete;
            return false;
        }
        break;
    }
    return ch.destinationAcknowledgement == 0;
}

// ---- Linked lists ------------------------------------------------------------

bool TX718Controller::loadNextItem(Channel& ch)
{
    const uint32_t item = ch.link & ~3u;
    if (item == 0)
        return false;
    const Generator generator = (ch.link & 1) ? Master1Source : Master0Source;
    uint32_t words[4];
    for (uint32_t i = 0; i < 4; ++i) {
        if (!environment.read(generator, item + 4 * i, 2, words[i])) {
            ch.state = Failed;
            if (ch.configuration & kConfigErrorMask) {
                rawError |= 1u << ch.number;
                updateInterrupts();
            }
            return false;
        }
        switch (i) {
        case 0:
            ch.sourceAddress = words[0];
            break;
        case 1:
            ch.destinationAddress = words[1];
            break;
        case 2:
            ch.link = words[2];
            break;
        default:
            decodeControl(ch, words[3]);
            break;
        }
    }
    if (ch.flowControl >= 4)
        ch.sourceCount = ch.destinationCount = 1;
    ch.state = Active;
    associate(ch);
    return true;
}

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
