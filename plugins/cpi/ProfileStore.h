// The CPI definitions resolved into core performance profiles: one per CPU
// type that a file names, and a default profile. A profile answers the cycles
// of one opcode by a scan of sorted rules and a descent through the rules
// contained in the one that matches; all resolving of names, groups and
// precedence happens when the store is built.
#pragma once

#include "plugins/cpi/DefinitionSet.h"

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace CPIPerClass {

struct ClassRule
{
    ClassRule(uint32_t mask, uint32_t value, const Utils::ProhibitedPairs& pairs, double cpi, const std::string& name,
              uint32_t size)
        : mask(mask), value(value), pairs(pairs), cpi(cpi), name(name), size(size)
    {
    }

    bool matches(uint32_t opcode) const
    {
        if ((opcode & mask) != value)
            return false;
        for (const auto& pair : pairs)
            if ((opcode & pair.first) == pair.second)
                return false;
        return true;
    }

    uint32_t mask;
    uint32_t value;
    Utils::ProhibitedPairs pairs;
    double cpi;
    std::string name;
    std::vector<ClassRule> children;
    uint32_t size;
};

struct InstructionSetProfile
{
    std::vector<ClassRule> rules;
    double defaultCpi = 1.0;
};

struct CorePerformanceProfile
{
    InstructionSetProfile sets[4];
    std::string name;
};

class ProfileStore
{
public:
    ProfileStore();

    // Applies a finished definition set; a second call adds to what is there.
    bool Build(const DefinitionSet& set);
    // The named profile, or the default one.
    const CorePerformanceProfile& FindProfile(const std::string& cpuType) const;
    CorePerformanceProfile& GetOrCreateProfile(const std::string& cpuType);
    // The CPU type of the first mapping whose pattern matches, or false.
    bool MatchInstance(const std::string& instanceName, std::string& cpuType) const;
    static double LookupCpi(const CorePerformanceProfile& profile, uint32_t opcode, Utils::EnumInstructSet set);
    void Dump(std::ostream& out) const;

    const CorePerformanceProfile& defaultProfile() const { return defaultProfile_; }

private:
    class BuildLists;

    // The default profile, then every named one, as they exist now.
    std::vector<CorePerformanceProfile*> targets(const std::string& cpuType);
    bool applyAssignment(const DefinitionSet& set, const CpiAssignment& assignment, bool group, BuildLists& lists);
    bool checkSizes() const;
    bool checkUniqueness(const DefinitionSet& set, const BuildLists& lists) const;

    // Profiles never move, so that handlers may keep references to them.
    std::vector<std::unique_ptr<CorePerformanceProfile>> profiles_;
    CorePerformanceProfile defaultProfile_;
    std::vector<CpuMapping> mappings_;
};

// Whether a MapCpu pattern with "*" wildcards matches the whole name.
bool MatchPattern(const std::string& pattern, const std::string& name);

} // namespace CPIPerClass
