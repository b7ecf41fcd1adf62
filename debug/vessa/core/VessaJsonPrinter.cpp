#include "debug/vessa/core/VessaErrors.h"
#include "debug/vessa/core/VessaJson.h"
#include "debug/vessa/core/VessaText.h"
#include "debug/vessa/core/VessaU64JsonReader.h"
#include "debug/vessa/core/VessaU64JsonWriter.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace vessa {

using namespace u64json;

namespace {

const unsigned maxDepth = 256;

// Walks the words once; a malformation stops the walk with a diagnostic in
// the text instead of an exception, so that a log line shows what came in.
class Printer
{
public:
    Printer(int style, std::ostream& out) : style(style), out(out) {}

    const uint64_t* value(const uint64_t* p, const uint64_t* end, unsigned depth);

private:
    bool indented() const { return style == 2 || style == 4; }
    bool comments() const { return style >= 3; }
    bool quoteNames() const { return style <= 2; }

    const uint64_t* fail(const char* text)
    {
        out << text;
        return nullptr;
    }
    void indent(unsigned depth)
    {
        for (unsigned i = 0; i < 4 * depth; ++i)
            out.put(' ');
    }
    void open(char bracket) { out.put(bracket); }
    void item(unsigned index, unsigned depth)
    {
        if (index)
            out << (indented() ? "," : style == 3 ? ", " : ",");
        if (indented()) {
            out.put('\n');
            indent(depth + 1);
        }
    }
    void close(char bracket, unsigned depth)
    {
        if (indented()) {
            out.put('\n');
            indent(depth);
        }
        out.put(bracket);
    }
    void key(const char* name)
    {
        if (quoteNames())
            out << '"' << name << '"';
        else
            out << name;
        out << (indented() ? ": " : ":");
    }
    void u64(uint64_t number);
    void s64(int64_t number, bool hexComment = true);
    const uint64_t* string(const uint64_t* p, const uint64_t* end, bool quoted);
    const uint64_t* container(const uint64_t* p, const uint64_t* end, unsigned depth, bool object);
    const uint64_t* message(const uint64_t* p, const uint64_t* end, unsigned depth);

