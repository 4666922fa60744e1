#include "ReportEngine.h"

#include "Paint.h"
#include "RegularFile.h"
#include "ReportData.h"
#include "ReportExpr.h"

#include <QBuffer>
#include <QDir>
#include <QHash>
#include <QImageReader>
#include <QTextLayout>
#include <algorithm>
#include <numeric>

namespace report {

namespace {

constexpr double kEps = 1e-6;

// A band evaluated for the current records, not yet placed: objects relative to its top.
struct BandInstance {
    BandKind kind = BandKind::ReportTitle;
    double heightMm = 0;
    QVector<PreparedObject> objects;
    struct Deferred {
        int object;             // index into objects
        const TemplateObject *source;
        QStringList parts;      // evaluated parts; those that need the page count are empty
    };
    QVector<Deferred> deferred;
};

class Engine {
public:
    Engine(const ReportTemplate &t, const QList<ReportDataset *> &datasets, const PrepareOptions &opt)
        : t_(t), opt_(opt), locale_(t.locale())
    {
        for (ReportDataset *d : datasets)
            if (d)
                datasets_.insert(d->userName(), d);
        ctx_.dataset = [this](const QString &n) -> const ReportDataset * { return datasets_.value(n, nullptr); };
        ctx_.now = opt.now.isValid() ? opt.now : QDateTime::currentDateTime();
        collectAggregates();
        const TemplatePage &p = t.page;
        pageSize_ = p.sizeMm;
        footer_ = t.band(BandKind::PageFooter);
        bottomLimit_ = p.sizeMm.height() - p.bottomMm - (footer_ ? footer_->heightMm : 0);
    }

    PreparedReport run()
    {
        startPage();
        const TemplateBand *master = t_.band(BandKind::MasterData);
        const TemplateBand *detail = t_.band(BandKind::DetailData);
        if (master) {
            ReportDataset *md = datasetOf(*master);
            ReportDataset *dd = detail ? datasetOf(*detail) : nullptr;
            md->first();
            bool firstRecord = true;
            while (!md->eof()) {
                QVector<BandInstance> group;
                if (firstRecord)
                    if (const TemplateBand *h = t_.band(BandKind::MasterHeader))
                        group << render(*h);
                resetAggregates(BandKind::DetailData);
                accumulate(BandKind::MasterData);
                group << render(*master);
                const TemplateBand *footer = t_.band(BandKind::DetailFooter);
                bool detailRows = false;
                if (dd) {
                    dd->first();
                    detailRows = !dd->eof();
                    if (detailRows) {
                        accumulate(BandKind::DetailData);
                        if (const TemplateBand *h = t_.band(BandKind::DetailHeader))
                            group << render(*h);
                        group << render(*detail);
                        dd->next();
                        if (dd->eof() && footer)
                            group << render(*footer);
                    } else if (const TemplateBand *e = t_.band(BandKind::DetailEmpty)) {
                        group << render(*e);
                    }
                }
                // An object's header rows go with its first detail row, its last detail row
                // with its footer.
                placeTogether(group);
                // A page begun from here on starts with the record's headers again.
                continuing_ = detailRows;
                while (detailRows && !dd->eof()) {
                    accumulate(BandKind::DetailData);
                    QVector<BandInstance> rows{render(*detail)};
                    dd->next();
                    if (dd->eof() && footer)
                        rows << render(*footer);
                    placeTogether(rows);
                }
                continuing_ = false;
                firstRecord = false;
                md->next();
            }
            if (!firstRecord)
                if (const TemplateBand *f = t_.band(BandKind::MasterFooter)) {
                    BandInstance b = render(*f);
                    place(b);
                }
        }
        if (const TemplateBand *s = t_.band(BandKind::ReportSummary)) {
            BandInstance b = render(*s);
            place(b);
        }
        finishPage();
        if (!opt_.pageSink)
            resolveDeferred();
        PreparedReport r;
        r.title = t_.title;
        r.pages = std::move(pages_);
        return r;
    }

private:
    // Aggregates of the template's texts. Calls with the same argument over the same band
    // (the count, mean, SD, minimum and maximum of one column) share its value on each row.
    struct Argument {
        const AggregateCall *call; // the first call with this argument
        const TemplateObject *object;
        BandKind band;
    };
    struct Aggregate {
        AggregateValue value;
        int argument; // index into arguments_
    };

