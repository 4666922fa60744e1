#include "meter/download/ReplyChain.h"

#include <utility>

namespace arvex::meter {

ReplyChain::ReplyChain(CheckedLine &line, bool verify)
    : line_(line), verify_(verify), latest_(QDate::currentDate().addDays(measurable::FutureDays))
{
}

ReplyChain::Asked ReplyChain::probe()
{
    return {Kind::Probe, IdentityCommand, -1, QStringLiteral("the identity command"), {}};
}

bool ReplyChain::identity(QByteArray *reply)
{
    Asked id{Kind::Identity, IdentityCommand, -1, QStringLiteral("the identity command"), {}};
    const LineReply r = line_.ask(IdentityCommand, IdentityReplyLength);
    if (line_.interrupted()) {
        state_ = State::Interrupted;
        return false;
    }
    if (r.bytes.isEmpty()) {
        state_ = State::NoDevice; // no answer at all: no meter behind the converter
        return false;
    }
    id.reply = r.bytes;
    if (r.bytes.size() < IdentityReplyLength || r.early) {
        // Bytes came, but fewer than an identity: the meter may have paused in it.
        ++repairs_;
        if (!confirm(id, QStringLiteral("its reply was shorter than an identity")))
            return false;
    } else {
        identity_ = id.reply;
        held_ = id;
    }
    if (!DecodeIdentity(identity_, nullptr)) {
        state_ = State::NoDevice;
        held_.reset();
        return false;
    }
    if (held_) {
        // The same command again: the same bytes, with nothing before them, show that nothing
        // of the first reply came late.
        step(probe(), IdentityReplyLength);
        if (!going())
            return false;
    }
    *reply = identity_;
    return true;
}

bool ReplyChain::objectList(QByteArray *reply)
{
    const auto listIn = [](const QList<Asked> &asked) -> std::optional<QByteArray> {
        for (const Asked &a : asked)
            if (a.kind == Kind::ObjectList)
                return a.reply;
        return std::nullopt;
    };
    std::optional<QByteArray> list =
        listIn(step({Kind::ObjectList, ObjectListCommand, -1, QStringLiteral("the object list command"), {}}, 0));
    if (!list && going() && held_ && held_->kind == Kind::ObjectList)
        list = listIn(step(probe(), IdentityReplyLength)); // nothing of the list may come into the results
    if (!going() || !list)
        return false;
    *reply = *list;
    return true;
}

QList<ObjectReply> ReplyChain::results(int index, const ObjectRecord &object, const std::function<void()> &whileWaiting)
{
    const QString name = object.name.isEmpty()
                             ? QStringLiteral("the results command of object %1").arg(object.number)
                             : QStringLiteral("the results command of object %1 (\"%2\")").arg(object.number).arg(object.name);
    return resultsOf(step({Kind::Results, ResultsCommand(object.number), index, name, {}}, 0, whileWaiting));
}

QList<ObjectReply> ReplyChain::finish()
{
    // A probe needs no probe after it: nothing comes after it to be spoilt.
    if (!going() || !held_ || held_->kind == Kind::Probe)
        return {};
    return resultsOf(step(probe(), IdentityReplyLength));
}

QList<ObjectReply> ReplyChain::resultsOf(const QList<Asked> &asked)
{
    QList<ObjectReply> out;
    for (const Asked &a : asked)
        if (a.kind == Kind::Results)
            out.append({a.index, a.reply});
    return out;
}

QString ReplyChain::doubt(const Asked &a) const
{
    switch (a.kind) {
    case Kind::Identity:
    case Kind::Probe:
        return a.reply.left(IdentityReplyLength) == identity_.left(IdentityReplyLength)
                   ? QString()
                   : QStringLiteral("the identity command gave another reply than before");
    case Kind::ObjectList:
        return objectListDoubt(a.reply);
    case Kind::Results:
        return resultsReplyDoubt(a.reply, latest_);
    }
    return {};
}

QList<ReplyChain::Asked> ReplyChain::step(Asked next, qint32 expectedLength, const std::function<void()> &whileWaiting)
{
    QList<Asked> trusted;
    if (!going())
        return trusted;
    const bool carefully = next.kind == Kind::Probe && carefulProbes_;
    const LineReply r =
        carefully ? line_.askCarefully(next.command) : line_.ask(next.command, expectedLength, whileWaiting);
    if (line_.interrupted()) {
        state_ = State::Interrupted;
        return trusted;
    }
    next.reply = r.bytes;
    QString why;
    if (held_ && r.lineBusy)
        why = QStringLiteral("bytes came after the reply to %1 had ended").arg(held_->name);
    else if (r.early)
        why = QStringLiteral("bytes came before the meter could have answered %1").arg(next.name);
    else if (const QString d = doubt(next); !d.isEmpty())
        why = QStringLiteral("the reply to %1: %2").arg(next.name, d);
    if (why.isEmpty() && verify_ && (next.kind == Kind::ObjectList || next.kind == Kind::Results)) {
        const LineReply again = line_.ask(next.command, expectedLength);
        if (line_.interrupted()) {
            state_ = State::Interrupted;
            return trusted;
        }
        if (again.lineBusy || again.early || again.bytes != next.reply)
            why = QStringLiteral("two replies to %1 differed").arg(next.name);
    }
    if (why.isEmpty()) {
        if (held_)
            trusted.append(*std::exchange(held_, std::nullopt));
        // A reply taken with time to spare is whole as it stands. Any other, even one given
        // twice alike, waits for the exchange after it: a meter that pauses at the same byte
        // each time would cut both replies alike, and only what follows shows the rest.
        if (carefully)
            trusted.append(next);
        else
            held_ = next;
        return trusted;
    }

    ++repairs_;
    if (held_) {
        Asked before = *std::exchange(held_, std::nullopt);
        if (!confirm(before, why))
            return trusted;
        trusted.append(before);
    }
    if (confirm(next, why))
        trusted.append(next);
    return trusted;
}

bool ReplyChain::confirm(Asked &a, const QString &why)
{
    QByteArray previous = a.reply;
    for (int i = 0; i < MaxAsksAgain; ++i) {
        const LineReply again = line_.askCarefully(a.command);
        if (line_.interrupted()) {
            state_ = State::Interrupted;
            return false;
        }
        if (again.bytes == previous) {
            a.reply = again.bytes;
            if (a.kind == Kind::Identity || a.kind == Kind::Probe) {
                if (!identity_.isEmpty() && !doubt(a).isEmpty()) {
                    state_ = State::ImportError;
                    error_ = QStringLiteral("The meter's identity changed during the download: it first gave %1, "
                                            "then %2.")
                                 .arg(QString::fromLatin1(identity_.left(IdentityReplyLength).toHex(' ')),
                                      QString::fromLatin1(a.reply.left(IdentityReplyLength).toHex(' ')));
                    return false;
                }
                if (a.kind == Kind::Identity)
                    identity_ = a.reply;
                // A meter that had to be asked again for its identity is asked for it with time
                // to spare from now on.
                carefulProbes_ = true;
            }
            return true;
        }
        previous = again.bytes;
    }
    state_ = State::ImportError;
    error_ = QStringLiteral("The meter did not give the same reply twice to %1, asked for again because %2. "
                            "Nothing decoded from that reply was kept.")
                 .arg(a.name, why);
    return false;
}

} // namespace arvex::meter
