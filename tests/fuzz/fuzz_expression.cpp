// libFuzzer harness: a text object's content compiled into literal parts and expressions,
// each expression evaluated against datasets in memory and written with a display format.
// The first byte picks the format; the rest, as UTF-8, is the text. The only way out is a
// value or a ReportError.

#include "FuzzDatasets.h"
#include "report/ReportExpr.h"
#include "report/ReportTemplate.h"

#include <QCoreApplication>
#include <QLocale>

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    static const QString formats[] = {QString(), QStringLiteral("number:#0.00"), QStringLiteral("number:#,##0.0' pH'"),
                                      QStringLiteral("date:dd.MM.yyyy HH:mm:ss"), QStringLiteral("date:d MMMM yyyy"),
                                      QStringLiteral("number:0.###E+0")};
    static const QLocale locales[] = {QLocale(QStringLiteral("en")), QLocale(QStringLiteral("pl")), QLocale(QStringLiteral("ru"))};
    const QString &format = formats[data[0] % 6];
    const QLocale &locale = locales[(data[0] / 6) % 3];
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const QList<report::ReportDataset *> datasets = fuzz::reportDatasets();
    for (report::ReportDataset *d : datasets)
        d->first();
    report::ExprContext ctx;
    ctx.dataset = [&](const QString &name) -> const report::ReportDataset * {
        for (report::ReportDataset *d : datasets)
            if (d->userName() == name)
                return d;
        return nullptr;
    };
    ctx.now = QDateTime(QDate(2024, 2, 29), QTime(13, 5, 7));
    ctx.totalPages = 3;
    try {
        const report::CompiledText compiled = report::CompiledText::compile(text);
        for (const report::Expression &e : compiled.expressions())
            report::formatValue(e.evaluate(ctx), format, locale);
    } catch (const report::ReportError &) {
    }
    return 0;
}
