#include "app/HeldQtMessages.h"

#include <QMutex>
#include <cstdio>

namespace arvex::app {

namespace {

QMutex lock;
QStringList messages;
QtMessageHandler passOn = nullptr;

void hold(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtCriticalMsg || type == QtFatalMsg) {
        passOn(type, context, text);
        return;
    }
    const QMutexLocker guard(&lock);
    messages << text;
}

} // namespace

HeldQtMessages::HeldQtMessages()
{
    previous_ = qInstallMessageHandler(hold);
    passOn = previous_;
}

HeldQtMessages::~HeldQtMessages()
{
    qInstallMessageHandler(previous_);
    const QMutexLocker guard(&lock);
    messages.clear();
}

QStringList HeldQtMessages::held() const
{
    const QMutexLocker guard(&lock);
    return messages;
}

void HeldQtMessages::release()
{
    const QMutexLocker guard(&lock);
    for (const QString &m : std::as_const(messages))
        std::fprintf(stderr, "%s\n", m.toLocal8Bit().constData());
    std::fflush(stderr);
    messages.clear();
}

} // namespace arvex::app
