#pragma once
// Qt's own messages held back while a command runs: a scheduled command that succeeds writes
// nothing on standard error, even where Qt has something to say about its surroundings (such
// as "QStandardPaths: XDG_RUNTIME_DIR not set" under cron). What was held is written when the
// command fails or is asked to be verbose; critical and fatal messages are never held.

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace arvex::app {

class HeldQtMessages {
public:
    HeldQtMessages();  // holds from now on
    ~HeldQtMessages(); // the handler before it in place again; what is still held is dropped
    HeldQtMessages(const HeldQtMessages &) = delete;
    HeldQtMessages &operator=(const HeldQtMessages &) = delete;

    QStringList held() const;
    // Writes what was held to standard error, in the order it came.
    void release();

private:
    QtMessageHandler previous_ = nullptr;
};

} // namespace arvex::app
