#include "capture/capture_export.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include <QClipboard>
#include <QGuiApplication>

#include "capture/capture_window.h"
#include "capture/core/overlay_state.h"
#include "capture/overlay_render.h"
#include "graphics/bmp_codec.h"
#include "graphics/layered_canvas.h"
#include "state/data_folder.h"
#include "state/dialogs.h"
#include "state/random.h"

namespace ql {
namespace {

std::function<void(const CapturedPicture&)>& Receiver() {
    static std::function<void(const CapturedPicture&)> receiver;
    return receiver;
}

// Writes the capture file through a temporary file and a rename, so that a failed write (full disk,
// file-size limit) leaves neither a partial picture nor the temporary file; imgtemp is made when missing,
// and holds the newest captures only.
bool WriteCaptureFile(const std::string& path, const Bytes& file) {
    const std::string folder = std::filesystem::path(path).parent_path().native();
    if (!MakePrivateFolder(folder) || !ReplaceFileContent(path, file.data())) return false;
    KeepNewestCaptures(folder, kKeptCaptures);
    return true;
}

bool IsCaptureFileName(const std::string& name) {
    const size_t digits = name.size() > 4 ? name.size() - 4 : 0;
    if (digits == 0 || digits > 10 || name.compare(digits, 4, ".png") != 0) return false;
    return std::all_of(name.begin(), name.begin() + std::ptrdiff_t(digits),
                       [](char c) { return c >= '0' && c <= '9'; });
}

// The end of a confirmation, with the capture file's bytes and where they were taken; the overlay, when
// one is open, closed.
void SaveAndHandOn(const Bytes& file, const CaptureRegion& region, bool fromOverlay, AfterCapture then) {
    OverlayState& s = Overlay();
    s.CaptureId = NewCaptureId();
    std::string path = CaptureFilePath(s.CaptureId);
    bool saved = WriteCaptureFile(path, file);
    if (!saved) {
        // The run directory may be writable and still refuse the file (full, or over a limit).
        const std::string user = UserDataDirectory();
        const std::string fallback = user + "/imgtemp/" + std::to_string(s.CaptureId) + ".png";
        if (!user.empty() && fallback != path) {
            saved = WriteCaptureFile(fallback, file);
            if (saved) path = fallback;
        }
    }
    if (fromOverlay) CloseOverlay();
    if (!saved) {
        // Uploading would send an empty picture and show an empty result without a word.
        UiDialogs().ShowMessage(ShownText("截图无法保存到 ") + ShownText::Utf8(path) +
                                    ShownText("（磁盘已满或没有写入权限），所以没有进行识别。"),
                                "提示！", MessageIcon::Error);
        return;
    }
    if (Receiver()) Receiver()(CapturedPicture{file, s.CaptureId, path, region, then});
}

}  // namespace

Bytes CanvasToBmp(const QImage* dc, int32_t width, int32_t height) {
    if (width < 0) width = 0;
    if (height < 0) height = 0;
    const bool whole =
        dc != nullptr && !dc->isNull() && dc->depth() == 32 && width <= dc->width() && height <= dc->height();
    if (whole) return BuildBmpFile(width, height, dc->constBits(), dc->bytesPerLine());
    // Parts beyond the surface read as zero bytes.
    std::vector<unsigned char> pixels(size_t(width) * size_t(height) * 4u, 0);
    if (dc != nullptr && !dc->isNull() && dc->depth() == 32) {
        const int cw = std::min(width, dc->width());
        const int ch = std::min(height, dc->height());
        for (int y = 0; y < ch; ++y)
            std::memcpy(&pixels[size_t(y) * size_t(width) * 4u], dc->constScanLine(y), size_t(cw) * 4u);
    }
    return BuildBmpFile(width, height, pixels.data(), int64_t(width) * 4);
}

QImage CropRegion(const QImage* dc, int32_t left, int32_t top, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return QImage();
    QImage region(width, height, QImage::Format_RGB32);
    if (region.isNull()) return region;
    region.fill(0xFF000000u);
    if (dc == nullptr || dc->isNull() || dc->depth() != 32) return region;
    // The part of the rectangle that lies on the surface, in the surface's coordinates.
    const int64_t x0 = std::max<int64_t>(left, 0), y0 = std::max<int64_t>(top, 0);
    const int64_t x1 = std::min<int64_t>(int64_t(left) + width, dc->width());
    const int64_t y1 = std::min<int64_t>(int64_t(top) + height, dc->height());
    for (int64_t y = y0; y < y1; ++y) {
        const auto* from = reinterpret_cast<const uint32_t*>(dc->constScanLine(int(y)));
        auto* to = reinterpret_cast<uint32_t*>(region.scanLine(int(y - top)));
        for (int64_t x = x0; x < x1; ++x) to[x - left] = 0xFF000000u | (from[x] & 0x00FFFFFFu);
    }
    return region;
}

void PutPictureOnClipboard(QWidget*, const QImage& picture) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) return;
    if (picture.isNull()) {
        clipboard->clear();  // emptied, and nothing usable put in
        return;
    }
    clipboard->setImage(picture);
}

Bytes ClipboardDibToBmp(QWidget*) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) return Bytes();
    const QImage image = clipboard->image();
    if (image.isNull()) return Bytes();
    return DibBlockToBmp(ClipboardDibFromImage(image));
}

