// The records of an object in the objects grid's menu: its history from the database's
// change log, and the restore of its deleted results. The data work is done by the store
// (store/ChangeLog.h, ObjectResultViews); this file wires the menu to it.

#include "app/MainDivIV.h"

#include "app/ErrorDisplay.h"
#include "app/Forms.h"
#include "app/dialogs/UnHistory.h"
#include "app/dialogs/UnInfo.h"
#include "lang/LangMan.h"
#include "store/ChangeLog.h"
#include "store/ObjectResultViews.h"

#include <QAction>
#include <QMenu>

namespace {

QString inLanguage(const char *designText) { return arvex::lang::TLangManClient::translated(QString::fromUtf8(designText)); }

} // namespace

void TMainDivIVForm::setUpRecords()
{
    auto action = [this](const char *name, const QString &text, const char *icon) {
        auto *a = new QAction(QIcon(QString::fromLatin1(icon)), text, this);
        a->setObjectName(QString::fromLatin1(name));
        LangManClient1->add(a);
        return a;
    };
    actHistory = action("actHistory", QStringLiteral("History"), ":/art/glyphs/history.svg");
    actRestoreDeleted = action("actRestoreDeleted", QStringLiteral("Restore deleted results"), ":/art/glyphs/restore.svg");
    PopABobjectT->addSeparator();
    PopABobjectT->addAction(actHistory);
    PopABobjectT->addAction(actRestoreDeleted);
    connect(actHistory, &QAction::triggered, this, &TMainDivIVForm::actHistoryExecute);
    connect(actRestoreDeleted, &QAction::triggered, this, &TMainDivIVForm::actRestoreDeletedExecute);
    // Offered for an object that has deleted results; the menu asks each time it opens.
    connect(PopABobjectT, &QMenu::aboutToShow, this, [this] {
        actHistory->setEnabled(views->hasCurrentObject());
        int deleted = 0;
        try {
            deleted = views->deletedResultsOfCurrentObject();
        } catch (const arvex::store::DatabaseError &) {
            // The database cannot say now: the entry stays offered and says why when chosen.
            deleted = 1;
        }
        actRestoreDeleted->setEnabled(deleted > 0);
    });
}

QString TMainDivIVForm::currentObjectCaption() const
{
    const arvex::store::Dataset &o = store.FDQObiekty;
    QString text = inLanguage("object %1").arg(o.fieldValue(QStringLiteral("IDO_INDEV")).toInt());
    const QString meterName = o.fieldValue(QStringLiteral("NAZWA_DEV")).toString();
    const QString ownName = o.fieldValue(QStringLiteral("NAZWA_LONG")).toString();
    if (!meterName.isEmpty())
        text += QStringLiteral(" “%1”").arg(meterName);
    if (!ownName.isEmpty())
        text += QStringLiteral(" (“%1”)").arg(ownName);
    const QString serial = store.FDTableDevices.fieldValue(QStringLiteral("SERIAL_NO")).toString();
    if (!serial.isEmpty())
        text += QStringLiteral(", ") + inLanguage("meter %1").arg(serial);
    return text;
}

void TMainDivIVForm::actHistoryExecute()
{
    if (!views->hasCurrentObject())
        return;
    std::vector<arvex::store::LogEntry> entries;
    bool read = false;
    arvex::app::showErrorsOf(this, [&] {
        arvex::store::LogFilter filter;
        filter.deviceKey = store.FDQObiekty.fieldValue(QStringLiteral("IDDEV")).toInt();
        filter.objectNumber = store.FDQObiekty.fieldValue(QStringLiteral("IDO_INDEV")).toInt();
        entries = arvex::store::readLog(store.FDConnection1, filter);
        read = true;
    });
    if (!read)
        return;
    if (!HistoryForm)
        HistoryForm = new THistoryForm(this);
    HistoryForm->showEntries(currentObjectCaption(), entries, interfaceLocale());
    HistoryForm->exec();
}

void TMainDivIVForm::actRestoreDeletedExecute()
{
    if (refusedDuringDownload() || !views->hasCurrentObject())
        return;
    int restored = -1;
    arvex::app::showErrorsOf(this, [&] { restored = views->restoreDeletedResults(); });
    if (restored < 0 || !InfoForm)
        return;
    InfoForm->DlgShow(restored > 0 ? inLanguage("Results restored: %1").arg(restored)
                                   : inLanguage("This object has no deleted results."));
}
