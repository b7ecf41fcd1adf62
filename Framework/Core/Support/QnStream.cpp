#include "Framework/Core/Support/QnStream.h"

#include <cstring>

namespace kq {

namespace {

// Drops trailing line ends and zero bytes from the terminated text at text.
void stripLineEnds(char* text, size_t length)
{
    while (length && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == '\0'))
        text[--length] = '\0';
}

} // namespace

// The buffer comes with the first character: most streams never carry a
// message.
qnstreambuf::qnstreambuf(size_t size)
    : size(size)
{
}

qnstreambuf::~qnstreambuf() = default;

void qnstreambuf::resetPutArea()
{
    setp(buffer.get(), buffer.get() + size);
}

qnstreambuf::int_type qnstreambuf::overflow(int_type c)
{
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::eof();
    if (!buffer) {
        buffer.reset(new char[size]);
        resetPutArea();
        if (size != 0)
            return sputc(traits_type::to_char_type(c));
    }
    spill.append(pbase(), pptr() - pbase());
    spill += traits_type::to_char_type(c);
    resetPutArea();
    return c;
}

int qnstreambuf::sync()
{
    if (!buffer) {
        output("");
        return 0;
    }
    size_t used = pptr() - pbase();
    if (spill.empty() && used < size) {
        buffer[used] = '\0';
        resetPutArea();
        if (strip)
            stripLineEnds(buffer.get(), used);
        output(buffer.get());
        return 0;
    }
    spill.append(pbase(), used);
    resetPutArea();
    if (strip)
        stripLineEnds(&spill[0], spill.size());
    struct Clear
    {
        std::string& text;
        ~Clear() { text.clear(); }
    } clear{spill};
    output(spill.c_str());
    return 0;
}

qnostream::qnostream(size_t size)
    : qnstreambuf(size), std::ostream(static_cast<std::streambuf*>(this))
{
}

teestreambuf::teestreambuf(size_t size, std::ostream* first)
    : buffer(size)
{
    setp(buffer.data(), buffer.data() + buffer.size());
    if (first)
        targets.push_back(first);
}

void teestreambuf::addTarget(std::ostream& target)
{
    targets.push_back(&target);
}

void teestreambuf::writeBuffered(std::ostream& target)
{
    target.write(pbase(), pptr() - pbase());
}

teestreambuf::int_type teestreambuf::overflow(int_type c)
{
    for (std::ostream* target : targets) {
        writeBuffered(*target);
        if (!traits_type::eq_int_type(c, traits_type::eof()))
            target->put(traits_type::to_char_type(c));
    }
    setp(buffer.data(), buffer.data() + buffer.size());
    return c;
}

int teestreambuf::sync()
{
    for (std::ostream* target : targets) {
        writeBuffered(*target);
        target->flush();
    }
    setp(buffer.data(), buffer.data() + buffer.size());
    return 0;
}

chunked_fostream::chunked_fostream(size_t chunkSize, size_t size)
    : qnostream(size), chunk(chunkSize + 1)
{
    strip = true;
}

void chunked_fostream::output(const char* text)
{
    size_t chunkSize = chunk.size() - 1;
    if (chunkSize == 0) {
        chunkOutput(text);
        return;
    }
    size_t used = 0;
    bool justFilled = false; // a line end right after a full piece ends nothing more
    auto pass = [&] {
        chunk[used] = '\0';
        chunkOutput(chunk.data());
        used = 0;
    };
    for (; *text; ++text) {
        if (*text == '\n') {
            if (!justFilled)
                pass();
            justFilled = false;
            continue;
        }
        justFilled = false;
        chunk[used++] = *text;
        if (used == chunkSize) {
            pass();
            justFilled = true;
        }
    }
    if (used)
        pass();
}

} // namespace kq
