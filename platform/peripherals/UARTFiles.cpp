#include "platform/peripherals/UARTFiles.h"

#include "Framework/Core/Components/ComponentMessages.h"
#include "Framework/Core/Services/JSONValue.h"
#include "Framework/Core/Services/OutsideWorld.h"
#include "Framework/Core/eslapi/SerializationInterface.h"
#include "platform/peripherals/GeneratedComponent.h"

#include <unistd.h>

#include <cstring>
#include <vector>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

namespace {

constexpr size_t kMaxLine = 498;
// The lines an unended wait names; it counts the others.
constexpr size_t kLinesNamed = 10;

const char kPromptCommand[] = "WaitForPrompt";

bool isBlank(int c)
{
    return c == ' ' || c == '\t';
}

bool isLineSpace(int c)
{
    return c == '\r' || c == '\n' || isBlank(c);
}

// What a read of the input file gave and changed, as a run that keeps its
// history records it: this, then the prompt's size, the prompt and the line
// the read looked at.
struct InputReadOutcome
{
    uint16_t value;
    uint8_t mode;
    uint8_t ended;
    int64_t position;
    uint64_t promptPos;
};

} // namespace

UARTFiles::UARTFiles(GeneratedComponent& uart, const std::string& outFile, const std::string& inFile,
                     const bool& unbufferedOutput, const std::string& escapeSequence, const std::string& shutdownTag)
    : uart(uart), outFile(outFile), inFile(inFile), unbufferedOutput(unbufferedOutput),
      escapeSequence(escapeSequence), shutdownTag(shutdownTag)
{
}

UARTFiles::~UARTFiles()
{
    close();
}

bool UARTFiles::showOutputOnConsole()
{
    if (outFile.empty()) {
        outputOnConsole = true;
        outputFile = stdout;
        outputShownAsSent = isatty(STDOUT_FILENO);
    }
    return outputFile == stdout;
}

void UARTFiles::restartInput()
{
    inputMode = InputMode::LineStart;
}

void UARTFiles::restartShutdownTag()
{
    tagPos = 0;
}

void UARTFiles::transmitted(uint8_t byte)
{
    if (outputFile && (!written || written->sendOut())) {
        if (byte == 0)
            std::fwrite("<NUL>", 1, 5, outputFile);
        else
            std::fputc(byte, outputFile);
        if (unbufferedOutput || outputShownAsSent)
            std::fflush(outputFile);
    }
    if (!shutdownTag.empty())
        matchShutdownTag(byte);
    if (inputMode == InputMode::WaitingForPrompt)
        matchPrompt(byte);
}

void UARTFiles::serialize(cp::SerializationInterface& state)
{
    uint8_t mode = static_cast<uint8_t>(inputMode);
    uint64_t prompt = promptPos, tag = tagPos;
    int64_t inputPosition = inputFile ? std::ftell(inputFile) : -1;
    state.field("input_mode", mode);
    state.field("prompt_text", promptText);
    state.field("prompt_pos", prompt);
    state.field("tag_pos", tag);
    state.field("line_buffer", lineBuffer);
    state.field("input_position", inputPosition);
    state.field("input_ended", inputEnded);
    if (state.is_saving())
        return;
    // A wait for a prompt stands inside the prompt: the next transmitted byte
    // is compared with the prompt's character at the position.
    const bool waiting = mode == static_cast<uint8_t>(InputMode::WaitingForPrompt);
    if (mode > static_cast<uint8_t>(InputMode::WaitingForPrompt) || prompt > promptText.size() ||
        (waiting && prompt >= promptText.size()) || tag > shutdownTag.size() || lineBuffer.size() > kMaxLine)
        throw kq::JSONValue::SerializationException("UART state out of range");
    inputMode = static_cast<InputMode>(mode);
    promptPos = prompt;
    tagPos = tag;
    if (inputFile && inputPosition >= 0)
        std::fseek(inputFile, inputPosition, SEEK_SET);
}

uint16_t UARTFiles::takeInput()
{
    if (inputRead && !inputRead->live())
        return replayInputRead(inputRead->replayed());
    const uint16_t value = readInputFile();
    inputEnded = std::feof(inputFile) || std::ferror(inputFile);
    if (inputRead)
        recordInputRead(value);
    return value;
}

void UARTFiles::recordInputRead(uint16_t value)
{
    InputReadOutcome fixed;
    std::memset(&fixed, 0, sizeof fixed);
    fixed.value = value;
    fixed.mode = static_cast<uint8_t>(inputMode);
    fixed.ended = inputEnded;
    fixed.position = std::ftell(inputFile);
    fixed.promptPos = promptPos;
    std::string outcome(reinterpret_cast<const char*>(&fixed), sizeof fixed);
    const uint32_t promptSize = static_cast<uint32_t>(promptText.size());
    outcome.append(reinterpret_cast<const char*>(&promptSize), sizeof promptSize);
    outcome += promptText;
    outcome += lineBuffer;
    inputRead->record(outcome.data(), outcome.size());
}

// The file is left where the first run left it, so that the run reads on
// from there once it goes where it never went.
uint16_t UARTFiles::replayInputRead(const std::string& outcome)
{
    InputReadOutcome fixed{};
    uint32_t promptSize = 0;
    if (outcome.size() < sizeof fixed + sizeof promptSize)
        return kNoByte;
    std::memcpy(&fixed, outcome.data(), sizeof fixed);
    std::memcpy(&promptSize, outcome.data() + sizeof fixed, sizeof promptSize);
    const size_t promptStart = sizeof fixed + sizeof promptSize;
    if (fixed.mode > static_cast<uint8_t>(InputMode::WaitingForPrompt) || outcome.size() - promptStart < promptSize)
        return kNoByte;
    inputMode = static_cast<InputMode>(fixed.mode);
    inputEnded = fixed.ended != 0;
    promptText.assign(outcome, promptStart, promptSize);
    promptPos = fixed.promptPos;
    lineBuffer.assign(outcome, promptStart + promptSize, std::string::npos);
    std::fseek(inputFile, fixed.position, SEEK_SET);
    return fixed.value;
}

