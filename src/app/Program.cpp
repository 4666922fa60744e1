#include "app/Program.h"

#include "app/LabServer.h"
#include "lang/LangMan.h"
#include "meter/backends/MeterBus.h"
#include "store/Connection.h"
#include "store/MainStore.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTextStream>
#include <tuple>

#ifdef Q_OS_UNIX
#include <pwd.h>
#include <unistd.h>
#endif

namespace arvex::app {

namespace {

QString native(const QString &path) { return QDir::toNativeSeparators(path); }

#ifdef Q_OS_UNIX
QString userName(uint id)
{
    if (const passwd *pw = ::getpwuid(id))
        return QString::fromLocal8Bit(pw->pw_name);
    return QString::number(id);
}
#endif

// The user's own database: $XDG_DATA_HOME/arvex-ph/ARVEXBASE.fb.
QString userDatabaseFile()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("arvex-ph/") + QLatin1String(ProgramSession::DatabaseFileName));
}

// Makes the user's own database from the program folder's empty one. Copied beside its name
// and renamed, so that a cut copy (a full disk) never passes for a database, and two programs
// starting at once keep the one that came first.
void makeUserDatabase(const QString &file, const QString &programFolder)
{
    const QString empty = QDir(programFolder).filePath(QLatin1String(ProgramSession::EmptyDatabaseFileName));
    const QString folder = QFileInfo(file).absolutePath();
    if (!QFileInfo(empty).isFile())
        throw SessionError(QStringLiteral("Your database \"%1\" cannot be made: the program folder's empty database "
                                          "\"%2\" is missing. Build or install the program again.")
                               .arg(native(file), native(empty)));
    if (!QFileInfo(folder).isDir()) {
        if (!QDir().mkpath(folder))
            throw SessionError(QStringLiteral("Your database \"%1\" cannot be made: the folder \"%2\" cannot be "
                                              "made.")
                                   .arg(native(file), native(folder)));
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QFile source(empty);
    if (!source.copy(file)) {
        if (QFileInfo(file).isFile()) // another program made it meanwhile
            return;
        const QStorageInfo disk(folder);
        const QString why = disk.isValid() && disk.bytesAvailable() < source.size()
            ? QStringLiteral("the disk is full (%1 kB free, %2 kB needed)")
                  .arg(disk.bytesAvailable() / 1024)
                  .arg((source.size() + 1023) / 1024)
            : source.errorString();
        throw SessionError(QStringLiteral("Your database \"%1\" cannot be made from \"%2\": %3.")
                               .arg(native(file), native(empty), why));
    }
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
}

// What a user who named a database that cannot be used should look at.
QString whereNamed(DatabaseOrigin origin)
{
    switch (origin) {
    case DatabaseOrigin::Option:
        return QStringLiteral(" Check the name given with --database: a database is never made under a name given.");
    case DatabaseOrigin::Setting:
        return QStringLiteral(" Check the setting %1 of the section [%2] of \"%3\".")
            .arg(QLatin1String(ProgramSettings::DatabaseKey), QLatin1String(ProgramSettings::ProgramSection),
                 native(ProgramSettings::defaultFile()));
    default:
        return QString();
    }
}

// A database file this user may open: it exists, may be read and written (the engine writes
// to the file even to read from it), and belongs to this user (another user's engine, with
// its own lock folder, could have it open at the same moment and neither would see the other).
void checkUsable(const DatabaseChoice &choice)
{
    const QString path = choice.location.path;
    const QFileInfo info(path);
    if (!info.exists())
        throw SessionError(QStringLiteral("The database \"%1\" does not exist.").arg(native(path))
                           + whereNamed(choice.origin));
    if (!info.isFile())
        throw SessionError(QStringLiteral("The database \"%1\" is not a file.").arg(native(path))
                           + whereNamed(choice.origin));
#ifdef Q_OS_UNIX
    if (info.ownerId() != ::geteuid())
        throw SessionError(
            QStringLiteral("The database \"%1\" belongs to the user \"%2\", so it is not opened by \"%3\". One database "
                           "file is used by one user's program: two users' programs on one file do not see each "
                           "other's changes and would damage it. Each user has a database of their own; a lab "
                           "shares one through a database server.")
                .arg(native(path), userName(info.ownerId()), userName(::geteuid())));
#endif
    if (!info.isReadable() || !info.isWritable())
        throw SessionError(QStringLiteral("The database \"%1\" is read-only for this user, so it is not opened: the "
                                          "database engine writes to the file even to read from it. Give this user "
                                          "the right to write it, or choose another database with --database.")
                               .arg(native(path)));
}

} // namespace

