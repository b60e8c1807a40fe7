/*
 * Builds a dialog from a Settings value and turns its fields back into one. Text rows come from
 * the FieldSpec tables; each row pairs a ServiceConfig member pointer with a line edit kept in
 * fields_, which Field and Edited search. The engine choice shows or hides the chat rows. Save
 * checks the addresses, hands Edited() to the owner's callback and closes only on an empty reply;
 * otherwise the reply goes into the note.
 */
#include "app/ui/settings_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cstdlib>

namespace ql {

namespace {

// One text row: the ServiceConfig member it reads and writes, its label, its placeholder, and
// whether it is masked except while being edited.
struct FieldSpec {
    Text ServiceConfig::*member;
    const char* label;
    const char* placeholder;
    bool secret;
};

// The rows appear in the services group in this table's order.
constexpr FieldSpec kServiceFields[] = {
    {&ServiceConfig::OcrServiceBase, "OCR 服务地址", kDefaultOcrServiceBase, false},
    {&ServiceConfig::ImageHostBase, "图床地址", kDefaultImageHostBase, false},
    {&ServiceConfig::TranslateServiceBase, "翻译服务地址", kDefaultTranslateServiceBase, false},
    {&ServiceConfig::OcrApiKey, "OCR API Key", "默认：本地服务的密钥", true},
    {&ServiceConfig::OcrSecretKey, "OCR Secret Key", "默认：本地服务的密钥", true},
    {&ServiceConfig::TranslateAppId, "翻译 App ID", "默认：本地服务的账号", false},
    {&ServiceConfig::TranslateSignKey, "翻译签名密钥", "默认：本地服务的密钥", true},
};
constexpr FieldSpec kChatFields[] = {
    {&ServiceConfig::ChatBase, "模型服务地址", "例如 http://127.0.0.1:11434/v1", false},
    {&ServiceConfig::ChatModel, "模型名称", "例如 qwen2.5:7b", false},
    {&ServiceConfig::ChatKey, "模型密钥", "可不填", true},
};

QString Q(const Text& t) { return QString::fromStdString(t.str()); }

// A field the environment decides: shown, not editable, and saying which variable rules it.
void MarkOverride(QWidget* field, const char* variable) {
    // An unset or empty variable, or a null name, leaves the field editable; only a non-empty
    // value disables it.
    const char* v = variable ? std::getenv(variable) : nullptr;
    if (v == nullptr || *v == '\0') return;
    field->setEnabled(false);
    field->setToolTip(QStringLiteral("由环境变量 %1 决定（它优先于这里保存的值）").arg(QString::fromLatin1(variable)));
}

}  // namespace

SettingsWindow::SettingsWindow(const Settings& settings, std::function<QString(const Settings&)> save, QWidget* parent)
    : QDialog(parent), original_(settings), save_(std::move(save)) {
    setObjectName(QStringLiteral("SettingsWindow"));
    setWindowTitle(QStringLiteral("设置 - 青岚识文"));
    auto* layout = new QVBoxLayout(this);

    auto* behaviour = new QGroupBox(QStringLiteral("常规"), this);
    auto* b = new QVBoxLayout(behaviour);
    hotkey_ = new QCheckBox(QStringLiteral("启用快捷键截图（F7）"), behaviour);
    tray_ = new QCheckBox(QStringLiteral("在系统托盘显示图标（关闭主窗口后程序继续运行）"), behaviour);
    autoCopy_ = new QCheckBox(QStringLiteral("识别完成后自动复制文字"), behaviour);
    notify_ = new QCheckBox(QStringLiteral("识别完成后显示桌面通知"), behaviour);
    for (QCheckBox* c : {hotkey_, tray_, autoCopy_, notify_}) b->addWidget(c);
    hotkey_->setChecked(settings.hotkeyEnabled);
    tray_->setChecked(settings.trayIcon);
    autoCopy_->setChecked(settings.autoCopy);
    notify_->setChecked(settings.notify);
    layout->addWidget(behaviour);

    auto addFields = [this, &settings](QFormLayout* form, QWidget* parent, const auto& specs) {
        for (const FieldSpec& f : specs) {
            auto* edit = new QLineEdit(Q(settings.services.*f.member), parent);
            edit->setPlaceholderText(QString::fromUtf8(f.placeholder));
            if (f.secret) edit->setEchoMode(QLineEdit::PasswordEchoOnEdit);
            edit->setMinimumWidth(260);
            MarkOverride(edit, EnvironmentVariableOf(f.member));
            form->addRow(QString::fromUtf8(f.label), edit);
            // fields_ keeps creation order, so Field and Edited visit the rows in the tables'
            // order.
            fields_.emplace_back(f.member, edit);
        }
    };

    auto* services = new QGroupBox(QStringLiteral("服务"), this);
    auto* sf = new QFormLayout(services);
    addFields(sf, services, kServiceFields);
    timeout_ = new QSpinBox(services);
    timeout_->setRange(0, kMaxTimeoutSeconds);  // 0: the default
    timeout_->setSpecialValueText(QStringLiteral("默认"));
    timeout_->setSuffix(QStringLiteral(" 秒"));
    // QSpinBox clamps the value into 0..kMaxTimeoutSeconds, so a saved value outside that range
    // comes back clamped from Edited.
    timeout_->setValue(settings.services.RequestTimeoutSeconds);
    MarkOverride(timeout_, kTimeoutSecondsVariable);
    sf->addRow(QStringLiteral("每步请求时限"), timeout_);
    layout->addWidget(services);

    auto* translation = new QGroupBox(QStringLiteral("翻译引擎"), this);
    auto* tf = new QFormLayout(translation);
    engine_ = new QComboBox(translation);
    engine_->addItem(QStringLiteral("翻译服务"), QStringLiteral(""));
    engine_->addItem(QStringLiteral("大模型（OpenAI 兼容接口）"), QStringLiteral("chat"));
    engine_->setCurrentIndex(TranslateEngineOf(settings.services) == TranslationEngine::Chat ? 1 : 0);
    MarkOverride(engine_, EnvironmentVariableOf(&ServiceConfig::TranslateEngine));
    tf->addRow(QStringLiteral("引擎"), engine_);
    addFields(tf, translation, kChatFields);
    layout->addWidget(translation);
    connect(engine_, &QComboBox::currentIndexChanged, this, [this] { UpdateChatFields(); });
    // Called once here as well, so the chat rows start out matching the initial choice.
    UpdateChatFields();

    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("SettingsNote"));
    note_->setWordWrap(true);
    note_->setTextFormat(Qt::PlainText);
    note_->hide();
    layout->addWidget(note_);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("保存"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { Save(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// Linear search over fields_; returns null for a member that is in neither table.
QLineEdit* SettingsWindow::Field(Text ServiceConfig::*member) const {
    for (const auto& [m, edit] : fields_)
        if (m == member) return edit;
    return nullptr;
}

// Rows are hidden, not removed, so the chat fields keep their text and Edited writes them
// whichever engine is chosen.
void SettingsWindow::UpdateChatFields() {
    const bool chat = engine_->currentData().toString() == QStringLiteral("chat");
    for (const FieldSpec& f : kChatFields)
        if (QLineEdit* e = Field(f.member)) e->setVisible(chat);
    // the rows' labels follow their fields
    if (auto* form = qobject_cast<QFormLayout*>(engine_->parentWidget()->layout()))
        for (const FieldSpec& f : kChatFields)
            if (QWidget* label = form->labelForField(Field(f.member))) label->setVisible(chat);
}

// Starts from the value the window opened with, so settings without a field here pass through
// unchanged.
Settings SettingsWindow::Edited() const {
    Settings s = original_;
    s.hotkeyEnabled = hotkey_->isChecked();
    s.trayIcon = tray_->isChecked();
    s.autoCopy = autoCopy_->isChecked();
    s.notify = notify_->isChecked();
    for (const auto& [member, edit] : fields_) {
        QString v = edit->text().trimmed();
        // a base is kept without its trailing slash, as the requests add their paths to it
        if (!v.isEmpty() && member != &ServiceConfig::ChatModel && v.startsWith(QStringLiteral("http")))
            while (v.endsWith(QLatin1Char('/'))) v.chop(1);
        s.services.*member = Text(v.toStdString());
    }
    s.services.RequestTimeoutSeconds = timeout_->value();
    // For example, an unrecognised saved name with the combo left on 翻译服务 is kept as it was, while
    // choosing the model replaces it with "chat".
    const QString engine = engine_->currentData().toString();
    // An engine name the window does not offer stays as saved while "翻译服务" is not chosen over it.
    if (engine == QStringLiteral("chat") || TranslateEngineOf(original_.services) != TranslationEngine::Unknown)
        s.services.TranslateEngine = Text(engine.toStdString());
    return s;
}

void SettingsWindow::SetNote(const QString& note) {
    note_->setText(note);
    note_->setVisible(!note.isEmpty());
}

// Only the four address fields are checked, and before the callback, so a malformed address never
// reaches save_; focus goes to the first bad one.
void SettingsWindow::Save() {
    for (auto member : {&ServiceConfig::OcrServiceBase, &ServiceConfig::ImageHostBase,
                        &ServiceConfig::TranslateServiceBase, &ServiceConfig::ChatBase}) {
        const QString v = Field(member)->text().trimmed();
        if (!v.isEmpty() && !v.startsWith(QStringLiteral("http://")) && !v.startsWith(QStringLiteral("https://"))) {
            SetNote(QStringLiteral("地址要以 http:// 或 https:// 开头：") + v);
            Field(member)->setFocus();
            return;
        }
    }
    // Without a callback nothing is written and the window closes as if the save had succeeded.
    const QString problem = save_ ? save_(Edited()) : QString();
    if (!problem.isEmpty()) {
        SetNote(QStringLiteral("无法保存：") + problem);
        return;
    }
    accept();
}

}  // namespace ql
