// QR codes and barcodes for tests, made by zint (Debian's zint, installed by scripts/deps.sh), an encoder
// of its own beside the decoder under test.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace qltest {

// zint with these arguments (e.g. {"-b", "QRCODE", "-d", "text"}), its PNG read back; a null picture when
// zint is missing or refuses (`error` says which).
inline QImage Zint(const std::vector<std::string>& args, std::string* error = nullptr) {
    static int made = 0;
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() /
        ("qinglan-zint-" + std::to_string(getpid()) + "-" + std::to_string(++made) + ".png");
    std::vector<std::string> all = {"zint", "--output=" + file.string()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Quiet: it warns, for one, that it marks a UTF-8 content as such (ECI 26).
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawnp(&pid, "zint", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        if (error) *error = spawned != 0 ? "zint is not installed (scripts/deps.sh installs it)" : "zint refused";
        std::filesystem::remove(file);
        return {};
    }
    QImage img(QString::fromStdString(file.string()));
    std::filesystem::remove(file);
    if (img.isNull() && error) *error = "zint wrote no picture";
    return img.convertToFormat(QImage::Format_RGB32);
}

// The picture turned by `degrees` about its centre on a background of `background`, grown to hold it.
inline QImage Turned(const QImage& img, double degrees, QColor background) {
    QTransform t;
    t.rotate(degrees);
    const QRect bounds = t.mapRect(img.rect());
    QImage out(bounds.size() + QSize(4, 4), QImage::Format_RGB32);
    out.fill(background);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.translate(out.width() / 2.0, out.height() / 2.0);
    p.rotate(degrees);
    p.drawImage(QPointF(-img.width() / 2.0, -img.height() / 2.0), img);
    return out;
}

}  // namespace qltest
