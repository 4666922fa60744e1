#include "support/OldDatabase.h"

#include "support/TestDatabase.h"

#include <QFile>
#include <QProcess>
#include <stdexcept>

QString OldDatabase::fixture(int version)
{
    return QStringLiteral(ARVEX_SOURCE_DIR "/tests/store/fixtures/schema_v%1.sql").arg(version);
}

OldDatabase::OldDatabase(const QString &script)
{
    TestDatabase::useBuildEngine();
    path_ = dir_.filePath(QStringLiteral("OLD.fb"));
    QFile f(script);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("no schema fixture");
    const QString sql = QStringLiteral("SET SQL DIALECT 3;\nCREATE DATABASE '%1' USER 'SYSDBA' PASSWORD 'quillbarn' "
                                       "PAGE_SIZE 8192 DEFAULT CHARACTER SET UTF8;\n")
                            .arg(path_)
        + QString::fromUtf8(f.readAll());
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(ISQL_FB), {QStringLiteral("-q"), QStringLiteral("-bail")});
    if (!p.waitForStarted())
        throw std::runtime_error("isql-fb did not start");
    p.write(sql.toUtf8());
    p.closeWriteChannel();
    p.waitForFinished(60000);
    const QString out = QString::fromUtf8(p.readAll());
    if (p.exitCode() != 0 || out.contains(QLatin1String("Statement failed")))
        throw std::runtime_error(("the old database could not be made: " + out).toStdString());
}

QString OldDatabase::isql(const QString &sql) const { return runIsql(path_, sql); }

long long OldDatabase::value(const QString &sql) const { return isqlNumber(path_, sql); }
