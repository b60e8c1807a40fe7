/*
 * Sends each recognised text to the desktop's notification server as an asynchronous Notify call
 * on the session bus, and keeps the whole text under the id the server answers with. When the
 * server later reports an action on one of those ids, the kept text goes to the copy callback. The
 * constructor subscribes to ActionInvoked once. ShowRecognition records the text only when the
 * reply arrives, so an action on a notification whose reply has not come yet finds no text. Each
 * call passes shownId_ as the id to replace, so a new notification takes the place of the last
 * one.
 */
#include "app/ui/notifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace ql {

namespace {
constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr char kInterface[] = "org.freedesktop.Notifications";
// At most this many texts are kept; the oldest is dropped first.
constexpr size_t kKeptTexts = 16;
// A longer line is cut to 119 characters plus an ellipsis, so a 200-character line shows as 119
// characters and "…", 120 in all.
constexpr int kFirstLineChars = 120;
}  // namespace

Notifier::Notifier(std::function<void(const QString&)> copy, QObject* parent)
    : QObject(parent), copy_(std::move(copy)) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus nothing is subscribed; ShowRecognition makes the same check and then
    // sends nothing.
    if (!bus.isConnected()) return;
    // The server's signals, from whichever name owns the service now or later.
    bus.connect(QString(), QString::fromLatin1(kPath), QString::fromLatin1(kInterface), QStringLiteral("ActionInvoked"),
                this, SLOT(ActionInvoked(uint, QString)));
}

QString Notifier::FirstLine(const QString& text) {
    // Splits on LF only; a CR left at a line's end is removed by trimmed(), so CR LF text works
    // the same.
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QString t = line.trimmed();
        if (t.isEmpty()) continue;
        return t.size() > kFirstLineChars ? t.left(kFirstLineChars - 1) + QChar(0x2026) : t;
    }
    // Empty or all-blank text gives an empty body.
    return QString();
}

void Notifier::ShowRecognition(const QString& text) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                       QString::fromLatin1(kInterface), QStringLiteral("Notify"));
    // The body may be read as markup: the text's own angle brackets and ampersands stay text.
    const QString body = FirstLine(text).toHtmlEscaped();
    // "default" is what a click on the notification does; "copy" shows as the button.
    const QStringList actions{QStringLiteral("default"), QStringLiteral("复制"), QStringLiteral("copy"),
                              QStringLiteral("复制")};
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("org.qinglan.Qinglan"));
    // The arguments follow the Notify method's order: application name, id to replace (0 asks for
    // a new one), icon, summary, body, actions, hints, and an expiry of -1 that leaves the timeout
    // to the server.
    call << QStringLiteral("青岚识文") << shownId_ << QStringLiteral("qinglan") << QStringLiteral("识别完成") << body
         << actions << hints << int(-1);
    // Asynchronous, so the caller never waits for the server; the watcher is a child of this and
    // deletes itself once it has finished.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, text](QDBusPendingCallWatcher* w) {
        QDBusPendingReply<uint> reply = *w;
        w->deleteLater();
        if (reply.isError()) return;
        shownId_ = reply.value();
        // A server that reuses an id for a replacing notification would otherwise leave two
        // entries for one id; the old entry goes, and the new one is appended as the newest.
        for (auto it = texts_.begin(); it != texts_.end(); ++it)
            if (it->first == shownId_) {
                texts_.erase(it);
                break;
            }
        texts_.emplace_back(shownId_, text);
        while (texts_.size() > kKeptTexts) texts_.pop_front();
    });
}

void Notifier::ActionInvoked(uint id, const QString& action) {
    // Only a click ("default") or the copy button copies; any other action key is ignored, as is
    // an id no longer among the kept texts or one that was never recorded.
    if (action != QStringLiteral("default") && action != QStringLiteral("copy")) return;
    for (const auto& [shown, text] : texts_)
        if (shown == id) {
            if (copy_) copy_(text);
            return;
        }
}

}  // namespace ql
