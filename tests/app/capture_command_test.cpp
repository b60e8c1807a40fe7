// `qinglan --capture`'s socket: the private folder it lives in, the request line, and the real local
// server and client talking to each other.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <QCoreApplication>
#include <QObject>

#include "app/ui/capture_command.h"
#include "tests/support/qt_app.h"

namespace ql {
namespace {

namespace fs = std::filesystem;

// A fresh folder of the test's own with the given mode.
class Folders : public ::testing::Test {
protected:
    // Builds a folder for this test process alone, named by its pid so two runs at once do not
    // share it, and removes anything a previous run left under that name. The folder gets mode
    // 0700 so that it can itself pass as private. The four variables saved here are the ones these
    // tests set or unset, and TearDown puts them back.
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("capture-command-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
        ::chmod(root_.c_str(), 0700);
        // The order here has to match the indexes TearDown uses: runtime folder, temporary folder,
        // X display, Wayland display.
        saved_ = {Get("XDG_RUNTIME_DIR"), Get("TMPDIR"), Get("DISPLAY"), Get("WAYLAND_DISPLAY")};
    }
    // Puts each saved variable back first, then deletes the whole folder, which takes with it
    // every folder, link, file and socket the test made inside.
    void TearDown() override {
        Restore("XDG_RUNTIME_DIR", saved_[0]);
        Restore("TMPDIR", saved_[1]);
        Restore("DISPLAY", saved_[2]);
        Restore("WAYLAND_DISPLAY", saved_[3]);
        fs::remove_all(root_);
    }
    // The mode is set with chmod after the folder exists because create_directories applies the
    // umask. A folder with group or other bits, such as 0750 or 0777, can only be made this way.
    std::string Make(const std::string& name, mode_t mode) {
        const fs::path p = root_ / name;
        fs::create_directories(p);
        ::chmod(p.c_str(), mode);
        return p.string();
    }
    // Returns a marker string when the variable is unset, so that Restore can tell an unset
    // variable apart from one set to an empty string.
    static std::string Get(const char* n) {
        const char* v = std::getenv(n);
        return v != nullptr ? std::string(v) : std::string("\x01unset");
    }
    // The marker means the variable was unset at SetUp and is unset again. Any other value is
    // written back with overwrite on.
    static void Restore(const char* n, const std::string& v) {
        if (v == "\x01unset")
            ::unsetenv(n);
        else
            ::setenv(n, v.c_str(), 1);
    }
    // The per-process folder made in SetUp; every path a test builds lies under it.
    fs::path root_;
    // Saved values of XDG_RUNTIME_DIR, TMPDIR, DISPLAY and WAYLAND_DISPLAY, in that order.
    std::array<std::string, 4> saved_;
};

// A request is one known word followed by a newline. Without the newline the request is Incomplete
// and the server waits for more. Bytes after the newline, another case of letters, an argument
// after the word, or an empty line all make it Invalid. The last two cases fix the length limit:
// 63 bytes without a newline still wait, while 64 are refused.
TEST(CaptureRequest, OnlyTheOneLineAsksForACapture) {
    struct Case {
        std::string received;
        RequestState state;
    } cases[] = {
        {"", RequestState::Incomplete},
        {"capt", RequestState::Incomplete},
        {"capture\n", RequestState::Capture},
        {"capture-translate\n", RequestState::CaptureTranslate},
        {"capture-translate", RequestState::Incomplete},
        {"capture-translate-picture\n", RequestState::CaptureTranslatePicture},
        {"capture-translate-picture", RequestState::Incomplete},
        {"capture zh-en\n", RequestState::Invalid},
        {"capture-last\n", RequestState::CaptureLast},
        {"capture-last", RequestState::Incomplete},
        {"capture-last\ncapture\n", RequestState::Invalid},
        {"capture", RequestState::Incomplete},
        {"capture\nmore", RequestState::Invalid},
        {"CAPTURE\n", RequestState::Invalid},
        {"quit\n", RequestState::Invalid},
        {"\n", RequestState::Invalid},
        {std::string(63, 'x'), RequestState::Incomplete},
        {std::string(64, 'x'), RequestState::Invalid},
    };
    // The received text is printed in quotes so a failing case shows which input it was, including
    // an empty one.
    for (const Case& c : cases) EXPECT_EQ(ReadRequest(c.received), c.state) << "\"" << c.received << "\"";
}

// IsCaptureCommand accepts --capture alone, or followed by exactly one of --last, --translate or
// --translate-picture. Any other word, a repeat, or --last placed first is refused.
// IsCaptureLastCommand is true only for --capture --last.
TEST(CaptureCommandArguments, OnlyTheBareOptionOrWithLastOrTranslate) {
    // The arguments are writable char arrays because the functions take argv as char**, which
    // string literals cannot bind to.
    char prog[] = "qinglan", cap[] = "--capture", extra[] = "x", last[] = "--last", tr[] = "--translate";
    char* just[] = {prog, cap, nullptr};
    char* more[] = {prog, cap, extra, nullptr};
    char* none[] = {prog, nullptr};
    char* again[] = {prog, cap, last, nullptr};
    char* lastFirst[] = {prog, last, cap, nullptr};
    char* lastTwice[] = {prog, cap, last, last, nullptr};
    char* translating[] = {prog, cap, tr, nullptr};
    char* translateAndLast[] = {prog, cap, tr, last, nullptr};
    char pic[] = "--translate-picture";
    char* picture[] = {prog, cap, pic, nullptr};
    char* pictureAndText[] = {prog, cap, pic, tr, nullptr};
    EXPECT_TRUE(IsCaptureCommand(2, just));
    EXPECT_FALSE(IsCaptureCommand(3, more));
    EXPECT_FALSE(IsCaptureCommand(1, none));
    EXPECT_TRUE(IsCaptureCommand(3, again));
    EXPECT_TRUE(IsCaptureLastCommand(3, again));
    EXPECT_FALSE(IsCaptureLastCommand(2, just));
    EXPECT_FALSE(IsCaptureCommand(3, lastFirst));
    EXPECT_FALSE(IsCaptureCommand(4, lastTwice));
    EXPECT_TRUE(IsCaptureCommand(3, translating));
    EXPECT_FALSE(IsCaptureLastCommand(3, translating));
    EXPECT_FALSE(IsCaptureCommand(4, translateAndLast));
    EXPECT_TRUE(IsCaptureCommand(3, picture));
    EXPECT_FALSE(IsCaptureLastCommand(3, picture));
    EXPECT_FALSE(IsCaptureCommand(4, pictureAndText));
}

// A private folder is an absolute path to a real folder with no group or other permission bits.
// Each refusal is given a reason through the optional string.
TEST_F(Folders, APrivateFolderIsTheUsersOwnAndClosedToOthers) {
    std::string why;
    EXPECT_TRUE(IsPrivateFolder(Make("private", 0700), &why)) << why;
    EXPECT_FALSE(IsPrivateFolder(Make("group", 0750), &why));
    EXPECT_EQ(why, "open to other users");
    EXPECT_FALSE(IsPrivateFolder(Make("world", 0777), &why));
    // A link to a private folder is not taken: someone else could point it elsewhere.
    const std::string link = (root_ / "link").string();
    // The link's target is itself a 0700 folder, yet the link is refused as "not a folder", so the
    // folder is judged without following links.
    ASSERT_EQ(::symlink(Make("target", 0700).c_str(), link.c_str()), 0);
    EXPECT_FALSE(IsPrivateFolder(link, &why));
    EXPECT_EQ(why, "not a folder");
    const std::string file = (root_ / "file").string();
    // Opening for writing and closing at once leaves an empty regular file.
    std::fclose(std::fopen(file.c_str(), "w"));
    EXPECT_FALSE(IsPrivateFolder(file));
    EXPECT_FALSE(IsPrivateFolder((root_ / "missing").string()));
    // A relative path is refused for its form alone, before anything is looked up.
    EXPECT_FALSE(IsPrivateFolder("relative/path", &why));
    EXPECT_EQ(why, "not an absolute path");
}

// The socket's name carries the display. DISPLAY ":7.0" becomes "_7.0", and WAYLAND_DISPLAY takes
// its place whenever it is set. The folder is the runtime folder when that is private. Otherwise
// it is qinglan-<uid> under TMPDIR.
TEST_F(Folders, TheSocketIsInTheRuntimeFolderElseInAPrivateFolderOfTheUser) {
    ::setenv("DISPLAY", ":7.0", 1);
    ::unsetenv("WAYLAND_DISPLAY");
    // The temporary folder is 0777 to show that the fallback's parent does not have to be private.
    const std::string tmp = Make("tmp", 0777);
    ::setenv("TMPDIR", tmp.c_str(), 1);
    // The fallback the program makes for itself, for example <tmp>/qinglan-1000 for uid 1000.
    const std::string fallbackDir = tmp + "/qinglan-" + std::to_string(::getuid());

    const std::string runtime = Make("runtime", 0700);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // ":7.0" with its colon replaced gives qinglan-capture-_7.0.sock inside the runtime folder.
    EXPECT_EQ(CaptureSocketPath(), runtime + "/qinglan-capture-_7.0.sock");
    ::setenv("WAYLAND_DISPLAY", "wayland-1", 1);
    EXPECT_EQ(CaptureSocketPath(), runtime + "/qinglan-capture-wayland-1.sock");
    ::unsetenv("WAYLAND_DISPLAY");

    // A runtime folder others can enter, or none: a folder of our own, made private.
    ::setenv("XDG_RUNTIME_DIR", Make("open", 0755).c_str(), 1);
    // A 0755 runtime folder is passed over. The fallback is created and left with mode 0700, which
    // lstat checks below.
    EXPECT_EQ(CaptureSocketPath(), fallbackDir + "/qinglan-capture-_7.0.sock");
    struct stat st {};
    ASSERT_EQ(::lstat(fallbackDir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ::unsetenv("XDG_RUNTIME_DIR");
    // With no runtime folder at all, the same fallback is found again.
    EXPECT_EQ(CaptureSocketPath(), fallbackDir + "/qinglan-capture-_7.0.sock");

    // No folder to be had: the temporary folder cannot be written.
    ::setenv("TMPDIR", (root_ / "missing").c_str(), 1);
    std::string error;
    // With no folder, the path is empty and the reason goes to the error string.
    EXPECT_EQ(CaptureSocketPath(&error), "");
    // Only the start of the message is checked: the folder it tried to make, up to the uid.
    EXPECT_NE(error.find("cannot make " + (root_ / "missing").string() + "/qinglan-"), std::string::npos) << error;
}

// A folder at the fallback's name that is not ours alone is not used, nor changed: a private one beside
// it is made instead, and found again by the next program or command.
TEST_F(Folders, AFallbackFolderNotOursAloneIsReplacedByAPrivateOne) {
    const std::string uid = std::to_string(::getuid());
    // What is planted at the fallback's exact name before the program looks for it.
    enum Kind { Folder, Link, File };
    struct Case {
        const char* what;
        Kind kind;
        mode_t mode;       // of a folder
        bool anotherUser;  // owned by nobody (65534): root only, as root ignores modes
    } cases[] = {
        {"opened to others", Folder, 0777, false},      {"group may enter", Folder, 0750, false},
        {"a link to a private folder", Link, 0, false}, {"a file", File, 0, false},
        {"another user's", Folder, 0700, true},
    };
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("DISPLAY", ":7", 1);
    ::unsetenv("WAYLAND_DISPLAY");
    // Each case gets its own temporary folder, so the private folder made in one case is not found
    // again by the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Giving a folder to another user needs root; elsewhere that one case is skipped with a
        // note.
        if (c.anotherUser && ::geteuid() != 0) {
            std::printf("not root: no folder of another user's can be planted; the other cases stand\n");
            continue;
        }
        // The sticky 01777 mode matches a shared temporary folder, where other users may create
        // entries.
        const std::string tmp = Make(std::string("tmp-") + c.what, 0777);
        ::chmod(tmp.c_str(), 01777);
        // Exactly the name the fallback would take, so it is what CaptureSocketPath meets first.
        const std::string planted = tmp + "/qinglan-" + uid;
        if (c.kind == Folder) {
            ASSERT_EQ(::mkdir(planted.c_str(), 0700), 0);
            ::chmod(planted.c_str(), c.mode);
            if (c.anotherUser) ASSERT_EQ(::chown(planted.c_str(), 65534, 65534), 0);
        } else if (c.kind == Link) {
            ASSERT_EQ(::symlink(Make("elsewhere", 0700).c_str(), planted.c_str()), 0);
        } else {
            // A regular file holding one byte.
            ASSERT_TRUE(std::ofstream(planted) << "x");
        }
        // Mode and owner are recorded so that they can be compared after the program has run.
        struct stat before {};
        ASSERT_EQ(::lstat(planted.c_str(), &before), 0);
        ::setenv("TMPDIR", tmp.c_str(), 1);

        std::string error;
        const std::string path = CaptureSocketPath(&error);
        ASSERT_NE(path, "") << error;
        // The folder is everything before the socket's name.
        const std::string dir = path.substr(0, path.rfind('/'));
        // The replacement starts with the planted name and a dash, and adds six more characters
        // after the dash: the size check allows planted plus seven.
        EXPECT_EQ(dir.rfind(planted + "-", 0), 0u) << dir;
        EXPECT_EQ(dir.size(), planted.size() + 7) << dir;
        EXPECT_TRUE(IsPrivateFolder(dir));
        EXPECT_EQ(path, dir + "/qinglan-capture-_7.sock");
        // A second call has to return the same path. Otherwise a later command would look for the
        // socket somewhere other than where the running program put it.
        EXPECT_EQ(CaptureSocketPath(), path) << "found again";
        // The planted one stays as it was, and nothing was put in it.
        struct stat after {};
        // lstat, not stat, so that a planted link is compared as the link itself.
        ASSERT_EQ(::lstat(planted.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_FALSE(fs::exists(planted + "/qinglan-capture-_7.sock"));
    }
}

// Runs this thread's event loop (the server's) until `ready`, for 10 s at most.
void SpinUntil(const std::function<bool()>& ready) {
    // Serves this thread's events in slices of at most 5 ms, with a 1 ms sleep between them. It
    // returns at the deadline whether or not `ready` holds, so callers check the condition again
    // afterwards.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!ready() && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Runs the client on a thread while this thread serves.
AskResult AskWhileServing(const std::string& path, std::string* error, const char* request = kCaptureRequest) {
    // The server handles connections on this thread's event loop. A client run here would block
    // that loop and never be answered, so it runs on its own thread while this one spins.
    std::atomic<bool> done{false};
    AskResult result = AskResult::Failed;
    std::thread client([&] {
        // result and error are written by the client thread and read here only after join.
        result = AskRunningProgram(path, error, request);
        done = true;
    });
    SpinUntil([&] { return done.load(); });
    client.join();
    return result;
}

// Before any server exists, asking gives NoProgram, not a failure.
TEST_F(Folders, TheRunningProgramAnswersAndOpensTheOverlay) {
    qltest::TestApp();
    const std::string path = Make("run", 0700) + "/capture.sock";
    std::string error;
    EXPECT_EQ(AskRunningProgram(path, &error), AskResult::NoProgram);

    QObject owner;
    int opened = 0, translating = 0, picturing = 0;
    // Arguments after the error are the repeat step (none here), then the translate step and the
    // picture step. Those last two also count in `opened`, so `opened` counts every overlay the
    // server opened.
    ASSERT_TRUE(StartCaptureServer(
        &owner, path, [&opened] { ++opened; }, &error, {},
        [&] {
            ++opened;
            ++translating;
        },
        [&] {
            ++opened;
            ++picturing;
        }))
        << error;
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // No group or other bits on the socket.
    EXPECT_EQ(st.st_mode & 077, 0u);  // only the user can open it

    EXPECT_EQ(AskWhileServing(path, &error), AskResult::Accepted) << error;
    // Accepted only says the request was taken. The overlay step runs later on this thread's loop,
    // so the test spins for it.
    SpinUntil([&] { return opened == 1; });
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(AskWhileServing(path, &error), AskResult::Accepted) << error;
    SpinUntil([&] { return opened == 2; });
    EXPECT_EQ(opened, 2);
    // Plain capture requests never reach the translate step.
    EXPECT_EQ(translating, 0);
    // `qinglan --capture --translate`: the overlay opened to translate what it confirms.
    EXPECT_EQ(AskWhileServing(path, &error, kCaptureTranslateRequest), AskResult::Accepted) << error;
    SpinUntil([&] { return opened == 3; });
    EXPECT_EQ(opened, 3);
    EXPECT_EQ(translating, 1);
    // `qinglan --capture --translate-picture`: the overlay opened to translate the picture it confirms.
    EXPECT_EQ(AskWhileServing(path, &error, kCaptureTranslatePictureRequest), AskResult::Accepted) << error;
    SpinUntil([&] { return opened == 4; });
    EXPECT_EQ(opened, 4);
    EXPECT_EQ(translating, 1);
    EXPECT_EQ(picturing, 1);

    // A second program leaves the first one's socket alone.
    QObject other;
    // A second server on a path that a live program answers is refused, and the first one keeps
    // answering.
    EXPECT_FALSE(StartCaptureServer(
        &other, path, [] {}, &error));
    EXPECT_EQ(AskWhileServing(path, &error), AskResult::Accepted) << error;
}

// The repeat step given as the fifth argument handles capture-last, and the overlay step is not
// called.
TEST_F(Folders, TheLastRegionIsAskedForOnItsOwn) {
    qltest::TestApp();
    const std::string path = Make("last", 0700) + "/capture.sock";
    QObject owner;
    int opened = 0, repeated = 0;
    std::string error;
    ASSERT_TRUE(StartCaptureServer(
        &owner, path, [&opened] { ++opened; }, &error, [&repeated] { ++repeated; }))
        << error;
    EXPECT_EQ(AskWhileServing(path, &error, kCaptureLastRequest), AskResult::Accepted) << error;
    SpinUntil([&] { return repeated == 1; });
    EXPECT_EQ(repeated, 1);
    EXPECT_EQ(opened, 0);

    // A server that cannot repeat (none given) refuses the request rather than open the overlay.
    const std::string plainPath = Make("plain", 0700) + "/capture.sock";
    QObject plainOwner;
    // With no repeat step the request is refused: the client gets Failed and no overlay opens.
    ASSERT_TRUE(StartCaptureServer(
        &plainOwner, plainPath, [&opened] { ++opened; }, &error))
        << error;
    EXPECT_EQ(AskWhileServing(plainPath, &error, kCaptureLastRequest), AskResult::Failed);
    EXPECT_EQ(opened, 0);
}

// A socket file that was bound and then closed refuses connections. The client reads that as
// NoProgram, and a new server takes the path over.
TEST_F(Folders, ASocketLeftBehindIsNoProgramAndIsReplaced) {
    qltest::TestApp();
    const std::string path = Make("stale", 0700) + "/capture.sock";
    // Bound but not listening, as the file of a program that has gone.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The zeroed addr keeps the last byte as a terminator, since at most size - 1 bytes are
    // copied.
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ::close(fd);
    std::string error;
    EXPECT_EQ(AskRunningProgram(path, &error), AskResult::NoProgram);

    QObject owner;
    int opened = 0;
    ASSERT_TRUE(StartCaptureServer(
        &owner, path, [&opened] { ++opened; }, &error))
        << error;
    EXPECT_EQ(AskWhileServing(path, &error), AskResult::Accepted) << error;
}

// No event loop is needed here: nothing in this test serves.
TEST_F(Folders, AProgramThatDoesNotAnswerEndsTheCommandWithAReason) {
    const std::string path = Make("hung", 0700) + "/capture.sock";
    // Listening, never answering (a program stuck outside its event loop).
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    // The backlog lets the client's connect succeed even though the request is never read. The
    // client then waits for an answer until its time limit and fails with the reason below.
    ASSERT_EQ(::listen(fd, 4), 0);
    std::string error;
    EXPECT_EQ(AskRunningProgram(path, &error), AskResult::Failed);
    EXPECT_EQ(error, "the running program did not answer in time");
    ::close(fd);
}

// A request that is not one of the known lines gets no reply; the connection is closed and nothing
// opens.
TEST_F(Folders, AnotherRequestIsDroppedUnanswered) {
    qltest::TestApp();
    const std::string path = Make("other", 0700) + "/capture.sock";
    QObject owner;
    int opened = 0;
    std::string error;
    ASSERT_TRUE(StartCaptureServer(
        &owner, path, [&opened] { ++opened; }, &error))
        << error;
    std::atomic<bool> done{false};
    std::string answer;
    std::thread client([&] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // A receive timeout bounds the read loop below, so the test cannot hang on an open
        // connection.
        timeval limit{5, 0};  // a server that kept the connection open must not hold the test
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) {
            const char request[] = "open everything\n";
            (void)!::write(fd, request, sizeof(request) - 1);
            char buf[64];
            ssize_t n;
            while ((n = ::read(fd, buf, sizeof(buf))) > 0) answer.append(buf, size_t(n));
        }
        ::close(fd);
        done = true;
    });
    SpinUntil([&] { return done.load(); });
    client.join();
    EXPECT_EQ(answer, "");
    EXPECT_EQ(opened, 0);
}

}  // namespace
}  // namespace ql
