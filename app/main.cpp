// 青岚识文: process entry. The subsystems plug their start-up steps in here (see app/startup.h for the
// order RunProgram keeps); a step left empty is skipped.
#include <QCheckBox>
#include <QPointer>
#include <QTimer>

#include <cstring>
#include <memory>

#include "app/cli.h"
#include "app/history.h"
#include "app/settings.h"
#include "app/skin.h"
#include "app/startup.h"
#include "app/ui/capture_command.h"
#include "app/ui/hotkey_wiring.h"
#include "app/ui/local_services_ui.h"
#include "app/ui/main_window.h"
#include "app/ui/main_window_creation.h"
#include "app/ui/repeat_region.h"
#include "app/ui/settings_wiring.h"
#include "app/ui/shown_probe.h"
#include "capture/capture_window.h"
#include "capture/overlay_objects.h"
#include "capture/platform/display_platform.h"

int main(int argc, char** argv) {
    // A full disk quota or file-size limit fails a write; it must not end the program.
    ql::IgnoreFileSizeSignal();

    // --settings: the settings window alone.
    if (argc == 2 && std::strcmp(argv[1], "--settings") == 0) return ql::RunSettingsProgram(argc, argv);
    // --recognize, --translate, --help, --version: the pipelines without a window (no display needed).
    if (ql::IsCommandLineUse(argc, argv)) return ql::RunCommandLine(argc, argv);
    // --capture (--translate, --translate-picture, --last): the running program opens the overlay (whose
    // confirmations also translate the text or the picture; takes the last region again); with none
    // running, this one starts and does.
    ql::CaptureAtStart captureAtStart = ql::CaptureAtStart::Nothing;
    if (const int rc = ql::RunCaptureCommand(argc, argv, captureAtStart); rc >= 0) return rc;

    ql::StartupHooks hooks;

    // Step 1 and its release in ExitCleanup: the capture overlay's long-lived objects.
    hooks.CreateOverlayObjects = ql::CreateOverlayObjects;
    hooks.ReleaseOverlayObjects = ql::ReleaseOverlayObjects;

    // Step 3: LocateSkinLibrary with an empty path.
    hooks.LocateSkinLibrary = [] { ql::LocateSkinLibrary(""); };

    // Step 4: the drawing layer needs no start on Qt; the token is set to 1 when this stays empty.
    // hooks.StartDrawingLayer = ...;

    // Step 5: MainWindow's creation handler (skin, drop target, access token, run stamp), and the
    // commands and the hotkey connected to its controls.
    // The saved settings at work (tray, copy, notification, the settings window), owned by the window.
    auto settings = std::make_shared<QPointer<ql::SettingsWiring>>();
    hooks.MainWindowCreated = [captureAtStart, settings](ql::MainWindow& window) {
        // The window system's monitors, snapshot, pointer and F7.
        ql::InstallPlatform(ql::ChooseDisplayPlatform());
        // The saved settings before the creation handler, which asks the saved OCR service for its token.
        std::unique_ptr<ql::SecretStore> secrets = ql::DesktopSecretStore();
        ql::LoadedSettings loaded = ql::LoadSettings(*secrets);
        ql::SetServiceConfig(ql::EffectiveServiceConfig(loaded.settings));
        ql::ShellCommands& commands = ql::AttachShell(window);          // commands, then the creation handler
        ql::ConnectHotkey(window.HotkeyCheck(), window.HotkeyTimer());  // F7 and CaptureWindow
        const auto repeatLast = [&window] { ql::RepeatLastRegion(window); };
        // The last region is taken again once the services below can recognise it.
        const bool repeatAtStart = captureAtStart == ql::CaptureAtStart::LastRegion;
        ql::ServeCaptureCommand(
            &window, repeatAtStart ? ql::CaptureAtStart::Nothing : captureAtStart, [] { ql::StartCapture(); },
            repeatLast, [] { ql::StartCapture(ql::AfterCapture::Translate); },
            [] { ql::StartCapture(ql::AfterCapture::TranslatePicture); });
        // The local services, when the addresses are theirs and nothing answers there: started without
        // holding the window up, stopped when it goes.
        ql::StartLocalServicesFor(window, ql::WindowServicesPlan(), [&window, repeatAtStart, repeatLast] {
            if (repeatAtStart) QTimer::singleShot(300, &window, repeatLast);
        });
        *settings = new ql::SettingsWiring(window, commands, std::move(loaded), std::move(secrets),
                                           ql::TrayCommands{[] { ql::StartCapture(); }, repeatLast});
    };
    hooks.KeepRunningWhenClosed = [settings] { return *settings && (*settings)->KeepRunningWhenClosed(); };

    // The start-up benchmark's probe (QINGLAN_EXIT_AFTER_SHOWN=1): report the first paint and quit.
    hooks.BeforeEventLoop = [](ql::MainWindow& window) { ql::InstallShownProbe(window); };

    return ql::RunProgram(argc, argv, hooks);
}
