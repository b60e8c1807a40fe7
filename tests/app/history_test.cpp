// The history log: line format, newest first, and a failed write that must leave the old log whole.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/history.h"
#include "state/app_state.h"
#include "tests/app/shell_test_util.h"

namespace ql {
namespace {

using test::ReadFile;
using test::TempDir;

// The line of the choice the application state holds, as the window adds it.
std::string RecordChoice() {
    return RecordHistory(App().RunStamp.get(), App().CurrentFileName.get(), App().UploadId.get());
}

// The log's own encoding of a line.
std::string Gbk(const std::string& utf8) { return Utf8ToGbkBytes(utf8); }

class HistoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        App().Clear();
        SetRunDirectory(dir.path());
        SetHistoryWriter(nullptr);
        ::setenv("XDG_DATA_HOME", xdg.path().c_str(), 1);  // never the real user's folder
    }
    void TearDown() override {
        SetHistoryWriter(nullptr);
        ::unsetenv("XDG_DATA_HOME");
    }

    void Choose(const Text& path, int id) {
        App().CurrentFileName.set(FileNameOfPath(path));
        App().UploadId.set(id);
        RecordChoice();
    }
    std::string Log() { return ReadFile(dir / "ImgCode.log"); }
    int FilesIn(const std::string& folder) {
        int files = 0;
        for (const auto& e : std::filesystem::directory_iterator(folder)) {
            ++files;
            (void)e;
        }
        return files;
    }

    TempDir dir, xdg;
};

TEST(FileNameOfPathTest, TakesTheBytesAfterTheLastSlash) {
    struct Case {
        Text path;
        Text name;
    };
    const Case cases[] = {
        {"/home/u/图片/截图.png"_t, "截图.png"_t},
        {"截图.png"_t, "截图.png"_t},               // no slash: the whole path
        {"", ""},                                   // a cancelled first dialog
        {"/tmp/dir/", ""},                          // ends with a slash
        {"/a/x.png\r\n/b/y.png\r\n", "y.png\r\n"},  // several dropped files
        {"<------请选择图片------>"_t, "<------请选择图片------>"_t},
    };
    for (const Case& c : cases) EXPECT_EQ(FileNameOfPath(c.path), c.name) << c.path.str();
}

TEST_F(HistoryTest, FirstChoiceCreatesTheLogWithOneLine) {
    App().RunStamp.set("2018/6/13 9:5 7s");
    Choose("/home/u/截图.png"_t, 23456);
    EXPECT_EQ(Log(), Gbk("2018/6/13 9:5 7s|截图.png-->23456\r\n"));
    EXPECT_EQ(App().LogEntry.get(), "截图.png-->23456\r\n"_t);
    EXPECT_EQ(App().LogSnapshot.get(), Text());
}

TEST_F(HistoryTest, TwoChoicesInOneRunPutTheSecondFirst) {
    App().RunStamp.set("2018/12/31 23:59 0s");
    Choose("/p/a.png", 20001);
    Choose("/p/b.jpg", 30002);
    EXPECT_EQ(Log(), "2018/12/31 23:59 0s|b.jpg-->30002\r\n2018/12/31 23:59 0s|a.png-->20001\r\n");
    EXPECT_EQ(App().LogSnapshot.get(), Text("2018/12/31 23:59 0s|a.png-->20001\r\n"));
}

TEST_F(HistoryTest, LineFormsForTheSpecialNames) {
    struct Case {
        Text stamp;
        Text path;
        int id;
        std::string line;
    };
    const Case cases[] = {
        {"", "/p/a.png", 19999, "|a.png-->19999\r\n"},  // no run stamp
        {"2018/6/13 9:5 7s", "名字.bmp"_t, 52766, Gbk("2018/6/13 9:5 7s|名字.bmp-->52766\r\n")},
        // What GBK has no place for is escaped, never lost: a reader undoes it (UnescapeGbk).
        {"", "/p/Straße naïve ½.png", 52767, "|Stra\\u{DF}e na\\u{EF}ve \\u{BD}.png-->52767\r\n"},
        {"", "/p/한😀𠀀.png", 52768, "|\\u{D55C}\\u{1F600}\\u{20000}.png-->52768\r\n"},
        {"", "/p/e\xCC\x81 \xFF\\.png", 52769, "|e\\u{301} \\x{FF}\\\\.png-->52769\r\n"},
        {"", "", 20000, "|-->20000\r\n"},                                   // cancelled first dialog
        {"", "/a/x.png\r\n/b/y.png\r\n", 21000, "|y.png\r\n-->21000\r\n"},  // entry spans two lines
    };
    for (const Case& c : cases) {
        std::filesystem::remove(dir / "ImgCode.log");
        App().RunStamp.set(c.stamp);
        Choose(c.path, c.id);
        EXPECT_EQ(Log(), c.line) << c.path.str();
        EXPECT_EQ(UnescapeGbk(Log()),
                  c.stamp.str() + "|" + FileNameOfPath(c.path).str() + "-->" + std::to_string(c.id) + "\r\n")
            << c.path.str();
    }
}

