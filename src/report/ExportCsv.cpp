#include "report/ExportCsv.h"

#include "report/DataGrid.h"
#include "report/ExportText.h"
#include "report/ReportData.h"

#include <QDateTime>
#include <QHash>
#include <QIODevice>

#include <charconv>
#include <cmath>

namespace report {

namespace {

constexpr qsizetype FlushBytes = 1 << 16;

QVariant fieldOf(const ReportDataset &d, const char *field) { return d.value(QLatin1String(field)); }

QString numberField(const QVariant &v, QChar decimalPoint)
{
    if (!v.isValid() || v.isNull())
        return QString();
    const double d = v.typeId() == QMetaType::Float ? cleanNumber(double(v.toFloat())) : cleanNumber(v.toDouble());
    return csvNumber(d, decimalPoint);
}

QString dateTimeField(const QVariant &v)
{
    const QDateTime dt = v.toDateTime();
    if (!dt.isValid())
        return QString();
    // The wall clock as stored: the meter keeps no time zone.
    return dt.date().toString(Qt::ISODate) + QLatin1Char('T') + dt.time().toString(QStringLiteral("HH:mm:ss"));
}

} // namespace

std::optional<QString> csvOptionsProblem(QChar separator, QChar decimalPoint)
{
    if (decimalPoint != QLatin1Char('.') && decimalPoint != QLatin1Char(','))
        return QStringLiteral("The decimal separator must be \".\" or \",\".");
    static const QString refused = QStringLiteral("\"'+-.\r\n");
    if (separator.isLetterOrNumber() || refused.contains(separator) || separator.unicode() < 32 && separator != QLatin1Char('\t'))
        return QStringLiteral("\"%1\" cannot separate the fields.").arg(separator);
    if (separator == decimalPoint)
        return QStringLiteral("The field separator and the decimal separator must differ.");
    return std::nullopt;
}

QString csvNumber(double value, QChar decimalPoint)
{
    if (!std::isfinite(value))
        return QString();
    char buf[512]; // room for the largest double in fixed notation
    // Fixed notation: the shortest digits that read back, never an exponent.
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    QString s = QString::fromLatin1(buf, res.ptr - buf);
    if (decimalPoint != QLatin1Char('.'))
        s.replace(QLatin1Char('.'), decimalPoint);
    return s;
}

QString csvTextField(const QString &text, QChar separator)
{
    QString t = text;
    if (looksLikeFormula(t, false, QLatin1Char('.')))
        t.prepend(QLatin1Char('\''));
    if (t.contains(separator) || t.contains(QLatin1Char('"')) || t.contains(QLatin1Char('\n')) ||
        t.contains(QLatin1Char('\r'))) {
        t.replace(QLatin1Char('"'), QLatin1String("\"\""));
        return QLatin1Char('"') + t + QLatin1Char('"');
    }
    return t;
}

ExportResult exportTidyCsv(ReportDataset &objects, ReportDataset &results, const QString &fileName,
                           const CsvOptions &csv, const ExportOptions &options)
{
    const QChar sep = csv.separator;
    const QChar dec = csv.decimalPoint;
    bool any = false;
    const ExportResult r = writeExportFile(fileName, [&](QIODevice &device, QString &reason) {
        QString out;
        auto flush = [&]() {
            const QByteArray bytes = out.toUtf8();
            out.clear();
            if (device.write(bytes) != bytes.size()) {
                reason = device.errorString();
                return false;
            }
            return true;
        };
        const QStringList header{QStringLiteral("Meter serial"),  QStringLiteral("Object"),
                                 QStringLiteral("Meter name"),    QStringLiteral("Own name"),
                                 QStringLiteral("Date and time"), QStringLiteral("pH"),
                                 csv.fahrenheit ? QStringLiteral("Temperature (°F)") : QStringLiteral("Temperature (°C)")};
        for (const QString &h : header)
            out += csvTextField(h, sep) + sep;
        out.chop(1);
        out += QLatin1String("\r\n");
        QHash<int, QString> serials;
        for (objects.first(); !objects.eof(); objects.next()) {
            options.checkStop();
            const int device = fieldOf(objects, "IDDEV").toInt();
            auto serial = serials.find(device);
            if (serial == serials.end())
                serial = serials.insert(device, csv.meterSerial ? csv.meterSerial(device) : QString());
            // The object's fields, the same on each of its rows.
            const QString object = csvTextField(serial.value(), sep) + sep +
                                   numberField(fieldOf(objects, "IDO_INDEV"), dec) + sep +
                                   csvTextField(fieldOf(objects, "NAZWA_DEV").toString(), sep) + sep +
                                   csvTextField(fieldOf(objects, "NAZWA_LONG").toString(), sep) + sep;
            for (results.first(); !results.eof(); results.next()) {
                any = true;
                out += object;
                out += dateTimeField(fieldOf(results, "DATACZAS")) + sep;
                out += numberField(fieldOf(results, "DANE1"), dec) + sep;
                out += numberField(fieldOf(results, csv.fahrenheit ? "TempF" : "DANE2"), dec);
                out += QLatin1String("\r\n");
                if (out.size() >= FlushBytes && !flush())
                    return false;
            }
        }
        if (!any) {
            reason = QStringLiteral("nothing");
            return false;
        }
        return flush();
    }, options);
    if (!any)
        return ExportResult::failure(cannotCreateFileMessage(
            fileName, QStringLiteral("The objects taken hold no results, so there is no data to write.")));
    return r;
}

} // namespace report
