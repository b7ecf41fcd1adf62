#include "Framework/Core/Support/BitFieldSpec.h"

#include "Framework/Core/Support/StringUtils.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ostream>

namespace kq {

namespace {

const uint64_t npos = std::string::npos;

// The end of a range: the end argument capped at the text size.
uint64_t rangeEnd(const std::string& text, uint64_t end)
{
    return std::min<uint64_t>(end, text.size());
}

ParseResult fail(std::ostream& errors, const std::string& text, const char* message, uint64_t caret,
                 uint64_t end)
{
    errors << message << ":-\n    " << text << "\n    " << std::string(caret, ' ') << "^-- HERE\n";
    return ParseResult{false, caret == text.size() || caret == npos ? end : caret};
}

bool isNameEnd(char c)
{
    return c == '[' || c == ']' || c == '=' || c == ',';
}

// Scans one bracketed expression from p up to a "]" at nesting depth 0, or a
// ":" as well when stopAtColon; the length excludes trailing blanks. Returns
// the offset of the closing character, or E when the range ends first.
uint64_t scanBracketExpression(const std::string& text, uint64_t p, uint64_t E, bool stopAtColon,
                               uint64_t start, uint64_t& length)
{
    int depth = 0;
    for (; p < E; ++p) {
        char c = text[p];
        if (depth == 0 && (c == ']' || (stopAtColon && c == ':')))
            return p;
        if (c == ']')
            --depth;
        else if (c == '[')
            ++depth;
        if (!isBlank(c))
            length = p - start + 1;
    }
    return E;
}

} // namespace

TextToken scanToken(const std::string& text, uint64_t start, uint64_t end)
{
    TextToken token;
    token.start = end;
    token.next = end;
    if (start == npos || start == end || (start == 0 && text.empty()))
        return token;
    uint64_t E = rangeEnd(text, end);
    uint64_t p = skipBlanks(text, start, E);
    if (p >= E) {
        token.start = start;
        return token;
    }
    uint64_t q = p;
    while (q < E && !isBlank(text[q]))
        ++q;
    token.start = p;
    token.length = q - p;
    if (q == E)
        return token;
    token.followedByBlank = true;
    uint64_t r = skipBlanks(text, q, E);
    token.next = r == E ? end : r;
    return token;
}

NumberToken scanNumberToken(const std::string& text, uint64_t start, uint64_t end, bool allowTrailing)
{
    NumberToken number;
    static_cast<TextToken&>(number) = scanToken(text, start, end);
    if (number.length == 0)
        return number;
    if (number.length > 63 && !allowTrailing) {
        number.next = number.start;
        return number;
    }
    char buffer[64];
    size_t copied = std::min<uint64_t>(number.length, 63);
    std::memcpy(buffer, text.data() + number.start, copied);
    buffer[copied] = '\0';
    errno = 0;
    char* stop = nullptr;
    unsigned long long value = std::strtoull(buffer, &stop, 0);
    size_t converted = stop - buffer;
    if (converted == 0 || (!allowTrailing && *stop)) {
        number.next = number.start;
        return number;
    }
    if (value == ~0ULL && (errno == ERANGE || errno == EINVAL)) {
        number.outOfRange = true;
        number.next = number.start;
        return number;
    }
    number.isNumber = true;
    number.value = value;
    if (*stop)
        number.next = number.start + converted;
    return number;
}

NumberToken scanNumberToken(const std::string& text, uint64_t start, uint64_t end)
{
    return scanNumberToken(text, start, end, true);
}

void parseNumberInRange(const std::string& text, uint64_t start, uint64_t end, bool& ok, uint64_t& value)
{
    NumberToken number = scanNumberToken(text, start, end, false);
    ok = number.isNumber && !number.outOfRange;
    value = number.value;
}

BitFieldPart makeBitFieldPart(const std::string& text, uint64_t start, uint64_t length)
{
    // The whole piece must be the literal: "8-1" is an expression, not 8.
    BitFieldPart part;
    part.present = true;
    part.start = start;
    part.length = length;
    parseNumberInRange(text, start, start + length, part.isNumber, part.value);
    return part;
}

BitFieldScan scanBitFieldRef(const std::string& text, uint64_t start, uint64_t end)
{
    BitFieldScan scan;
    scan.nameStart = scan.msbStart = scan.lsbStart = scan.next = end;
    uint64_t E = rangeEnd(text, end);
    uint64_t p = start == npos ? E : skipBlanks(text, start, E);
    if (p >= E)
        return scan;

    scan.hasName = true;
    scan.nameStart = p;
    while (p < E && !isBlank(text[p]) && !isNameEnd(text[p]))
        ++p;
    scan.nameLength = p - scan.nameStart;
    if (p == E)
        return scan;
    p = skipBlanks(text, p, E);
    if (p == E || text[p] != '[') {
        scan.next = p == E ? end : p;
        return scan;
    }

    scan.bracketOpen = true;
    p = skipBlanks(text, p + 1, E);
    if (p == E)
        return scan;
    scan.hasMsb = true;
    scan.msbStart = p;
    p = scanBracketExpression(text, p, E, true, scan.msbStart, scan.msbLength);
    if (p == E)
        return scan;
    parseNumberInRange(text, scan.msbStart, scan.msbStart + scan.msbLength, scan.msbIsNumber, scan.msbValue);

    if (text[p] == ']') {
        scan.lsbStart = p;
    } else {
        scan.hasLsb = true;
        p = skipBlanks(text, p + 1, E);
        if (p == E)
            return scan;
        scan.lsbStart = p;
        p = scanBracketExpression(text, p, E, false, scan.lsbStart, scan.lsbLength);
        if (p == E)
            return scan;
        parseNumberInRange(text, scan.lsbStart, scan.lsbStart + scan.lsbLength, scan.lsbIsNumber,
                           scan.lsbValue);
    }

    scan.closed = true;
    scan.bracketOpen = false;
    p = skipBlanks(text, p + 1, E);
    scan.next = p == E ? end : p;
    return scan;
}

ParseResult parseBitFieldRef(std::ostream& errors, const std::string& text, BitFieldRef& ref,
                             uint64_t start, uint64_t end)
{
    BitFieldScan scan = scanBitFieldRef(text, start, end);
    uint64_t size = text.size();
    if (scan.bracketOpen)
        return fail(errors, text, "Expected ']'", std::min(scan.next, size), end);
    if (scan.nameLength == 0)
        return fail(errors, text, "Expected a field name", std::min(scan.nameStart, size), end);
    ref.name = makeBitFieldPart(text, scan.nameStart, scan.nameLength);
    if (!scan.closed && !scan.hasMsb)
        return ParseResult{true, scan.next};
    if (scan.msbLength == 0)
        return fail(errors, text, "Field's MSB expression should be non-zero in length",
                    std::min(scan.msbStart, size), end);
    ref.msb = makeBitFieldPart(text, scan.msbStart, scan.msbLength);
    if (!scan.hasLsb)
        return ParseResult{true, scan.next};
    if (scan.lsbLength == 0)
        return fail(errors, text, "Field's LSB expression should be non-zero in length",
                    std::min(scan.lsbStart, size), end);
    ref.lsb = makeBitFieldPart(text, scan.lsbStart, scan.lsbLength);
    return ParseResult{true, scan.next};
}

ParseResult parseBitFieldAssignment(std::ostream& errors, const std::string& text,
                                    BitFieldAssignment& assignment, uint64_t start, uint64_t end)
{
    ParseResult left = parseBitFieldRef(errors, text, assignment.left, start, end);
    if (!left.ok)
        return left;
    uint64_t p = left.position;
    uint64_t size = text.size();
    if (p == end || p >= size)
        return fail(errors, text, "Expected '=' but found end of string!", std::min(p, size), end);
    if (text[p] != '=')
        return fail(errors, text, "Expected '='", p, end);
    return parseBitFieldRef(errors, text, assignment.right, p + 1, end);
}

ParseResult parseBitFieldAssignments(std::ostream& errors, const std::string& text,
                                     std::vector<BitFieldAssignment>& assignments, uint64_t start,
                                     uint64_t end)
{
    for (;;) {
        BitFieldAssignment assignment;
        ParseResult result = parseBitFieldAssignment(errors, text, assignment, start, end);
        if (!result.ok)
            return result;
        assignments.push_back(assignment);
        uint64_t p = result.position;
        if (p == end || p >= text.size() || text[p] != ',')
            return result;
        start = p + 1;
    }
}

namespace {

void printPiece(std::ostream& os, const std::string& text, uint64_t start, uint64_t length)
{
    if (start < text.size())
        os << text.substr(start, length);
}

} // namespace

void printBitFieldScan(std::ostream& os, const std::string& text, const BitFieldScan& scan)
{
    if (scan.closed)
        os << "bitspec: ";
    if (scan.bracketOpen)
        os << "mismatched: ";
    if (scan.hasName) {
        os << "field:";
        if (scan.nameLength)
            printPiece(os, text, scan.nameStart, scan.nameLength);
        else
            os << "(null)";
    }
    struct Bound
    {
        bool has;
        const char* label;
        uint64_t start, length, value;
        bool isNumber;
    };
    const Bound bounds[] = {
        {scan.hasMsb, " msb:", scan.msbStart, scan.msbLength, scan.msbValue, scan.msbIsNumber},
        {scan.hasLsb, " lsb:", scan.lsbStart, scan.lsbLength, scan.lsbValue, scan.lsbIsNumber},
    };
    for (const Bound& bound : bounds) {
        if (!bound.has)
            continue;
        os << bound.label;
        if (!bound.length) {
            os << "(null)";
            continue;
        }
        printPiece(os, text, bound.start, bound.length);
        if (bound.isNumber) {
            os << '(';
            printHex64(os, bound.value);
            os << ')';
        }
    }
    if (scan.next != text.size() && scan.next != npos)
        os << " trailing:" << text.substr(std::min<uint64_t>(scan.next, text.size()));
}

void printBitFieldPart(std::ostream& os, const std::string& text, const BitFieldPart& part)
{
    if (!part.present)
        return;
    if (part.isNumber)
        printHex64(os, part.value);
    else
        printPiece(os, text, part.start, part.length);
}

void printBitFieldRef(std::ostream& os, const std::string& text, const BitFieldRef& ref)
{
    printBitFieldPart(os, text, ref.name);
    if (ref.msb.present) {
        os << '[';
        printBitFieldPart(os, text, ref.msb);
    }
    if (ref.lsb.present) {
        os << ':';
        printBitFieldPart(os, text, ref.lsb);
    }
    if (ref.msb.present || ref.lsb.present)
        os << ']';
}

void printBitFieldAssignment(std::ostream& os, const std::string& text, const BitFieldAssignment& assignment)
{
    bool complete = assignment.isComplete();
    if (!complete)
        os << "partial:[";
    printBitFieldRef(os, text, assignment.left);
    os << '=';
    printBitFieldRef(os, text, assignment.right);
    if (!complete)
        os << ']';
}

void printBitFieldAssignments(std::ostream& os, const std::string& text,
                              const std::vector<BitFieldAssignment>& assignments)
{
    for (size_t i = 0; i < assignments.size(); ++i) {
        if (i)
            os << ", ";
        printBitFieldAssignment(os, text, assignments[i]);
    }
}

} // namespace kq
