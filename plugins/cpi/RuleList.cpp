#include "plugins/cpi/RuleList.h"

#include <algorithm>

namespace CPIPerClass {

namespace {

bool prohibitionsCompatible(const ClassRule& outer, const ClassRule& inner)
{
    for (const auto& p : outer.pairs) {
        bool covered = false;
        for (const auto& q : inner.pairs)
            if (((p.first & ~q.first) == 0 && (q.second & p.first) == p.second) ||
                ((q.first & ~p.first) == 0 && (p.second & q.first) == q.second)) {
                covered = true;
                break;
            }
        bool contradicted = (inner.mask & p.first & p.second) != (inner.mask & p.first & inner.value);
        if (!covered && !contradicted)
            return false;
    }
    return true;
}

} // namespace

bool identical(const ClassRule& a, const ClassRule& b)
{
    return a.mask == b.mask && a.value == b.value && Utils::SamePairs(a.pairs, b.pairs);
}

bool contains(const ClassRule& outer, const ClassRule& inner)
{
    return (outer.mask & ~inner.mask) == 0 && (inner.value & outer.mask) == outer.value &&
           prohibitionsCompatible(outer, inner) && !identical(outer, inner) && outer.size == inner.size;
}

// A rule of the list; its own children are in the list it holds, not in the
// rule's.
struct RuleList::Node
{
    explicit Node(ClassRule rule) : rule(std::move(rule)) { this->rule.children.clear(); }

    ClassRule rule;
    int64_t place = 0;
    RuleList children;
};

RuleList::RuleList() = default;
RuleList::~RuleList() = default;
RuleList::RuleList(RuleList&&) noexcept = default;
RuleList& RuleList::operator=(RuleList&&) noexcept = default;

RuleList::RuleList(std::vector<ClassRule>&& rules)
{
    int64_t place = 0;
    for (ClassRule& rule : rules) {
        RuleList children(std::move(rule.children));
        std::unique_ptr<Node> node(new Node(std::move(rule)));
        node->children = std::move(children);
        node->place = place++;
        add(std::move(node));
    }
}

RuleList RuleList::clone() const
{
    RuleList copy;
    copy.front = front;
    for (const Node* node : ordered()) {
        std::unique_ptr<Node> twin(new Node(node->rule));
        twin->place = node->place;
        twin->children = node->children.clone();
        copy.add(std::move(twin));
    }
    return copy;
}

std::vector<ClassRule> RuleList::rules() const
{
    std::vector<ClassRule> list;
    for (const Node* node : ordered()) {
        list.push_back(node->rule);
        list.back().children = node->children.rules();
    }
    return list;
}

std::vector<const RuleList::Node*> RuleList::ordered() const
{
    std::vector<const Node*> nodes;
    for (const auto& mask : byEncoding)
        for (const auto& value : mask.second)
            for (const auto& node : value.second)
                nodes.push_back(node.get());
    std::sort(nodes.begin(), nodes.end(), [](const Node* a, const Node* b) { return a->place < b->place; });
    return nodes;
}

void RuleList::add(std::unique_ptr<Node> node)
{
    byEncoding[node->rule.mask][node->rule.value].push_back(std::move(node));
}

void RuleList::insert(const ClassRule& rule)
{
    insert(std::unique_ptr<Node>(new Node(rule)));
}

void RuleList::insert(std::unique_ptr<Node> node)
{
    bool same = false;
    if (Node* found = decider(node->rule, same)) {
        if (same)
            found->rule.cpi = node->rule.cpi;
        else
            found->children.insert(std::move(node));
        return;
    }
    for (std::unique_ptr<Node>& contained : takeContained(node->rule))
        node->children.insert(std::move(contained));
    node->place = --front;
    add(std::move(node));
}

RuleList::Node* RuleList::decider(const ClassRule& rule, bool& same) const
{
    // Only a rule whose mask lies within the rule's, and whose value the rule
    // has on that mask, can be identical to it or contain it.
    Node* first = nullptr;
    for (const auto& mask : byEncoding) {
        if (mask.first & ~rule.mask)
            continue;
        auto found = mask.second.find(rule.value & mask.first);
        if (found == mask.second.end())
            continue;
        for (const auto& node : found->second) {
            const bool isSame = identical(node->rule, rule);
            if ((isSame || contains(node->rule, rule)) && (!first || node->place < first->place)) {
                first = node.get();
                same = isSame;
            }
        }
    }
    return first;
}

RuleList::Nodes RuleList::takeContained(const ClassRule& rule)
{
    Nodes taken;
    auto take = [&](Nodes& nodes) {
        for (auto node = nodes.begin(); node != nodes.end();) {
            if (contains(rule, (*node)->rule)) {
                taken.push_back(std::move(*node));
                node = nodes.erase(node);
            } else {
                ++node;
            }
        }
    };
    // Only a rule whose mask holds the rule's, and that has the rule's value
    // on it, can be contained in it.
    for (auto mask = byEncoding.begin(); mask != byEncoding.end();) {
        auto& byValue = mask->second;
        if (mask->first == rule.mask) {
            auto found = byValue.find(rule.value);
            if (found != byValue.end()) {
                take(found->second);
                if (found->second.empty())
                    byValue.erase(found);
            }
        } else if ((rule.mask & ~mask->first) == 0) {
            for (auto value = byValue.begin(); value != byValue.end();) {
                if ((value->first & rule.mask) == rule.value)
                    take(value->second);
                value = value->second.empty() ? byValue.erase(value) : std::next(value);
            }
        }
        mask = mask->second.empty() ? byEncoding.erase(mask) : std::next(mask);
    }
    std::sort(taken.begin(), taken.end(), [](const std::unique_ptr<Node>& a, const std::unique_ptr<Node>& b) {
        return a->place < b->place;
    });
    return taken;
}

bool RuleList::holdsEncoding(const ClassRule& rule) const
{
    bool same = false;
    const Node* found = decider(rule, same);
    return found && (same || found->children.holdsEncoding(rule));
}

unsigned RuleList::countMatches(uint32_t opcode, uint32_t size) const
{
    return count(opcode, &size);
}

unsigned RuleList::count(uint32_t opcode, const uint32_t* size) const
{
    unsigned reached = 0;
    for (const auto& mask : byEncoding) {
        auto found = mask.second.find(opcode & mask.first);
        if (found == mask.second.end())
            continue;
        for (const auto& node : found->second) {
            if ((size && node->rule.size != *size) || !node->rule.matches(opcode))
                continue;
            const unsigned below = node->children.count(opcode, nullptr);
            reached += below ? below : 1;
        }
    }
    return reached;
}

} // namespace CPIPerClass
