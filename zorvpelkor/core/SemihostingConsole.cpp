#include "zorvpelkor/core/SemihostingConsole.h"

#include "Framework/Core/Debug/QEDIBase.h"
#include "Framework/Core/Services/OutsideWorld.h"

#include <cstdio>
#include <string>

namespace pelkor {

SemihostingConsole::SemihostingConsole(kq::QEDIBase& view, int stream, const std::string& prefix)
    : view_(view), stream_(stream), prefix_(prefix)
{
}

SemihostingConsole::int_type SemihostingConsole::overflow(int_type character)
{
    if (traits_type::eq_int_type(character, traits_type::eof()))
        return traits_type::not_eof(character);
    char text = traits_type::to_char_type(character);
    xsputn(&text, 1);
    return character;
}

std::streamsize SemihostingConsole::xsputn(const char* text, std::streamsize count)
{
    if (count > 0 && channel_ && !channel_->sendOut()) {
        atLineStart_ = text[count - 1] == '\n';
        return count;
    }
    // Unbuffered: the target's output appears as the target writes it.
    std::streamsize done = 0;
    while (done < count) {
        if (atLineStart_ && prefixEnabled_)
            deliver(prefix_.data(), static_cast<std::streamsize>(prefix_.size()));
        const char* start = text + done;
        std::streamsize line = 0;
        while (done + line < count && start[line] != '\n')
            ++line;
        bool newline = done + line < count;
        line += newline ? 1 : 0;
        deliver(start, line);
        atLineStart_ = newline;
        done += line;
    }
    return count;
}

int SemihostingConsole::sync()
{
    std::fflush(stream_ == 2 ? stderr : stdout);
    return 0;
}

void SemihostingConsole::deliver(const char* text, std::streamsize count)
{
    if (count <= 0)
        return;
    kq::QEDIBase::CallbackObj& debuggers = view_.getCallbackObj();
    if (debuggers.anyEnabled(eslapi::QEDI_CB_AppliOutput)) {
        uint32_t written = 0;
        debuggers.appliOutput(static_cast<uint32_t>(stream_), static_cast<uint32_t>(count), &written, text);
        return;
    }
    FILE* host = stream_ == 2 ? stderr : stdout;
    std::fwrite(text, 1, static_cast<size_t>(count), host);
    std::fflush(host);
}

} // namespace pelkor
