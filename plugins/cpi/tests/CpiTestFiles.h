// CPI files written into a directory of their own for the parser to read,
// with what it printed on standard error.
#pragma once

#include "plugins/cpi/CPIPerClassParser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace cpi_test {

class CpiFiles
{
public:
    CpiFiles()
    {
        char pattern[] = "/tmp/cpi_test_XXXXXX";
        directory = mkdtemp(pattern);
    }
    ~CpiFiles() { std::system(("rm -rf '" + directory + "'").c_str()); }

    std::string write(const std::string& name, const std::string& content) const
    {
        std::string path = directory + "/" + name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    // Loads the file; errors receives standard error.
    int load(CPIPerClassParser& parser, const std::string& path, std::string& errors) const
    {
        testing::internal::CaptureStderr();
        int result = parser.LoadFile(path);
        errors = testing::internal::GetCapturedStderr();
        return result;
    }

    std::string directory;
};

} // namespace cpi_test
