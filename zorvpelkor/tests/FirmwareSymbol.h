#pragma once

// A firmware image's symbols, for tests that stop the firmware at a function
// or reach its variables.

#include <cstdint>
#include <cstdio>
#include <string>

namespace firmware_test {

// The value of `symbol` in `image` as the target toolchain's `nm` lists it;
// 0 when the image has no such symbol.
inline uint64_t symbolValue(const std::string& nm, const std::string& image, const std::string& symbol)
{
    FILE* table = popen((nm + " " + image).c_str(), "r");
    if (!table) return 0;
    char line[256];
    uint64_t value = 0;
    while (std::fgets(line, sizeof line, table)) {
        unsigned long long listed = 0;
        char type = 0;
        char name[200] = {};
        if (std::sscanf(line, "%llx %c %199s", &listed, &type, name) == 3 && symbol == name) value = listed;
    }
    pclose(table);
    return value;
}

} // namespace firmware_test
