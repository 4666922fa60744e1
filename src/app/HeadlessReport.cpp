#include "app/HeadlessReport.h"

#include "app/CsvChoice.h"
#include "app/Fonts.h"
#include "app/HeadlessDownload.h"
#include "app/Program.h"
#include "app/ReportChoice.h"
#include "app/StopSignals.h"
#include "chart/ChartPaint.h"
#include "chart/ChartState.h"
#include "lang/LangMan.h"
#include "report/ExportCsv.h"
#include "report/ExportFilters.h"
#include "report/MeasurementReport.h"
#include "report/ReportEngine.h"
#include "report/ReportTemplate.h"
#include "store/Connection.h"
#include "store/MainStore.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QTextStream>
#include <cstdio>
#include <new>
#include <unistd.h>

namespace arvex::app {

namespace {

// Ends the process after SIGINT or SIGTERM, saying what became of the file. Once a signal has
// been delivered, the embedded engine does not come back from detaching the database (as
// the download found), and nothing was written to it, so the process ends without detaching.
[[noreturn]] void endAfterSignal(QTextStream &out, QTextStream &err, const QString &file, bool written)
{
    const int signal = stopSignal();
    int code = stopExitCode(signal);
    if (written) {
        out << QStringLiteral("Written: %1").arg(QDir::toNativeSeparators(file)) << Qt::endl;
        code = ReportWritten; // the signal came after the file was whole
    } else {
        err << QStringLiteral("Interrupted by %1: \"%2\" was not written; a file of that name is left as it was.")
                   .arg(QLatin1String(stopSignalName(signal)), QDir::toNativeSeparators(file))
            << Qt::endl;
    }
    out.flush();
    err.flush();
    std::fflush(nullptr);
    ::_exit(code);
}

// The tidy CSV's options: the separators asked for, the window's temperature scale and the
// serial numbers of the database's meters.
report::CsvOptions tidyCsvOptions(store::MainStore &store, const CsvChoice &choice, int scale)
{
    report::CsvOptions o;
    o.separator = choice.separator;
    o.decimalPoint = choice.decimalPoint;
    o.fahrenheit = scale == 1;
    o.meterSerial = [&store](int device) { return store.deviceSerial(device); };
    return o;
}

} // namespace

bool isHeadlessReportCommand(const QStringList &commandLine)
{
    QStringList arguments = commandLine; // the command after the options of every command
    CommonOptions common;
    takeCommonOptions(arguments, &common, nullptr);
    ReportChoice choice;
    takeReportChoice(arguments, &choice, nullptr);
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
        if (a.startsWith(QLatin1Char('-')))
            continue;
        return a == QLatin1String("report") || a == QLatin1String("export");
    }
    return false;
}

bool isHeadlessReportCommand(int argc, char *argv[])
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    return isHeadlessReportCommand(args) || args == QStringList{args.value(0), QStringLiteral("--help")};
}

int headlessReportMain(int argc, char *argv[])
{
    // SIGINT and SIGTERM wait until the command installs its handlers (after the database is
    // open); the threads started meanwhile, the engine's among them, inherit the block.
    blockStopSignals();
    // No window is ever shown: the offscreen platform gives fonts and painting without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("arvex-ph-cli"));
    registerTahoma();
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList args = QCoreApplication::arguments();
    int rc = ReportWritten;
    if (!isHeadlessReportCommand(args))
        out << headlessHelp() << "\n" << headlessReportHelp() << "\n" << commonOptionsHelp(); // --help alone
    else
        rc = runHeadlessReport(args, QCoreApplication::applicationDirPath(), out, err);
    out.flush();
    err.flush();
    return rc;
}

QString headlessReportHelp()
{
    return QStringLiteral(
        "Usage: arvex-ph-cli report --pdf FILE [what to take]\n"
        "       arvex-ph-cli export FILE [what to take]\n"
        "\n"
        "Prepares the report of the objects and results taken (below), from the report\n"
        "template of the interface language chosen in the program, on the program's database\n"
        "(the window may be open meanwhile), and writes it:\n"
        "  report --pdf FILE   the whole report as a PDF document, page for page\n"
        "  export FILE         the report's data rows; the type follows the extension:\n"
        "                      .xls Excel workbook, .ods OpenDocument spreadsheet,\n"
        "                      .txt semicolon-separated text, .csv one row per result\n"
        "The temperature scale is the one the window uses. An existing file is replaced; a file\n"
        "that cannot be written is left as it was.\n"
        "\n")
        + reportChoiceHelp()
        + QStringLiteral(
            "\n"
            "Exit status: 0 file written, 1 wrong usage (an unknown --meter among them), missing or\n"
            "broken template, database error, not enough memory, or a file that cannot be written\n"
            "(the reason on standard error), 4 nothing taken (the data export writes nothing; the\n"
            "PDF is written all the same, as the window writes it), 130 or 143 stopped by SIGINT or\n"
            "SIGTERM. Whenever nothing is written, an earlier file of that name is left as it was.\n"
            "Standard error stays empty when the file is written.\n\n")
        + csvChoiceHelp();
}

