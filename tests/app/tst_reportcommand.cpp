// The report and export commands as a schedule runs them: what they take (--all, --since,
// --until, --object, --meter) whatever is marked, and nothing on standard error when they
// succeed, even where Qt finds no XDG_RUNTIME_DIR (cron).

#include "app/ReportChoice.h"
#include "report/ReportFixture.h"
#include "support/FileReaders.h"
#include "support/ProgramFolder.h"

#include <QProcess>
#include <QtTest>

using arvex::app::ReportChoice;
using namespace reporttest;

namespace {

QDateTime at(int month, int day, int hour) { return QDateTime(QDate(2023, month, day), QTime(hour, 0), Qt::UTC); }

// RIVER has results on 1 to 4 June, LAKE on 1 and 2 May; nothing is marked.
const MeterContent &meter()
{
    static const MeterContent content{
        {"RIVER", {{at(6, 1, 8), 6.50, 18.2}, {at(6, 2, 9), 6.80, 19.0}, {at(6, 3, 10), 7.00, 20.0}, {at(6, 4, 11), 7.10, 25.0}}},
        {"LAKE", {{at(5, 1, 12), 8.10, 15.0}, {at(5, 2, 12), 8.20, 16.0}}},
    };
    return content;
}

using Run = CliRun;

// As cron runs it: no display, no XDG_RUNTIME_DIR.
Run cli(const ProgramFolder &pf, const QStringList &args)
{
    return pf.runCommand(args, {"QT_QPA_PLATFORM", "XDG_RUNTIME_DIR", "DISPLAY", "WAYLAND_DISPLAY"}, 120000);
}

// The report templates and the meter's content, as a download leaves them.
bool holdsTheMeter(const ProgramFolder &pf)
{
    for (const QString &f : QDir(TestDatabase::appDir()).entryList({"*.fr3"}, QDir::Files))
        QFile::copy(TestDatabase::appDir() + "/" + f, pf.file(f));
    return importMeter(pf.database(), meter()) == 6;
}

} // namespace