void KeepNewestCaptures(const std::string& folder, size_t keep) {
    struct Capture {
        timespec changed;
        std::string name;
    };
    std::vector<Capture> captures;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        struct stat st {};
        if (!IsCaptureFileName(name) || ::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode))
            continue;
        captures.push_back(Capture{st.st_mtim, name});
    }
    if (captures.size() > keep) {
        // Newest first; captures of one instant in a fixed order.
        const auto newer = [](const Capture& a, const Capture& b) {
            if (a.changed.tv_sec != b.changed.tv_sec) return a.changed.tv_sec > b.changed.tv_sec;
            if (a.changed.tv_nsec != b.changed.tv_nsec) return a.changed.tv_nsec > b.changed.tv_nsec;
            return a.name > b.name;
        };
        std::nth_element(captures.begin(), captures.begin() + std::ptrdiff_t(keep), captures.end(), newer);
        for (size_t i = keep; i < captures.size(); ++i) (void)::unlinkat(::dirfd(dir), captures[i].name.c_str(), 0);
    }
    ::closedir(dir);
}

std::string CaptureFilePath(int32_t captureId) {
    return DataDirectory() + "/imgtemp/" + std::to_string(captureId) + ".png";
}

namespace {

// The selected region of the clean snapshot, as the capture exports it; null without a pixel to cut.
QImage SelectedRegion() {
    OverlayState& s = Overlay();
    const Rect r = s.SelectionRect;
    if (s.HasSelection != 1 || int64_t(r.right) - r.left < 1 || int64_t(r.bottom) - r.top < 1) return QImage();
    LayeredWindowCanvas* canvas = s.WindowCanvas;
    // The canvas has the monitor's size in device pixels (the window's size only without Qt's scaling).
    const QImage* dc = canvas != nullptr ? canvas->DeviceContext() : nullptr;
    const int w = dc != nullptr ? dc->width() : 0;
    const int h = dc != nullptr ? dc->height() : 0;
    // The clean snapshot, without dimming, frame, toolbar or magnifier. Of the canvas's size, it is the
    // bright layer itself: blended over the whole canvas at full strength (a copy, never presented) only to
    // be cut out of it again, it is cut out of the layer instead.
    QImage* bright = s.BrightLayer != nullptr ? s.BrightLayer->DeviceContext() : nullptr;
    const QImage* clean = dc;
    if (dc != nullptr && bright != nullptr && bright->depth() == 32 && bright->size() == dc->size())
        clean = bright;
    else if (canvas != nullptr && bright != nullptr && canvas->Blend(bright, 0, 0, w, h, 0, 0, w, h, 255, false))
        NoteCanvasChanged(QRect(0, 0, w, h));
    return CropRegion(clean, r.left, r.top, r.right - r.left, r.bottom - r.top);
}

}  // namespace

void ConfirmSelection(AfterCapture then) {
    // Cut out once and encoded once: the clipboard gets the picture, the file and the upload its bytes,
    // the same a BMP made from the clipboard's bitmap would hold.
    const QImage region = SelectedRegion();
    if (region.isNull()) return;
    PutPictureOnClipboard(CurrentCaptureWindow(), region);
    const Rect r = Overlay().SelectionRect;
    SaveAndHandOn(CanvasToBmp(&region, region.width(), region.height()),
                  CaptureRegion{CurrentOverlayMonitor(), QRect(r.left, r.top, r.right - r.left, r.bottom - r.top)},
                  true, then != AfterCapture::Recognize ? then : Overlay().OnConfirm);
}

void CaptureRegionAgain(const CaptureRegion& region, std::function<void(const QString&)> onFailure) {
    const auto fail = [onFailure](const QString& why) {
        if (onFailure) onFailure(why);
    };
    if (IsCaptureWindowOpen()) return;  // the overlay's own capture comes first
    const std::optional<Monitor> monitor = FindMonitor(Platform().monitors->Monitors(), region.monitor);
    const QString name = region.monitor.name.isEmpty() ? QString::fromUtf8("上次的显示器") : region.monitor.name;
    if (!monitor) {
        fail(QString::fromUtf8("无法重复上次的区域：显示器 %1 已不在桌面上。").arg(name));
        return;
    }
    if (!QRect(QPoint(0, 0), monitor->deviceRect.size()).contains(region.rect)) {
        fail(QString::fromUtf8("无法重复上次的区域：它已超出显示器 %1 的范围（显示器的大小变了）。").arg(name));
        return;
    }
    Platform().monitors->Snapshot(*monitor, [region, m = *monitor, fail](SnapshotResult result) {
        if (!result.ok()) {
            fail(result.error.isEmpty() ? QString::fromUtf8("无法截取屏幕。") : result.error);
            return;
        }
        // The pixels as the overlay holds them: 32 bits, cut out the same way.
        const QImage snapshot = result.image.convertToFormat(QImage::Format_ARGB32);
        const QRect r = region.rect;
        const QImage picture = CropRegion(&snapshot, r.x(), r.y(), r.width(), r.height());
        if (picture.isNull()) {
            fail(QString::fromUtf8("无法截取屏幕。"));
            return;
        }
        PutPictureOnClipboard(nullptr, picture);
        SaveAndHandOn(CanvasToBmp(&picture, picture.width(), picture.height()), CaptureRegion{m, r}, false,
                      AfterCapture::Recognize);
    });
}

void CopySelection() {
    const QImage region = SelectedRegion();
    if (region.isNull()) return;
    PutPictureOnClipboard(CurrentCaptureWindow(), region);
    CloseOverlay();
}

void CancelCapture() { CloseOverlay(); }

void SetCaptureReceiver(std::function<void(const CapturedPicture&)> receiver) { Receiver() = std::move(receiver); }

}  // namespace ql
