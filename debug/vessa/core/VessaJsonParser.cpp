#include "debug/vessa/core/VessaErrors.h"
#include "debug/vessa/core/VessaJson.h"
#include "debug/vessa/core/VessaU64JsonReader.h"
#include "debug/vessa/core/VessaU64JsonWriter.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vessa {

using r0master::VessaErrorJsonParseError;

namespace {

// Text from a socket must not exhaust the stack.
const unsigned maxDepth = 256;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

const char* skipSpace(const char* p)
{
    while (isSpace(*p))
        ++p;
    return p;
}

[[noreturn]] void fail(const std::string& message)
{
    throw VessaErrorJsonParseError(message);
}

// An unsigned integer by the base-0 rule; false when nothing converts.
bool convertInteger(const char* p, uint64_t& value, const char*& end, bool& rangeError)
{
    char* stop = nullptr;
    errno = 0;
    value = std::strtoull(p, &stop, 0);
    rangeError = errno == ERANGE;
    end = stop;
    return stop != p;
}

// A string from its opening quote to its closing one, escapes decoded;
// returns the position after the closing quote.
const char* readQuoted(const char* p, std::string& text)
{
    const char quote = *p++;
    text.clear();
    for (;;) {
        // A run of plain characters is taken in one piece.
        const char stops[] = {quote, '\\', '\0'};
        const char* run = p;
        p += std::strcspn(p, stops);
        text.append(run, p);
        const char c = *p;
        if (c == quote)
            return p + 1;
        if (c == '\0')
            fail("syntax error in string: missing closing quote (unexpected end of string)");
        const char escape = p[1];
        p += 2;
        switch (escape) {
        case '"': case '\'': case '/': case '\\': text += escape; break;
        case 'b': text += '\b'; break;
        case 'f': text += '\f'; break;
        case 'n': text += '\n'; break;
        case 'r': text += '\r'; break;
        case 't': text += '\t'; break;
        case 'v': text += '\v'; break;
        case 'u': {
            if (!p[0] || !p[1] || !p[2] || !p[3])
                fail("syntax error in string: unexpected end of string in \\u espace");
            const std::string digits(p, 4);
            char* stop = nullptr;
            const unsigned long code = std::strtoul(digits.c_str(), &stop, 16);
            if (stop != digits.c_str() + 4)
                fail("syntax error in string: syntax error in \\u espace '" + digits + "'");
            if (code < 0x80) {
                text += char(code);
            } else if (code < 0x800) {
                text += char(0xC0 | (code / 64));
                text += char(0x80 | (code & 0x3F));
            } else {
                text += char(0xE0 | (code / 4096));
                text += char(0x80 | ((code / 64) & 0x3F));
                text += char(0x80 | (code & 0x3F));
            }
            p += 4;
            break;
        }
        case '\0':
            fail("syntax error in string: missing closing quote (unexpected end of string)");
        default:
            fail(std::string("syntax error in string: unknown escape sequence '\\") + escape + "'");
        }
    }
}

// A member name of the special forms: double-quoted, or an identifier.
bool simpleName(const char*& p, std::string& name)
{
    if (*p == '"') {
        p = readQuoted(p, name);
        return true;
    }
    if (!isLetter(*p) && *p != '_')
        return false;
    const char* start = p;
    while (isLetter(*p) || isDigit(*p) || *p == '_')
        ++p;
    name.assign(start, p);
    return true;
}

// Skips one value without interpreting it: a string, a bracketed whole, or a
// bare word up to the next delimiter; false at a premature end. What follows
// the value is left for the caller to judge.
bool skipRaw(const char*& p)
{
    unsigned depth = 0;
    for (;;) {
        const char c = *p;
        if (c == '\0')
            return false;
        if (c == '"' || c == '\'') {
            const char stops[] = {c, '\\', '\0'};
            ++p;
            while (*(p += std::strcspn(p, stops)) == '\\')
                p += p[1] ? 2 : 1;
            if (!*p)
                return false;
            ++p;
            if (depth == 0)
                return true;
            continue;
        }
        if (c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}') {
            if (depth == 0)
                return true;
            if (--depth == 0) {
                ++p;
                return true;
            }
        } else if (depth == 0 && (c == ',' || isSpace(c))) {
            return true;
        }
        ++p;
    }
}

