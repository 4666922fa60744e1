// Several PCs on one lab server at once, as separate programs: downloads of different meters
// all complete, each under its own meter; two downloads of the same meter leave exactly one
// copy of each result and the second says what it waited for; a delete made meanwhile on
// another connection leaves no result without its object.

#include "meter/emulator/MeterEmulator.h"
#include "store/Connection.h"
#include "support/LabServer.h"
#include "support/ProgramFolder.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>
#include <memory>
#include <vector>

using namespace arvex::meter;

namespace {

struct Run {
    int code = -1;
    QString out, err;
};

std::unique_ptr<QProcess> startDownload(const ProgramFolder &pf, const QString &meterFile, const QString &database,
                                        const QString &credentials)
{
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *v : {"FIREBIRD", "ISC_USER", "ISC_PASSWORD"})
        env.remove(v);
    p->setProcessEnvironment(env);
    p->start(pf.cli(), {"download", "--emulate-meter=" + meterFile, "--database", database, "--credentials",
                        credentials});
    return p;
}

Run finish(QProcess &p)
{
    if (!p.waitForFinished(600000))
        p.kill();
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// Meter `n`: `objects` objects of `perObject` results; every result's leading number names
// its meter, object and place, so that a result stored under another meter's object shows.
MeterContent meter(int n, int objects, int perObject)
{
    MeterContent m;
    const QByteArray serial = QByteArray::number(710000 + n);
    m.converterSerial = "PP" + serial;
    m.identity = EncodeIdentity("PH" + serial, "2.01");
    const QDateTime start(QDate(2024, 5, 1), QTime(9, 0, 0));
    for (int i = 0; i < objects; ++i) {
        MeterObject o;
        o.number = i + 1;
        o.name = "M" + QByteArray::number(n) + " place " + QByteArray::number(i + 1);
        for (int k = 0; k < perObject; ++k)
            o.results << EncodeResult(quint32(n * 100000 + i * 1000 + k), start.addSecs(qint64(k) * 900 + n * 7 + i),
                                      quint16(450 + (k * 13 + i + n) % 500), temperatureWord(12.0 + (k % 80) / 10.0));
        m.objects << o;
    }
    return m;
}

// Per object number of the meter with this serial: "count sum-of-leading-numbers".
QMap<int, QString> stored(const LabServer &server, const QString &database, const QByteArray &serial)
{
    const QString out = server.isql(
        database, QStringLiteral("set heading off; select O.IDO_INDEV, count(W.IDWYN), coalesce(sum(W.DANE3), 0) "
                                 "from OBIEKTY O join ARVEXDEVICES D on D.IDDEV = O.IDDEV left join WYNIKI W on "
                                 "W.IDOB = O.IDOB where D.SERIAL_NO = '%1' group by O.IDO_INDEV;")
                      .arg(QString::fromLatin1(serial)));
    QMap<int, QString> rows;
    static const QRegularExpression row(QStringLiteral("^\\s*(\\d+)\\s+(\\d+)\\s+(\\d+)\\s*$"),
                                        QRegularExpression::MultilineOption);
    for (auto m = row.globalMatch(out); m.hasNext();) {
        const QRegularExpressionMatch r = m.next();
        rows[r.captured(1).toInt()] = r.captured(2) + QLatin1Char(' ') + r.captured(3);
    }
    return rows;
}

QMap<int, QString> expected(const MeterContent &m, int n)
{
    QMap<int, QString> rows;
    for (int i = 0; i < m.objects.size(); ++i) {
        const qsizetype count = m.objects.at(i).results.size();
        long long sum = 0;
        for (int k = 0; k < count; ++k)
            sum += n * 100000LL + i * 1000LL + k;
        rows[m.objects.at(i).number] = QStringLiteral("%1 %2").arg(count).arg(sum);
    }
    return rows;
}

const QString OrphanCount =
    QStringLiteral("select count(*) from WYNIKI W where not exists (select 1 from OBIEKTY O where O.IDOB = W.IDOB)");

} // namespace

class TestConcurrent : public QObject {
    Q_OBJECT
    LabServer server = LabServer::shared();

private slots:
    void initTestCase()
    {
        if (!server.unavailable().isEmpty())
            QSKIP(qPrintable("The server tests need a lab server: " + server.unavailable()));
    }

    void differentMetersAtOnceEachUnderItsOwn_data()
    {
        QTest::addColumn<int>("meters");
        QTest::newRow("two PCs") << 2;
        QTest::newRow("four PCs") << 4;
    }
    void differentMetersAtOnceEachUnderItsOwn()
    {
        QFETCH(int, meters);
        const QString database = server.newDatabase();
        std::vector<std::unique_ptr<ProgramFolder>> pcs;
        std::vector<std::unique_ptr<QProcess>> downloads;
        std::vector<MeterContent> contents;
        for (int n = 1; n <= meters; ++n) {
            pcs.push_back(std::make_unique<ProgramFolder>());
            contents.push_back(meter(n, 8, 120));
            const QString file = pcs.back()->file("meter.json");
            writeMeterFile(contents.back(), file);
            downloads.push_back(startDownload(*pcs.back(), file, database, server.labCredentials()));
        }
        for (int n = 1; n <= meters; ++n) {
            const Run r = finish(*downloads.at(size_t(n - 1)));
            QVERIFY2(r.code == 0, qPrintable(QStringLiteral("meter %1: %2%3").arg(n).arg(r.out, r.err)));
            QVERIFY2(r.out.contains("960 records read."), qPrintable(r.out));
        }
        for (int n = 1; n <= meters; ++n)
            QCOMPARE(stored(server, database, "PH" + QByteArray::number(710000 + n)), expected(contents.at(size_t(n - 1)), n));
        QCOMPARE(server.isqlNumber(database, "select count(*) from WYNIKI"), meters * 960LL);
        QCOMPARE(server.isqlNumber(database, "select count(*) from ARVEXDEVICES"), qint64(meters));
    }

