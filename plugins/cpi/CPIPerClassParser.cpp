#include "plugins/cpi/CPIPerClassParser.h"

#include "plugins/cpi/CpiReports.h"

#include "Framework/Core/Support/EnvironmentVariables.h"
#include "Framework/Core/Support/InputFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

using namespace CPIPerClass;

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

size_t skipBlanks(const std::string& text, size_t at)
{
    while (at < text.size() && isBlank(text[at]))
        ++at;
    return at;
}

// The end of a bare token: the next space, tab or "=".
size_t bareEnd(const std::string& text, size_t at)
{
    while (at < text.size() && !isBlank(text[at]) && text[at] != '=')
        ++at;
    return at;
}

bool validName(const std::string& name)
{
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

// Where the value of the attribute called name begins (its first non-blank
// character after the "="), searching from `from`; npos when absent. The
// attribute's name starts at a blank or the text's start and only blanks
// stand between it and the "=".
size_t findValue(const std::string& text, const std::string& name, size_t from, size_t* namePosition = nullptr)
{
    for (size_t at = text.find(name, from); at != std::string::npos; at = text.find(name, at + 1)) {
        if (at > 0 && !isBlank(text[at - 1]))
            continue;
        size_t equals = skipBlanks(text, at + name.size());
        if (equals >= text.size() || text[equals] != '=')
            continue;
        if (namePosition)
            *namePosition = at;
        return skipBlanks(text, equals + 1);
    }
    return std::string::npos;
}

// A quoted token whole, quotation marks included, or a bare token.
bool stringValue(const std::string& text, const std::string& name, std::string& value, size_t from = 0,
                 size_t* namePosition = nullptr)
{
    size_t start = findValue(text, name, from, namePosition);
    if (start == std::string::npos || start >= text.size())
        return false;
    if (text[start] == '"') {
        size_t close = text.find('"', start + 1);
        if (close == std::string::npos)
            return false;
        value = text.substr(start, close + 1 - start);
        return true;
    }
    size_t end = bareEnd(text, start);
    if (end == start)
        return false;
    value = text.substr(start, end - start);
    return true;
}

// A run of zeros, perhaps signed, perhaps with a lower-case "0x" prefix.
bool wellFormedZero(const std::string& token)
{
    if (token.empty())
        return false;
    size_t first = (token[0] == '+' || token[0] == '-') ? 1 : 0;
    bool prefixSeen = false;
    for (size_t i = first; i < token.size(); ++i) {
        if (token[i] == '0')
            continue;
        if (token[i] == 'x' && i == first + 1 && !prefixSeen) {
            prefixSeen = true;
            continue;
        }
        return false;
    }
    return true;
}

// The token as a 32-bit strtoul with base 0 reads it: a sign negating modulo
// 2^32, stopping at the first character that does not fit. False for a
// magnitude that needs more than 32 bits.
bool toUnsigned32(const std::string& token, uint32_t& value)
{
    const char* text = token.c_str();
    while (*text == ' ' || *text == '\t')
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') {
        negative = *text == '-';
        ++text;
    }
    value = 0;
    if (*text == '+' || *text == '-')
        return true;
    errno = 0;
    unsigned long long magnitude = std::strtoull(text, nullptr, 0);
    if (errno == ERANGE || magnitude > UINT32_MAX)
        return false;
    value = negative ? static_cast<uint32_t>(0u - static_cast<uint32_t>(magnitude)) : static_cast<uint32_t>(magnitude);
    return true;
}

enum class Number
{
    Missing,
    Accepted,
    TooLarge
};

// A number attribute: missing when absent or when it reads as a zero that is
// not written as one.
Number numberValue(const std::string& text, const std::string& name, uint32_t& value, size_t from = 0,
                   size_t* namePosition = nullptr)
{
    std::string token;
    if (!stringValue(text, name, token, from, namePosition))
        return Number::Missing;
    if (!toUnsigned32(token, value))
        return Number::TooLarge;
    return value != 0 || wellFormedZero(token) ? Number::Accepted : Number::Missing;
}

