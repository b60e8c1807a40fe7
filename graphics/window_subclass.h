// The window hook: every mouse and key event of a window reaches the installed handler as a Windows
// message (number, wParam, lParam) before the window's own handling.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QPointer>
#include <QWidget>

#include "graphics/window_messages.h"

class QEvent;

namespace ql {

struct WindowMessage {
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
    friend bool operator==(const WindowMessage&, const WindowMessage&) = default;
};

// x in the low word, y in the high word, each as a signed 16-bit value.
constexpr intptr_t MakePointParam(int x, int y) {
    return static_cast<intptr_t>((static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16) | static_cast<uint16_t>(x));
}
constexpr int PointParamX(intptr_t lParam) { return static_cast<int16_t>(static_cast<uint32_t>(lParam) & 0xFFFF); }
constexpr int PointParamY(intptr_t lParam) {
    return static_cast<int16_t>((static_cast<uint32_t>(lParam) >> 16) & 0xFFFF);
}

// The virtual-key code of a Qt key (Qt::Key value); 0 when it has none.
uintptr_t VirtualKeyFromQtKey(int qtKey);

// The message an event stands for: mouse moves, presses, releases and double clicks of the three
// buttons (window coordinates in lParam, MK_* flags in wParam) and key presses and releases (virtual key
// in wParam; lParam repeat count 1, bit 30 set for an auto-repeated press, bit 31 set for a release).
// Key events with Alt held become WM_SYSKEYDOWN / WM_SYSKEYUP. Other events: none.
std::optional<WindowMessage> TranslateEvent(const QEvent& event);

class WindowSubclass {
public:
    // window, message, wParam, lParam -> result
    using Procedure = std::function<intptr_t(QWidget*, uint32_t, uintptr_t, intptr_t)>;

    WindowSubclass();
    WindowSubclass(const WindowSubclass&) = delete;
    WindowSubclass& operator=(const WindowSubclass&) = delete;
    ~WindowSubclass();  // removes

    // Removes an installed hook first. Turns on mouse tracking (so moves without a button arrive) until
    // Remove. False for nullptr or an empty procedure.
    bool Install(QWidget* window, Procedure procedure);
    // False when not installed.
    bool Remove();
    // The window's own handling of the message: after the procedure returns, the event goes on to the
    // window as usual. Returns 0. A procedure that never calls this swallows the event.
    intptr_t CallPrevious(QWidget* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

    bool IsInstalled() const { return installed_; }
    // The modifier keys held with the event whose message the procedure is handling (as GetKeyState
    // answers for the message being processed); none outside the procedure.
    Qt::KeyboardModifiers MessageModifiers() const { return messageModifiers_; }

private:
    class Filter;
    friend class Filter;

    QPointer<QWidget> window_;
    Procedure procedure_;
    bool previousTracking_ = false;
    bool passOn_ = false;
    bool installed_ = false;
    int dispatching_ = 0;  // the filter is running the procedure
    Qt::KeyboardModifiers messageModifiers_;
    std::unique_ptr<Filter> filter_;
};

}  // namespace ql
