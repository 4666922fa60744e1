// START: the download sequence (meter/DownloadSequence.h) with the main window's progress
// window, information window, device labels, views and cursor as its surroundings.

#include "app/MainDivIV.h"

#include "app/ErrorDisplay.h"
#include "app/Forms.h"
#include "app/Settings.h"
#include "app/StopSignals.h"
#include "app/dialogs/FormStorage.h"
#include "app/dialogs/UnInfo.h"
#include "app/dialogs/UnProgres.h"
#include "lang/LangMan.h"
#include "meter/backends/MeterRecorder.h"
#include "meter/download/DownloadSequence.h"
#include "meter/download/MeterImport.h"
#include "meter/emulator/MeterEmulator.h"
#include "meter/usb/FTDIchip.h"
#include "store/MeterDevices.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <optional>
#include <utility>

namespace {

class WindowSurroundings final : public arvex::meter::DownloadSurroundings {
public:
    explicit WindowSurroundings(TMainDivIVForm &w) : w_(w) {}
    ~WindowSurroundings() override { setBusyCursor(false); }

    void showProgressLabel(arvex::meter::ProgressLabel label, bool visible) override
    {
        using arvex::meter::ProgressLabel;
        QLabel *l = nullptr;
        switch (label) {
        case ProgressLabel::Search: l = ProgresForm->LabSearch; break;
        case ProgressLabel::NoDevice: l = ProgresForm->LabNodevice; break;
        case ProgressLabel::Import: l = ProgresForm->LabImport; break;
        case ProgressLabel::Error: l = ProgresForm->LabError; break;
        case ProgressLabel::Ftdi: l = ProgresForm->LabelFTDI; break;
        }
        if (l)
            l->setVisible(visible);
    }
    void setProgressPosition(int position) override { ProgresForm->ProgressBar1->setValue(position); }
    void showProgress() override
    {
        identified_ = false;
        ProgresForm->Show();
    }
    void hideProgress() override { ProgresForm->Hide(); }
    void processMessages() override { QCoreApplication::processEvents(); }
    void setBusyCursor(bool busy) override
    {
        if (busy == busy_)
            return;
        busy_ = busy;
        if (busy)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    }
    void showIdentity(const QString &device, const QString &serial, const QString &firmware) override
    {
        // The meter's device row, as the import finds it next: its results before the download.
        resultsBefore_ = -1;
        try {
            resultsBefore_ = meterResults(arvex::store::meterDevice(w_.store.FDConnection1, serial, firmware));
        } catch (const arvex::store::DatabaseError &) {
            // The import meets the same fault and says so; the closing message keeps one line.
        }
        w_.LabFV->setText(firmware);
        w_.LabSN->setText(serial);
        w_.LabNazwa->setText(device);
        identified_ = true;
    }
    // The downloaded meter's data, whichever meter was shown before.
    void refreshViews() override { w_.showMeter(w_.meterImport_->deviceKey()); }
    // The count read, and below it how many of those results the database did not hold yet
    // when that differs (a second download of the same meter reads its results again).
    void showMessage(const QString &text) override
    {
        QString message = text;
        const long long added = resultsBefore_ < 0 ? -1 : newResults();
        if (added >= 0 && added != w_.download_->storedCount())
            message += QLatin1Char('\n')
                       + arvex::lang::TLangManClient::translated(QStringLiteral("New results: %1")).arg(added);
        InfoForm->DlgShow(message);
    }
    void showError(const QString &text) override { arvex::app::showError(&w_, text); }
    int languageNumber() override { return w_.GetActLangNbr(); }
    // Cancel ended the download at a safe point: the views show what was stored before it.
    void cancelled()
    {
        ProgresForm->Hide();
        if (identified_)
            refreshViews();
        InfoForm->DlgShow(arvex::lang::TLangManClient::translated(
            QStringLiteral("Download cancelled.\nThe results stored stay;\nthe object in progress\nkeeps none of its results.")));
    }
    QString lexiconRow(int row) override { return w_.DesignedLexicon1->GetItem(row); }
    QString countedLexiconRow(int row, int count) override { return w_.DesignedLexicon1->GetItem(row, count); }

private:
    TMainDivIVForm &w_;
    bool busy_ = false;
    bool identified_ = false; // the meter of this download answered
    long long resultsBefore_ = -1; // the meter's results before the download; -1 unknown

