// Everything one CPI file defines: defaults, CPI assignments, instruction
// classes, groups, mix-ins, CPU types and instance mappings. Each add checks
// the definition against what is there and reports what it refuses on
// standard error; at the end of a file the set expands its mix-ins and checks
// itself for ambiguity.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace CPIPerClass {

namespace Utils {

enum EnumInstructSet : uint32_t
{
    Z32 = 0,
    Z64 = 1,
    Tolva = 2,
    Q2EE = 3,
    InvalidInstructSet = 4,
    AnyInstructSet = 5
};

// Reports an unknown name and gives InvalidInstructSet.
EnumInstructSet InstructSetFromName(const std::string& name);
// Throws std::runtime_error for a value outside the enumeration.
std::string InstructSetName(uint32_t value);
bool Compatible(EnumInstructSet a, EnumInstructSet b);
bool CompatibleCpu(const std::string& a, const std::string& b);

typedef std::vector<std::pair<uint32_t, uint32_t>> ProhibitedPairs;

// The size in bytes (2 or 4) of one opcode, and of the instructions of a class.
uint32_t GetInstructionSize(uint32_t opcode, EnumInstructSet instructionSet);
uint32_t GetInstructionSize(uint32_t mask, uint32_t value, const ProhibitedPairs& pairs,
                            const std::string& instructionSetName);

// Same pairs, in any order.
bool SamePairs(const ProhibitedPairs& a, const ProhibitedPairs& b);

} // namespace Utils

struct DefaultCpi
{
    Utils::EnumInstructSet instructionSet;
    std::string cpuType;
    double cpi;
};

struct CpiAssignment
{
    std::string name;
    Utils::EnumInstructSet instructionSet;
    std::string cpuType;
    double cpi;
};

struct InstructionClass
{
    std::string name;
    uint32_t mask;
    uint32_t value;
    Utils::ProhibitedPairs pairs;
    Utils::EnumInstructSet instructionSet;
    std::string cpuType;
    uint32_t size;
};

struct InstructionGroup
{
    std::string name;
    std::vector<std::string> members;
    std::vector<std::string> mixes;
    Utils::EnumInstructSet instructionSet;
    std::string cpuType;
};

struct MixIn
{
    std::string name;
    std::string suffix;
    uint32_t mask;
    uint32_t value;
};

struct CpuMapping
{
    std::string instanceName;
    std::string cpuType;
};

struct CpuType
{
    std::string name;
    std::vector<Utils::EnumInstructSet> instructionSets;
};

struct NameKey
{
    std::string name;
    Utils::EnumInstructSet instructionSet;
    std::string cpuType;
};

class DefinitionSet
{
public:
    bool AddDefault(const std::string& instructionSetName, const std::string& cpuType, double cpi);
    bool AddCpi(const std::string& name, const std::string& instructionSetName, const std::string& cpuType,
                double cpi);
    bool AddClass(const std::string& name, uint32_t mask, uint32_t value, const Utils::ProhibitedPairs& pairs,
                  const std::string& instructionSetName, const std::string& cpuType, uint32_t size);
    bool AddClassChecked(const InstructionClass& instructionClass);
    bool AddGroup(const std::string& name, const std::vector<std::string>& members,
                  const std::string& instructionSetName, const std::string& cpuType,
                  const std::vector<std::string>& mixes);
    bool AddGroupChecked(const InstructionGroup& group);
    bool AddMixIn(const std::string& name, uint32_t mask, uint32_t value, const std::string& suffix);
    bool AddCpuType(const std::string& name, const std::vector<std::string>& instructionSetNames);
    bool AddCpuMapping(const std::string& instanceName, const std::string& cpuType);
    bool IsKnownCpuType(const std::string& name) const;

    const InstructionClass* FindClass(const std::string& name, Utils::EnumInstructSet instructionSet,
                                      const std::string& cpuType) const;
    const InstructionGroup* FindGroup(const std::string& name, Utils::EnumInstructSet instructionSet,
                                      const std::string& cpuType) const;

    bool Merge(const DefinitionSet& other);
    bool ExpandMixes(const DefinitionSet* parentSet);
    // Sorts defaults and assignments from the least to the most specific.
    bool CheckAmbiguity();

    const std::vector<DefaultCpi>& defaults() const { return defaults_; }
    const std::vector<CpiAssignment>& assignments() const { return assignments_; }
    const std::vector<InstructionClass>& classes() const { return classes_; }
    const std::vector<InstructionGroup>& groups() const { return groups_; }
    const std::vector<MixIn>& mixIns() const { return mixIns_; }
    const std::vector<CpuMapping>& mappings() const { return mappings_; }
    const std::vector<CpuType>& cpuTypes() const { return cpuTypes_; }

private:
    bool nameTaken(const std::string& name, Utils::EnumInstructSet instructionSet, const std::string& cpuType) const;
    bool AddMixInChecked(const MixIn& mixIn);
    // chain: the groups being mixed, outermost first, to stop a group that contains itself.
    bool mixGroup(const InstructionGroup& group, const MixIn& mixIn, const DefinitionSet* parentSet,
                  std::vector<std::string>& chain);
    bool mixClass(const InstructionClass& instructionClass, const MixIn& mixIn);

    std::vector<DefaultCpi> defaults_;
    std::vector<CpiAssignment> assignments_;
    std::vector<InstructionClass> classes_;
    std::vector<InstructionGroup> groups_;
    std::vector<MixIn> mixIns_;
    std::vector<CpuMapping> mappings_;
    std::vector<CpuType> cpuTypes_;
    std::vector<NameKey> names_;
};

} // namespace CPIPerClass