TEST_F(HistoryTest, KeepsEveryOldByteEvenPastAZeroByte) {
    std::string old("old line\r\n\0binary\r\n", 20);
    ASSERT_TRUE(test::WriteFile(dir / "ImgCode.log", old));
    Choose("/p/n.png", 22222);
    EXPECT_EQ(Log(), "|n.png-->22222\r\n" + old);
}

TEST_F(HistoryTest, AnUnwritableLogIsSkippedAndSaysSo) {
    // Neither the run directory nor the user's data folder can be written (both lie under a file).
    ASSERT_TRUE(test::WriteFile(dir / "a-file", "x"));
    SetRunDirectory(dir / "a-file/run");
    ::setenv("XDG_DATA_HOME", (dir / "a-file/data").c_str(), 1);
    App().CurrentFileName.set("n.png");
    App().UploadId.set(22222);
    const std::string said = RecordChoice();
    EXPECT_EQ(said.rfind("the history log " + dir / "a-file/data/qinglan/ImgCode.log" + " was not updated (", 0), 0u)
        << said;
    EXPECT_NE(said.find("the earlier log is kept"), std::string::npos) << said;
    EXPECT_EQ(App().LogEntry.get(), Text("n.png-->22222\r\n"));
    EXPECT_EQ(ReadFile(dir / "a-file"), "x");
    EXPECT_EQ(FilesIn(dir.path()), 1);
}

TEST(DataDirectoryTest, TheRunDirectoryWhereWritableOtherwiseTheUserDataFolder) {
    struct Case {
        const char* what;
        bool runWritable;
        const char* xdgDataHome;
        const char* home;
        std::string folder;
    } cases[] = {
        {"writable run directory", true, "/x/data", "/home/u", "/opt/q/bin"},
        {"XDG_DATA_HOME", false, "/x/data", "/home/u", "/x/data/qinglan"},
        {"no XDG_DATA_HOME", false, nullptr, "/home/u", "/home/u/.local/share/qinglan"},
        {"empty XDG_DATA_HOME", false, "", "/home/u", "/home/u/.local/share/qinglan"},
        {"relative XDG_DATA_HOME", false, "data", "/home/u", "/home/u/.local/share/qinglan"},
        {"no home either", false, nullptr, nullptr, "/opt/q/bin"},
    };
    for (const Case& c : cases) {
        std::string asked;
        const std::string folder = ChooseDataDirectory("/opt/q/bin", c.xdgDataHome, c.home, [&](const std::string& d) {
            asked = d;
            return c.runWritable;
        });
        EXPECT_EQ(folder, c.folder) << c.what;
        EXPECT_EQ(asked, "/opt/q/bin") << c.what;
    }
}

