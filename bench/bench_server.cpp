// A lab database on a Firebird server over loopback (a private server started by
// scripts/lab-server.sh), set against the embedded database in the same run.
//
// Prints:
//   download_embedded_s, download_server_s   the large meter (200 objects, 20,000 results)
//                      downloaded through the emulator at 115200 baud by `arvex-ph-cli download`
//                      into a fresh database of each kind (median of the runs, taken in turn)
//   server_embedded_ratio   the one over the other (goal: at most 1.10)
//   embedded_results_per_second, server_results_per_second   storing alone: 50 objects of 5,000
//                      results (250,000) through the import, the meter's replies at hand
//                      (goal for the server: at least 10,000)
//   fill_s             5,000,000 results (4 meters of 250 objects of 5,000) made on the server
//   reread_s           the objects view and the first object's 5,000 results re-read from that
//                      database and painted, as the window does (median; goal: under 0.5 s)
//   report_prepare_s   the report of 2 marked objects with 10,000 marked results prepared from
//                      it over the report queries (median; goal: under 1 s)
//   peak_rss_mb        the process's peak resident memory
// Every figure counts only when what was timed did what it claims; a failed check ends the
// benchmark with exit status 1. The lab user works through the lab role, as a lab's PCs do.
// `bench_server --storing` runs the storing rates alone (a minute instead of some ten).

#include "meter/emulator/MeterEmulator.h"
#include "meter/download/MeterImport.h"
#include "meter/link/MeterProtocol.h"
#include "report/MeasurementReport.h"
#include "report/Report.h"
#include "report/ReportData.h"
#include "store/DatasetModel.h"
#include "store/MainStore.h"
#include "store/ObjectResultViews.h"
#include "support/BenchFigures.h"
#include "support/BenchViews.h"
#include "support/LabServer.h"
#include "support/ProgramFolder.h"
#include "support/TestDatabase.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace arvex;
using arvex::bench::median;
using arvex::bench::peakRssMb;

namespace {

void fail(const QString &what)
{
    std::fprintf(stderr, "check failed: %s\n", qPrintable(what));
    std::exit(1);
}

meter::MeterContent largeMeter()
{
    meter::MeterContent m;
    m.converterSerial = "PP900001";
    m.identity = meter::EncodeIdentity("PH900001", "1.07");
    const QDateTime start(QDate(2022, 1, 1), QTime(6, 0, 0));
    for (int i = 0; i < 200; ++i) {
        meter::MeterObject o;
        o.number = i;
        o.name = "Sample " + QByteArray::number(i);
        for (int k = 0; k < 100; ++k)
            o.results << meter::EncodeResult(quint32(i * 100 + k), start.addSecs(qint64(k) * 3600 * 7 + i * 60),
                                             quint16(400 + (i * 7 + k * 3) % 500),
                                             meter::temperatureWord(10.0 + (k % 150) / 10.0));
        m.objects << o;
    }
    return m;
}

// One download by the command into the database given (a file, or the server's with the lab
// user's login); gives the seconds it took.
double download(const ProgramFolder &pf, const QString &meterFile, const QStringList &database, int results)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("FIREBIRD"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer t;
    t.start();
    p.start(pf.cli(), QStringList{QStringLiteral("download"), QStringLiteral("--emulate-meter=") + meterFile} + database);
    p.waitForFinished(900000);
    const double seconds = t.nsecsElapsed() / 1e9;
    const QByteArray out = p.readAll();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0
        || !out.contains(QByteArray::number(results) + " records read."))
        fail(QStringLiteral("download into %1: %2").arg(database.join(QLatin1Char(' ')), QString::fromUtf8(out)));
    return seconds;
}

// The store opened on a database of the server as the lab user, with the lab role.
void openOnServer(store::MainStore &s, const LabServer &server, const QString &address)
{
    s.FDConnection1.setServer(QStringLiteral("127.0.0.1"), server.port());
    s.FDConnection1.setLogin({QStringLiteral("LAB"), LabServer::password(server.labCredentials()),
                              QStringLiteral("ARVEX_LAB")});
    s.openDatabase(address.section(QLatin1Char(':'), 1));
    s.openTables();
    s.locateDevice(store::PhMeterDeviceKey);
}

