// A terminal that carries the characters of its "serial" port to and from
// one TCP client, served by a socket server on a thread of its own, and that
// can take the program's standard input as well (ConsoleInput.h). The
// simulation side never blocks: a full transmit ring drops its oldest
// character, and with CTS flow control on, a full ring shows CTS low. A
// debugger can type characters too, which the UART receives before the
// client's. Input that comes is announced on the simulation thread at the
// moment the simulation hears of it (its next synchronisation, or where it
// stood), so that the UART need not ask while none comes. In a run that keeps
// its history, a replay gets the characters received at the same points and
// sends the client nothing it sent before.
#pragma once

#include "Framework/Core/eslapi/SchedulerInterfaceForComponents.h"
#include "host/terminal/ConsoleInput.h"
#include "host/terminal/SocketIO.h"
#include "host/terminal/Terminal.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace kq {

class OutsideChannel;

class RawTerminal : public Terminal
{
public:
    static constexpr uint32_t kRingSize = 16384;
    // Bit 12 of a data word: no character.
    static constexpr uint16_t kNoData = 0x1000;
    // The signals the terminal drives after start: bits 1 (CTS), 2 and 3.
    static constexpr uint8_t kDrivenSignals = 0x0E;
    static constexpr uint8_t kClearToSend = 0x02;

    RawTerminal(const std::string& name, scx::SimulationContext* context);
    ~RawTerminal() override;

    SerialData& getSerialPort() override { return serialPort; }

    // The port's behaviours, on the simulation thread.
    virtual void dataTransmit(uint16_t data);
    virtual uint16_t dataReceive();
    void signalsSet(uint8_t signals);
    uint8_t signalsGet();

    // A character typed by a debugger, from any thread: the UART receives
    // the typed ones in order, each before any the client sent. Typed while
    // the simulation stands, it is announced where the simulation stands,
    // whatever the host's timing.
    void type(uint8_t byte);

    void setCTSFlowControl(bool on);
    bool getCTSFlowControl() const { return ctsFlowControl; }
    bool getDataLost() const { return dataLost; }
    void setQuiet(bool on);
    bool isQuiet() const { return quiet; }
    SocketIO& getSocketServer() { return socketServer; }
    // Called on the simulation thread when input waits to be received.
    void setInputHandler(std::function<void()> handler) { inputHandler = std::move(handler); }
    // The program's standard input is input too, from "init" to the end.
    void takeConsoleInput();

protected:
    // Starts the socket thread and publishes the port; its behaviours are
    // bound at "init". Once, from the derived constructor.
    void start();
    // Stops the socket thread and waits for it, which first hands a connected
    // client what the run sent; also the end of the run (terminate), after
    // which a program that ends leaves its components to the exit.
    void stopSocketThread();

private:
    // The announcement of input, queued on the scheduler from any thread.
    class InputAnnouncement : public v1_scheduler::SchedulerCallback
    {
    public:
        explicit InputAnnouncement(RawTerminal& terminal) : terminal(terminal) {}
        const char* getName() const override { return "RawTerminal input"; }
        void schedulerCallback() override { terminal.announceInput(); }

    private:
        RawTerminal& terminal;
    };

    void bindPort();
    // On any thread, as input comes: the simulation thread hears of it.
    void inputComing();
    void announceInput();
    bool inputWaits() const;
    bool takeTyped(uint8_t& byte);

    std::thread socketThread;
    uint8_t signalByte = 0;
    SerialData serialPort;
    // Switched by the simulation thread and, on a connection, the socket thread.
    std::atomic<bool> ctsFlowControl{false};
    std::atomic<bool> dataLost{false};
    SocketIO socketServer;
    // Typed characters not yet received; the flag spares the UART's polls
    // the lock while there are none.
    std::mutex typedLock;
    std::string typed;
    size_t typedTaken = 0;
    std::atomic<bool> typedWaiting{false};
    bool quiet = false;
    // Null while the run keeps no history.
    OutsideChannel* received = nullptr;
    OutsideChannel* sent = nullptr;
    std::unique_ptr<ConsoleInput> console;
    std::function<void()> inputHandler;
    v1_scheduler::SchedulerInterfaceForComponents* scheduler = nullptr;
    InputAnnouncement announcement{*this};
    // An announcement is queued and has not begun.
    std::atomic<bool> announcing{false};
};

} // namespace kq
