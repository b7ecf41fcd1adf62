#include "debug/vessa/core/VessaU64JsonReader.h"

#include "debug/vessa/core/VessaErrors.h"
#include "debug/vessa/core/VessaLargeBuffer.h"
#include "debug/vessa/core/VessaText.h"

#include <cmath>
#include <cstring>

namespace vessa {

using namespace u64json;
using r0master::VessaErrorException;
using r0master::VessaErrorTypeMismatch;
using r0master::VessaErrorU64JsonEncodingError;
using r0master::VessaErrorUnknownMember;
using r0master::VessaInternalError;

namespace {

const char* const outOfData = "Out of data.";

[[noreturn]] void encodingError(const char* message)
{
    throw VessaErrorU64JsonEncodingError(message);
}

[[noreturn]] void mismatch(const char* message)
{
    throw VessaErrorTypeMismatch(message, "");
}

double bitsToDouble(uint64_t bits)
{
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

const double two63 = 9223372036854775808.0;
const double two64 = 18446744073709551616.0;

} // namespace

uint64_t VessaU64JsonReader::valueSize(uint64_t word)
{
    switch (word >> 60) {
    case 0x0:
    case 0x1:
    case 0xF:
        return 1;
    case 0x2: case 0x3: case 0x4: case 0x5: case 0x6: case 0x7:
        return (word & 0xFF) / 8 + 1;
    case 0x8:
        return (word & 0x0FFFFFFFFFFFFFFFull) + 1;
    case 0xA:
    case 0xB:
        return word & 0x0FFFFFFFFFFFFFFFull;
    case 0xE:
        return word & maxMessageWords;
    case 0xC:
        switch (word >> 56) {
        case 0xC0: case 0xC1: case 0xCA:
            return 2;
        case 0xCC:
            return ((word & 0x00FFFFFFFFFFFFFFull) + 7) / 8 + 1;
        case 0xCD: case 0xCE: case 0xCF:
            return 1;
        default:
            throw VessaErrorU64JsonEncodingError("Invalid MSB8 in uint64_t " + formatU64(word, "0x%llX."));
        }
    default:
        throw VessaErrorU64JsonEncodingError("Invalid MSB4 in uint64_t " + formatU64(word, "0x%llX."));
    }
}

void VessaU64JsonReader::need(size_t words) const
{
    if (remaining() < words)
        encodingError(outOfData);
}

uint64_t VessaU64JsonReader::valueSize() const
{
    need(1);
    return valueSize(*cursor);
}

VessaValue::Type VessaU64JsonReader::typeOf(uint64_t word)
{
    valueSize(word); // refuses the invalid tags
    switch (word >> 60) {
    case 0x0: case 0xF: return VessaValue::NumberU64;
    case 0x1: return VessaValue::NumberS64;
    case 0x8: case 0xA: return VessaValue::Array;
    case 0xB: return VessaValue::Object;
    case 0xE: return VessaValue::Message;
    case 0xC:
        switch (word >> 56) {
        case 0xC0: return VessaValue::NumberU64;
        case 0xC1: return VessaValue::NumberS64;
        case 0xCA: return VessaValue::NumberDouble;
        case 0xCC: return VessaValue::String;
        case 0xCD: return VessaValue::Null;
        default: return VessaValue::Boolean;
        }
    default: return VessaValue::String;
    }
}

VessaValue::Type VessaU64JsonReader::peekType() const
{
    need(1);
    return typeOf(*cursor);
}

void VessaU64JsonReader::skipValue()
{
    const uint64_t size = valueSize();
    if (size == 0) {
        // A container claiming no words would never let a walk move on.
        const unsigned tag = unsigned(*cursor >> 60);
        encodingError(tag == 0xA ? "Malformatted array." : tag == 0xB ? "Malformatted object." : "Malformatted request.");
    }
    if (size > remaining()) {
        cursor = last;
        encodingError(outOfData);
    }
    cursor += size;
}

uint64_t VessaU64JsonReader::readNumberU64()
{
    need(1);
    const uint64_t word = *cursor;
    switch (typeOf(word)) {
    case VessaValue::NumberU64:
        if ((word >> 56) == 0xC0) {
            need(2);
            cursor += 2;
            return cursor[-1];
        }
        ++cursor;
        return word;
    case VessaValue::NumberS64:
        if ((word >> 56) == 0xC1) {
            need(2);
            if (int64_t(cursor[1]) < 0)
                mismatch("Cannot convert negative number to NumberU64.");
            cursor += 2;
            return cursor[-1];
        }
        mismatch("Cannot convert negative number to NumberU64.");
    case VessaValue::NumberDouble: {
        need(2);
        const double value = bitsToDouble(cursor[1]);
        if (!(value >= 0.0 && value < two64))
            mismatch("Double out of range when converting to NumberU64.");
        cursor += 2;
        return uint64_t(value);
    }
    case VessaValue::Boolean:
        ++cursor;
        return word == trueWord ? 1 : 0;
    default:
        mismatch("Cannot convert non-numeric type to Number.");
    }
}

int64_t VessaU64JsonReader::readS64()
{
    need(1);
    const uint64_t word = *cursor;
    switch (typeOf(word)) {
    case VessaValue::NumberU64:
        if ((word >> 56) == 0xC0) {
            need(2);
            if (cursor[1] >> 63)
                mismatch("Cannot convert high positive number to NumberS64.");
            cursor += 2;
            return int64_t(cursor[-1]);
        }
        if ((word >> 60) == 0xF)
            mismatch("Cannot convert non-numeric type or high positive number to NumberS64.");
        ++cursor;
        return int64_t(word);
    case VessaValue::NumberS64:
        if ((word >> 56) == 0xC1) {
            need(2);
            cursor += 2;
            return int64_t(cursor[-1]);
        }
        ++cursor;
        return int64_t(word | 0xF000000000000000ull);
    case VessaValue::NumberDouble: {
        need(2);
        const double value = bitsToDouble(cursor[1]);
        if (!(value >= -two63 && value < two63))
            mismatch("Double out of range when converting to NumberS64.");
        cursor += 2;
        return int64_t(value);
    }
    case VessaValue::Boolean:
        ++cursor;
        return word == trueWord ? 1 : 0;
    default:
        mismatch("Cannot convert non-numeric type or high positive number to NumberS64.");
    }
}

double VessaU64JsonReader::readDouble()
{
    need(1);
    const uint64_t word = *cursor;
    switch (typeOf(word)) {
    case VessaValue::NumberU64:
        if ((word >> 56) == 0xC0) {
            need(2);
            cursor += 2;
            return double(cursor[-1]);
        }
        ++cursor;
        return double(word);
    case VessaValue::NumberS64:
    case VessaValue::Boolean:
        return double(readS64());
    case VessaValue::NumberDouble:
        need(2);
        cursor += 2;
        return bitsToDouble(cursor[-1]);
    default:
        mismatch("Cannot convert non-numeric type to double.");
    }
}

bool VessaU64JsonReader::readBool()
{
    need(1);
    const uint64_t word = *cursor;
    if (word == falseWord || word == 0) {
        ++cursor;
        return false;
    }
    if (word == trueWord || word == 1) {
        ++cursor;
        return true;
    }
    mismatch("Cannot convert value to bool.");
}

void VessaU64JsonReader::readNull()
{
    need(1);
    if (*cursor != nullWord)
        mismatch("Got non-Null value when expecting Null.");
    ++cursor;
}

std::string VessaU64JsonReader::readString(bool asMemberName)
{
    need(1);
    const uint64_t word = *cursor;
    const unsigned nibble = unsigned(word >> 60);
    if (nibble >= 0x2 && nibble <= 0x7) {
        const size_t length = size_t(word & 0xFF);
        need(length / 8 + 1);
        std::string text(length, '\0');
        for (size_t i = 0; i < length; ++i)
            text[i] = char(cursor[(i + 1) / 8] >> (8 * ((i + 1) % 8)));
        cursor += length / 8 + 1;
        return text;
    }
    if ((word >> 56) == 0xCC) {
        const uint64_t length = word & 0x00FFFFFFFFFFFFFFull;
        const uint64_t words = (length + 7) / 8;
        if (words >= remaining())
            encodingError(outOfData);
        std::string text;
        reserveLarge(text, size_t(length));
        text.assign(reinterpret_cast<const char*>(cursor + 1), size_t(length));
        cursor += words + 1;
        return text;
    }
    if (asMemberName)
        encodingError("Member name is not a string.");
    mismatch("Value is not a string.");
}

void VessaU64JsonReader::readU64Array(std::vector<uint64_t>& values)
{
    values.clear();
    need(1);
    const uint64_t word = *cursor;
    const unsigned nibble = unsigned(word >> 60);
    if (nibble == 0x8) {
        const uint64_t count = word & 0x0FFFFFFFFFFFFFFFull;
        if (count >= remaining())
            encodingError(outOfData);
        values.assign(cursor + 1, cursor + 1 + count);
        cursor += count + 1;
        return;
    }
    if (nibble != 0xA)
        mismatch("Expected an array of uint64_t (msb = 0x8 or msb = 0xa)");
    const uint64_t length = word & 0x0FFFFFFFFFFFFFFFull;
    if (length > remaining() || length < 2)
        encodingError(outOfData);
    const uint64_t* header = cursor;
    const uint64_t* outer = last;
    const uint64_t count = header[1];
    last = header + length;
    cursor = header + 2;
    try {
        for (uint64_t i = 0; i < count; ++i)
            values.push_back(readNumberU64());
    } catch (const VessaErrorTypeMismatch&) {
        last = outer;
        cursor = header;
        values.clear();
        throw;
    } catch (...) {
        last = outer;
        throw;
    }
    last = outer;
    cursor = header + length;
}

void VessaU64JsonReader::readValue(VessaValue& value)
{
    switch (peekType()) {
    case VessaValue::Null:
        readNull();
        value = VessaValue();
        return;
    case VessaValue::Boolean:
        value = VessaValue(readBool());
        return;
    case VessaValue::NumberU64:
        value = VessaValue(readNumberU64());
        return;
    case VessaValue::NumberS64:
        value = VessaValue::fromS64(readS64());
        return;
    case VessaValue::NumberDouble:
        value = VessaValue(readDouble());
        return;
    case VessaValue::String:
        value = VessaValue::fromString(readString());
        return;
    default: {
        const VessaValue::Type type = peekType();
        const uint64_t* start = cursor;
        skipValue();
        value.setU64JsonDataForObjectOrArray(type, start, size_t(cursor - start));
        return;
    }
    }
}

VessaU64JsonReader::ObjectReader VessaU64JsonReader::openContainer(uint64_t tag, const char* expected,
                                                                   const char* exceeds, const char* malformed)
{
    need(1);
    if ((*cursor >> 60) != tag)
        mismatch(expected);
    need(2);
    const uint64_t length = *cursor & 0x0FFFFFFFFFFFFFFFull;
    if (length > remaining())
        encodingError(exceeds);
    if (length < 2)
        encodingError(malformed);
    const uint64_t* header = cursor;
    cursor += 2;
    return ObjectReader(this, header[1], header + length);
}

VessaU64JsonReader::ObjectReader VessaU64JsonReader::openObject()
{
    return openContainer(0xB, "Expected object.", "Object length exceeds data length.", "Malformatted object.");
}

VessaU64JsonReader::ObjectReader VessaU64JsonReader::openArray()
{
    return openContainer(0xA, "Expected array.", "Array length exceeds data length.", "Malformatted array.");
}

VessaU64JsonReader::RequestReader VessaU64JsonReader::readRequest()
{
    need(4);
    const uint64_t word = *cursor;
    const unsigned kind = unsigned(word >> 56);
    if (kind != requestKind && kind != notificationKind)
        mismatch("Expected request.");
    if (((word >> 48) & 0xFF) != version)
        encodingError("Unrecognised JSON-RPC version");
    const uint64_t length = word & maxMessageWords;
    if (length > remaining())
        encodingError("Request length exceeds data length.");
    if (length < 4)
        encodingError("Malformatted request.");
    return RequestReader(this, cursor, cursor + length);
}

VessaU64JsonReader::ResponseReader VessaU64JsonReader::readResponse()
{
    need(5);
    const uint64_t word = *cursor;
    if ((word >> 56) != responseKind)
        mismatch("Expected response.");
    if (((word >> 48) & 0xFF) != version)
        encodingError("Unrecognised JSON-RPC version");
    const uint64_t length = word & maxMessageWords;
    if (length > remaining())
        encodingError("Response length exceeds data length.");
    if (length < 5)
        encodingError("Malformatted response.");
    const uint64_t* start = cursor;
    cursor = start + 1;
    return ResponseReader(start + 1, start + length);
}

void VessaU64JsonReader::init(const VessaValue& value)
{
    if (value.getType() != VessaValue::Array && value.getType() != VessaValue::Object)
        throw VessaInternalError("VessaU64JsonReader::init(VessaValue&) called for type other than array or object.");
    size_t count = 0;
    cursor = value.getU64JsonDataForObjectOrArray(count);
    last = cursor + count;
}

VessaU64JsonReader::ObjectReader::ObjectReader(VessaU64JsonReader* reader, uint64_t count, const uint64_t* containerEnd)
    : reader(reader), memberCount(count), first(reader ? reader->cursor : nullptr), containerEnd(containerEnd),
      outerEnd(reader ? reader->last : nullptr)
{
    if (reader)
        reader->last = containerEnd;
}

VessaU64JsonReader::ObjectReader::ObjectReader(ObjectReader&& other) noexcept
    : reader(other.reader), memberCount(other.memberCount), first(other.first), containerEnd(other.containerEnd),
      outerEnd(other.outerEnd), nextIndex(other.nextIndex)
{
    other.reader = nullptr;
}

VessaU64JsonReader::ObjectReader& VessaU64JsonReader::ObjectReader::operator=(ObjectReader&& other) noexcept
{
    if (this != &other) {
        close();
        reader = other.reader;
        memberCount = other.memberCount;
        first = other.first;
        containerEnd = other.containerEnd;
        outerEnd = other.outerEnd;
        nextIndex = other.nextIndex;
        other.reader = nullptr;
    }
    return *this;
}

void VessaU64JsonReader::ObjectReader::close()
{
    if (reader) {
        reader->cursor = containerEnd;
        reader->last = outerEnd;
        reader = nullptr;
    }
}

bool VessaU64JsonReader::ObjectReader::findMember(const VessaU64JsonEncodedKey& key)
{
    reader->cursor = first;
    for (uint64_t i = 0; i < memberCount && reader->cursor < containerEnd; ++i) {
        const uint64_t* name = reader->cursor;
        const size_t available = size_t(containerEnd - name);
        bool match = available >= key.count;
        for (unsigned w = 0; match && w < key.count; ++w)
            match = name[w] == key.words[w];
        if (match) {
            reader->cursor = name + key.count;
            return true;
        }
        reader->readString(true);
        reader->skipValue();
    }
    return false;
}

bool VessaU64JsonReader::ObjectReader::findMemberByName(const std::string& name)
{
    reader->cursor = first;
    for (uint64_t i = 0; i < memberCount && reader->cursor < containerEnd; ++i) {
        if (reader->readString(true) == name)
            return true;
        reader->skipValue();
    }
    return false;
}

bool VessaU64JsonReader::ObjectReader::nextMember(std::string& name, VessaValue& value)
{
    if (nextIndex == 0)
        reader->cursor = first;
    if (nextIndex >= memberCount || reader->cursor >= containerEnd)
        return false;
    ++nextIndex;
    name = reader->readString(true);
    try {
        reader->readValue(value);
    } catch (const VessaErrorTypeMismatch& error) {
        throw VessaErrorTypeMismatch(error.getMessage(), name, error.errorCode);
    }
    return true;
}

template <class Read>
bool VessaU64JsonReader::ObjectReader::readNamed(const VessaU64JsonEncodedKey& key, bool required, Read read)
{
    if (!findMember(key)) {
        if (required)
            throw VessaErrorUnknownMember(key);
        return false;
    }
    try {
        read(*reader);
    } catch (const VessaErrorTypeMismatch& error) {
        throw VessaErrorTypeMismatch(error.getMessage(), key.toString(), error.errorCode);
    }
    return true;
}

void VessaU64JsonReader::ObjectReader::readMember(const VessaU64JsonEncodedKey& key, std::string& out)
{
    readNamed(key, true, [&](VessaU64JsonReader& r) { out = r.readString(); });
}

void VessaU64JsonReader::ObjectReader::readRequiredU64(const VessaU64JsonEncodedKey& key, uint64_t& out)
{
    readNamed(key, true, [&](VessaU64JsonReader& r) { out = r.readNumberU64(); });
}

void VessaU64JsonReader::ObjectReader::readRequiredS64(const VessaU64JsonEncodedKey& key, int64_t& out)
{
    readNamed(key, true, [&](VessaU64JsonReader& r) { out = r.readS64(); });
}

void VessaU64JsonReader::ObjectReader::readRequiredBool(const VessaU64JsonEncodedKey& key, bool& out)
{
    readNamed(key, true, [&](VessaU64JsonReader& r) { out = r.readBool(); });
}

void VessaU64JsonReader::ObjectReader::readRequiredValue(const VessaU64JsonEncodedKey& key, VessaValue& out)
{
    readNamed(key, true, [&](VessaU64JsonReader& r) { r.readValue(out); });
}

void VessaU64JsonReader::ObjectReader::readRequiredU64Array(const VessaU64JsonEncodedKey& key,
                                                           std::vector<uint64_t>& out)
{
    readNamed(key, true, [&](VessaU64JsonReader& r) { r.readU64Array(out); });
}

namespace {
void readObjectMap(VessaU64JsonReader& reader, std::map<std::string, VessaValue>& out)
{
    out.clear();
    VessaU64JsonReader::ObjectReader object = reader.openObject();
    std::string name;
    VessaValue value;
    while (object.nextMember(name, value))
        out[name] = value;
}
} // namespace

void VessaU64JsonReader::ObjectReader::readRequiredObjectMap(const VessaU64JsonEncodedKey& key,
                                                            std::map<std::string, VessaValue>& out)
{
    readNamed(key, true, [&](VessaU64JsonReader& r) { readObjectMap(r, out); });
}

bool VessaU64JsonReader::ObjectReader::readOptionalU64(const VessaU64JsonEncodedKey& key, uint64_t& out)
{
    return readNamed(key, false, [&](VessaU64JsonReader& r) { out = r.readNumberU64(); });
}

bool VessaU64JsonReader::ObjectReader::readOptionalS64(const VessaU64JsonEncodedKey& key, int64_t& out)
{
    return readNamed(key, false, [&](VessaU64JsonReader& r) { out = r.readS64(); });
}

bool VessaU64JsonReader::ObjectReader::readOptionalBool(const VessaU64JsonEncodedKey& key, bool& out)
{
    return readNamed(key, false, [&](VessaU64JsonReader& r) { out = r.readBool(); });
}

bool VessaU64JsonReader::ObjectReader::readOptionalString(const VessaU64JsonEncodedKey& key, std::string& out)
{
    return readNamed(key, false, [&](VessaU64JsonReader& r) { out = r.readString(); });
}

bool VessaU64JsonReader::ObjectReader::readOptionalValue(const VessaU64JsonEncodedKey& key, VessaValue& out)
{
    return readNamed(key, false, [&](VessaU64JsonReader& r) { r.readValue(out); });
}

bool VessaU64JsonReader::ObjectReader::readOptionalU64Array(const VessaU64JsonEncodedKey& key,
                                                           std::vector<uint64_t>& out)
{
    return readNamed(key, false, [&](VessaU64JsonReader& r) { r.readU64Array(out); });
}

bool VessaU64JsonReader::ObjectReader::readOptionalObjectMap(const VessaU64JsonEncodedKey& key,
                                                            std::map<std::string, VessaValue>& out)
{
    return readNamed(key, false, [&](VessaU64JsonReader& r) { readObjectMap(r, out); });
}

VessaU64JsonReader::RequestReader::RequestReader(VessaU64JsonReader* reader, const uint64_t* start,
                                                 const uint64_t* messageEnd)
    : reader(reader), start(start), messageEnd(messageEnd), outerEnd(reader->last),
      notification((start[0] >> 56) == notificationKind), paramsReader(nullptr, 0, nullptr)
{
    reader->last = messageEnd;
    reader->cursor = start + 3;
    try {
        methodName = reader->readString();
        paramsReader = reader->openObject();
    } catch (...) {
        reader->last = outerEnd;
        throw;
    }
}

VessaU64JsonReader::RequestReader::RequestReader(RequestReader&& other) noexcept
    : reader(other.reader), start(other.start), messageEnd(other.messageEnd), outerEnd(other.outerEnd),
      notification(other.notification), methodName(std::move(other.methodName)),
      paramsReader(std::move(other.paramsReader))
{
    other.reader = nullptr;
}

void VessaU64JsonReader::RequestReader::close()
{
    paramsReader.close();
    if (reader) {
        reader->cursor = messageEnd;
        reader->last = outerEnd;
        reader = nullptr;
    }
}

bool VessaU64JsonReader::ResponseReader::getError(int32_t& code, std::string& message) const
{
    if (getStatusCode() == 0)
        throw VessaInternalError("Tried to read error from a non-error response");
    code = getStatusCode();
    VessaU64JsonReader reader(idWord + 3, size_t(end - (idWord + 3)));
    message = reader.readString();
    return reader.hasData();
}

VessaU64JsonReader VessaU64JsonReader::ResponseReader::getErrorData() const
{
    if (getStatusCode() == 0)
        throw VessaInternalError("Tried to read error data from a non-error response");
    VessaU64JsonReader reader(idWord + 3, size_t(end - (idWord + 3)));
    reader.skipValue();
    return reader;
}

VessaU64JsonReader VessaU64JsonReader::ResponseReader::getResult() const
{
    if (getStatusCode() != 0)
        throw VessaInternalError("Tried to read result from an error response");
    return VessaU64JsonReader(idWord + 3, size_t(end - (idWord + 3)));
}

uint64_t getTargetInstId(const uint64_t* message)
{
    if ((message[0] >> 60) != 0xE)
        throw VessaErrorException(E_u64json_encoding_error);
    return message[2];
}

uint64_t getMessageId(const uint64_t* message)
{
    if ((message[0] >> 60) != 0xE)
        throw VessaErrorException(E_u64json_encoding_error);
    return message[1];
}

} // namespace vessa
