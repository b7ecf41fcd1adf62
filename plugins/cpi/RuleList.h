// One list of rules of a profile while the store is built, with the rules
// found by their encoding: the rule that decides where a new rule goes, and
// the rules that a new rule takes under it, are found without a walk through
// the list, so that a file of many classes builds in time that grows with it.
#pragma once

#include "plugins/cpi/ProfileStore.h"

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

namespace CPIPerClass {

class RuleList
{
public:
    RuleList();
    // The rules in their list's order, with their children.
    explicit RuleList(std::vector<ClassRule>&& rules);
    ~RuleList();
    RuleList(RuleList&&) noexcept;
    RuleList& operator=(RuleList&&) noexcept;

    RuleList clone() const;
    // The rules in the list's order, with their children.
    std::vector<ClassRule> rules() const;

    // Into the first rule, in the list's order, that is identical to the rule
    // (which then takes its CPI) or contains it; else at the front, with the
    // rules it contains under it.
    void insert(const ClassRule& rule);
    // Whether the place the rule would go holds a rule of its encoding.
    bool holdsEncoding(const ClassRule& rule) const;
    // The leaf rules the opcode reaches below the top-level rules of the size.
    unsigned countMatches(uint32_t opcode, uint32_t size) const;

private:
    struct Node;
    using Nodes = std::vector<std::unique_ptr<Node>>;

    void insert(std::unique_ptr<Node> node);
    // The first rule, in the list's order, identical to the rule or containing it.
    Node* decider(const ClassRule& rule, bool& same) const;
    // Takes out the rules the rule contains, in the list's order.
    Nodes takeContained(const ClassRule& rule);
    void add(std::unique_ptr<Node> node);
    std::vector<const Node*> ordered() const;
    // Below the top level a rule of any size counts (size null).
    unsigned count(uint32_t opcode, const uint32_t* size) const;

    // Mask, then value, to the rules of that encoding.
    std::map<uint32_t, std::unordered_map<uint32_t, Nodes>> byEncoding;
    // Places in the list: lower first; a rule put in front takes the next lower one.
    int64_t front = 0;
};

// Whether two rules have one encoding (the pairs in any order), and whether
// every instruction of inner is one of outer's.
bool identical(const ClassRule& a, const ClassRule& b);
bool contains(const ClassRule& outer, const ClassRule& inner);

} // namespace CPIPerClass
