#include "app/HeadlessBackup.h"

#include "app/LabServer.h"
#include "app/Program.h"
#include "app/StopSignals.h"
#include "store/Backup.h"
#include "store/MainStore.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>
#include <cstdio>
#include <unistd.h>

namespace arvex::app {

namespace {
QString native(const QString &path) { return QDir::toNativeSeparators(path); }
} // namespace

bool isHeadlessBackupCommand(const QStringList &commandLine)
{
    QStringList arguments = commandLine;
    CommonOptions common;
    takeCommonOptions(arguments, &common, nullptr);
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
        if (a.startsWith(QLatin1Char('-')))
            continue;
        return a == QLatin1String("backup") || a == QLatin1String("restore");
    }
    return false;
}

QString headlessBackupHelp()
{
    return QStringLiteral(
        "Usage: arvex-ph-cli backup FILE\n"
        "       arvex-ph-cli restore FILE [--replace]\n"
        "\n"
        "backup writes the program's database (or the one named with --database, a file or a\n"
        "server's) into FILE in the database engine's backup format (gbak). The window, downloads\n"
        "and reports may go on meanwhile: the backup holds the database as it was when it began.\n"
        "restore checks that FILE is a whole backup of this program's database by restoring it\n"
        "on this computer first, then replaces the database with it, or makes the database when\n"
        "there is none. A database that holds objects or results is replaced only with\n"
        "--replace; one that another program has open is not replaced. On a server, backups and\n"
        "restores are the work of the database's owner or the server's administrator: give\n"
        "their login with --credentials FILE. Before a server's database is replaced, a backup\n"
        "of it as it was is kept beside FILE.\n"
        "\n"
        "Exit status: 0 done, 1 wrong usage or a backup file that cannot be used, 3 database\n"
        "error (the reason on standard error), 5 restore refused: the database holds\n"
        "measurements and --replace was not given, 130 or 143 stopped by SIGINT or SIGTERM\n"
        "(nothing changed).\n");
}

int runHeadlessBackup(const QStringList &commandLine, const QString &programFolder, QTextStream &out, QTextStream &err)
{
    QStringList arguments = commandLine;
    CommonOptions common;
    QString optionError;
    if (!takeCommonOptions(arguments, &common, &optionError)) {
        err << optionError << "\n\n" << headlessBackupHelp();
        return BackupUsage;
    }
    QStringList rest;
    bool replace = false;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            out << headlessBackupHelp() << '\n' << commonOptionsHelp();
            return BackupDone;
        }
        if (a == QLatin1String("--replace"))
            replace = true;
        else
            rest << a;
    }
    const bool restoring = rest.value(0) == QLatin1String("restore");
    if (rest.size() != 2 || rest[1].startsWith(QLatin1String("--")) || (replace && !restoring)) {
        err << "Wrong usage: " << rest.join(QLatin1Char(' ')) << (replace && !restoring ? " --replace" : "")
            << "\n\n"
            << headlessBackupHelp();
        return BackupUsage;
    }
    const QString file = QDir::current().absoluteFilePath(rest[1]);
    if (restoring && !QFileInfo(file).isFile()) {
        err << QStringLiteral("The backup \"%1\" does not exist.").arg(native(file)) << Qt::endl;
        return BackupUsage;
    }

    ProgramSession session(programFolder, ProgramSettings::load(ProgramSettings::defaultFile()), common.database);
    session.setCredentialsOption(common.credentials);
    if (common.verbose)
        out << session.describeDatabase() << Qt::endl;
    store::DatabaseTarget target;
    try {
        const DatabaseChoice choice = session.chooseDatabase();
        // A database that exists is opened first, which checks that it may be used (a file of
        // this user, a login the server takes); a restore may also make one.
        if (!restoring || choice.location.onServer() || QFileInfo::exists(choice.location.path)) {
            store::MainStore store;
            try {
                session.open(store);
            } catch (const SessionError &e) {
                if (!restoring || !choice.location.onServer() || !e.text().contains(QLatin1String("No such file")))
                    throw;
            }
        } else if (const QString problem = chooseEngine(session.programFolder()); !problem.isEmpty()) {
            throw SessionError(problem);
        } else {
            QDir().mkpath(QFileInfo(choice.location.path).absolutePath());
        }
        target = databaseTarget(session, choice.location);
    } catch (const SessionError &e) {
        // A database to be replaced may be one the program cannot open any more.
        if (!(restoring && replace) || session.chooseDatabase().location.onServer()) {
            err << e.text() << Qt::endl;
            return BackupDatabaseError;
        }
        err << e.text() << "\nIt is replaced all the same (--replace)." << Qt::endl;
        target = databaseTarget(session, session.chooseDatabase().location);
    }

    // The engine has installed its signal handlers by now: these replace them.
    installStopSignals();
    store::DatabaseBackup tool;
    tool.setKeepGoing([] { return stopSignal() == 0; });
    auto stopped = [&] {
        if (stopSignal() == 0)
            return false;
        err << QStringLiteral("Interrupted by %1: %2")
                   .arg(QLatin1String(stopSignalName(stopSignal())),
                        restoring ? QStringLiteral("the database was not changed.")
                                  : QStringLiteral("no backup was written."))
            << Qt::endl;
        return true;
    };
    try {
        if (!restoring) {
            out << QStringLiteral("Backing up the database %1 into %2 ...").arg(target.text(), native(file))
                << Qt::endl;
            tool.backup(target, file);
            out << QStringLiteral("Backup written: %1").arg(native(file)) << Qt::endl;
            return BackupDone;
        }
        out << QStringLiteral("Checking the backup %1 and restoring it into the database %2 ...")
                   .arg(native(file), target.text())
            << Qt::endl;
        const store::DatabaseBackup::RestoreResult r = tool.restore(file, target, replace);
        if (!r.keptCopy.isEmpty())
            out << QStringLiteral("The database as it was (%1) is kept in %2").arg(r.replaced.text(), native(r.keptCopy))
                << Qt::endl;
        out << QStringLiteral("Restored: the database %1 holds %2%3.")
                   .arg(target.text(), r.restored.text(),
                        r.replaced.holdsData() ? QStringLiteral(" (before: %1)").arg(r.replaced.text()) : QString())
            << Qt::endl;
        return BackupDone;
    } catch (const store::RestoreRefused &e) {
        err << e.text() << " Give --replace to replace it." << Qt::endl;
        return BackupRefused;
    } catch (const store::BackupError &e) {
        if (stopped()) {
            // As after a stopped download: the engine does not come back from detaching once a
            // signal has reached the process; nothing is left to detach from but the engine.
            out.flush();
            err.flush();
            std::fflush(nullptr);
            ::_exit(stopExitCode(stopSignal()));
        }
        err << e.text() << Qt::endl;
        return BackupDatabaseError;
    }
}

} // namespace arvex::app
