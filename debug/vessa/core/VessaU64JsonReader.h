// Reads the 64-bit word encoding. It never reads at or past its end: running
// out is "Out of data.", and every other malformation has its own message.
// Object, request and response readers narrow the reader to their container
// while they are open, so nothing inside a container reaches past it.
#pragma once

#include "debug/vessa/core/VessaU64JsonWriter.h"
#include "debug/vessa/core/VessaValue.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vessa {

class VessaU64JsonReader
{
public:
    VessaU64JsonReader() {}
    VessaU64JsonReader(const uint64_t* data, size_t count) : cursor(data), last(data + count) {}
    explicit VessaU64JsonReader(const std::vector<uint64_t>& data) : VessaU64JsonReader(data.data(), data.size()) {}
    VessaU64JsonReader(const VessaU64JsonReader&) = default;
    VessaU64JsonReader& operator=(const VessaU64JsonReader&) = default;

    class ObjectReader
    {
    public:
        ObjectReader(VessaU64JsonReader* reader, uint64_t count, const uint64_t* containerEnd);
        ObjectReader(ObjectReader&& other) noexcept;
        ObjectReader& operator=(ObjectReader&& other) noexcept;
        ~ObjectReader() { close(); }

        uint64_t count() const { return memberCount; }
        bool findMember(const VessaU64JsonEncodedKey& key);
        bool findMemberByName(const std::string& name);
        // Members in order; false at the object's end.
        bool nextMember(std::string& name, VessaValue& value);

        void readMember(const VessaU64JsonEncodedKey& key, std::string& out);
        void readRequiredU64(const VessaU64JsonEncodedKey& key, uint64_t& out);
        void readRequiredS64(const VessaU64JsonEncodedKey& key, int64_t& out);
        void readRequiredBool(const VessaU64JsonEncodedKey& key, bool& out);
        void readRequiredValue(const VessaU64JsonEncodedKey& key, VessaValue& out);
        void readRequiredU64Array(const VessaU64JsonEncodedKey& key, std::vector<uint64_t>& out);
        void readRequiredObjectMap(const VessaU64JsonEncodedKey& key, std::map<std::string, VessaValue>& out);
        bool readOptionalU64(const VessaU64JsonEncodedKey& key, uint64_t& out);
        bool readOptionalS64(const VessaU64JsonEncodedKey& key, int64_t& out);
        bool readOptionalBool(const VessaU64JsonEncodedKey& key, bool& out);
        bool readOptionalString(const VessaU64JsonEncodedKey& key, std::string& out);
        bool readOptionalValue(const VessaU64JsonEncodedKey& key, VessaValue& out);
        bool readOptionalU64Array(const VessaU64JsonEncodedKey& key, std::vector<uint64_t>& out);
        bool readOptionalObjectMap(const VessaU64JsonEncodedKey& key, std::map<std::string, VessaValue>& out);

        // Moves the reader to the container's end and gives back its range.
        void close();

    private:
        template <class Read>
        bool readNamed(const VessaU64JsonEncodedKey& key, bool required, Read read);

        VessaU64JsonReader* reader;
        uint64_t memberCount;
        const uint64_t* first;
        const uint64_t* containerEnd;
        const uint64_t* outerEnd;
        uint64_t nextIndex = 0;
    };

    class RequestReader
    {
    public:
        RequestReader(RequestReader&& other) noexcept;
        ~RequestReader() { close(); }

        const std::string& method() const { return methodName; }
        ObjectReader& params() { return paramsReader; }
        bool isNotification() const { return notification; }
        const uint64_t* message() const { return start; }
        uint64_t requestId() const { return start[1]; }
        uint64_t targetInstId() const { return start[2]; }
        void close();

    private:
        friend class VessaU64JsonReader;
        RequestReader(VessaU64JsonReader* reader, const uint64_t* start, const uint64_t* messageEnd);

        VessaU64JsonReader* reader;
        const uint64_t* start;
        const uint64_t* messageEnd;
        const uint64_t* outerEnd;
        bool notification;
        std::string methodName;
        ObjectReader paramsReader;
    };

    class ResponseReader
    {
    public:
        uint64_t getRequestId() const { return idWord[0]; }
        uint64_t getTargetInstId() const { return idWord[1]; }
        int32_t getStatusCode() const { return int32_t(uint32_t(idWord[2])); }
        // The code and message of an error; true when data follows.
        bool getError(int32_t& code, std::string& message) const;
        VessaU64JsonReader getErrorData() const;
        VessaU64JsonReader getResult() const;
        const uint64_t* messageEnd() const { return end; }

    private:
        friend class VessaU64JsonReader;
        ResponseReader(const uint64_t* idWord, const uint64_t* end) : idWord(idWord), end(end) {}

        const uint64_t* idWord;
        const uint64_t* end;
    };

    // The length in words of the value that starts with word.
    static uint64_t valueSize(uint64_t word);
    uint64_t valueSize() const;
    VessaValue::Type peekType() const;
    static VessaValue::Type typeOf(uint64_t word);

    void skipValue();
    uint64_t readNumberU64();
    int64_t readS64();
    double readDouble();
    bool readBool();
    void readNull();
    std::string readString(bool asMemberName = false);
    void readU64Array(std::vector<uint64_t>& values);
    void readValue(VessaValue& value);
    ObjectReader openObject();
    ObjectReader openArray();
    RequestReader readRequest();
    ResponseReader readResponse();
    void init(const VessaValue& value);

    bool hasData() const { return cursor < last; }
    size_t remaining() const { return size_t(last - cursor); }
    const uint64_t* position() const { return cursor; }
    const uint64_t* end() const { return last; }
    void setPosition(const uint64_t* position) { cursor = position; }

private:
    ObjectReader openContainer(uint64_t tag, const char* expected, const char* exceeds, const char* malformed);
    void need(size_t words) const;

    const uint64_t* cursor = nullptr;
    const uint64_t* last = nullptr;
};

// Calls readElement once for each element of the array at the reader's
// position, the reader at the element.
template <class ReadElement>
void readArrayElements(VessaU64JsonReader& reader, ReadElement readElement)
{
    VessaU64JsonReader::ObjectReader list = reader.openArray();
    for (uint64_t i = 0; i < list.count() && reader.hasData(); ++i)
        readElement();
}

// Word 2 of a message: the instance the message is for.
uint64_t getTargetInstId(const uint64_t* message);
uint64_t getMessageId(const uint64_t* message);
inline uint64_t getMessageTargetInstId(const uint64_t* message) { return getTargetInstId(message); }

} // namespace vessa