    void collectAggregates()
    {
        QHash<QString, int> byArgument;
        for (const TemplateBand &band : t_.bands)
            for (const TemplateObject &o : band.objects)
                for (const Expression &e : o.compiled.expressions())
                    for (const AggregateCall &call : e.aggregates()) {
                        layoutNeedsAggregates_ = layoutNeedsAggregates_ || grows(o);
                        const QString key = call.band() + QLatin1Char('|') + call.argumentSource();
                        int argument = byArgument.value(key, -1);
                        if (argument < 0) {
                            argument = int(arguments_.size());
                            byArgument.insert(key, argument);
                            arguments_.push_back({&call, &o,
                                                  call.band() == QLatin1String("MasterData") ? BandKind::MasterData
                                                                                              : BandKind::DetailData});
                        }
                        aggregateIndex_.insert(call.key(), int(aggregates_.size()));
                        aggregates_.push_back({AggregateValue(call), argument});
                    }
        if (!aggregates_.empty())
            ctx_.aggregate = [this](const void *call) {
                const int i = aggregateIndex_.value(call, -1);
                return i < 0 ? QVariant() : aggregates_[i].value.result();
            };
    }

    static bool grows(const TemplateObject &o) { return o.kind == TemplateObject::Kind::Text && o.stretch; }

    void resetAggregates(BandKind band)
    {
        for (Aggregate &a : aggregates_)
            if (arguments_[a.argument].band == band)
                a.value.reset();
    }

    // Adds the current row of a data band to the aggregates over that band.
    void accumulate(BandKind band)
    {
        if (aggregates_.empty() || (opt_.layoutOnly && !layoutNeedsAggregates_))
            return;
        QVector<QVariant> values(int(arguments_.size()));
        for (int i = 0; i < int(arguments_.size()); ++i)
            if (arguments_[i].band == band)
                values[i] = evaluateArgument(arguments_[i]);
        for (Aggregate &a : aggregates_)
            if (arguments_[a.argument].band == band) {
                try {
                    a.value.addValue(values[a.argument]);
                } catch (const ReportError &error) {
                    fail(*arguments_[a.argument].object, error.text());
                }
            }
    }

    QVariant evaluateArgument(const Argument &a) const
    {
        try {
            return a.call->argument(ctx_);
        } catch (const ReportError &error) {
            fail(*a.object, error.text());
        }
    }

    ReportDataset *datasetOf(const TemplateBand &b)
    {
        ReportDataset *d = datasets_.value(b.dataset, nullptr);
        if (!d)
            throw ReportError(templatePlace(t_.fileName, b.line) + QStringLiteral("the %1 band's dataset \"%2\" is not available")
                                  .arg(bandKindName(b.kind), b.dataset));
        return d;
    }

    [[noreturn]] void fail(const TemplateObject &o, const QString &what) const
    {
        throw ReportError(templatePlace(t_.fileName, o.line, o.name) + what);
    }

    QVariant evaluate(const TemplateObject &o, const Expression &e, const ExprContext &ctx) const
    {
        try {
            return e.evaluate(ctx);
        } catch (const ReportError &error) {
            fail(o, error.text());
        }
    }

    // The displayed parts joined, refused when they grow beyond the limit of a text.
    QString joined(const TemplateObject &o, const QStringList &parts) const
    {
        qsizetype size = 0;
        for (const QString &p : parts)
            size += p.size();
        if (size > TemplateLimits::TextChars)
            fail(o, QStringLiteral("its text grows to %1 characters; at most %2 are allowed")
                        .arg(size)
                        .arg(TemplateLimits::TextChars));
        return parts.join(QString());
    }

    // A picture file beside the template: a regular file below the size limit, read once.
    QImage imageOf(const TemplateObject &o)
    {
        if (o.imageFile.isEmpty())
            return QImage();
        auto it = images_.find(o.imageFile);
        if (it == images_.end()) {
            const QString path = QDir(t_.folder).absoluteFilePath(o.imageFile);
            QByteArray bytes;
            QString why;
            if (!readRegularFile(path, TemplateLimits::PictureBytes, bytes, why))
                fail(o, QStringLiteral("its picture \"%1\" cannot be read. %2").arg(path, why));
            QBuffer buffer(&bytes);
            QImageReader reader(&buffer);
            QImage img = reader.read();
            if (img.isNull())
                fail(o, QStringLiteral("its picture \"%1\" cannot be read. %2").arg(path, reader.errorString()));
            it = images_.insert(o.imageFile, img);
        }
        return it.value();
    }

