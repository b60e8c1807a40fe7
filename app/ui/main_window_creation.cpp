#include "app/ui/main_window_creation.h"

#include "app/qt_dialogs.h"
#include "app/run_stamp.h"
#include "app/skin.h"
#include "app/ui/about_window.h"
#include "app/ui/main_window.h"
#include "app/ui/shell_commands.h"
#include "services/config.h"
#include "services/requests.h"
#include "state/app_state.h"
#include "state/dialogs.h"

namespace ql {

void RunMainWindowCreation(ShellCommands& commands) {
    std::string inRun = RunDirectorySkinLibrary();
    if (!FileExists(inRun)) {
        UiDialogs().ShowMessage(MissingSkinLibraryText(), MissingSkinLibraryTitle(), MessageIcon::Error);
        return;
    }
    LocateSkinLibraryPath(inRun);
    ApplySkin();
    commands.BindDropTarget();
    // Without a token (the services not up yet) the first recognition asks for one, and says why when it
    // cannot have one.
    const Text token = FetchAccessToken(CurrentServiceConfig()).value_or(Text());
    App().AccessToken.set(token);
    commands.SetAccessToken(token);
    const Text stamp = CurrentRunStamp();
    App().RunStamp.set(stamp);
    commands.SetRunStamp(stamp);
}

ShellCommands& AttachShell(MainWindow& window) {
    InstallQtDialogs(&window);
    auto* commands = new ShellCommands(window);
    RunMainWindowCreation(*commands);
    return *commands;
}

}  // namespace ql