// The name property: the run of non-blanks after the keyword, which a blank
// must follow; attributes receives the rest of the line from that blank on.
bool nameProperty(const std::string& line, size_t afterKeyword, std::string& name, std::string& attributes)
{
    size_t start = skipBlanks(line, afterKeyword);
    size_t end = start;
    while (end < line.size() && !isBlank(line[end]))
        ++end;
    if (end == start || end >= line.size())
        return false;
    name = line.substr(start, end - start);
    attributes = line.substr(end);
    return true;
}

const char* const missingClassName = "Missing Instruction Class Name property";

} // namespace

void CPIPerClass::reportLine(const std::string& text)
{
    // Whole, so that a line of the file that holds a NUL is quoted as it is.
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

void CPIPerClassParser::fileMessage(const std::string& text) const
{
    reportLine("ERROR [" + fileName_ + "] " + text);
}

void CPIPerClassParser::lineMessage(unsigned lineNumber, const std::string& text) const
{
    reportLine("ERROR [" + fileName_ + ", Line:" + std::to_string(lineNumber) + "] " + text);
}

void CPIPerClassParser::quotingMessage(unsigned lineNumber, const std::string& line, const std::string& text) const
{
    reportLine("ERROR [" + fileName_ + ", Line:" + std::to_string(lineNumber) + "] \"" + line + "\" " + text);
}

bool CPIPerClassParser::namedStatement(const std::string& line, unsigned lineNumber, size_t afterKeyword,
                                       const char* invalidName, const char* missingName, std::string& name,
                                       std::string& attributes) const
{
    bool named = nameProperty(line, afterKeyword, name, attributes);
    if (invalidName && !validName(name)) {
        lineMessage(lineNumber, invalidName);
        return false;
    }
    if (!named)
        lineMessage(lineNumber, missingName);
    return named;
}

bool CPIPerClassParser::requireString(const std::string& attributes, const char* attribute, unsigned lineNumber,
                                      std::string& value) const
{
    if (stringValue(attributes, attribute, value))
        return true;
    lineMessage(lineNumber, std::string("Missing ") + attribute + " attribute");
    return false;
}

bool CPIPerClassParser::requireNumber(const std::string& attributes, const char* attribute, unsigned lineNumber,
                                      uint32_t& value) const
{
    switch (numberValue(attributes, attribute, value)) {
    case Number::Accepted: return true;
    case Number::TooLarge: tooLarge(lineNumber, attribute); return false;
    case Number::Missing: break;
    }
    lineMessage(lineNumber, std::string("Missing ") + attribute + " attribute");
    return false;
}

void CPIPerClassParser::tooLarge(unsigned lineNumber, const char* attribute) const
{
    lineMessage(lineNumber, std::string(attribute) + " value does not fit in 32 bits");
}

int CPIPerClassParser::LoadFile(const std::string& path, const DefinitionSet* parentSet)
{
    fileName_ = path;
    std::string text;
    {
        kq::InputFile file(path, maxFileBytes);
        if (!file.problem().empty()) {
            fileMessage(file.problem() == "cannot be opened" ? "File could not be opened"
                                                               : "File could not be opened: it " + file.problem());
            return -1;
        }
        if (!file.readAll(text)) {
            fileMessage("File could not be read");
            return -1;
        }
    }
    // Read while it is being read, a file would include itself for ever.
    struct stat status;
    std::pair<uint64_t, uint64_t> identity(0, 0);
    if (stat(path.c_str(), &status) == 0)
        identity = {uint64_t(status.st_dev), uint64_t(status.st_ino)};
    reading_->insert(identity);
    int result = 0;
    unsigned lineNumber = 1;
    for (size_t start = 0; start < text.size() && result == 0; ++lineNumber) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        if (!ParseLine(text.substr(start, end - start), lineNumber)) {
            quotingMessage(lineNumber, line_, "Line Contains Errors");
            result = -1;
        }
        start = end + 1;
    }
    reading_->erase(identity);
    return result == 0 ? FinishLoad(parentSet) : result;
}

