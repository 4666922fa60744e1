#include "app/dialogs/UnHistory.h"

#include "app/ChangeLogText.h"
#include "app/Fonts.h"
#include "lang/LangMan.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

THistoryForm::THistoryForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("HistoryForm"));
    setWindowTitle(QStringLiteral("History"));
    setSizeGripEnabled(true);
    setFont(arvex::app::tahoma(15));
    resize(980, 480);

    LabObject = new QLabel(this);
    LabObject->setObjectName(QStringLiteral("LabObject"));
    LabObject->setTextFormat(Qt::PlainText);

    GridHistory = new QTableWidget(0, 5, this);
    GridHistory->setObjectName(QStringLiteral("GridHistory"));
    GridHistory->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GridHistory->setSelectionBehavior(QAbstractItemView::SelectRows);
    GridHistory->setAlternatingRowColors(true);
    GridHistory->setWordWrap(false);
    GridHistory->verticalHeader()->hide();
    GridHistory->horizontalHeader()->setStretchLastSection(true);
    GridHistory->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    BitBtn1 = new QPushButton(QStringLiteral("Close"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);

    auto *column = new QVBoxLayout(this);
    column->addWidget(LabObject);
    column->addWidget(GridHistory, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BitBtn1);
    column->addLayout(buttons);

    LangManClient1 = new arvex::lang::TLangManClient(this);
    LangManClient1->add(this, windowTitle(), [this](const QString &t) { setWindowTitle(t); });
    LangManClient1->add(BitBtn1);
    static const char *const titles[] = {"Time", "User", "Computer", "Action", "Details"};
    for (int c = 0; c < 5; ++c) {
        GridHistory->setHorizontalHeaderItem(c, new QTableWidgetItem(QString::fromLatin1(titles[c])));
        LangManClient1->add(GridHistory, QString::fromLatin1(titles[c]),
                            [this, c](const QString &t) { GridHistory->horizontalHeaderItem(c)->setText(t); });
    }
    // Made after the language was chosen: its texts are put in at once.
    LangManClient1->retranslate();
}

void THistoryForm::showEntries(const QString &object, const std::vector<arvex::store::LogEntry> &entries,
                               const QLocale &locale)
{
    LabObject->setText(object);
    GridHistory->setRowCount(0);
    GridHistory->setRowCount(int(entries.size()));
    for (int r = 0; r < int(entries.size()); ++r) {
        const arvex::store::LogEntry &e = entries[size_t(r)];
        const QString cells[] = {arvex::app::logTimeText(e.logged), e.user, e.computer, arvex::app::logActionText(e),
                                 arvex::app::logDetailsText(e, locale, arvex::app::LogPlace::Known)};
        for (int c = 0; c < 5; ++c)
            GridHistory->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
    GridHistory->resizeColumnsToContents();
    if (!entries.empty())
        GridHistory->scrollToBottom(); // the newest entries first in view
}
