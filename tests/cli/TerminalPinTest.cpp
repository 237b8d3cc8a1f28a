// Without --pin-file the PIN is asked on the controlling terminal with the
// echo off: the program runs on a pseudo-terminal (forkpty), the test types
// the PIN when asked and checks that the digits never show on the terminal.

#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "tests/cli/CliTestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace veloris::test::cli;

// Collects one pseudo-terminal run: whether it started, how it ended and everything it wrote.
struct TerminalRun {
    bool started = false;  // false when no pseudo-terminal could be made
    // Stays -1 when the child did not exit normally, for example when it is killed at the
    // deadline.
    int exitCode = -1;
    std::string screen;  // everything the terminal showed
};

// Runs argv on a new pseudo-terminal; types `typed` once `prompt` shows.
TerminalRun runOnTerminal(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                          const std::string& prompt, const std::string& typed) {
    // The child gets the whole test environment, with the card's extra entries appended after it.
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) envStrings.emplace_back(*e);
    envStrings.insert(envStrings.end(), environment.begin(), environment.end());
    std::vector<char*> args, env;
    // execve takes non-const char pointers, and the strings outlive the call because the vectors
    // live until the function returns.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : envStrings) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);

    TerminalRun result;
    int master = -1;
    // forkpty connects the child's standard streams to the new terminal and makes it the
    // controlling terminal, which is what the program's PIN prompt needs.
    const pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (child < 0) return result;
    result.started = true;
    if (child == 0) {
        ::execve(args[0], args.data(), env.data());
        ::_exit(127);
    }
    bool typedYet = false;
    // A hung program is killed after 60 seconds, so the test cannot wait forever.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            break;
        }
        // The 200 ms poll timeout lets the deadline be checked even while the child writes
        // nothing.
        if (::poll(&p, 1, 200) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) break;  // EIO once the child has gone
        result.screen.append(buffer, static_cast<std::size_t>(n));
        // The prompt is searched for in everything received so far, which finds it even when it
        // arrives split across reads, and the text is typed only once.
        if (!typedYet && result.screen.find(prompt) != std::string::npos) {
            typedYet = true;
            (void)!::write(master, typed.data(), typed.size());
        }
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(master);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// With echo off, the typed PIN never comes back through the terminal, so it must not appear on the
// screen.
TEST(TerminalPin, pinIsAskedOnTheTerminalWithoutEcho) {
    DemoCard card;
    ASSERT_TRUE(card.error().empty()) << card.error();
    veloris::test::TempDir work;
    const fs::path in = veloris::test::sourceDir() / "examples" / "mustervertrag.pdf";
    const fs::path out = work / "out.pdf";
    const TerminalRun run = runOnTerminal(
        {signerProgram().string(), "--ca-file", card.caFile().string(), "-o", out.string(), in.string()},
        card.environment(), "PIN of card \"Veloris Demo\": ", kDemoPin + "\n");
    if (!run.started) GTEST_SKIP() << "no pseudo-terminal available";
    EXPECT_EQ(run.exitCode, 0) << run.screen;
    EXPECT_NE(run.screen.find("PIN of card \"Veloris Demo\": "), std::string::npos) << run.screen;
    EXPECT_EQ(run.screen.find(kDemoPin), std::string::npos) << "the PIN was echoed: " << run.screen;
    const Verdict v = verifySignedFile(out, card.caFile());
    EXPECT_EQ(v.pdfsigValid, 1) << v.details;
    EXPECT_EQ(v.opensslVerified, 1) << v.details;
}

TEST(TerminalPin, aBatchAsksThePinOnceForAllDocuments) {
    DemoCard card;
    ASSERT_TRUE(card.error().empty()) << card.error();
    veloris::test::TempDir work;
    const fs::path in = veloris::test::sourceDir() / "examples" / "mustervertrag.pdf";
    fs::copy_file(in, work / "a.pdf");
    fs::copy_file(in, work / "b.pdf");
    fs::copy_file(in, work / "c.pdf");
    // The three documents are written into the signed folder given with -o, and each keeps its own
    // name plus -signed.
    const TerminalRun run = runOnTerminal({signerProgram().string(), "--ca-file", card.caFile().string(), "-o",
                                           (work / "signed").string(), (work / "a.pdf").string(),
                                           (work / "b.pdf").string(), (work / "c.pdf").string()},
                                          card.environment(), "PIN of card \"Veloris Demo\": ", kDemoPin + "\n");
    if (!run.started) GTEST_SKIP() << "no pseudo-terminal available";
    EXPECT_EQ(run.exitCode, 0) << run.screen;
    const std::size_t first = run.screen.find("PIN of card");
    ASSERT_NE(first, std::string::npos) << run.screen;
    // Searching again from just after the first prompt finds any second request for the PIN.
    EXPECT_EQ(run.screen.find("PIN of card", first + 1), std::string::npos) << "asked twice: " << run.screen;
    for (const char* name : {"a-signed.pdf", "b-signed.pdf", "c-signed.pdf"}) {
        const Verdict v = verifySignedFile(work / "signed" / name, card.caFile());
        EXPECT_EQ(v.pdfsigValid, 1) << name << v.details;
    }
}

TEST(TerminalPin, endOfInputAtThePromptCancelsWithStatus3) {
    DemoCard card;
    ASSERT_TRUE(card.error().empty()) << card.error();
    veloris::test::TempDir work;
    const fs::path out = work / "out.pdf";
    const TerminalRun run = runOnTerminal(
        {signerProgram().string(), "--ca-file", card.caFile().string(), "-o", out.string(),
         (veloris::test::sourceDir() / "examples" / "mustervertrag.pdf").string()},
        card.environment(), "PIN of card", "\x04");  // Ctrl-D on an empty line
    if (!run.started) GTEST_SKIP() << "no pseudo-terminal available";
    EXPECT_EQ(run.exitCode, 3) << run.screen;
    EXPECT_NE(run.screen.find("cancelled"), std::string::npos) << run.screen;
    EXPECT_FALSE(fs::exists(out));
}

}  // namespace
