#include "lang/DateTexts.h"

namespace arvex::lang {

QString fullYearDateFormat(const QLocale &locale)
{
    const QString format = locale.dateFormat(QLocale::ShortFormat);
    QString out;
    out.reserve(format.size() + 2);
    bool quoted = false;
    for (int i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('\'')) {
            quoted = !quoted; // "''" toggles twice and stands for a quote
            out += c;
        } else if (!quoted && c == QLatin1Char('y')) {
            while (i + 1 < format.size() && format.at(i + 1) == QLatin1Char('y'))
                ++i;
            out += QLatin1String("yyyy");
        } else {
            out += c;
        }
    }
    return out;
}

QString dateTimeText(const QDateTime &when, const QLocale &locale)
{
    if (!when.isValid())
        return QString();
    return locale.toString(when.date(), fullYearDateFormat(locale)) + QLatin1Char(' ')
        + when.time().toString(QStringLiteral("HH:mm:ss"));
}

QDate parseTypedDate(const QString &text, const QString &format, int defaultYear)
{
    QList<QStringView> parts;
    const QStringView t(text);
    for (qsizetype i = 0; i < t.size();) {
        if (!t.at(i).isDigit()) {
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j < t.size() && t.at(j).isDigit())
            ++j;
        parts << t.mid(i, j - i);
        i = j;
    }
    if (parts.size() < 2 || parts.size() > 3)
        return QDate();

    // The order of day, month and year in the format (quoted text left out).
    QString order;
    bool quoted = false;
    for (const QChar c : format) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        else if (!quoted && (c == QLatin1Char('d') || c == QLatin1Char('M') || c == QLatin1Char('y')) && !order.contains(c))
            order += c;
    }
    if (order.size() != 3)
        order = QStringLiteral("dMy");
    if (parts.size() == 3 && parts.first().size() == 4)
        order = QStringLiteral("yMd");
    else if (parts.size() == 2)
        order.remove(QLatin1Char('y'));

    int day = 0, month = 0, year = defaultYear;
    for (int i = 0; i < parts.size(); ++i) {
        const QStringView p = parts.at(i);
        const int value = p.toInt();
        switch (order.at(i).unicode()) {
        case 'd':
            if (p.size() > 2)
                return QDate();
            day = value;
            break;
        case 'M':
            if (p.size() > 2)
                return QDate();
            month = value;
            break;
        default:
            if (p.size() == 2)
                year = 2000 + value;
            else if (p.size() == 4)
                year = value;
            else
                return QDate();
        }
    }
    return QDate(year, month, day); // invalid when the day or month is out of range
}

} // namespace arvex::lang
