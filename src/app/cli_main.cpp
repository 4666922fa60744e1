// arvex-ph-cli: the download without a window (see HeadlessDownload.h), reports and data
// exports without it (HeadlessReport.h), the database's change log (HeadlessLog.h), and
// backups and restores (HeadlessBackup.h).

#include "app/HeadlessBackup.h"
#include "app/HeadlessDownload.h"
#include "app/HeadlessLog.h"
#include "app/HeadlessReport.h"
#include "app/HeldQtMessages.h"
#include "app/Program.h"
#include "app/StopSignals.h"

#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

int main(int argc, char *argv[])
{
    if (const std::optional<int> rc = arvex::app::answerVersionOrHelp(
            argc, argv,
            arvex::app::headlessHelp() + QLatin1Char('\n') + arvex::app::headlessReportHelp() + QLatin1Char('\n')
                + arvex::app::headlessLogHelp() + QLatin1Char('\n') + arvex::app::headlessBackupHelp()
                + QLatin1Char('\n') + arvex::app::commonOptionsHelp()))
        return *rc;
    // Nothing on standard error when the command succeeds: Qt's remarks on its surroundings
    // are written only when it fails or runs with --verbose.
    arvex::app::HeldQtMessages qtMessages;
    const auto done = [&](int rc) {
        bool verbose = false;
        for (int i = 1; i < argc; ++i)
            verbose = verbose || qstrcmp(argv[i], "--verbose") == 0;
        if (rc != 0 || verbose)
            qtMessages.release();
        return rc;
    };
    if (arvex::app::isHeadlessReportCommand(argc, argv))
        return done(arvex::app::headlessReportMain(argc, argv));
    if (arvex::app::isHeadlessLogCommand(argc, argv))
        return done(arvex::app::headlessLogMain(argc, argv));
    arvex::app::blockStopSignals(); // until the download installs its handlers
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("arvex-ph-cli"));
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList arguments = QCoreApplication::arguments();
    const int rc = arvex::app::isHeadlessBackupCommand(arguments)
        ? arvex::app::runHeadlessBackup(arguments, QCoreApplication::applicationDirPath(), out, err)
        : arvex::app::runHeadless(arguments, QCoreApplication::applicationDirPath(), out, err);
    out.flush();
    err.flush();
    return done(rc);
}
