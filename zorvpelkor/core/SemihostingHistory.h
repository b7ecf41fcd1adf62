// The core's semihosting in a run that keeps its history: the host's time,
// the console's input and what the host answers about its files come through
// channels that record them, so that a replay gets what the first run got,
// and writes into host files through one that tells a replay, which writes
// nothing, from the first run.
#pragma once

#include "zorvpelkor/support/Semihosting.h"

#include <istream>
#include <memory>
#include <streambuf>
#include <string>

namespace eslapi {
class CAInterface;
}

namespace kq {
class OutsideChannel;
}

namespace pelkor {

class SemihostingHistory : public Semihosting::HostHistory
{
public:
    // Null when the simulation of that global interface keeps no history.
    static std::unique_ptr<SemihostingHistory> make(eslapi::CAInterface* global, const std::string& core);

    uint32_t hostTime() override;
    bool writesFile() override;
    void irreversible(const std::string& what) override;
    const std::string* recordedAnswer() override;
    void recordAnswer(const std::string& answer) override;

    // The console's input as the target reads it.
    std::istream& input() { return inputStream_; }

private:
    // The process's standard input, a character at a time through a channel.
    class Input : public std::streambuf
    {
    public:
        explicit Input(kq::OutsideChannel& channel) : channel_(channel) {}

    protected:
        int_type underflow() override;

    private:
        kq::OutsideChannel& channel_;
        char character_ = 0;
    };

    SemihostingHistory(kq::OutsideChannel& time, kq::OutsideChannel& files, kq::OutsideChannel& answers,
                       kq::OutsideChannel& input);

    kq::OutsideChannel& time_;
    kq::OutsideChannel& files_;
    kq::OutsideChannel& answers_;
    Input inputBuffer_;
    std::istream inputStream_;
};

} // namespace pelkor
