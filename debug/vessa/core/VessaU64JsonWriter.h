// Writes values and messages in the 64-bit word encoding, in place in one
// growing word array: containers are closed by patching their header word,
// so no intermediate tree is built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vessa {

class VessaValue;
class VessaU64JsonReader;

namespace u64json {
const uint64_t placeholder = 0xC9FFFFFFFFFFFFFFull;
const uint64_t nullWord = 0xCD00000000000000ull;
const uint64_t falseWord = 0xCE00000000000000ull;
const uint64_t trueWord = 0xCF00000000000000ull;
const uint64_t prefixedU64 = 0xC000000000000000ull;
const uint64_t prefixedS64 = 0xC100000000000000ull;
const uint64_t doubleTag = 0xCA00000000000000ull;
const uint64_t longString = 0xCC00000000000000ull;
const uint64_t rawArray = 0x8000000000000000ull;
const uint64_t arrayTag = 0xA000000000000000ull;
const uint64_t objectTag = 0xB000000000000000ull;
const uint64_t requestKind = 0xE0;
const uint64_t notificationKind = 0xE1;
const uint64_t responseKind = 0xE2;
const uint64_t version = 0x20;
const uint64_t maxMessageWords = (uint64_t(1) << 48) - 1;

inline unsigned messageKind(const uint64_t* message) { return unsigned(message[0] >> 56); }
inline uint64_t messageWords(const uint64_t* message) { return message[0] & maxMessageWords; }
} // namespace u64json

// A member name encoded once, as the one to three words of its short String.
struct VessaU64JsonEncodedKey {
    explicit VessaU64JsonEncodedKey(const char* name);
    std::string toString() const;

    unsigned count = 0;
    uint64_t words[3] = {0, 0, 0};
};

class VessaU64JsonWriter
{
public:
    VessaU64JsonWriter() {}
    VessaU64JsonWriter(const VessaU64JsonWriter&) = delete;
    VessaU64JsonWriter& operator=(const VessaU64JsonWriter&) = delete;

    class ObjectWriter
    {
    public:
        ObjectWriter(VessaU64JsonWriter* writer, size_t header) : writer(writer), header(header) {}
        ObjectWriter(ObjectWriter&& other) noexcept : writer(other.writer), header(other.header) { other.writer = nullptr; }
        ObjectWriter& operator=(ObjectWriter&& other) noexcept;
        ~ObjectWriter() { close(); }

        void writeMember(const std::string& name, const VessaValue& value);
        void writeMember(const VessaU64JsonEncodedKey& key, const VessaValue& value);
        void writeMemberName(const std::string& name);
        void writeMemberName(const VessaU64JsonEncodedKey& key);
        void countMember();
        void close();
        bool isOpen() const { return writer != nullptr; }

    private:
        VessaU64JsonWriter* writer;
        size_t header;
    };

    class ArrayWriter
    {
    public:
        ArrayWriter(VessaU64JsonWriter* writer, size_t header) : writer(writer), header(header) {}
        ArrayWriter(ArrayWriter&& other) noexcept : writer(other.writer), header(other.header) { other.writer = nullptr; }
        ~ArrayWriter() { close(); }

        void countElement();
        void close();

    private:
        VessaU64JsonWriter* writer;
        size_t header;
    };

    class ResponseWriter
    {
    public:
        ResponseWriter() : writer(nullptr), header(0) {}
        ResponseWriter(VessaU64JsonWriter* writer, size_t header) : writer(writer), header(header) {}
        ResponseWriter(ResponseWriter&& other) noexcept : writer(other.writer), header(other.header) { other.writer = nullptr; }
        ResponseWriter& operator=(ResponseWriter&& other) noexcept;
        ~ResponseWriter();

        void setResult(const VessaValue& value);
        void setError(int32_t code, const std::string& message, const VessaValue& data);
        void clearResult();
        void setRequestId(uint64_t id);
        void setStatus(int32_t code);
        void close();
        bool isOpen() const { return writer != nullptr; }

    private:
        VessaU64JsonWriter* writer;
        size_t header;
    };

    void reserve(size_t count);

    void writeWord(uint64_t word)
    {
        reserve(1);
        words.push_back(word);
    }
    void writeU64(uint64_t value);
    void writeS64(int64_t value);
    void writeDouble(double value);
    void writeBool(bool value) { writeWord(value ? u64json::trueWord : u64json::falseWord); }
    void writeFalse() { writeBool(false); }
    void writeTrue() { writeBool(true); }
    void writeNull() { writeWord(u64json::nullWord); }
    void writeString(const char* text, size_t length);
    void writeString(const std::string& text) { writeString(text.data(), text.size()); }
    void writeWords(const VessaU64JsonEncodedKey& key);
    void writeWords(const uint64_t* data, size_t count);
    void writeU64Array(const std::vector<uint64_t>& values);
    void writeByteArray(const uint8_t* data, size_t length);
    void writeValue(const VessaValue& value);

    ObjectWriter openObject();
    ArrayWriter beginArray();
    // A success response with a null result, addressed to the instance.
    ResponseWriter openResponse(uint64_t instId);

    // Copies the reader's current value with the member at the dotted path
    // replaced by the given words; missing or non-object steps become objects.
    void setValueAtPath(VessaU64JsonReader& reader, const std::string& path, const uint64_t* replacement,
                        size_t count);

    size_t size() const { return words.size(); }
    bool empty() const { return words.empty(); }
    uint64_t* data() { return words.data(); }
    const uint64_t* data() const { return words.data(); }
    uint64_t& operator[](size_t index) { return words[index]; }
    void truncate(size_t count) { words.resize(count); }
    void clear() { words.clear(); }
    std::vector<uint64_t> release() { return std::move(words); }

private:
    void closeContainer(size_t header, uint64_t tag);
    void closeMessage(size_t header, uint64_t kind);
    void setValueAtPath(VessaU64JsonReader& reader, const std::vector<std::string>& path, size_t step, bool existing,
                        const uint64_t* replacement, size_t count);

    friend class VessaRequestWriter;
    std::vector<uint64_t> words;
};

// A request or notification being written; "instId" leads its params.
class VessaRequestWriter
{
public:
    VessaRequestWriter(VessaU64JsonWriter& writer, const std::string& method, uint64_t instId);
    VessaRequestWriter(VessaU64JsonWriter& writer, const VessaU64JsonEncodedKey& method, uint64_t instId);
    VessaRequestWriter(VessaRequestWriter&& other) noexcept;
    ~VessaRequestWriter();

    void writeParam(const std::string& name, const VessaValue& value);
    void writeParam(const VessaU64JsonEncodedKey& key, const VessaValue& value);
    VessaU64JsonWriter::ObjectWriter& params() { return paramsWriter; }
    // Makes the message a request with that id instead of a notification.
    void setRequestId(uint64_t id);
    void close();
    bool isOpen() const { return writer != nullptr; }
    size_t headerIndex() const { return header; }

private:
    void start(uint64_t instId);
    void finishStart(uint64_t instId);

    VessaU64JsonWriter* writer;
    size_t header;
    VessaU64JsonWriter::ObjectWriter paramsWriter;
    bool isNotification = true;
};

} // namespace vessa
