// The TX718 DMA controller's register state, channels, request lines and
// transfer engine. Data moves in activations of at most max_transfer units
// (one unit per element read or written and per burst start); after an
// activation of u units the controller stays busy for u clock ticks and then
// runs the next.
// The component around it supplies the bus accesses, the timer, the request
// acknowledgements and the interrupt lines through Environment.
#pragma once

#include <cstdint>

namespace cp {
class SerializationInterface;
}

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

class TX718Controller
{
public:
    static constexpr uint32_t kChannels = 8;
    static constexpr uint32_t kLines = 16;
    static constexpr uint32_t kFifoStorage = 1028;

    // The four transaction generators: per master, one for source reads and
    // list items, one for destination writes.
    enum Generator : uint32_t
    {
        Master0Source = 0,
        Master0Destination = 1,
        Master1Source = 2,
        Master1Destination = 3
    };

    enum Interrupt : uint32_t
    {
        TerminalCount = 0,
        Error = 1,
        Combined = 2
    };

    enum ChannelState : uint32_t
    {
        Idle = 0,
        Waiting = 1,
        Active = 2,
        Complete = 3,
        Failed = 4
    };

    // Request bits of a line; acknowledgement bits of "response".
    static constexpr uint32_t kBurst = 1;
    static constexpr uint32_t kSingle = 2;
    static constexpr uint32_t kLastBurst = 4;
    static constexpr uint32_t kLastSingle = 8;
    static constexpr uint32_t kAckTerminalCount = 1;
    static constexpr uint32_t kAckClear = 2;

    class Environment
    {
    public:
        virtual ~Environment() {}
        // One access of 1 << width bytes, little-endian; false when the bus
        // did not answer OK.
        virtual bool read(Generator generator, uint32_t address, uint32_t width, uint32_t& value) = 0;
        virtual bool write(Generator generator, uint32_t address, uint32_t width, uint32_t value) = 0;
        virtual void setTimer(uint32_t ticks) = 0;
        virtual void cancelTimer() = 0;
        virtual bool isTimerSet() = 0;
        // Dropped when nothing listens on the line.
        virtual void response(uint32_t line, uint32_t bits) = 0;
        // False when nothing listens on the output; its level is then not
        // taken as driven.
        virtual bool driveInterrupt(Interrupt output, bool asserted) = 0;
    };

    struct Channel
    {
        uint32_t state = Idle;
        uint32_t number = 0;
        uint32_t sourceAddress = 0;
        uint32_t destinationAddress = 0;
        uint32_t configuration = 0;
        uint32_t control = 0;
        uint32_t link = 0;
        int32_t sourcePeripheral = -1;
        int32_t destinationPeripheral = -1;
        uint32_t sourceCount = 0;
        uint32_t destinationCount = 0;
        uint32_t sourceBurstLeft = 0;
        uint32_t destinationBurstLeft = 0;
        uint32_t sourceBurstLength = 0;
        uint32_t destinationBurstLength = 0;
        uint32_t sourceIncrement = 0;
        uint32_t destinationIncrement = 0;
        uint32_t sourceWidth = 0;
        uint32_t destinationWidth = 0;
        uint32_t sourceMaster = 0;
        uint32_t destinationMaster = 0;
        bool sourceBigEndian = false;
        bool destinationBigEndian = false;
        Generator sourceGenerator = Master0Source;
        Generator destinationGenerator = Master0Destination;
        uint32_t sourceRequest = 0;
        uint32_t destinationRequest = 0;
        uint32_t flowControl = 0;
        uint8_t fifo[kFifoStorage] = {};
        // The filled part is [fifoRead, fifoWrite).
        uint32_t fifoWrite = 0;
        uint32_t fifoRead = 0;
        uint32_t fifoCapacity = 16;
        bool yield = false;
        uint32_t sourceAcknowledgement = 0;
        uint32_t destinationAcknowledgement = 0;
        bool lastSeen = false;
        bool halt = false;
        bool clearOnBurst = false;

        uint32_t fill() const { return fifoWrite - fifoRead; }
    };

    struct RequestLine
    {
        uint32_t index = 0;
        int32_t channel = -1;
        uint32_t hardware = 0;
        uint32_t software = 0;

        uint32_t state() const { return hardware | software; }
    };

    explicit TX718Controller(Environment& environment);

    // The parameters: fifoSize and clearOnBurst are taken into the channels
    // at init, the others read at each use.
    void setParameters(uint32_t fifoSize, uint32_t maxTransfer, bool clearOnBurst, uint32_t activateDelay);

