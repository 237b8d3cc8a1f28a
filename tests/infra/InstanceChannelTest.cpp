// The hand-over between a second start and the running window: a document
// arrives once, a socket left by an ended run is replaced, a live one is
// not, and nothing arrives through a folder others may enter, from a
// process of another user, or in a message that is too long or not a path.

#include "infra/InstanceChannel.h"
#include "tests/infra/InfraTestHelpers.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <variant>

namespace fs = std::filesystem;
using Norvik::HandOverResult;
using Norvik::InstanceListener;
using veloris::test::TempDir;

namespace {

// Each test gets its own temporary folder. The mutex guards received because the listener's
// callback is not assumed to run on the test's thread.
class InstanceChannelTest : public ::testing::Test {
protected:
    // perm_options::replace drops whatever bits the umask left, so run starts as exactly 0700.
    // Only the other-user test widens it, on purpose.
    void SetUp() override {
        fs::create_directories(dir / "run");
        fs::permissions(dir / "run", fs::perms::owner_all, fs::perm_options::replace);
    }

    // The veloris-pdf folder is not made here: listen creates it owner-only (the first test checks
    // 0700), while the stale-socket and open-folder tests create it themselves first.
    std::string socketPath() const { return (dir / "run" / "veloris-pdf" / "window.socket").string(); }

    // listen yields either a listener or a ChannelProblem. On a problem this records a non-fatal
    // failure with the reason and returns null, so each caller follows it with ASSERT_TRUE on the
    // pointer.
    std::unique_ptr<InstanceListener> listen() {
        auto made = InstanceListener::listen(socketPath(), [this](const std::string& document) {
            const std::lock_guard lock(mutex);
            received.push_back(document);
        });
        if (auto* problem = std::get_if<Norvik::ChannelProblem>(&made)) {
            ADD_FAILURE() << problem->reason;
            return nullptr;
        }
        return std::move(std::get<std::unique_ptr<InstanceListener>>(made));
    }

    // Returns a copy taken under the lock, so the comparison sees a stable snapshot while the
    // callback may still append.
    std::vector<std::string> documents() {
        const std::lock_guard lock(mutex);
        return received;
    }

