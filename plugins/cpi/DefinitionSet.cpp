#include "plugins/cpi/DefinitionSet.h"

#include "plugins/cpi/CpiReports.h"

#include <algorithm>
#include <stdexcept>

namespace CPIPerClass {

namespace {

// Processor models known without a DefineCpuType statement.
const char* const builtinCpuTypes[] = {
    "ZORV_GX0", "ZORV_GX1", "ZORV_GX2", "ZORV_GX3", "ZORV_GX4", "ZORV_GX5", "ZORV_GX6",
    "ZORV_GX7", "ZORV_GX8", "ZORV_GX9", "ZORV_QX0", "ZORV_QX1", "ZORV_QX2", "ZORV_QX3",
    "ZORV_QX4", "ZORV_QX5", "ZORV_QX6", "ZORV_QX7", "ZORV_QX8", "ZORV_QX9",
};

using Utils::AnyInstructSet;
using Utils::EnumInstructSet;
using Utils::InvalidInstructSet;

// Lower ranks are less specific.
int specificity(EnumInstructSet instructionSet, const std::string& cpuType)
{
    return (instructionSet != AnyInstructSet ? 2 : 0) + (cpuType != "*" ? 1 : 0);
}

} // namespace

namespace Utils {

EnumInstructSet InstructSetFromName(const std::string& name)
{
    static const std::pair<const char*, EnumInstructSet> names[] = {
        {"*", AnyInstructSet}, {"Z32", Z32}, {"Z64", Z64}, {"Tolva", Tolva}, {"Q2EE", Q2EE}, {"Q32", Tolva}};
    for (const auto& entry : names)
        if (name == entry.first)
            return entry.second;
    reportLine("Unknown Instruction Set : '" + name + "'");
    return InvalidInstructSet;
}

std::string InstructSetName(uint32_t value)
{
    static const char* const names[] = {"Z32",  "Z64", "Tolva", "Q2EE", "MAX Instruct Set (alias Invalid Instruct Set)",
                                        "*"};
    if (value > AnyInstructSet) {
        reportLine("Unknown Enum Instruction Set Value");
        throw std::runtime_error("Error with broken CPIPerClass::Utils::EnumInstructSet values");
    }
    return names[value];
}

bool Compatible(EnumInstructSet a, EnumInstructSet b)
{
    return a == b || a == AnyInstructSet || b == AnyInstructSet;
}

bool CompatibleCpu(const std::string& a, const std::string& b)
{
    return a == b || a == "*" || b == "*";
}

uint32_t GetInstructionSize(uint32_t opcode, EnumInstructSet instructionSet)
{
    switch (instructionSet) {
    case Tolva:
    case Q2EE: {
        uint32_t prefix = opcode & 0xF8000000u;
        return prefix == 0xE8000000u || prefix == 0xF0000000u || prefix == 0xF8000000u ? 4 : 2;
    }
    case InvalidInstructSet:
        reportLine("CPIPerClass::Utils::GetInstructionSize() called with unknown Instruction Set:" +
                   InstructSetName(instructionSet));
        return 4;
    default: return 4;
    }
}

uint32_t GetInstructionSize(uint32_t mask, uint32_t value, const ProhibitedPairs& pairs,
                            const std::string& instructionSetName)
{
    EnumInstructSet instructionSet = InstructSetFromName(instructionSetName);
    if (instructionSet == InvalidInstructSet) {
        reportLine("CPIPerClass::Utils::GetInstructionSize() called with unknown Instruction Set:" +
                   instructionSetName);
        return 4;
    }
    if (instructionSet != Tolva && instructionSet != Q2EE)
        return 4;
    bool narrow = mask <= 0xFFFF;
    for (const auto& pair : pairs)
        narrow = narrow && pair.first <= 0xFFFF;
    if (narrow)
        return 2;
    const uint32_t top = 0xF8000000u;
    for (uint32_t prefix : {0xE8000000u, 0xF0000000u, 0xF8000000u}) {
        bool possible = (mask & prefix & top) == (value & top);
        for (const auto& pair : pairs)
            if ((pair.first & top) && (pair.first & prefix & top) == (pair.second & top))
                possible = false;
        if (possible)
            return 4;
    }
    reportLine("CPIPerClass:Utils::GetInstructionSize() mis-identified a instruction as being a 32-bit instruction");
    return 2;
}

bool SamePairs(const ProhibitedPairs& a, const ProhibitedPairs& b)
{
    if (a.size() != b.size())
        return false;
    for (const auto& pair : a)
        if (std::find(b.begin(), b.end(), pair) == b.end())
            return false;
    return true;
}

} // namespace Utils

bool DefinitionSet::IsKnownCpuType(const std::string& name) const
{
    if (name == "*")
        return true;
    for (const char* builtin : builtinCpuTypes)
        if (name == builtin)
            return true;
    for (const CpuType& type : cpuTypes_)
        if (type.name == name)
            return true;
    reportLine("Unknown Cpu Type: '" + name + "' (Any user defined CPU Types must be defined before use)");
    return false;
}

bool DefinitionSet::nameTaken(const std::string& name, EnumInstructSet instructionSet,
                              const std::string& cpuType) const
{
    for (const NameKey& key : names_)
        if (key.name == name && Utils::Compatible(key.instructionSet, instructionSet) &&
            Utils::CompatibleCpu(key.cpuType, cpuType))
            return true;
    return false;
}

bool DefinitionSet::AddDefault(const std::string& instructionSetName, const std::string& cpuType, double cpi)
{
    EnumInstructSet instructionSet = Utils::InstructSetFromName(instructionSetName);
    if (instructionSet == InvalidInstructSet || !IsKnownCpuType(cpuType))
        return false;
    defaults_.push_back(DefaultCpi{instructionSet, cpuType, cpi});
    return true;
}

bool DefinitionSet::AddCpi(const std::string& name, const std::string& instructionSetName,
                           const std::string& cpuType, double cpi)
{
    EnumInstructSet instructionSet = Utils::InstructSetFromName(instructionSetName);
    if (instructionSet == InvalidInstructSet || !IsKnownCpuType(cpuType))
        return false;
    assignments_.push_back(CpiAssignment{name, instructionSet, cpuType, cpi});
    return true;
}

bool DefinitionSet::AddClass(const std::string& name, uint32_t mask, uint32_t value,
                             const Utils::ProhibitedPairs& pairs, const std::string& instructionSetName,
                             const std::string& cpuType, uint32_t size)
{
    EnumInstructSet instructionSet = Utils::InstructSetFromName(instructionSetName);
    if (instructionSet == InvalidInstructSet)
        return false;
    return AddClassChecked(InstructionClass{name, mask, value, pairs, instructionSet, cpuType, size});
}

bool DefinitionSet::AddClassChecked(const InstructionClass& added)
{
    if (!IsKnownCpuType(added.cpuType))
        return false;
    if ((added.value & added.mask) != added.value) {
        reportLine("ERROR: The Value isn't masked by the Mask");
        return false;
    }
    for (const auto& pair : added.pairs) {
        if ((pair.second & pair.first) != pair.second) {
            reportLine("ERROR: The prohibited value isn't masked by the prohibited mask");
            return false;
        }
        if (added.mask & pair.first) {
            reportLine("ERROR: The Value Mask and Prohibited Mask have bits in common.");
            return false;
        }
    }
    if (nameTaken(added.name, added.instructionSet, added.cpuType)) {
        reportLine("ERROR: The same name \"" + added.name + "\" is used within the same instruction set and CPU type.");
        return false;
    }
    for (const InstructionClass& existing : classes_)
        if (Utils::Compatible(existing.instructionSet, added.instructionSet) &&
            Utils::CompatibleCpu(existing.cpuType, added.cpuType) && existing.mask == added.mask &&
            existing.value == added.value && Utils::SamePairs(existing.pairs, added.pairs)) {
            reportLine("Error: Instruction class \"" + added.name + "\" has the same encoding as \"" + existing.name +
                       "\" for the same instruction set and cpu type.");
            return false;
        }
    classes_.push_back(added);
    names_.push_back(NameKey{added.name, added.instructionSet, added.cpuType});
    return true;
}

bool DefinitionSet::AddGroup(const std::string& name, const std::vector<std::string>& members,
                             const std::string& instructionSetName, const std::string& cpuType,
                             const std::vector<std::string>& mixes)
{
    EnumInstructSet instructionSet = Utils::InstructSetFromName(instructionSetName);
    if (instructionSet == InvalidInstructSet)
        return false;
    return AddGroupChecked(InstructionGroup{name, members, mixes, instructionSet, cpuType});
}

bool DefinitionSet::AddGroupChecked(const InstructionGroup& group)
{
    if (!IsKnownCpuType(group.cpuType))
        return false;
    if (nameTaken(group.name, group.instructionSet, group.cpuType)) {
        reportLine("ERROR: The same name \"" + group.name + "\" is used within the same instruction set and CPU type.");
        return false;
    }
    groups_.push_back(group);
    names_.push_back(NameKey{group.name, group.instructionSet, group.cpuType});
    return true;
}

bool DefinitionSet::AddMixIn(const std::string& name, uint32_t mask, uint32_t value, const std::string& suffix)
{
    return AddMixInChecked(MixIn{name, suffix, mask, value});
}

bool DefinitionSet::AddMixInChecked(const MixIn& mixIn)
{
    if (nameTaken(mixIn.name, AnyInstructSet, "*")) {
        reportLine("ERROR: The same name \"" + mixIn.name + "\" is used for a Mix-In as already exists.");
        return false;
    }
    if ((mixIn.value & mixIn.mask) != mixIn.value) {
        reportLine("ERROR: The Value isn't masked by the Mask");
        return false;
    }
    mixIns_.push_back(mixIn);
    names_.push_back(NameKey{mixIn.name, AnyInstructSet, "*"});
    return true;
}

bool DefinitionSet::AddCpuType(const std::string& name, const std::vector<std::string>& instructionSetNames)
{
    CpuType type{name, {}};
    for (const std::string& setName : instructionSetNames) {
        EnumInstructSet instructionSet = Utils::InstructSetFromName(setName);
        if (instructionSet == InvalidInstructSet)
            return false;
        type.instructionSets.push_back(instructionSet);
    }
    cpuTypes_.push_back(type);
    return true;
}

bool DefinitionSet::AddCpuMapping(const std::string& instanceName, const std::string& cpuType)
{
    if (!IsKnownCpuType(cpuType))
        return false;
    if (cpuType == "*") {
        reportLine("ERROR: Nonsense to MapCPU to * (any) CPU");
        return false;
    }
    mappings_.push_back(CpuMapping{instanceName, cpuType});
    return true;
}

const InstructionClass* DefinitionSet::FindClass(const std::string& name, EnumInstructSet instructionSet,
                                                 const std::string& cpuType) const
{
    for (const InstructionClass& candidate : classes_)
        if (candidate.name == name && Utils::Compatible(candidate.instructionSet, instructionSet) &&
            Utils::CompatibleCpu(candidate.cpuType, cpuType))
            return &candidate;
    return nullptr;
}

const InstructionGroup* DefinitionSet::FindGroup(const std::string& name, EnumInstructSet instructionSet,
                                                 const std::string& cpuType) const
{
    for (const InstructionGroup& candidate : groups_)
        if (candidate.name == name && Utils::Compatible(candidate.instructionSet, instructionSet) &&
            Utils::CompatibleCpu(candidate.cpuType, cpuType))
            return &candidate;
    return nullptr;
}

bool DefinitionSet::Merge(const DefinitionSet& other)
{
    cpuTypes_.insert(cpuTypes_.end(), other.cpuTypes_.begin(), other.cpuTypes_.end());
    defaults_.insert(defaults_.end(), other.defaults_.begin(), other.defaults_.end());
    for (const InstructionClass& instructionClass : other.classes_)
        if (!AddClassChecked(instructionClass))
            return false;
    for (const InstructionGroup& group : other.groups_)
        if (!AddGroupChecked(group))
            return false;
    for (const MixIn& mixIn : other.mixIns_)
        if (!AddMixInChecked(mixIn))
            return false;
    assignments_.insert(assignments_.end(), other.assignments_.begin(), other.assignments_.end());
    mappings_.insert(mappings_.end(), other.mappings_.begin(), other.mappings_.end());
    return true;
}

bool DefinitionSet::ExpandMixes(const DefinitionSet* parentSet)
{
    const std::vector<InstructionGroup> groups = groups_;
    for (const InstructionGroup& group : groups)
        for (const std::string& mixName : group.mixes) {
            const MixIn* found = nullptr;
            for (const MixIn& mixIn : mixIns_)
                if (mixIn.name == mixName) {
                    found = &mixIn;
                    break;
                }
            if (!found) {
                reportLine("ERROR: Unable to find a definition for the Mix type:" + mixName);
                return false;
            }
            // The mix-in list may grow no more, but copy it: groups are added below.
            const MixIn mixIn = *found;
            std::vector<std::string> chain;
            if (!mixGroup(group, mixIn, parentSet, chain))
                return false;
        }
    return true;
}

bool DefinitionSet::mixGroup(const InstructionGroup& group, const MixIn& mixIn, const DefinitionSet* parentSet,
                             std::vector<std::string>& chain)
{
    const std::string mixedName = group.name + "_" + mixIn.suffix;
    if (FindGroup(mixedName, group.instructionSet, group.cpuType))
        return true;
    if (std::find(chain.begin(), chain.end(), group.name) != chain.end()) {
        std::string text = "ERROR: Circular dependency detected: ";
        for (const std::string& name : chain)
            text += name + " contains ";
        reportLine(text + group.name);
        return false;
    }
    chain.push_back(group.name);
    InstructionGroup mixed{mixedName, {}, {}, group.instructionSet, group.cpuType};
    for (const std::string& member : group.members) {
        const InstructionClass* memberClass = FindClass(member, group.instructionSet, group.cpuType);
        if (!memberClass && parentSet)
            memberClass = parentSet->FindClass(member, group.instructionSet, group.cpuType);
        if (memberClass) {
            const InstructionClass copy = *memberClass;
            if (!mixClass(copy, mixIn))
                return false;
            mixed.members.push_back(copy.name + "_" + mixIn.suffix);
            continue;
        }
        const InstructionGroup* memberGroup = FindGroup(member, group.instructionSet, group.cpuType);
        if (!memberGroup && parentSet)
            memberGroup = parentSet->FindGroup(member, group.instructionSet, group.cpuType);
        if (!memberGroup) {
            reportLine("No definition for the group named:\"" + member + "\"");
            return false;
        }
        const InstructionGroup copy = *memberGroup;
        if (!mixGroup(copy, mixIn, parentSet, chain))
            return false;
        mixed.members.push_back(copy.name + "_" + mixIn.suffix);
    }
    chain.pop_back();
    if (!AddGroupChecked(mixed)) {
        reportLine("Unable to Mix \"" + mixIn.name + "\" with the Group \"" + group.name +
                   "\" (See above in the error log)");
        return false;
    }
    return true;
}

bool DefinitionSet::mixClass(const InstructionClass& instructionClass, const MixIn& mixIn)
{
    if (instructionClass.mask & mixIn.mask) {
        reportLine("Unable to Mix \"" + mixIn.name + "\" with the Class \"" + instructionClass.name +
                   "\" as their Mask|Value conflicit.");
        return false;
    }
    InstructionClass mixed = instructionClass;
    mixed.name = instructionClass.name + "_" + mixIn.suffix;
    mixed.mask = instructionClass.mask | mixIn.mask;
    mixed.value = instructionClass.value | mixIn.value;
    for (auto& pair : mixed.pairs) {
        pair.first &= ~mixIn.mask;
        pair.second &= ~mixIn.mask;
    }
    if (const InstructionClass* existing = FindClass(mixed.name, mixed.instructionSet, mixed.cpuType)) {
        if (existing->mask != mixed.mask || existing->value != mixed.value ||
            !Utils::SamePairs(existing->pairs, mixed.pairs)) {
            reportLine("There already exists an Instruction Class \"" + mixed.name +
                       "\" which conflicts with the Mixed Class formed from Instruction Class \"" +
                       instructionClass.name + "\" and MixInType \"" + mixIn.name + "\"");
            return false;
        }
        return true;
    }
    if (!AddClassChecked(mixed)) {
        reportLine("Unable to Mix \"" + mixIn.name + "\" with the Class \"" + instructionClass.name +
                   "\" (See above in the error log)");
        return false;
    }
    return true;
}

bool DefinitionSet::CheckAmbiguity()
{
    std::stable_sort(defaults_.begin(), defaults_.end(), [](const DefaultCpi& a, const DefaultCpi& b) {
        return specificity(a.instructionSet, a.cpuType) < specificity(b.instructionSet, b.cpuType);
    });
    std::stable_sort(assignments_.begin(), assignments_.end(), [](const CpiAssignment& a, const CpiAssignment& b) {
        return specificity(a.instructionSet, a.cpuType) < specificity(b.instructionSet, b.cpuType);
    });

    const DefaultCpi* firstWildcard = nullptr;
    for (const DefaultCpi& entry : defaults_) {
        if (entry.instructionSet != AnyInstructSet || entry.cpuType != "*")
            continue;
        if (!firstWildcard) {
            firstWildcard = &entry;
        } else if (!(entry.cpi == firstWildcard->cpi)) {
            reportLine("Error: More than one default CPI matching any ISet with any CPU Typename.");
            return false;
        }
    }

    bool ambiguous = false;
    for (const DefaultCpi& perCpu : defaults_) {
        if (perCpu.instructionSet != AnyInstructSet || perCpu.cpuType == "*")
            continue;
        for (const DefaultCpi& perSet : defaults_) {
            if (perSet.cpuType != "*" || perSet.instructionSet == AnyInstructSet)
                continue;
            bool resolved = std::any_of(defaults_.begin(), defaults_.end(), [&](const DefaultCpi& entry) {
                return entry.instructionSet == perSet.instructionSet && entry.cpuType == perCpu.cpuType;
            });
            if (!resolved) {
                reportLine("ERROR: Two defaults for CPI that could apply for CPU \"" + perCpu.cpuType +
                           "\" with the instruction set as " + Utils::InstructSetName(perSet.instructionSet));
                ambiguous = true;
            }
        }
    }
    for (const CpiAssignment& perCpu : assignments_) {
        if (perCpu.instructionSet != AnyInstructSet || perCpu.cpuType == "*")
            continue;
        for (const CpiAssignment& perSet : assignments_) {
            if (perSet.name != perCpu.name || perSet.cpuType != "*" || perSet.instructionSet == AnyInstructSet)
                continue;
            bool resolved = std::any_of(assignments_.begin(), assignments_.end(), [&](const CpiAssignment& entry) {
                return entry.name == perCpu.name && entry.instructionSet == perSet.instructionSet &&
                       entry.cpuType == perCpu.cpuType;
            });
            if (!resolved) {
                reportLine("ERROR: Two CPI values for Class \"" + perCpu.name + "\"" + " that could apply for CPU \"" +
                           perCpu.cpuType + "\"" + " with the instruction set as \"" +
                           Utils::InstructSetName(perSet.instructionSet) + "\"");
                ambiguous = true;
            }
        }
    }
    if (ambiguous)
        reportLine("ERROR: Ambiguity found in the CPI Per Class file. Cases Listed above.");
    return !ambiguous;
}

} // namespace CPIPerClass
