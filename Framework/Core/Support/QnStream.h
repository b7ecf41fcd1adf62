// Stream buffers that collect everything written between two flushes and hand
// it on whole: the base of the component message streams.
#pragma once

#include <cstddef>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace kq {

// Collects output in a fixed buffer that spills into growable storage; each
// flush passes the collected text, as one terminated string, to output().
class qnstreambuf : public std::streambuf
{
public:
    explicit qnstreambuf(size_t size);
    ~qnstreambuf() override;

    qnstreambuf(const qnstreambuf&) = delete;
    qnstreambuf& operator=(const qnstreambuf&) = delete;

protected:
    int_type overflow(int_type c) override;
    int sync() override;

    // Receives everything written since the previous flush.
    virtual void output(const char* text) = 0;

    // When set, trailing line ends are removed before output.
    bool strip = false;

private:
    void resetPutArea();

    size_t size;
    std::unique_ptr<char[]> buffer;
    std::string spill;
};

// An output stream that is its own qnstreambuf.
class qnostream : public qnstreambuf, public std::ostream
{
public:
    explicit qnostream(size_t size);
};

// Copies its output to every target stream (not owned), in list order.
class teestreambuf : public std::streambuf
{
public:
    teestreambuf(size_t size, std::ostream* first);

    teestreambuf(const teestreambuf&) = delete;
    teestreambuf& operator=(const teestreambuf&) = delete;

    void addTarget(std::ostream& target);

protected:
    int_type overflow(int_type c) override;
    int sync() override;

private:
    void writeBuffered(std::ostream& target);

    std::vector<char> buffer;
    std::vector<std::ostream*> targets;
};

// Passes its output on in pieces: one per line, and at most chunkSize
// characters each.
class chunked_fostream : public qnostream
{
public:
    chunked_fostream(size_t chunkSize, size_t size);

protected:
    void output(const char* text) override;

    // Receives one piece, terminated.
    virtual void chunkOutput(const char* text) = 0;

private:
    std::vector<char> chunk;
};

} // namespace kq
