#include "store/Backup.h"

#include "store/Connection.h"
#include "store/DatabaseLogin.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace arvex::store {

namespace {

QString native(const QString &path) { return QDir::toNativeSeparators(path); }

// The engine's tools: on PATH (Debian: /usr/bin), else in the usual engine folders.
QString findTool(const QString &name)
{
    const QString found = QStandardPaths::findExecutable(name);
    if (!found.isEmpty())
        return found;
    return QStandardPaths::findExecutable(name, {QStringLiteral("/usr/bin"), QStringLiteral("/opt/firebird/bin")});
}

// The tool's messages without its own prefixes and closing line.
QString toolMessage(const QByteArray &errors)
{
    QStringList lines;
    for (QString line : QString::fromLocal8Bit(errors).split(QLatin1Char('\n'))) {
        line = line.trimmed();
        for (const char *prefix : {"gbak: ERROR:", "gbak:", "ERROR:"})
            if (line.startsWith(QLatin1String(prefix)))
                line = line.mid(int(qstrlen(prefix))).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1String("Exiting before completion")))
            continue;
        if (!lines.contains(line))
            lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

// Something the backup tool said that means "only the owner or an administrator may".
bool needsAdministrator(const QString &message)
{
    return message.contains(QLatin1String("SYSDBA or owner"), Qt::CaseInsensitive)
        || message.contains(QLatin1String("no permission"), Qt::CaseInsensitive)
        || message.contains(QLatin1String("not the owner"), Qt::CaseInsensitive);
}

QString administratorNote()
{
    return QStringLiteral("\nOn a server, backups and restores are the work of the database's owner or the server's "
                          "administrator (SYSDBA): give their login, for example with --credentials FILE.");
}

// A scratch name beside a file, in the same folder (so that a rename replaces at once).
QString besideName(const QString &file, const char *what)
{
    const QFileInfo info(file);
    return info.absoluteDir().filePath(QStringLiteral(".%1.%2-%3")
                                           .arg(info.fileName(), QLatin1String(what))
                                           .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
}

// Removes a scratch database unless released.
struct ScratchFile {
    QString path;
    ~ScratchFile()
    {
        if (!path.isEmpty())
            QFile::remove(path);
    }
};

DatabaseTarget fileTarget(const QString &path) { return DatabaseTarget{QString(), 0, path, QString(), QString()}; }

} // namespace

QString DatabaseTarget::text() const
{
    if (!onServer())
        return native(path);
    return (port ? QStringLiteral("%1/%2").arg(host).arg(port) : host) + QLatin1Char(':') + path;
}

QString DatabaseContent::text() const
{
    const QLocale locale = QLocale::system();
    return QStringLiteral("%1 %2 and %3 %4")
        .arg(locale.toString(objects), objects == 1 ? QStringLiteral("object") : QStringLiteral("objects"),
             locale.toString(results), results == 1 ? QStringLiteral("result") : QStringLiteral("results"));
}

DatabaseBackup::DatabaseBackup() : gbak_(findTool(QStringLiteral("gbak"))), gfix_(findTool(QStringLiteral("gfix")))
{
}

QStringList DatabaseBackup::serviceArguments(const DatabaseTarget &database) const
{
    if (!database.onServer())
        return {};
    const QString server = database.port ? QStringLiteral("%1/%2").arg(database.host).arg(database.port) : database.host;
    return {QStringLiteral("-se"), server + QStringLiteral(":service_mgr")};
}

void DatabaseBackup::runTool(const QStringList &arguments, const DatabaseTarget &database, QIODevice *in,
                             QIODevice *out, const QString &what)
{
    const QString tool = arguments.value(0) == QLatin1String("gfix") ? gfix_ : gbak_;
    const QString toolName = arguments.value(0) == QLatin1String("gfix") ? QStringLiteral("gfix") : QStringLiteral("gbak");
    if (tool.isEmpty())
        throw BackupError(QStringLiteral("%1: the database engine's tool \"%2\" is not installed (Debian package "
                                         "firebird3.0-utils).")
                              .arg(what, toolName));
    QProcess p;
    p.setProgram(tool);
    p.setArguments(arguments.mid(1));
    // The login travels in the tool's environment, which other users cannot read, never in
    // its arguments, which they can. The embedded engine opens files as their owner.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (database.onServer()) {
        env.insert(QStringLiteral("ISC_USER"), database.user);
        env.insert(QStringLiteral("ISC_PASSWORD"), database.password);
    } else {
        env.insert(QStringLiteral("ISC_USER"), QString::fromLatin1(Connection::UserName));
        env.remove(QStringLiteral("ISC_PASSWORD"));
    }
    p.setProcessEnvironment(env);
    p.start();
    if (!p.waitForStarted())
        throw BackupError(QStringLiteral("%1: the database engine's tool \"%2\" could not be started: %3")
                              .arg(what, native(tool), p.errorString()));

