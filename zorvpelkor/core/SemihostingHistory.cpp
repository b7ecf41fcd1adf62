#include "zorvpelkor/core/SemihostingHistory.h"

#include "Framework/Core/Services/OutsideWorld.h"

#include <cstring>
#include <ctime>
#include <iostream>

namespace pelkor {

std::unique_ptr<SemihostingHistory> SemihostingHistory::make(eslapi::CAInterface* global, const std::string& core)
{
    kq::OutsideChannel* time = kq::OutsideWorld::channel(global, core + " semihosting time");
    if (!time)
        return nullptr;
    return std::unique_ptr<SemihostingHistory>(
        new SemihostingHistory(*time, *kq::OutsideWorld::channel(global, core + " semihosting files"),
                               *kq::OutsideWorld::channel(global, core + " semihosting file answers"),
                               *kq::OutsideWorld::channel(global, core + " semihosting input")));
}

SemihostingHistory::SemihostingHistory(kq::OutsideChannel& time, kq::OutsideChannel& files,
                                       kq::OutsideChannel& answers, kq::OutsideChannel& input)
    : time_(time), files_(files), answers_(answers), inputBuffer_(input), inputStream_(&inputBuffer_)
{
}

uint32_t SemihostingHistory::hostTime()
{
    uint32_t seconds = 0;
    if (time_.live()) {
        seconds = static_cast<uint32_t>(::time(nullptr));
        time_.record(&seconds, sizeof seconds);
    } else {
        const std::string& recorded = time_.replayed();
        std::memcpy(&seconds, recorded.data(), std::min(recorded.size(), sizeof seconds));
    }
    return seconds;
}

bool SemihostingHistory::writesFile()
{
    return files_.sendOut();
}

void SemihostingHistory::irreversible(const std::string& what)
{
    files_.cannotReplay(what.c_str());
}

const std::string* SemihostingHistory::recordedAnswer()
{
    return answers_.live() ? nullptr : &answers_.replayed();
}

void SemihostingHistory::recordAnswer(const std::string& answer)
{
    answers_.record(answer.data(), answer.size());
}

SemihostingHistory::Input::int_type SemihostingHistory::Input::underflow()
{
    // Each character asked for is a point of the run; the end of the input
    // is one too, with nothing recorded.
    if (channel_.live()) {
        const int_type next = std::cin.rdbuf()->sbumpc();
        if (traits_type::eq_int_type(next, traits_type::eof()))
            return next;
        character_ = traits_type::to_char_type(next);
        channel_.record(&character_, 1);
    } else {
        const std::string& recorded = channel_.replayed();
        if (recorded.empty())
            return traits_type::eof();
        character_ = recorded[0];
    }
    setg(&character_, &character_, &character_ + 1);
    return traits_type::to_int_type(character_);
}

} // namespace pelkor
