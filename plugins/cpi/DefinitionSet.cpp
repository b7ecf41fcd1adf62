#include "plugins/cpi/DefinitionSet.h"

#include "plugins/cpi/CpiReports.h"

#include <algorithm>
#include <iterator>
#include <set>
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

// Two classes of one encoding that would both serve an instruction.
bool sameEncodingServed(const InstructionClass& a, const InstructionClass& b)
{
    return Utils::Compatible(a.instructionSet, b.instructionSet) && Utils::CompatibleCpu(a.cpuType, b.cpuType) &&
           Utils::SamePairs(a.pairs, b.pairs);
}

// Lower ranks are less specific.
int specificity(EnumInstructSet instructionSet, const std::string& cpuType)
{
    return (instructionSet != AnyInstructSet ? 2 : 0) + (cpuType != "*" ? 1 : 0);
}

// An entry for every instruction set of one CPU type, and one for one
// instruction set of every CPU type: both apply where the two meet.
template <class Entry>
bool perCpuType(const Entry& entry)
{
    return entry.instructionSet == AnyInstructSet && entry.cpuType != "*";
}

template <class Entry>
bool perInstructionSet(const Entry& entry)
{
    return entry.instructionSet != AnyInstructSet && entry.cpuType == "*";
}

// Which meetings of entries for a CPU type and entries for an instruction
// set an entry of their own resolves.
class Coverage
{
public:
    template <class Entry>
    explicit Coverage(const std::vector<const Entry*>& entries)
    {
        std::set<std::string> cpuTypes;
        std::set<EnumInstructSet> instructionSets;
        for (const Entry* entry : entries) {
            present.insert({entry->instructionSet, entry->cpuType});
            if (perCpuType(*entry))
                cpuTypes.insert(entry->cpuType);
            if (perInstructionSet(*entry))
                instructionSets.insert(entry->instructionSet);
        }
        for (const std::string& cpuType : cpuTypes)
            for (EnumInstructSet instructionSet : instructionSets)
                whole = whole && present.count({instructionSet, cpuType}) != 0;
    }

    bool complete() const { return whole; }
    template <class Entry>
    bool covers(const Entry& perSet, const Entry& perCpu) const
    {
        return present.count({perSet.instructionSet, perCpu.cpuType}) != 0;
    }

private:
    std::set<std::pair<EnumInstructSet, std::string>> present;
    bool whole = true;
};

// From the least to the most specific, in their order otherwise. Every file
// of an Include chain sorts what it holds: most of it comes sorted.
template <class Entry>
void sortBySpecificity(std::deque<Entry>& entries)
{
    auto lessSpecific = [](const Entry& a, const Entry& b) {
        return specificity(a.instructionSet, a.cpuType) < specificity(b.instructionSet, b.cpuType);
    };
    if (!std::is_sorted(entries.begin(), entries.end(), lessSpecific))
        std::stable_sort(entries.begin(), entries.end(), lessSpecific);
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
    if (cpuTypeNames_.count(name))
        return true;
    reportLine("Unknown Cpu Type: '" + name + "' (Any user defined CPU Types must be defined before use)");
    return false;
}

bool DefinitionSet::nameTaken(const std::string& name, EnumInstructSet instructionSet,
                              const std::string& cpuType) const
{
    auto found = names_.find(name);
    if (found == names_.end())
        return false;
    for (const NameKey& key : found->second)
        if (Utils::Compatible(key.instructionSet, instructionSet) && Utils::CompatibleCpu(key.cpuType, cpuType))
            return true;
    return false;
}

void DefinitionSet::addName(const std::string& name, EnumInstructSet instructionSet, const std::string& cpuType)
{
    names_[name].push_back(NameKey{name, instructionSet, cpuType});
}