    constexpr qint64 Chunk = 1 << 20;
    QByteArray errors;
    QString failure;
    bool inputDone = in == nullptr;
    if (inputDone)
        p.closeWriteChannel();
    auto stop = [&](const QString &why) {
        if (failure.isEmpty())
            failure = why;
        p.kill();
    };
    while (p.state() != QProcess::NotRunning) {
        while (!inputDone && failure.isEmpty() && p.bytesToWrite() < 4 * Chunk) {
            const QByteArray block = in->read(Chunk);
            if (block.isEmpty()) {
                if (!in->atEnd()) {
                    stop(QStringLiteral("the file could not be read: %1").arg(in->errorString()));
                    break;
                }
                p.closeWriteChannel();
                inputDone = true;
                break;
            }
            p.write(block);
        }
        p.waitForFinished(100);
        const QByteArray data = p.readAllStandardOutput();
        if (out && !data.isEmpty() && out->write(data) != data.size())
            stop(QStringLiteral("the file could not be written: %1").arg(out->errorString()));
        errors += p.readAllStandardError();
        if (keepGoing_ && !keepGoing_())
            stop(QStringLiteral("stopped"));
    }
    const QByteArray rest = p.readAllStandardOutput();
    if (out && !rest.isEmpty() && failure.isEmpty() && out->write(rest) != rest.size())
        failure = QStringLiteral("the file could not be written: %1").arg(out->errorString());
    errors += p.readAllStandardError();
    if (!failure.isEmpty())
        throw BackupError(QStringLiteral("%1: %2.").arg(what, failure));
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        const QString message = toolMessage(errors);
        throw BackupError(QStringLiteral("%1:\n%2").arg(what, message.isEmpty() ? p.errorString() : message)
                          + (database.onServer() && needsAdministrator(message) ? administratorNote() : QString()));
    }
}

void DatabaseBackup::backup(const DatabaseTarget &database, const QString &file)
{
    const QString what = QStringLiteral("The backup of the database \"%1\" into \"%2\" was not made")
                             .arg(database.text(), native(file));
    if (!database.onServer() && QFileInfo(file).absoluteFilePath() == QFileInfo(database.path).absoluteFilePath())
        throw BackupError(what + QStringLiteral(": that file is the database itself."));
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        throw BackupError(QStringLiteral("%1: the file cannot be written: %2.").arg(what, out.errorString()));
    // -g: no garbage collection on the way, which would only slow the backup down.
    runTool(QStringList{QStringLiteral("gbak"), QStringLiteral("-b"), QStringLiteral("-g")}
                + serviceArguments(database) + QStringList{database.path, QStringLiteral("stdout")},
            database, nullptr, &out, what);
    // The measurements are the lab's: the backup is as private as the database.
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!out.commit())
        throw BackupError(QStringLiteral("%1: the file could not be written: %2.").arg(what, out.errorString()));
}

DatabaseContent DatabaseBackup::contentOf(const DatabaseTarget &database)
{
    Connection c(QStringLiteral("backup-check"));
    c.setDatabase(database.path);
    if (database.onServer()) {
        c.setServer(database.host, database.port);
        c.setLogin({database.user, database.password, QString::fromLatin1(LabRole)});
    }
    DatabaseContent content;
    try {
        c.open();
        const Connection::Rows r = c.select(QStringLiteral(
            "select (select count(*) from ARVEXDEVICES), (select count(*) from OBIEKTY), "
            "(select count(*) from WYNIKI), (select count(*) from KONFIGURACJA) from RDB$DATABASE"));
        content.meters = r.values.at(0).toLongLong();
        content.objects = r.values.at(1).toLongLong();
        content.results = r.values.at(2).toLongLong();
    } catch (const DatabaseError &e) {
        throw BackupError(QStringLiteral("The database \"%1\" cannot be read as a database of this program:\n%2")
                              .arg(database.text(), e.text()));
    }
    return content;
}

DatabaseContent DatabaseBackup::check(const QString &file)
{
    QTemporaryDir scratchFolder;
    if (!scratchFolder.isValid())
        throw BackupError(QStringLiteral("The backup \"%1\" cannot be checked: no scratch folder can be made in "
                                         "\"%2\".")
                              .arg(native(file), native(QDir::tempPath())));
    const QString scratch = scratchFolder.filePath(QStringLiteral("check.fdb"));
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        throw BackupError(QStringLiteral("The backup \"%1\" cannot be read: %2.").arg(native(file), in.errorString()));
    runTool({QStringLiteral("gbak"), QStringLiteral("-c"), QStringLiteral("stdin"), scratch}, fileTarget(scratch), &in,
            nullptr, QStringLiteral("The file \"%1\" is not a whole backup of a database").arg(native(file)));
    try {
        return contentOf(fileTarget(scratch));
    } catch (const BackupError &) {
        throw BackupError(
            QStringLiteral("The file \"%1\" is a backup of another program's database, not of this one's.")
                .arg(native(file)));
    }
}

