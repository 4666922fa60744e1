#include "app/dialogs/UnProgres.h"

#include "lang/LangMan.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

TProgresForm::TProgresForm(QWidget *parent)
    : TSmallForm(parent, QStringLiteral("ProgresForm"),
                 {QSize(413, 108), lightBlue(), maroon(), QColor(), 19, false, true, false})
{
    // Above the main window, as a window that belongs to it (the window manager keeps it so),
    // but never above other programs' windows nor above the program's own modal windows: the
    // closing message of a download must be readable.
    setModal(false);

    // The five labels share one place; the download shows one at a time.
    auto label = [this](const char *name, const QString &text, bool visible) {
        auto *l = new QLabel(text, this);
        l->setObjectName(QString::fromLatin1(name));
        l->setGeometry(8, 24, 397, 23);
        l->setAlignment(Qt::AlignCenter);
        l->setVisible(visible);
        return l;
    };
    LabSearch = label("LabSearch", QStringLiteral("Searching"), true);
    LabImport = label("LabImport", QStringLiteral("Importing data"), false);
    LabNodevice = label("LabNodevice", QStringLiteral("Device not connected"), false);
    LabError = label("LabError", QStringLiteral("Import error"), false);
    LabelFTDI = label("LabelFTDI", QStringLiteral("Installing FTDI driver"), false);

    LabClosing = new QLabel(QStringLiteral("The program closes when the download ends."), this);
    LabClosing->setObjectName(QStringLiteral("LabClosing"));
    LabClosing->setGeometry(8, 47, 397, 18);
    LabClosing->setAlignment(Qt::AlignCenter);
    QFont small = LabClosing->font();
    small.setPixelSize(12);
    LabClosing->setFont(small);
    LabClosing->setVisible(false);

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(40, 66, 333, 31);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);

    // The download stops at its next safe point: what was stored stays, the object being
    // downloaded keeps none of its results. In the corner above the text, so that the line
    // and the bar keep their places.
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(319, 4, 88, 22);
    QFont buttonFont = btnCancel->font();
    buttonFont.setPixelSize(12);
    btnCancel->setFont(buttonFont);
    btnCancel->setAutoDefault(false);
    connect(btnCancel, &QPushButton::clicked, this, &TProgresForm::requestCancel);

    LangManClient1 = new arvex::lang::TLangManClient(this);
    for (QLabel *l : {LabSearch, LabImport, LabNodevice, LabError, LabelFTDI, LabClosing})
        LangManClient1->add(l);
    LangManClient1->add(btnCancel);
}

void TProgresForm::Show()
{
    cancelRequested_ = false;
    btnCancel->setEnabled(true);
    show();
}

void TProgresForm::Hide()
{
    hide();
    LabClosing->hide();
}

void TProgresForm::requestCancel()
{
    cancelRequested_ = true;
    btnCancel->setEnabled(false); // once is enough; the download ends at its next safe point
}

void TProgresForm::reject()
{
    if (isVisible() && btnCancel->isEnabled())
        requestCancel();
}
