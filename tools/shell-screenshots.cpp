// Writes pictures of the skinned MainWindow and of AboutWindow: shell_screenshots OUT_DIR
// (run by tools/screenshot-shell.sh under Xvfb; uses bin/VELTO.dll as the program does).
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <cstdio>

#include "app/skin.h"
#include "app/ui/about_window.h"
#include "app/ui/fonts.h"
#include "app/ui/main_window.h"
#include "state/app_state.h"
#include "state/dialogs.h"
#include "tests/support/recording_dialogs.h"

using ql::operator""_t;

namespace {

// Pumps events for 400 ms, at most 20 ms per pass, so the window is shown and painted before Shoot
// grabs it.
void Settle() {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 400) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// What the X server shows of the window (falls back to the widget's own rendering).
bool Shoot(QWidget& w, const QString& file) {
    Settle();
    QPixmap shot;
    if (QScreen* screen = w.screen()) shot = screen->grabWindow(w.winId());
    // When the screen grab is null or not the widget's size, the widget renders itself instead.
    if (shot.isNull() || shot.size() != w.size()) shot = w.grab();
    bool ok = shot.save(file, "PNG");
    std::printf("%s %s (%dx%d)\n", ok ? "wrote" : "FAILED", qPrintable(file), shot.width(), shot.height());
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    // Takes exactly one argument, the output folder; otherwise it prints the usage and exits 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: shell_screenshots OUT_DIR\n");
        return 2;
    }
    QApplication app(argc, argv);
    ql::InstallFontSubstitutions();
    // The application font is set before any window is made, so both windows use it.
    QApplication::setFont(ql::PixelFont(ql::YaheiFamily(), 12));
    QString out = QString::fromLocal8Bit(argv[1]);
    // mkpath also makes any missing parent folders, and an existing folder is fine.
    QDir().mkpath(out);
    ql::SetRunDirectory(QINGLAN_BIN_DIR);
    // quiet lives until main returns, so it outlives both windows that may call it.
    ql::RecordingDialogs quiet;
    ql::SetDialogs(&quiet);

    ql::LocateSkinLibraryPath(ql::RunDirectorySkinLibrary());
    // A skin that fails to apply only prints a note; the pictures are still taken.
    if (!ql::ApplySkin()) std::fprintf(stderr, "shell_screenshots: the skin was not applied\n");

    bool ok = true;
    {
        // Each window sits in its own block, so it is destroyed before the next one is shown.
        ql::MainWindow window;
        window.move(40, 40);
        window.SetImagePathText("/home/user/图片/截图.png"_t);
        window.SetResultText(
            "青岚识文把图片里的文字变成可编辑的文本。\r\n"
            "    识别结果显示在这里，可以复制、保存或翻译。\r\n"
            "The quick brown fox jumps over the lazy dog."_t);
        window.show();
        // Shoot comes before && ok, so every picture is taken even after an earlier failure; ok
        // ends false if any save failed.
        ok = Shoot(window, out + "/shell-main-window.png") && ok;
    }
    {
        ql::AboutWindow about;
        about.move(40, 40);
        about.show();
        ok = Shoot(about, out + "/shell-about-window.png") && ok;
    }
    return ok ? 0 : 1;
}