    void theSameMeterTwiceAtOnceLeavesOneCopy()
    {
        const QString database = server.newDatabase();
        const MeterContent m = meter(9, 10, 200);
        ProgramFolder first, second;
        const QString file = first.file("meter.json");
        writeMeterFile(m, file);
        const std::unique_ptr<QProcess> a = startDownload(first, file, database, server.labCredentials());
        const std::unique_ptr<QProcess> b = startDownload(second, file, database, server.labCredentials());
        const Run ra = finish(*a), rb = finish(*b);
        QVERIFY2(ra.code == 0, qPrintable(ra.out + ra.err));
        QVERIFY2(rb.code == 0, qPrintable(rb.out + rb.err));
        QCOMPARE(stored(server, database, "PH710009"), expected(m, 9));
        QCOMPARE(server.isqlNumber(database, "select count(*) from WYNIKI"), 2000LL);
    }

    // Another program holding an object's row while the download comes to it: held for a
    // moment (as a download of the same meter holds it while storing the object), the
    // download waits, says so and stores the object once; held on (an unfinished transaction
    // of another program), the download ends after 5 s naming the table, as on one PC.
    void aDownloadWaitsForAnObjectAnotherProgramIsStoring_data()
    {
        QTest::addColumn<int>("holdMs");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("said");
        QTest::newRow("for a moment") << 1500 << 0 << "Waited for another program that was storing object 1";
        QTest::newRow("on and on") << 8000 << 3 << "The table OBIEKTY could not be written";
    }
    void aDownloadWaitsForAnObjectAnotherProgramIsStoring()
    {
        QFETCH(int, holdMs);
        QFETCH(int, code);
        QFETCH(QString, said);
        const QString database = server.newDatabase();
        const MeterContent m = meter(12, 3, 40);
        ProgramFolder pf;
        const QString file = pf.file("meter.json");
        writeMeterFile(m, file);
        QCOMPARE(finish(*startDownload(pf, file, database, server.labCredentials())).code, 0);

        arvex::store::Connection other(QStringLiteral("other-pc"));
        other.setServer(QStringLiteral("127.0.0.1"), server.port());
        other.setDatabase(database.section(QLatin1Char(':'), 1));
        other.setLogin({QStringLiteral("LAB"), LabServer::password(server.labCredentials()), QStringLiteral("ARVEX_LAB")});
        other.open();
        {
            arvex::store::Connection::Transaction hold(other);
            other.select(QStringLiteral("select IDOB from OBIEKTY where IDO_INDEV = 1 with lock"));
            const std::unique_ptr<QProcess> again = startDownload(pf, file, database, server.labCredentials());
            QTest::qWait(holdMs);
            hold.commit();
            const Run r = finish(*again);
            QVERIFY2(r.code == code, qPrintable(r.out + r.err));
            QVERIFY2((r.out + r.err).contains(said), qPrintable(r.out + r.err));
        }
        QCOMPARE(stored(server, database, "PH710012"), expected(m, 12));
    }

    void aDeleteDuringADownloadLeavesNoOrphan()
    {
        const QString database = server.newDatabase();
        const MeterContent m = meter(11, 16, 150);
        ProgramFolder pf;
        const QString file = pf.file("meter.json");
        writeMeterFile(m, file);
        const std::unique_ptr<QProcess> download = startDownload(pf, file, database, server.labCredentials());
        // Another PC deletes each object as soon as it shows, as the window deletes one: its
        // results, then the object, in one transaction.
        int deleted = 0;
        QElapsedTimer t;
        t.start();
        while (download->state() != QProcess::NotRunning && t.elapsed() < 300000) {
            try {
                server.isql(database,
                            "set term ^; execute block as declare k integer; begin "
                            "select max(IDOB) from OBIEKTY into :k; "
                            "if (k is not null) then begin delete from WYNIKI where IDOB = :k; "
                            "delete from OBIEKTY where IDOB = :k; end end^ set term ;^ commit;",
                            false);
                ++deleted;
            } catch (const std::runtime_error &) {
                // The download held that object: the delete waited and was refused, as in the window.
            }
            QTest::qWait(150);
        }
        const Run r = finish(*download);
        QVERIFY2(r.code == 0 || (r.code == 3 && r.err.contains("another program", Qt::CaseInsensitive)), qPrintable(r.out + r.err));
        QVERIFY(deleted > 0);
        QCOMPARE(server.isqlNumber(database, OrphanCount), 0LL);
        // What is left is whole: every object that stayed has all its results.
        for (const QString &row : stored(server, database, "PH710011"))
            QVERIFY2(row.startsWith("150 "), qPrintable(row));
    }
};

QTEST_GUILESS_MAIN(TestConcurrent)
#include "tst_concurrent.moc"