struct SplitInteger {
    uint64_t value = 0;
    bool isSigned = false;
};

// Members of 32-bit halves after an opening brace; false when they don't qualify.
bool parseSplitInteger(const char*& text, SplitInteger& result)
{
    const char* p = text;
    bool haveHigh = false, haveLow = false;
    uint64_t high = 0, low = 0;
    std::string name;
    for (;;) {
        if (!simpleName(p, name))
            return false;
        p = skipSpace(p);
        if (*p++ != ':')
            return false;
        p = skipSpace(p);
        if (!isDigit(*p))
            return false;
        uint64_t number = 0;
        while (isDigit(*p)) {
            number = number * 10 + uint64_t(*p++ - '0');
            if (number > 0xFFFFFFFFu)
                return false;
        }
        if (name == "__VessaU64H" || name == "__VessaS64H") {
            if (haveHigh)
                return false;
            haveHigh = true;
            high = number;
            result.isSigned = name == "__VessaS64H";
        } else if (name == "__Vessa64L") {
            if (haveLow)
                return false;
            haveLow = true;
            low = number;
        }
        p = skipSpace(p);
        if (*p == '}') {
            if (!haveHigh || !haveLow)
                return false;
            result.value = high << 32 | low;
            text = p + 1;
            return true;
        }
        // Unlike a plain object, no comma may stand before the closing brace.
        if (*p != ',')
            return false;
        p = skipSpace(p + 1);
    }
}

const VessaU64JsonEncodedKey instIdKey("instId");
const VessaU64JsonEncodedKey codeKey("code");
const VessaU64JsonEncodedKey messageKey("message");
const VessaU64JsonEncodedKey dataKey("data");

class Parser
{
public:
    explicit Parser(VessaU64JsonWriter& writer) : out(&writer) {}

    const char* value(const char* p, unsigned depth);

private:
    const char* number(const char* p);
    const char* array(const char* p, unsigned depth);
    const char* object(const char* p, unsigned depth);
    bool message(const char*& p, unsigned depth);

    VessaU64JsonWriter* out;
};

const char* Parser::value(const char* p, unsigned depth)
{
    p = skipSpace(p);
    if (depth > maxDepth)
        fail("syntax error at '" + std::string(p) + "': values nested too deeply");
    switch (*p) {
    case '\0':
        fail("unexpected end of string or missing JSON value");
    case '"':
    case '\'': {
        // A string without escapes goes straight from the text.
        const char stops[] = {*p, '\\', '\0'};
        const char* end = p + 1 + std::strcspn(p + 1, stops);
        if (*end == *p) {
            out->writeString(p + 1, size_t(end - p - 1));
            p = end + 1;
            break;
        }
        std::string text;
        p = readQuoted(p, text);
        out->writeString(text);
        break;
    }
    case '+':
    case '-':
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
        p = number(p);
        break;
    case '[':
        p = array(p + 1, depth + 1);
        break;
    case '{':
        p = object(p + 1, depth + 1);
        break;
    default:
        if (std::strncmp(p, "true", 4) == 0) {
            out->writeBool(true);
            p += 4;
        } else if (std::strncmp(p, "false", 5) == 0) {
            out->writeBool(false);
            p += 5;
        } else if (std::strncmp(p, "null", 4) == 0) {
            out->writeNull();
            p += 4;
        } else {
            fail("syntax error at '" + std::string(p) + "', expected JSON value");
        }
    }
    return skipSpace(p);
}

const char* Parser::number(const char* p)
{
    uint64_t magnitude = 0;
    const char* end = p;
    bool rangeError = false;
    const bool converted = convertInteger(p, magnitude, end, rangeError);
    if (*end == '.' || *end == 'e' || *end == 'E' || *end == 'p' || *end == 'P') {
        char* stop = nullptr;
        errno = 0;
        const double real = std::strtod(p, &stop);
        if (stop == p)
            fail("syntax error at '" + std::string(p) + "' in floating point value");
        if (errno == ERANGE && std::isinf(real))
            fail("floating point value out of range at '" + std::string(p) + "' (must be representable as double)");
        out->writeDouble(real);
        return stop;
    }
    if (!converted)
        fail("syntax error at '" + std::string(p) + "' in integer");
    const bool negative = *p == '-';
    if (rangeError || (negative && magnitude != 0 && 0 - magnitude > (uint64_t(1) << 63)))
        fail("integer value out of range at '" + std::string(p) + "' (must be representable as uint64_t or int64_t)");
    if (negative)
        out->writeS64(int64_t(magnitude));
    else
        out->writeU64(magnitude);
    return end;
}

