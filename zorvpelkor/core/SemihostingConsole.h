// Where the target's semihosting console output goes: to the debuggers that
// asked for application output, otherwise to the host's own standard output
// or standard error, optionally with the core's name before every line.
#pragma once

#include <atomic>
#include <streambuf>
#include <string>

namespace kq {
class OutsideChannel;
class QEDIBase;
} // namespace kq

namespace pelkor {

class SemihostingConsole : public std::streambuf
{
public:
    // stream is 1 for the target's standard output, 2 for its standard error.
    SemihostingConsole(kq::QEDIBase& view, int stream, const std::string& prefix);

    // Read for every line, so that a run-time parameter can switch it.
    void setPrefixEnabled(bool enabled) { prefixEnabled_ = enabled; }
    // In a run that keeps its history: a replay writes nothing the first run wrote.
    void setChannel(kq::OutsideChannel* channel) { channel_ = channel; }
    bool prefixEnabled() const { return prefixEnabled_; }

protected:
    int_type overflow(int_type character) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override;

private:
    void deliver(const char* text, std::streamsize count);

    kq::QEDIBase& view_;
    int stream_;
    std::string prefix_;
    std::atomic<bool> prefixEnabled_{false};
    bool atLineStart_ = true;
    kq::OutsideChannel* channel_ = nullptr;
};

} // namespace pelkor