    BandInstance render(const TemplateBand &band)
    {
        // A safe point: nothing of the band is placed yet.
        if (opt_.stopRequested && opt_.stopRequested())
            throw ReportStopped();
        BandInstance b;
        b.kind = band.kind;
        b.heightMm = band.heightMm;
        const int serial = serial_++;
        bool grown = false;
        // Laying out only, a band without texts that grow keeps its height and nothing else.
        if (opt_.layoutOnly && !std::any_of(band.objects.begin(), band.objects.end(), grows))
            return b;
        for (const TemplateObject &o : band.objects) {
            PreparedObject p;
            p.kind = o.kind;
            p.band = band.kind;
            p.bandSerial = serial;
            p.name = o.name;
            p.rectMm = o.rectMm;
            p.style = o.style;
            p.fill2 = o.fill2;
            if (opt_.layoutOnly && !grows(o)) {
                b.objects << std::move(p);
                continue;
            }
            PrintObject sender;
            sender.name = o.name;
            sender.kind = o.kind;
            sender.widthPx = mmToPx(o.rectMm.width());
            sender.heightPx = mmToPx(o.rectMm.height());
            if (opt_.beforePrint && !opt_.layoutOnly)
                opt_.beforePrint(sender);

            if (o.kind == PreparedObject::Kind::Picture) {
                if (sender.hasPicture())
                    p.picture = *sender.picture;
                else
                    p.image = imageOf(o);
            } else if (o.kind == PreparedObject::Kind::Text) {
                const CompiledText &ct = o.compiled;
                QStringList parts;
                bool deferred = false;
                for (const CompiledText::Part &part : ct.parts()) {
                    if (part.expr < 0) {
                        parts << part.literal;
                        continue;
                    }
                    const Expression &e = ct.expressions()[part.expr];
                    if (e.usesTotalPages()) {
                        parts << QString();
                        deferred = true;
                        continue;
                    }
                    const QVariant v = evaluate(o, e, ctx_);
                    if (ct.isSingleExpression())
                        p.raw = v;
                    parts << formatValue(v, o.format, locale_);
                }
                p.text = joined(o, parts);
                if (deferred)
                    b.deferred.push_back({int(b.objects.size()), &o, parts});
                if (o.stretch) {
                    QTextLayout layout;
                    const double wPx = mmToPx(o.rectMm.width()) - 2 * kTextGapX;
                    const double hMm = pxToMm(layoutText(layout, p.text, fontFor(p.style.font), wPx, p.style.wordWrap) + 2 * kTextGapY);
                    if (hMm > p.rectMm.height() + kEps) {
                        p.rectMm.setHeight(hMm);
                        grown = true;
                    }
                }
            }
            b.objects << std::move(p);
        }
        if (grown)
            settle(b, band);
        return b;
    }

    // After texts of a band grew: what lies below a grown object moves down as far as it
    // grew (objects in order of their designed tops, so that moves add up down the band);
    // rectangles and gradients that stretch grow as far as the texts lying on them; the band
    // grows as far as what it holds moved.
    static void settle(BandInstance &b, const TemplateBand &band)
    {
        const int n = int(b.objects.size());
        auto designed = [&](int i) { return band.objects[i].rectMm.normalized(); };
        QVector<int> order(n);
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](int x, int y) { return designed(x).top() < designed(y).top(); });
        QVector<double> shift(n, 0.0), bottomMove(n, 0.0); // bottomMove: shift plus growth
        for (int k = 0; k < n; ++k) {
            const int i = order[k];
            for (int m = 0; m < k; ++m) {
                const int j = order[m];
                if (designed(j).bottom() <= designed(i).top() + kEps)
                    shift[i] = qMax(shift[i], bottomMove[j]);
            }
            bottomMove[i] = shift[i] + qMax(0.0, b.objects[i].rectMm.height() - band.objects[i].rectMm.height());
        }
        for (int i = 0; i < n; ++i) {
            const TemplateObject &o = band.objects[i];
            if (!o.stretch || (o.kind != TemplateObject::Kind::Rectangle && o.kind != TemplateObject::Kind::Gradient))
                continue;
            const QRectF shape = designed(i);
            for (int j = 0; j < n; ++j) {
                const QRectF t = designed(j);
                if (band.objects[j].kind == TemplateObject::Kind::Text && t.top() >= shape.top() - kEps
                    && t.bottom() <= shape.bottom() + kEps && t.left() < shape.right() && t.right() > shape.left())
                    bottomMove[i] = qMax(bottomMove[i], bottomMove[j]);
            }
            b.objects[i].rectMm.setHeight(shape.height() + bottomMove[i] - shift[i]);
        }
        double bandMove = 0;
        for (int i = 0; i < n; ++i) {
            b.objects[i].rectMm.translate(0, shift[i]);
            if (designed(i).bottom() <= band.heightMm + kEps)
                bandMove = qMax(bandMove, bottomMove[i]);
            b.heightMm = qMax(b.heightMm, b.objects[i].rectMm.bottom());
        }
        b.heightMm = qMax(b.heightMm, band.heightMm + bandMove);
    }

