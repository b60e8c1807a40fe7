// The picture view: a recognised picture with each block's translation drawn where the block is, in a
// window of its own. Space shows the original and the translation in turn; Ctrl+C copies the translated
// picture, Ctrl+S saves it as PNG, Ctrl+Shift+C copies the translated text; F fits the picture to the
// window, 1 shows it at 100 %, + and - zoom, the scroll bars (and the wheel) move it. A failure is said
// in the title.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include "state/data_folder.h"

class QLabel;
class QScrollArea;

namespace ql {

class PictureCanvas;

class PictureView : public QWidget {
    Q_OBJECT
public:
    struct Contents {
        QImage original;
        QImage translated;   // null where there is no translation: the original is shown
        QString text;        // the translated text
        QString failure;     // why there is no translation (or not all of it); empty when all went well
        QString saveFolder;  // where Ctrl+S writes (made when missing)
        QString saveStem;    // the file's name: <stem>.png, or <stem> (2).png... beside one that exists
    };
    explicit PictureView(Contents contents, QWidget* parent = nullptr);
    ~PictureView() override;

    bool ShowingTranslation() const { return showingTranslation_; }
    double Zoom() const;
    bool Fitted() const { return fit_; }
    const QImage& ShownImage() const;
    // What the title says now.
    QString Title() const { return windowTitle(); }

    void ToggleOriginal();
    // The translated picture (the original where there is none) onto the clipboard; false when the
    // clipboard did not take it.
    bool CopyPicture();
    bool CopyText();
    // The translated picture written as a new PNG in the save folder, never over a file; the title says
    // where, or why not.
    NewFile SavePicture();
    void FitToWindow();
    void ActualSize();
    void ZoomBy(double factor);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void ShowCurrent();
    void UpdateTitle();
    void SetZoom(double zoom);

    Contents contents_;
    bool showingTranslation_ = false;
    bool fit_ = true;
    QString status_;  // the last action's word in the title
    QScrollArea* scroll_ = nullptr;
    PictureCanvas* canvas_ = nullptr;
    QLabel* hint_ = nullptr;
};

// "译图": the view's title before what it shows.
inline constexpr char kPictureViewTitle[] = "青岚识文 · 译图";

}  // namespace ql
