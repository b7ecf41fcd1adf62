// The UART's files: the output file (or the console) that transmitted bytes
// go to, the input file that received bytes come from, its prompt script
// (a line "<escape>WaitForPrompt <text>" holds the file back until the
// target has sent the text), and the shutdown tag, whose transmission ends
// the run. In a run that keeps its history each file has its channel: a
// replay writes nothing it wrote before, and reads what the first run read.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace cp {
class SerializationInterface;
}

namespace eslapi {
class CAInterface;
}

namespace kq {
class OutsideChannel;
}

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

class GeneratedComponent;

class UARTFiles
{
public:
    // What an input read gives when there is no byte, as the serial peer
    // answers too.
    static constexpr uint16_t kNoByte = 0x1000;

    // The settings are the UART's parameters, read as they are at each use.
    UARTFiles(GeneratedComponent& uart, const std::string& outFile, const std::string& inFile,
              const bool& unbufferedOutput, const std::string& escapeSequence, const std::string& shutdownTag);
    ~UARTFiles();
    UARTFiles(const UARTFiles&) = delete;
    UARTFiles& operator=(const UARTFiles&) = delete;

    // Puts the output on the console when no output file takes it, from now
    // on and after every reopening; whether the output goes to the console.
    bool showOutputOnConsole();

    // Opens both files anew (closing what was open), with the history's
    // channels of the run that global belongs to.
    void open(eslapi::CAInterface* global);
    void close();
    // At the end of the run: an input file that still waits for its prompt
    // says so, with the lines it did not send.
    void reportUnendedWait();
    // The input file starts at a line, the shutdown tag unmatched.
    void restartInput();
    void restartShutdownTag();

    // A byte the UART sent: into the output, compared with the shutdown tag
    // and with the prompt the input file waits for.
    void transmitted(uint8_t byte);

    // Whether the input file has bytes left, and whether it holds them back
    // until its prompt.
    bool hasInput() const { return inputFile && !inputEnded; }
    bool waitingForPrompt() const { return inputMode == InputMode::WaitingForPrompt; }
    // The next byte of the input file, or kNoByte.
    uint16_t takeInput();

    // Where the input file, its prompt and the shutdown tag stand.
    void serialize(cp::SerializationInterface& state);

private:
    enum class InputMode : uint8_t
    {
        InLine,
        LineStart,
        WaitingForPrompt
    };

    uint16_t readInputFile();
    uint16_t replayInputRead(const std::string& outcome);
    void recordInputRead(uint16_t value);
    bool takePromptCommand(const std::string& line);
    void matchShutdownTag(uint8_t byte);
    void matchPrompt(uint8_t byte);

    GeneratedComponent& uart;
    const std::string& outFile;
    const std::string& inFile;
    const bool& unbufferedOutput;
    const std::string& escapeSequence;
    const std::string& shutdownTag;

    std::FILE* outputFile = nullptr;
    // Without an output file, the output goes to the console.
    bool outputOnConsole = false;
    // The output goes to a terminal, flushed byte by byte.
    bool outputShownAsSent = false;
    kq::OutsideChannel* written = nullptr;
    std::FILE* inputFile = nullptr;
    // At its end or after an error the file gives nothing more.
    bool inputEnded = false;
    kq::OutsideChannel* inputRead = nullptr;
    InputMode inputMode = InputMode::LineStart;
    std::string promptText;
    size_t promptPos = 0;
    size_t tagPos = 0;
    std::string lineBuffer;
};

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
