/*
 * Connects the program's Dialogs interface to Qt. ShowMessage maps the icon and button enums onto
 * a modal QMessageBox and maps the pressed button back. OpenFile runs QFileDialog by URL so file
 * names keep their exact bytes. One static QtDialogs serves the process, and each install points
 * it at a new parent.
 */
#include "app/qt_dialogs.h"

#include <QFile>
#include <QFileDialog>
#include <QMessageBox>

namespace ql {

QString ToQString(const Text& text) { return QString::fromStdString(text.str()); }

Text FromQString(const QString& s) { return Text(s.toStdString()); }

std::string LocalFileBytes(const QUrl& url) {
    // A URL with a host goes through QFile::encodeName. Otherwise the percent-encoded path is
    // decoded straight to bytes, so %FF stays the single byte 0xFF.
    if (!url.host().isEmpty()) return QFile::encodeName(url.toLocalFile()).toStdString();
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
}

DialogButton QtDialogs::ShowMessage(const ShownText& text, const ShownText& title, MessageIcon icon,
                                    MessageButtons buttons) {
    QMessageBox::Icon qicon = QMessageBox::NoIcon;
    switch (icon) {
        case MessageIcon::None: qicon = QMessageBox::NoIcon; break;
        case MessageIcon::Information: qicon = QMessageBox::Information; break;
        case MessageIcon::Warning: qicon = QMessageBox::Warning; break;
        case MessageIcon::Error: qicon = QMessageBox::Critical; break;
        case MessageIcon::Question: qicon = QMessageBox::Question; break;
    }
    QMessageBox::StandardButtons qbuttons = QMessageBox::Ok;
    switch (buttons) {
        case MessageButtons::Ok: qbuttons = QMessageBox::Ok; break;
        case MessageButtons::OkCancel: qbuttons = QMessageBox::Ok | QMessageBox::Cancel; break;
        case MessageButtons::YesNo: qbuttons = QMessageBox::Yes | QMessageBox::No; break;
        case MessageButtons::YesNoCancel: qbuttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel; break;
        case MessageButtons::RetryCancel: qbuttons = QMessageBox::Retry | QMessageBox::Cancel; break;
    }
    QMessageBox box(qicon, QString::fromStdString(title.utf8()), QString::fromStdString(text.utf8()), qbuttons,
                    parent_.data());
    // exec blocks in a nested event loop until the box closes. Any result other than the five
    // mapped buttons is reported as Closed.
    int r = box.exec();
    switch (r) {
        case QMessageBox::Ok: return DialogButton::Ok;
        case QMessageBox::Cancel: return DialogButton::Cancel;
        case QMessageBox::Yes: return DialogButton::Yes;
        case QMessageBox::No: return DialogButton::No;
        case QMessageBox::Retry: return DialogButton::Retry;
        default: return DialogButton::Closed;
    }
}

std::optional<std::string> QtDialogs::OpenFile(const Text& filter, const std::string& initialPath) {
    // By address rather than by name: a native dialog hands over names that are not UTF-8 intact.
    const QUrl initial =
        initialPath.empty() ? QUrl() : QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(initialPath)));
    // Only file URLs are offered. A cancelled dialog gives an empty URL and no result.
    const QUrl chosen = QFileDialog::getOpenFileUrl(parent_.data(), QString::fromUtf8("打开"), initial,
                                                    QString::fromStdString(QtFileFilter(filter)), nullptr, {},
                                                    QStringList(QStringLiteral("file")));
    if (chosen.isEmpty() || !chosen.isLocalFile()) return std::nullopt;
    return LocalFileBytes(chosen);
}

void InstallQtDialogs(QWidget* parent) {
    // One instance for the process, alive until exit. Its parent is held in a QPointer, so a
    // destroyed parent reads back as null.
    static QtDialogs dialogs;
    dialogs.SetParent(parent);
    // An instance that is already installed is kept; this one is only given the new parent.
    if (InstalledDialogs() == nullptr) SetDialogs(&dialogs);
}

}  // namespace ql
