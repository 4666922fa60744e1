#include "support/LabServer.h"

#include "support/TestDatabase.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QUuid>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

int freeLocalPort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0)
        return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t length = sizeof a;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0
        && ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &length) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

namespace {
QString readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
}

int portOf(const QString &dir)
{
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^127\\.0\\.0\\.1/(\\d+):")).match(readFile(dir + QStringLiteral("/database")));
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}
} // namespace

LabServer LabServer::shared()
{
    LabServer s;
    s.dir_ = qEnvironmentVariable("ARVEX_LAB_SERVER_DIR");
    if (s.dir_.isEmpty()) {
        s.unavailable_ = QStringLiteral("no lab server: ARVEX_LAB_SERVER_DIR is not set (ctest starts one)");
        return s;
    }
    if (QFile::exists(s.dir_ + QStringLiteral("/unavailable"))) {
        s.unavailable_ = readFile(s.dir_ + QStringLiteral("/unavailable"));
        return s;
    }
    s.port_ = portOf(s.dir_);
    if (s.port_ == 0)
        s.unavailable_ = QStringLiteral("the lab server in %1 is not running").arg(s.dir_);
    TestDatabase::useBuildEngine();
    return s;
}

std::unique_ptr<LabServer> LabServer::startOwn(QString *error)
{
    std::unique_ptr<LabServer> s(new LabServer);
    s->own_ = std::make_unique<QTemporaryDir>();
    s->dir_ = s->own_->filePath(QStringLiteral("server"));
    TestDatabase::useBuildEngine();
    for (int attempt = 0; attempt < 5; ++attempt) {
        s->port_ = freeLocalPort();
        if (s->start(error))
            return s;
    }
    return nullptr;
}

LabServer::~LabServer()
{
    if (own_)
        stop();
}

bool LabServer::start(QString *error)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(ARVEX_LAB_SERVER_SCRIPT), {QStringLiteral("start"), dir_, QString::number(port_)});
    p.waitForFinished(60000);
    const QString out = QString::fromUtf8(p.readAll());
    if (p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
        return true;
    if (error)
        *error = out;
    return false;
}

void LabServer::stop()
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(ARVEX_LAB_SERVER_SCRIPT), {QStringLiteral("stop"), dir_});
    p.waitForFinished(60000);
}

QString LabServer::address(const QString &path) const
{
    return QStringLiteral("127.0.0.1/%1:%2").arg(port_).arg(path);
}

QString LabServer::password(const QString &credentialsFile)
{
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^ISC_PASSWORD=(.*)$"), QRegularExpression::MultilineOption)
            .match(readFile(credentialsFile));
    return m.captured(1).trimmed();
}

QString LabServer::newDatabase()
{
    const QString path = QDir(dir_).filePath(QStringLiteral("test-%1.fdb")
                                                 .arg(QUuid::createUuid().toString(QUuid::Id128).left(12)));
    if (!QFile::copy(QStringLiteral(ARVEX_DB_TEMPLATE), path))
        throw std::runtime_error("cannot copy the built database to the server's folder");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    const QString where = address(path);
    isql(where, QStringLiteral("GRANT ARVEX_LAB TO USER LAB; COMMIT;"));
    return where;
}

QString LabServer::isql(const QString &where, const QString &sql, bool asAdministrator) const
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString credentials = asAdministrator ? adminCredentials() : labCredentials();
    env.insert(QStringLiteral("ISC_USER"), asAdministrator ? QStringLiteral("SYSDBA") : QStringLiteral("LAB"));
    env.insert(QStringLiteral("ISC_PASSWORD"), password(credentials));
    p.setProcessEnvironment(env);
    QStringList args{QStringLiteral("-q")};
    if (!asAdministrator)
        args << QStringLiteral("-r") << QStringLiteral("ARVEX_LAB");
    p.start(QStringLiteral(ISQL_FB), args << where);
    if (!p.waitForStarted())
        throw std::runtime_error("isql-fb did not start");
    p.write(sql.toUtf8());
    if (!sql.trimmed().endsWith(QLatin1Char(';')))
        p.write(";");
    p.write("\nquit;\n");
    p.closeWriteChannel();
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        throw std::runtime_error(("isql-fb did not finish within 120 s: " + sql).toStdString());
    }
    const QString out = QString::fromUtf8(p.readAll());
    if (out.contains(QLatin1String("Statement failed")) || out.contains(QLatin1String("Use CONNECT or CREATE DATABASE")))
        throw std::runtime_error(("isql-fb: " + sql + "\n" + out).toStdString());
    return out;
}

long long LabServer::isqlNumber(const QString &where, const QString &sql, bool asAdministrator) const
{
    const QString out = isql(where, QStringLiteral("set heading off;\n") + sql, asAdministrator);
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("\\A\\s*(-?\\d+)\\s*\\z")).match(out);
    if (!m.hasMatch())
        throw std::runtime_error(("isql-fb gave no single number for \"" + sql + "\": " + out).toStdString());
    return m.captured(1).toLongLong();
}