// An installed copy: the run directory belongs to root and the program runs as a user who cannot write
// it (root ignores mode bits, so as root the child process becomes "nobody"). The log goes to the
// user's data folder, made private; a writable run directory keeps it as before.
TEST_F(HistoryTest, AnUnwritableRunDirectoryKeepsTheLogInTheUserDataFolder) {
    char tmpl[] = "/tmp/qinglan-xdg-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string data = tmpl;
    const bool root = ::geteuid() == 0;
    if (root)
        ASSERT_EQ(::chown(data.c_str(), 65534, 65534), 0);
    else
        std::filesystem::permissions(dir.path(),
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);

    const pid_t pid = ::fork();
    if (pid == 0) {
        if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
        App().CurrentFileName.set("n.png");
        App().UploadId.set(22222);
        RecordChoice();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(ReadFile(data + "/qinglan/ImgCode.log"), "|n.png-->22222\r\n");
    struct stat st {};
    ASSERT_EQ(::stat((data + "/qinglan").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_FALSE(test::Exists(dir / "ImgCode.log"));
    std::filesystem::remove_all(data);

    // Writable: the run directory, and nothing in the data folder.
    Choose("/p/m.png", 33333);
    EXPECT_EQ(Log(), "|m.png-->33333\r\n");
    EXPECT_FALSE(test::Exists(xdg / "qinglan"));
}

// A write that fails half-way (here: the file-size limit, as a full disk would) keeps the old log.
TEST_F(HistoryTest, AWriteFailingHalfWayLeavesTheOldLogWhole) {
    std::string old;
    for (int i = 0; i < 200; ++i) old += "2018/6/13 9:5 7s|picture-" + std::to_string(i) + ".png-->23456\r\n";
    ASSERT_TRUE(test::WriteFile(dir / "ImgCode.log", old));

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;  // smaller than the new content
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    Choose("/p/new.png", 30000);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(Log(), old);
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        ++files;
        (void)e;
    }
    EXPECT_EQ(files, 1) << "the temporary file must be gone";

    Choose("/p/new.png", 30000);  // with room again the line is added
    EXPECT_EQ(Log(), "|new.png-->30000\r\n" + old);
}

// In a process of its own, as the program runs: with SIGXFSZ ignored from the start (as the program
// does), a write past the file-size limit fails as a write; the process lives on, the old log stays
// whole and no temporary file is left. Without that start-up step the same write kills the process.
TEST_F(HistoryTest, AWritePastTheFileSizeLimitFailsWithoutKillingTheProcess) {
    std::string old;
    for (int i = 0; i < 200; ++i) old += "2018/6/13 9:5 7s|picture-" + std::to_string(i) + ".png-->23456\r\n";
    ASSERT_TRUE(test::WriteFile(dir / "ImgCode.log", old));
    for (bool ignore : {true, false}) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            std::signal(SIGXFSZ, SIG_DFL);
            if (ignore) IgnoreFileSizeSignal();
            rlimit small{4096, 4096};  // smaller than the new content
            if (::setrlimit(RLIMIT_FSIZE, &small) != 0) ::_exit(3);
            App().CurrentFileName.set("new.png");
            App().UploadId.set(30000);
            RecordChoice();
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        if (ignore) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
        }
        EXPECT_EQ(Log(), old);
        if (ignore) EXPECT_EQ(FilesIn(dir.path()), 1) << "the temporary file must be gone";
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            if (e.path().filename() != "ImgCode.log") std::filesystem::remove(e.path());  // what the killed one left
    }
}

// Two programs adding lines at the same moment: each reads and rewrites the log under the lock, so no
// line is lost and each program's lines stay in their order.
TEST_F(HistoryTest, TwoProgramsAddingAtOnceLoseNoLine) {
    constexpr int kLines = 50;
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    pid_t pids[2];
    for (int p = 0; p < 2; ++p) {
        pids[p] = ::fork();
        ASSERT_GE(pids[p], 0);
        if (pids[p] == 0) {
            ::close(go[1]);
            char c;
            if (::read(go[0], &c, 1) != 0) ::_exit(3);  // both start when the pipe closes
            int failed = 0;
            for (int i = 0; i < kLines; ++i) {
                App().CurrentFileName.set(Text("p" + std::to_string(p) + "-" + std::to_string(i) + ".png"));
                App().UploadId.set(20000 + i);
                if (!RecordChoice().empty()) ++failed;
            }
            ::_exit(failed == 0 ? 0 : 4);
        }
    }
    ::close(go[0]);
    ::close(go[1]);
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    // Newest first: each program's own lines from its last down to its first.
    std::vector<int> next = {kLines - 1, kLines - 1};
    std::istringstream log(Log());
    std::string line;
    int lines = 0;
    while (std::getline(log, line)) {
        ++lines;
        const int p = line.rfind("|p1-", 0) == 0 ? 1 : 0;
        EXPECT_EQ(line, "|p" + std::to_string(p) + "-" + std::to_string(next[p]) + ".png-->" +
                            std::to_string(20000 + next[p]) + "\r")
            << "line " << lines;
        --next[p];
    }
    EXPECT_EQ(lines, 2 * kLines);
    EXPECT_EQ(FilesIn(dir.path()), 1) << "no temporary file left";
}