class TestReportCommand : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestDatabase::useBuildEngine(); }

    void timeBounds_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("until");
        QTest::addColumn<QString>("expected"); // empty: refused
        QTest::newRow("day from its start") << "2023-06-30" << false << "2023-06-30 00:00:00";
        QTest::newRow("day up to its end") << "2023-06-30" << true << "2023-07-01 00:00:00";
        QTest::newRow("minute") << "2023-06-30T14:30" << true << "2023-06-30 14:31:00";
        QTest::newRow("second, with a blank") << "2023-06-30 14:30:15" << true << "2023-06-30 14:30:16";
        QTest::newRow("today") << "today" << false << "2024-02-29 00:00:00";
        QTest::newRow("yesterday up to its end") << "Yesterday" << true << "2024-02-29 00:00:00";
        QTest::newRow("no such day") << "2023-02-30" << false << "";
        QTest::newRow("the user's order") << "30.06.2023" << false << "";
        QTest::newRow("nothing") << "" << true << "";
    }
    void timeBounds()
    {
        QFETCH(QString, text);
        QFETCH(bool, until);
        QFETCH(QString, expected);
        const auto bound = arvex::app::timeBound(text, until, QDate(2024, 2, 29));
        QCOMPARE(bound ? bound->toString("yyyy-MM-dd HH:mm:ss") : QString(), expected);
    }

    void optionsAndTheirErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("left");   // what remains for the command
        QTest::addColumn<QString>("taken");  // all, since, before, objects, meter; or the error
        QTest::newRow("none") << QStringList{"report", "--pdf", "x.pdf"} << "report --pdf x.pdf" << "0 - - () ";
        QTest::newRow("before and after the command")
            << QStringList{"--since", "2023-06-02", "export", "x.ods", "--all", "--object=3,7", "--object", "3", "--meter", "PH1"}
            << "export x.ods" << "1 2023-06-02T00:00:00Z - (3,7) PH1";
        QTest::newRow("until as name=value") << QStringList{"export", "--until=2023-06-02", "x.txt"} << "export x.txt"
                                           << "0 - 2023-06-03T00:00:00Z () ";
        QTest::newRow("object out of range") << QStringList{"export", "x.txt", "--object", "256"} << ""
                                             << "--object \"256\": an object's number in the meter is 0 to 255.";
        QTest::newRow("since after until") << QStringList{"export", "x.txt", "--since", "2023-06-03", "--until", "2023-06-02"}
                                           << "" << "--since 2023-06-03 00:00:00 lies after --until 2023-06-02 23:59:59: "
                                                    "no result can lie between.";
        QTest::newRow("since without its value") << QStringList{"export", "x.txt", "--since"} << ""
                                                 << "--since \"\": write a day as 2023-06-30, a time as 2023-06-30T14:30, "
                                                    "or today or yesterday.";
        QTest::newRow("meter without its value") << QStringList{"export", "x.txt", "--meter", "--all"} << ""
                                                 << "--meter needs the meter's serial number.";
    }
    void optionsAndTheirErrors()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, left);
        QFETCH(QString, taken);
        QStringList arguments = QStringList{"arvex-ph-cli"} + args;
        ReportChoice choice;
        QString error;
        if (!arvex::app::takeReportChoice(arguments, &choice, &error)) {
            QCOMPARE(error, taken);
            QVERIFY(left.isEmpty());
            return;
        }
        const report::ReportSelection &s = choice.selection;
        QStringList objects;
        for (int n : s.objectNumbers)
            objects << QString::number(n);
        const QString got = QStringLiteral("%1 %2 %3 (%4) %5")
                                .arg(int(s.all))
                                .arg(s.since.isValid() ? s.since.toString(Qt::ISODate) : "-",
                                     s.before.isValid() ? s.before.toString(Qt::ISODate) : "-", objects.join(','),
                                     choice.meterSerial);
        QCOMPARE(got, taken);
        QCOMPARE(arguments.mid(1).join(' '), left);
    }

    // A scheduled report after a scheduled download: nothing is marked in the window.
    void takesWhatItIsAskedWithNothingMarked()
    {
        ProgramFolder pf;
        QVERIFY(holdsTheMeter(pf));
        pf.isql("update ARVEXDEVICES set SERIAL_NO = 'PH230118', FIRMWARE = '1.07' where IDDEV = 17;"
                "insert into ARVEXDEVICES (IDDEV, DEV_TYPE, NUMER_SER, SERIAL_NO) values (99, 'PH', 0, 'PH000099');"
                "insert into OBIEKTY (IDDEV, IDO_INDEV, NAZWA_DEV, REZI2) values (99, 0, 'TANK', 0); commit;");
        const QString pdf = pf.file("r.pdf");

        // As before: the marks decide, and nothing is marked.
        Run r = cli(pf, {"report", "--pdf", pdf});
        QCOMPARE(r.code, 4);

        r = cli(pf, {"report", "--pdf", pdf, "--all"});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(r.err, QString()); // silent on standard error, under cron too
        QString text = readers::pdfText(pdf);
        for (const char *t : {"RIVER", "LAKE", "TANK", "2023-05-01", "2023-06-04"})
            QVERIFY2(text.contains(t), qPrintable(QString(t) + " not in\n" + text));

        r = cli(pf, {"report", "--pdf", pdf, "--since", "2023-06-02"});
        QVERIFY2(r.code == 0 && r.err.isEmpty(), qPrintable(r.err));
        text = readers::pdfText(pdf);
        for (const char *t : {"RIVER", "2023-06-02", "2023-06-04"})
            QVERIFY2(text.contains(t), qPrintable(QString(t) + " not in\n" + text));
        for (const char *t : {"LAKE", "TANK", "2023-06-01", "2023-05-02"})
            QVERIFY2(!text.contains(t), qPrintable(QString(t) + " in\n" + text));

        r = cli(pf, {"export", pf.file("r.txt"), "--until", "2023-05-01"});
        QVERIFY2(r.code == 0 && r.err.isEmpty(), qPrintable(r.err));
        QFile txt(pf.file("r.txt"));
        QVERIFY(txt.open(QIODevice::ReadOnly));
        const QByteArray rows = txt.readAll();
        QVERIFY2(rows.contains("LAKE") && rows.contains("2023-05-01") && !rows.contains("2023-05-02") && !rows.contains("RIVER"),
                 rows.constData());

        // One meter, by its serial number; an unknown one is named with those there are.
        r = cli(pf, {"report", "--pdf", pdf, "--all", "--meter", "PH000099"});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        text = readers::pdfText(pdf);
        QVERIFY(text.contains("TANK") && !text.contains("RIVER"));
        r = cli(pf, {"export", pf.file("x.ods"), "--meter", "PH999"});
        QCOMPARE(r.code, 1);
        QCOMPARE(r.err.trimmed().split('\n').first(),
                 "--meter \"PH999\": the database holds no meter with this serial number (its meters: PH230118, PH000099).");
        QVERIFY(!QFileInfo::exists(pf.file("x.ods")));

        // The marks again, over every meter; one object by its number.
        pf.isql("update OBIEKTY set REZI2 = 1; update WYNIKI set REZI1 = 1 where DATACZAS < '2023-06-02'; commit;");
        r = cli(pf, {"report", "--pdf", pdf});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        text = readers::pdfText(pdf);
        for (const char *t : {"RIVER", "LAKE", "TANK", "2023-06-01"})
            QVERIFY2(text.contains(t), qPrintable(QString(t) + " not in\n" + text));
        QVERIFY(!text.contains("2023-06-02"));
        r = cli(pf, {"report", "--pdf", pdf, "--object", "1"});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        text = readers::pdfText(pdf);
        QVERIFY(text.contains("LAKE") && !text.contains("RIVER") && !text.contains("TANK"));
    }

    // Each object's block names its meter and ends with the statistics of its results, as a
    // reader of the PDF finds them; an object without results says so. Dates in one style.
    void printsEachObjectsMeterAndStatistics()
    {
        ProgramFolder pf;
        QVERIFY(holdsTheMeter(pf));
        pf.isql("update ARVEXDEVICES set SERIAL_NO = 'PH230118', FIRMWARE = '1.07', NAZWAPC = 'LAB-PC-2',"
                " DATA_LASTSYNCHRO = '2023-06-05 14:30:00' where IDDEV = 17;"
                "insert into OBIEKTY (IDDEV, IDO_INDEV, NAZWA_DEV, REZI2) values (17, 5, 'TANK', 0);"
                "insert into ARVEXLOG (ACTION, USER_NAME, COMPUTER, IDDEV, COMPLETED) values ('DOWNLOAD', 'ewa', 'LAB-PC-2', 17, 1);"
                "commit;");
        const QString pdf = pf.file("r.pdf");
        const Run r = cli(pf, {"report", "--pdf", pdf, "--all"});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const QString text = readers::pdfText(pdf).simplified();
        // The block of one object: from its "Name in meter:" line to the next object's.
        auto block = [&](const QString &name) {
            const qsizetype from = text.indexOf("Name in meter: " + name + " ");
            qsizetype to = text.indexOf("Name in meter:", from + 1);
            if (to < 0)
                to = text.indexOf("Objects in this report:");
            return from < 0 ? QString() : text.mid(from, to - from);
        };
        const struct {
            const char *object;
            QStringList lines;
        } expected[] = {
            {"RIVER", {"Number of results 4 4", "Mean 6.850 20.55", "Standard deviation 0.265 3.06", "Minimum 6.50 18.2",
                       "Maximum 7.10 25.0"}},
            {"LAKE", {"Number of results 2 2", "Mean 8.150 15.50", "Standard deviation 0.071 0.71", "Minimum 8.10 15.0",
                      "Maximum 8.20 16.0"}},
            {"TANK", {"No marked results"}},
        };
        for (const auto &e : expected) {
            const QString b = block(e.object);
            QVERIFY2(!b.isEmpty(), qPrintable(QString(e.object) + " not in\n" + text));
            for (const QString &line : e.lines + QStringList{"Serial number: PH230118 Firmware: 1.07",
                                                             "Last download: 2023-06-05 14:30 Computer: LAB-PC-2",
                                                             "Downloaded by: ewa"})
                QVERIFY2(b.contains(line), qPrintable(line + " not in\n" + b));
        }
        QVERIFY(block("TANK").indexOf("Mean") < 0);
        QVERIFY2(text.contains("Objects in this report: 3"), qPrintable(text));
        QVERIFY2(text.contains("Temperature (°C)"), qPrintable(text));
        // The day the report was made, in the header and footer, as the rows write theirs.
        QVERIFY(text.contains(QDate::currentDate().toString("yyyy-MM-dd")));
        QVERIFY2(!text.contains(QRegularExpression("\\b\\d{1,2}/\\d{1,2}/\\d{2,4}\\b")), qPrintable(text));
    }
};

QTEST_MAIN(TestReportCommand)
#include "tst_reportcommand.moc"