QString programVersion() { return QStringLiteral("arvex-ph " ARVEX_VERSION); }

bool prepareProgram(const QStringList &arguments, QString *error)
{
    if (!meter::installMeterBus(arguments, error))
        return false;

    store::Connection::setBusyHandler([](bool busy) {
        if (busy)
            QApplication::setOverrideCursor(Qt::BusyCursor);
        else
            QApplication::restoreOverrideCursor();
    });
    return true;
}

// ---- Options ---------------------------------------------------------------------------

bool takeCommonOptions(QStringList &arguments, CommonOptions *options, QString *error)
{
    for (int i = 1; i < arguments.size();) {
        const QString a = arguments.at(i);
        if (a == QLatin1String("--verbose")) {
            options->verbose = true;
            arguments.remove(i);
            continue;
        }
        bool known = false;
        for (const auto &[name, target, what] :
             {std::tuple{QStringLiteral("--database"), &options->database, "the name of the database"},
              std::tuple{QStringLiteral("--credentials"), &options->credentials, "the name of a credentials file"}}) {
            if (a != name && !a.startsWith(name + QLatin1Char('=')))
                continue;
            const bool separate = a == name;
            const QString value = separate ? arguments.value(i + 1) : a.mid(name.size() + 1);
            if (value.isEmpty() || (separate && value.startsWith(QLatin1String("--")))) {
                if (error)
                    *error = QStringLiteral("%1 needs %2.").arg(name, QLatin1String(what));
                return false;
            }
            *target = value;
            arguments.remove(i, separate ? 2 : 1);
            known = true;
        }
        if (known)
            continue;
        ++i;
    }
    return true;
}

QString commonOptionsHelp()
{
    return QStringLiteral(
        "Options of every command, before or after it:\n"
        "  --database FILE   use the database FILE (it must exist) instead of the usual one:\n"
        "                    the setting Database of the section [Program] of the settings\n"
        "                    file, else ARVEXBASE.fb of a portable program folder, else this\n"
        "                    user's own ~/.local/share/arvex-ph/ARVEXBASE.fb, made at first use\n"
        "  --database HOST[/PORT]:PATH\n"
        "                    use the database PATH on the Firebird server HOST (a lab's shared\n"
        "                    database), logging in with ISC_USER and ISC_PASSWORD or a\n"
        "                    credentials file\n"
        "  --credentials FILE  the login for a server database: lines ISC_USER=name and\n"
        "                    ISC_PASSWORD=password in a file only you may read (chmod 600);\n"
        "                    else ISC_USER and ISC_PASSWORD, the setting Credentials, or\n"
        "                    ~/.config/arvex-ph/credentials\n"
        "  --verbose         name the database in use before the command runs\n"
        "  --version         print the version\n"
        "  --help            show this text\n");
}

std::optional<int> answerVersionOrHelp(int argc, char *argv[], const QString &help)
{
    bool version = false, wantHelp = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        version = version || a == "--version";
        wantHelp = wantHelp || a == "--help" || a == "-h";
    }
    if (!version && !wantHelp)
        return std::nullopt;
    QTextStream out(stdout);
    if (version) {
        out << programVersion() << Qt::endl;
        return 0;
    }
    // The program's folder and the settings, without a window or a display.
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    CommonOptions options;
    QString error;
    takeCommonOptions(arguments, &options, &error);
    const ProgramSession session(QCoreApplication::applicationDirPath(),
                                 ProgramSettings::load(ProgramSettings::defaultFile()), options.database);
    out << help << '\n' << session.describeDatabase() << Qt::endl;
    return 0;
}

// ---- The database's name -----------------------------------------------------------------

QString DatabaseLocation::text() const
{
    if (!onServer())
        return native(path);
    return (port ? QStringLiteral("%1/%2").arg(host).arg(port) : host) + QLatin1Char(':') + path;
}

