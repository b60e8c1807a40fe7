/*
 * Talks to the desktop's xdg portals over the session D-Bus. CallPortal sends a method call
 * carrying a fresh handle_token, listens on the Request path that token yields, and runs a local
 * event loop until the Response signal arrives or the time limit passes. PortalScreenshot uses it
 * for a non-interactive Screenshot, then reads and deletes the file named by the returned uri.
 * PortalShortcut creates a GlobalShortcuts session and binds one shortcut; Activated signals for
 * that session and id set a flag that TakeActivation reads and clears. Unbind closes the session
 * and also runs from the destructor.
 */
#include "capture/platform/portal_client.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QEventLoop>
#include <QFile>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>

namespace ql {
namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kShortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
// The id of the one shortcut bound; OnActivated ignores Activated signals carrying any other id.
const QString kShortcutId = QStringLiteral("capture");

// One shortcut as BindShortcuts takes it: (sa{sv}).
struct ShortcutSpec {
    QString id;
    QVariantMap properties;
};

QDBusArgument& operator<<(QDBusArgument& arg, const ShortcutSpec& s) {
    arg.beginStructure();
    arg << s.id << s.properties;
    arg.endStructure();
    return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, ShortcutSpec& s) {
    arg.beginStructure();
    arg >> s.id >> s.properties;
    arg.endStructure();
    return arg;
}

}  // namespace
}  // namespace ql

Q_DECLARE_METATYPE(ql::ShortcutSpec)
Q_DECLARE_METATYPE(QList<ql::ShortcutSpec>)

namespace ql {
namespace {

QString NewToken() { return QStringLiteral("qinglan%1").arg(QRandomGenerator::global()->generate()); }

// The path the portal gives the request for this token: known before the call, so that the Response
// cannot arrive before we listen for it.
QString RequestPath(const QString& token) {
    // Example: unique name ":1.42" becomes "1_42", so token "qinglan7" gives
    // ".../desktop/request/1_42/qinglan7".
    QString sender = QDBusConnection::sessionBus().baseService();
    sender.remove(0, 1);  // the leading ':'
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return kPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
}

class ResponseWaiter : public QObject {
    Q_OBJECT
public:
    // response keeps PortalAnswer's default of -1 until OnResponse runs; CallPortal relies on that
    // to decide whether to wait and whether the wait timed out.
    PortalAnswer answer;
    QEventLoop loop;
public slots:
    void OnResponse(uint response, const QVariantMap& results) {
        answer.response = static_cast<int>(response);
        answer.results = results;
        // If this runs before CallPortal reaches exec, quit has no effect, but the response is
        // then non-negative and the loop is skipped.
        loop.quit();
    }
};

bool HasPortal() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without the bus daemon's interface neither registration nor activation can be checked, so
    // the portal counts as missing.
    if (!bus.isConnected() || bus.interface() == nullptr) return false;
    // Activatable names count too: the portal usually starts on the first call.
    const QDBusReply<bool> registered = bus.interface()->isServiceRegistered(kService);
    if (registered.isValid() && registered.value()) return true;
    const QDBusReply<QStringList> activatable = bus.interface()->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(kService);
}

}  // namespace

// optionsIndex names the argument that is the a{sv} options map; handle_token is written into it,
// replacing any token the caller put there.
PortalAnswer CallPortal(const QString& interface, const QString& method, QList<QVariant> args, int optionsIndex,
                        int timeoutMs, QString* error) {
    PortalAnswer none;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        if (error) *error = QStringLiteral("no D-Bus session bus");
        return none;
    }
    const QString token = NewToken();
    QVariantMap options = args.value(optionsIndex).toMap();
    options.insert(QStringLiteral("handle_token"), token);
    args[optionsIndex] = options;

    // The waiter lives on this stack frame; every return path below disconnects it first, so no
    // later Response reaches a destroyed object.
    ResponseWaiter waiter;
    QString path = RequestPath(token);
    // Subscribing before the call is why the path is computed in advance.
    bus.connect(kService, path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"), &waiter,
                SLOT(OnResponse(uint, QVariantMap)));

    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, interface, method);
    call.setArguments(args);
    // This waits only for the reply carrying the request handle. timeoutMs bounds this step and
    // again the Response wait below, so one call can take up to about twice timeoutMs.
    const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        bus.disconnect(kService, path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"),
                       &waiter, SLOT(OnResponse(uint, QVariantMap)));
        if (error) *error = reply.errorMessage().isEmpty() ? QStringLiteral("no answer") : reply.errorMessage();
        return none;
    }
    // An older portal may choose another path; follow the one it returned.
    const QString returned = qvariant_cast<QDBusObjectPath>(reply.arguments().at(0)).path();
    if (!returned.isEmpty() && returned != path) {
        bus.disconnect(kService, path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"),
                       &waiter, SLOT(OnResponse(uint, QVariantMap)));
        path = returned;
        bus.connect(kService, path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"),
                    &waiter, SLOT(OnResponse(uint, QVariantMap)));
    }
    if (waiter.answer.response < 0) {
        // When no Response comes, this timer ends the loop and response stays -1.
        QTimer::singleShot(timeoutMs, &waiter.loop, &QEventLoop::quit);
        waiter.loop.exec();
    }
    bus.disconnect(kService, path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"),
                   &waiter, SLOT(OnResponse(uint, QVariantMap)));
    if (waiter.answer.response < 0 && error) *error = QStringLiteral("the desktop did not answer in time");
    return waiter.answer;
}

