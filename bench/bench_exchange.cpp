// Exchanges a meter's whole content through the emulator at 115200 baud in real time, as the
// download does (ReplyChain: every reply judged, the identity asked again after the identity,
// after the object list and after the last object), without a database, and sets the time
// taken beside the floor of the plain exchange: every byte's 10 bits at 115200 bits per
// second, the 0.1 s of silence that ends each reply of unknown length, and the exchange's own
// fixed steps (the 10 ms before the final read and the 5 ms poll that first sees the last
// bytes) for the identity, the object list and each object's results.
//
// Meters: the demo meter and a large one (200 objects of 100 results); with --full also a
// full meter (256 objects of 5,000 results, about 21 minutes a run). For the large meter (and
// the full one) also: the plain exchange, each reply taken as it comes (what the load adds),
// a verified exchange (every object asked twice), and one repair (the meter pauses 0.5 s
// after a data byte 0x2A at a record boundary, once), beside the clean run.

#include "meter/backends/EmulatorBus.h"
#include "meter/usb/FTDIchip.h"
#include "meter/link/MeterClock.h"
#include "meter/link/MeterLink.h"
#include "meter/link/MeterProtocol.h"
#include "meter/download/ReplyChain.h"
#include "support/BenchFigures.h"
#include "support/BenchMeters.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <cstdio>

using namespace arvex::meter;

namespace {

struct Run {
    double seconds = 0;
    int repairs = 0;
    bool correct = true;
};

double floorOf(const MeterContent &m) { return arvex::bench::plainExchangeFloor(m); }

enum class Mode { Plain, Judged, Verified };

// Plain: each command exchanged once with MeterExchange and nothing judged, as a download did
// before replies were judged; timed in the same run, it shows what the machine's load adds to
// the floor, apart from what judging the replies adds.
Run exchangeOnce(const MeterContent &content, Mode mode)
{
    RealClock clock;
    auto bus = std::make_shared<EmulatorBus>(clock);
    bus->attach(std::make_shared<MeterEmulator>(content));
    const std::shared_ptr<tftdidll> previous = setftdidll(bus);
    const MeterEmulator reference(content);
    Run run;
    tftdichip chip;
    if (!chip.openDeviceBySerial(content.converterSerial)) {
        std::fprintf(stderr, "cannot open the emulated converter: %s\n", qPrintable(FT_LastErrorText()));
        std::exit(1);
    }
    ChipLine port(chip);
    port.configure();
    const qint64 start = clock.nowNs();
    if (mode == Mode::Plain) {
        QList<QByteArray> objects;
        run.correct = MeterExchange(port, IdentityCommand, IdentityReplyLength, clock) == content.identity
                      && SplitRecords(MeterExchange(port, ObjectListCommand, 0, clock), ObjectRecordSize, &objects);
        for (int i = 0; run.correct && i < objects.size(); ++i) {
            const QByteArray command = ResultsCommand(DecodeObject(objects.at(i)).number);
            run.correct = MeterExchange(port, command, 0, clock) == reference.contentReply(command);
        }
        run.seconds = double(clock.nowNs() - start) / 1e9;
        chip.closeDevice();
        setftdidll(previous);
        return run;
    }
    CheckedLine line(port, clock);
    ReplyChain chain(line, mode == Mode::Verified);
    QByteArray identity, list;
    QList<QByteArray> objects;
    run.correct = chain.identity(&identity) && identity == content.identity && chain.objectList(&list)
                  && list == reference.contentReply(ObjectListCommand) && SplitRecords(list, ObjectRecordSize, &objects);
    QList<ObjectReply> replies;
    for (int i = 0; run.correct && i < objects.size(); ++i)
        replies += chain.results(i, DecodeObject(objects.at(i)), {});
    replies += chain.finish();
    run.seconds = double(clock.nowNs() - start) / 1e9;
    run.correct = run.correct && chain.going() && replies.size() == objects.size();
    for (const ObjectReply &r : replies)
        run.correct = run.correct && r.reply == reference.contentReply(ResultsCommand(DecodeObject(objects.at(r.index)).number));
    run.repairs = chain.repairs();
    chip.closeDevice();
    setftdidll(previous);
    return run;
}


void report(const char *name, const MeterContent &m, Mode mode, int runs)
{
    std::vector<double> times;
    Run last;
    for (int i = 0; i < runs; ++i) {
        last = exchangeOnce(m, mode);
        if (!last.correct) {
            std::fprintf(stderr, "%s: the replies differed from the meter's content\n", name);
            std::exit(1);
        }
        times.push_back(last.seconds);
    }
    const double t = arvex::bench::median(times);
    const double floor = floorOf(m);
    std::printf("%s: %d objects, %d results: %.3f s (median of %d), floor %.3f s, ratio %.4f, repairs %d\n", name,
                int(m.objects.size()), m.resultCount(), t, runs, floor, t / floor, last.repairs);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const bool full = app.arguments().contains(QStringLiteral("--full"));
    QFile load(QStringLiteral("/proc/loadavg"));
    const QByteArray loadavg = load.open(QIODevice::ReadOnly) ? load.readAll().trimmed() : QByteArray("unknown");
    std::printf("machine: %d cores, load average %s\n", QThread::idealThreadCount(), loadavg.constData());

    report("demo", demoMeter(), Mode::Judged, 5);
    QList<std::pair<const char *, MeterContent>> large = {{"large", arvex::bench::benchMeter(200, 100, "900001")}};
    if (full)
        large.append({"full", arvex::bench::benchMeter(256, 5000, "900002")});
    for (const auto &[name, m] : large) {
        report((QByteArray(name) + " plain").constData(), m, Mode::Plain, full ? 1 : 3);
        report(name, m, Mode::Judged, full ? 1 : 3);
        report((QByteArray(name) + " --verify").constData(), m, Mode::Verified, 1);
        report((QByteArray(name) + " with one repair").constData(), arvex::bench::withOneRepair(m), Mode::Judged, 1);
    }
    std::printf("peak_memory_mb %.1f\n", arvex::bench::peakRssMb());
    return 0;
}
