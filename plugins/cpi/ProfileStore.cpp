#include "plugins/cpi/ProfileStore.h"

#include "plugins/cpi/CpiReports.h"
#include "plugins/cpi/RuleList.h"

#include <algorithm>
#include <array>
#include <map>
#include <cstdio>
#include <iomanip>

namespace CPIPerClass {

namespace {

using Utils::AnyInstructSet;
using Utils::EnumInstructSet;

void sortRules(std::vector<ClassRule>& list)
{
    std::sort(list.begin(), list.end(), [](const ClassRule& a, const ClassRule& b) {
        if (a.mask != b.mask)
            return a.mask < b.mask;
        if (a.value != b.value)
            return a.value < b.value;
        return std::lexicographical_compare(a.pairs.begin(), a.pairs.end(), b.pairs.begin(), b.pairs.end());
    });
    for (ClassRule& rule : list)
        sortRules(rule.children);
}

std::vector<unsigned> setsOf(EnumInstructSet instructionSet)
{
    if (instructionSet == AnyInstructSet)
        return {0, 1, 2, 3};
    return {unsigned(instructionSet)};
}

void setDefault(CorePerformanceProfile& profile, EnumInstructSet instructionSet, double cpi)
{
    for (unsigned set : setsOf(instructionSet))
        profile.sets[set].defaultCpi = cpi;
}

// The groups listed whole so far, with the levels of groups below each: a
// group met again adds only classes already listed, so it is gone through
// again only where it now reaches too deep, for the error it then meets.
// Groups that share members would otherwise be gone through once per path,
// twice as often with every level.
using ListedGroups = std::map<const InstructionGroup*, unsigned>;

bool expandGroup(const DefinitionSet& set, const InstructionGroup& group, EnumInstructSet instructionSet,
                 const std::string& cpuType, std::vector<std::string>& chain, unsigned depth,
                 std::vector<std::string>& classes, ListedGroups& listed)
{
    if (depth > DefinitionSet::kDeepestGroup) {
        std::string text = "ERROR: Aparently endless group indirection detected: ";
        for (size_t i = 0; i < chain.size(); ++i)
            text += (i ? " contains " : "") + chain[i];
        reportLine(text);
        return false;
    }
    unsigned levels = 0;
    for (const std::string& member : group.members) {
        const InstructionGroup* inner = set.FindGroup(member, instructionSet, cpuType);
        if (!inner) {
            classes.push_back(member);
            continue;
        }
        if (std::find(chain.begin(), chain.end(), member) != chain.end()) {
            std::string text = "ERROR: Circular dependency detected: ";
            for (const std::string& name : chain)
                text += name + " contains ";
            reportLine(text + member);
            return false;
        }
        auto found = listed.find(inner);
        if (found == listed.end() || depth + 1 + found->second > DefinitionSet::kDeepestGroup) {
            chain.push_back(member);
            if (!expandGroup(set, *inner, instructionSet, cpuType, chain, depth + 1, classes, listed))
                return false;
            chain.pop_back();
            found = listed.find(inner);
        }
        levels = std::max(levels, found->second + 1);
    }
    listed[&group] = levels;
    return true;
}

// Completes value (whose decided bits are set) with the lowest setting of the
// undecided bits, read as a number, that none of the pairs matches. Built
// bit by bit from the highest undecided bit down, 0 before 1, a setting given
// up as soon as its decided bits complete some pair's value: no limit on the
// bits, and the setting that trying every number in turn would find first.
bool firstUnmatched(const Utils::ProhibitedPairs& pairs, const std::vector<size_t>& members, uint32_t decided,
                    uint32_t undecided, uint32_t& value)
{
    for (size_t i : members)
        if ((pairs[i].first & ~decided) == 0 && (value & pairs[i].first) == pairs[i].second)
            return false;
    if (undecided == 0)
        return true;
    const uint32_t bit = uint32_t(1) << (31 - __builtin_clz(undecided));
    const uint32_t tried = value;
    if (firstUnmatched(pairs, members, decided | bit, undecided & ~bit, value))
        return true;
    value = tried | bit;
    return firstUnmatched(pairs, members, decided | bit, undecided & ~bit, value);
}

// A value that the class's own encoding matches; false when none is found.
bool representativeOpcode(const InstructionClass& instructionClass, uint32_t& opcode)
{
    const auto& pairs = instructionClass.pairs;
    opcode = instructionClass.value;
    bool disjoint = true;
    for (size_t i = 0; i < pairs.size(); ++i)
        for (size_t j = i + 1; j < pairs.size(); ++j)
            if (pairs[i].first & pairs[j].first)
                disjoint = false;
    if (disjoint) {
        for (const auto& pair : pairs)
            opcode |= ~pair.second & pair.first;
        return true;
    }
    // Groups of pairs whose masks overlap, directly or through others.
    std::vector<size_t> groupOf(pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i)
        groupOf[i] = i;
    bool merged = true;
    while (merged) {
        merged = false;
        for (size_t i = 0; i < pairs.size(); ++i)
            for (size_t j = 0; j < pairs.size(); ++j)
                if ((pairs[i].first & pairs[j].first) && groupOf[i] != groupOf[j]) {
                    size_t low = std::min(groupOf[i], groupOf[j]);
                    groupOf[i] = groupOf[j] = low;
                    merged = true;
                }
    }
    for (size_t group = 0; group < pairs.size(); ++group) {
        uint32_t single = 0;
        uint32_t shared = 0;
        uint32_t seen = 0;
        std::vector<size_t> members;
        for (size_t i = 0; i < pairs.size(); ++i)
            if (groupOf[i] == group) {
                members.push_back(i);
                shared |= seen & pairs[i].first;
                seen |= pairs[i].first;
            }
        if (members.empty())
            continue;
        for (size_t i : members)
            single |= ~pairs[i].second & pairs[i].first & ~shared;
        uint32_t setting = single;
        if (!firstUnmatched(pairs, members, seen & ~shared, shared, setting)) {
            reportLine("ERROR: Couldn't find an opcode which could match this instruction.");
            return false;
        }
        opcode |= setting;
    }
    return true;
}

// The leaf rules at or below rule that the opcode reaches, their names recorded.
unsigned countMatches(const ClassRule& rule, uint32_t opcode, std::vector<std::string>& names)
{
    if (!rule.matches(opcode))
        return 0;
    unsigned below = 0;
    for (const ClassRule& child : rule.children)
        below += countMatches(child, opcode, names);
    if (below == 0) {
        names.push_back(rule.name);
        below = 1;
    }
    return below;
}

bool checkRuleSizes(const ClassRule& root, const std::vector<ClassRule>& children)
{
    bool ok = true;
    for (const ClassRule& child : children) {
        if (child.size != root.size) {
            reportLine("ERROR: Inst \"" + child.name + "\" has size " + std::to_string(child.size) +
                       " but its root is Inst \"" + root.name + "\" of size " + std::to_string(root.size) + ".");
            ok = false;
            continue;
        }
        ok = checkRuleSizes(root, child.children) && ok;
    }
    return ok;
}

void dumpRules(std::ostream& out, const std::vector<ClassRule>& rules, unsigned depth)
{
    auto hex = [](uint32_t value) {
        char text[16];
        std::snprintf(text, sizeof text, "%08x", value);
        return std::string(text);
    };
    for (const ClassRule& rule : rules) {
        out << std::string(depth * 4 + 4, ' ') << "(0x" << hex(rule.mask) << "|0x" << hex(rule.value) << ") ";
        if (rule.pairs.size() == 1) {
            out << "Prohibited(0x" << hex(rule.pairs[0].first) << "|0x" << hex(rule.pairs[0].second) << ") ";
        } else if (rule.pairs.size() > 1) {
            out << "Prohibited[";
            for (size_t i = 0; i < rule.pairs.size(); ++i)
                out << (i ? " && " : "") << "(0x" << hex(rule.pairs[i].first) << "|0x" << hex(rule.pairs[i].second)
                    << ")";
            out << "] ";
        }
        out << "Cpi:" << rule.cpi << " Name:" << rule.name << "\n";
        dumpRules(out, rule.children, depth + 1);
    }
}

} // namespace

// The rules of every profile's sets while a build applies its assignments:
// taken out of the profiles and put back afterwards. A profile made meanwhile
// starts from the default profile's rules of that moment, as it starts from
// its default CPIs.
class ProfileStore::BuildLists
{
public:
    explicit BuildLists(ProfileStore& store) : store(store)
    {
        take(store.defaultProfile_);
        for (auto& profile : store.profiles_)
            take(*profile);
    }