    PreparedPage &page() { return pages_.last(); }

    void startPage()
    {
        PreparedPage p;
        p.sizeMm = pageSize_;
        pages_ << p;
        ctx_.page = ++pageCount_;
        y_ = t_.page.topMm;
        pageHasContent_ = false;
        if (pageCount_ == 1)
            if (const TemplateBand *title = t_.band(BandKind::ReportTitle)) {
                BandInstance b = render(*title);
                put(b, y_);
                y_ += b.heightMm;
                pageHasContent_ = true;
            }
        if (const TemplateBand *h = t_.band(BandKind::PageHeader)) {
            BandInstance b = render(*h);
            put(b, y_);
            y_ += b.heightMm;
        }
    }

    void finishPage()
    {
        if (footer_) {
            BandInstance b = render(*footer_);
            put(b, t_.page.sizeMm.height() - t_.page.bottomMm - footer_->heightMm, false);
        }
        if (opt_.pageSink) {
            opt_.pageSink(page());
            pages_.clear();
        }
    }

    void newPage()
    {
        finishPage();
        startPage();
    }

    // Starts a new page unless what follows fits, or the page holds nothing to move away
    // from (a band taller than a page is then placed alone and cut).
    bool ensureRoom(double heightMm)
    {
        if (y_ + heightMm > bottomLimit_ + kEps && pageHasContent_) {
            newPage();
            return true;
        }
        return false;
    }

    // At the top of a page on which a master record's detail rows continue: the
    // continuation header, then the detail header where it is to be printed again.
    void reprintHeaders()
    {
        QVector<BandInstance> headers;
        if (const TemplateBand *c = t_.band(BandKind::ContinuationHeader))
            headers << render(*c);
        if (const TemplateBand *h = t_.band(BandKind::DetailHeader); h && h->reprint)
            headers << render(*h);
        for (BandInstance &h : headers) {
            put(h, y_, true);
            y_ = qMin(bottomLimit_, y_ + h.heightMm);
        }
    }

    // Bands that go on one page together, unless together they are taller than a page.
    void placeTogether(QVector<BandInstance> &bands)
    {
        double h = 0;
        for (const BandInstance &b : bands)
            h += b.heightMm;
        if (ensureRoom(h) && continuing_)
            reprintHeaders();
        for (BandInstance &b : bands)
            place(b);
    }

    void place(BandInstance &b)
    {
        if (ensureRoom(b.heightMm) && continuing_)
            reprintHeaders();
        put(b, y_, true);
        y_ = qMin(bottomLimit_, y_ + b.heightMm);
        pageHasContent_ = true;
    }

    // Puts a band's objects on the current page with their top at `top`; with `cut`, what
    // lies below the bottom limit is left off.
    void put(BandInstance &b, double top, bool cut = true)
    {
        const double left = t_.page.leftMm;
        const double limit = cut ? bottomLimit_ : t_.page.sizeMm.height();
        QHash<int, int> moved; // band object index -> page object index
        for (int i = 0; i < b.objects.size(); ++i) {
            PreparedObject &o = b.objects[i];
            o.rectMm.translate(left, top);
            if (o.rectMm.top() >= limit - kEps && o.rectMm.height() > 0)
                continue;
            if (o.rectMm.bottom() > limit)
                o.rectMm.setBottom(limit);
            moved.insert(i, int(page().objects.size()));
            page().objects << std::move(o);
        }
        for (const BandInstance::Deferred &d : b.deferred)
            if (moved.contains(d.object)) {
                const Pending pending{pageCount_, moved.value(d.object), d.source, d.parts};
                if (opt_.totalPages > 0)
                    complete(pending, opt_.totalPages);
                else if (!opt_.pageSink)
                    deferred_.push_back(pending);
            }
    }

