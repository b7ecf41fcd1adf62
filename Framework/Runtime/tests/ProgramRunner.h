// Runs the test platform program as a process of its own, with its standard
// input from /dev/null, and collects what it writes and how it ends.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace rt_test {

struct ProgramResult
{
    // The exit status, or -1 when the process was killed by a signal.
    int status = -1;
    std::string out;
    std::string err;
    bool timedOut = false;
    double seconds = 0;
    // The most memory the process held at once.
    double peakMiB = 0;
};

class RunningProgram
{
public:
    RunningProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const std::map<std::string, std::string>& environment = {});
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    // Reads until standard output holds the text; false at the time limit
    // or when the process ended without writing it.
    bool waitForOutput(const std::string& text, double seconds);
    // Waits for a line of standard output that starts with the text and
    // returns the rest of it; empty at the time limit or the end.
    std::string waitForLine(const std::string& start, double seconds);
    void signal(int number);
    // Waits for the end; a process still running at the time limit is killed.
    ProgramResult finish(double seconds);
    int processId() const { return pid; }

private:
    // Reads what is there within the time; false once both streams ended.
    bool pump(int milliseconds);

    int pid = -1;
    int out = -1;
    int err = -1;
    double started = 0;
    ProgramResult result;
};

// The path of the test platform program.
std::string platformProgram();
ProgramResult runPlatform(const std::vector<std::string>& arguments,
                          const std::map<std::string, std::string>& environment = {}, double seconds = 60);

// A directory of its own, removed with everything in it.
class TemporaryDirectory
{
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    const std::string& path() const { return directory; }
    std::string file(const std::string& name) const { return directory + "/" + name; }
    std::string write(const std::string& name, const std::string& content) const;

private:
    std::string directory;
};

std::string readFile(const std::string& path);
// How many times the text occurs.
size_t occurrences(const std::string& text, const std::string& part);

} // namespace rt_test
