// The two xdg-desktop-portal interfaces a Wayland desktop offers an unsandboxed program for screen
// capture: Screenshot (a picture of the whole desktop, after the user's permission) and GlobalShortcuts
// (a key the desktop delivers to us whatever window has the focus). Both answer through a Request
// object's Response signal; the calls here wait for it with a limit, processing events meanwhile.
#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <QVariantMap>

class QDBusObjectPath;

namespace ql {

// Asks for a picture of the whole desktop, not interactively. Returns a null image and sets *error to
// a sentence for the user when the portal is missing, refuses, or does not answer within timeoutMs.
QImage PortalScreenshot(QString* error, int timeoutMs = 60000);

// One GlobalShortcuts session holding the capture shortcut (F7 preferred). Window thread only.
class PortalShortcut : public QObject {
    Q_OBJECT
public:
    explicit PortalShortcut(QObject* parent = nullptr);
    ~PortalShortcut() override;

    // Whether the desktop's portal offers GlobalShortcuts at all (asked once, without a session).
    static bool Offered();

    // Creates the session and binds the shortcut; false with *error set when that fails or times out.
    bool Bind(QString* error, int timeoutMs = 60000);
    // Closes the session: the desktop stops delivering the key.
    void Unbind();
    bool Bound() const { return !session_.isEmpty(); }

    // True when the shortcut was activated since the previous call.
    bool TakeActivation();

private slots:
    void OnActivated(const QDBusObjectPath& session, const QString& id, qulonglong timestamp,
                     const QVariantMap& options);

private:
    QString session_;
    bool activated_ = false;
};

// Waits for the Response of the request object a portal call returned. Exposed for the tests' own
// portal backend. response: 0 success, 1 cancelled, 2 other; -1 when no answer came in time.
struct PortalAnswer {
    int response = -1;
    QVariantMap results;
};
PortalAnswer CallPortal(const QString& interface, const QString& method, QList<QVariant> args, int optionsIndex,
                        int timeoutMs, QString* error);

}  // namespace ql
