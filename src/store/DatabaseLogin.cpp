#include "store/DatabaseLogin.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace arvex::store {

namespace {
QString native(const QString &path) { return QDir::toNativeSeparators(path); }
} // namespace

std::optional<DatabaseLogin> loginFromEnvironment()
{
    const QString user = qEnvironmentVariable("ISC_USER").trimmed();
    if (user.isEmpty())
        return std::nullopt;
    if (!qEnvironmentVariableIsSet("ISC_PASSWORD"))
        throw LoginError(QStringLiteral("ISC_USER names the database user \"%1\", but ISC_PASSWORD, the password, "
                                        "is not set.")
                             .arg(user));
    return DatabaseLogin{user, qEnvironmentVariable("ISC_PASSWORD"), QStringLiteral("ISC_USER and ISC_PASSWORD")};
}

bool credentialsFileSafe(const QString &file, QString *why)
{
    const QFileInfo info(file);
    auto refuse = [&](const QString &text) {
        if (why)
            *why = text;
        return false;
    };
    if (!info.exists())
        return refuse(QStringLiteral("it does not exist"));
    if (!info.isFile())
        return refuse(QStringLiteral("it is not a file"));
#ifdef Q_OS_UNIX
    struct stat st {};
    if (::stat(QFile::encodeName(file).constData(), &st) != 0)
        return refuse(QStringLiteral("it cannot be examined"));
    if (st.st_uid != ::geteuid())
        return refuse(QStringLiteral("it belongs to another user"));
    if (st.st_mode & (S_IRWXG | S_IRWXO))
        return refuse(QStringLiteral("other users may read or change it (mode %1): make it private with "
                                     "\"chmod 600 %2\"")
                          .arg(QString::number(st.st_mode & 0777, 8), native(file)));
#endif
    return true;
}

DatabaseLogin readCredentialsFile(const QString &file)
{
    const QString name = native(file);
    QString why;
    if (!credentialsFileSafe(file, &why))
        throw LoginError(QStringLiteral("The credentials file \"%1\" is not used: %2.").arg(name, why));
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        throw LoginError(QStringLiteral("The credentials file \"%1\" cannot be read: %2").arg(name, f.errorString()));
    DatabaseLogin login;
    bool havePassword = false;
    int lineNumber = 0;
    // A credentials file is a few lines; anything much larger is not one.
    const QByteArray content = f.read(64 * 1024);
    for (const QByteArray &raw : content.split('\n')) {
        ++lineNumber;
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        const QString key = eq < 0 ? line : line.left(eq).trimmed();
        // The line is named by its number only: it may hold a password.
        if (eq < 0 || (key != QLatin1String("ISC_USER") && key != QLatin1String("ISC_PASSWORD")))
            throw LoginError(QStringLiteral("The credentials file \"%1\" cannot be used: line %2 is not "
                                            "ISC_USER=name or ISC_PASSWORD=password.")
                                 .arg(name)
                                 .arg(lineNumber));
        QString value = line.mid(eq + 1).trimmed();
        // A value in quotes, as shell-style files write it (Debian's SYSDBA.password).
        if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\''))
            && value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        if (key == QLatin1String("ISC_USER")) {
            login.user = value;
        } else {
            login.password = value;
            havePassword = true;
        }
    }
    if (login.user.isEmpty() || !havePassword)
        throw LoginError(QStringLiteral("The credentials file \"%1\" cannot be used: it needs a line "
                                        "ISC_USER=name and a line ISC_PASSWORD=password.")
                             .arg(name));
    login.source = QStringLiteral("the credentials file \"%1\"").arg(name);
    return login;
}

} // namespace arvex::store