    TempDir dir;
    std::mutex mutex;
    std::vector<std::string> received;
};

TEST_F(InstanceChannelTest, aDocumentAndABareStartArriveAndTheSocketIsOwnerOnly) {
    auto listener = listen();
    ASSERT_TRUE(listener);
    // Masking with perms::all keeps only the permission bits, so the socket must be exactly 0600
    // and its folder exactly 0700.
    EXPECT_EQ(fs::status(socketPath()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(fs::path(socketPath()).parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);

    const std::string document = "/home/erika/Dokumente/Vertrag März.pdf";
    EXPECT_EQ(Norvik::handOver(socketPath(), document), HandOverResult::delivered);
    // An empty string stands for a start without a document. It is delivered and recorded as an
    // empty entry, after the first document, in sending order.
    EXPECT_EQ(Norvik::handOver(socketPath(), ""), HandOverResult::delivered);
    EXPECT_EQ(documents(), (std::vector<std::string>{document, ""}));

    // A second window cannot take the socket over while this one listens.
    auto second = InstanceListener::listen(socketPath(), [](const std::string&) {});
    EXPECT_TRUE(std::holds_alternative<Norvik::ChannelProblem>(second));

    // Destroying the listener deletes the socket file, so a later handOver finds nothing and
    // answers noListener rather than refused.
    listener.reset();
    EXPECT_FALSE(fs::exists(socketPath())) << "removed when the window ends";
    EXPECT_EQ(Norvik::handOver(socketPath(), document), HandOverResult::noListener);
}

TEST_F(InstanceChannelTest, aSocketLeftByAnEndedRunIsReplaced) {
    // A bound socket whose process is gone: nobody accepts on it.
    fs::create_directories(fs::path(socketPath()).parent_path());
    fs::permissions(fs::path(socketPath()).parent_path(), fs::perms::owner_all, fs::perm_options::replace);
    {
        // The socket is bound but never listened on, then closed: the file stays while connects to
        // it fail. handOver reports noListener, and listen() must then replace the file instead of
        // refusing.
        const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, socketPath().c_str());
        ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        ::close(stale);
    }
    EXPECT_EQ(Norvik::handOver(socketPath(), "/a.pdf"), HandOverResult::noListener);
    auto listener = listen();
    ASSERT_TRUE(listener);
    EXPECT_EQ(Norvik::handOver(socketPath(), "/a.pdf"), HandOverResult::delivered);
}

TEST_F(InstanceChannelTest, nothingArrivesThatIsNotAnAbsolutePathOfBoundedLength) {
    auto listener = listen();
    ASSERT_TRUE(listener);
    const struct {
        const char* what;
        std::string document;
    } rows[] = {
        {"relative path (the running window has another working folder)", "Dokumente/a.pdf"},
        {"longer than a message may be", "/" + std::string(Norvik::kMaxHandOverBytes, 'a')},
        {"a NUL inside", std::string("/a.pdf\0/b.pdf", 13)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(Norvik::handOver(socketPath(), row.document), HandOverResult::refused);
    }
    EXPECT_TRUE(documents().empty());
    // The refusals did not stop the listener: a valid path still gets through.
    EXPECT_EQ(Norvik::handOver(socketPath(), "/still/listening.pdf"), HandOverResult::delivered);
}

TEST_F(InstanceChannelTest, aFolderOthersMayEnterIsRefused) {
    const fs::path folder = fs::path(socketPath()).parent_path();
    fs::create_directories(folder);
    // This gives 0750, so the group may enter. listen fails with that reason, and handOver also
    // answers refused rather than noListener.
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec,
                    fs::perm_options::replace);
    auto made = InstanceListener::listen(socketPath(), [](const std::string&) {});
    ASSERT_TRUE(std::holds_alternative<Norvik::ChannelProblem>(made));
    EXPECT_NE(std::get<Norvik::ChannelProblem>(made).reason.find("not an owner-only folder"), std::string::npos);
    EXPECT_EQ(Norvik::handOver(socketPath(), "/a.pdf"), HandOverResult::refused);
}

TEST_F(InstanceChannelTest, aProcessOfAnotherUserHandsNothingOver) {
    // setuid and setgid to another account need root privileges.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
    auto listener = listen();
    ASSERT_TRUE(listener);
    // Even with the folder and the socket opened to everybody, the
    // listener checks who is calling.
    fs::permissions(fs::path(socketPath()).parent_path(), fs::perms::all, fs::perm_options::replace);
    fs::permissions(dir.path(), fs::perms::all, fs::perm_options::replace);
    fs::permissions(dir / "run", fs::perms::all, fs::perm_options::replace);
    fs::permissions(socketPath(), fs::perms::all, fs::perm_options::replace);
    const pid_t child = ::fork();
    if (child == 0) {
        // Exit code 2 means the identity change failed. The group is changed before the user,
        // because after giving up root the process could no longer change its group.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(2);
        const int connection = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, socketPath().c_str());
        if (::connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) _exit(3);
        // A header line followed by an absolute path; sizeof minus one leaves out the array's
        // closing NUL.
        const char message[] = "veloris-pdf open 1\n/etc/shadow";
        // MSG_NOSIGNAL turns a connection already closed by the listener into an error return
        // instead of a SIGPIPE that would kill the child.
        [[maybe_unused]] const ssize_t sent = ::send(connection, message, sizeof(message) - 1, MSG_NOSIGNAL);
        ::shutdown(connection, SHUT_WR);
        char answer[8];
        // Any answer byte means the listener accepted the caller (exit 1). A close (0) or an error
        // (-1) counts as refused (exit 0).
        const ssize_t got = ::recv(connection, answer, sizeof(answer), 0);
        _exit(got > 0 ? 1 : 0);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: answered, 2: no other user, 3: could not connect";
    EXPECT_TRUE(documents().empty());
}

}  // namespace
