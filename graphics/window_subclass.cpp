/*
 * Turns a widget's Qt mouse and key events into Windows-style messages and runs a procedure on
 * each before the widget handles it. TranslateEvent builds the message number, wParam and lParam.
 * The Filter that Install puts on the window calls TranslateEvent, corrects mouse positions for
 * the scale factor and runs the procedure. The Filter and the hook share passOn_,
 * messageModifiers_ and dispatching_: CallPrevious sets passOn_ during the call so the event goes
 * on to the widget, and Remove reads dispatching_ to delay deleting a filter that is still
 * running.
 */
#include "graphics/window_subclass.h"

#include <cmath>

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QObject>

namespace ql {

namespace {

// MK_* flags for the buttons held and for Shift and Control; Alt has no flag here. Example: the
// left button held with Shift gives MK_LBUTTON | MK_SHIFT = 0x0005.
uintptr_t ButtonFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    uintptr_t flags = 0;
    if (buttons & Qt::LeftButton) flags |= MK_LBUTTON;
    if (buttons & Qt::RightButton) flags |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton) flags |= MK_MBUTTON;
    if (modifiers & Qt::ShiftModifier) flags |= MK_SHIFT;
    if (modifiers & Qt::ControlModifier) flags |= MK_CONTROL;
    return flags;
}

// The button's message among the three forms (down, up, double click); 0 for other buttons.
uint32_t ButtonMessage(Qt::MouseButton button, int form) {
    switch (button) {
        // Each button's down, up and double-click numbers are consecutive, so form 1 on the left
        // button gives 0x0201 + 1 = WM_LBUTTONUP.
        case Qt::LeftButton: return WM_LBUTTONDOWN + static_cast<uint32_t>(form);
        case Qt::RightButton: return WM_RBUTTONDOWN + static_cast<uint32_t>(form);
        case Qt::MiddleButton: return WM_MBUTTONDOWN + static_cast<uint32_t>(form);
        default: return 0;
    }
}

}  // namespace

// Letters, digits and F1 to F24 are consecutive ranges in both schemes, so an offset maps them:
// Qt::Key_C gives 'A' + 2 = 0x43 and Qt::Key_F5 gives VK_F1 + 4 = 0x74. A key with no entry gives
// 0.
uintptr_t VirtualKeyFromQtKey(int key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<uintptr_t>('A' + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<uintptr_t>('0' + (key - Qt::Key_0));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return VK_F1 + static_cast<uintptr_t>(key - Qt::Key_F1);
    switch (key) {
        case Qt::Key_Escape: return VK_ESCAPE;
        case Qt::Key_Return: return VK_RETURN;
        case Qt::Key_Enter: return VK_RETURN;
        case Qt::Key_Space: return VK_SPACE;
        case Qt::Key_Tab: return VK_TAB;
        case Qt::Key_Backtab: return VK_TAB;
        case Qt::Key_Backspace: return VK_BACK;
        case Qt::Key_Shift: return VK_SHIFT;
        case Qt::Key_Control: return VK_CONTROL;
        case Qt::Key_Alt: return VK_MENU;
        case Qt::Key_Pause: return 0x13;
        case Qt::Key_CapsLock: return 0x14;
        case Qt::Key_PageUp: return 0x21;
        case Qt::Key_PageDown: return 0x22;
        case Qt::Key_End: return 0x23;
        case Qt::Key_Home: return 0x24;
        case Qt::Key_Left: return VK_LEFT;
        case Qt::Key_Up: return VK_UP;
        case Qt::Key_Right: return VK_RIGHT;
        case Qt::Key_Down: return VK_DOWN;
        case Qt::Key_Print: return 0x2C;
        case Qt::Key_Insert: return 0x2D;
        case Qt::Key_Delete: return 0x2E;
        case Qt::Key_Meta: return 0x5B;
        case Qt::Key_Menu: return 0x5D;
        case Qt::Key_NumLock: return 0x90;
        case Qt::Key_ScrollLock: return 0x91;
        default: return 0;
    }
}

std::optional<WindowMessage> TranslateEvent(const QEvent& event) {
    switch (event.type()) {
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick: {
            const auto& mouse = static_cast<const QMouseEvent&>(event);
            uint32_t message = WM_MOUSEMOVE;
            // button() is the button that changed, while wParam takes buttons(), the set held
            // after the event: a left press carries MK_LBUTTON and a left release does not.
            if (event.type() == QEvent::MouseButtonPress) message = ButtonMessage(mouse.button(), 0);
            if (event.type() == QEvent::MouseButtonRelease) message = ButtonMessage(mouse.button(), 1);
            if (event.type() == QEvent::MouseButtonDblClick) message = ButtonMessage(mouse.button(), 2);
            // Only a button outside left, right and middle gets here; the filter then lets its
            // event through untouched.
            if (message == 0) return std::nullopt;
            const QPointF p = mouse.position();
            WindowMessage m;
            m.message = message;
            m.wParam = ButtonFlags(mouse.buttons(), mouse.modifiers());
            // floor rather than truncation, so a position of -0.5 lands on pixel -1, the pixel
            // that holds it.
            m.lParam = MakePointParam(static_cast<int>(std::floor(p.x())), static_cast<int>(std::floor(p.y())));
            return m;
        }
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            const auto& key = static_cast<const QKeyEvent&>(event);
            const bool release = event.type() == QEvent::KeyRelease;
            const bool alt = key.modifiers() & Qt::AltModifier;
            WindowMessage m;
            m.message = release ? (alt ? WM_SYSKEYUP : WM_KEYUP) : (alt ? WM_SYSKEYDOWN : WM_KEYDOWN);
            m.wParam = VirtualKeyFromQtKey(key.key());
            uint32_t l = 1;                                    // repeat count
            // Only the scan code's low byte fits bits 16 to 23. Example: a release of scan code
            // 0x1E without Alt gives 1 | 0x1E0000 | 1<<30 | 1<<31 = 0xC01E0001.
            l |= (key.nativeScanCode() & 0xFFu) << 16;         // scan code
            if (alt) l |= 1u << 29;                            // context code
            if (release || key.isAutoRepeat()) l |= 1u << 30;  // previous key state
            if (release) l |= 1u << 31;                        // transition state
            m.lParam = static_cast<intptr_t>(l);
            return m;
        }
        default: return std::nullopt;
    }
}

