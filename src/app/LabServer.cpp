#include "app/LabServer.h"

#include "store/Connection.h"
#include "store/MainStore.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace arvex::app {

namespace {

QString native(const QString &path) { return QDir::toNativeSeparators(path); }

QString whereToPutLogin()
{
    return QStringLiteral("Give the user name and password of the lab's database user in a credentials file "
                          "\"%1\" (lines ISC_USER=name and ISC_PASSWORD=password, readable by you alone: chmod "
                          "600), name another such file with --credentials FILE or with the setting %2 of the "
                          "section [%3], or set ISC_USER and ISC_PASSWORD.")
        .arg(native(defaultCredentialsFile()), QStringLiteral("Credentials"),
             QLatin1String(ProgramSettings::ProgramSection));
}

store::DatabaseLogin fromFile(const QString &file, const DatabaseLocation &location)
{
    try {
        return store::readCredentialsFile(file);
    } catch (const store::LoginError &e) {
        throw SessionError(QStringLiteral("The database \"%1\" is on a server, and the login for it cannot be "
                                          "read. %2")
                               .arg(location.text(), e.text()));
    }
}

QString noRole(const QString &user, const DatabaseLocation &location)
{
    return QStringLiteral("The user \"%1\" may not work on the database \"%2\": the user does not hold the role %3, "
                          "which gives the program its rights there. The server's administrator gives it with the "
                          "statement\n  GRANT %3 TO USER %1;")
        .arg(user, location.text(), QLatin1String(LabRole));
}

} // namespace

QString defaultCredentialsFile()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("arvex-ph/credentials"));
}

store::DatabaseLogin chooseLogin(const QString &credentialsOption, const ProgramSettings &settings,
                                 const DatabaseLocation &location)
{
    if (!credentialsOption.isEmpty())
        return fromFile(QDir::current().absoluteFilePath(credentialsOption), location);
    try {
        if (std::optional<store::DatabaseLogin> login = store::loginFromEnvironment())
            return *login;
    } catch (const store::LoginError &e) {
        throw SessionError(QStringLiteral("The database \"%1\" is on a server. %2").arg(location.text(), e.text()));
    }
    if (!settings.credentials.isEmpty()) {
        QString file = settings.credentials;
        if (file.startsWith(QLatin1String("~/")))
            file = QDir::homePath() + file.mid(1);
        return fromFile(QDir::home().absoluteFilePath(file), location);
    }
    const QString usual = defaultCredentialsFile();
    if (QFileInfo::exists(usual))
        return fromFile(usual, location);
    throw SessionError(QStringLiteral("The database \"%1\" is on a server, and no user name and password are given "
                                      "for it. ")
                           .arg(location.text())
                       + whereToPutLogin());
}

store::DatabaseTarget databaseTarget(const ProgramSession &session, const DatabaseLocation &location)
{
    store::DatabaseTarget target{location.host, location.port, location.path, QString(), QString()};
    if (location.onServer()) {
        const store::DatabaseLogin login = chooseLogin(session.credentialsOption(), session.settings(), location);
        target.user = login.user;
        target.password = login.password;
    }
    return target;
}

void openOnServer(store::MainStore &store, const DatabaseLocation &location, const store::DatabaseLogin &login)
{
    store::Connection &c = store.FDConnection1;
    c.setServer(location.host, location.port);
    c.setLogin({login.user, login.password, QLatin1String(LabRole)});
    const QString server = location.port ? QStringLiteral("%1/%2").arg(location.host).arg(location.port) : location.host;
    try {
        store.openDatabase(location.path);
    } catch (const store::DatabaseError &e) {
        if (e.loginRefused())
            throw SessionError(QStringLiteral("The database server %1 refused the login of the user \"%2\" (from %3): "
                                              "the user name or the password is wrong, or the server does not know "
                                              "the user.\n\n")
                                   .arg(server, login.user, login.source)
                               + whereToPutLogin());
        // Refused a read at open (the schema's version) while no upgrade was asked of the
        // user: the user lacks the role.
        if (e.text().contains(QLatin1String("no permission"), Qt::CaseInsensitive)
            && !e.text().contains(QLatin1String("brought up to date")))
            throw SessionError(noRole(login.user, location));
        if (e.serverUnreachable())
            throw SessionError(QStringLiteral("The database server %1 cannot be reached, so the database \"%2\" is "
                                              "not opened. Check that the server runs and that this computer may "
                                              "reach it (its name or address, port and firewall).\n\n%3")
                                   .arg(server, location.text(), e.text()));
        throw SessionError(
            QStringLiteral("The database \"%1\" could not be opened.\n\n%2").arg(location.text(), e.text()));
    }

    // The lab role, or the database itself: anything else is refused its first write.
    QString role, user, owner;
    try {
        const store::Connection::Rows r = c.select(
            QStringLiteral("select trim(current_role), trim(current_user), trim(MON$OWNER) from MON$DATABASE"));
        if (r.rowCount() == 1) {
            role = r.values.at(0).toString();
            user = r.values.at(1).toString();
            owner = r.values.at(2).toString();
        }
    } catch (const store::DatabaseError &e) {
        c.close();
        throw SessionError(
            QStringLiteral("The database \"%1\" could not be read.\n\n%2").arg(location.text(), e.text()));
    }
    if (role.compare(QLatin1String(LabRole), Qt::CaseInsensitive) != 0 && user.compare(owner, Qt::CaseInsensitive) != 0
        && user.compare(QLatin1String("SYSDBA"), Qt::CaseInsensitive) != 0) {
        c.close();
        throw SessionError(noRole(user.isEmpty() ? login.user : user, location));
    }
}

} // namespace arvex::app
