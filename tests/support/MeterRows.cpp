#include "support/MeterRows.h"

#include "meter/emulator/MeterEmulator.h"
#include "store/Connection.h"

#include <algorithm>
#include <cmath>

namespace {

QString resultRow(int number, const QDateTime &measured, long ph, long temperature, qint64 leading, int flag)
{
    return QStringLiteral("%1|%2|%3|%4|%5|%6")
        .arg(number)
        .arg(measured.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
        .arg(ph)
        .arg(temperature)
        .arg(leading)
        .arg(flag);
}

bool contains(const QStringList &big, const QStringList &small)
{
    QStringList rest = big;
    for (const QString &s : small)
        if (!rest.removeOne(s))
            return false;
    return true;
}

} // namespace

bool MeterRows::within(const MeterRows &other) const
{
    return contains(other.objects, objects) && contains(other.results, results);
}

QString MeterRows::text() const
{
    return QStringLiteral("objects:\n  %1\nresults:\n  %2")
        .arg(objects.join(QStringLiteral("\n  ")), results.join(QStringLiteral("\n  ")));
}

MeterRows rowsOf(const arvex::meter::MeterContent &meter)
{
    using namespace arvex::meter;
    MeterRows rows;
    for (const MeterObject &o : meter.objects) {
        rows.objects << QStringLiteral("%1|%2").arg(o.number).arg(QString::fromLatin1(o.name));
        for (const QByteArray &record : o.results)
            if (const std::optional<ResultRecord> r = DecodeResult(record))
                rows.results << resultRow(o.number, r->measured, std::lround(r->ph * 100.0), std::lround(r->temperature * 10.0),
                                          r->leading, r->flag);
    }
    rows.objects.sort();
    rows.results.sort();
    return rows;
}

MeterRows storedRows(arvex::store::Connection &connection)
{
    MeterRows rows;
    const auto objects = connection.select(QStringLiteral("select IDO_INDEV, NAZWA_DEV from OBIEKTY"));
    for (int i = 0; i < objects.rowCount(); ++i)
        rows.objects << QStringLiteral("%1|%2").arg(objects.values[size_t(2 * i)].toInt()).arg(objects.values[size_t(2 * i + 1)].toString());
    const auto results = connection.select(
        QStringLiteral("select o.IDO_INDEV, w.DATACZAS, w.DANE1, w.DANE2, w.DANE3, w.DANE4 "
                       "from WYNIKI w join OBIEKTY o on o.IDOB = w.IDOB"));
    for (int i = 0; i < results.rowCount(); ++i) {
        const auto v = [&](int c) { return results.values[size_t(6 * i + c)]; };
        rows.results << resultRow(v(0).toInt(), arvex::store::wallClock(v(1).toDateTime()), std::lround(v(2).toDouble() * 100.0),
                                  std::lround(v(3).toDouble() * 10.0), v(4).toLongLong(), v(5).toInt());
    }
    rows.objects.sort();
    rows.results.sort();
    return rows;
}
