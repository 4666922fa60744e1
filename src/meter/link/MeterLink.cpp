#include "meter/link/MeterLink.h"

#include "meter/usb/FTDIchip.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace arvex::meter {

bool IsMeterSerial(const QByteArray &serial) { return serial.size() > 4 && serial.startsWith("PP"); }

int ScanMeters(tftdichip &chip, MeterList &list, Clock &clock, const std::function<void()> &processMessages)
{
    std::vector<pftdiDeviceList> made;
    int count = 0;
    auto enumerate = [&] {
        quint32 devices = 0;
        pftdiDeviceList nodes = nullptr;
        if (!chip.createDeviceInfoList(devices, nodes))
            devices = 0; // a failed enumeration counts as no converters
        if (nodes)
            made.push_back(nodes);
        else
            devices = 0;
        for (quint32 i = 0; i < devices; ++i) {
            const char *text = nodes[i].serialNumber;
            const QByteArray serial(text, qsizetype(strnlen(text, sizeof nodes[i].serialNumber)));
            if (processMessages)
                processMessages();
            if (IsMeterSerial(serial) && count < int(list.size()))
                list[size_t(count++)] = serial;
        }
    };
    enumerate();
    if (count == 0) {
        clock.sleepMs(link::SecondScanPauseMs); // no messages are processed during the pause
        enumerate();
    }
    for (pftdiDeviceList &nodes : made)
        chip.destroyDeviceInfoList(nodes);
    if (chip.fconnected)
        chip.closeDevice();
    return count;
}

namespace {

constexpr qint64 Ms = 1000000;

// When a reply counts as ended.
struct WaitRule {
    qint32 expectedLength; // 0 or less: unknown
    qint64 silenceNs;      // no new byte for longer than this, once bytes came
    qint64 nothingNs;      // no new byte for longer than this at all
};

struct Collected {
    QByteArray bytes;
    bool early = false;
    bool stopped = false;
};

// Empties the receive queue, writes the command and polls the queue every 5 ms until the rule
// ends the wait; then reads the bytes waiting with one read, 10 ms later. `lookEarly`: looks
// at the queue in the first millisecond after the write too. `whileWaiting` runs after the
// write; the times of the wait count from its end.
Collected collect(MeterLine &line, const QByteArray &command, const WaitRule &rule, Clock &clock,
                  const std::function<bool()> &stop, bool lookEarly, const std::function<void()> &whileWaiting = {})
{
    line.purge();
    const qint64 writing = clock.nowNs();
    line.write(command);
    Collected c;
    if (lookEarly) {
        // A converter holds what it receives for its latency time (2 ms) unless a USB transfer
        // fills up (14 bytes, 1.2 ms at the line rate): bytes waiting within a millisecond of
        // the write were on their way before the meter had the command. A look that comes
        // later (the write took long, or the system let the program sleep longer) proves
        // nothing.
        const auto foreign = [&] {
            const std::optional<qint32> waiting = line.bytesWaiting();
            return waiting && *waiting > 0 && clock.nowNs() - writing <= link::EarlyMs * Ms;
        };
        c.early = foreign();
        clock.sleepNs(link::EarlyMs * Ms / 2);
        c.early = foreign() || c.early;
    }
    if (whileWaiting)
        whileWaiting();
    qint64 lastProgress = clock.nowNs();
    qint32 previous = 0;
    qint32 n = 0;
    for (;;) {
        if (const std::optional<qint32> waiting = line.bytesWaiting())
            n = *waiting; // a failed query brings no new bytes
        clock.sleepMs(link::PollMs);
        if (n > previous)
            lastProgress = clock.nowNs();
        previous = n;
        if (rule.expectedLength > 0 && n >= rule.expectedLength)
            break;
        const qint64 quiet = clock.nowNs() - lastProgress;
        if (n > 0 && quiet > rule.silenceNs)
            break;
        if (quiet > rule.nothingNs)
            break;
        if (stop && stop()) {
            c.stopped = true;
            return c;
        }
    }
    clock.sleepMs(link::FinalReadDelayMs);
    c.bytes = line.read(n);
    return c;
}

} // namespace

QByteArray MeterExchange(MeterLine &line, const QByteArray &command, qint32 expectedLength, Clock &clock,
                         const std::function<bool()> &stop)
{
    return collect(line, command, {expectedLength, link::SilenceMs * Ms, link::NothingMs * Ms}, clock, stop, false)
        .bytes;
}

bool CheckedLine::interrupted()
{
    if (!interrupted_ && stop_ && stop_())
        interrupted_ = true;
    return interrupted_;
}

LineReply CheckedLine::ask(const QByteArray &command, qint32 expectedLength, const std::function<void()> &whileWaiting)
{
    return exchange(command, expectedLength, false, whileWaiting);
}

LineReply CheckedLine::askCarefully(const QByteArray &command) { return exchange(command, 0, true, {}); }

void CheckedLine::waitForQuiet()
{
    // Whatever still comes of earlier replies is emptied as it comes.
    qint64 lastProgress = clock_.nowNs();
    while (!interrupted()) {
        const std::optional<qint32> waiting = line_.bytesWaiting();
        if (waiting && *waiting > 0) {
            line_.purge();
            lastProgress = clock_.nowNs();
        }
        clock_.sleepMs(link::PollMs);
        if (clock_.nowNs() - lastProgress > link::SettleMs * Ms)
            break;
    }
}

LineReply CheckedLine::exchange(const QByteArray &command, qint32 expectedLength, bool carefully,
                                const std::function<void()> &whileWaiting)
{
    LineReply r;
    if (interrupted())
        return r;
    if (carefully && !quiet_)
        waitForQuiet();
    // A line that cannot be looked at cannot be found quiet.
    const std::optional<qint32> waiting = line_.bytesWaiting();
    r.lineBusy = !waiting || *waiting > 0;
    const WaitRule rule = carefully ? WaitRule{0, link::SettleMs * Ms, link::SettleMs * Ms}
                                    : WaitRule{expectedLength, link::SilenceMs * Ms, link::NothingMs * Ms};
    Collected c = collect(line_, command, rule, clock_, stop_, true, whileWaiting);
    if (c.stopped || interrupted()) {
        interrupted_ = true;
        return {};
    }
    r.bytes = std::move(c.bytes);
    r.early = c.early;
    quiet_ = carefully;
    return r;
}

} // namespace arvex::meter
