#pragma once

// Finding the meters among the attached converters and exchanging one command with a meter.
// The main window and the headless command both call these; every wait goes through a Clock.

#include "meter/link/MeterClock.h"
#include "meter/link/MeterLine.h"

#include <QByteArray>
#include <array>
#include <functional>

class tftdichip;

namespace arvex::meter {

// Serial numbers of the meters found by the last scan, in enumeration order; positions past
// the count keep what earlier scans left.
using MeterList = std::array<QByteArray, 100>;

namespace link {
constexpr qint64 PollMs = 5;             // between two looks at the receive queue
constexpr qint64 SilenceMs = 100;        // no new byte for longer than this ends a reply
constexpr qint64 NothingMs = 1000;       // nothing at all for longer than this ends the wait
constexpr qint64 FinalReadDelayMs = 10;  // before the one read of the reply
constexpr qint64 EarlyMs = 1;            // no reply can come through the converter sooner
constexpr qint64 SecondScanPauseMs = 2000;
// How long the line must stay quiet before a reply asked again counts as whole. A meter that
// pauses longer in the middle of a reply is taken to have ended it there.
constexpr qint64 SettleMs = 2000;
} // namespace link

// A meter's converter: a serial number longer than 4 characters beginning with "PP".
bool IsMeterSerial(const QByteArray &serial);

// Enumerates the converters and lists the meters from position 1; when there is none, pauses
// 2 s and enumerates once more. Lets `processMessages` run once per converter listed. Leaves
// the chip closed. More than 100 meters: the first 100 are listed and counted.
int ScanMeters(tftdichip &chip, MeterList &list, Clock &clock, const std::function<void()> &processMessages = {});

// Sends one command and collects the reply: it ends once `expectedLength` bytes (0: unknown)
// are waiting, 0.1 s after the last new byte, or 1 s after the write when nothing came. The
// reply holds what the one final read delivered; it may be empty. `stop`, when given, is
// asked at every poll: once it is true the wait ends at once with an empty reply.
QByteArray MeterExchange(MeterLine &line, const QByteArray &command, qint32 expectedLength, Clock &clock,
                         const std::function<bool()> &stop = {});

// One exchange and what the line showed around it.
struct LineReply {
    QByteArray bytes;
    // Bytes were waiting when the command was due (they came after the reply before it
    // ended), or the line could not be looked at.
    bool lineBusy = false;
    // Bytes were waiting within link::EarlyMs of the command's write, before the meter can
    // have answered it: they belong to an earlier reply.
    bool early = false;
};

// The exchanges of one download on one line, with what each showed of the line around it, and
// exchanges asked again with time to spare. A reply of unknown length ends with 0.1 s of
// silence, so a meter that pauses longer leaves the rest of its reply for later; what the
// line shows around the next exchange tells that it happened.
class CheckedLine {
public:
    CheckedLine(MeterLine &line, Clock &clock) : line_(line), clock_(clock) {}

    // MeterExchange, with a look at the line before the command. `whileWaiting`, when given,
    // runs once the command is written and the line has been looked at; the converter keeps
    // what comes meanwhile, and the wait for the reply's end goes on after it.
    LineReply ask(const QByteArray &command, qint32 expectedLength, const std::function<void()> &whileWaiting = {});
    // Asks again with time to spare: once the line has been quiet for link::SettleMs, sends
    // the command and takes every byte that comes until the line has been quiet for
    // link::SettleMs again, however the reply pauses.
    LineReply askCarefully(const QByteArray &command);

    // Asked before every command and at every poll: once true, nothing more is sent and the
    // reply waited for is empty.
    void setStop(std::function<bool()> stop) { stop_ = std::move(stop); }
    bool interrupted();

private:
    LineReply exchange(const QByteArray &command, qint32 expectedLength, bool carefully,
                       const std::function<void()> &whileWaiting);
    void waitForQuiet();

    MeterLine &line_;
    Clock &clock_;
    std::function<bool()> stop_;
    bool interrupted_ = false;
    bool quiet_ = false; // the line was found quiet for link::SettleMs after the last reply
};

} // namespace arvex::meter