std::optional<DatabaseLocation> DatabaseLocation::parse(const QString &text, const QString &baseFolder, QString *error)
{
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        if (error)
            *error = QStringLiteral("No database was named.");
        return std::nullopt;
    }
    // HOST[/PORT]:PATH, HOST a name, an IPv4 address or an IPv6 address in brackets. A local
    // path never has a colon before its first separator, but a Windows drive letter does.
    static const QRegularExpression server(
        QStringLiteral("^(\\[[0-9A-Fa-f:.]+\\]|[A-Za-z0-9][A-Za-z0-9._-]*)(?:/([0-9]+))?:(.+)$"));
    const QRegularExpressionMatch m = server.match(t);
    const bool driveLetter = t.size() > 2 && t[0].isLetter() && t[1] == QLatin1Char(':')
        && (t[2] == QLatin1Char('/') || t[2] == QLatin1Char('\\'));
    DatabaseLocation location;
    if (m.hasMatch() && !driveLetter) {
        location.host = m.captured(1);
        if (!m.captured(2).isEmpty()) {
            bool ok = false;
            location.port = m.captured(2).toInt(&ok);
            if (!ok || location.port < 1 || location.port > 65535) {
                if (error)
                    *error = QStringLiteral("The database \"%1\" names the port %2, which is not a port number (1 to "
                                            "65535).")
                                 .arg(t, m.captured(2));
                return std::nullopt;
            }
        }
        location.path = m.captured(3);
        return location;
    }
    QString path = t;
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        path = QDir::homePath() + path.mid(1);
    location.path = QDir::cleanPath(QDir(baseFolder).absoluteFilePath(path));
    return location;
}

QString DatabaseChoice::reason() const
{
    switch (origin) {
    case DatabaseOrigin::Option:
        return QStringLiteral("given with --database");
    case DatabaseOrigin::Setting:
        return QStringLiteral("the setting %1 in \"%2\"")
            .arg(QLatin1String(ProgramSettings::DatabaseKey), native(ProgramSettings::defaultFile()));
    case DatabaseOrigin::ProgramFolder:
        return QStringLiteral("the database of the portable program folder");
    case DatabaseOrigin::UserData:
        break;
    }
    return QStringLiteral("this user's own database");
}

// ---- The session -------------------------------------------------------------------------

ProgramSession::ProgramSession(const QString &programFolder, ProgramSettings settings, const QString &databaseOption)
    : programFolder_(QDir(programFolder).absolutePath() + QLatin1Char('/')), settings_(std::move(settings)),
      databaseOption_(databaseOption)
{
    // The version names the program in the database's change log, beside its name.
    if (QCoreApplication::instance() && QCoreApplication::applicationVersion().isEmpty())
        QCoreApplication::setApplicationVersion(QStringLiteral(ARVEX_VERSION));
}

ProgramSession::~ProgramSession() = default;

DatabaseChoice ProgramSession::chooseDatabase() const
{
    auto named = [](const QString &text, const QString &base, DatabaseOrigin origin) {
        QString error;
        const std::optional<DatabaseLocation> location = DatabaseLocation::parse(text, base, &error);
        if (!location)
            throw SessionError(error + whereNamed(origin));
        return DatabaseChoice{*location, origin};
    };
    if (!databaseOption_.isEmpty())
        return named(databaseOption_, QDir::currentPath(), DatabaseOrigin::Option);
    if (!settings_.database.isEmpty())
        return named(settings_.database, QDir::homePath(), DatabaseOrigin::Setting);
    const QString portable = programFolder_ + QLatin1String(DatabaseFileName);
    if (QFileInfo(portable).isFile() && QFileInfo(programFolder_).isWritable())
        return {DatabaseLocation{QString(), 0, QDir::cleanPath(portable)}, DatabaseOrigin::ProgramFolder};
    return {DatabaseLocation{QString(), 0, userDatabaseFile()}, DatabaseOrigin::UserData};
}

QString ProgramSession::describeDatabase() const
{
    try {
        const DatabaseChoice c = chooseDatabase();
        return QStringLiteral("Database: %1 (%2)").arg(c.location.text(), c.reason());
    } catch (const SessionError &e) {
        return QStringLiteral("Database: none can be used. %1").arg(e.text());
    }
}

