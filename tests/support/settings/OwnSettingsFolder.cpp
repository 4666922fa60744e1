// Compiled into every test program: the program's settings file (Arvex.cfp), the user's own
// database and the database engine's lock files lie in a folder of the test program's own,
// made before main() and removed at the end, however the program is started (through CTest or
// by hand), so that no test reads or overwrites the user's settings or data. Programs and
// tools the test starts inherit them.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

namespace {

void useOwnSettingsFolder()
{
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/arvex-test-settings-XXXXXX"));
    if (!folder.isValid())
        qFatal("no folder for the test's settings");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(folder.path() + QStringLiteral("/data")));
    qputenv("FIREBIRD_LOCK", QFile::encodeName(folder.path() + QStringLiteral("/firebird-lock")));
}

} // namespace

Q_CONSTRUCTOR_FUNCTION(useOwnSettingsFolder)
