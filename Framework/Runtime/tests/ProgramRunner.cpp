#include "Framework/Runtime/tests/ProgramRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace rt_test {

namespace {

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

RunningProgram::RunningProgram(const std::string& program, const std::vector<std::string>& arguments,
                               const std::map<std::string, std::string>& environment)
{
    int outPipe[2];
    int errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
        std::abort();
    started = now();
    pid = fork();
    if (pid == 0) {
        int input = open("/dev/null", O_RDONLY);
        dup2(input, 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        for (const auto& variable : environment)
            setenv(variable.first.c_str(), variable.second.c_str(), 1);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    out = outPipe[0];
    err = errPipe[0];
}

RunningProgram::~RunningProgram()
{
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    if (out >= 0)
        close(out);
    if (err >= 0)
        close(err);
}

bool RunningProgram::pump(int milliseconds)
{
    std::vector<pollfd> fds;
    if (out >= 0)
        fds.push_back({out, POLLIN, 0});
    if (err >= 0)
        fds.push_back({err, POLLIN, 0});
    if (fds.empty())
        return false;
    if (poll(fds.data(), fds.size(), milliseconds) <= 0)
        return true;
    for (pollfd& fd : fds) {
        if (!(fd.revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        char buffer[4096];
        ssize_t got = read(fd.fd, buffer, sizeof buffer);
        std::string& text = fd.fd == out ? result.out : result.err;
        if (got > 0) {
            text.append(buffer, size_t(got));
            continue;
        }
        close(fd.fd);
        (fd.fd == out ? out : err) = -1;
    }
    return out >= 0 || err >= 0;
}

bool RunningProgram::waitForOutput(const std::string& text, double seconds)
{
    double end = now() + seconds;
    while (result.out.find(text) == std::string::npos) {
        if (now() >= end || !pump(20))
            return result.out.find(text) != std::string::npos;
    }
    return true;
}

std::string RunningProgram::waitForLine(const std::string& start, double seconds)
{
    const double end = now() + seconds;
    for (;;) {
        for (size_t at = result.out.find(start); at != std::string::npos; at = result.out.find(start, at + 1)) {
            const size_t lineEnd = result.out.find('\n', at);
            if ((at == 0 || result.out[at - 1] == '\n') && lineEnd != std::string::npos)
                return result.out.substr(at + start.size(), lineEnd - at - start.size());
        }
        if (now() >= end || !pump(20))
            return std::string();
    }
}

void RunningProgram::signal(int number)
{
    if (pid > 0)
        kill(pid, number);
}

ProgramResult RunningProgram::finish(double seconds)
{
    double end = now() + seconds;
    while (now() < end && pump(50)) {
    }
    if (out >= 0 || err >= 0) {
        result.timedOut = true;
        kill(pid, SIGKILL);
    }
    int status = 0;
    rusage usage = {};
    wait4(pid, &status, 0, &usage);
    pid = -1;
    result.seconds = now() - started;
    result.peakMiB = double(usage.ru_maxrss) / 1024;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string platformProgram()
{
    return RT_PLATFORM_PROGRAM;
}

ProgramResult runPlatform(const std::vector<std::string>& arguments,
                          const std::map<std::string, std::string>& environment, double seconds)
{
    RunningProgram program(platformProgram(), arguments, environment);
    return program.finish(seconds);
}

TemporaryDirectory::TemporaryDirectory()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "rt-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        std::abort();
    directory = pattern;
}

TemporaryDirectory::~TemporaryDirectory()
{
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
}

std::string TemporaryDirectory::write(const std::string& name, const std::string& content) const
{
    std::string path = file(name);
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

size_t occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

} // namespace rt_test