const char* Parser::array(const char* p, unsigned depth)
{
    // A list of plain integers becomes the compact raw array. Only characters
    // that an integer list can hold are scanned, so nesting costs no rescans.
    const char* close = p;
    while (*close && *close != ']' && (isDigit(*close) || isLetter(*close) || isSpace(*close) || *close == ',' ||
                                       *close == '+' || *close == '-'))
        ++close;
    if (*close == ']' && close != p) {
        std::vector<uint64_t> numbers;
        const std::string segment(p, close);
        bool ok = true;
        size_t start = 0;
        while (ok && start < segment.size()) {
            size_t comma = segment.find(',', start);
            if (comma == std::string::npos)
                comma = segment.size();
            const std::string piece = segment.substr(start, comma - start);
            const char* q = skipSpace(piece.c_str());
            uint64_t number = 0;
            const char* end = q;
            bool rangeError = false;
            ok = convertInteger(q, number, end, rangeError) && !rangeError && *skipSpace(end) == '\0';
            numbers.push_back(number);
            start = comma + 1;
        }
        if (ok && !numbers.empty()) {
            out->writeU64Array(numbers);
            return close + 1;
        }
    }
    VessaU64JsonWriter::ArrayWriter elements = out->beginArray();
    p = skipSpace(p);
    while (*p != ']') {
        p = value(p, depth);
        elements.countElement();
        if (*p == ',')
            ++p;
        else if (*p != ']')
            fail("syntax error in array: expected , or ] after value at '" + std::string(p) + "'");
    }
    elements.close();
    return p + 1;
}

const char* Parser::object(const char* p, unsigned depth)
{
    p = skipSpace(p);
    const char* split = p;
    SplitInteger integer;
    if (parseSplitInteger(split, integer)) {
        if (integer.isSigned)
            out->writeS64(int64_t(integer.value));
        else
            out->writeU64(integer.value);
        return split;
    }
    const char* afterMessage = p;
    if (message(afterMessage, depth))
        return afterMessage;
    VessaU64JsonWriter::ObjectWriter members = out->openObject();
    std::string name;
    while (*p != '}') {
        if (*p == '"') {
            p = readQuoted(p, name);
        } else if (isLetter(*p) || *p == '_') {
            const char* start = p;
            while (isLetter(*p) || isDigit(*p) || *p == '_')
                ++p;
            name.assign(start, p);
        } else {
            fail("unexpected char in object at '" + std::string(p) + "', expected member name");
        }
        members.writeMemberName(name);
        p = skipSpace(p);
        if (*p != ':')
            fail("syntax error in object: expected colon after member name at '" + std::string(p) + "'");
        p = value(p + 1, depth);
        if (*p == ',')
            p = skipSpace(p + 1);
        else if (*p != '}')
            fail("syntax error in object: expected , or } after value at '" + std::string(p) + "'");
    }
    members.close();
    return p + 1;
}

