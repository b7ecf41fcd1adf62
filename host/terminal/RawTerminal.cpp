#include "host/terminal/RawTerminal.h"

#include "Framework/Core/Components/GlobalComponents.h"
#include "Framework/Core/Components/SimulationContext.h"
#include "Framework/Core/Services/OutsideWorld.h"

#include <unistd.h>

#include <cstdio>

namespace kq {

RawTerminal::RawTerminal(const std::string& name, scx::SimulationContext* context)
    : Terminal(name, context), socketServer(getName(), kRingSize),
      scheduler(context ? getSchedulerInterface(context, "RawTerminal", getName().c_str()) : nullptr)
{
    setCTSFlowControl(false);
    socketServer.setReceiveListener([this] { inputComing(); });
}

RawTerminal::~RawTerminal()
{
    stopSocketThread();
    if (scheduler)
        scheduler->removeCallback(&announcement);
}

void RawTerminal::takeConsoleInput()
{
    console.reset(new ConsoleInput(kRingSize, [this] { inputComing(); }));
}

void RawTerminal::start()
{
    // The port is taken here, in the order the terminals are made, not when
    // the thread gets to it: which port a terminal gets then depends only on
    // which ports are free.
    socketServer.listen();
    socketThread = std::thread([this] { socketServer.run(); });
    signalByte = kDrivenSignals;
    publishPeerPort("serial", &serialPort);
    controlPort.init.bind<&RawTerminal::bindPort>(this);
    controlPort.terminate.bind<&RawTerminal::stopSocketThread>(this);
}

void RawTerminal::stopSocketThread()
{
    socketServer.stop();
    if (socketThread.joinable())
        socketThread.join();
    if (console)
        console->stop();
}

void RawTerminal::inputComing()
{
    // What the ring held before is seen by the announcement that runs next.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (scheduler && !announcing.exchange(true))
        scheduler->addCallback(&announcement);
}

void RawTerminal::announceInput()
{
    announcing.store(false);
    // Input that comes from here on is announced again.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (!inputHandler || !inputWaits())
        return;
    // Its moment is the host's: a replay takes it where the run goes on anew.
    if (received && !received->acceptsAsync([this] { announceInput(); }))
        return;
    inputHandler();
    if (received)
        received->tookAsync();
}

bool RawTerminal::inputWaits() const
{
    return typedWaiting.load(std::memory_order_acquire) || !socketServer.receiveRing.empty() ||
           (console && !console->ring.empty());
}

void RawTerminal::bindPort()
{
    eslapi::CAInterface* global = simulationContext ? simulationContext->getGlobalInterface() : nullptr;
    received = OutsideWorld::channel(global, getName() + " received");
    sent = OutsideWorld::channel(global, getName() + " sent");
    serialPort.dataTransmit.bind<&RawTerminal::dataTransmit>(this);
    serialPort.dataReceive.bind<&RawTerminal::dataReceive>(this);
    serialPort.signalsSet.bind<&RawTerminal::signalsSet>(this);
    serialPort.signalsGet.bind<&RawTerminal::signalsGet>(this);
    if (!console)
        return;
    const std::string why = console->start(STDIN_FILENO);
    if (!why.empty() && !quiet)
        message(getName() + ": takes no input from the console: " + why + "\n", MessageWarning);
}

void RawTerminal::dataTransmit(uint16_t data)
{
    if (sent && !sent->sendOut())
        return;
    ByteRing& ring = socketServer.transmitRing;
    if (ring.full()) {
        dataLost = true;
        ring.dropOldest();
    }
    ring.push(static_cast<uint8_t>(data));
}

uint16_t RawTerminal::dataReceive()
{
    if (received && !received->live()) {
        const std::string& replayed = received->replayed();
        return replayed.empty() ? kNoData : static_cast<uint8_t>(replayed[0]);
    }
    uint8_t byte;
    if (!takeTyped(byte) && !(console && console->ring.pop(byte)) && !socketServer.receiveRing.pop(byte))
        return kNoData;
    if (received)
        received->record(&byte, 1);
    return byte;
}

void RawTerminal::type(uint8_t byte)
{
    {
        std::lock_guard<std::mutex> guard(typedLock);
        typed += char(byte);
        typedWaiting.store(true, std::memory_order_release);
    }
    inputComing();
}

bool RawTerminal::takeTyped(uint8_t& byte)
{
    if (!typedWaiting.load(std::memory_order_acquire))
        return false;
    std::lock_guard<std::mutex> guard(typedLock);
    byte = static_cast<uint8_t>(typed[typedTaken++]);
    if (typedTaken == typed.size()) {
        typed.clear();
        typedTaken = 0;
        typedWaiting.store(false, std::memory_order_relaxed);
    }
    return true;
}

void RawTerminal::signalsSet(uint8_t signals)
{
    signalByte = static_cast<uint8_t>((signalByte & 0x0F) | (signals & 0xF0));
}

uint8_t RawTerminal::signalsGet()
{
    signalByte &= ~kClearToSend;
    if (!socketServer.transmitRing.full() || !ctsFlowControl)
        signalByte |= kClearToSend;
    return signalByte;
}

void RawTerminal::setCTSFlowControl(bool on)
{
    bool wasOn = ctsFlowControl.exchange(on);
    if (on && !wasOn && dataLost && !quiet) {
        std::fprintf(stderr,
                     "%s: warning: lost data because CTS flow control was disabled (now enabling CTS flow control)",
                     getName().c_str());
        std::fflush(stderr);
    }
}

void RawTerminal::setQuiet(bool on)
{
    quiet = on;
    socketServer.setQuiet(on);
}

} // namespace kq