int CPIPerClassParser::LoadLines(std::vector<std::string>& lines, const DefinitionSet* parentSet)
{
    std::vector<std::string> taken;
    taken.swap(lines);
    for (size_t i = 0; i < taken.size(); ++i)
        if (!ParseLine(taken[i], unsigned(i + 1))) {
            quotingMessage(unsigned(i + 1), line_, "Line Contains Errors");
            return -1;
        }
    return FinishLoad(parentSet);
}

int CPIPerClassParser::FinishLoad(const DefinitionSet* parentSet)
{
    if (!definitions_.ExpandMixes(parentSet))
        return -1;
    if (!definitions_.CheckAmbiguity()) {
        reportLine("Failed to sort or deal with ambiguity");
        return -1;
    }
    return 0;
}

bool CPIPerClassParser::ParseLine(std::string line, unsigned lineNumber)
{
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    line_ = line;
    size_t first = skipBlanks(line, 0);
    if (first >= line.size() || line[first] == '#')
        return true;

    enum Statement { DefineCpi, DefineClass, DefineGroup, MapCpu, DefineCpuType, Defaults, Include, DefineMixIn };
    static const std::pair<const char*, Statement> keywords[] = {
        {"DefineCpi", DefineCpi},         {"DefineClass", DefineClass}, {"DefineGroup", DefineGroup},
        {"MapCpu", MapCpu},               {"DefineCpuType", DefineCpuType}, {"Defaults", Defaults},
        {"Include", Include},             {"DefineMixIn", DefineMixIn}};
    for (const auto& keyword : keywords) {
        size_t at = line.find(keyword.first);
        if (at == std::string::npos || skipBlanks(line, 0) < at)
            continue;
        size_t after = at + std::string(keyword.first).size();
        switch (keyword.second) {
        case DefineCpi: return parseCpi(line, lineNumber, true, after);
        case Defaults: return parseCpi(line, lineNumber, false, after);
        case DefineClass: return parseClass(line, lineNumber, after);
        case DefineGroup: return parseGroup(line, lineNumber, after);
        case MapCpu: return parseMapCpu(line, lineNumber, after);
        case DefineCpuType: return parseCpuType(line, lineNumber, after);
        case Include: return parseInclude(line, lineNumber, after);
        case DefineMixIn: return parseMixIn(line, lineNumber, after);
        }
    }
    return false;
}

int CPIPerClassParser::CountAttributes(const std::string& text, unsigned lineNumber)
{
    enum State { Name, Equals, Value } state = Name;
    int count = 0;
    size_t at = 0;
    while ((at = skipBlanks(text, at)) < text.size()) {
        char c = text[at];
        switch (state) {
        case Name:
            if (c == '=') {
                lineMessage(lineNumber, "Syntax Error: '=' missing Left Hand Side");
                return -1;
            }
            if (c == '"') {
                size_t close = text.find('"', at + 1);
                if (close == std::string::npos) {
                    lineMessage(lineNumber, "Contains un-matched '\"'");
                    return -1;
                }
                at = close + 1;
            } else {
                at = bareEnd(text, at);
            }
            ++count;
            state = Equals;
            break;
        case Equals:
            if (c != '=') {
                lineMessage(lineNumber, "Syntax Error: Unexpected token");
                return -1;
            }
            ++at;
            state = Value;
            break;
        case Value: {
            size_t end;
            if (c == '"') {
                size_t close = text.find('"', at + 1);
                if (close == std::string::npos) {
                    lineMessage(lineNumber, "Contians un-matched '\"'");
                    return -1;
                }
                end = close + 1;
            } else {
                end = bareEnd(text, at + 1);
            }
            size_t next = skipBlanks(text, end);
            bool more = text[end - 1] == ',' || (next < text.size() && text[next] == ',');
            state = more ? Value : Name;
            at = end;
            break;
        }
        }
    }
    return count;
}

