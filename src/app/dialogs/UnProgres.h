#pragma once

#include "app/dialogs/SmallForm.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace arvex::lang {
class TLangManClient;
}

// The progress window of the download: one line of text, where one of the labels is shown
// at a time, a bar from 0 to 100 and Cancel. Not modal; above the main window but below the
// program's modal windows. The download sequence sets the labels' visibility and the bar's
// position, and asks at its safe points whether Cancel (or Escape) was pressed.
class TProgresForm : public TSmallForm {
    Q_OBJECT
public:
    explicit TProgresForm(QWidget *parent = nullptr);

    QLabel *LabSearch = nullptr;   // "Searching"
    QLabel *LabImport = nullptr;   // "Importing data"
    QLabel *LabNodevice = nullptr; // "Device not connected"
    QLabel *LabError = nullptr;    // "Import error"
    QLabel *LabelFTDI = nullptr;   // "Installing FTDI driver"
    // Below them, shown while a close waits for the download to end.
    QLabel *LabClosing = nullptr; // "The program closes when the download ends."
    QProgressBar *ProgressBar1 = nullptr;
    QPushButton *btnCancel = nullptr; // "Cancel"

    arvex::lang::TLangManClient *LangManClient1 = nullptr;

    // Shows the window without waiting (not modal), with Cancel not yet pressed.
    void Show();
    void Hide();
    // Cancel was pressed since the window was shown.
    bool cancelRequested() const { return cancelRequested_; }

public slots:
    void reject() override; // Escape: as Cancel

private:
    void requestCancel();
    bool cancelRequested_ = false;
};