    int style;
    std::ostream& out;
};

void Printer::u64(uint64_t number)
{
    if (style == 1)
        printU64Json(number, out);
    else
        out << number;
    if (comments() && number >= 10)
        out << " /*" << formatU64(number, "%#llxu") << "*/";
}

void Printer::s64(int64_t number, bool hexComment)
{
    if (style == 1)
        printS64Json(number, out);
    else
        out << number;
    if (hexComment && comments() && uint64_t(number) >= 10)
        out << " /*" << formatU64(uint64_t(number), "%#llx") << "*/";
}

const uint64_t* Printer::string(const uint64_t* p, const uint64_t* end, bool quoted)
{
    const uint64_t word = *p;
    if ((word >> 56) == 0xCC) {
        const uint64_t length = word & 0x00FFFFFFFFFFFFFFull;
        if ((length + 7) / 8 >= uint64_t(end - p))
            return fail("(encoding error: missing data for string)");
        writeJsonString(out, reinterpret_cast<const char*>(p + 1), size_t(length), quoted);
        return p + 1 + (length + 7) / 8;
    }
    const size_t length = size_t(word & 0xFF);
    if (length / 8 + 1 > size_t(end - p))
        return fail("(encoding error: string too long)");
    char text[256];
    for (size_t i = 0; i < length; ++i)
        text[i] = char(p[(i + 1) / 8] >> (8 * ((i + 1) % 8)));
    writeJsonString(out, text, length, quoted);
    return p + length / 8 + 1;
}

const uint64_t* Printer::container(const uint64_t* p, const uint64_t* end, unsigned depth, bool object)
{
    const uint64_t length = *p & 0x0FFFFFFFFFFFFFFFull;
    if (length > uint64_t(end - p) || length < 2)
        return fail(object ? "(encoding error: object too long)" : "(encoding error: array too long)");
    const uint64_t* stop = p + length;
    const uint64_t count = p[1];
    const uint64_t* q = p + 2;
    open(object ? '{' : '[');
    for (uint64_t i = 0; i < count; ++i) {
        item(unsigned(i != 0), depth);
        if (object) {
            if (q >= stop)
                return fail("(encoding error: no JSON data)");
            const unsigned nibble = unsigned(*q >> 60);
            if ((nibble >= 0x2 && nibble <= 0x7) || (*q >> 56) == 0xCC)
                q = string(q, stop, quoteNames());
            else
                q = value(q, stop, depth + 1);
            if (!q)
                return nullptr;
            out << (indented() ? ": " : ":");
        }
        q = value(q, stop, depth + 1);
        if (!q)
            return nullptr;
    }
    // A container ends after its contents; words its length leaves over are
    // reported by whoever prints around it.
    close(object ? '}' : ']', depth);
    return q;
}

const uint64_t* Printer::message(const uint64_t* p, const uint64_t* end, unsigned depth)
{
    open('{');
    if (indented())
        out.put('\n');
    const uint64_t length = messageWords(p);
    if (length > uint64_t(end - p) || end - p < 4 || length < 4)
        return fail("(encoding error: message too long)");
    if (((p[0] >> 48) & 0xFF) != version)
        return fail("(encoding error: invalid jsonrpc version)");
    const unsigned kind = messageKind(p);
    if (kind != requestKind && kind != notificationKind && kind != responseKind)
        return fail("(encoding error: invalid message type)");
    const uint64_t* stop = p + length;
    unsigned index = 0;
    auto member = [&](const char* name) {
        if (index++)
            out << (indented() ? ",\n" : style == 3 ? ", " : ",");
        if (indented())
            indent(depth + 1);
        key(name);
    };
    member("jsonrpc");
    out << "\"2.0\"";
    if (kind != notificationKind) {
        member("id");
        u64(p[1]);
    }
    const uint64_t* q = p + 3;
    if (kind != responseKind) {
        member("method");
        q = value(q, stop, depth + 1);
        if (!q)
            return nullptr;
        member("params");
        q = value(q, stop, depth + 1);
    } else {
        const int32_t status = int32_t(uint32_t(p[3]));
        ++q;
        if (status == 0) {
            member("result");
            q = value(q, stop, depth + 1);
        } else {
            member("error");
            out.put('{');
            auto inner = [&](const char* name, bool first) {
                if (!first)
                    out << (indented() ? "," : style == 3 ? ", " : ",");
                if (indented()) {
                    out.put('\n');
                    indent(depth + 2);
                }
                key(name);
            };
            inner("code", true);
            // An error code's comment is its name, not its hexadecimal form.
            s64(status, false);
            if (comments())
                out << " /*" << errorCodeName(status) << "*/";
            inner("message", false);
            q = value(q, stop, depth + 1);
            if (q && q < stop) {
                inner("data", false);
                q = value(q, stop, depth + 2);
            }
            if (q) {
                if (indented()) {
                    out.put('\n');
                    indent(depth + 1);
                }
                out.put('}');
            }
        }
    }
    if (!q)
        return nullptr;
    if (q != stop)
        return fail("(encoding error: incorrect message size)");
    if (indented()) {
        out.put('\n');
        indent(depth);
    }
    out.put('}');
    return stop;
}

const uint64_t* Printer::value(const uint64_t* p, const uint64_t* end, unsigned depth)
{
    if (p >= end)
        return fail("(encoding error: no JSON data)");
    if (depth > maxDepth)
        return fail("(encoding error: nesting too deep)");
    const uint64_t word = *p;
    switch (word >> 60) {
    case 0x0:
    case 0xF:
        u64(word);
        return p + 1;
    case 0x1:
        s64(int64_t(word | 0xF000000000000000ull));
        return p + 1;
    case 0x2: case 0x3: case 0x4: case 0x5: case 0x6: case 0x7:
        return string(p, end, true);
    case 0x8: {
        const uint64_t count = word & 0x0FFFFFFFFFFFFFFFull;
        if (count >= uint64_t(end - p))
            return fail("(encoding error: array too long)");
        open('[');
        for (uint64_t i = 0; i < count; ++i) {
            item(unsigned(i != 0), depth);
            u64(p[1 + i]);
        }
        close(']', depth);
        return p + 1 + count;
    }
    case 0xA:
        return container(p, end, depth, false);
    case 0xB:
        return container(p, end, depth, true);
    case 0xE:
        return message(p, end, depth);
    case 0xC:
        switch (word >> 56) {
        case 0xC0:
            if (end - p < 2)
                return fail("(encoding error: missing data for U64)");
            u64(p[1]);
            return p + 2;
        case 0xC1:
            if (end - p < 2)
                return fail("(encoding error: missing data for S64)");
            s64(int64_t(p[1]));
            return p + 2;
        case 0xCA: {
            if (end - p < 2)
                return fail("(encoding error: missing data for double)");
            double number;
            std::memcpy(&number, p + 1, sizeof number);
            if (!std::isfinite(number) && !comments()) {
                out << "null"; // JSON has no text for infinities and NaN
            } else {
                char text[32];
                std::snprintf(text, sizeof text, "%g", number);
                out << text;
            }
            return p + 2;
        }
        case 0xCC:
            return string(p, end, true);
        case 0xCD:
            out << "null";
            return p + 1;
        case 0xCE:
            out << "false";
            return p + 1;
        case 0xCF:
            out << "true";
            return p + 1;
        default:
            out << "(encoding error: unknown MSB8 in uint64_t " << formatU64(word, "0x%llX)");
            return nullptr;
        }
    default:
        out << "(encoding error: unknown MSB4 in uint64_t " << formatU64(word, "0x%llX)");
        return nullptr;
    }
}

int32_t print(int style, const uint64_t* words, size_t count, std::ostream& out)
{
    out << std::dec;
    out.width(0);
    if (style < 0 || style > 4) {
        out << "(encoding error: invalid JSON format)";
        return E_u64json_encoding_error;
    }
    Printer printer(style, out);
    const uint64_t* end = printer.value(words, words + count, 0);
    if (!end)
        return E_u64json_encoding_error;
    if (end != words + count) {
        out << "(encoding error: not all data consumed)";
        return E_u64json_encoding_error;
    }
    return E_ok;
}

} // namespace

