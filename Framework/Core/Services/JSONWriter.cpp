#include "Framework/Core/Services/JSONWriter.h"

#include "Framework/Core/Services/JSONValue.h"

#include <charconv>
#include <cmath>
#include <iomanip>

namespace kq {

namespace {

// Restores a stream's format flags and fill when a write ends.
class FormatGuard
{
public:
    explicit FormatGuard(std::ostream& out) : out_(out), flags_(out.flags()), fill_(out.fill()) {}
    ~FormatGuard()
    {
        out_.flags(flags_);
        out_.fill(fill_);
    }

private:
    std::ostream& out_;
    std::ios_base::fmtflags flags_;
    char fill_;
};

// The shortest text that reads back as the same double, whatever the
// stream's precision: a checkpoint keeps every bit of its state. JSON has
// no infinities or NaN: an infinity is written as a number too large for a
// double, which reads back as the same infinity, and NaN as null.
void writeDouble(std::ostream& out, double value)
{
    if (std::isnan(value)) {
        out << "null";
    } else if (std::isinf(value)) {
        out << (value < 0 ? "-1e999" : "1e999");
    } else {
        char text[32];
        const std::to_chars_result written = std::to_chars(text, text + sizeof text, value, std::chars_format::general);
        out.write(text, written.ptr - text);
    }
}

} // namespace

JSONStreamWriter::JSONStreamWriter(bool hexIntegers, bool pretty)
    : pretty_(pretty), hexIntegers_(hexIntegers), separator_(pretty ? " " : "")
{
}

void JSONStreamWriter::newlineIndent(std::ostream& out)
{
    if (!pretty_)
        return;
    out << '\n';
    for (uint32_t level = 0; level < indentation_; ++level)
        out << "    ";
}

void JSONStreamWriter::writeString(std::ostream& out, const std::string& text)
{
    // Member names are written outside write()'s own guard.
    FormatGuard guard(out);
    out << '"';
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        switch (byte) {
        case '"':
        case '\\': out << '\\' << c; continue;
        case 0x08: out << "\\b"; continue;
        case 0x0C: out << "\\f"; continue;
        case 0x0A: out << "\\n"; continue;
        case 0x0D: out << "\\r"; continue;
        case 0x09: out << "\\t"; continue;
        default: break;
        }
        if (byte >= 0x20 && byte <= 0x7E)
            out << c;
        else
            out << "\\u" << std::hex << std::setw(4) << std::setfill('0') << static_cast<unsigned>(byte);
    }
    out << '"';
}

void JSONStreamWriter::write(std::ostream& out, const JSONValue& value)
{
    FormatGuard guard(out);
    switch (value.kind()) {
    case JSONValue::Kind::String:
        writeString(out, value.get<std::string>());
        break;
    case JSONValue::Kind::UnsignedInteger:
        if (hexIntegers_)
            out << "0x" << std::hex << value.get<uint64_t>();
        else
            out << std::dec << value.get<uint64_t>();
        break;
    case JSONValue::Kind::NegativeInteger:
        out << std::dec << value.get<int64_t>();
        break;
    case JSONValue::Kind::FloatingPoint:
        writeDouble(out, value.get<double>());
        break;
    case JSONValue::Kind::Object: {
        out << '{';
        if (pretty_)
            ++indentation_;
        const JSONValue::ObjectMap::const_iterator end = value.objectEnd();
        for (JSONValue::ObjectMap::const_iterator it = value.objectBegin(); it != end;) {
            newlineIndent(out);
            writeString(out, it->first);
            out << separator_ << ':' << separator_;
            write(out, it->second);
            if (++it != end)
                out << ',';
        }
        if (pretty_ && indentation_ > 0)
            --indentation_;
        newlineIndent(out);
        out << '}';
        break;
    }
    case JSONValue::Kind::Array: {
        out << '[';
        const JSONValue::ArrayVector::const_iterator end = value.arrayEnd();
        for (JSONValue::ArrayVector::const_iterator it = value.arrayBegin(); it != end; ++it) {
            if (it != value.arrayBegin())
                out << ',' << separator_;
            write(out, *it);
        }
        out << ']';
        break;
    }
    case JSONValue::Kind::True: out << "true"; break;
    case JSONValue::Kind::False: out << "false"; break;
    case JSONValue::Kind::Null: out << "null"; break;
    }
}

void JSONCheckpointWriter::write(std::ostream& out, const JSONValue& value)
{
    if (!value.isObject()) {
        JSONStreamWriter::write(out, value);
        return;
    }
    static const char* const kLeadingKeys[] = {"component", "version"};
    const uint64_t total = value.objectSize();
    uint64_t written = 0;
    out << '{';
    ++indentation_;
    for (const char* key : kLeadingKeys) {
        if (!value.has(key))
            continue;
        newlineIndent(out);
        out << '"' << key << "\" : ";
        write(out, value.at(key));
        if (++written < total)
            out << ',';
    }
    for (JSONValue::ObjectMap::const_iterator it = value.objectBegin(); it != value.objectEnd(); ++it) {
        if (it->first == kLeadingKeys[0] || it->first == kLeadingKeys[1])
            continue;
        newlineIndent(out);
        writeString(out, it->first);
        out << " : ";
        write(out, it->second);
        if (++written < total)
            out << ',';
    }
    if (indentation_ > 0)
        --indentation_;
    newlineIndent(out);
    out << '}';
}

} // namespace kq
