#include "app/ErrorDisplay.h"
#include "app/Forms.h"
#include "app/MainDivIV.h"
#include "app/Program.h"
#include "app/StopSignals.h"

#include <QApplication>
#include <QIcon>
#include <QTextStream>

namespace {

QString windowHelp()
{
    return QStringLiteral(
        "Usage: arvex-ph [--database FILE|HOST[/PORT]:PATH] [--credentials FILE]\n"
        "                [--emulate-meter[=FILE]]\n"
        "       arvex-ph --version | --help\n"
        "\n"
        "The window of the pH meter program: START downloads the measurements stored in the\n"
        "meter into the database, where they are browsed, marked, named, deleted, charted,\n"
        "reported and exported. arvex-ph-cli does the same without a window.\n"
        "\n"
        "Options:\n"
        "  --database FILE         use the database FILE (it must exist) instead of the usual\n"
        "                          one: the setting Database of the section [Program] of the\n"
        "                          settings file, else ARVEXBASE.fb of a portable program\n"
        "                          folder, else this user's own\n"
        "                          ~/.local/share/arvex-ph/ARVEXBASE.fb, made at first use\n"
        "  --database HOST[/PORT]:PATH\n"
        "                          use the database PATH on the Firebird server HOST (a lab's\n"
        "                          shared database)\n"
        "  --credentials FILE      the login for a server database: lines ISC_USER=name and\n"
        "                          ISC_PASSWORD=password in a file only you may read; else\n"
        "                          ISC_USER and ISC_PASSWORD, the setting Credentials, or\n"
        "                          ~/.config/arvex-ph/credentials\n"
        "  --emulate-meter         download the built-in demo meter instead of a real one\n"
        "  --emulate-meter=FILE    download the meter described by a meter file\n"
        "  --version               print the version\n"
        "  --help                  show this text\n");
}

} // namespace

int main(int argc, char *argv[])
{
    // Answered without a window (and without a display).
    if (const std::optional<int> rc = arvex::app::answerVersionOrHelp(argc, argv, windowHelp()))
        return *rc;
    arvex::app::blockStopSignals(); // until the window installs its handlers
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ArvexPH"));
    // No display name: the desktop would append it to every title bar, the caption included.
    QApplication::setQuitOnLastWindowClosed(true);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/art/app.svg")));
    QGuiApplication::setDesktopFileName(QStringLiteral("tech.arvex.ArvexPH"));

    QStringList arguments = QCoreApplication::arguments();
    arvex::app::CommonOptions options;
    QString error;
    if (!arvex::app::takeCommonOptions(arguments, &options, &error)
        || !arvex::app::prepareProgram(arguments, &error)) {
        QTextStream(stderr) << error << Qt::endl;
        arvex::app::showError(nullptr, error);
        return 1;
    }

    arvex::app::createForms();
    MainDivIVForm->setDatabaseOption(options.database);
    MainDivIVForm->setCredentialsOption(options.credentials);
    MainDivIVForm->show();
    MainDivIVForm->closeOnStopSignals(); // the start-up has opened the database by now
    const int rc = app.exec();
    arvex::app::destroyForms();
    return rc;
}
