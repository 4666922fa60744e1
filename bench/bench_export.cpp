// The exports of a meter's marked results, prepared from the English report template by the
// report engine, then written by each filter. Each format is written by a process of its own
// (this program started again), so that its peak memory is its own: what a user running the
// export command for that format meets.
//
//   bench_export            20 objects of 500 results (10,000 rows)
//   bench_export --full     a full meter: 256 objects of 5,000 results (1,280,000 rows)
//
// Prints, for each format F of pdf, xls, ods, txt:
//   F_prepare_s     preparing the report's pages from the database
//   F_s             writing the prepared report to the file
//   F_peak_rss_mb   the peak resident memory of the process that prepared and wrote it
// and the pages prepared and the rows.

#include "app/Fonts.h"
#include "support/BenchFigures.h"
#include "chart/ChartPaint.h"
#include "chart/ChartState.h"
#include "report/ExportFilters.h"
#include "report/MeasurementReport.h"
#include "store/Connection.h"
#include "store/MainStore.h"
#include "support/TestDatabase.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

using namespace arvex::store;

using arvex::bench::peakRssMb;

namespace {

// Every result marked, in blocks of objects, each one isql run well inside its time limit.
void fill(const TestDatabase &db, int objects, int resultsPerObject)
{
    constexpr int BlockObjects = 16;
    for (int first = 0; first < objects; first += BlockObjects)
        db.isql(QStringLiteral("SET TERM ^ ;\n"
                               "EXECUTE BLOCK AS\n"
                               "DECLARE O INTEGER = %1; DECLARE K INTEGER; DECLARE ID INTEGER;\n"
                               "BEGIN\n"
                               "  WHILE (O < %2) DO BEGIN\n"
                               "    INSERT INTO OBIEKTY (IDDEV, IDO_INDEV, NAZWA_DEV, NAZWA_LONG, OPIS, REZI2)\n"
                               "      VALUES (%4, :O, 'OBJ ' || :O, 'Sampling point ' || :O, '', 1) RETURNING IDOB INTO :ID;\n"
                               "    K = 0;\n"
                               "    WHILE (K < %3) DO BEGIN\n"
                               "      INSERT INTO WYNIKI (IDOB, DATACZAS, DANE1, DANE2, DANE3, DANE4, REZI1)\n"
                               "      VALUES (:ID, DATEADD(:K * 10 MINUTE TO TIMESTAMP '2024-01-01 00:00'),\n"
                               "              4.0 + MOD(:K, 600) / 100.0, -5.0 + MOD(:K, 400) / 10.0, :K, 0, 1);\n"
                               "      K = K + 1;\n"
                               "    END\n"
                               "    O = O + 1;\n"
                               "  END\n"
                               "END^\n"
                               "SET TERM ; ^\n"
                               "COMMIT;")
                    .arg(first)
                    .arg(std::min(objects, first + BlockObjects))
                    .arg(resultsPerObject)
                    .arg(PhMeterDeviceKey));
}

// One format: prepares the report of the database's marked objects and writes it, printing
// the figures of this process.
int writeOne(const QString &database, const QString &format, const QString &outFile)
{
    const std::map<QString, report::ExportKind> kinds{{"pdf", report::ExportKind::Pdf},
                                                      {"xls", report::ExportKind::Xls},
                                                      {"ods", report::ExportKind::Ods},
                                                      {"txt", report::ExportKind::Csv}};
    MainStore s;
    s.openDatabase(database);
    s.openTables();
    s.locateDevice(PhMeterDeviceKey);

    report::MeasurementReport rep(s.FDConnection1);
    const chart::ChartState chartState;
    rep.paintChart = [&](QPainter &p, QSize size) {
        chart::PaintChart(p, QRectF(QPointF(0, 0), QSizeF(size)), chartState, QLocale(QStringLiteral("en")));
    };

    QElapsedTimer clock;
    clock.start();
    rep.load(report::ReportSelection::markedOf(PhMeterDeviceKey), TestDatabase::appDir() + QStringLiteral("/ArvexPHrep_enT.fr3"));
    rep.prepare();
    const double prepare = clock.elapsed() / 1000.0;
    const qsizetype pages = rep.prepared().pages.size();
    clock.restart();
    const report::ExportResult r = report::exportReport(rep.prepared(), kinds.at(format), outFile);
    const double write = clock.elapsed() / 1000.0;
    if (!r) {
        std::fprintf(stderr, "%s\n", qPrintable(r.error));
        return 1;
    }
    std::printf("pages %lld\n%s_prepare_s %.2f\n%s_s %.2f\n%s_peak_rss_mb %.0f\n", (long long)pages, qPrintable(format),
                prepare, qPrintable(format), write, qPrintable(format), peakRssMb());
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    arvex::app::registerTahoma();
    const QStringList args = app.arguments();

    // The child: --write FORMAT DATABASE FILE
    if (args.size() == 5 && args[1] == QLatin1String("--write"))
        return writeOne(args[3], args[2], args[4]);

    const bool full = args.contains(QStringLiteral("--full"));
    const int objects = full ? 256 : 20;
    const int resultsPerObject = full ? 5000 : 500;
    TestDatabase db;
    {
        MainStore s; // brings the copy up to date before it is filled
        s.openDatabase(db.path());
    }
    QElapsedTimer clock;
    clock.start();
    fill(db, objects, resultsPerObject);
    std::printf("rows %d\nfill_s %.1f\n", objects * resultsPerObject, clock.elapsed() / 1000.0);

    QTemporaryDir out;
    for (const char *format : {"txt", "xls", "ods", "pdf"}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(app.applicationFilePath(), {QStringLiteral("--write"), QLatin1String(format), db.path(),
                                                 out.filePath(QStringLiteral("r.") + QLatin1String(format))});
        if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
            std::fprintf(stderr, "writing %s failed\n", format);
            return 1;
        }
        std::fputs(child.readAllStandardOutput().constData(), stdout);
        QFile::remove(out.filePath(QStringLiteral("r.") + QLatin1String(format)));
    }
    return 0;
}
