// The local services started by the program: when they are needed, where their executable is found, the
// start waited for (listening, ended, lost to another copy, silent, talking nonsense), the copy stopped;
// and the window's side: the busy indicator while it starts, a failure in the note, the copy gone with
// the window. Stand-in executables (small shell scripts) play the services.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/local_services_start.h"
#include "app/ui/local_services_ui.h"
#include "app/ui/main_window.h"
#include "services/config.h"
#include "services/local_route.h"
#include "tests/support/qt_app.h"
#include "tests/support/recorder.h"

namespace ql {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr milliseconds kGenerous{120000};  // a start that is to succeed: never reached on a loaded machine

bool Alive(pid_t pid) { return ::kill(pid, 0) == 0; }

class LocalServicesStart : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("services-start-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "bin");
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A stand-in for the services: a shell script given `--port PORT` as the real one is.
    std::string Fake(const std::string& name, const std::string& body) {
        const fs::path file = dir_ / "bin" / name;
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "#!/bin/sh\n" << body;
        fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
        return file.string();
    }
    std::string Log() const { return (dir_ / "local-services.log").string(); }

    fs::path dir_;
};

TEST(LocalServicesNeeded, OnlyForTheCompiledInLocalAddresses) {
    const Text local(kDefaultOcrServiceBase), elsewhere("http://127.0.0.1:9");
    struct Case {
        std::vector<Text> bases;
        int port;
    } cases[] = {
        {{local, local, local}, kLocalServicesPort},
        {{elsewhere, local}, kLocalServicesPort},  // one service still theirs
        {{elsewhere, elsewhere}, 0},
        {{Text("http://localhost:17650")}, 0},  // another spelling is the user's choice
        {{Text("https://127.0.0.1:17650")}, 0},
        {{}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(LocalServicesPortFor(c.bases), c.port);
}

TEST_F(LocalServicesStart, TheExecutableBesideTheProgramComesBeforeThePath) {
    const std::string program = kLocalServicesProgram;
    const fs::path beside = dir_ / "prog", onPath = dir_ / "path", plain = dir_ / "plain";
    for (const fs::path& d : {beside, onPath, plain}) fs::create_directories(d);
    std::ofstream(plain / program) << "#!/bin/sh\n";  // not runnable
    std::ofstream(onPath / program) << "#!/bin/sh\n";
    fs::permissions(onPath / program, fs::perms::owner_all);
    const std::string path = "relative:" + plain.string() + "::" + onPath.string();
    EXPECT_EQ(FindLocalServicesExecutable(beside.string(), path.c_str()), (onPath / program).string());
    std::ofstream(beside / program) << "#!/bin/sh\n";
    fs::permissions(beside / program, fs::perms::owner_all);
    EXPECT_EQ(FindLocalServicesExecutable(beside.string(), path.c_str()), (beside / program).string());
    EXPECT_EQ(FindLocalServicesExecutable("", plain.c_str()), "");
    EXPECT_EQ(FindLocalServicesExecutable("", nullptr), "");
}

TEST_F(LocalServicesStart, ACopyThatListensServesUntilStopped) {
    const int port = qltest::RefusedPort();
    std::string error;
    auto services = StartedServices::Spawn(
        Fake("listens", "echo started >&2\necho \"listening on 127.0.0.1:$2\"\nexec sleep 60\n"), port, Log(), &error);
    ASSERT_TRUE(services) << error;
    EXPECT_EQ(services->WaitUntilListening(kGenerous), "");
    EXPECT_TRUE(services->Ours());
    EXPECT_TRUE(Alive(services->pid()));
    const pid_t pid = services->pid();
    services.reset();  // stopped with its owner
    EXPECT_FALSE(Alive(pid));
    std::ifstream log(Log());
    std::string line;
    std::getline(log, line);
    EXPECT_EQ(line, "started");  // its standard error went to the log
}

TEST_F(LocalServicesStart, AStartThatDoesNotListenSaysWhyAndLeavesNothingRunning) {
    struct Case {
        const char* name;
        std::string body;
        milliseconds limit;
        std::string said;
    } cases[] = {
        {"ends", "echo \"qinglan-local-services: cannot listen on 127.0.0.1:$2\" >&2\nexit 1\n", kGenerous,
         "ended before it listened on 127.0.0.1:PORT (exit status 1): qinglan-local-services: cannot listen on "
         "127.0.0.1:PORT"},
        {"silent", "exec sleep 60\n", milliseconds(300), "did not listen on 127.0.0.1:PORT within 1 s; it was stopped"},
        {"talks", "echo 'serving elsewhere'\nexec sleep 60\n", kGenerous,
         "said \"serving elsewhere\" instead of listening on 127.0.0.1:PORT; it was stopped"},
        {"wrong-port", "echo 'listening on 127.0.0.1:1'\nexec sleep 60\n", kGenerous,
         "said \"listening on 127.0.0.1:1\" instead of listening on 127.0.0.1:PORT; it was stopped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int port = qltest::RefusedPort();
        std::string said = c.said;
        for (size_t at; (at = said.find("PORT")) != std::string::npos;) said.replace(at, 4, std::to_string(port));
        std::string error;
        const std::string exe = Fake(c.name, c.body);
        auto services = StartedServices::Spawn(exe, port, Log(), &error);
        ASSERT_TRUE(services) << error;
        EXPECT_EQ(services->WaitUntilListening(c.limit), exe + " " + said);
        EXPECT_FALSE(Alive(services->pid()));
    }
}

TEST_F(LocalServicesStart, ACopyThatLostThePortToAnotherUsesThatOne) {
    qltest::SilentListener winner;  // the other copy, already listening
    std::string error;
    auto services = StartedServices::Spawn(
        Fake("loses", "echo \"qinglan-local-services: cannot listen on 127.0.0.1:$2\" >&2\nexit 1\n"), winner.port(),
        Log(), &error);
    ASSERT_TRUE(services) << error;
    EXPECT_EQ(services->WaitUntilListening(kGenerous), "");
    EXPECT_FALSE(services->Ours());
    EXPECT_FALSE(Alive(services->pid()));
}

TEST_F(LocalServicesStart, NothingIsStartedWhereNothingIsNeededOrSomethingAnswers) {
    std::string error = "not cleared";
    EXPECT_EQ(
        EnsureLocalServices({Text("http://127.0.0.1:9")}, (dir_ / "bin").string(), dir_.string(), kGenerous, &error),
        nullptr);
    EXPECT_EQ(error, "");
    // The local address with no executable anywhere: said, and nothing runs. (Port 17650 may be in use
    // on this machine: then nothing is needed, which is said by an empty error.)
    const std::string path = (dir_ / "empty").string();
    fs::create_directories(path);
    const char* saved = std::getenv("PATH");
    const std::string oldPath = saved != nullptr ? saved : "";
    ::setenv("PATH", path.c_str(), 1);
    auto none = EnsureLocalServices({Text(kDefaultOcrServiceBase)}, path, dir_.string(), kGenerous, &error);
    ::setenv("PATH", oldPath.c_str(), 1);
    EXPECT_EQ(none, nullptr);
    if (!SomethingListens(kLocalServicesPort)) {
        EXPECT_EQ(error, NoLocalServicesReason(kLocalServicesPort));
    } else {
        EXPECT_EQ(error, "");
    }
}

// The window: the start does not hold it up, the busy indicator says what it waits for, and the copy
// goes with the window.
class WindowServicesStart : public LocalServicesStart {
protected:
    static void SetUpTestSuite() { qltest::TestApp(); }

    ServicesStartPlan Plan(const std::string& exe) {
        ServicesStartPlan plan;
        plan.port = qltest::RefusedPort();
        plan.executable = exe;
        plan.logFolder = dir_.string();
        return plan;
    }
    // Runs the window's events until the start has settled (bounded).
    static void AwaitSettled(const MainWindow& window, const bool& settled) {
        const auto deadline = std::chrono::steady_clock::now() + kGenerous;
        while (!settled && std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        EXPECT_FALSE(LocalServicesStarting(window));
    }
};

TEST_F(WindowServicesStart, TheBusyIndicatorShowsWhileTheServicesStart) {
    const std::string gate = (dir_ / "gate").string();
    const std::string exe = Fake("gated", "i=0\nwhile [ ! -e '" + gate +
                                              "' ] && [ $i -lt 2400 ]; do sleep 0.05; i=$((i+1)); done\n"
                                              "echo \"listening on 127.0.0.1:$2\"\nexec sleep 60\n");
    auto window = std::make_unique<MainWindow>();
    window->show();
    bool settled = false;
    ASSERT_TRUE(StartLocalServicesFor(*window, Plan(exe), [&settled] { settled = true; }));
    // Returned at once, the copy still waiting for the gate.
    EXPECT_TRUE(LocalServicesStarting(*window));
    EXPECT_FALSE(window->BusyLabel()->isHidden());
    EXPECT_FALSE(window->BusyPicture()->isHidden());
    EXPECT_EQ(window->BusyLabel()->text(), QString::fromUtf8("正在启动本地服务……"));
    EXPECT_FALSE(window->SelectImageButton()->isEnabled());  // a picture chosen now would reach nothing
    std::ofstream(gate) << "open";
    AwaitSettled(*window, settled);
    EXPECT_TRUE(settled);
    EXPECT_TRUE(window->BusyLabel()->isHidden());
    EXPECT_TRUE(window->BusyPicture()->isHidden());
    EXPECT_EQ(window->BusyLabel()->text(), QString::fromUtf8("正在进行识别……"));
    EXPECT_EQ(window->ResultNote(), QString());
    EXPECT_TRUE(window->SelectImageButton()->isEnabled());
    const pid_t pid = LocalServicesPid(*window);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(Alive(pid));
    window.reset();
    EXPECT_FALSE(Alive(pid));
}

TEST_F(WindowServicesStart, AFailedStartIsSaidInTheNote) {
    const std::string exe =
        Fake("ends", "echo \"qinglan-local-services: cannot listen on 127.0.0.1:$2\" >&2\nexit 1\n");
    MainWindow window;
    bool settled = false;
    ASSERT_TRUE(StartLocalServicesFor(window, Plan(exe), [&settled] { settled = true; }));
    AwaitSettled(window, settled);
    const QString note = window.ResultNote();
    EXPECT_TRUE(note.startsWith(QString::fromUtf8("本地服务无法启动："))) << note.toStdString();
    EXPECT_TRUE(note.contains(QStringLiteral("ended before it listened"))) << note.toStdString();
    EXPECT_TRUE(window.BusyLabel()->isHidden());
    if (const pid_t pid = LocalServicesPid(window); pid > 0) {
        EXPECT_FALSE(Alive(pid));
    }

    // No executable at all: said at once, and the settled step still runs.
    MainWindow other;
    ServicesStartPlan plan = Plan("");
    plan.programDir = (dir_ / "nowhere").string();
    const char* saved = std::getenv("PATH");
    const std::string oldPath = saved != nullptr ? saved : "";
    ::setenv("PATH", plan.programDir.c_str(), 1);
    bool otherSettled = false;
    EXPECT_FALSE(StartLocalServicesFor(other, plan, [&otherSettled] { otherSettled = true; }));
    ::setenv("PATH", oldPath.c_str(), 1);
    EXPECT_EQ(other.ResultNote(),
              QString::fromUtf8("本地服务无法启动：") + QString::fromStdString(NoLocalServicesReason(plan.port)));
    AwaitSettled(other, otherSettled);
    EXPECT_TRUE(otherSettled);

    // Not needed (addresses elsewhere): nothing started, nothing said.
    MainWindow third;
    ServicesStartPlan elsewhere;
    elsewhere.bases = {Text("http://127.0.0.1:9")};
    bool thirdSettled = false;
    EXPECT_FALSE(StartLocalServicesFor(third, elsewhere, [&thirdSettled] { thirdSettled = true; }));
    AwaitSettled(third, thirdSettled);
    EXPECT_EQ(third.ResultNote(), QString());
    EXPECT_TRUE(third.BusyLabel()->isHidden());
}

// Services that have gone while the window runs are started again before the next request that needs
// them; services that answer, or a start already under way, are left alone; a start that fails is said.
TEST_F(WindowServicesStart, ServicesThatHaveGoneAreStartedAgain) {
    // A stand-in that really listens where it is told, as the services do.
    const std::string exe =
        Fake("listens",
             "exec python3 -c 'import socket, sys, time\n"
             "s = socket.socket(); s.bind((\"127.0.0.1\", int(sys.argv[1]))); s.listen()\n"
             "print(\"listening on 127.0.0.1:\" + sys.argv[1], flush=True); time.sleep(120)' \"$2\"\n");
    ServicesStartPlan plan = Plan(exe);
    qltest::ReleaseRefusedPort(plan.port);
    MainWindow window;
    bool settled = false;
    ASSERT_TRUE(StartLocalServicesFor(window, plan, [&settled] { settled = true; }));
    AwaitSettled(window, settled);
    const pid_t first = LocalServicesPid(window);
    ASSERT_GT(first, 0);

    // Answering: nothing to do, and `then` never runs.
    bool ran = false;
    EXPECT_FALSE(RestartLocalServicesIfGone(window, plan, [&ran](const std::string&) { ran = true; }));

    // Killed: started again, the request told once the new copy listens.
    ::kill(first, SIGKILL);
    const auto deadline = std::chrono::steady_clock::now() + kGenerous;
    while (OwnLocalServicesAnswer(plan.port) && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    std::string why = "not run";
    bool restarted = false;
    ASSERT_TRUE(RestartLocalServicesIfGone(window, plan, [&](const std::string& w) {
        why = w;
        restarted = true;
    }));
    AwaitSettled(window, restarted);
    EXPECT_EQ(why, "");
    const pid_t second = LocalServicesPid(window);
    EXPECT_GT(second, 0);
    EXPECT_NE(second, first);
    EXPECT_TRUE(OwnLocalServicesAnswer(plan.port));
    EXPECT_FALSE(ran);

    // Gone again, and this time the copy cannot start: said in the note and to the request.
    ::kill(second, SIGKILL);
    while (OwnLocalServicesAnswer(plan.port) && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    plan.executable = Fake("ends", "echo \"cannot listen on 127.0.0.1:$2\" >&2\nexit 1\n");
    bool failed = false;
    why.clear();
    ASSERT_TRUE(RestartLocalServicesIfGone(window, plan, [&](const std::string& w) {
        why = w;
        failed = true;
    }));
    AwaitSettled(window, failed);
    EXPECT_NE(why, "");
    EXPECT_TRUE(window.ResultNote().startsWith(QString::fromUtf8("本地服务无法启动：")))
        << window.ResultNote().toStdString();
}

}  // namespace
}  // namespace ql
