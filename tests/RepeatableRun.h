// Runs of the board program on the repeat firmware, started together, and
// what makes one run the same as another: the UART output, the instruction
// count, the simulated time and the exit status. Also the files of the
// checkpoints that runs leave.
#pragma once

#include "Framework/Core/Support/Crc32.h"
#include "Framework/Runtime/tests/ProgramRunner.h"
#include "tests/BoardOptions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

namespace board_repeat {

using board_test::kNoDisplay;
using board_test::quietTerminals;

struct Digest
{
    int status = -1;
    std::string uart;
    uint64_t instructions = 0;
    std::string simulated;
    // Everything the program wrote, for the failure message.
    std::string log;

    bool operator==(const Digest& other) const
    {
        return status == other.status && uart == other.uart && instructions == other.instructions &&
               simulated == other.simulated;
    }
};

inline std::ostream& operator<<(std::ostream& out, const Digest& digest)
{
    return out << "status " << digest.status << ", " << digest.instructions << " instructions, simulated time "
               << digest.simulated << ", UART0:\n"
               << digest.uart;
}

// The figures --stat prints that do not depend on the host.
inline Digest digestOf(const rt_test::ProgramResult& result, const std::string& uartFile)
{
    Digest digest;
    digest.status = result.status;
    digest.uart = rt_test::readFile(uartFile);
    digest.log = result.out + result.err;
    std::smatch match;
    if (std::regex_search(result.out, match, std::regex("\\( *([0-9]+) Inst\\)")))
        digest.instructions = std::stoull(match[1]);
    if (std::regex_search(result.out, match, std::regex("Simulated time *: ([0-9.]+)s")))
        digest.simulated = match[1];
    return digest;
}

inline size_t lines(const std::string& text)
{
    return rt_test::occurrences(text, "\n");
}

// The board's program on the firmware with --stat, UART0 into a file of
// the directory and the options given.
inline std::vector<std::string> repeatArguments(const std::string& uartFile, const std::vector<std::string>& options)
{
    std::vector<std::string> arguments = {"--stat", "-C", "qxt_tkb2.UART0.out_file=" + uartFile};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(BOARD_REPEAT_IMAGE);
    return arguments;
}

// The file of the directory whose name ends in the text, or empty.
inline std::string fileEndingIn(const std::string& directory, const std::string& ending)
{
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(directory)) {
        const std::string name = entry.path().string();
        if (name.size() >= ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
            return name;
    }
    return std::string();
}

// Lists the file in its checkpoint's crc32.json with its present size and
// CRC-32, as a save that wrote it so would have: what the list would refuse
// reaches the checks behind it.
inline void reseal(const std::string& file)
{
    const std::string list = file.substr(0, file.rfind('/')) + "/crc32.json";
    const std::string key = "\"" + file.substr(file.rfind('/') + 1) + "\" : {";
    const std::string content = rt_test::readFile(file);
    std::string text = rt_test::readFile(list);
    const size_t at = text.find(key);
    ASSERT_NE(std::string::npos, at) << key << " in " << list;
    text.replace(at, text.find('}', at) - at,
                 key + "\"crc32\" : " + std::to_string(kq::crc32(0, content.data(), content.size())) +
                     ", \"size\" : " + std::to_string(content.size()) + " ");
    std::ofstream(list, std::ios::binary | std::ios::trunc) << text;
}

// Starts count runs at once and waits for them all.
inline std::vector<Digest> runTogether(int count, const std::vector<std::string>& options,
                                       const std::map<std::string, std::string>& environment)
{
    constexpr double kPatience = 300;
    rt_test::TemporaryDirectory directory;
    std::vector<std::unique_ptr<rt_test::RunningProgram>> programs;
    for (int i = 0; i < count; ++i)
        programs.emplace_back(new rt_test::RunningProgram(
            rt_test::platformProgram(), repeatArguments(directory.file("uart" + std::to_string(i)), options),
            environment));
    std::vector<Digest> digests;
    for (int i = 0; i < count; ++i)
        digests.push_back(digestOf(programs[i]->finish(kPatience), directory.file("uart" + std::to_string(i))));
    return digests;
}

} // namespace board_repeat
