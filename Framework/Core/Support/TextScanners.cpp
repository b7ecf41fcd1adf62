#include "Framework/Core/Support/TextScanners.h"

#include "Framework/Core/Support/StringUtils.h"

#include <algorithm>
#include <cstring>
#include <ostream>

namespace kq {

namespace {

const uint64_t npos = std::string::npos;

uint64_t rangeEnd(const std::string& text, uint64_t end)
{
    return std::min<uint64_t>(end, text.size());
}

bool isIdentStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool isIdentChar(char c)
{
    return isIdentStart(c) || (c >= '0' && c <= '9');
}

// Scans identifiers joined by "::" from p. True with stop at the first offset
// after them; false with stop at the offending offset (end at the range end).
bool scanScoped(const std::string& text, uint64_t p, uint64_t limit, uint64_t end, uint64_t& stop)
{
    for (;;) {
        if (p >= limit) {
            stop = end;
            return false;
        }
        if (!isIdentStart(text[p])) {
            stop = p;
            return false;
        }
        while (p < limit && isIdentChar(text[p]))
            ++p;
        if (p + 1 < limit && text[p] == ':' && text[p + 1] == ':') {
            p += 2;
            continue;
        }
        stop = p;
        return true;
    }
}

} // namespace

ParseResult scanScopedIdentifier(const std::string& text, uint64_t start, uint64_t end)
{
    uint64_t limit = rangeEnd(text, end);
    uint64_t stop;
    if (!scanScoped(text, start, limit, end, stop))
        return ParseResult{false, stop};
    if (stop != limit)
        return ParseResult{false, stop};
    return ParseResult{true, end};
}

ParseResult checkDottedName(const std::string& text, uint64_t start, uint64_t end)
{
    uint64_t limit = rangeEnd(text, end);
    uint64_t p;
    if (!scanScoped(text, start, limit, end, p))
        return ParseResult{false, p};
    if (p == limit)
        return ParseResult{false, end};
    if (text[p] != '.')
        return ParseResult{false, p};
    if (++p >= limit)
        return ParseResult{false, end};
    if (!isIdentStart(text[p]))
        return ParseResult{false, p};
    while (p < limit && isIdentChar(text[p]))
        ++p;
    if (p != limit)
        return ParseResult{false, p};
    return ParseResult{true, end};
}

NameValueToken scanNameValue(const std::string& text, const char* separators, uint64_t start, uint64_t end)
{
    uint64_t limit = rangeEnd(text, end);
    if (separators && *separators && start < limit) {
        for (uint64_t s = start; s < limit; ++s) {
            // The C string's end is no separator: a NUL byte in the text is not one.
            if (text[s] == '\0' || !std::strchr(separators, text[s]))
                continue;
            NameValueToken token = scanNameValue(text, nullptr, start, s);
            if (token.next != s)
                return token;
            token.separator = text[s];
            token.next = s + 1 == text.size() ? npos : s + 1;
            return token;
        }
    }

    NameValueToken token;
    token.nameStart = token.valueStart = token.next = end;
    if (start >= limit)
        return token;
    uint64_t p = skipBlanks(text, start, limit);
    if (p == limit) {
        token.nameStart = token.valueStart = start;
        return token;
    }

    token.hasName = true;
    token.nameStart = p;
    while (p < limit && !isBlank(text[p]) && text[p] != '=')
        ++p;
    token.nameLength = p - token.nameStart;
    p = skipBlanks(text, p, limit);
    if (p == limit || text[p] != '=') {
        token.valueStart = token.next = p == limit ? end : p;
        return token;
    }

    token.hasValue = true;
    uint64_t afterEquals = p + 1;
    p = skipBlanks(text, afterEquals, limit);
    uint64_t valueStart = p;
    while (p < limit && !isBlank(text[p]))
        ++p;
    token.valueLength = p - valueStart;
    if (token.valueLength)
        token.valueStart = valueStart;
    else
        token.valueStart = afterEquals == limit ? end : afterEquals;
    p = skipBlanks(text, p, limit);
    token.next = p == limit ? end : p;
    return token;
}

void printNameValue(std::ostream& os, const std::string& text, const NameValueToken& token)
{
    auto piece = [&](uint64_t start, uint64_t length) {
        if (length && start < text.size())
            os << text.substr(start, length);
        else
            os << "<null>";
    };
    if (token.hasName) {
        os << '(';
        piece(token.nameStart, token.nameLength);
        os << ')';
    }
    if (token.hasValue) {
        os << "=(";
        piece(token.valueStart, token.valueLength);
        os << ')';
    }
    if (token.separator)
        os << "+[" << token.separator << ']';
    if (token.next == npos)
        os << "+end-of-string";
    else
        os << "+'" << text.substr(std::min<uint64_t>(token.next, text.size())) << '\'';
}

ParseResult parseCallList(const std::string& text, std::vector<CallListEntry>& entries, std::ostream* errors,
                          uint64_t start, uint64_t end)
{
    const uint64_t limit = rangeEnd(text, end);
    const uint64_t origin = std::min(start, limit);
    auto fail = [&](const char* message, uint64_t caret, uint64_t position) {
        if (errors) {
            *errors << message << text.substr(origin, limit - origin) << "\n"
                    << std::string(std::strlen(message) + (caret - origin), ' ') << "^--- HERE\n";
        }
        return ParseResult{false, position};
    };

    uint64_t p = skipBlanks(text, origin, limit);
    if (p == limit)
        return ParseResult{true, end};
    for (;;) {
        uint64_t open = findChar(text, p, limit, '(');
        if (open == limit)
            return fail("Expected to find '(' : ", limit, end);
        uint64_t nameEnd = open;
        while (nameEnd > p && isBlank(text[nameEnd - 1]))
            --nameEnd;
        if (nameEnd == p)
            return fail("Expected to find name : ", p, p == limit ? end : p);

        CallListEntry entry;
        entry.name = text.substr(p, nameEnd - p);
        entry.nameStart = p;
        entry.nameEnd = nameEnd;

        uint64_t q = skipBlanks(text, open + 1, limit);
        uint64_t itemStart = q;
        uint64_t itemEnd = q;
        int depth = 0;
        bool closed = false;
        auto addItem = [&] {
            entry.items.push_back(CallListItem{text.substr(itemStart, itemEnd - itemStart), itemStart, itemEnd});
        };
        while (q < limit) {
            char c = text[q];
            if (c == ')' && depth == 0) {
                addItem();
                closed = true;
                break;
            }
            if (c == ',' && depth == 0) {
                addItem();
                q = skipBlanks(text, q + 1, limit);
                itemStart = itemEnd = q;
                continue;
            }
            if (c == '(')
                ++depth;
            else if (c == ')')
                --depth;
            if (!isBlank(c))
                itemEnd = q + 1;
            ++q;
        }
        if (!closed)
            return fail("Expected ')': ", limit, end);
        entries.push_back(std::move(entry));

        q = skipBlanks(text, q + 1, limit);
        if (q == limit)
            return ParseResult{true, end};
        if (text[q] != ',')
            return fail("Expected ',': ", q, q);
        q = skipBlanks(text, q + 1, limit);
        if (q == limit)
            return fail("Expected more after ',': ", limit, end);
        p = q;
    }
}

void printCallListEntry(std::ostream& os, const CallListEntry& entry)
{
    os << entry.name << '(';
    for (size_t i = 0; i < entry.items.size(); ++i) {
        if (i)
            os << ", ";
        os << entry.items[i].text;
    }
    os << ')';
}

NameTreeNode::~NameTreeNode()
{
    for (NameTreeNode* child : children)
        delete child;
}

NameTreeResult parseNameTree(const std::string& text)
{
    NameTreeResult result;
    if (isBlankString(text))
        return result;
    std::vector<std::string> pieces;
    splitAny(text, ",()", false, pieces, false);

    result.root.reset(new NameTreeNode);
    NameTreeNode* root = result.root.get();
    NameTreeNode* current = root;
    auto finish = [&](NameTreeNode* node, uint64_t position) {
        result.node = node;
        result.position = position;
        return std::move(result);
    };
    auto trimmed = [](std::string piece) {
        trim(piece);
        return piece;
    };
    auto addChild = [](NameTreeNode* parent, uint64_t start) {
        NameTreeNode* child = new NameTreeNode;
        child->parent = parent;
        child->start = start;
        parent->children.push_back(child);
        return child;
    };

    bool closed = false; // the previous delimiter was a ")"
    uint64_t offset = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const std::string& piece = pieces[i];
        uint64_t delimiter = offset + piece.size();
        if (i + 1 == pieces.size()) {
            current->name = trimmed(piece);
            current->end = npos;
            return finish(current, npos);
        }
        uint64_t firstNonBlank = skipBlanks(text, offset, delimiter);
        bool blank = firstNonBlank == delimiter;
        switch (text[delimiter]) {
        case '(':
            current->name = trimmed(piece);
            current = addChild(current, delimiter + 1);
            break;
        case ')':
            if (!closed)
                current->name = trimmed(piece);
            else if (!blank)
                return finish(current, firstNonBlank);
            // A ")" with nothing open ends the text that forms the tree.
            if (current == root)
                return finish(root, delimiter);
            current->end = delimiter;
            current = current->parent;
            if (current == root) {
                root->end = npos;
                uint64_t after = skipBlanks(text, delimiter + 1, text.size());
                return finish(root, after == text.size() ? npos : after);
            }
            break;
        default: // ','
            if (!closed)
                current->name = trimmed(piece);
            else if (!blank)
                return finish(current, offset);
            current->end = delimiter;
            if (current == root)
                return finish(root, delimiter);
            current = addChild(current->parent, delimiter + 1);
            break;
        }
        closed = text[delimiter] == ')';
        offset = delimiter + 1;
    }
    return finish(current, npos);
}

