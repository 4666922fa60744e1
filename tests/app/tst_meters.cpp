// Several meters on one database: each meter's measurements stay its own however the
// downloads follow one another, a second program deleting the object being downloaded never
// leaves results without it, and the window shows whose data it shows and switches meters.

#include "app/ErrorDisplay.h"
#include "app/Forms.h"
#include "app/MainDivIV.h"
#include "app/dialogs/UnInfo.h"
#include "meter/backends/EmulatorBus.h"
#include "meter/link/MeterClock.h"
#include "meter/emulator/MeterEmulator.h"
#include "report/MeasurementReport.h"
#include "store/Connection.h"
#include "support/ProgramFolder.h"
#include "support/TestDatabase.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTabWidget>
#include <QScopeGuard>
#include <QTimer>
#include <QtTest>

using namespace arvex::meter;

namespace {

// Meter n (1 or 2): objects 1 to 3 with the same numbers in both meters; leading numbers
// 1000 × n + ..., so that a result tells its meter. Object 1's first result of both meters
// was measured at the same moment.
MeterContent meterNo(int n, int resultsOfObject2 = 3)
{
    MeterContent m;
    m.converterSerial = "PP00000" + QByteArray::number(n);
    m.identity = EncodeIdentity("PH00000" + QByteArray::number(n), n == 1 ? "1.07" : "2.01");
    const QDateTime shared(QDate(2024, 2, 1), QTime(10, 0));
    for (int i = 1; i <= 3; ++i) {
        MeterObject o;
        o.number = i;
        o.name = "M" + QByteArray::number(n) + " tank " + QByteArray::number(i);
        const int count = i == 2 ? resultsOfObject2 : 3;
        for (int k = 0; k < count; ++k) {
            const QDateTime at = (i == 1 && k == 0) ? shared : shared.addDays(i).addSecs(n * 3600 + k * 60);
            o.results << EncodeResult(quint32(1000 * n + 100 * i + k % 100), at, quint16(500 + 100 * n + i * 10 + k % 10),
                                      temperatureWord(10.0 * n + i + k % 10 / 10.0));
        }
        m.objects << o;
    }
    return m;
}

QString row(int object, const QString &name, const QDateTime &at, double ph, double temperature, int leading)
{
    return QStringLiteral("%1|%2|%3|%4|%5|%6")
        .arg(object)
        .arg(name, at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
        .arg(ph, 0, 'f', 2)
        .arg(temperature, 0, 'f', 1)
        .arg(leading);
}

// What the meter holds, one text per result.
QStringList held(const MeterContent &m)
{
    QStringList out;
    for (const MeterObject &o : m.objects)
        for (const QByteArray &r : o.results) {
            const ResultRecord d = *DecodeResult(r);
            out << row(o.number, QString::fromLatin1(o.name), d.measured, d.ph, d.temperature, int(d.leading));
        }
    out.sort();
    return out;
}

// What the database holds under the objects of `devices` (a condition on the device row d)
// whose results satisfy `results` (a condition on the result w), in the same form.
QStringList stored(const QString &database, const QString &devices, const QString &results = QStringLiteral("1 = 1"))
{
    arvex::store::Connection c;
    c.setDatabase(database);
    c.open();
    const auto rows = c.select(
        "select o.IDO_INDEV, o.NAZWA_DEV, w.DATACZAS, w.DANE1, w.DANE2, w.DANE3 from WYNIKI w "
        "join OBIEKTY o on o.IDOB = w.IDOB join ARVEXDEVICES d on d.IDDEV = o.IDDEV where ("
            + devices + ") and (" + results + ")");
    QStringList out;
    for (int r = 0; r < rows.rowCount(); ++r) {
        auto v = [&](int c) { return rows.values.at(size_t(r) * 6 + c); };
        out << row(v(0).toInt(), v(1).toString(), v(2).toDateTime(), v(3).toDouble(), v(4).toDouble(), v(5).toInt());
    }
    out.sort();
    return out;
}

const char *const Orphans = "select count(*) from WYNIKI w where not exists (select 1 from OBIEKTY o where o.IDOB = w.IDOB)";

struct Run {
    int code = -1;
    QString out, err;
};

Run download(const ProgramFolder &pf, const MeterContent &m)
{
    const QString file = pf.file("meter.json");
    writeMeterFile(m, file);
    QProcess p;
    p.start(pf.cli(), {"download", "--emulate-meter=" + file});
    if (!p.waitForFinished(60000))
        p.kill();
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

} // namespace

class TestMeters : public QObject {
    Q_OBJECT
    QStringList errors;

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        TestDatabase::useBuildEngine();
        arvex::app::setErrorHandler([this](QWidget *, const QString &t) { errors << t; });
    }
    void cleanup() { arvex::app::destroyForms(); }

    // Meter 1, then meter 2 with the same object numbers and one moment in common, then
    // meter 1 again: each meter keeps exactly its own results, under its own objects.
    void twoMetersStayApart()
    {
        ProgramFolder pf;
        const MeterContent one = meterNo(1), two = meterNo(2);
        for (const MeterContent *m : {&one, &two, &one}) {
            const Run r = download(pf, *m);
            QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
        }
        // A result's leading number tells its meter.
        QCOMPARE(pf.isqlValue("select count(*) from OBIEKTY o where exists (select 1 from WYNIKI w where w.IDOB = o.IDOB "
                              "and w.DANE3 < 2000) and exists (select 1 from WYNIKI w where w.IDOB = o.IDOB and "
                              "w.DANE3 >= 2000)"),
                 0LL);
        QCOMPARE(stored(pf.database(), "1 = 1", "w.DANE3 < 2000"), held(one));
        QCOMPARE(stored(pf.database(), "1 = 1", "w.DANE3 >= 2000"), held(two));
        QCOMPARE(stored(pf.database(), "d.SERIAL_NO = 'PH000001'"), held(one));
        QCOMPARE(stored(pf.database(), "d.SERIAL_NO = 'PH000002'"), held(two));
        // The first meter took row 17; each row keeps its meter's firmware and last download.
        QCOMPARE(pf.isqlValue("select IDDEV from ARVEXDEVICES where SERIAL_NO = 'PH000001'"), 17LL);
        QCOMPARE(pf.isqlValue("select count(*) from ARVEXDEVICES where DATA_LASTSYNCHRO is not null and NAZWAPC <> '' "
                              "and ((SERIAL_NO = 'PH000001' and FIRMWARE = '1.07') or "
                              "(SERIAL_NO = 'PH000002' and FIRMWARE = '2.01'))"),
                 2LL);
    }

    // While the command downloads object 2's long reply, another program deletes that
    // object (its results first, then its row). No result is left without its object, and
    // the command never ends with 0 while results the meter holds are missing.
    void objectDeletedByAnotherProgramDuringTheDownload()
    {
        ProgramFolder pf;
        const MeterContent meter = meterNo(1, 3000); // object 2: about 2.9 s of line time
        const QString file = pf.file("meter.json");
        writeMeterFile(meter, file);
        QProcess p;
        p.start(pf.cli(), {"download", "--emulate-meter=" + file});
        QVERIFY(p.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(pf.isqlValue("select count(*) from OBIEKTY where IDO_INDEV = 2") == 1, 30000);
        // One transaction: what it counts is what its delete saw. On a busy machine the delete
        // may come only after the download stored the object's results; it then deletes a
        // whole object, as a user may at any time.
        bool deleted = true;
        bool storedBefore = false;
        try {
            const QString out = pf.isql("set list on; select count(*) as STORED_BEFORE from WYNIKI where IDOB in "
                                        "(select IDOB from OBIEKTY where IDO_INDEV = 2);"
                                        "delete from WYNIKI where IDOB in (select IDOB from OBIEKTY where IDO_INDEV = 2);"
                                        "delete from OBIEKTY where IDO_INDEV = 2; commit;");
            const QRegularExpressionMatch m = QRegularExpression("STORED_BEFORE\\s+(\\d+)").match(out);
            QVERIFY2(m.hasMatch(), qPrintable(out));
            storedBefore = m.captured(1).toInt() > 0;
            if (storedBefore)
                QCOMPARE(m.captured(1).toInt(), 3000);
        } catch (const std::runtime_error &) {
            deleted = false; // refused: the download held the object
        }
        QVERIFY(p.state() == QProcess::NotRunning || p.waitForFinished(60000));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QCOMPARE(pf.isqlValue(Orphans), 0LL);
        if (deleted && storedBefore) {
            QCOMPARE(p.exitCode(), 0);
            QCOMPARE(pf.isqlValue("select count(*) from OBIEKTY where IDO_INDEV = 2"), 0LL);
            QCOMPARE(pf.isqlValue("select count(*) from WYNIKI"), 6LL); // objects 1 and 3, whole
        } else if (deleted) {
            QCOMPARE(p.exitCode(), 3);
            // Deleted before the download held it, or while the download was taking it.
            QVERIFY2(err.contains("object 2")
                         && (err.contains("deleted the object") || err.contains("OBIEKTY could not be written")),
                     qPrintable(err));
            QCOMPARE(pf.isqlValue("select count(*) from OBIEKTY where IDO_INDEV = 2"), 0LL);
        } else {
            QCOMPARE(p.exitCode(), 0);
            QCOMPARE(stored(pf.database(), "1 = 1"), held(meter));
        }
    }

    // One meter: the window is as it always was. A second meter downloaded with START: the
    // window shows it, names it in the page's corner and switches back and forth; the views,
    // the select-all, the marking by date and the report follow the meter shown.
    void windowShowsAndSwitchesMeters()
    {
        TestDatabase db;
        VirtualClock clock;
        setLinkClock(&clock);
        auto bus = std::make_shared<EmulatorBus>(clock);
        const auto previous = setftdidll(bus);
        const auto restore = qScopeGuard([&] {
            arvex::app::destroyForms();
            setftdidll(previous);
            setLinkClock(nullptr);
        });
        QTimer answer; // the closing message of each download, answered as a user would
        connect(&answer, &QTimer::timeout, this, [] {
            if (QApplication::activeModalWidget() == static_cast<QWidget *>(InfoForm))
                InfoForm->done(1);
        });
        answer.start(10);

        arvex::app::createForms();
        TMainDivIVForm *w = MainDivIVForm;
        w->setProgramFolderOverride(db.folder());
        w->show();
        QVERIFY(w->startupCompleted());
        bus->attach(std::make_shared<MeterEmulator>(meterNo(1)));
        w->ButtonConnect->click();
        QCOMPARE(w->store.currentDeviceKey(), 17);
        QVERIFY(w->MeterPanel->isHidden());
        QCOMPARE(w->store.FDQObiekty.rowCount(), 3);

        bus->detach("PP000001");
        bus->attach(std::make_shared<MeterEmulator>(meterNo(2)));
        w->ButtonConnect->click();
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
        const int second = int(db.isqlValue("select IDDEV from ARVEXDEVICES where SERIAL_NO = 'PH000002'"));
        QCOMPARE(w->store.currentDeviceKey(), second);
        QVERIFY(!w->MeterPanel->isHidden());
        QVERIFY(w->PageControl1->cornerWidget()->isAncestorOf(w->MeterPanel));
        QCOMPARE(w->cbMeter->count(), 2);
        QCOMPARE(w->cbMeter->currentText(), QString("PH000002"));
        QCOMPARE(w->store.FDQObiekty.fieldValue("NAZWA_DEV").toString().left(2), QString("M2"));

        // Back to the first meter, as a user choosing it in the box.
        w->cbMeter->setCurrentIndex(0);
        emit w->cbMeter->activated(0);
        QCOMPARE(w->store.currentDeviceKey(), 17);
        QCOMPARE(w->cbMeter->currentText(), QString("PH000001"));
        QCOMPARE(w->store.FDQObiekty.rowCount(), 3);
        QCOMPARE(w->store.FDQObiekty.fieldValue("NAZWA_DEV").toString().left(2), QString("M1"));
        QCOMPARE(w->store.FDQWyniki.rowCount(), 3);

        // Select-all and marking by date touch the meter shown only; the report takes it.
        w->JvDBUGTempObjectsTitleBtnClick(0); // unmarks all (the first click passes 0)
        w->JvDBUGTempObjectsTitleBtnClick(0); // marks all
        QCOMPARE(db.isqlValue("select count(*) from OBIEKTY where REZI2 = 1 and IDDEV = 17"), 3LL);
        QCOMPARE(db.isqlValue("select count(*) from OBIEKTY where REZI2 = 1"), 3LL);
        w->dtpDataOd->setDate(QDate(2024, 2, 1));
        w->dtpDataDo->setDate(QDate(2024, 2, 1));
        w->btnSelectDateClick();
        QCOMPARE(db.isqlValue("select count(*) from WYNIKI where REZI1 = 1"), 1LL);
        QCOMPARE(db.isqlValue("select count(*) from WYNIKI w join OBIEKTY o on o.IDOB = w.IDOB where w.REZI1 = 1 "
                              "and o.IDDEV = 17"),
                 1LL);
        QVERIFY(QFile::copy(TestDatabase::appDir() + "/ArvexPHrep_enT.fr3", db.folder() + "/ArvexPHrep_enT.fr3"));
        w->LoadReportTemplate();
        QCOMPARE(w->measurementReport->objects().param(0).toInt(), 17); // the meter shown
        QCOMPARE(w->measurementReport->objects().rowCount(), 3);
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
    }
};

QTEST_MAIN(TestMeters)
#include "tst_meters.moc"
