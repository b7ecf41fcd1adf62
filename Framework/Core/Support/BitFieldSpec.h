// Register bit-field specifications such as "A[7:0] = B[3:0], C = 0x5", and
// the token scanners the list scanners share. Positions are byte offsets into
// the text; an end argument of npos means the end of the text.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace kq {

struct TextToken
{
    uint64_t start = 0;
    uint64_t length = 0;
    uint64_t next = 0;
    bool followedByBlank = false;
};

struct NumberToken : TextToken
{
    uint64_t value = 0;
    bool isNumber = false;
    bool outOfRange = false;
};

struct BitFieldPart
{
    bool present = false;
    uint64_t start = 0;
    uint64_t length = 0;
    uint64_t value = 0;
    bool isNumber = false;
};

struct BitFieldRef
{
    BitFieldPart name;
    BitFieldPart msb;
    BitFieldPart lsb;
};

struct BitFieldAssignment
{
    BitFieldRef left;
    BitFieldRef right;

    bool isComplete() const { return left.name.present && right.name.present; }
};

struct BitFieldScan
{
    bool closed = false;
    bool bracketOpen = false;
    bool hasName = false;
    bool hasMsb = false;
    bool hasLsb = false;
    uint64_t nameStart = 0;
    uint64_t nameLength = 0;
    uint64_t msbStart = 0;
    uint64_t msbLength = 0;
    uint64_t lsbStart = 0;
    uint64_t lsbLength = 0;
    bool msbIsNumber = false;
    bool lsbIsNumber = false;
    uint64_t msbValue = 0;
    uint64_t lsbValue = 0;
    uint64_t next = 0;
};

struct ParseResult
{
    bool ok = false;
    uint64_t position = 0;
};

TextToken scanToken(const std::string& text, uint64_t start, uint64_t end);
NumberToken scanNumberToken(const std::string& text, uint64_t start, uint64_t end, bool allowTrailing);
NumberToken scanNumberToken(const std::string& text, uint64_t start, uint64_t end);
void parseNumberInRange(const std::string& text, uint64_t start, uint64_t end, bool& ok, uint64_t& value);

BitFieldPart makeBitFieldPart(const std::string& text, uint64_t start, uint64_t length);
BitFieldScan scanBitFieldRef(const std::string& text, uint64_t start, uint64_t end);

// Syntax errors are written to errors with the text echoed and a caret line.
ParseResult parseBitFieldRef(std::ostream& errors, const std::string& text, BitFieldRef& ref,
                             uint64_t start, uint64_t end);
ParseResult parseBitFieldAssignment(std::ostream& errors, const std::string& text,
                                    BitFieldAssignment& assignment, uint64_t start, uint64_t end);
ParseResult parseBitFieldAssignments(std::ostream& errors, const std::string& text,
                                     std::vector<BitFieldAssignment>& assignments, uint64_t start,
                                     uint64_t end);

void printBitFieldScan(std::ostream& os, const std::string& text, const BitFieldScan& scan);
void printBitFieldPart(std::ostream& os, const std::string& text, const BitFieldPart& part);
void printBitFieldRef(std::ostream& os, const std::string& text, const BitFieldRef& ref);
void printBitFieldAssignment(std::ostream& os, const std::string& text, const BitFieldAssignment& assignment);
void printBitFieldAssignments(std::ostream& os, const std::string& text,
                              const std::vector<BitFieldAssignment>& assignments);

} // namespace kq