int32_t u64JsonToJson(int style, const uint64_t* words, std::ostream& out)
{
    return print(style, words, size_t(VessaU64JsonReader::valueSize(words[0])), out);
}

int32_t u64JsonToJson(int style, const uint64_t* words, size_t count, std::ostream& out)
{
    return print(style, words, count, out);
}

std::string u64JsonToLogText(const uint64_t* words)
{
    std::ostringstream text;
    u64JsonToJson(3, words, text);
    return text.str();
}

std::string messageToJsonText(const uint64_t* message)
{
    std::ostringstream text;
    u64JsonToJson(0, message, text);
    return text.str();
}

void printU64JsonMessage(const std::string& prefix, std::ostream& out, const uint64_t* words, bool raw)
{
    std::ostringstream text;
    text << prefix << "VessaMessage: ";
    if (!words) {
        text << "(null)";
    } else {
        u64JsonToJson(4, words, text);
        if (raw) {
            const uint64_t count = VessaU64JsonReader::valueSize(words[0]);
            text << "\nsize=" << std::dec << count << ", data=";
            for (uint64_t i = 0; i < count; ++i)
                text << (i ? ", " : "") << "0x" << std::hex << words[i] << std::dec;
        }
    }
    text << '\n';
    out << text.str();
}

} // namespace vessa
