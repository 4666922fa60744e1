#pragma once

// The replies of one download, each taken only once it can be trusted.
//
// A reply of unknown length ends with 0.1 s of silence, and the only end mark, the byte 0x2A,
// is also a data byte; so a meter that pauses longer right after a data byte 0x2A leaves a
// first part that looks whole, and the rest comes later, into the next exchange. A reply is
// therefore judged by itself and by the exchange after it. It is in doubt when
//   - bytes were waiting when the next command was due (they came after it ended),
//   - bytes came before the meter can have answered the command (they belong to another
//     reply),
//   - it is not whole records and a terminator, or a record does not decode,
//   - or a value lies outside what the meter measures (see measurable:: in MeterProtocol.h).
// A reply in doubt is asked for again, with the one before it: each with time to spare (the
// line quiet for link::SettleMs before and after), until the meter gives the same bytes twice
// in a row. A reply is kept only then; when the meter will not repeat itself, the download
// ends with an import error that names the reply, and nothing decoded from it is given out.
// Every reply is thus held back until the exchange after it has been judged. After the last
// one, and after the identity and the object list, the identity command is asked again: its
// reply is known, so whatever came late shows in it.
//
// A verified download asks for the object list and every object's results twice and keeps a
// reply only when both agree: that also finds a reply cut cleanly at a record boundary, which
// nothing on the line shows.

#include "meter/download/MeterImport.h"
#include "meter/link/MeterLink.h"

#include <QDate>
#include <optional>

namespace arvex::meter {

class ReplyChain final : public ResultsSource {
public:
    enum class State { Going, NoDevice, ImportError, Interrupted };
    // How often a reply in doubt is asked for again before the meter counts as not repeating
    // itself.
    static constexpr int MaxAsksAgain = 3;

    ReplyChain(CheckedLine &line, bool verify);

    // The identity reply (at least 17 bytes beginning with "PP PH"), once the same command asked
    // again has shown that nothing of it came late. False: state() tells why (NoDevice when the
    // meter gave no reply or not a meter's identity).
    bool identity(QByteArray *reply);
    // The object list reply, once nothing of it came late. It may still not be well-formed,
    // when the meter gave the same such reply twice. False: state() and errorText().
    bool objectList(QByteArray *reply);

    QList<ObjectReply> results(int index, const ObjectRecord &object, const std::function<void()> &whileWaiting) override;
    QList<ObjectReply> finish() override;
    bool going() const override { return state_ == State::Going; }

    State state() const { return state_; }
    // ImportError: which reply the meter would not give twice, and why it was asked again.
    QString errorText() const { return error_; }
    // How many times replies were found in doubt and asked for again.
    int repairs() const { return repairs_; }

private:
    enum class Kind { Identity, Probe, ObjectList, Results };
    struct Asked {
        Kind kind;
        QByteArray command;
        int index = -1;  // Results: the object's index
        QString name;    // how the error names the reply
        QByteArray reply;
    };

    // Sends the command and judges its reply; gives the replies now trusted, in order.
    QList<Asked> step(Asked next, qint32 expectedLength, const std::function<void()> &whileWaiting = {});
    QString doubt(const Asked &a) const;
    // Asks again with time to spare until the meter gives the same bytes twice in a row,
    // starting from the reply it gave first; false when it does not.
    bool confirm(Asked &a, const QString &why);
    static QList<ObjectReply> resultsOf(const QList<Asked> &asked);
    static Asked probe();

    CheckedLine &line_;
    const bool verify_;
    const QDate latest_; // the latest date a measurement can bear
    State state_ = State::Going;
    QString error_;
    int repairs_ = 0;
    QByteArray identity_;
    // The identity had to be asked for again (a pause in it, or more than 17 bytes, which the
    // exchange does not wait for): the identity command is asked with time to spare.
    bool carefulProbes_ = false;
    std::optional<Asked> held_; // the last reply, until the exchange after it is judged
};

} // namespace arvex::meter
