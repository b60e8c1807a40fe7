// Desktop notifications over D-Bus (org.freedesktop.Notifications): a recognised text's first line,
// with the action "复制" that puts the whole text on the clipboard.
#pragma once

#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <utility>

namespace ql {

class Notifier : public QObject {
    Q_OBJECT
public:
    // `copy` puts a text on the clipboard when a notification's action is chosen.
    explicit Notifier(std::function<void(const QString&)> copy, QObject* parent = nullptr);

    // Shows "识别完成" with the text's first line (longer ones shortened); a later one replaces it. Does
    // nothing where the session has no bus or no notification server (the call fails quietly).
    void ShowRecognition(const QString& text);

    // The id the server gave the last notification shown; 0 before the first answer.
    uint LastShownId() const { return shownId_; }

    // The first line as the notification shows it: the first non-blank line, at most 120 characters.
    static QString FirstLine(const QString& text);

private slots:
    void ActionInvoked(uint id, const QString& action);

private:
    std::function<void(const QString&)> copy_;
    uint shownId_ = 0;  // the notification shown last, which the next one replaces
    // The texts of the last notifications, for their actions; kept past a notification's closing, as a
    // server may say it closed before it says which action closed it.
    std::deque<std::pair<uint, QString>> texts_;
};

}  // namespace ql