// The whole object is checked, values of params, result and error first
// skipped, then read into a scratch writer, before anything is written: a
// failed attempt costs at most one reading of each nested value.
bool Parser::message(const char*& text, unsigned depth)
{
    enum Member { Id, Method, Params, Result, Error, Jsonrpc, None };
    static const char* const names[] = {"id", "method", "params", "result", "error", "jsonrpc"};
    // Where each member's value starts; a member named again counts with
    // its last value.
    const char* values[None] = {};
    struct Skipped {
        Member member;
        const char* start;
        const char* end;
    };
    std::vector<Skipped> skipped;
    uint64_t id = 0;
    Member last = None;
    const char* p = text;
    std::string name;
    for (;;) {
        if (!simpleName(p, name))
            return false;
        Member member = None;
        for (int m = 0; m < None; ++m)
            if (name == names[m])
                member = Member(m);
        if (member == None)
            return false;
        p = skipSpace(p);
        if (*p++ != ':')
            return false;
        p = skipSpace(p);
        values[member] = p;
        switch (member) {
        case Jsonrpc: {
            if (*p != '"' && *p != '\'')
                return false;
            std::string version;
            p = readQuoted(p, version);
            if (version != "2.0")
                return false;
            break;
        }
        case Id:
            if (*p == '{') {
                SplitInteger integer;
                const char* q = skipSpace(p + 1);
                if (!parseSplitInteger(q, integer) || integer.isSigned)
                    return false;
                id = integer.value;
                p = q;
            } else {
                bool rangeError = false;
                const char* end = p;
                if (!convertInteger(p, id, end, rangeError) || rangeError)
                    return false;
                p = end;
            }
            break;
        case Method:
            if (*p != '"' && *p != '\'')
                return false;
            last = member;
            if (!skipRaw(p))
                return false;
            break;
        default:
            last = member;
            if (!skipRaw(p))
                return false;
            skipped.push_back({member, values[member], p});
            break;
        }
        p = skipSpace(p);
        if (*p == '}')
            break;
        if (*p++ != ',')
            return false;
        p = skipSpace(p);
    }
    if (!values[Jsonrpc] || last == None)
        return false;
    const bool isRequest = last == Method || last == Params;
    if (isRequest ? !values[Method] : !values[Id])
        return false;
    const char* end = p + 1;

    // Each skipped value is read in the order of the text; one that ends
    // before its skipped extent (a number with letters behind it) is no value.
    VessaU64JsonWriter scratch;
    Parser inner(scratch);
    size_t at[None] = {};
    for (const Skipped& value : skipped) {
        at[value.member] = scratch.size();
        if (inner.value(value.start, depth) != skipSpace(value.end))
            return false;
    }
    if (isRequest) {
        std::string method;
        readQuoted(values[Method], method);
        uint64_t instId = 0;
        const size_t paramsAt = at[Params];
        if (values[Params]) {
            VessaU64JsonReader reader(scratch.data() + paramsAt, scratch.size() - paramsAt);
            VessaU64JsonReader::ObjectReader params = reader.openObject();
            params.readOptionalU64(instIdKey, instId);
        }
        VessaRequestWriter request(*out, method, instId);
        if (values[Id])
            request.setRequestId(id);
        if (values[Params]) {
            VessaU64JsonReader reader(scratch.data() + paramsAt, scratch.size() - paramsAt);
            VessaU64JsonReader::ObjectReader params = reader.openObject();
            // Each member goes over as the words it was parsed into.
            for (uint64_t i = 0; i < params.count() && reader.hasData(); ++i) {
                const uint64_t* member = reader.position();
                const bool isInstId = reader.readString(true) == "instId";
                reader.skipValue();
                if (isInstId)
                    continue;
                out->writeWords(member, size_t(reader.position() - member));
                request.params().countMember();
            }
        }
        request.close();
    } else if (last == Result) {
        VessaU64JsonReader reader(scratch.data() + at[Result], scratch.size() - at[Result]);
        VessaValue result;
        reader.readValue(result);
        VessaU64JsonWriter::ResponseWriter response = out->openResponse(id >> 32);
        response.setRequestId(id);
        response.setResult(result);
        response.close();
    } else {
        VessaU64JsonReader reader(scratch.data() + at[Error], scratch.size() - at[Error]);
        VessaU64JsonReader::ObjectReader error = reader.openObject();
        int64_t code = 0;
        std::string text;
        VessaValue data;
        error.readRequiredS64(codeKey, code);
        error.readMember(messageKey, text);
        const bool hasData = error.readOptionalValue(dataKey, data);
        VessaU64JsonWriter::ResponseWriter response = out->openResponse(id >> 32);
        response.setRequestId(id);
        response.clearResult();
        response.setStatus(int32_t(code));
        out->writeString(text);
        if (hasData)
            out->writeValue(data);
        response.close();
    }
    text = end;
    return true;
}

} // namespace

const char* jsonToU64Json(const char* text, VessaU64JsonWriter& writer)
{
    Parser parser(writer);
    return parser.value(text, 0);
}

void jsonToU64Json(const std::string& text, VessaU64JsonWriter& writer)
{
    jsonToU64Json(text.c_str(), text.size(), writer);
}

void jsonToU64Json(const char* text, size_t length, VessaU64JsonWriter& writer)
{
    const char* end = jsonToU64Json(text, writer);
    if (end != text + length)
        fail("unexpected text after end of JSON value ('" + std::string(end, text + length) + "')");
}

} // namespace vessa
