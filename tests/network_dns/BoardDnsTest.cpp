// The board resolves names through the user-mode network's DNS server. The
// user-mode network forwards DNS to the servers of /etc/resolv.conf, so the
// program runs in a mount namespace of its own where a resolv.conf naming
// this test's responder on loopback, with a search domain, covers the host's:
// no query ever reaches the machine's real resolver.
#include "Framework/Runtime/tests/ProgramRunner.h"
#include "tests/LoopbackUdpServer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <mutex>
#include <string>
#include <vector>

namespace {

const char* const kResponderAddress = "127.0.0.153";
const char* const kSearchDomain = "board.test";
const char* const kKnownName = "gx9.board.test";
const uint8_t kKnownAddress[4] = {127, 42, 0, 7};

// Answers A queries for one name with a fixed address and every other name
// with NXDOMAIN; records the names it was asked.
class DnsResponder
{
public:
    DnsResponder() : server([this](const uint8_t* query, size_t length, std::vector<uint8_t>& answer) {
        return respond(query, length, answer);
    })
    {
    }
    // Empty when it serves, else why it can't.
    std::string start() { return server.start(kResponderAddress, 53); }

    std::vector<std::string> names()
    {
        std::lock_guard<std::mutex> guard(lock);
        return asked;
    }

private:
    bool respond(const uint8_t* query, size_t length, std::vector<uint8_t>& answer)
    {
        if (length <= 12)
            return false;
        std::string name;
        size_t at = 12;
        while (at < length && query[at] != 0) {
            const size_t label = query[at];
            if (label & 0xC0 || at + 1 + label > length)
                return false;
            if (!name.empty())
                name += '.';
            for (size_t i = 0; i < label; ++i)
                name += char(std::tolower(query[at + 1 + i]));
            at += 1 + label;
        }
        const size_t questionEnd = at + 5;
        if (questionEnd > length)
            return false;
        const unsigned type = unsigned(query[at + 1]) << 8 | query[at + 2];
        {
            std::lock_guard<std::mutex> guard(lock);
            asked.push_back(name);
        }
        const bool known = name == kKnownName && type == 1;
        answer.assign(query, query + questionEnd);
        answer[2] = uint8_t(0x80 | (query[2] & 0x01)); // a response; recursion desired as asked
        answer[3] = uint8_t(0x80 | (known ? 0 : 3));   // recursion available; NXDOMAIN
        answer[6] = 0;
        answer[7] = known ? 1 : 0;
        answer[8] = answer[9] = answer[10] = answer[11] = 0;
        if (known) {
            const uint8_t record[] = {0xC0, 12, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4};
            answer.insert(answer.end(), record, record + sizeof record);
            answer.insert(answer.end(), kKnownAddress, kKnownAddress + 4);
        }
        return true;
    }

    std::mutex lock;
    std::vector<std::string> asked;
    // Last: its thread stops before the names go.
    board_test::LoopbackUdpServer server;
};

std::string unsharePath()
{
    for (const char* path : {"/usr/bin/unshare", "/bin/unshare"})
        if (access(path, X_OK) == 0)
            return path;
    return std::string();
}

// The command that runs the rest of the arguments with the file bind-mounted
// over /etc/resolv.conf in a user and mount namespace of their own. When the
// mount fails nothing runs.
std::vector<std::string> withResolver(const std::string& resolvConf, std::vector<std::string> command)
{
    std::vector<std::string> arguments = {"-rm", "--", "/bin/sh", "-c",
                                          "mount --bind \"$0\" /etc/resolv.conf && exec \"$@\"", resolvConf};
    arguments.insert(arguments.end(), command.begin(), command.end());
    return arguments;
}

TEST(BoardDns, ANameInTheLeasesSearchDomainResolvesThroughTheGateway)
{
    DnsResponder responder;
    const std::string unavailable = responder.start();
    if (!unavailable.empty())
        GTEST_SKIP() << unavailable;
    const std::string unshare = unsharePath();
    if (unshare.empty())
        GTEST_SKIP() << "no unshare program to make a mount namespace";
    rt_test::TemporaryDirectory directory;
    const std::string resolvConf = directory.write(
        "resolv.conf", std::string("nameserver ") + kResponderAddress + "\nsearch " + kSearchDomain + "\n");
    {
        rt_test::RunningProgram probe(unshare, withResolver(resolvConf, {"/bin/cat", "/etc/resolv.conf"}));
        rt_test::ProgramResult seen = probe.finish(30);
        if (seen.status != 0 || seen.out != rt_test::readFile(resolvConf))
            GTEST_SKIP() << "no mount namespace with a resolv.conf of its own: " << seen.err;
    }

    rt_test::RunningProgram program(
        unshare, withResolver(resolvConf, {rt_test::platformProgram(), "-C", "qxt_tkb2.telnetterminal0.start_telnet=0",
                                           "-C", "qxt_tkb2.telnetterminal1.start_telnet=0", "-C",
                                           "qxt_tkb2.telnetterminal2.start_telnet=0", "-C",
                                           "qxt_tkb2.smsc_91c111.enabled=1", "-C",
                                           "qxt_tkb2.hostbridge.userNetworking=1", BOARD_DNS_IMAGE}));
    rt_test::ProgramResult result = program.finish(120);
    EXPECT_EQ(0, result.status) << result.out << result.err;
    EXPECT_NE(std::string::npos, result.out.find("search domain: board.test\n")) << result.out;
    EXPECT_NE(std::string::npos, result.out.find("gx9: response code 0, address 127.42.0.7\n")) << result.out;
    EXPECT_NE(std::string::npos, result.out.find("dns: all checks passed")) << result.out;
    // Both names went to this responder, completed with the search domain.
    EXPECT_EQ((std::vector<std::string>{"gx9.board.test", "nowhere.board.test"}), responder.names());
}

} // namespace
