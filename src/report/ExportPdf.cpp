#include "report/ExportPdf.h"

#include "report/Paint.h"

#include <QDateTime>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>

#include <optional>

namespace report {

namespace {

QPageLayout layoutFor(const PreparedPage &page)
{
    const QSizeF s = page.sizeMm;
    const bool landscape = s.width() > s.height();
    const QPageSize size(landscape ? s.transposed() : s, QPageSize::Millimeter);
    return QPageLayout(size, landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                       QPageLayout::Millimeter);
}

QString xmlEscaped(const QString &s) { return s.toHtmlEscaped(); }

QByteArray xmpMetadata(const QString &title)
{
    const QDateTime local = QDateTime::currentDateTime();
    const QString now = local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate);
    return QStringLiteral(
               "<?xpacket begin='\uFEFF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
               "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
               " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
               "  <rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
               "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">\n"
               "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">%1</rdf:li></rdf:Alt></dc:title>\n"
               "   <dc:creator><rdf:Seq><rdf:li>%2</rdf:li></rdf:Seq></dc:creator>\n"
               "   <dc:format>application/pdf</dc:format>\n"
               "   <xmp:CreatorTool>%2</xmp:CreatorTool>\n"
               "   <xmp:CreateDate>%3</xmp:CreateDate>\n"
               "   <pdf:Producer>Qt " QT_VERSION_STR "</pdf:Producer>\n"
               "  </rdf:Description>\n"
               " </rdf:RDF>\n"
               "</x:xmpmeta>\n"
               "<?xpacket end='w'?>")
        .arg(xmlEscaped(title), xmlEscaped(exportCreatorName()), now)
        .toUtf8();
}

} // namespace

QString exportCreatorName() { return QStringLiteral("ARVEX TECHNOLOGY pH meter program 1.07"); }

namespace {

class PdfWriter : public PageWriter {
public:
    PdfWriter(const QString &fileName, QString title, ExportOptions options)
        : file_(fileName), title_(std::move(title)), options_(std::move(options))
    {
        // At once, so that a file that cannot be made is told before any page is laid out.
        if (ExportResult opened = file_.open(); !opened)
            failure_ = opened;
    }

    bool addPage(const PreparedPage &page) override
    {
        if (failure_)
            return false;
        options_.checkStop();
        if (!pdf_ ? start(page) : next(page))
            paint(page);
        // A failing device (a full disk) ends the document at the page it failed on.
        if (!failure_ && file_.failed())
            failure_ = file_.fail();
        return !failure_;
    }

    ExportResult finish() override
    {
        if (!failure_ && !pdf_ && start(PreparedPage())) // a document has at least one page
            paint(PreparedPage());
        if (failure_)
            return *failure_;
        if (!painter_.end())
            return file_.fail(QStringLiteral("The PDF document could not be completed."));
        pdf_.reset();
        return file_.commit(options_);
    }

private:
    bool start(const PreparedPage &first)
    {
        pdf_ = std::make_unique<QPdfWriter>(&file_.device());
        pdf_->setPdfVersion(QPagedPaintDevice::PdfVersion_1_6);
        pdf_->setResolution(1200);
        pdf_->setTitle(title_);
        pdf_->setCreator(exportCreatorName());
        pdf_->setDocumentXmpMetadata(xmpMetadata(title_));
        pdf_->setPageLayout(layoutFor(first));
        if (!painter_.begin(pdf_.get())) {
            failure_ = file_.fail(QStringLiteral("The PDF document could not be started."));
            return false;
        }
        return true;
    }

    bool next(const PreparedPage &page)
    {
        pdf_->setPageLayout(layoutFor(page));
        if (!pdf_->newPage()) {
            failure_ = file_.fail(QStringLiteral("A new page could not be started."));
            return false;
        }
        return true;
    }

    void paint(const PreparedPage &page)
    {
        const QSizeF mm = page.sizeMm;
        const double dotsPerMm = pdf_->resolution() / 25.4;
        PaintPage(painter_, page, QRectF(0, 0, mm.width() * dotsPerMm, mm.height() * dotsPerMm));
    }

    // Declared in the order they are built; destroyed the other way round, the painter first.
    ExportFileWriter file_;
    QString title_;
    ExportOptions options_;
    std::unique_ptr<QPdfWriter> pdf_;
    QPainter painter_;
    std::optional<ExportResult> failure_;
};

} // namespace

std::unique_ptr<PageWriter> openPdfWriter(const QString &fileName, const QString &title, const ExportOptions &options)
{
    return std::make_unique<PdfWriter>(fileName, title, options);
}

ExportResult exportPdf(const PreparedReport &report, const QString &fileName, const ExportOptions &options)
{
    const std::unique_ptr<PageWriter> writer = openPdfWriter(fileName, report.title, options);
    return writePages(*writer, report.pages);
}

} // namespace report
