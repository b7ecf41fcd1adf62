#include "host/visualisation/tests/XvfbDisplay.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kq_test {

namespace {

// Runs a shell command and answers its standard output, or false.
bool runCommand(const std::string& command, std::string& output)
{
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return false;
    char buffer[512];
    output.clear();
    while (size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, got);
    return pclose(pipe) == 0;
}

} // namespace

std::string artifactDirectory()
{
    const std::string directory = KQ_WINDOW_ARTIFACTS;
    std::string partial;
    for (size_t at = 0; at != std::string::npos;) {
        at = directory.find('/', at + 1);
        partial = directory.substr(0, at);
        mkdir(partial.c_str(), 0755);
    }
    return directory + "/";
}

XvfbDisplay::XvfbDisplay()
{
    int fds[2];
    if (pipe(fds) != 0)
        return;
    const pid_t parent = getpid();
    pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // The server ends with the test, and holds none of the test's output
        // streams: a test that crashed would otherwise leave it running and
        // its runner waiting for the end of that output.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(127);
        const int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0) {
            dup2(quiet, STDOUT_FILENO);
            dup2(quiet, STDERR_FILENO);
            close(quiet);
        }
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x800x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (pid > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (pid <= 0 || number.empty()) {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        pid = -1;
        return;
    }
    display = ":" + number;
    if (const char* previous = std::getenv("DISPLAY")) {
        hadDisplay = true;
        previousDisplay = previous;
    }
    setenv("DISPLAY", display.c_str(), 1);
}

XvfbDisplay::~XvfbDisplay()
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    if (hadDisplay)
        setenv("DISPLAY", previousDisplay.c_str(), 1);
    else
        unsetenv("DISPLAY");
}

std::string XvfbDisplay::findWindow(const std::string& title) const
{
    std::string output;
    if (!runCommand("xdotool search --name '^" + title + "$' 2>/dev/null", output))
        return "";
    return output.substr(0, output.find('\n'));
}

Screenshot XvfbDisplay::capture(const std::string& windowId, const std::string& artifact) const
{
    Screenshot shot;
    const std::string png = artifactDirectory() + artifact + ".png";
    // Tests running at the same time may keep the same artifact: each reads
    // files of its own and puts its screenshot in place in one step, so that
    // none reads another's window.
    const std::string own = png + "." + std::to_string(getpid());
    const std::string raw = own + ".rgb";
    std::string output;
    const bool taken = runCommand("import -window " + windowId + " png:" + own, output) &&
                       runCommand("identify -format '%w %h' png:" + own, output) &&
                       std::sscanf(output.c_str(), "%d %d", &shot.width, &shot.height) == 2 &&
                       runCommand("convert png:" + own + " -depth 8 rgb:" + raw, output);
    if (taken) {
        std::ifstream file(raw, std::ios::binary);
        shot.rgb.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    std::remove(raw.c_str());
    if (!taken || shot.rgb.size() != static_cast<size_t>(shot.width) * shot.height * 3 ||
        std::rename(own.c_str(), png.c_str()) != 0) {
        std::remove(own.c_str());
        return Screenshot();
    }
    return shot;
}

bool XvfbDisplay::xdotool(const std::string& arguments) const
{
    std::string output;
    return runCommand("xdotool " + arguments + " 2>&1", output);
}

} // namespace kq_test
