// Everything one CPI file defines: defaults, CPI assignments, instruction
// classes, groups, mix-ins, CPU types and instance mappings. Each add checks
// the definition against what is there and reports what it refuses on
// standard error; at the end of a file the set expands its mix-ins and checks
// itself for ambiguity.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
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
    // Groups nest at most this deep below the outermost.
    static constexpr unsigned kDeepestGroup = 64;

    bool AddDefault(const std::string& instructionSetName, const std::string& cpuType, double cpi);
    bool AddCpi(const std::string& name, const std::string& instructionSetName, const std::string& cpuType,
                double cpi);
    bool AddClass(const std::string& name, uint32_t mask, uint32_t value, const Utils::ProhibitedPairs& pairs,
                  const std::string& instructionSetName, const std::string& cpuType, uint32_t size);
    bool AddClassChecked(InstructionClass instructionClass);
    bool AddGroup(const std::string& name, const std::vector<std::string>& members,
                  const std::string& instructionSetName, const std::string& cpuType,
                  const std::vector<std::string>& mixes);
    bool AddGroupChecked(InstructionGroup group);
    bool AddMixIn(const std::string& name, uint32_t mask, uint32_t value, const std::string& suffix);
    bool AddCpuType(const std::string& name, const std::vector<std::string>& instructionSetNames);
    bool AddCpuMapping(const std::string& instanceName, const std::string& cpuType);
    bool IsKnownCpuType(const std::string& name) const;
    bool empty() const;

    const InstructionClass* FindClass(const std::string& name, Utils::EnumInstructSet instructionSet,
                                      const std::string& cpuType) const;
    const InstructionGroup* FindGroup(const std::string& name, Utils::EnumInstructSet instructionSet,
                                      const std::string& cpuType) const;

    // Adds the other set's definitions after this one's; the other set is
    // left without them. The smaller set's definitions are the ones moved,
    // so that a chain of included files is read in linear time.
    bool Merge(DefinitionSet&& other);
    bool ExpandMixes(const DefinitionSet* parentSet);
    // Sorts defaults and assignments from the least to the most specific.
    bool CheckAmbiguity();

    const std::deque<DefaultCpi>& defaults() const { return defaults_; }
    const std::deque<CpiAssignment>& assignments() const { return assignments_; }
    const std::deque<InstructionClass>& classes() const { return classes_; }
    const std::deque<InstructionGroup>& groups() const { return groups_; }
    const std::deque<MixIn>& mixIns() const { return mixIns_; }
    const std::deque<CpuMapping>& mappings() const { return mappings_; }
    const std::deque<CpuType>& cpuTypes() const { return cpuTypes_; }

private:
    bool nameTaken(const std::string& name, Utils::EnumInstructSet instructionSet, const std::string& cpuType) const;
    void addName(const std::string& name, Utils::EnumInstructSet instructionSet, const std::string& cpuType);
    void addCpuType(const CpuType& type);
    size_t size() const;
    // Whether a definition of this set would be refused next to one of the other.
    bool conflictsWith(const DefinitionSet& other) const;
    // Puts this set's definitions in front of the other's.
    void prependTo(DefinitionSet& other);
    bool AddMixInChecked(const MixIn& mixIn);
    // chain: the groups being mixed, outermost first, to stop a group that contains itself.
    bool mixGroup(const InstructionGroup& group, const MixIn& mixIn, const DefinitionSet* parentSet,
                  std::vector<std::string>& chain);
    bool mixClass(const InstructionClass& instructionClass, const MixIn& mixIn);

    // Deques, so that definitions keep their place in memory as others join
    // at either end.
    std::deque<DefaultCpi> defaults_;
    std::deque<CpiAssignment> assignments_;
    std::deque<InstructionClass> classes_;
    std::deque<InstructionGroup> groups_;
    std::deque<MixIn> mixIns_;
    std::deque<CpuMapping> mappings_;
    std::deque<CpuType> cpuTypes_;
    // Indexes by name and encoding, each list in the order of the set, so
    // that a definition is checked and found without a walk through all.
    std::unordered_map<std::string, std::vector<NameKey>> names_;
    std::unordered_map<std::string, std::vector<const InstructionClass*>> classesByName_;
    std::unordered_map<std::string, std::vector<const InstructionGroup*>> groupsByName_;
    std::map<std::pair<uint32_t, uint32_t>, std::vector<const InstructionClass*>> classesByEncoding_;
    std::unordered_set<std::string> cpuTypeNames_;
};

} // namespace CPIPerClass
