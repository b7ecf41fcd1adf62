// Cuts a byte-granular access to a register file (any offset, any length)
// into the 32-bit register words it touches: a subclass may refuse words,
// partial writes are merged with the register's current value, partial reads
// land in the caller's buffer, and every word accessed is reported once.
//
// The caller's loop: begin_access; while offset differs from end: for a read
// store_read_value with the word's value (or report the failure itself), for
// a write write value_to_write; then next_word.
#pragma once

#include <cstdint>
#include <iosfwd>

namespace register_file_splitter {

class register_file_splitter_t
{
public:
    virtual ~register_file_splitter_t() {}

    // Offsets fold into the file's 20-bit window first; a read clears its
    // buffer.
    void begin_access(bool isRead, bool isDebug, bool attribute, uint64_t accessOffset, uint64_t length,
                      uint8_t* buffer);
    // Moves to the next word the subclass accepts, or to end.
    void next_word();
    // The value to write into the current word: the caller's bytes, merged
    // with the word's current value when they cover only part of it.
    uint32_t value_to_write();
    // Puts the covered bytes of the word's value into the buffer.
    void store_read_value(uint32_t value);
    bool done() const { return offset == end; }
    uint64_t word_offset() const { return offset & ~3ull; }

    // "debug-" for a debug access, "read" or "write", "-[" offset ", " end
    // ")" (each "0x" and 16 digits), "-unaligned" unless aligned,
    // "-trans_data:" and the buffer pointer.
    void print(std::ostream& os) const;

    uint64_t offset = 0;
    uint64_t end = 0;
    uint8_t* data = nullptr;
    bool is_read = false;
    bool is_debug = false;
    // Passed on to the subclass only.
    bool attribute = false;
    // Start and end are both multiples of 4.
    bool aligned = false;
    // The current word has been reported through word_accessed.
    bool word_done = false;

protected:
    // True when the caller is to access the word; false when the subclass
    // dealt with it (refused and reported it). Must answer the same for the
    // same word.
    virtual bool accept_word(bool isDebug, bool attribute, uint64_t wordOffset) = 0;
    // For the subclass's own reports of failed words.
    virtual void word_failed(bool isDebug, bool isRead, bool attribute, uint64_t wordOffset, uint32_t code) = 0;
    virtual void word_accessed(bool isDebug, bool isRead, bool attribute, uint64_t wordOffset, uint32_t value) = 0;
    virtual uint32_t read_word(bool isDebug, bool attribute, uint64_t wordOffset) = 0;

private:
    // Advances by one word, or to end; true when a word is current.
    bool advance();
    // Bytes of the current word that the access covers.
    uint32_t coveredBytes() const;
    void markAccessed(uint32_t value);
};

std::ostream& operator<<(std::ostream& os, const register_file_splitter_t& splitter);

} // namespace register_file_splitter