void printNameTree(std::ostream& os, const NameTreeNode& node)
{
    os << node.name;
    if (node.children.empty())
        return;
    os << '(';
    for (size_t i = 0; i < node.children.size(); ++i) {
        if (i)
            os << ", ";
        printNameTree(os, *node.children[i]);
    }
    os << ')';
}

namespace {

// The loop shared by the range and keyed lists: numbers separated by ",",
// each optionally followed by the key and a second number. A key without a
// number stops the scan at the key, keeping the first number when keepOnBadKey.
template <typename Add>
uint64_t scanKeyedList(const std::string& text, char key, bool keepOnBadKey, uint64_t start, uint64_t end,
                       Add add)
{
    const uint64_t limit = rangeEnd(text, end);
    uint64_t p = start;
    for (;;) {
        NumberToken first = scanNumberToken(text, p, end, true);
        if (first.length == 0)
            return first.next;
        if (!first.isNumber)
            return first.start == limit ? end : first.start;
        uint64_t q = first.next;
        if (q >= limit) {
            add(first.value, false, 0);
            return end;
        }
        if (text[q] == key) {
            NumberToken second = scanNumberToken(text, q + 1, end, true);
            if (!second.isNumber) {
                if (keepOnBadKey)
                    add(first.value, false, 0);
                return q;
            }
            add(first.value, true, second.value);
            q = second.next;
            if (q >= limit)
                return end;
            // A comma after a pair goes on also as the range's last
            // character: the empty token there gives the end argument.
            if (text[q] != ',')
                return q;
        } else {
            add(first.value, false, 0);
            // A lone number's comma that ends the range is returned.
            if (text[q] != ',' || q + 1 >= limit)
                return q;
        }
        p = q + 1;
    }
}

} // namespace