QImage PortalScreenshot(QString* error, int timeoutMs) {
    QString why;
    if (!HasPortal()) {
        if (error) *error = QStringLiteral("this desktop offers no screenshot portal (xdg-desktop-portal)");
        return {};
    }
    const PortalAnswer answer =
        CallPortal(QStringLiteral("org.freedesktop.portal.Screenshot"), QStringLiteral("Screenshot"),
                   {QString(), QVariantMap{{QStringLiteral("interactive"), false}}}, 1, timeoutMs, &why);
    // 1 is the user's refusal, 2 and above a desktop failure, and -1 no answer at all, whose cause
    // is in why.
    if (answer.response != 0) {
        if (error) {
            if (answer.response == 1)
                *error = QStringLiteral("the screenshot was refused");
            else if (answer.response > 1)
                *error = QStringLiteral("the desktop could not take the screenshot");
            else
                *error = QStringLiteral("the screenshot portal failed: ") + why;
        }
        return {};
    }
    // A uri that is not a file URL gives an empty path; the image is then null and the error below
    // is set.
    const QString file = QUrl(answer.results.value(QStringLiteral("uri")).toString()).toLocalFile();
    QImage image(file);
    // The file is only the portal's way of handing the picture over; the user asked for a region.
    if (!file.isEmpty()) QFile::remove(file);
    if (image.isNull() && error) *error = QStringLiteral("the screenshot portal's picture could not be read");
    return image;
}

PortalShortcut::PortalShortcut(QObject* parent) : QObject(parent) {
    // The shortcut list is marshalled as a(sa{sv}) through the operators above, so these types
    // must be registered before Bind sends it.
    qDBusRegisterMetaType<ShortcutSpec>();
    qDBusRegisterMetaType<QList<ShortcutSpec>>();
}

PortalShortcut::~PortalShortcut() { Unbind(); }

// Reading GlobalShortcuts' version property: any reply means the interface exists, while an error
// reply means it does not. The check is limited to 10 s.
bool PortalShortcut::Offered() {
    if (!HasPortal()) return false;
    QDBusMessage get = QDBusMessage::createMethodCall(
        kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get.setArguments({kShortcuts, QStringLiteral("version")});
    const QDBusMessage reply = QDBusConnection::sessionBus().call(get, QDBus::Block, 10000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

bool PortalShortcut::Bind(QString* error, int timeoutMs) {
    // Binding again while a session is held does nothing.
    if (Bound()) return true;
    QString why;
    const PortalAnswer created =
        CallPortal(kShortcuts, QStringLiteral("CreateSession"),
                   {QVariantMap{{QStringLiteral("session_handle_token"), NewToken()}}}, 0, timeoutMs, &why);
    QString session = created.results.value(QStringLiteral("session_handle")).toString();
    if (created.response != 0 || session.isEmpty()) {
        if (error) *error = why.isEmpty() ? QStringLiteral("the desktop refused the shortcut session") : why;
        return false;
    }
    // This connection catches every Activated signal from the portal object, and OnActivated
    // filters them. It and session_ are set before BindShortcuts, so presses that arrive right
    // after binding are matched.
    QDBusConnection::sessionBus().connect(kService, kPath, kShortcuts, QStringLiteral("Activated"), this,
                                          SLOT(OnActivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    session_ = session;
    const QList<ShortcutSpec> shortcuts{
        {kShortcutId, QVariantMap{{QStringLiteral("description"), QStringLiteral("截图识别 (capture a region)")},
                                  {QStringLiteral("preferred_trigger"), QStringLiteral("F7")}}}};
    // BindShortcuts takes (session, shortcuts, parent_window, options): options at index 3.
    const PortalAnswer bound = CallPortal(
        kShortcuts, QStringLiteral("BindShortcuts"),
        {QVariant::fromValue(QDBusObjectPath(session)), QVariant::fromValue(shortcuts), QString(), QVariantMap{}}, 3,
        timeoutMs, &why);
    if (bound.response != 0) {
        if (error) *error = bound.response == 1 ? QStringLiteral("the shortcut was refused") : why;
        // session_ is already set here, so Unbind closes the created session and drops the
        // Activated connection.
        Unbind();
        return false;
    }
    // Drops any activation seen while binding was still pending.
    activated_ = false;
    return true;
}

void PortalShortcut::Unbind() {
    // This guard makes Unbind a no-op when no session is held, for the destructor and repeated
    // calls alike.
    if (session_.isEmpty()) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.disconnect(kService, kPath, kShortcuts, QStringLiteral("Activated"), this,
                   SLOT(OnActivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    // The Close reply is waited for up to 5 s and not checked; the local state is cleared
    // regardless.
    bus.call(QDBusMessage::createMethodCall(kService, session_, QStringLiteral("org.freedesktop.portal.Session"),
                                            QStringLiteral("Close")),
             QDBus::Block, 5000);
    session_.clear();
    activated_ = false;
}

// Reading clears the flag, so several activations between two polls count as one press.
bool PortalShortcut::TakeActivation() { return std::exchange(activated_, false); }

void PortalShortcut::OnActivated(const QDBusObjectPath& session, const QString& id, qulonglong, const QVariantMap&) {
    if (session.path() == session_ && id == kShortcutId) activated_ = true;
}

}  // namespace ql

#include "portal_client.moc"
