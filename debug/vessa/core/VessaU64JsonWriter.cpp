#include "debug/vessa/core/VessaU64JsonWriter.h"

#include "debug/vessa/core/VessaErrors.h"
#include "debug/vessa/core/VessaLargeBuffer.h"
#include "debug/vessa/core/VessaText.h"
#include "debug/vessa/core/VessaU64JsonReader.h"
#include "debug/vessa/core/VessaValue.h"

#include <cstring>

namespace vessa {

using namespace u64json;
using r0master::VessaInternalError;

namespace {
const char* const messageTooLarge = "U64JSON encoding error: message too large";
const uint64_t instIdKeyWord = 0x20644974736E6906ull;
} // namespace

VessaU64JsonEncodedKey::VessaU64JsonEncodedKey(const char* name)
{
    const size_t length = std::strlen(name);
    if (length > 23 || (length > 6 && ((unsigned char)name[6] < 0x20 || (unsigned char)name[6] > 0x7F)))
        throw VessaInternalError(std::string("member name cannot be pre-encoded: ") + name);
    count = unsigned(length / 8 + 1);
    words[0] = length;
    if (length < 7)
        words[0] |= uint64_t(0x20) << 56;
    for (size_t i = 0; i < length; ++i)
        words[(i + 1) / 8] |= uint64_t((unsigned char)name[i]) << (8 * ((i + 1) % 8));
}

std::string VessaU64JsonEncodedKey::toString() const
{
    const size_t length = words[0] & 0xFF;
    std::string name(length, '\0');
    for (size_t i = 0; i < length; ++i)
        name[i] = char(words[(i + 1) / 8] >> (8 * ((i + 1) % 8)));
    return name;
}

void VessaU64JsonWriter::reserve(size_t count)
{
    if (words.size() + count > words.capacity())
        reserveLarge(words, 2 * words.size() + 20 + count);
}

void VessaU64JsonWriter::writeU64(uint64_t value)
{
    if (value < (uint64_t(1) << 60) || value >= 0xF000000000000000ull) {
        writeWord(value);
    } else {
        reserve(2);
        words.push_back(prefixedU64);
        words.push_back(value);
    }
}

void VessaU64JsonWriter::writeS64(int64_t value)
{
    const int64_t limit = int64_t(1) << 60;
    if (value >= 0 && value < limit) {
        writeWord(uint64_t(value));
    } else if (value < 0 && value >= -limit) {
        writeWord(uint64_t(value) & 0x1FFFFFFFFFFFFFFFull);
    } else {
        reserve(2);
        words.push_back(prefixedS64);
        words.push_back(uint64_t(value));
    }
}

void VessaU64JsonWriter::writeDouble(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    reserve(2);
    words.push_back(doubleTag);
    words.push_back(bits);
}

void VessaU64JsonWriter::writeString(const char* text, size_t length)
{
    const bool shortForm =
        length <= 6 || (length <= 255 && (unsigned char)text[6] >= 0x20 && (unsigned char)text[6] <= 0x7F);
    if (shortForm) {
        const size_t count = length / 8 + 1;
        reserve(count);
        const size_t first = words.size();
        words.resize(first + count, 0);
        uint64_t* out = &words[first];
        out[0] = length;
        if (length < 7)
            out[0] |= uint64_t(0x20) << 56;
        for (size_t i = 0; i < length; ++i)
            out[(i + 1) / 8] |= uint64_t((unsigned char)text[i]) << (8 * ((i + 1) % 8));
    } else {
        const size_t count = (length + 7) / 8;
        reserve(count + 1);
        words.push_back(longString | length);
        const size_t first = words.size();
        words.resize(first + count, 0);
        std::memcpy(&words[first], text, length);
    }
}

void VessaU64JsonWriter::writeWords(const VessaU64JsonEncodedKey& key)
{
    writeWords(key.words, key.count);
}

void VessaU64JsonWriter::writeWords(const uint64_t* data, size_t count)
{
    reserve(count);
    words.insert(words.end(), data, data + count);
}

void VessaU64JsonWriter::writeU64Array(const std::vector<uint64_t>& values)
{
    reserve(values.size() + 1);
    words.push_back(rawArray | values.size());
    words.insert(words.end(), values.begin(), values.end());
}

void VessaU64JsonWriter::writeByteArray(const uint8_t* data, size_t length)
{
    const size_t count = (length + 7) / 8;
    reserve(count + 1);
    words.push_back(rawArray | count);
    const size_t first = words.size();
    words.resize(first + count, 0);
    if (length)
        std::memcpy(&words[first], data, length);
}

void VessaU64JsonWriter::writeValue(const VessaValue& value)
{
    switch (value.getType()) {
    case VessaValue::Null: writeNull(); break;
    case VessaValue::Boolean: writeBool(value.getScalar() != 0); break;
    case VessaValue::NumberU64: writeU64(value.getScalar()); break;
    case VessaValue::NumberS64: writeS64(int64_t(value.getScalar())); break;
    case VessaValue::NumberDouble:
        reserve(2);
        words.push_back(doubleTag);
        words.push_back(value.getScalar());
        break;
    case VessaValue::String: writeString(value.getString()); break;
    case VessaValue::Array:
    case VessaValue::Object:
    case VessaValue::Message: {
        size_t count = 0;
        const uint64_t* data = value.getU64JsonDataForObjectOrArray(count);
        writeWords(data, count);
        break;
    }
    }
}

VessaU64JsonWriter::ObjectWriter VessaU64JsonWriter::openObject()
{
    reserve(2);
    const size_t header = words.size();
    words.push_back(placeholder);
    words.push_back(0);
    return ObjectWriter(this, header);
}

VessaU64JsonWriter::ArrayWriter VessaU64JsonWriter::beginArray()
{
    reserve(2);
    const size_t header = words.size();
    words.push_back(placeholder);
    words.push_back(0);
    return ArrayWriter(this, header);
}

VessaU64JsonWriter::ResponseWriter VessaU64JsonWriter::openResponse(uint64_t instId)
{
    reserve(5);
    const size_t header = words.size();
    words.push_back(placeholder);
    words.push_back(~uint64_t(0));
    words.push_back(instId);
    words.push_back(0);
    words.push_back(nullWord);
    return ResponseWriter(this, header);
}

void VessaU64JsonWriter::closeContainer(size_t header, uint64_t tag)
{
    words[header] = tag | (words.size() - header);
}

void VessaU64JsonWriter::closeMessage(size_t header, uint64_t kind)
{
    const uint64_t length = words.size() - header;
    if (length > maxMessageWords)
        throw VessaInternalError(messageTooLarge);
    words[header] = kind << 56 | version << 48 | length;
}

void VessaU64JsonWriter::setValueAtPath(VessaU64JsonReader& reader, const std::string& path,
                                        const uint64_t* replacement, size_t count)
{
    std::vector<std::string> components;
    if (!path.empty()) {
        size_t start = 0;
        for (;;) {
            const size_t dot = path.find('.', start);
            components.push_back(path.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
            if (dot == std::string::npos)
                break;
            start = dot + 1;
        }
    }
    setValueAtPath(reader, components, 0, true, replacement, count);
}

void VessaU64JsonWriter::setValueAtPath(VessaU64JsonReader& reader, const std::vector<std::string>& path, size_t step,
                                        bool existing, const uint64_t* replacement, size_t count)
{
    if (step == path.size()) {
        if (existing && reader.hasData())
            reader.skipValue();
        writeWords(replacement, count);
        return;
    }
    if (existing && reader.hasData() && reader.peekType() == VessaValue::Object) {
        VessaU64JsonReader::ObjectReader members = reader.openObject();
        ObjectWriter object = openObject();
        bool matched = false;
        std::string name;
        for (uint64_t i = 0; i < members.count(); ++i) {
            name = reader.readString(true);
            object.writeMemberName(name);
            if (name == path[step]) {
                matched = true;
                setValueAtPath(reader, path, step + 1, true, replacement, count);
            } else {
                const uint64_t* value = reader.position();
                reader.skipValue();
                writeWords(value, size_t(reader.position() - value));
            }
        }
        if (!matched) {
            object.writeMemberName(path[step]);
            setValueAtPath(reader, path, step + 1, false, replacement, count);
        }
        return;
    }
    if (existing && reader.hasData())
        reader.skipValue();
    ObjectWriter object = openObject();
    object.writeMemberName(path[step]);
    setValueAtPath(reader, path, step + 1, false, replacement, count);
}

VessaU64JsonWriter::ObjectWriter& VessaU64JsonWriter::ObjectWriter::operator=(ObjectWriter&& other) noexcept
{
    if (this != &other) {
        close();
        writer = other.writer;
        header = other.header;
        other.writer = nullptr;
    }
    return *this;
}

void VessaU64JsonWriter::ObjectWriter::writeMember(const std::string& name, const VessaValue& value)
{
    writeMemberName(name);
    writer->writeValue(value);
}

void VessaU64JsonWriter::ObjectWriter::writeMember(const VessaU64JsonEncodedKey& key, const VessaValue& value)
{
    writeMemberName(key);
    writer->writeValue(value);
}

void VessaU64JsonWriter::ObjectWriter::writeMemberName(const std::string& name)
{
    writer->writeString(name);
    countMember();
}

void VessaU64JsonWriter::ObjectWriter::writeMemberName(const VessaU64JsonEncodedKey& key)
{
    writer->writeWords(key);
    countMember();
}

void VessaU64JsonWriter::ObjectWriter::countMember()
{
    ++writer->words[header + 1];
}

void VessaU64JsonWriter::ObjectWriter::close()
{
    if (writer) {
        writer->closeContainer(header, objectTag);
        writer = nullptr;
    }
}

void VessaU64JsonWriter::ArrayWriter::countElement()
{
    ++writer->words[header + 1];
}

void VessaU64JsonWriter::ArrayWriter::close()
{
    if (writer) {
        writer->closeContainer(header, arrayTag);
        writer = nullptr;
    }
}

VessaU64JsonWriter::ResponseWriter& VessaU64JsonWriter::ResponseWriter::operator=(ResponseWriter&& other) noexcept
{
    if (this != &other) {
        writer = other.writer;
        header = other.header;
        other.writer = nullptr;
    }
    return *this;
}

VessaU64JsonWriter::ResponseWriter::~ResponseWriter()
{
    // A response too large to close stays with its placeholder header, which
    // every reader refuses.
    try {
        close();
    } catch (const r0master::VessaErrorException&) {
    }
}

void VessaU64JsonWriter::ResponseWriter::setResult(const VessaValue& value)
{
    clearResult();
    writer->writeValue(value);
}

void VessaU64JsonWriter::ResponseWriter::setError(int32_t code, const std::string& message, const VessaValue& data)
{
    setStatus(code);
    writer->truncate(header + 4);
    writer->writeString(message);
    writer->writeValue(data);
}

void VessaU64JsonWriter::ResponseWriter::clearResult()
{
    setStatus(0);
    writer->truncate(header + 4);
}

void VessaU64JsonWriter::ResponseWriter::setRequestId(uint64_t id)
{
    writer->words[header + 1] = id;
}

void VessaU64JsonWriter::ResponseWriter::setStatus(int32_t code)
{
    writer->words[header + 3] = uint64_t(int64_t(code));
}

void VessaU64JsonWriter::ResponseWriter::close()
{
    if (writer) {
        VessaU64JsonWriter* target = writer;
        writer = nullptr;
        target->closeMessage(header, responseKind);
    }
}

VessaRequestWriter::VessaRequestWriter(VessaU64JsonWriter& writer, const std::string& method, uint64_t instId)
    : writer(&writer), header(0), paramsWriter(nullptr, 0)
{
    start(instId);
    writer.writeString(method);
    finishStart(instId);
}

VessaRequestWriter::VessaRequestWriter(VessaU64JsonWriter& writer, const VessaU64JsonEncodedKey& method, uint64_t instId)
    : writer(&writer), header(0), paramsWriter(nullptr, 0)
{
    start(instId);
    writer.writeWords(method);
    finishStart(instId);
}

VessaRequestWriter::VessaRequestWriter(VessaRequestWriter&& other) noexcept
    : writer(other.writer), header(other.header), paramsWriter(std::move(other.paramsWriter)),
      isNotification(other.isNotification)
{
    other.writer = nullptr;
}

VessaRequestWriter::~VessaRequestWriter()
{
    try {
        close();
    } catch (const r0master::VessaErrorException&) {
    }
}

void VessaRequestWriter::start(uint64_t instId)
{
    writer->reserve(3);
    header = writer->size();
    writer->words.push_back(placeholder);
    writer->words.push_back(0);
    writer->words.push_back(instId);
}

void VessaRequestWriter::finishStart(uint64_t instId)
{
    paramsWriter = writer->openObject();
    writer->writeWord(instIdKeyWord);
    writer->writeU64(instId);
    paramsWriter.countMember();
}

void VessaRequestWriter::writeParam(const std::string& name, const VessaValue& value)
{
    paramsWriter.writeMember(name, value);
}

void VessaRequestWriter::writeParam(const VessaU64JsonEncodedKey& key, const VessaValue& value)
{
    paramsWriter.writeMember(key, value);
}

void VessaRequestWriter::setRequestId(uint64_t id)
{
    writer->words[header + 1] = id;
    isNotification = false;
}

void VessaRequestWriter::close()
{
    if (!writer)
        return;
    paramsWriter.close();
    VessaU64JsonWriter* target = writer;
    writer = nullptr;
    target->closeMessage(header, isNotification ? notificationKind : requestKind);
}

} // namespace vessa