// Storing alone: the import of 50 objects of 5,000 results with the replies at hand.
double resultsPerSecond(store::MainStore &s)
{
    constexpr int Objects = 50, PerObject = 5000;
    QList<QByteArray> objectRecords;
    QByteArray results;
    const QDateTime start(QDate(2021, 3, 1), QTime(0, 0, 0));
    for (int k = 0; k < PerObject; ++k)
        results += meter::EncodeResult(quint32(k), start.addSecs(qint64(k) * 300), quint16(600 + k % 300),
                                       meter::temperatureWord(20.0 + (k % 50) / 10.0));
    results += char(0x2A);
    for (int i = 0; i < Objects; ++i) {
        QByteArray record(meter::ObjectRecordSize, '\0');
        record[0] = char(i);
        record.replace(1, 9, "Place " + QByteArray::number(i).rightJustified(3, '0'));
        objectRecords << record;
    }
    meter::MeterImport import(s.FDConnection1, s.FDSP_AddObiektTemp, s.FDSP_AddWynik);
    QElapsedTimer t;
    t.start();
    const meter::ImportOutcome outcome =
        import.ImportObjects(objectRecords, [&](const QByteArray &, int) { return results; });
    const double seconds = t.nsecsElapsed() / 1e9;
    if (!outcome.completed || outcome.stored != Objects * PerObject)
        fail(QStringLiteral("the import stored %1 of %2 results").arg(outcome.stored).arg(Objects * PerObject));
    return outcome.stored / seconds;
}