void DefinitionSet::addCpuType(const CpuType& type)
{
    cpuTypes_.push_back(type);
    cpuTypeNames_.insert(type.name);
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

bool DefinitionSet::AddClassChecked(InstructionClass added)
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
    std::vector<const InstructionClass*>& sameEncoding = classesByEncoding_[{added.mask, added.value}];
    for (const InstructionClass* existing : sameEncoding)
        if (sameEncodingServed(*existing, added)) {
            reportLine("Error: Instruction class \"" + added.name + "\" has the same encoding as \"" + existing->name +
                       "\" for the same instruction set and cpu type.");
            return false;
        }
    addName(added.name, added.instructionSet, added.cpuType);
    classes_.push_back(std::move(added));
    sameEncoding.push_back(&classes_.back());
    classesByName_[classes_.back().name].push_back(&classes_.back());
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

bool DefinitionSet::AddGroupChecked(InstructionGroup group)
{
    if (!IsKnownCpuType(group.cpuType))
        return false;
    if (nameTaken(group.name, group.instructionSet, group.cpuType)) {
        reportLine("ERROR: The same name \"" + group.name + "\" is used within the same instruction set and CPU type.");
        return false;
    }
    addName(group.name, group.instructionSet, group.cpuType);
    groups_.push_back(std::move(group));
    groupsByName_[groups_.back().name].push_back(&groups_.back());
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
    addName(mixIn.name, AnyInstructSet, "*");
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
    addCpuType(type);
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

namespace {

// The first of the named definitions, in the order of the set, that serves
// the instruction set and CPU type.
template <class Definition>
const Definition* findNamed(const std::unordered_map<std::string, std::vector<const Definition*>>& byName,
                            const std::string& name, EnumInstructSet instructionSet, const std::string& cpuType)
{
    auto found = byName.find(name);
    if (found == byName.end())
        return nullptr;
    for (const Definition* candidate : found->second)
        if (Utils::Compatible(candidate->instructionSet, instructionSet) &&
            Utils::CompatibleCpu(candidate->cpuType, cpuType))
            return candidate;
    return nullptr;
}

// Puts the entries of the smaller index in front of the larger one's.
template <class Key, class Entry, class Index>
void prependIndex(std::map<Key, std::vector<Entry>>& from, Index& to)
{
    for (auto& entry : from) {
        std::vector<Entry>& list = to[entry.first];
        list.insert(list.begin(), entry.second.begin(), entry.second.end());
    }
}

// Moves the definitions in front of the other ones, and gives their new places.
template <class Definition>
std::vector<const Definition*> prependAll(std::deque<Definition>& from, std::deque<Definition>& to)
{
    const size_t count = from.size();
    for (auto definition = from.rbegin(); definition != from.rend(); ++definition)
        to.push_front(std::move(*definition));
    from.clear();
    std::vector<const Definition*> places;
    for (size_t i = 0; i < count; ++i)
        places.push_back(&to[i]);
    return places;
}

} // namespace

const InstructionClass* DefinitionSet::FindClass(const std::string& name, EnumInstructSet instructionSet,
                                                 const std::string& cpuType) const
{
    return findNamed(classesByName_, name, instructionSet, cpuType);
}

const InstructionGroup* DefinitionSet::FindGroup(const std::string& name, EnumInstructSet instructionSet,
                                                 const std::string& cpuType) const
{
    return findNamed(groupsByName_, name, instructionSet, cpuType);
}

size_t DefinitionSet::size() const
{
    return defaults_.size() + assignments_.size() + classes_.size() + groups_.size() + mixIns_.size() +
           mappings_.size() + cpuTypes_.size();
}

bool DefinitionSet::empty() const
{
    return size() == 0;
}

bool DefinitionSet::conflictsWith(const DefinitionSet& other) const
{
    // Every definition was checked against those of its own set; a name or
    // an encoding of both sets is what merging would refuse.
    for (const auto& named : names_) {
        auto found = other.names_.find(named.first);
        if (found == other.names_.end())
            continue;
        for (const NameKey& key : named.second)
            if (other.nameTaken(key.name, key.instructionSet, key.cpuType))
                return true;
    }
    for (const InstructionClass& instructionClass : classes_) {
        auto found = other.classesByEncoding_.find({instructionClass.mask, instructionClass.value});
        if (found != other.classesByEncoding_.end())
            for (const InstructionClass* existing : found->second)
                if (sameEncodingServed(*existing, instructionClass))
                    return true;
    }
    return false;
}

void DefinitionSet::prependTo(DefinitionSet& other)
{
    for (auto type = cpuTypes_.rbegin(); type != cpuTypes_.rend(); ++type) {
        other.cpuTypeNames_.insert(type->name);
        other.cpuTypes_.push_front(std::move(*type));
    }
    prependAll(defaults_, other.defaults_);
    prependAll(assignments_, other.assignments_);
    prependAll(mixIns_, other.mixIns_);
    prependAll(mappings_, other.mappings_);
    std::map<std::string, std::vector<const InstructionClass*>> classesByName;
    std::map<std::pair<uint32_t, uint32_t>, std::vector<const InstructionClass*>> classesByEncoding;
    for (const InstructionClass* moved : prependAll(classes_, other.classes_)) {
        classesByName[moved->name].push_back(moved);
        classesByEncoding[{moved->mask, moved->value}].push_back(moved);
    }
    prependIndex(classesByName, other.classesByName_);
    prependIndex(classesByEncoding, other.classesByEncoding_);
    std::map<std::string, std::vector<const InstructionGroup*>> groupsByName;
    for (const InstructionGroup* moved : prependAll(groups_, other.groups_))
        groupsByName[moved->name].push_back(moved);
    prependIndex(groupsByName, other.groupsByName_);
    for (auto& named : names_) {
        std::vector<NameKey>& keys = other.names_[named.first];
        keys.insert(keys.end(), named.second.begin(), named.second.end());
    }
}

bool DefinitionSet::Merge(DefinitionSet&& other)
{
    // The smaller set joins the larger one when that is sure to succeed: the
    // other way, and on a conflict, each definition of the other set is added
    // with its checks, as a line of a file is.
    if (size() < other.size() && !conflictsWith(other)) {
        prependTo(other);
        *this = std::move(other);
        return true;
    }
    for (const CpuType& type : other.cpuTypes_)
        addCpuType(type);
    std::move(other.defaults_.begin(), other.defaults_.end(), std::back_inserter(defaults_));
    for (InstructionClass& instructionClass : other.classes_)
        if (!AddClassChecked(std::move(instructionClass)))
            return false;
    for (InstructionGroup& group : other.groups_)
        if (!AddGroupChecked(std::move(group)))
            return false;
    for (const MixIn& mixIn : other.mixIns_)
        if (!AddMixInChecked(mixIn))
            return false;
    std::move(other.assignments_.begin(), other.assignments_.end(), std::back_inserter(assignments_));
    std::move(other.mappings_.begin(), other.mappings_.end(), std::back_inserter(mappings_));
    return true;
}

bool DefinitionSet::ExpandMixes(const DefinitionSet* parentSet)
{
    // The groups that mixing adds have no mix-ins of their own.
    const size_t count = groups_.size();
    for (size_t index = 0; index < count; ++index) {
        if (groups_[index].mixes.empty())
            continue;
        const InstructionGroup group = groups_[index];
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
    // Each level is a call: a chain of nested groups as long as a file can
    // hold would use up the stack.
    if (chain.size() > kDeepestGroup) {
        std::string text = "ERROR: Aparently endless group indirection detected: ";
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
    sortBySpecificity(defaults_);
    sortBySpecificity(assignments_);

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

    // Only an entry for every instruction set of one CPU type meets others.
    bool ambiguous = false;
    if (std::any_of(defaults_.begin(), defaults_.end(), perCpuType<DefaultCpi>)) {
        std::vector<const DefaultCpi*> defaults;
        for (const DefaultCpi& entry : defaults_)
            defaults.push_back(&entry);
        const Coverage coverage(defaults);
        if (!coverage.complete())
            for (const DefaultCpi& perCpu : defaults_) {
                if (!perCpuType(perCpu))
                    continue;
                for (const DefaultCpi& perSet : defaults_)
                    if (perInstructionSet(perSet) && !coverage.covers(perSet, perCpu)) {
                        reportLine("ERROR: Two defaults for CPI that could apply for CPU \"" + perCpu.cpuType +
                                   "\" with the instruction set as " + Utils::InstructSetName(perSet.instructionSet));
                        ambiguous = true;
                    }
            }
    }
    if (std::any_of(assignments_.begin(), assignments_.end(), perCpuType<CpiAssignment>)) {
        // Only assignments of one name can compete.
        std::unordered_map<std::string, std::vector<const CpiAssignment*>> byName;
        for (const CpiAssignment& entry : assignments_)
            byName[entry.name].push_back(&entry);
        std::unordered_map<std::string, Coverage> coverage;
        bool complete = true;
        for (const auto& named : byName)
            complete = coverage.emplace(named.first, Coverage(named.second)).first->second.complete() && complete;
        if (!complete)
            for (const CpiAssignment& perCpu : assignments_) {
                if (!perCpuType(perCpu))
                    continue;
                const Coverage& named = coverage.at(perCpu.name);
                for (const CpiAssignment* perSet : byName[perCpu.name])
                    if (perInstructionSet(*perSet) && !named.covers(*perSet, perCpu)) {
                        reportLine("ERROR: Two CPI values for Class \"" + perCpu.name + "\"" +
                                   " that could apply for CPU \"" + perCpu.cpuType + "\"" +
                                   " with the instruction set as \"" +
                                   Utils::InstructSetName(perSet->instructionSet) + "\"");
                        ambiguous = true;
                    }
            }
    }
    if (ambiguous)
        reportLine("ERROR: Ambiguity found in the CPI Per Class file. Cases Listed above.");
    return !ambiguous;
}

} // namespace CPIPerClass