class WindowSubclass::Filter : public QObject {
public:
    explicit Filter(WindowSubclass* hook) : hook_(hook) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        QWidget* window = hook_->window_.data();
        // Events of other objects, events after the window was destroyed, and every event while no
        // procedure is set pass through.
        if (!window || watched != window || !hook_->procedure_) return false;
        std::optional<WindowMessage> m = TranslateEvent(*event);
        if (!m) return false;
        // A scaled window (Qt's scale factor) hands its procedure device pixels, the screen's own.
        if (const qreal dpr = window->devicePixelRatioF();
            dpr != 1.0 && event->type() >= QEvent::MouseButtonPress && event->type() <= QEvent::MouseMove) {
            // MouseButtonPress to MouseMove spans exactly the four mouse types that TranslateEvent
            // takes. Example: at factor 1.5, a logical x of 10.4 becomes 15.6 and is sent as 16.
            const QPointF p = static_cast<const QMouseEvent*>(event)->position() * dpr;
            // To the nearest pixel: a logical position is the device one divided by the factor, and at
            // fractional factors it may come back a hair short of, or rounded away from, the pixel it was.
            m->lParam = MakePointParam(static_cast<int>(std::lround(p.x())), static_cast<int>(std::lround(p.y())));
        }
        QPointer<QWidget> guard(window);
        // A copy: the procedure may remove or reinstall the hook while it runs.
        Procedure procedure = hook_->procedure_;
        // The outer values are saved and restored around the call so that a nested dispatch, an
        // event delivered while the procedure runs, neither loses nor leaks the outer call's
        // passOn_ and modifiers.
        const bool outerPassOn = hook_->passOn_;
        const Qt::KeyboardModifiers outerModifiers = hook_->messageModifiers_;
        hook_->passOn_ = false;
        hook_->messageModifiers_ = static_cast<const QInputEvent*>(event)->modifiers();
        // Counted rather than flagged so that each nested dispatch holds it; Remove defers
        // deleting the filter while it is above zero.
        ++hook_->dispatching_;
        procedure(window, m->message, m->wParam, m->lParam);
        --hook_->dispatching_;
        hook_->messageModifiers_ = outerModifiers;
        const bool passOn = hook_->passOn_;
        hook_->passOn_ = outerPassOn;
        // A window destroyed by the procedure must not receive the event any more.
        if (!guard) return true;
        // The event is swallowed unless the procedure called CallPrevious during this call.
        return !passOn;
    }

private:
    WindowSubclass* hook_;
};

WindowSubclass::WindowSubclass() = default;

WindowSubclass::~WindowSubclass() { Remove(); }

bool WindowSubclass::Install(QWidget* window, Procedure procedure) {
    // Reinstalling first undoes the earlier window's filter and tracking, so a call that fails
    // below leaves nothing installed.
    if (installed_) Remove();
    if (!window || !procedure) return false;
    window_ = window;
    procedure_ = std::move(procedure);
    previousTracking_ = window->hasMouseTracking();
    window->setMouseTracking(true);
    filter_ = std::make_unique<Filter>(this);
    window->installEventFilter(filter_.get());
    installed_ = true;
    return true;
}

bool WindowSubclass::Remove() {
    if (!installed_) return false;
    if (QWidget* window = window_.data()) {
        window->removeEventFilter(filter_.get());
        window->setMouseTracking(previousTracking_);
    }
    // The filter may be running (Remove called from inside the procedure): delete it later.
    if (filter_) {
        // deleteLater frees the filter from the event loop, after the running eventFilter has
        // returned.
        if (dispatching_ > 0)
            filter_.release()->deleteLater();
        else
            filter_.reset();
    }
    window_ = nullptr;
    installed_ = false;
    return true;
}

// Only sets passOn_, which the filter reads after the procedure returns and clears before the next
// dispatch; the arguments are unused.
intptr_t WindowSubclass::CallPrevious(QWidget*, uint32_t, uintptr_t, intptr_t) {
    passOn_ = true;
    return 0;
}

}  // namespace ql
