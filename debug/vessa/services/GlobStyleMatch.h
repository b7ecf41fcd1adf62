// Shell-style wildcard matching of whole names: "*", "?", "[...]" sets with
// ranges and "!" negation, and backslash escapes; bytes compared as they are.
#pragma once

#include <string>

// True when the whole text matches the whole pattern. Throws
// std::runtime_error for a malformed pattern once matching reaches it.
bool GlobStyleMatch(const std::string& pattern, const std::string& text);
