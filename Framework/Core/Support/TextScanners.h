// Scanners for the structured texts that parameters and environment variables
// carry: scoped and dotted names, name=value tokens, call lists, name trees
// and number lists. They work on [start, end) of a text, end npos meaning the
// end of the text, and return positions so that callers can continue or report.
#pragma once

#include "Framework/Core/Support/BitFieldSpec.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace kq {

struct NameValueToken
{
    char separator = '\0';
    bool hasName = false;
    bool hasValue = false;
    uint64_t nameStart = 0;
    uint64_t nameLength = 0;
    uint64_t valueStart = 0;
    uint64_t valueLength = 0;
    uint64_t next = 0;
};

struct CallListItem
{
    std::string text;
    uint64_t start = 0;
    uint64_t end = 0;
};

struct CallListEntry
{
    std::string name;
    uint64_t nameStart = 0;
    uint64_t nameEnd = 0;
    std::vector<CallListItem> items;
};

struct NameTreeNode
{
    NameTreeNode* parent = nullptr;
    uint64_t start = 0;
    uint64_t end = std::string::npos;
    std::string name;
    std::vector<NameTreeNode*> children; // owned

    NameTreeNode() = default;
    NameTreeNode(const NameTreeNode&) = delete;
    NameTreeNode& operator=(const NameTreeNode&) = delete;
    ~NameTreeNode();
};

// The node where parsing ended (the root on success) and the position; the
// root owns the whole tree, so the caller keeps it also when parsing failed
// inside a child.
struct NameTreeResult
{
    std::unique_ptr<NameTreeNode> root;
    NameTreeNode* node = nullptr;
    uint64_t position = std::string::npos;
};

ParseResult scanScopedIdentifier(const std::string& text, uint64_t start, uint64_t end);
ParseResult checkDottedName(const std::string& text, uint64_t start, uint64_t end);

NameValueToken scanNameValue(const std::string& text, const char* separators, uint64_t start, uint64_t end);
void printNameValue(std::ostream& os, const std::string& text, const NameValueToken& token);

// Writes a message with a caret line to errors, when given, on a syntax error.
ParseResult parseCallList(const std::string& text, std::vector<CallListEntry>& entries, std::ostream* errors,
                          uint64_t start, uint64_t end);
void printCallListEntry(std::ostream& os, const CallListEntry& entry);

NameTreeResult parseNameTree(const std::string& text);
void printNameTree(std::ostream& os, const NameTreeNode& node);

// Each returns the end argument when the whole range was consumed, else the
// offset where scanning stopped.
uint64_t parseRangeList(const std::string& text, std::vector<std::pair<uint64_t, uint64_t>>& ranges,
                        uint64_t start, uint64_t end);
uint64_t parseKeyedNumberList(const std::string& text, char key,
                              std::vector<std::tuple<uint64_t, bool, uint64_t>>& values, uint64_t start,
                              uint64_t end);
uint64_t parseNumberList(const std::string& text, std::vector<uint64_t>& values, uint64_t start, uint64_t end);

} // namespace kq
