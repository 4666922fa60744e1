// Downloads meters through the emulator at 115200 baud in real time with
// `arvex-ph-cli download`, each into a fresh program folder, and sets the time taken beside
// the floor of the plain exchange: every byte's 10 bits at 115200 bits per second for the
// identity, the object list and every object's results, the 0.1 s of silence that ends each
// reply of unknown length, the exchange's own fixed steps (10 ms before the final read, the
// 5 ms poll that first sees the last bytes) and the sequence's 100 ms pause after configuring
// the line. What the program adds beyond it (the process starting, the database, the checks
// of every reply, the identity asked again three times) is the ratio's excess.
//
// Meters: the demo meter and a large one (200 objects of 100 results), each clean; the large
// one also with --verify, and with one repair (the meter pauses 0.5 s after a data byte 0x2A
// at a record boundary, once). With --full also a full meter (256 objects of 5,000 results,
// about 21 minutes).
#include "meter/emulator/MeterEmulator.h"
#include "support/BenchFigures.h"
#include "support/BenchMeters.h"
#include "support/ProgramFolder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <sys/resource.h>

using namespace arvex::meter;

namespace {

double floorOf(const MeterContent &m) { return arvex::bench::plainExchangeFloor(m) + 0.1; }


// The meter file with every result in hex: a full meter written as fields would pass the
// largest meter file read.
void writeHexMeterFile(const MeterContent &m, const QString &path)
{
    MeterContent header = m;
    header.objects.clear();
    QByteArray json = meterJson(header).trimmed();
    json.chop(1); // the closing brace
    json.replace("\"objects\": [\n    ]", "\"objects\": []");
    QByteArray objects = "\"objects\": [";
    for (int i = 0; i < m.objects.size(); ++i) {
        const MeterObject &o = m.objects.at(i);
        objects += (i ? ",\n" : "\n") + QByteArray("{\"number\": ") + QByteArray::number(o.number) + ", \"name\": \"" + o.name
                   + "\", \"results\": [";
        for (int k = 0; k < o.results.size(); ++k)
            objects += (k ? ",{\"hex\":\"" : "{\"hex\":\"") + o.results.at(k).toHex() + "\"}";
        objects += "]}";
    }
    objects += "]";
    json.replace("\"objects\": []", objects);
    json += "}\n";
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(json) != json.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

void run(const char *name, const MeterContent &content, const QStringList &options)
{
    ProgramFolder pf;
    QTemporaryDir settings; // the child's own settings: no user's choice of a verified download
    const QString file = pf.file("meter.json");
    writeHexMeterFile(content, file);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", settings.path());
    env.remove("FIREBIRD");
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer t;
    t.start();
    p.start(pf.cli(), QStringList{"download", "--emulate-meter=" + file} + options);
    p.waitForFinished(-1);
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    const QByteArray output = p.readAll();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s: download failed (%d): %s\n", name, p.exitCode(), output.constData());
        std::exit(1);
    }
    // A figure counts only for a download that stored every result it was timed for.
    MeterContent clean = content;
    clean.faults.clear();
    const long long stored = pf.isqlValue(QStringLiteral("select count(*) from WYNIKI"));
    if (stored != clean.resultCount() || !output.contains(QByteArray::number(clean.resultCount()) + " records read.")) {
        std::fprintf(stderr, "%s: %lld results stored of %d, output: %s\n", name, stored, clean.resultCount(),
                     output.constData());
        std::exit(1);
    }
    const double floor = floorOf(clean);
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    std::printf("%s: %d objects, %d results: %.3f s, floor %.3f s, ratio %.4f, command's peak memory so far %.1f MB\n", name,
                int(content.objects.size()), content.resultCount(), seconds, floor, seconds / floor,
                double(children.ru_maxrss) / 1024.0);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool full = app.arguments().contains(QStringLiteral("--full"));
    QFile load(QStringLiteral("/proc/loadavg"));
    const QByteArray loadavg = load.open(QIODevice::ReadOnly) ? load.readAll().trimmed() : QByteArray("unknown");
    std::printf("machine: %d cores, load average %s\n", QThread::idealThreadCount(), loadavg.constData());

    run("demo", demoMeter(), {});
    const MeterContent large = arvex::bench::benchMeter(200, 100, "900001");
    run("large", large, {});
    run("large --verify", large, {"--verify"});
    run("large with one repair", arvex::bench::withOneRepair(large), {});
    if (full)
        run("full", arvex::bench::benchMeter(256, 5000, "900002"), {});
    std::printf("benchmark's own peak memory %.1f MB\n", arvex::bench::peakRssMb());
    return 0;
}