uint64_t parseRangeList(const std::string& text, std::vector<std::pair<uint64_t, uint64_t>>& ranges,
                        uint64_t start, uint64_t end)
{
    return scanKeyedList(text, '-', false, start, end, [&](uint64_t first, bool hasLast, uint64_t last) {
        ranges.emplace_back(first, hasLast ? last : first);
    });
}

uint64_t parseKeyedNumberList(const std::string& text, char key,
                              std::vector<std::tuple<uint64_t, bool, uint64_t>>& values, uint64_t start,
                              uint64_t end)
{
    return scanKeyedList(text, key, true, start, end, [&](uint64_t value, bool hasSecond, uint64_t second) {
        values.emplace_back(value, hasSecond, second);
    });
}

uint64_t parseNumberList(const std::string& text, std::vector<uint64_t>& values, uint64_t start, uint64_t end)
{
    const uint64_t limit = rangeEnd(text, end);
    uint64_t p = start;
    uint64_t comma = npos;
    for (;;) {
        NumberToken number = scanNumberToken(text, p, end, true);
        if (!number.isNumber) {
            if (comma != npos)
                return comma;
            return number.length == 0 ? number.next : number.start;
        }
        values.push_back(number.value);
        uint64_t q = number.next;
        if (q >= limit)
            return end;
        if (text[q] != ',' || q + 1 >= limit)
            return q;
        comma = q;
        p = q + 1;
    }
}

} // namespace kq