    std::array<RuleList, 4>& of(const CorePerformanceProfile& profile)
    {
        auto found = lists.find(&profile);
        if (found != lists.end())
            return found->second;
        std::array<RuleList, 4>& made = lists[&profile];
        const std::array<RuleList, 4>& from = lists.at(&store.defaultProfile_);
        for (unsigned set = 0; set < 4; ++set)
            made[set] = from[set].clone();
        return made;
    }
    const std::array<RuleList, 4>& at(const CorePerformanceProfile& profile) const { return lists.at(&profile); }

    void restore()
    {
        put(store.defaultProfile_);
        for (auto& profile : store.profiles_)
            put(*profile);
    }

private:
    void put(CorePerformanceProfile& profile)
    {
        std::array<RuleList, 4>& own = of(profile);
        for (unsigned set = 0; set < 4; ++set)
            profile.sets[set].rules = own[set].rules();
    }

    void take(CorePerformanceProfile& profile)
    {
        for (unsigned set = 0; set < 4; ++set)
            lists[&profile][set] = RuleList(std::move(profile.sets[set].rules));
    }

    ProfileStore& store;
    std::map<const CorePerformanceProfile*, std::array<RuleList, 4>> lists;
};

bool MatchPattern(const std::string& pattern, const std::string& name)
{
    size_t star = pattern.find('*');
    if (star == std::string::npos)
        return pattern == name;
    if (name.compare(0, star, pattern, 0, star) != 0)
        return false;
    size_t position = star;
    size_t partStart = star + 1;
    for (;;) {
        size_t nextStar = pattern.find('*', partStart);
        std::string part = pattern.substr(partStart, nextStar == std::string::npos ? std::string::npos
                                                                                      : nextStar - partStart);
        size_t found = name.find(part, position);
        if (found == std::string::npos)
            return false;
        if (nextStar == std::string::npos)
            return part.empty() || found + part.size() == name.size();
        position = found + part.size();
        partStart = nextStar + 1;
    }
}

ProfileStore::ProfileStore()
{
    defaultProfile_.name = "Default ZORV Core";
}

const CorePerformanceProfile& ProfileStore::FindProfile(const std::string& cpuType) const
{
    for (const auto& profile : profiles_)
        if (profile->name == cpuType)
            return *profile;
    return defaultProfile_;
}

CorePerformanceProfile& ProfileStore::GetOrCreateProfile(const std::string& cpuType)
{
    for (auto& profile : profiles_)
        if (profile->name == cpuType)
            return *profile;
    profiles_.emplace_back(new CorePerformanceProfile(defaultProfile_));
    profiles_.back()->name = cpuType;
    return *profiles_.back();
}

std::vector<CorePerformanceProfile*> ProfileStore::targets(const std::string& cpuType)
{
    if (cpuType != "*")
        return {&GetOrCreateProfile(cpuType)};
    std::vector<CorePerformanceProfile*> all{&defaultProfile_};
    for (auto& profile : profiles_)
        all.push_back(profile.get());
    return all;
}

bool ProfileStore::MatchInstance(const std::string& instanceName, std::string& cpuType) const
{
    for (const CpuMapping& mapping : mappings_)
        if (MatchPattern(mapping.instanceName, instanceName)) {
            std::printf("CPIPerClassPlugin:%s matched %s (mapped to %s)\n", instanceName.c_str(),
                        mapping.instanceName.c_str(), mapping.cpuType.c_str());
            std::fflush(stdout);
            cpuType = mapping.cpuType;
            return true;
        }
    return false;
}

double ProfileStore::LookupCpi(const CorePerformanceProfile& profile, uint32_t opcode, EnumInstructSet set)
{
    const InstructionSetProfile& rules = profile.sets[set];
    const uint32_t size = Utils::GetInstructionSize(opcode, set);
    for (const ClassRule& top : rules.rules) {
        if (top.size != size || !top.matches(opcode))
            continue;
        const ClassRule* reached = &top;
        for (bool descended = true; descended;) {
            descended = false;
            for (const ClassRule& child : reached->children)
                if (child.matches(opcode)) {
                    reached = &child;
                    descended = true;
                    break;
                }
        }
        return reached->cpi;
    }
    return rules.defaultCpi;
}

bool ProfileStore::applyAssignment(const DefinitionSet& set, const CpiAssignment& assignment, bool group,
                                   BuildLists& lists)
{
    for (CorePerformanceProfile* profile : targets(assignment.cpuType))
        for (unsigned index : setsOf(assignment.instructionSet)) {
            const EnumInstructSet instructionSet = EnumInstructSet(index);
            const std::string where = "Instruction Set is '" + Utils::InstructSetName(index) +
                                      "' and the CPU Type is '" + profile->name + "'.";
            RuleList& rules = lists.of(*profile)[index];
            if (!group) {
                const InstructionClass* found = set.FindClass(assignment.name, instructionSet, profile->name);
                if (!found) {
                    reportLine("ERROR: Instruction Class or Group '" + assignment.name + "' has no definition, when " +
                               where);
                    return false;
                }
                rules.insert(ClassRule(found->mask, found->value, found->pairs, assignment.cpi, assignment.name,
                                       found->size));
                continue;
            }
            std::vector<std::string> classes;
            std::vector<std::string> chain{assignment.name};
            const InstructionGroup* found = set.FindGroup(assignment.name, instructionSet, profile->name);
            if (!found)
                reportLine("ERROR: Couldn't find definition for group named:" + assignment.name);
            ListedGroups listed;
            if (!found || !expandGroup(set, *found, instructionSet, profile->name, chain, 0, classes, listed)) {
                reportLine("ERROR: Instruction Group '" + assignment.name + "' could not be expanded, " +
                           "Instruction Set is '" + Utils::InstructSetName(index) + "' " + "and the CPU Type is '" +
                           profile->name + "'.");
                return false;
            }
            for (const std::string& className : classes) {
                const InstructionClass* member = set.FindClass(className, instructionSet, profile->name);
                if (!member) {
                    reportLine("ERROR: Instruction Class '" + className + "' has no definition, when " + where);
                    return false;
                }
                ClassRule rule(member->mask, member->value, member->pairs, assignment.cpi, member->name, member->size);
                if (!rules.holdsEncoding(rule))
                    rules.insert(rule);
            }
        }
    return true;
}

bool ProfileStore::checkSizes() const
{
    bool ok = true;
    std::vector<const CorePerformanceProfile*> all{&defaultProfile_};
    for (const auto& profile : profiles_)
        all.push_back(profile.get());
    for (const CorePerformanceProfile* profile : all)
        for (const InstructionSetProfile& set : profile->sets)
            for (const ClassRule& top : set.rules)
                ok = checkRuleSizes(top, top.children) && ok;
    return ok;
}

bool ProfileStore::checkUniqueness(const DefinitionSet& set, const BuildLists& lists) const
{
    bool ok = true;
    std::vector<const CorePerformanceProfile*> all{&defaultProfile_};
    for (const auto& profile : profiles_)
        all.push_back(profile.get());
    for (const CorePerformanceProfile* profile : all)
        for (const InstructionClass& instructionClass : set.classes()) {
            uint32_t opcode = 0;
            if (!representativeOpcode(instructionClass, opcode)) {
                ok = false;
                continue;
            }
            for (unsigned index : setsOf(instructionClass.instructionSet)) {
                const EnumInstructSet instructionSet = EnumInstructSet(index);
                const uint32_t size = Utils::GetInstructionSize(opcode, instructionSet);
                if (lists.at(*profile)[index].countMatches(opcode, size) <= 1)
                    continue;
                // The names in the sorted order of the rules.
                std::vector<std::string> names;
                for (const ClassRule& top : profile->sets[index].rules)
                    if (top.size == size)
                        countMatches(top, opcode, names);
                char hex[16];
                std::snprintf(hex, sizeof hex, "%x", opcode);
                std::string text = std::string("ERROR: Instruction with opcode:0x") + hex +
                                   " maps to multiple instruction classes" + " in instruction set \"" +
                                   Utils::InstructSetName(index) + "\" (";
                for (size_t i = 0; i < names.size(); ++i)
                    text += (i ? "," : "") + ("\"" + names[i] + "\"");
                reportLine(text + ")");
                ok = false;
            }
        }
    return ok;
}

bool ProfileStore::Build(const DefinitionSet& set)
{
    for (const DefaultCpi& entry : set.defaults())
        for (CorePerformanceProfile* profile : targets(entry.cpuType))
            setDefault(*profile, entry.instructionSet, entry.cpi);

    std::vector<CpiAssignment> assignments(set.assignments().begin(), set.assignments().end());
    auto groupsFrom = std::stable_partition(assignments.begin(), assignments.end(), [&](const CpiAssignment& entry) {
        return !set.FindGroup(entry.name, entry.instructionSet, entry.cpuType);
    });
    BuildLists lists(*this);
    bool applied = true;
    for (auto entry = assignments.begin(); entry != assignments.end() && applied; ++entry)
        applied = applyAssignment(set, *entry, entry >= groupsFrom, lists);
    lists.restore();
    if (!applied)
        return false;

    for (InstructionSetProfile& rules : defaultProfile_.sets)
        sortRules(rules.rules);
    for (auto& profile : profiles_)
        for (InstructionSetProfile& rules : profile->sets)
            sortRules(rules.rules);

    if (!checkSizes() || !checkUniqueness(set, lists))
        return false;
    mappings_.insert(mappings_.end(), set.mappings().begin(), set.mappings().end());
    return true;
}

void ProfileStore::Dump(std::ostream& out) const
{
    if (!mappings_.empty()) {
        out << "CPI Per Class Mappings:\n";
        for (const CpuMapping& mapping : mappings_)
            out << mapping.instanceName << " -> " << mapping.cpuType << "\n";
    }
    std::vector<const CorePerformanceProfile*> all{&defaultProfile_};
    for (const auto& profile : profiles_)
        all.push_back(profile.get());
    for (const CorePerformanceProfile* profile : all) {
        out << std::string(80, '-') << "\nCore Performance Profile: " << profile->name << "\n"
            << std::string(80, '-') << "\n";
        for (unsigned set = 0; set < 4; ++set) {
            out << "Instruction Set: " << Utils::InstructSetName(set) << " Default Cpi:" << profile->sets[set].defaultCpi
                << "\n";
            dumpRules(out, profile->sets[set].rules, 0);
        }
    }
}

} // namespace CPIPerClass