// 5,000,000 results on the server: 4 meters (device 17 and three more) of 250 objects of
// 5,000 results, made by the server itself, a meter at a time.
void fillFiveMillion(const LabServer &server, const QString &address)
{
    server.isql(address, QStringLiteral(
        "insert into ARVEXDEVICES (DEV_TYPE, NUMER_SER, SERIAL_NO) values ('PH', 0, 'PH000002');"
        "insert into ARVEXDEVICES (DEV_TYPE, NUMER_SER, SERIAL_NO) values ('PH', 0, 'PH000003');"
        "insert into ARVEXDEVICES (DEV_TYPE, NUMER_SER, SERIAL_NO) values ('PH', 0, 'PH000004');"
        "update ARVEXDEVICES set SERIAL_NO = 'PH000001' where IDDEV = 17; commit;"));
    for (int meter = 0; meter < 4; ++meter)
        for (int part = 0; part < 5; ++part) // 50 objects a statement
            server.isql(address, QStringLiteral(
                "set term ^;\n"
                "execute block as\n"
                "  declare d integer; declare o integer; declare i integer; declare k integer;\n"
                "begin\n"
                "  select IDDEV from ARVEXDEVICES order by IDDEV rows %1 to %1 into :d;\n"
                "  i = %2;\n"
                "  while (i < %2 + 50) do begin\n"
                "    insert into OBIEKTY (IDDEV, IDO_INDEV, NAZWA_DEV, REZI1, REZI2) values (:d, :i, 'Place ' || :i, 0, 0)\n"
                "      returning IDOB into :o;\n"
                "    k = 0;\n"
                "    while (k < 5000) do begin\n"
                "      insert into WYNIKI (IDOB, DATACZAS, DANE1, DANE2, DANE3, DANE4, REZI1)\n"
                "      values (:o, dateadd(:k * 600 + :i second to timestamp '2020-01-01 00:00:00'),\n"
                "              4.0 + mod(:k, 600) / 100.0, 5.0 + mod(:k, 300) / 10.0, :k, 0, 0);\n"
                "      k = k + 1;\n"
                "    end\n"
                "    i = i + 1;\n"
                "  end\n"
                "end^\n"
                "set term ;^\n"
                "commit;").arg(meter + 1).arg(part * 50));
    const long long n = server.isqlNumber(address, QStringLiteral("select count(*) from WYNIKI"));
    if (n != 5000000)
        fail(QStringLiteral("%1 results made instead of 5,000,000").arg(n));
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const bool storingOnly = app.arguments().contains(QStringLiteral("--storing"));
    TestDatabase::useBuildEngine();
    QString why;
    const std::unique_ptr<LabServer> server = LabServer::startOwn(&why);
    if (!server) {
        std::fprintf(stderr, "no lab server: %s\n", qPrintable(why));
        return 1;
    }

    // 1. The large meter's download, into each kind of database in turn.
    const meter::MeterContent big = largeMeter();
    ProgramFolder pf;
    const QString meterFile = pf.file(QStringLiteral("large.json"));
    meter::writeMeterFile(big, meterFile);
    std::vector<double> embedded, onServer;
    for (int run = 0; run < (storingOnly ? 0 : 2); ++run) {
        ProgramFolder own;
        embedded.push_back(download(own, meterFile, {QStringLiteral("--database"), own.database()}, big.resultCount()));
        onServer.push_back(download(pf, meterFile,
                                    {QStringLiteral("--database"), server->newDatabase(), QStringLiteral("--credentials"),
                                     server->labCredentials()},
                                    big.resultCount()));
    }
    if (!storingOnly) {
        std::printf("download_embedded_s %.2f\n", median(embedded));
        std::printf("download_server_s %.2f\n", median(onServer));
        std::printf("server_embedded_ratio %.3f\n", median(onServer) / median(embedded));
    }

    // 2. Storing alone.
    {
        TestDatabase db;
        store::MainStore s;
        s.openDatabase(db.path());
        std::printf("embedded_results_per_second %.0f\n", resultsPerSecond(s));
    }
    {
        store::MainStore s;
        openOnServer(s, *server, server->newDatabase());
        std::printf("server_results_per_second %.0f\n", resultsPerSecond(s));
    }
    if (storingOnly) {
        std::printf("peak_rss_mb %.0f\n", peakRssMb());
        return 0;
    }

    // 3. The views and a report on a server database of 5,000,000 results.
    const QString large = server->newDatabase();
    QElapsedTimer clock;
    clock.start();
    fillFiveMillion(*server, large);
    std::printf("fill_s %.1f\n", clock.elapsed() / 1000.0);

    store::MainStore s;
    openOnServer(s, *server, large);
    store::ObjectResultViews views(s);
    bench::ShownViews shown(s);
    std::vector<double> reread;
    for (int i = 0; i < 5; ++i) {
        clock.restart();
        views.refreshObjects();
        shown.paint();
        reread.push_back(clock.nsecsElapsed() / 1e9);
    }
    if (s.FDQObiekty.rowCount() != 250 || s.FDQWyniki.rowCount() != 5000)
        fail(QStringLiteral("the views show %1 objects and %2 results").arg(s.FDQObiekty.rowCount()).arg(s.FDQWyniki.rowCount()));
    std::printf("reread_s %.3f\n", median(reread));

    // Two objects of the first meter marked with all their results: 10,000 report rows.
    server->isql(large, QStringLiteral("update OBIEKTY set REZI2 = 1 where IDDEV = 17 and IDO_INDEV < 2;"
                                       "update WYNIKI set REZI1 = 1 where IDOB in (select IDOB from OBIEKTY where "
                                       "IDDEV = 17 and IDO_INDEV < 2); commit;"));
    // The report use case the window and the command share.
    report::MeasurementReport measurement(s.FDConnection1);
    const QString path = QStringLiteral(ARVEX_APP_DIR "/ArvexPHrep_enT.fr3");
    std::vector<double> prepare;
    for (int run = 0; run < 5; ++run) {
        clock.restart();
        measurement.load(report::ReportSelection::markedOf(s.currentDeviceKey()), path);
        measurement.prepare();
        prepare.push_back(clock.nsecsElapsed() / 1e9);
    }
    if (measurement.objects().rowCount() != 2 || measurement.prepared().pages.empty())
        fail(QStringLiteral("the report took %1 objects").arg(measurement.objects().rowCount()));
    std::printf("report_prepare_s %.3f\n", median(prepare));
    std::printf("peak_rss_mb %.0f\n", peakRssMb());
    return 0;
}
