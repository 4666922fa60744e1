#pragma once
// The meters the download benchmarks use, and the floor they are timed against.

#include "meter/emulator/MeterEmulator.h"

namespace arvex::bench {

// `objects` objects numbered from 0, each of `results` results ten minutes apart.
inline meter::MeterContent benchMeter(int objects, int results, const QByteArray &serial)
{
    using namespace meter;
    MeterContent m;
    m.converterSerial = "PP" + serial;
    m.identity = EncodeIdentity("PH" + serial, "1.07");
    const QDateTime start(QDate(2022, 1, 1), QTime(6, 0, 0), Qt::UTC);
    for (int i = 0; i < objects; ++i) {
        MeterObject o;
        o.number = i;
        o.name = "Sample " + QByteArray::number(i);
        for (int k = 0; k < results; ++k)
            o.results << EncodeResult(quint32(i * results + k), start.addSecs(qint64(k) * 600 + i * 2),
                                      quint16(400 + (i * 7 + k * 3) % 500), temperatureWord(10.0 + (k % 150) / 10.0));
        m.objects << o;
    }
    return m;
}

// The floor of the plain exchange of the meter's whole content: every byte's 10 bits at
// 115200 bits per second for the identity, the object list and every object's results, the
// 0.1 s of silence that ends each reply of unknown length, and the exchange's own fixed
// steps (10 ms before the final read, the 5 ms poll that first sees the last bytes).
inline double plainExchangeFloor(const meter::MeterContent &m)
{
    using namespace meter;
    const MeterEmulator reference(m);
    qint64 bytes = IdentityCommand.size() + m.identity.size();
    bytes += ObjectListCommand.size() + reference.contentReply(ObjectListCommand)->size();
    for (const MeterObject &o : m.objects)
        bytes += ResultsCommand(o.number).size() + reference.contentReply(ResultsCommand(o.number))->size();
    const int exchanges = int(2 + m.objects.size());
    return double(bytes) * 10.0 / 115200.0 + 0.1 * (exchanges - 1) + 0.015 * exchanges;
}

// The same meter with the leading number 42 (a first byte 0x2A) at object 50's 21st result,
// and a pause of 0.5 s right after that byte the first time the object is asked for: one
// repair.
inline meter::MeterContent withOneRepair(meter::MeterContent m)
{
    using namespace meter;
    MeterObject &o = m.objects[50];
    o.results[20] = EncodeResult(42, DecodeResult(o.results[20])->measured, 700, 215);
    m.faults << MeterFault::pause({ReplySelector::Results, 50}, 20 * ResultRecordSize + 1, 0.5).firstTimes(1);
    return m;
}

} // namespace arvex::bench