DatabaseBackup::RestoreResult DatabaseBackup::restore(const QString &file, const DatabaseTarget &database, bool replace)
{
    const QString what = QStringLiteral("The database \"%1\" was not restored from \"%2\"")
                             .arg(database.text(), native(file));
    if (!QFileInfo(file).isFile())
        throw BackupError(QStringLiteral("%1: the backup does not exist.").arg(what));
    if (!database.onServer() && QFileInfo(file).absoluteFilePath() == QFileInfo(database.path).absoluteFilePath())
        throw BackupError(QStringLiteral("%1: that file is the database itself.").arg(what));

    // What the database holds now: a database of measurements is replaced only on request.
    bool existed = true;
    DatabaseContent before;
    if (!database.onServer()) {
        existed = QFileInfo::exists(database.path);
#ifdef Q_OS_UNIX
        // Another user's engine, which keeps its locks elsewhere, could have it open unseen.
        if (existed && QFileInfo(database.path).ownerId() != ::geteuid())
            throw BackupError(QStringLiteral("%1: the file belongs to another user.").arg(what));
#endif
        if (existed) {
            try {
                before = contentOf(database);
            } catch (const BackupError &e) {
                if (!replace)
                    throw BackupError(QStringLiteral("%1: the file there is not replaced unless asked to, since it "
                                                     "cannot be read as this program's database.\n%2")
                                          .arg(what, e.text()));
            }
        }
    } else {
        try {
            before = contentOf(database);
        } catch (const BackupError &e) {
            // A database the server does not have yet is made; nothing else is guessed.
            if (!e.text().contains(QLatin1String("No such file"), Qt::CaseInsensitive))
                throw BackupError(QStringLiteral("%1.\n%2").arg(what, e.text()));
            existed = false;
        }
    }
    if (before.holdsData() && !replace)
        throw RestoreRefused(QStringLiteral("%1: it holds %2, which the backup would replace. A database that holds "
                                            "measurements is replaced only when asked to.")
                                 .arg(what, before.text()),
                             before);

    if (database.onServer())
        return restoreOnServer(file, database, before, existed);

    // A file: the backup is restored beside it (which checks it whole), then renamed over it.
    ScratchFile scratch{besideName(database.path, "restoring")};
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        throw BackupError(QStringLiteral("%1: the backup cannot be read: %2.").arg(what, in.errorString()));
    runTool({QStringLiteral("gbak"), QStringLiteral("-c"), QStringLiteral("stdin"), scratch.path},
            fileTarget(scratch.path), &in, nullptr,
            QStringLiteral("%1: it is not a whole backup of a database").arg(what));
    RestoreResult result;
    result.replaced = before;
    try {
        result.restored = contentOf(fileTarget(scratch.path));
    } catch (const BackupError &) {
        throw BackupError(QStringLiteral("%1: the backup is one of another program's database, not of this one's.")
                              .arg(what));
    }
    QFile::setPermissions(scratch.path, QFile::ReadOwner | QFile::WriteOwner);
    replaceFile(scratch.path, database);
    scratch.path.clear();
    return result;
}

void DatabaseBackup::replaceFile(const QString &scratch, const DatabaseTarget &database)
{
    const QString what = QStringLiteral("The database \"%1\" was not replaced").arg(database.text());
    if (QFileInfo::exists(database.path)) {
        // The engine shuts the database down for everyone, or refuses while another program
        // has it open; the renamed copy then takes its place for whoever opens it next.
        try {
            runTool({QStringLiteral("gfix"), QStringLiteral("-shut"), QStringLiteral("full"), QStringLiteral("-attach"),
                     QStringLiteral("0"), database.path},
                    database, nullptr, nullptr, what);
        } catch (const BackupError &e) {
            if (e.text().contains(QLatin1String("shutdown unsuccessful"), Qt::CaseInsensitive))
                throw BackupError(QStringLiteral("%1: another program has it open (the window, or a download or "
                                                 "report of this user). Close it there, then restore again.")
                                      .arg(what));
            throw;
        }
    }
    if (std::rename(QFile::encodeName(scratch).constData(), QFile::encodeName(database.path).constData()) != 0) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        try {
            runTool({QStringLiteral("gfix"), QStringLiteral("-online"), database.path}, database, nullptr, nullptr,
                    what);
        } catch (const BackupError &) {
        }
        throw BackupError(QStringLiteral("%1: the restored copy could not take its place: %2.").arg(what, why));
    }
}