bool CPIPerClassParser::GetStringListAttribute(const std::string& text, const std::string& name,
                                               std::vector<std::string>& list)
{
    if (!list.empty()) {
        fileMessage("Internal Error: CPIPerClassParser::GetStringListAttribute");
        list.clear();
    }
    size_t at = findValue(text, name, 1);
    if (at == std::string::npos || at >= text.size())
        return false;
    for (;;) {
        size_t end;
        if (text[at] == '"') {
            size_t close = text.find('"', at + 1);
            if (close == std::string::npos)
                break;
            end = close + 1;
        } else {
            end = at;
            while (end < text.size() && !isBlank(text[end]) && text[end] != ',')
                ++end;
            if (end == at)
                break;
        }
        list.push_back(text.substr(at, end - at));
        size_t next = skipBlanks(text, end);
        if (next >= text.size() || text[next] != ',')
            return true;
        at = skipBlanks(text, next + 1);
        if (at >= text.size())
            break;
    }
    fileMessage("Ill Formed Comma-separated list");
    list.clear();
    return false;
}

bool CPIPerClassParser::parseCpi(const std::string& line, unsigned lineNumber, bool withName, size_t afterKeyword)
{
    std::string name;
    std::string attributes;
    if (!withName)
        attributes = line.substr(afterKeyword);
    else if (!namedStatement(line, lineNumber, afterKeyword, nullptr, missingClassName, name, attributes))
        return false;
    int count = CountAttributes(attributes, lineNumber);
    if (count != 2 && count != 3) {
        quotingMessage(lineNumber, line, "Should have attributes ISet and Cpi with optional attribute CpuType.");
        return false;
    }
    std::string instructionSet;
    std::string cpiText;
    if (!requireString(attributes, "ISet", lineNumber, instructionSet) ||
        !requireString(attributes, "Cpi", lineNumber, cpiText))
        return false;
    double cpi = std::strtod(cpiText.c_str(), nullptr);
    if (!(cpi > 0)) {
        quotingMessage(lineNumber, line, "Cpi needs to be a positive non-zero number");
        return false;
    }
    if (!(cpi >= minCpi && cpi <= maxCpi)) {
        quotingMessage(lineNumber, line, "Cpi needs to be a number from 0.001 to 1000000");
        return false;
    }
    std::string cpuType = "*";
    if (!stringValue(attributes, "CpuType", cpuType) && count == 3) {
        quotingMessage(lineNumber, line, "Unknown attribute present. Accepts ISet, Cpi and CpuType");
        return false;
    }
    return withName ? definitions_.AddCpi(name, instructionSet, cpuType, cpi)
                    : definitions_.AddDefault(instructionSet, cpuType, cpi);
}

