// libFuzzer harness: a template file read, its report prepared over datasets in memory, and
// its first page painted. Whatever the bytes, the only way out is a finished report or a
// ReportError; a crash, a hang (libFuzzer's -timeout) or a sanitizer finding is a fault.

#include "FuzzDatasets.h"
#include "report/Paint.h"
#include "report/ReportEngine.h"
#include "report/ReportTemplate.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdint>
#include <cstdlib>

// Fontconfig keeps the patterns of the fonts Qt looked up for the life of the process; the
// leak check at the end of a run would report them, though no input leaks anything.
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig\n"; }

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray xml(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        report::ReportTemplate t = report::parseTemplate(xml, QStringLiteral("fuzz.fr3"));
        t.folder = QStringLiteral("/nonexistent");
        report::PrepareOptions options;
        options.now = QDateTime(QDate(2024, 2, 29), QTime(13, 5, 7));
        const report::PreparedReport r = report::prepareReport(t, fuzz::reportDatasets(), options);
        if (!r.pages.isEmpty()) {
            QImage image(70, 100, QImage::Format_ARGB32_Premultiplied);
            QPainter painter(&image);
            report::PaintPage(painter, r.pages.first(), QRectF(0, 0, 70, 100));
        }
    } catch (const report::ReportError &) {
    }
    return 0;
}