int runHeadlessReport(const QStringList &commandLine, const QString &programFolder, QTextStream &out, QTextStream &err)
{
    QStringList arguments = commandLine;
    CommonOptions common;
    QString optionError;
    CsvChoice csvChoice;
    ReportChoice choice;
    if (!takeCommonOptions(arguments, &common, &optionError) || !takeCsvChoice(arguments, &csvChoice, &optionError)
        || !takeReportChoice(arguments, &choice, &optionError)) {
        err << optionError << "\n\n" << headlessReportHelp();
        return ReportFailed;
    }
    QStringList rest;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            out << headlessReportHelp();
            return ReportWritten;
        }
        rest << a;
    }
    const bool pdf = rest.value(0) == QLatin1String("report");
    QString file;
    if (pdf && rest.size() == 3 && rest[1] == QLatin1String("--pdf"))
        file = rest[2];
    else if (pdf && rest.size() == 2 && rest[1].startsWith(QLatin1String("--pdf=")))
        file = rest[1].mid(6);
    else if (!pdf && rest.size() == 2)
        file = rest[1];
    if (file.isEmpty()) {
        err << "Wrong usage: " << rest.join(QLatin1Char(' ')) << "\n\n" << headlessReportHelp();
        return ReportFailed;
    }
    report::ExportKind kind = report::ExportKind::Pdf;
    const bool csv = !pdf && QFileInfo(file).suffix().compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0;
    if (csvChoice.given && !csv) {
        err << "--separator and --decimal are options of a .csv export.\n\n" << headlessReportHelp();
        return ReportFailed;
    }
    if (!pdf && !csv) {
        const auto k = report::dataExportKindForFile(file);
        if (!k) {
            err << QStringLiteral("\"%1\": the data export writes .xls, .ods, .txt or .csv files.")
                       .arg(QDir::toNativeSeparators(file))
                << Qt::endl;
            return ReportFailed;
        }
        kind = *k;
    }
    file = QDir::current().absoluteFilePath(file);

    // The database, the interface language and the temperature scale of the program's session.
    ProgramSession session(programFolder, ProgramSettings::load(ProgramSettings::defaultFile()), common.database);
    session.setCredentialsOption(common.credentials);
    if (common.verbose)
        out << session.describeDatabase() << Qt::endl;
    const QString folder = session.programFolder();
    store::MainStore store;
    try {
        session.open(store);
    } catch (const SessionError &e) {
        err << e.text() << Qt::endl;
        return ReportFailed;
    }
    // After the database is open: the embedded engine has installed its handlers by now.
    installStopSignals();
    const auto stopRequested = [] { return stopSignal() != 0; };
    if (stopRequested())
        endAfterSignal(out, err, file, false);

    lang::TLangManEngine engine;
    session.applyStoredLanguage(store, engine);
    const std::unique_ptr<lang::TDesignedLexicon> lexicon = ProgramSession::makeLexicon(engine);
    const int scale = int(session.settings().temperatureScale);

    // The same report as the window's; without the window nothing has been charted, so the
    // chart is drawn in its initial state.
    report::MeasurementReport rep(store.FDConnection1);
    rep.temperatureScale = [scale] { return scale; };
    const int language = qBound(0, lang::languageNumber(engine.currentISOCode()), 6);
    const chart::ChartState chartState;
    const QLocale locale{lang::languageCode(language)};
    rep.paintChart = [&](QPainter &p, QSize size) {
        chart::PaintChart(p, QRectF(QPointF(0, 0), QSizeF(size)), chartState, locale);
    };

    bool nothingMarked = false;
    report::ExportResult written;
    try {
        if (!resolveMeter(store.FDConnection1, &choice, &optionError)) {
            err << optionError << Qt::endl;
            return ReportFailed;
        }
        rep.load(choice.selection, report::MeasurementReport::templatePath(folder, language));
        nothingMarked = rep.nothingSelected();
        if (nothingMarked && !pdf) {
            err << lexicon->GetItem(9) << Qt::endl;
            if (stopRequested())
                endAfterSignal(out, err, file, false);
            return ReportNothingMarked;
        }
        report::ExportOptions options;
        options.language = lang::languageCode(language);
        options.stopRequested = stopRequested;
        if (csv) {
            written = report::exportTidyCsv(rep.objectsData(), rep.resultsData(), file,
                                            tidyCsvOptions(store, csvChoice, scale), options);
        } else {
            rep.report().stopRequested = stopRequested;
            written = rep.report().exportTo(kind, file, options);
        }
    } catch (const report::ReportStopped &) {
        endAfterSignal(out, err, file, false);
    } catch (const store::DatabaseError &e) {
        written = report::ExportResult::failure(e.text());
    } catch (const report::ReportError &e) {
        written = report::ExportResult::failure(e.text());
    } catch (const std::bad_alloc &) {
        // The partly built pages and files are freed on the way here; the earlier file stays.
        rep.report().clear();
        written = report::ExportResult::failure(
            report::cannotCreateFileMessage(file, QStringLiteral("There is not enough memory to prepare and write "
                                                                 "the report; an earlier file of that name is left "
                                                                 "as it was.")));
    }
    if (stopRequested()) {
        if (!written)
            err << written.error << Qt::endl;
        endAfterSignal(out, err, file, bool(written));
    }
    if (!written) {
        err << written.error << Qt::endl;
        return ReportFailed;
    }
    out << QStringLiteral("Written: %1").arg(QDir::toNativeSeparators(file)) << Qt::endl;
    if (nothingMarked) {
        err << lexicon->GetItem(9) << Qt::endl;
        return ReportNothingMarked;
    }
    return ReportWritten;
}

} // namespace arvex::app