uint16_t UARTFiles::readInputFile()
{
    if (inputMode == InputMode::WaitingForPrompt)
        return kNoByte;
    if (inputMode == InputMode::LineStart) {
        const long lineStart = std::ftell(inputFile);
        lineBuffer.clear();
        int c = std::getc(inputFile);
        while (c != EOF && c != '\r' && c != '\n' && lineBuffer.size() < kMaxLine) {
            lineBuffer.push_back(static_cast<char>(c));
            c = std::getc(inputFile);
        }
        while (c != EOF && isLineSpace(c))
            c = std::getc(inputFile);
        if (c != EOF)
            std::ungetc(c, inputFile);
        if (takePromptCommand(lineBuffer))
            return kNoByte;
        std::fseek(inputFile, lineStart, SEEK_SET);
        inputMode = InputMode::InLine;
    }
    const int c = std::getc(inputFile);
    if (c == EOF)
        return kNoByte;
    if (c == '\n')
        inputMode = InputMode::LineStart;
    return static_cast<uint16_t>(c);
}

bool UARTFiles::takePromptCommand(const std::string& line)
{
    const std::string& escape = escapeSequence;
    if (line.empty() || line.compare(0, escape.size(), escape) != 0)
        return false;
    size_t position = escape.size();
    while (position < line.size() && isBlank(static_cast<unsigned char>(line[position])))
        ++position;
    const size_t commandLength = sizeof(kPromptCommand) - 1;
    if (line.compare(position, commandLength, kPromptCommand) != 0)
        return false;
    position += commandLength;
    while (position < line.size() && isBlank(static_cast<unsigned char>(line[position])))
        ++position;
    if (position >= line.size())
        return false;
    promptText.assign(line, position, std::string::npos);
    promptPos = 0;
    inputMode = InputMode::WaitingForPrompt;
    return true;
}

void UARTFiles::matchShutdownTag(uint8_t byte)
{
    // After a complete match, or when the tag was shortened below the match,
    // the next byte starts over without being compared.
    if (tagPos >= shutdownTag.size()) {
        tagPos = 0;
        return;
    }
    if (byte != static_cast<uint8_t>(shutdownTag[tagPos])) {
        tagPos = 0;
        return;
    }
    if (++tagPos == shutdownTag.size())
        uart.shutdownSimulation();
}

void UARTFiles::matchPrompt(uint8_t byte)
{
    if (byte != static_cast<uint8_t>(promptText[promptPos])) {
        promptPos = 0;
        return;
    }
    if (++promptPos == promptText.size())
        inputMode = InputMode::LineStart;
}

void UARTFiles::open(eslapi::CAInterface* global)
{
    // A second reset opens the files again; the earlier handles go first, so
    // that nothing more is written into a file that is being re-created.
    close();
    const std::string name = uart.getName();
    written = kq::OutsideWorld::channel(global, name + " out_file");
    inputRead = kq::OutsideWorld::channel(global, name + " in_file");
    inputEnded = false;
    if (!outFile.empty()) {
        if (outFile == "-") {
            outputFile = stdout;
        } else {
            outputFile = std::fopen(outFile.c_str(), "wb");
            // The run goes on without the file; the bytes still reach the serial port.
            if (!outputFile)
                uart.message(name + ": could not open output file <" + outFile + "> for writing\n",
                             kq::MessageError);
        }
    } else if (outputOnConsole) {
        outputFile = stdout;
    }
    // Someone watches a terminal: a prompt shows before its line ends.
    outputShownAsSent = outputFile == stdout && isatty(STDOUT_FILENO);
    if (!inFile.empty()) {
        inputFile = std::fopen(inFile.c_str(), "rb");
        if (!inputFile)
            uart.message(name + ": could not open input file <" + inFile + "> for reading\n", kq::MessageError);
    }
}

void UARTFiles::reportUnendedWait()
{
    if (!inputFile || inputEnded || inputMode != InputMode::WaitingForPrompt)
        return;
    std::vector<std::string> unsent;
    std::string line;
    for (int c = std::getc(inputFile);; c = std::getc(inputFile)) {
        if (c != EOF && c != '\r' && c != '\n') {
            line.push_back(static_cast<char>(c));
            continue;
        }
        if (!line.empty())
            unsent.push_back(line);
        line.clear();
        if (c == EOF)
            break;
    }
    const std::string name = uart.getName();
    std::string text = name + ": in_file <" + inFile + "> still waits for the prompt \"" + promptText +
                       "\", not sent since the wait began at a receive attempt (a prompt sent before, as a banner " +
                       "before the receiver is enabled, is not seen); ";
    if (unsent.empty()) {
        text += "no line follows it\n";
    } else {
        text += std::to_string(unsent.size()) + (unsent.size() == 1 ? " line" : " lines") + " not sent:";
        for (size_t i = 0; i < unsent.size() && i < kLinesNamed; ++i)
            text += (i ? ", \"" : " \"") + unsent[i] + "\"";
        if (unsent.size() > kLinesNamed)
            text += " and " + std::to_string(unsent.size() - kLinesNamed) + " more";
        text += "\n";
    }
    uart.message(text, kq::MessageWarning);
}

void UARTFiles::close()
{
    if (outputFile == stdout)
        std::fflush(stdout);
    else if (outputFile)
        std::fclose(outputFile);
    if (inputFile)
        std::fclose(inputFile);
    outputFile = nullptr;
    inputFile = nullptr;
}

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