bool CPIPerClassParser::parseClass(const std::string& line, unsigned lineNumber, size_t afterKeyword)
{
    std::string name;
    std::string attributes;
    if (!namedStatement(line, lineNumber, afterKeyword,
                        "Invalid Instruction class name. Alphanumerical values only with '_ 'and '-' characters.",
                        missingClassName, name, attributes))
        return false;
    int count = CountAttributes(attributes, lineNumber);
    uint32_t mask = 0;
    uint32_t value = 0;
    std::string instructionSet;
    if (!requireNumber(attributes, "Mask", lineNumber, mask) || !requireNumber(attributes, "Value", lineNumber, value) ||
        !requireString(attributes, "ISet", lineNumber, instructionSet))
        return false;
    std::string cpuType = "*";
    int expected = stringValue(attributes, "CpuType", cpuType) ? 4 : 3;
    Utils::ProhibitedPairs pairs;
    size_t maskFrom = 0;
    size_t valueFrom = 0;
    for (;;) {
        uint32_t prohibitedMask = 0;
        uint32_t prohibitedValue = 0;
        size_t maskAt = 0;
        size_t valueAt = 0;
        Number maskNumber = numberValue(attributes, "ProhibitedMask", prohibitedMask, maskFrom, &maskAt);
        Number valueNumber = numberValue(attributes, "ProhibitedValue", prohibitedValue, valueFrom, &valueAt);
        for (auto number : {std::make_pair(maskNumber, "ProhibitedMask"), std::make_pair(valueNumber, "ProhibitedValue")})
            if (number.first == Number::TooLarge) {
                tooLarge(lineNumber, number.second);
                return false;
            }
        bool maskFound = maskNumber == Number::Accepted;
        bool valueFound = valueNumber == Number::Accepted;
        expected += int(maskFound) + int(valueFound);
        if (!maskFound && !valueFound)
            break;
        if (maskFound != valueFound) {
            quotingMessage(lineNumber, line,
                           "ProhibitedMask and ProhibitedValue attributes must be present as matched pairs if either "
                           "are present.");
            return false;
        }
        pairs.emplace_back(prohibitedMask, prohibitedValue);
        maskFrom = maskAt + 1;
        valueFrom = valueAt + 1;
    }
    if (count != expected) {
        quotingMessage(lineNumber, line,
                       "Unknown attribute present. Accepts Mask, Value, ISet and optionally CpuType, ProhibitedMask "
                       "and ProhibitedValue");
        return false;
    }
    uint32_t size = Utils::GetInstructionSize(mask, value, pairs, instructionSet);
    return definitions_.AddClass(name, mask, value, pairs, instructionSet, cpuType, size);
}

bool CPIPerClassParser::parseGroup(const std::string& line, unsigned lineNumber, size_t afterKeyword)
{
    std::string name;
    std::string attributes;
    if (!namedStatement(line, lineNumber, afterKeyword,
                        "Invalid Instruction group name. Alphanumerical values only with '_ 'and '-' characters.",
                        "Missing Instruction Class Group property", name, attributes))
        return false;
    int count = CountAttributes(attributes, lineNumber);
    if (count < 2 || count > 4) {
        quotingMessage(lineNumber, line, "Should have attributes ISet and Classes with optional attributes CpuType and Mix");
        return false;
    }
    std::string instructionSet;
    if (!requireString(attributes, "ISet", lineNumber, instructionSet))
        return false;
    std::vector<std::string> classes;
    if (!GetStringListAttribute(attributes, "Classes", classes)) {
        lineMessage(lineNumber, "Missing Classes attribute");
        return false;
    }
    std::string cpuType = "*";
    bool cpuTypeFound = stringValue(attributes, "CpuType", cpuType);
    std::vector<std::string> mixes;
    bool mixFound = GetStringListAttribute(attributes, "Mix", mixes);
    if (count != 2 + int(cpuTypeFound) + int(mixFound)) {
        quotingMessage(lineNumber, line,
                       "Unknown attribute present. Accepts ISet and Classes and optionally CpuType and Mix.");
        return false;
    }
    return definitions_.AddGroup(name, classes, instructionSet, cpuType, mixes);
}

bool CPIPerClassParser::parseMixIn(const std::string& line, unsigned lineNumber, size_t afterKeyword)
{
    std::string name;
    std::string attributes;
    if (!namedStatement(line, lineNumber, afterKeyword,
                        "Invalid Mix-In name. Alphanumerical values only with '_ 'and '-' characters.",
                        "Missing Mix In Class Name property", name, attributes))
        return false;
    if (CountAttributes(attributes, lineNumber) != 3) {
        quotingMessage(lineNumber, line, "Should have attributes Mask, Value and Suffix");
        return false;
    }
    std::string suffix;
    if (!requireString(attributes, "Suffix", lineNumber, suffix))
        return false;
    if (!validName(suffix)) {
        lineMessage(lineNumber, "Invalid Mix-In Suffix. Alphanumerical values only with '_ 'and '-' characters.");
        return false;
    }
    uint32_t mask = 0;
    uint32_t value = 0;
    if (!requireNumber(attributes, "Mask", lineNumber, mask) || !requireNumber(attributes, "Value", lineNumber, value))
        return false;
    return definitions_.AddMixIn(name, mask, value, suffix);
}