// Whatever the umask, the log is the user's alone (0600); a log an earlier version made 0644 is closed at
// its next update.
TEST_F(HistoryTest, TheLogIsPrivateWhateverTheUmask) {
    for (const mode_t mask : {mode_t{022}, mode_t{077}}) {
        SCOPED_TRACE(mask);
        std::filesystem::remove(dir / "ImgCode.log");
        const mode_t saved = ::umask(mask);
        Choose("/p/a.png", 25000);
        struct stat st {};
        ASSERT_EQ(::stat((dir / "ImgCode.log").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        ::chmod((dir / "ImgCode.log").c_str(), 0644);
        Choose("/p/b.png", 25001);
        ASSERT_EQ(::stat((dir / "ImgCode.log").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        ::umask(saved);
        EXPECT_EQ(Log(), "|b.png-->25001\r\n|a.png-->25000\r\n");
    }
}

// A full disk (a small tmpfs of the test's own, which takes root to mount): the earlier log stays whole,
// no temporary file is left, and the failure is said.
TEST_F(HistoryTest, AFullDiskKeepsTheEarlierLogAndSaysSo) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs takes root; the file-size limit tests stand in";
    const std::string disk = dir.Sub("disk");
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    struct Unmount {
        std::string at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{disk};
    SetRunDirectory(disk);
    std::string old;
    for (int i = 0; old.size() < 24 * 1024; ++i)
        old += "2018/6/13 9:5 7s|picture-" + std::to_string(i) + ".png-->23456\r\n";
    ASSERT_TRUE(test::WriteFile(disk + "/ImgCode.log", old));
    // The rest of the disk taken, but for less than the new log needs.
    {
        std::ofstream filler(disk + "/filler", std::ios::binary);
        const std::string block(1024, 'x');
        while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {}
    }
    std::filesystem::resize_file(disk + "/filler", std::filesystem::file_size(disk + "/filler") - 8 * 1024);

    App().CurrentFileName.set("new.png");
    App().UploadId.set(30000);
    const std::string said = RecordChoice();
    EXPECT_NE(said.find("was not updated (" + std::string(std::strerror(ENOSPC)) + ")"), std::string::npos) << said;
    EXPECT_EQ(test::ReadFile(disk + "/ImgCode.log"), old);
    EXPECT_EQ(FilesIn(disk), 2) << "the temporary file must be gone";

    std::filesystem::remove(disk + "/filler");  // with room again the line is added
    EXPECT_EQ(RecordChoice(), "");
    EXPECT_EQ(test::ReadFile(disk + "/ImgCode.log"), "|new.png-->30000\r\n" + old);
}

TEST_F(HistoryTest, AReadOnlyLogIsNotReplaced) {
    if (::geteuid() == 0) GTEST_SKIP() << "root may write any file";
    ASSERT_TRUE(test::WriteFile(dir / "ImgCode.log", "|old.png-->1\r\n"));
    std::filesystem::permissions(dir / "ImgCode.log", std::filesystem::perms::owner_read);
    Choose("/p/a.png", 25000);
    EXPECT_EQ(Log(), "|old.png-->1\r\n");
    EXPECT_EQ(App().LogEntry.get(), Text("a.png-->25000\r\n"));
}

TEST_F(HistoryTest, RecordHistoryHandsTheWholeNewContentToTheWriter) {
    ASSERT_TRUE(test::WriteFile(dir / "ImgCode.log", "|old.png-->1\r\n"));
    std::string seenPath, seenContent;
    SetHistoryWriter([&](const std::string& p, const std::string& c) {
        seenPath = p;
        seenContent = c;
        return false;  // a failing writer: the log stays as it was
    });
    App().RunStamp.set("2018/6/13 9:5 7s");
    Choose("/p/a.png", 25000);
    EXPECT_EQ(seenPath, dir / "ImgCode.log");
    EXPECT_EQ(seenContent, "2018/6/13 9:5 7s|a.png-->25000\r\n|old.png-->1\r\n");
    EXPECT_EQ(Log(), "|old.png-->1\r\n");
}

}  // namespace
}  // namespace ql
