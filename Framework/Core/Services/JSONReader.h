// Recursive-descent JSON parser over an abstract character source. Syntax
// errors are a false result; the source keeps the diagnostics.
#pragma once

#include <cstdint>
#include <istream>
#include <sstream>
#include <string>

namespace kq {

class JSONValue;

class JSONReader
{
public:
    virtual ~JSONReader() {}

    // Reads one value into value; on failure value becomes null. Without
    // allowTrailing, anything but whitespace after the value fails the parse.
    bool parse(JSONValue& value, bool allowTrailing);

    // A parse that meets more values than this (containers and their
    // members all count) fails there, before it has built them all.
    void limitValues(uint64_t most) { mostValues_ = most; }
    bool exceededValues() const { return valuesSeen_ > mostValues_; }

    // An object that names a member twice fails the parse, where it would
    // otherwise keep the last value; the name is kept.
    void refuseRepeatedNames() { refuseRepeatedNames_ = true; }
    const std::string& repeatedName() const { return repeatedName_; }

protected:
    virtual char peek() = 0;
    virtual void advance() = 0;
    virtual char get();
    virtual bool eof() = 0;
    virtual void error(const char* message) = 0;
    virtual bool parsePair(std::string& key, JSONValue& value);
    virtual bool parseString(std::string& text);

    enum class StringChar { Char, None, Invalid };

    bool parseValue(JSONValue& value);
    // An object or an array: the opening character, the contents, the closing one.
    bool parseContainer(JSONValue& value, char open, char close, bool (JSONReader::*parseContents)(JSONValue&));
    bool parseObject(JSONValue& value);
    bool parseMembers(JSONValue& value);
    bool parseArray(JSONValue& value);
    bool parseElements(JSONValue& value);
    bool parseNumber(JSONValue& value);
    bool parseHexNumber(JSONValue& value);
    StringChar readStringChar(char& c);
    void skipWhitespace();

    bool nextIs(char c);
    bool nextIsOneOf(const char* set);
    bool nextIsDigit();
    bool nextIsHexDigit();
    bool acceptWord(const char* rest);
    void appendDigits(std::string& text);

private:
    // Nesting bound, so that hostile input cannot exhaust the stack.
    static const unsigned kMaxDepth = 512;
    unsigned depth_ = 0;
    uint64_t mostValues_ = ~uint64_t(0);
    uint64_t valuesSeen_ = 0;
    bool refuseRepeatedNames_ = false;
    std::string repeatedName_;
};

// A reader over an input stream, counting lines and columns from 0 for its
// diagnostics.
class JSONStreamReader : public JSONReader
{
public:
    explicit JSONStreamReader(std::istream& in) : in_(in) {}

    // The diagnostics recorded so far, one "Error: ..." entry per message.
    std::string messages() const { return messages_.str(); }

protected:
    char peek() override;
    void advance() override;
    char get() override;
    bool eof() override;
    void error(const char* message) override;

private:
    std::istream& in_;
    uint32_t line_ = 0;
    uint32_t column_ = 0;
    std::ostringstream messages_;
};

} // namespace kq
