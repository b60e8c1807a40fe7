#include "app/ui/local_services_ui.h"

#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QObject>
#include <QPushButton>
#include <QTimer>
#include <filesystem>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "app/ui/main_window.h"
#include "services/config.h"
#include "services/local_route.h"
#include "state/app_state.h"
#include "state/data_folder.h"

namespace ql {
namespace {

constexpr char kKeeperName[] = "LocalServicesKeeper";

// Runs on the window thread once a start is over, with the reason when it failed (empty when it did not).
using Settled = std::function<void(const std::string& why)>;

// The copy the window started, and the worker that waits for it; both end with the window.
class ServicesKeeper : public QObject {
public:
    ServicesKeeper(MainWindow& window, std::unique_ptr<StartedServices> services, Settled settled)
        : QObject(&window), window_(window), services_(std::move(services)), settled_(std::move(settled)) {
        setObjectName(QString::fromLatin1(kKeeperName));
    }
    ~ServicesKeeper() override {
        // Stopping the copy also ends a wait under way: its output closes.
        services_->Stop();
        if (worker_.joinable()) worker_.join();
    }

    void Begin(std::chrono::milliseconds limit) {
        starting_ = true;
        window_.SetBusyLabelText(StartingServicesText());
        window_.SetBusyPictureVisible(true);
        window_.SetBusyLabelVisible(true);
        // A picture chosen now would reach no service: choosing and dropping wait for the start.
        selectWasEnabled_ = window_.SelectImageButton()->isEnabled();
        dropsWereAccepted_ = window_.ImagePathEdit()->acceptDrops();
        window_.SelectImageButton()->setEnabled(false);
        window_.ImagePathEdit()->setAcceptDrops(false);
        StartedServices* services = services_.get();
        worker_ = std::thread([this, services, limit] {
            const std::string why = services->WaitUntilListening(limit);
            // Dropped unheard when the window has gone meanwhile.
            QMetaObject::invokeMethod(
                this, [this, why] { Finish(why); }, Qt::QueuedConnection);
        });
    }

    bool Starting() const { return starting_; }
    pid_t Pid() const { return services_->Ours() ? services_->pid() : 0; }

private:
    void Finish(const std::string& why) {
        starting_ = false;
        window_.SelectImageButton()->setEnabled(selectWasEnabled_);
        window_.ImagePathEdit()->setAcceptDrops(dropsWereAccepted_);
        // Unless a recognition has taken the busy indicator over meanwhile.
        if (window_.BusyLabel()->text() == TextToControl(StartingServicesText())) {
            window_.SetBusyPictureVisible(false);
            window_.SetBusyLabelVisible(false);
            window_.SetBusyLabelText("正在进行识别……"_t);
        }
        if (!why.empty()) window_.SetResultNote(QString::fromUtf8("本地服务无法启动：") + QString::fromStdString(why));
        if (settled_) settled_(why);
    }

    MainWindow& window_;
    std::unique_ptr<StartedServices> services_;
    Settled settled_;
    std::thread worker_;
    bool starting_ = false;
    bool selectWasEnabled_ = true;
    bool dropsWereAccepted_ = false;
};

ServicesKeeper* KeeperOf(const MainWindow& window) {
    return dynamic_cast<ServicesKeeper*>(window.findChild<QObject*>(QString::fromLatin1(kKeeperName)));
}

// The start for the window at `port`, or its failure said in the note. True when a copy was started;
// `settled` runs in every case.
bool StartFor(MainWindow& window, const ServicesStartPlan& plan, int port, Settled settled) {
    const std::string exe =
        !plan.executable.empty() ? plan.executable : FindLocalServicesExecutable(plan.programDir, std::getenv("PATH"));
    std::string error = PortHeldByAnotherUser(port);
    if (error.empty() && exe.empty()) error = NoLocalServicesReason(port);
    if (error.empty()) {
        // Made when missing; an existing folder (the run directory itself) keeps its mode.
        if (!plan.logFolder.empty() && !std::filesystem::is_directory(plan.logFolder))
            MakePrivateFolder(plan.logFolder);
        // Here, on the window thread, which lives as long as the program: the copy is tied to it.
        std::unique_ptr<StartedServices> started =
            StartedServices::Spawn(exe, port, LocalServicesLogPath(plan.logFolder), &error);
        if (started) {
            auto* keeper = new ServicesKeeper(window, std::move(started), std::move(settled));
            keeper->Begin(plan.limit);
            return true;
        }
    }
    window.SetResultNote(QString::fromUtf8("本地服务无法启动：") + QString::fromStdString(error));
    if (settled) QTimer::singleShot(0, &window, [settled, error] { settled(error); });
    return false;
}

int PortOf(const ServicesStartPlan& plan) { return plan.port != 0 ? plan.port : LocalServicesPortFor(plan.bases); }

}  // namespace

Text StartingServicesText() { return "正在启动本地服务……"_t; }

std::vector<Text> RecognitionBases(const ServiceConfig& config) {
    return {config.OcrServiceBase, config.ImageHostBase};
}

std::vector<Text> TranslationBases(const ServiceConfig& config) {
    if (TranslateEngineOf(config) == TranslationEngine::Chat) return {};
    return {config.TranslateServiceBase};
}

ServicesStartPlan WindowServicesPlan() {
    const ServiceConfig config = CurrentServiceConfig();
    ServicesStartPlan plan;
    plan.bases = RecognitionBases(config);
    for (Text& base : TranslationBases(config)) plan.bases.push_back(std::move(base));
    plan.programDir = RunDirectory();
    plan.logFolder = DataDirectory();
    return plan;
}

bool StartLocalServicesFor(MainWindow& window, const ServicesStartPlan& plan, std::function<void()> settled) {
    const int port = PortOf(plan);
    if (port == 0 || KeeperOf(window) != nullptr || OwnLocalServicesAnswer(port)) {
        if (settled) QTimer::singleShot(0, &window, settled);
        return false;
    }
    return StartFor(window, plan, port, [settled](const std::string&) {
        if (settled) settled();
    });
}

bool RestartLocalServicesIfGone(MainWindow& window, const ServicesStartPlan& plan,
                                std::function<void(const std::string& why)> then) {
    const int port = PortOf(plan);
    if (port == 0 || LocalServicesStarting(window) || OwnLocalServicesAnswer(port)) return false;
    // The keeper of a copy that has gone stops and reaps it; the new copy gets a keeper of its own.
    delete KeeperOf(window);
    StartFor(window, plan, port, std::move(then));
    return true;
}

bool LocalServicesStarting(const MainWindow& window) {
    const ServicesKeeper* keeper = KeeperOf(window);
    return keeper != nullptr && keeper->Starting();
}

pid_t LocalServicesPid(const MainWindow& window) {
    const ServicesKeeper* keeper = KeeperOf(window);
    return keeper != nullptr ? keeper->Pid() : 0;
}

}  // namespace ql
