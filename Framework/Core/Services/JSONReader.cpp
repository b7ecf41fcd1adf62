#include "Framework/Core/Services/JSONReader.h"

#include "Framework/Core/Services/JSONValue.h"
#include "Framework/Core/Support/StringUtils.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <utility>

namespace kq {

namespace {

// Converts a validated decimal number text with the C locale's rules, whatever
// locale the process runs in.
double textToDouble(const std::string& text)
{
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return strtod_l(text.c_str(), nullptr, cLocale);
}

} // namespace

char JSONReader::get()
{
    const char c = peek();
    advance();
    return c;
}

bool JSONReader::nextIs(char c)
{
    const char next = peek();
    return !eof() && next == c;
}

bool JSONReader::nextIsOneOf(const char* set)
{
    const char next = peek();
    return !eof() && next != '\0' && std::strchr(set, next) != nullptr;
}

bool JSONReader::nextIsDigit() { return nextIsOneOf("0123456789"); }

bool JSONReader::nextIsHexDigit() { return nextIsOneOf("0123456789aAbBcCdDeEfF"); }

void JSONReader::skipWhitespace()
{
    while (nextIsOneOf(" \t\n\r"))
        advance();
}

bool JSONReader::acceptWord(const char* rest)
{
    advance();
    for (const char* c = rest; *c; ++c) {
        if (!nextIs(*c)) {
            error("Invalid value");
            return false;
        }
        advance();
    }
    return true;
}

void JSONReader::appendDigits(std::string& text)
{
    while (nextIsDigit())
        text += get();
}

bool JSONReader::parse(JSONValue& value, bool allowTrailing)
{
    skipWhitespace();
    JSONValue result;
    bool ok = parseValue(result);
    if (ok && !allowTrailing) {
        skipWhitespace();
        if (!eof()) {
            error("Non-whitespace characters found after object");
            ok = false;
        }
    }
    value = ok ? std::move(result) : JSONValue();
    return ok;
}

bool JSONReader::parseValue(JSONValue& value)
{
    if (++valuesSeen_ > mostValues_) {
        error("More values than expected");
        return false;
    }
    // The first character selects the one alternative that can start there;
    // an alternative that fails after consuming input fails the value.
    const char next = peek();
    if (!eof()) {
        switch (next) {
        case 'n':
            if (!acceptWord("ull"))
                return false;
            value = JSONValue();
            return true;
        case 't':
            if (!acceptWord("rue"))
                return false;
            value = JSONValue(true);
            return true;
        case 'f':
            if (!acceptWord("alse"))
                return false;
            value = JSONValue(false);
            return true;
        case '"': {
            std::string text;
            if (!parseString(text))
                return false;
            value = JSONValue(text);
            return true;
        }
        case '{':
        case '[': {
            if (depth_ >= kMaxDepth) {
                error("Values nested too deeply");
                return false;
            }
            ++depth_;
            const bool ok = next == '{' ? parseObject(value) : parseArray(value);
            --depth_;
            return ok;
        }
        default:
            break;
        }
    }
    return parseNumber(value);
}

bool JSONReader::parseNumber(JSONValue& value)
{
    std::string text;
    bool negative = false;
    bool floating = false;
    if (nextIs('-')) {
        text += get();
        negative = true;
    }
    if (nextIs('0')) {
        advance();
        if (nextIsOneOf("xX")) {
            advance();
            if (negative) {
                error("Negative hexadecimal number");
                return false;
            }
            if (!nextIsHexDigit()) {
                error("Hexadecimal number has no digits");
                return false;
            }
            return parseHexNumber(value);
        }
        if (nextIsOneOf("123456789")) {
            advance();
            error("Invalid non-zero number with leading zero");
            return false;
        }
        text += '0';
    } else {
        const size_t before = text.size();
        appendDigits(text);
        if (text.size() == before) {
            error("Number has no integral part");
            return false;
        }
    }
    if (nextIs('.')) {
        text += get();
        const size_t before = text.size();
        appendDigits(text);
        if (text.size() == before) {
            error("Number has a decimal point but no fractional digits");
            return false;
        }
        floating = true;
    }
    if (nextIsOneOf("Ee")) {
        text += get();
        if (nextIsOneOf("+-"))
            text += get();
        const size_t before = text.size();
        appendDigits(text);
        if (text.size() == before) {
            error("Number has exponent with no digits");
            return false;
        }
        floating = true;
    }

    // An integer beyond 64 bits is kept as the nearest double, never wrapped,
    // so that a typed read refuses it.
    const char* first = text.data();
    const char* last = first + text.size();
    if (!floating && negative) {
        int64_t integer = 0;
        if (std::from_chars(first, last, integer).ec == std::errc()) {
            value = JSONValue(integer);
            return true;
        }
    } else if (!floating) {
        uint64_t integer = 0;
        if (std::from_chars(first, last, integer).ec == std::errc()) {
            value = JSONValue(integer);
            return true;
        }
    }
    double number = textToDouble(text);
    // Integer text just below -2^63 rounds to -2^63 itself; keep it out of range.
    const double minInt64 = -9223372036854775808.0;
    if (!floating && negative && number >= minInt64)
        number = std::nextafter(minInt64, -std::numeric_limits<double>::infinity());
    value = JSONValue(number);
    return true;
}

bool JSONReader::parseHexNumber(JSONValue& value)
{
    uint64_t result = 0;
    while (nextIsHexDigit()) {
        const int digit = hexDigitValue(get());
        if (result > (std::numeric_limits<uint64_t>::max() - digit) / 16) {
            error("Hexadecimal number out of range");
            return false;
        }
        result = result * 16 + digit;
    }
    value = JSONValue(result);
    return true;
}

JSONReader::StringChar JSONReader::readStringChar(char& c)
{
    const char next = peek();
    if (eof() || next == '"')
        return StringChar::None;
    if (nextIs('\\')) {
        advance();
        if (nextIsOneOf("\"\\/")) {
            c = get();
            return StringChar::Char;
        }
        if (!nextIsOneOf("bfnrtu"))
            return StringChar::None;
        switch (get()) {
        case 'b': c = '\x08'; return StringChar::Char;
        case 'f': c = '\x0C'; return StringChar::Char;
        case 'n': c = '\x0A'; return StringChar::Char;
        case 'r': c = '\x0D'; return StringChar::Char;
        case 't': c = '\x09'; return StringChar::Char;
        default: break;
        }
        unsigned code = 0;
        for (int i = 0; i < 4; ++i) {
            if (!nextIsHexDigit()) {
                error("\\u must be followed by 4 hex digits in the range 0000-00FF");
                return StringChar::Invalid;
            }
            code = code * 16 + hexDigitValue(get());
        }
        if (code > 0xFF) {
            error("\\u must be followed by 4 hex digits in the range 0000-00FF. Value out of range");
            return StringChar::Invalid;
        }
        c = static_cast<char>(code);
        return StringChar::Char;
    }
    if (next >= 0x20 && next <= 0x7E) {
        c = get();
        return StringChar::Char;
    }
    return StringChar::None;
}

bool JSONReader::parseString(std::string& text)
{
    if (!nextIs('"')) {
        error("Invalid string");
        return false;
    }
    advance();
    for (;;) {
        char c;
        const StringChar result = readStringChar(c);
        if (result == StringChar::Char) {
            text += c;
            continue;
        }
        // A rejected \u escape fails the string even before the closing quote.
        if (result == StringChar::Invalid || !nextIs('"')) {
            error("Invalid string");
            return false;
        }
        advance();
        return true;
    }
}

bool JSONReader::parseContainer(JSONValue& value, char open, char close, bool (JSONReader::*parseContents)(JSONValue&))
{
    if (!nextIs(open))
        return false;
    advance();
    skipWhitespace();
    value = open == '{' ? JSONValue::makeObject() : JSONValue::makeArray(0);
    if (nextIs(close)) {
        advance();
        return true;
    }
    if (!(this->*parseContents)(value))
        return false;
    skipWhitespace();
    if (!nextIs(close)) {
        error(close == '}' ? "Invalid object, expecting ',' or '}'" : "Invalid array, expecting ',' or ']'");
        return false;
    }
    advance();
    return true;
}

bool JSONReader::parseObject(JSONValue& value) { return parseContainer(value, '{', '}', &JSONReader::parseMembers); }

bool JSONReader::parseMembers(JSONValue& value)
{
    bool first = true;
    for (;;) {
        std::string key;
        JSONValue member;
        if (!parsePair(key, member)) {
            if (!first)
                error("Invalid object, expecting another member after ','");
            return false;
        }
        if (refuseRepeatedNames_ && value.has(key)) {
            repeatedName_ = key;
            error("Invalid object, a member's name repeats");
            return false;
        }
        value[key] = std::move(member);
        first = false;
        skipWhitespace();
        if (!nextIs(','))
            return true;
        advance();
        skipWhitespace();
    }
}

bool JSONReader::parsePair(std::string& key, JSONValue& value)
{
    if (!parseString(key))
        return false;
    skipWhitespace();
    if (!nextIs(':')) {
        error("Invalid pair, expecting ':' after the member name");
        return false;
    }
    advance();
    skipWhitespace();
    if (!parseValue(value)) {
        error("Invalid pair");
        return false;
    }
    return true;
}

bool JSONReader::parseArray(JSONValue& value) { return parseContainer(value, '[', ']', &JSONReader::parseElements); }

bool JSONReader::parseElements(JSONValue& value)
{
    for (;;) {
        // Parsed in place, so that a long array costs no copies of its elements.
        value.pushBack(JSONValue());
        if (!parseValue(value.at(value.arraySize() - 1)))
            return false;
        skipWhitespace();
        if (!nextIs(','))
            return true;
        advance();
        skipWhitespace();
    }
}

char JSONStreamReader::peek() { return static_cast<char>(in_.peek()); }

char JSONStreamReader::get()
{
    const char c = peek();
    if (c == '\n') {
        ++line_;
        column_ = 0;
    } else {
        ++column_;
    }
    in_.get();
    return c;
}

void JSONStreamReader::advance() { get(); }

bool JSONStreamReader::eof() { return in_.eof(); }

void JSONStreamReader::error(const char* message)
{
    messages_ << "Error: " << message << "\nat line " << line_ << " column " << column_ << "\n";
}

} // namespace kq
