// Reads a CPI file, and every file it includes, into a definition set: one
// statement per line, every error reported on standard error in the form
// "ERROR [file, Line:n] ...". The first failing line ends the load.
#pragma once

#include "plugins/cpi/DefinitionSet.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

class CPIPerClassParser
{
public:
    // Larger files are refused, as is anything but a regular file.
    static constexpr uint64_t maxFileBytes = uint64_t(64) << 20;
    // The range of CPI values: smaller ones stop simulated time, larger ones
    // make it race past everything the software waits for.
    static constexpr double minCpi = 0.001;
    static constexpr double maxCpi = 1000000;

    CPIPerClassParser() = default;
    CPIPerClassParser(const CPIPerClassParser&) = delete;
    CPIPerClassParser& operator=(const CPIPerClassParser&) = delete;

    // 0 on success, -1 on failure. parentSet is the including file's set.
    int LoadFile(const std::string& path, const CPIPerClass::DefinitionSet* parentSet = nullptr);
    // The same for lines in memory; the list is emptied.
    int LoadLines(std::vector<std::string>& lines, const CPIPerClass::DefinitionSet* parentSet = nullptr);
    // The end-of-input steps alone: mix-in expansion and the ambiguity check.
    int FinishLoad(const CPIPerClass::DefinitionSet* parentSet = nullptr);
    bool ParseLine(std::string line, unsigned lineNumber);
    // The number of attributes, or -1 after a reported syntax error.
    int CountAttributes(const std::string& text, unsigned lineNumber);
    bool GetStringListAttribute(const std::string& text, const std::string& name, std::vector<std::string>& list);

    const CPIPerClass::DefinitionSet& definitions() const { return definitions_; }

private:
    void fileMessage(const std::string& text) const;
    void lineMessage(unsigned lineNumber, const std::string& text) const;
    void quotingMessage(unsigned lineNumber, const std::string& line, const std::string& text) const;

    // The name property of a statement, its characters checked when
    // invalidName is given; false after reporting why not.
    bool namedStatement(const std::string& line, unsigned lineNumber, size_t afterKeyword, const char* invalidName,
                        const char* missingName, std::string& name, std::string& attributes) const;
    // An attribute that must be there; "Missing <attribute> attribute" when not.
    bool requireString(const std::string& attributes, const char* attribute, unsigned lineNumber,
                       std::string& value) const;
    // A number that does not fit in 32 bits is reported as such.
    bool requireNumber(const std::string& attributes, const char* attribute, unsigned lineNumber,
                       uint32_t& value) const;
    void tooLarge(unsigned lineNumber, const char* attribute) const;

    bool parseCpi(const std::string& line, unsigned lineNumber, bool withName, size_t afterKeyword);
    bool parseClass(const std::string& line, unsigned lineNumber, size_t afterKeyword);
    bool parseGroup(const std::string& line, unsigned lineNumber, size_t afterKeyword);
    bool parseMixIn(const std::string& line, unsigned lineNumber, size_t afterKeyword);
    bool parseCpuType(const std::string& line, unsigned lineNumber, size_t afterKeyword);
    bool parseMapCpu(const std::string& line, unsigned lineNumber, size_t afterKeyword);
    bool parseInclude(const std::string& line, unsigned lineNumber, size_t afterKeyword);

    std::string fileName_;
    CPIPerClass::DefinitionSet definitions_;
    // The files being read (device and inode), shared by the parsers of one
    // Include chain, so that an Include cycle ends.
    std::set<std::pair<uint64_t, uint64_t>> ownReading_;
    std::set<std::pair<uint64_t, uint64_t>>* reading_ = &ownReading_;
    std::string line_;
};