DatabaseBackup::RestoreResult DatabaseBackup::restoreOnServer(const QString &file, const DatabaseTarget &database,
                                                              const DatabaseContent &before, bool existed)
{
    const QString what = QStringLiteral("The database \"%1\" was not restored from \"%2\"")
                             .arg(database.text(), native(file));
    RestoreResult result;
    result.replaced = before;
    QStringList members;
    if (existed) {
        // Nobody may be working on it: their work would be lost with the database they see.
        Connection c(QStringLiteral("restore-check"));
        c.setDatabase(database.path);
        c.setServer(database.host, database.port);
        c.setLogin({database.user, database.password, QString::fromLatin1(LabRole)});
        QStringList others;
        try {
            c.open();
            const Connection::Rows r = c.select(QStringLiteral(
                "select trim(MON$USER), trim(coalesce(MON$REMOTE_ADDRESS, '')), trim(coalesce(MON$REMOTE_PROCESS, '')) "
                "from MON$ATTACHMENTS where MON$ATTACHMENT_ID <> current_connection and MON$SYSTEM_FLAG = 0"));
            for (int i = 0; i < r.rowCount(); ++i)
                others << QStringLiteral("%1 from %2 (%3)")
                              .arg(r.values.at(size_t(i) * 3).toString(), r.values.at(size_t(i) * 3 + 1).toString(),
                                   QFileInfo(r.values.at(size_t(i) * 3 + 2).toString()).fileName());
            const Connection::Rows m = c.select(QStringLiteral(
                "select distinct trim(RDB$USER) from RDB$USER_PRIVILEGES where RDB$RELATION_NAME = ? and "
                "RDB$PRIVILEGE = 'M' and RDB$USER_TYPE = 8"),
                {QString::fromLatin1(LabRole)});
            for (const QVariant &v : m.values)
                members << v.toString();
        } catch (const DatabaseError &e) {
            throw BackupError(QStringLiteral("%1.\n%2").arg(what, e.text()));
        }
        c.close();
        if (!others.isEmpty())
            throw BackupError(QStringLiteral("%1: other programs are connected to it: %2. Close the program on "
                                             "those computers, then restore again.")
                                  .arg(what, others.join(QStringLiteral(", "))));
    }

    // The backup is checked whole on this computer before the server's database is touched.
    result.restored = check(file);

    // What the server held is kept on this computer before it is replaced.
    if (before.holdsData()) {
        const QFileInfo backupFile(file);
        result.keptCopy = backupFile.absoluteDir().filePath(
            QStringLiteral("%1-before-restore-%2.fbk")
                .arg(QFileInfo(database.path).completeBaseName(),
                     QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))));
        try {
            backup(database, result.keptCopy);
        } catch (const BackupError &e) {
            throw BackupError(QStringLiteral("%1: a copy of it as it is could not be kept first, so it was left as it "
                                             "is.\n%2")
                                  .arg(what, e.text()));
        }
    }

    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        throw BackupError(QStringLiteral("%1: the backup cannot be read: %2.").arg(what, in.errorString()));
    try {
        runTool(QStringList{QStringLiteral("gbak"), existed ? QStringLiteral("-rep") : QStringLiteral("-c")}
                    + serviceArguments(database) + QStringList{QStringLiteral("stdin"), database.path},
                database, &in, nullptr, what);
    } catch (const BackupError &e) {
        if (result.keptCopy.isEmpty())
            throw;
        throw BackupError(e.text() + QStringLiteral("\nThe database as it was before is kept in \"%1\".")
                                         .arg(native(result.keptCopy)));
    }

    // The lab's users keep their role in the restored database.
    if (!members.isEmpty()) {
        Connection c(QStringLiteral("restore-grants"));
        c.setDatabase(database.path);
        c.setServer(database.host, database.port);
        c.setLogin({database.user, database.password, QString::fromLatin1(LabRole)});
        try {
            c.open();
            Connection::Transaction grants(c);
            for (const QString &user : members) {
                QSqlQuery q(c.db());
                if (!q.exec(QStringLiteral("grant %1 to user \"%2\"")
                                .arg(QLatin1String(LabRole), QString(user).replace(QLatin1Char('"'), QLatin1String("\"\"")))))
                    raise(q.lastError());
            }
            grants.commit();
        } catch (const DatabaseError &e) {
            throw BackupError(QStringLiteral("The database \"%1\" was restored, but its users could not be given the "
                                             "role %2 again (%3): the server's administrator gives it with GRANT %2 "
                                             "TO USER name.\n%4")
                                  .arg(database.text(), QLatin1String(LabRole), members.join(QStringLiteral(", ")),
                                       e.text()));
        }
    }
    return result;
}

} // namespace arvex::store
