// The exports of a meter's marked results from the English report template, the way the export
// command writes them: each page handed to the format's writer as the engine lays it out (the
// PDF's pages counted first, for its "Page N of M"). Each format is written by a process of its
// own (this program started again), so that its peak memory is its own: what a user running
// the export command for that format meets.
//
//   bench_export            20 objects of 500 results (10,000 rows)
//   bench_export --full     a full meter: 256 objects of 5,000 results (1,280,000 rows)
//   --objects N --results N another size
//   --only pdf,csv          only these formats
//   --whole                 also each format the earlier way: every page prepared and kept,
//                           then written (the preview's export), for comparison in one run
//
// Prints, for each format F of txt, xls, ods, csv (the tidy CSV, which reads the datasets
// without pages) and pdf:
//   F_s             preparing and writing the file, from the loaded template to the file
//   F_peak_rss_mb   the peak resident memory of the process that wrote it
//   pdf_count_s     of pdf_s, the pass that counts the pages for "Page N of M" (timed again
//                   on its own after the export)
// and with --whole F_whole_prepare_s, F_whole_s (both, preparing then writing the kept pages),
// F_whole_peak_rss_mb and the pages; the rows.

#include "app/Fonts.h"
#include "support/BenchFigures.h"
#include "chart/ChartPaint.h"
#include "chart/ChartState.h"
#include "report/ExportCsv.h"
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

// One format: writes the report of the database's marked objects, printing the figures of
// this process.
int writeOne(const QString &database, const QString &format, const QString &outFile, bool whole)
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
    rep.load(report::ReportSelection::markedOf(PhMeterDeviceKey), TestDatabase::appDir() + QStringLiteral("/ArvexPHrep_enT.fr3"));
    const QByteArray name = format.toLatin1() + (whole ? "_whole" : "");

    QElapsedTimer clock;
    clock.start();
    report::ExportResult r;
    long long pages = 0;
    if (format == QLatin1String("csv")) {
        r = report::exportTidyCsv(rep.objectsData(), rep.resultsData(), outFile, report::CsvOptions{});
    } else if (whole) {
        rep.prepare();
        pages = rep.prepared().pages.size();
        std::printf("%s_prepare_s %.2f\n", name.constData(), clock.elapsed() / 1000.0);
        clock.restart();
        r = report::exportReport(rep.prepared(), kinds.at(format), outFile);
    } else {
        r = rep.report().exportTo(kinds.at(format), outFile);
    }
    const double seconds = clock.elapsed() / 1000.0;
    if (!r) {
        std::fprintf(stderr, "%s\n", qPrintable(r.error));
        return 1;
    }
    if (format == QLatin1String("pdf") && !whole) {
        // What the pass that counts the PDF's pages costs of pdf_s, measured after the export.
        report::PrepareOptions count;
        count.layoutOnly = true;
        count.pageSink = [&pages](report::PreparedPage &) { ++pages; };
        clock.restart();
        report::prepareReport(rep.report().reportTemplate(), rep.report().datasets(), count);
        std::printf("pdf_count_s %.2f\n", clock.elapsed() / 1000.0);
    }
    if (pages > 0)
        std::printf("pages %lld\n", pages);
    std::printf("%s_s %.2f\n%s_peak_rss_mb %.0f\n", name.constData(), seconds, name.constData(), peakRssMb());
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

    // The child: --write FORMAT DATABASE FILE [--whole]
    if (args.size() >= 5 && args[1] == QLatin1String("--write"))
        return writeOne(args[3], args[2], args[4], args.size() > 5 && args[5] == QLatin1String("--whole"));

    const bool full = args.contains(QStringLiteral("--full"));
    const bool alsoWhole = args.contains(QStringLiteral("--whole"));
    const auto number = [&args](const char *option, int otherwise) {
        const qsizetype i = args.indexOf(QLatin1String(option));
        return i > 0 && i + 1 < args.size() ? args[i + 1].toInt() : otherwise;
    };
    const int objects = number("--objects", full ? 256 : 20);
    const int resultsPerObject = number("--results", full ? 5000 : 500);
    TestDatabase db;
    {
        MainStore s; // brings the copy up to date before it is filled
        s.openDatabase(db.path());
    }
    QElapsedTimer clock;
    clock.start();
    fill(db, objects, resultsPerObject);
    std::printf("rows %d\nfill_s %.1f\n", objects * resultsPerObject, clock.elapsed() / 1000.0);

    QStringList formats{"txt", "xls", "ods", "csv", "pdf"};
    if (const qsizetype only = args.indexOf(QStringLiteral("--only")); only > 0 && only + 1 < args.size())
        formats = args[only + 1].split(QLatin1Char(','));
    QTemporaryDir out;
    for (const QString &name : formats)
        for (const bool whole : {false, true}) {
            const QByteArray f = name.toLatin1();
            const char *format = f.constData();
            if (whole && (!alsoWhole || name == QLatin1String("csv")))
                continue;
            const QString file = out.filePath(QStringLiteral("r.") + QLatin1String(format));
            QStringList childArgs{QStringLiteral("--write"), QLatin1String(format), db.path(), file};
            if (whole)
                childArgs << QStringLiteral("--whole");
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(app.applicationFilePath(), childArgs);
            if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
                std::fprintf(stderr, "writing %s failed\n", format);
                return 1;
            }
            std::fputs(child.readAllStandardOutput().constData(), stdout);
            QFile::remove(file);
        }
    return 0;
}
