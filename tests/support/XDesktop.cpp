#include "support/XDesktop.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

XDesktop::XDesktop(QSize screen)
{
    for (const char *tool : {"Xvfb", "openbox", "xdotool", "xprop"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            problem_ = QStringLiteral("%1 is missing (scripts/setup.sh installs it)").arg(QLatin1String(tool));
            return;
        }
    // The server picks a free display and writes its number on standard output.
    server_.setProcessChannelMode(QProcess::SeparateChannels);
    server_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                           QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                           QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height())});
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired() && !server_.canReadLine() && server_.state() != QProcess::NotRunning)
        server_.waitForReadyRead(100);
    const QString number = QString::fromLatin1(server_.readLine()).trimmed();
    if (number.isEmpty()) {
        problem_ = QStringLiteral("Xvfb did not start: ") + QString::fromLocal8Bit(server_.readAllStandardError());
        return;
    }
    display_ = QLatin1Char(':') + number;

    windowManager_.setProcessEnvironment(environment());
    windowManager_.start(QStringLiteral("openbox"), {});
    // The window manager announces itself on the root window.
    while (!deadline.hasExpired()) {
        if (run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                .contains(QLatin1String("window id")))
            return;
        QThread::msleep(100);
    }
    problem_ = QStringLiteral("openbox did not start");
}

XDesktop::~XDesktop()
{
    for (QProcess *p : {&windowManager_, &server_})
        if (p->state() != QProcess::NotRunning) {
            p->terminate();
            if (!p->waitForFinished(5000)) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
}

QProcessEnvironment XDesktop::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display_);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return env;
}

QString XDesktop::run(const QString &tool, const QStringList &arguments, int timeoutMs) const
{
    QProcess p;
    p.setProcessEnvironment(environment());
    p.start(tool, arguments);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return QString();
    }
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

qulonglong XDesktop::waitForName(const QString &pattern, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    do {
        const QString found = run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                              QStringLiteral("--name"), pattern});
        if (!found.isEmpty())
            return found.section(QLatin1Char('\n'), 0, 0).toULongLong();
        QThread::msleep(100);
    } while (!deadline.hasExpired());
    return 0;
}

qulonglong XDesktop::waitForRole(const QString &wanted, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    do {
        for (qulonglong w : stackingOrder())
            if (role(w) == wanted)
                return w;
        QThread::msleep(100);
    } while (!deadline.hasExpired());
    return 0;
}

QString XDesktop::role(qulonglong window) const
{
    const QString line = run(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window), QStringLiteral("WM_WINDOW_ROLE")});
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("= \"(.*)\"$")).match(line);
    return m.hasMatch() ? m.captured(1) : QString();
}

QList<qulonglong> XDesktop::stackingOrder() const
{
    const QString line = run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    QList<qulonglong> out;
    for (const QRegularExpressionMatch &m : QRegularExpression(QStringLiteral("0x[0-9a-fA-F]+")).globalMatch(line))
        out << m.captured().toULongLong(nullptr, 16);
    return out;
}

QRect XDesktop::geometry(qulonglong window) const
{
    // xwininfo, since xdotool adds the frame's offset to the position of a framed window.
    const QString info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)});
    auto value = [&](const char *key) {
        const QRegularExpression re(QStringLiteral("^\\s*%1:\\s*(-?\\d+)$").arg(QLatin1String(key)), QRegularExpression::MultilineOption);
        return re.match(info).captured(1).toInt();
    };
    return QRect(value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"), value("Height"));
}

QMargins XDesktop::frameExtents(qulonglong window) const
{
    const QString line = run(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window),
                                                       QStringLiteral("_NET_FRAME_EXTENTS")});
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("= (\\d+), (\\d+), (\\d+), (\\d+)")).match(line);
    if (!m.hasMatch())
        return QMargins();
    // left, right, top, bottom
    return QMargins(m.captured(1).toInt(), m.captured(3).toInt(), m.captured(2).toInt(), m.captured(4).toInt());
}

bool XDesktop::screenshot(const QString &file) const
{
    QProcess p;
    p.setProcessEnvironment(environment());
    p.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), file});
    return p.waitForFinished(30000) && p.exitCode() == 0;
}