void ProgramSession::open(store::MainStore &store)
{
    if (const QString problem = chooseEngine(programFolder_); !problem.isEmpty())
        throw SessionError(problem);
    choice_ = chooseDatabase();
    const DatabaseLocation &location = choice_.location;
    if (location.onServer()) {
        openOnServer(store, location, chooseLogin(credentialsOption_, settings_, location));
    } else {
        if (choice_.origin == DatabaseOrigin::UserData && !QFileInfo::exists(location.path))
            makeUserDatabase(location.path, programFolder_);
        checkUsable(choice_);
        store.FDConnection1.setServer(QString());
        try {
            store.openDatabase(location.path);
        } catch (const store::DatabaseError &e) {
            throw SessionError(QStringLiteral("The database \"%1\" could not be opened.\n\n%2")
                                   .arg(location.text(), explainEngineError(e.text())));
        }
    }
    try {
        store.openTables();
        store.locateDevice(store::PhMeterDeviceKey); // the outcome does not matter
    } catch (const std::exception &e) {
        const auto *db = dynamic_cast<const store::DatabaseError *>(&e);
        throw SessionError(QStringLiteral("The database \"%1\" could not be read.\n\n%2")
                               .arg(location.text(), db ? db->text() : QString::fromLocal8Bit(e.what())));
    }
}

int ProgramSession::applyStoredLanguage(store::MainStore &store, lang::TLangManEngine &engine) const
{
    if (!engine.languagesLoaded())
        engine.loadLanguages(programFolder_);
    int position = store.FDTableKonfig.fieldValue(QStringLiteral("LANG")).toInt();
    if (choice_.location.onServer() && settings_.language)
        position = *settings_.language;
    engine.Translate(engine.GetISOCode(position));
    return position;
}

std::unique_ptr<lang::TDesignedLexicon> ProgramSession::makeLexicon(lang::TLangManEngine &engine)
{
    auto lexicon = std::make_unique<lang::TDesignedLexicon>(&engine, lang::designedLexiconRows());
    lexicon->setDesignForms(lang::designedLexiconForms());
    return lexicon;
}

// ---- The engine --------------------------------------------------------------------------

QString engineConfiguration(const QString &programFolder)
{
    return QDir(programFolder).filePath(QStringLiteral("firebird/firebird.conf"));
}

QString engineLockFolder()
{
    const QString set = qEnvironmentVariable("FIREBIRD_LOCK");
    if (!set.isEmpty())
        return set;
#ifdef Q_OS_WIN
    return QString(); // the engine's lock memory is not a folder
#else
    // HOME alone: XDG_CACHE_HOME and XDG_RUNTIME_DIR are set in a desktop session but not for
    // a scheduled job, and both must use the same folder.
    return QDir::homePath() + QStringLiteral("/.cache/arvex-ph/firebird/");
#endif
}

namespace {
QString lockFolderNote()
{
    return QStringLiteral("Each user needs a lock folder of their own that this user may write: remove or mend "
                          "that folder, or name another one with FIREBIRD_LOCK.");
}
} // namespace

QString explainEngineError(const QString &text)
{
    const QString lock = engineLockFolder();
    const QString lockPath = QDir::cleanPath(lock);
    if (lock.isEmpty() || !text.contains(lockPath))
        return text;
    return text + QStringLiteral("\n\nThe database engine's lock folder \"%1\" cannot be used by this user. ")
                      .arg(native(lock))
        + lockFolderNote();
}

QString chooseEngine(const QString &programFolder)
{
    // Without its configuration the client falls back to the system's engine settings, whose
    // locking mode keeps a second process (a headless download) from opening the database.
    const QString configuration = engineConfiguration(programFolder);
    if (!QFileInfo(configuration).isFile())
        return QStringLiteral("The database engine's configuration \"%1\" is missing, so the database is not "
                              "opened. The program folder is incomplete: build or install the program again.")
            .arg(native(configuration));
    store::useEmbeddedEngine(programFolder);

    const QString lock = engineLockFolder();
    if (lock.isEmpty())
        return QString();
    if (!QFileInfo::exists(lock) && QDir().mkpath(lock))
        QFile::setPermissions(lock, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QFileInfo lockInfo(lock);
    if (!lockInfo.isDir() || !lockInfo.isReadable() || !lockInfo.isWritable() || !lockInfo.isExecutable())
        return QStringLiteral("The database engine's lock folder \"%1\" cannot be used by this user, so the "
                              "database is not opened. ")
                   .arg(native(lock))
            + lockFolderNote();
    // The engine, and tools this program starts, use the same folder.
    qputenv("FIREBIRD_LOCK", QFile::encodeName(lock));
    return QString();
}

} // namespace arvex::app
