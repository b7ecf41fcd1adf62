// Writes JSON values as text, compact or indented.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace kq {

class JSONValue;

class JSONStreamWriter
{
public:
    JSONStreamWriter(bool hexIntegers, bool pretty);

    // Writes the value and everything in it, with no line break after it.
    // Nested values go through this operation, so a derived writer's rules
    // apply at every depth.
    virtual void write(std::ostream& out, const JSONValue& value);
    virtual ~JSONStreamWriter() {}

protected:
    // A line feed and four spaces per indentation level; nothing when compact.
    void newlineIndent(std::ostream& out);
    void writeString(std::ostream& out, const std::string& text);

    bool pretty_;
    uint32_t indentation_ = 0;
    bool hexIntegers_;
    std::string separator_;
};

// The writer of checkpoint streams: indented, and in every object "component"
// first, "version" second and the other members in key order.
class JSONCheckpointWriter : public JSONStreamWriter
{
public:
    JSONCheckpointWriter() : JSONStreamWriter(false, true) {}

    void write(std::ostream& out, const JSONValue& value) override;
};

} // namespace kq
