// The change log and the deleted results as a lab user meets them: `arvex-ph-cli log` as
// text (in the interface language, safe for a terminal) and as CSV, and the objects grid's
// "History" and "Restore deleted results".

#include "app/ErrorDisplay.h"
#include "app/Forms.h"
#include "app/MainDivIV.h"
#include "app/dialogs/UnHistory.h"
#include "app/dialogs/UnInfo.h"
#include "lang/LangMan.h"
#include "meter/emulator/MeterEmulator.h"
#include "store/ObjectResultViews.h"
#include "support/ProgramFolder.h"

#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

using namespace arvex::meter;

namespace {

MeterContent smallMeter()
{
    MeterContent m;
    m.converterSerial = "PP004711";
    m.identity = EncodeIdentity("PH004711", "1.07");
    for (int i = 1; i <= 2; ++i) {
        MeterObject o;
        o.number = i;
        o.name = "Tank " + QByteArray::number(i);
        for (int k = 0; k < 3; ++k)
            o.results << EncodeResult(quint32(10 * i + k), QDateTime(QDate(2024, 2, i), QTime(10, k)),
                                      quint16(700 + 10 * k), temperatureWord(18.5 + k));
        m.objects << o;
    }
    return m;
}

using Run = CliRun;

// The folder's headless command; code -1 when it did not end by itself within 60 s.
Run cli(const ProgramFolder &pf, const QStringList &args)
{
    return pf.runCommand(args);
}

// The rows of a CSV text as Python's csv module reads them, one row a line, cells joined by |.
QStringList csvRows(const QString &csv)
{
    QProcess p;
    p.start(QStringLiteral("python3"),
            {QStringLiteral("-c"), QStringLiteral("import csv, sys\n"
                                                  "for row in csv.reader(sys.stdin):\n"
                                                  "    print('|'.join(row))\n")});
    p.write(csv.toUtf8());
    p.closeWriteChannel();
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Runs `work` while the next modal window is open, then closes that window.
void whileNextModalIsOpen(const std::function<void(QWidget *)> &work)
{
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, work] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            work(modal);
            if (auto *d = qobject_cast<QDialog *>(modal))
                d->done(1);
        }
    });
    timer->start();
}

void saveScreenshot(QWidget *w, const QString &name)
{
    const QString folder = QStringLiteral(ARVEX_BUILD_DIR "/screenshots");
    QDir().mkpath(folder);
    w->grab().save(folder + QLatin1Char('/') + name);
}

} // namespace

class TestChangeLog : public QObject {
    Q_OBJECT
    QStringList errors;

private slots:
    void initTestCase()
    {
        arvex::app::setErrorHandler([this](QWidget *, const QString &t) { errors << t; });
    }
    void cleanup()
    {
        arvex::app::destroyForms();
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
        errors.clear();
    }

    // The command prints what the program and isql did, as text and as CSV, filtered by
    // time, meter and object; hostile names reach neither the terminal nor a spreadsheet
    // as commands.
    void commandPrintsTheLog()
    {
        ProgramFolder pf;
        const QString meter = pf.file("meter.json");
        writeMeterFile(smallMeter(), meter);
        QCOMPARE(cli(pf, {"download", "--emulate-meter=" + meter}).code, 0);
        pf.isql("update OBIEKTY set NAZWA_LONG = '=HYPERLINK(\"x\")' || ascii_char(27) || '[2J' where IDO_INDEV = 1;"
                "delete from WYNIKI where DATACZAS = '2024-02-02 10:01:00'; commit;");

        Run r = cli(pf, {"log"});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines[0].contains(": meter PH004711, firmware 1.07; objects: 2, results: 6, new: 6"), qPrintable(lines[0]));
        QVERIFY2(lines[0].contains("  Download: "), qPrintable(lines[0]));
        QVERIFY2(lines[1].contains("SYSDBA  Renamed: meter PH004711, object 1 “Tank 1”: “” → “=HYPERLINK(\"x\")\\x1b[2J”"),
                 qPrintable(lines[1]));
        QVERIFY(!r.out.contains(QChar(27)));
        QVERIFY2(lines[2].contains("Result deleted: meter PH004711, object 2 “Tank 2”: 2024-02-02 10:01:00, pH 7.10, 19.5 °C"),
                 qPrintable(lines[2]));

        r = cli(pf, {"log", "--csv"});
        QCOMPARE(r.code, 0);
        const QStringList rows = csvRows(r.out);
        QCOMPARE(rows.size(), 4);
        QVERIFY(rows[0].startsWith("logged|action|user|computer|database_user|program|meter_serial|"));
        QStringList download = rows[1].split('|');
        QCOMPARE(download.size(), 23);
        QCOMPARE(download[1], QString("DOWNLOAD"));
        QCOMPARE(download[5], QString("arvex-ph-cli 1.07"));
        QCOMPARE(download.mid(6, 2), QStringList({"PH004711", "1.07"}));
        QCOMPARE(download.mid(18), QStringList({"2", "6", "6", "0", "1"}));
        QStringList rename = rows[2].split('|');
        QCOMPARE(rename[2], QString("SYSDBA"));
        QCOMPARE(rename[17], QString("'=HYPERLINK(\"x\")\x1b[2J")); // text, never a formula
        QStringList deleted = rows[3].split('|');
        QCOMPARE(deleted[1], QString("DELETE_RESULT"));
        QCOMPARE(deleted[13], QString("2024-02-02T10:01:00"));
        QCOMPARE(deleted.mid(14, 2), QStringList({"7.1", "19.5"}));

