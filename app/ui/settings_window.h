// The settings window: the behaviours (shortcut, tray, automatic copy, notification), the services'
// addresses and keys, the translation engine. It edits a Settings value; saving is its owner's.
#pragma once

#include <QDialog>

#include <functional>

#include "app/settings.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace ql {

class SettingsWindow : public QDialog {
public:
    // `save` writes the edited value when "保存" is pressed; the window closes when it returns an empty
    // text, and shows the text (why it could not save) otherwise.
    SettingsWindow(const Settings& settings, std::function<QString(const Settings&)> save, QWidget* parent = nullptr);

    // What the fields say now.
    Settings Edited() const;
    // A line under the fields: where the keys are kept.
    void SetNote(const QString& note);

    // The fields, for tests and for the owner.
    QCheckBox* HotkeyBox() const { return hotkey_; }
    QCheckBox* TrayBox() const { return tray_; }
    QCheckBox* AutoCopyBox() const { return autoCopy_; }
    QCheckBox* NotifyBox() const { return notify_; }
    QLineEdit* Field(Text ServiceConfig::*member) const;
    QSpinBox* TimeoutBox() const { return timeout_; }
    QComboBox* EngineBox() const { return engine_; }
    // Presses "保存".
    void Save();

private:
    void UpdateChatFields();

    Settings original_;
    std::function<QString(const Settings&)> save_;
    QCheckBox* hotkey_ = nullptr;
    QCheckBox* tray_ = nullptr;
    QCheckBox* autoCopy_ = nullptr;
    QCheckBox* notify_ = nullptr;
    QSpinBox* timeout_ = nullptr;
    QComboBox* engine_ = nullptr;
    QLabel* note_ = nullptr;
    std::vector<std::pair<Text ServiceConfig::*, QLineEdit*>> fields_;
};

}  // namespace ql