    // After the generators exist: the engine stopped, the state reset.
    void init();
    // The reset body after the sub-instances' resets.
    void reset();

    // What the registers read and what writes to them do; the component's
    // register table decodes them. The status registers are the raw bits
    // of the channels, masked by the channels' interrupt enables.
    uint32_t interruptStatus() const { return terminalCountStatus() | errorStatus(); }
    uint32_t terminalCountStatus() const { return rawTerminalCount & terminalCountMask; }
    uint32_t errorStatus() const { return rawError & errorMask; }
    uint32_t rawTerminalCountStatus() const { return rawTerminalCount; }
    uint32_t rawErrorStatus() const { return rawError; }
    void clearTerminalCount(uint32_t channelBits);
    void clearErrors(uint32_t channelBits);
    // The lines with the request bit (kBurst to kLastSingle) set, by the
    // peripheral or by software; a write sets it in software on the lines.
    uint32_t requestingLines(uint32_t bit) const;
    void setSoftwareRequests(uint32_t lineBits, uint32_t bit);
    uint32_t getConfiguration() const { return configuration; }
    void writeConfiguration(uint32_t bits);
    uint32_t getSync() const { return sync; }
    void writeSync(uint32_t value) { sync = value; }
    // Channel n's registers. Reading Control drops the transfer size, which
    // the counts hold; reading Config shows whether the FIFO holds data.
    uint32_t sourceAddress(uint32_t n) const { return channels[n].sourceAddress; }
    void writeSourceAddress(uint32_t n, uint32_t value) { channels[n].sourceAddress = value; }
    uint32_t destinationAddress(uint32_t n) const { return channels[n].destinationAddress; }
    void writeDestinationAddress(uint32_t n, uint32_t value) { channels[n].destinationAddress = value; }
    uint32_t link(uint32_t n) const { return channels[n].link; }
    void writeLink(uint32_t n, uint32_t value) { channels[n].link = value; }
    uint32_t readControl(uint32_t n);
    void writeControl(uint32_t n, uint32_t value) { decodeControl(channels[n], value); }
    uint32_t readChannelConfiguration(uint32_t n);
    void writeChannelConfiguration(uint32_t n, uint32_t value);

    // "request" on element line of "dma_port".
    void request(uint32_t line, uint32_t bits);
    // The timer's "signal": the next activation; answers the ticks until the
    // one after it (0 for none).
    uint32_t timerSignal();

    // Every register, channel (with its FIFO's contents), request line and
    // the engine's place, in both directions; a restore throws on values no
    // controller holds. restored drives the interrupt outputs again.
    void serialize(cp::SerializationInterface& state);
    void restored();

    const Channel& channel(uint32_t n) const { return channels[n]; }
    const RequestLine& line(uint32_t n) const { return lines[n]; }
    bool isBusy() const { return busy; }
    int32_t currentChannel() const { return current; }
    uint8_t enabledChannels() const { return enabled; }
    bool interruptLevel(Interrupt output) const { return lineStates[output]; }

private:
    void resetState();
    void decodeControl(Channel& ch, uint32_t value);
    void clearSoftwareRequests(int32_t line);
    void refreshLine(RequestLine& requestLine);
    void associate(Channel& ch);
    void updateInterrupts();

    void kick();
    void trigger();
    void startActivation();
    uint32_t run(uint32_t budget);
    uint32_t transfer(Channel& ch, uint32_t budget);
    void disable(Channel& ch);
    bool loadNextItem(Channel& ch);

    bool readElements(Channel& ch, uint32_t count);
    bool writeElements(Channel& ch, uint32_t count);
    bool accessChangedChannel(const Channel& ch) const;
    void compactFifo(Channel& ch);
    bool startSourceBurst(Channel& ch);
    bool startDestinationBurst(Channel& ch);
    bool finishSourceBurst(Channel& ch);
    bool finishDestinationBurst(Channel& ch);

    Environment& environment;
    uint32_t fifoSize = 16;
    uint32_t maxTransfer = 256;
    bool generateClear = false;
    uint32_t activateDelay = 0;

    uint32_t rawTerminalCount = 0;
    uint32_t rawError = 0;
    uint32_t terminalCountMask = 0;
    uint32_t errorMask = 0;
    uint32_t configuration = 0;
    uint32_t sync = 0;
    bool lineStates[3] = {false, false, false};
    Channel channels[kChannels];
    RequestLine lines[kLines];
    bool master0BigEndian = false;
    bool master1BigEndian = false;
    bool busy = true;
    // Bit n: channel n is enabled; walked from bit 0, the highest priority.
    uint8_t enabled = 0;
    int32_t current = -1;
};

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