        // Filters.
        QCOMPARE(cli(pf, {"log", "--object", "2"}).out.count('\n'), 1);
        QCOMPARE(cli(pf, {"log", "--meter=PH004711", "--object=1"}).out.count('\n'), 1);
        QCOMPARE(cli(pf, {"log", "--meter", "PH999999"}).out, QString());
        r = cli(pf, {"log", "--since", "2999-01-01"});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QString());
        QVERIFY(r.err.contains("No log entries."));
        QCOMPARE(cli(pf, {"log", "--since", QDate::currentDate().toString(Qt::ISODate)}).out.count('\n'), 3);

        // Wrong usage names what is wrong.
        r = cli(pf, {"log", "--since", "yesterday"});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains("--since \"yesterday\""), qPrintable(r.err));
        r = cli(pf, {"log", "--object", "-3"});
        QCOMPARE(r.code, 1);
        r = cli(pf, {"log", "--object"});
        QCOMPARE(r.code, 1);
        QVERIFY(r.err.contains("--object needs a value."));
        r = cli(pf, {"log", "--all"});
        QCOMPARE(r.code, 1);
        QVERIFY(r.err.contains("Unknown command or option: --all"));

        // In the interface language stored with the database (Polish: the sixth language).
        pf.isql("update KONFIGURACJA set LANG = 5; commit;");
        r = cli(pf, {"log", "--object", "2"});
        QVERIFY2(r.out.contains("Usunięcie wyniku: pH-metr PH004711, obiekt 2 “Tank 2”: 2024-02-02 10:01:00, pH 7,10, 19,5 °C"),
                 qPrintable(r.out));
    }

    // "History" shows the object's entries; "Restore deleted results" is offered while the
    // object has deleted results and brings them back into the view.
    void historyAndRestoreFromTheObjectsMenu()
    {
        ProgramFolder pf;
        const QString meter = pf.file("meter.json");
        writeMeterFile(smallMeter(), meter);
        QCOMPARE(cli(pf, {"download", "--emulate-meter=" + meter}).code, 0);

        arvex::app::createForms();
        TMainDivIVForm *w = MainDivIVForm;
        w->setProgramFolderOverride(pf.path());
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QVERIFY(w->startupCompleted());
        QVERIFY(w->PopABobjectT->actions().contains(w->actHistory));
        QVERIFY(w->PopABobjectT->actions().contains(w->actRestoreDeleted));

        auto openMenu = [w] {
            w->PopABobjectT->popup(w->JvDBUGTempObjects->mapToGlobal(QPoint(20, 20)));
            QTRY_VERIFY(w->PopABobjectT->isVisible());
        };
        openMenu();
        QVERIFY(w->actHistory->isEnabled());
        QVERIFY(!w->actRestoreDeleted->isEnabled());
        w->PopABobjectT->close();

        // Two results of the first object deleted in the window.
        w->store.FDQWyniki.setCurrentRow(0);
        const QDateTime firstDeleted = w->store.FDQWyniki.fieldValue("DATACZAS").toDateTime();
        QVERIFY(w->views->toggleResultMark());
        w->store.FDQWyniki.setCurrentRow(2);
        QVERIFY(w->views->toggleResultMark());
        whileNextModalIsOpen([](QWidget *) {});
        w->actDelRekord->trigger();
        w->RefreshResults();
        QCOMPARE(w->store.FDQWyniki.rowCount(), 1);

        openMenu();
        QVERIFY(w->actRestoreDeleted->isEnabled());
        w->PopABobjectT->close();

        QStringList actions;
        QString caption;
        whileNextModalIsOpen([&](QWidget *modal) {
            auto *form = qobject_cast<THistoryForm *>(modal);
            QVERIFY(form);
            caption = form->LabObject->text();
            for (int r = 0; r < form->GridHistory->rowCount(); ++r)
                actions << form->GridHistory->item(r, THistoryForm::Action)->text();
            QCOMPARE(form->GridHistory->item(0, THistoryForm::User)->text(), arvex::store::operatingSystemUser());
            saveScreenshot(form, "history.png");
        });
        w->actHistory->trigger();
        QCOMPARE(caption, QString("object 1 “Tank 1”, meter PH004711"));
        QCOMPARE(actions, QStringList({"Result deleted", "Result deleted"}));

        QString told;
        whileNextModalIsOpen([&](QWidget *modal) {
            QCOMPARE(modal, static_cast<QWidget *>(InfoForm));
            told = InfoForm->Label2->text();
        });
        w->actRestoreDeleted->trigger();
        QCOMPARE(told, QString("Results restored: 2"));
        QCOMPARE(w->store.FDQWyniki.rowCount(), 3);
        // The view stands on the earliest result brought back.
        QCOMPARE(w->store.FDQWyniki.fieldValue("DATACZAS").toDateTime(), firstDeleted);
        QCOMPARE(w->store.FDQObiekty.fieldValue("IDO_INDEV").toInt(), 1);
        QCOMPARE(pf.isqlValue("select count(*) from ARVEXLOG where ACTION = 'RESTORE_RESULT'"), 2LL);
        QCOMPARE(pf.isqlValue("select count(*) from ARVEXDELETED"), 0LL);

        // A history window made while another language is in force speaks it.
        w->LangManEngine1->Translate("pl");
        THistoryForm polish(w);
        QCOMPARE(polish.windowTitle(), QString("Historia"));
        QCOMPARE(polish.GridHistory->horizontalHeaderItem(THistoryForm::Time)->text(), QString("Czas"));
        QCOMPARE(polish.BitBtn1->text(), QString("Zamknij"));
        w->LangManEngine1->Translate("en");
    }
};

QTEST_MAIN(TestChangeLog)
#include "tst_changelog.moc"