    void resolveDeferred()
    {
        for (const Pending &d : deferred_)
            complete(d, pageCount_);
    }

    struct Pending {
        int page; // from 1
        int object;
        const TemplateObject *source;
        QStringList parts;
    };

    // Completes a text laid out without the page total. Its page is the one it was placed on
    // (the last page kept when the pages go to a sink).
    void complete(const Pending &d, int totalPages)
    {
        ExprContext c = ctx_;
        c.totalPages = totalPages;
        c.page = d.page;
        const CompiledText &ct = d.source->compiled;
        QStringList parts = d.parts;
        PreparedObject &o = (d.page == pageCount_ ? page() : pages_[d.page - 1]).objects[d.object];
        for (int i = 0; i < int(ct.parts().size()); ++i) {
            const int e = ct.parts()[i].expr;
            if (e >= 0 && ct.expressions()[e].usesTotalPages()) {
                const QVariant v = evaluate(*d.source, ct.expressions()[e], c);
                if (ct.isSingleExpression())
                    o.raw = v;
                parts[i] = formatValue(v, d.source->format, locale_);
            }
        }
        o.text = joined(*d.source, parts);
    }

    const ReportTemplate &t_;
    const PrepareOptions &opt_;
    QLocale locale_;
    QHash<QString, ReportDataset *> datasets_;
    ExprContext ctx_;
    std::vector<Argument> arguments_;
    std::vector<Aggregate> aggregates_;
    QHash<const void *, int> aggregateIndex_;
    bool layoutNeedsAggregates_ = false; // a text that grows shows an aggregate
    QHash<QString, QImage> images_;
    QVector<PreparedPage> pages_;
    std::vector<Pending> deferred_;
    const TemplateBand *footer_ = nullptr;
    QSizeF pageSize_;
    double bottomLimit_ = 0;
    double y_ = 0;
    bool pageHasContent_ = false;
    bool continuing_ = false; // placing a master record's detail rows after its first
    int serial_ = 0;
    int pageCount_ = 0;       // pages begun
};

const char *kindName(PreparedObject::Kind k)
{
    switch (k) {
    case PreparedObject::Kind::Text: return "Text";
    case PreparedObject::Kind::Picture: return "Picture";
    case PreparedObject::Kind::Line: return "Line";
    case PreparedObject::Kind::Rectangle: return "Rect";
    case PreparedObject::Kind::Gradient: return "Gradient";
    }
    return "";
}

} // namespace

PreparedReport prepareReport(const ReportTemplate &tpl, const QList<ReportDataset *> &datasets,
                             const PrepareOptions &options)
{
    if (tpl.isEmpty())
        return PreparedReport{};
    return Engine(tpl, datasets, options).run();
}

bool usesTotalPages(const ReportTemplate &tpl, const std::function<bool(BandKind)> &printed)
{
    for (const TemplateBand &band : tpl.bands) {
        if (!printed(band.kind))
            continue;
        for (const TemplateObject &o : band.objects)
            for (const Expression &e : o.compiled.expressions())
                if (e.usesTotalPages())
                    return true;
    }
    return false;
}

QString dumpPreparedReport(const PreparedReport &report)
{
    QString out;
    for (int p = 0; p < report.pages.size(); ++p)
        for (const PreparedObject &o : report.pages[p].objects) {
            out += QStringLiteral("p%1 %2#%3 %4 %5 y=%6 h=%7")
                       .arg(p + 1)
                       .arg(bandKindName(o.band))
                       .arg(o.bandSerial)
                       .arg(QLatin1String(kindName(o.kind)), o.name)
                       .arg(o.rectMm.top(), 0, 'f', 1)
                       .arg(o.rectMm.height(), 0, 'f', 1);
            if (o.kind == PreparedObject::Kind::Text)
                out += QStringLiteral(" \"%1\"").arg(o.text);
            out += QLatin1Char('\n');
        }
    return out;
}

} // namespace report