bool CPIPerClassParser::parseCpuType(const std::string& line, unsigned lineNumber, size_t afterKeyword)
{
    std::string name;
    std::string attributes;
    if (!namedStatement(line, lineNumber, afterKeyword, nullptr, "Missing CPU Type Name property", name, attributes))
        return false;
    if (CountAttributes(attributes, lineNumber) != 1) {
        quotingMessage(lineNumber, line, "Should have attribute ISets");
        return false;
    }
    std::vector<std::string> instructionSets;
    if (!GetStringListAttribute(attributes, "ISets", instructionSets)) {
        lineMessage(lineNumber, "Missing ISets attribute");
        return false;
    }
    return definitions_.AddCpuType(name, instructionSets);
}

bool CPIPerClassParser::parseMapCpu(const std::string& line, unsigned lineNumber, size_t afterKeyword)
{
    std::string name;
    std::string attributes;
    if (!namedStatement(line, lineNumber, afterKeyword, nullptr, "Missing CPU Instance Name property", name,
                        attributes))
        return false;
    if (CountAttributes(attributes, lineNumber) != 1) {
        quotingMessage(lineNumber, line, "Should have attribute ToCpuType");
        return false;
    }
    std::string cpuType;
    if (!requireString(attributes, "ToCpuType", lineNumber, cpuType))
        return false;
    return definitions_.AddCpuMapping(name, cpuType);
}

bool CPIPerClassParser::parseInclude(const std::string& line, unsigned lineNumber, size_t afterKeyword)
{
    std::string attributes = line.substr(afterKeyword);
    if (CountAttributes(attributes, lineNumber) != 1) {
        quotingMessage(lineNumber, line, "Should have a single attribute FilePath");
        return false;
    }
    std::string path;
    if (!requireString(attributes, "FilePath", lineNumber, path))
        return false;

    std::vector<std::string> candidates{path};
    // The including file's directory: the current one for a name without any.
    size_t separator = fileName_.find_last_of("/\\");
    candidates.push_back((separator == std::string::npos ? std::string(".") : fileName_.substr(0, separator)) + "/" +
                         path);
    std::string home;
    bool homeSet = BKEnvironmentVariables::try_get_env("DOZER_HOME", home);
    if (homeSet)
        candidates.push_back(home + "/" + path);
    std::string found;
    for (const std::string& candidate : candidates)
        if (kq::InputFile(candidate, maxFileBytes).problem() != "cannot be opened") {
            found = candidate;
            break;
        }
    if (found.empty()) {
        std::string text = "The File \"" + path + "\" included in \"" + fileName_ + "\" could not be read.\n";
        for (const std::string& candidate : candidates)
            text += "\tINFO: Tried to read \"" + candidate + "\"\n";
        lineMessage(lineNumber, text);
        if (home.empty())
            lineMessage(lineNumber, "DOZER_HOME enviroment variable not defined. Is the Include file path relative to it?");
        return false;
    }

    struct stat status;
    if (stat(found.c_str(), &status) == 0 && reading_->count({uint64_t(status.st_dev), uint64_t(status.st_ino)})) {
        lineMessage(lineNumber, "The File \"" + path + "\" included in \"" + fileName_ +
                                    "\" could not be read: it is already being read (an Include cycle).");
        return false;
    }

    std::unique_ptr<CPIPerClassParser> nested(new CPIPerClassParser);
    nested->reading_ = reading_;
    if (nested->LoadFile(found, &definitions_) != 0)
        return false;
    return definitions_.Merge(std::move(nested->definitions_));
}