    long long meterResults(int deviceKey)
    {
        const auto rows = w_.store.FDConnection1.select(
            QStringLiteral("SELECT COUNT(*) FROM WYNIKI W JOIN OBIEKTY O ON O.IDOB = W.IDOB WHERE O.IDDEV = ?"),
            {deviceKey});
        return rows.values.empty() ? 0 : rows.values.front().toLongLong();
    }
    // What the download added, never below 0 (another program may delete meanwhile); -1 when
    // the database cannot say.
    long long newResults()
    {
        try {
            return std::max(0LL, meterResults(w_.meterImport_->deviceKey()) - resultsBefore_);
        } catch (const arvex::store::DatabaseError &) {
            return -1;
        }
    }
};

// For support: with ARVEX_METER_CAPTURE naming a folder, every download of the window writes
// its session with the meter into a new meter file there, as the command's --capture does.
// Written as it goes, so that a download that hangs or is cancelled leaves what came.
class WindowCapture {
public:
    // Nothing to do without the variable. A file that cannot be written raises MeterFileError.
    WindowCapture()
    {
        const QString folder = qEnvironmentVariable("ARVEX_METER_CAPTURE");
        if (folder.isEmpty())
            return;
        QDir().mkpath(folder);
        const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
        path_ = QDir(folder).filePath(QStringLiteral("meter-session-%1.json").arg(stamp));
        recorder_ = std::make_shared<arvex::meter::MeterRecorder>(installedftdidll(), arvex::meter::linkClock());
        recorder_->writeAsItGoes(path_);
        recorded_ = setftdidll(recorder_);
    }
    ~WindowCapture()
    {
        if (recorder_)
            setftdidll(recorded_);
    }
    // Why the file could not be written to its end; empty when it was, or without a capture.
    QString writeError() const { return recorder_ ? recorder_->writeError() : QString(); }

private:
    QString path_;
    std::shared_ptr<arvex::meter::MeterRecorder> recorder_;
    std::shared_ptr<tftdidll> recorded_;
};

} // namespace

void TMainDivIVForm::setUpDownload()
{
    connect(ButtonConnect, &QPushButton::clicked, this, &TMainDivIVForm::ButtonConnectClick);

    actVerifiedDownload = new QAction(QStringLiteral("Verified download (asks for every object twice)"), this);
    actVerifiedDownload->setObjectName(QStringLiteral("actVerifiedDownload"));
    actVerifiedDownload->setCheckable(true);
    ButtonConnect->addAction(actVerifiedDownload);
    ButtonConnect->setContextMenuPolicy(Qt::ActionsContextMenu);
    LangManClient1->add(actVerifiedDownload);
    using arvex::app::FormStorage;
    JvFormStorage1->addProperty(FormStorage::intProperty(
        QLatin1String(arvex::app::ProgramSettings::VerifiedDownloadKey),
        [this] { return actVerifiedDownload->isChecked() ? 1 : 0; },
        [this](int on) { actVerifiedDownload->setChecked(on != 0); }, 0, 1));
}

void TMainDivIVForm::ButtonConnectClick()
{
    if (!FtdiRS) // the start-up ended before it made the USB access object
        CreateFtdiRS();
    if (!download_ || downloadChip_ != FtdiRS) {
        if (download_ && download_->isRunning())
            return;
        meterImport_ = std::make_unique<arvex::meter::MeterImport>(store.FDConnection1, store.FDSP_AddObiektTemp,
                                                                   store.FDSP_AddWynik);
        meterImport_->setNoticeHandler([this](const QString &text) { downloadNotices_ << text; });
        downloadUi_ = std::make_unique<WindowSurroundings>(*this);
        download_ = std::make_unique<arvex::meter::DownloadSequence>(
            *FtdiRS, *meterImport_, arvex::meter::linkClock(), *downloadUi_,
            arvex::meter::DownloadFields{FlagaJest, USBPortSerial, DevFirmWare, ListaPPDev});
        download_->setStopRequest([] { return ProgresForm && ProgresForm->cancelRequested(); });
        downloadChip_ = FtdiRS;
    }
    if (download_->isRunning()) { // a press while a download runs (it lets events through)
        QApplication::beep();
        return;
    }
    download_->setVerify(actVerifiedDownload->isChecked());
    std::optional<WindowCapture> capture;
    try {
        capture.emplace();
    } catch (const arvex::meter::MeterFileError &e) {
        arvex::app::showError(this, e.text());
        return;
    }
    const arvex::meter::DownloadOutcome outcome = download_->run();
    const QString captureError = capture->writeError();
    capture.reset();
    if (!captureError.isEmpty())
        arvex::app::showError(this, captureError);
    if (outcome == arvex::meter::DownloadOutcome::Interrupted)
        static_cast<WindowSurroundings &>(*downloadUi_).cancelled();
    // What the download waited for on a shared database, said once it is over.
    if (!downloadNotices_.isEmpty())
        arvex::app::showInformation(this, std::exchange(downloadNotices_, {}).join(QLatin1Char('\n')));
    checkConnection(); // a server lost during the download
    if (std::exchange(closeAfterDownload_, false))
        close();
}

bool TMainDivIVForm::downloadRunning() const { return download_ && download_->isRunning(); }

bool TMainDivIVForm::refusedDuringDownload() const
{
    if (!downloadRunning())
        return false;
    QApplication::beep();
    return true;
}

void TMainDivIVForm::closeAfterDownload()
{
    closeAfterDownload_ = true;
    if (ProgresForm)
        ProgresForm->LabClosing->show();
}

void TMainDivIVForm::closeOnStopSignals()
{
    arvex::app::installStopSignals();
    arvex::app::whenStopSignal(this, [this](int) { close(); });
}
