// The real message boxes and open-file dialog: QMessageBox and QFileDialog.
#pragma once

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <string>

#include "state/dialogs.h"

namespace ql {

class QtDialogs : public Dialogs {
public:
    explicit QtDialogs(QWidget* parent = nullptr) : parent_(parent) {}
    void SetParent(QWidget* parent) { parent_ = parent; }

    DialogButton ShowMessage(const ShownText& text, const ShownText& title, MessageIcon icon,
                             MessageButtons buttons = MessageButtons::Ok) override;
    std::optional<std::string> OpenFile(const Text& filter, const std::string& initialPath) override;

private:
    QPointer<QWidget> parent_;
};

// A QtDialogs installed for the whole process (unless something else is installed already).
void InstallQtDialogs(QWidget* parent = nullptr);

// A local file's path from its address, in the file system's bytes. The address carries them
// percent-encoded, also bytes that are not UTF-8, which QUrl::toLocalFile() would turn into
// replacement characters.
std::string LocalFileBytes(const QUrl& url);

// A text as Qt holds it, and back (UTF-8 both ways; every character kept).
QString ToQString(const Text& text);
Text FromQString(const QString& s);

}  // namespace ql
