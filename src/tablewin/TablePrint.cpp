#include "tablewin/TablePrint.h"

#include "widgets/AppSetup.h"
#include "widgets/Prompter.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProgressDialog>

#include <algorithm>
#include <cmath>
#include <numeric>

using namespace Qt::StringLiterals;

namespace {

// The page as the painter sees it, and the bands on it.
struct PageGeometry
{
    QRectF page;     // the printable area, from the painter's origin
    QRectF body;     // between the header and the footer
    qreal rowHeight; // one row of a table
    int rowsPerPage; // rows under a table's header row
};

QFont cellFont()
{
    return designFont(PGothicFamily, 9);
}

QFont titleFont()
{
    return designFont(MinchoFamily, 12, true);
}

PageGeometry geometry(QPagedPaintDevice &device)
{
    PageGeometry g;
    const QRect paint = device.pageLayout().paintRectPixels(device.logicalDpiX());
    g.page = QRectF(0, 0, paint.width(), paint.height());
    const QFontMetricsF title(titleFont(), &device);
    const QFontMetricsF cells(cellFont(), &device);
    const qreal headerHeight = title.height() * 1.8;
    const qreal footerHeight = cells.height() * 2;
    g.body = g.page.adjusted(0, headerHeight, 0, -footerHeight);
    g.rowHeight = std::ceil(cells.height() * 1.4);
    g.rowsPerPage = std::max(1, int((g.body.height() - g.rowHeight) / g.rowHeight));
    return g;
}

int tablePages(const PrintTable &t, const PageGeometry &g)
{
    return std::max(1, (t.rows + g.rowsPerPage - 1) / g.rowsPerPage);
}

// The padding paintRow() leaves on each side of a cell's text.
qreal cellPadding(const QFontMetricsF &fm)
{
    return fm.averageCharWidth() * 0.4;
}

// What each column needs to show whole: its header (in `bold`) and the
// widest of its cells, those of a long table taken from a sample spread
// over it, with the padding on both sides.
std::vector<qreal> neededWidths(const PrintTable &t, const QFontMetricsF &fm,
                                const QFontMetricsF &bold)
{
    constexpr int SampleRows = 2000;
    const int step = std::max(1, t.rows / SampleRows);
    std::vector<qreal> need;
    for (int c = 0; c < int(t.headers.size()); ++c) {
        qreal widest = bold.horizontalAdvance(t.headers[c]);
        for (int row = 0; row < t.rows; row += step)
            widest = std::max(widest, fm.horizontalAdvance(t.cell(row, c)));
        need.push_back(std::ceil(widest + 2 * cellPadding(fm)) + 1);
    }
    return need;
}

// The columns' left edges and widths across the page. When every column
// fits whole, the room left over is shared in proportion to what each
// needs; when they do not, the widest are cut to one width, so that the
// narrow ones (numbers, dates, the mark) stay whole and only long texts
// are shortened.
std::vector<QRectF> columnRects(const PrintTable &t, const PageGeometry &g, const QFontMetricsF &fm,
                                const QFontMetricsF &bold)
{
    const std::vector<qreal> need = neededWidths(t, fm, bold);
    const qreal room = g.body.width();
    const qreal total = std::accumulate(need.begin(), need.end(), qreal(0));
    std::vector<qreal> width = need;
    if (total > 0 && total <= room) {
        for (qreal &w : width)
            w *= room / total;
    } else if (total > room) {
        std::vector<size_t> order(need.size());
        std::iota(order.begin(), order.end(), size_t(0));
        std::sort(order.begin(), order.end(),
                  [&](size_t a, size_t b) { return need[a] < need[b]; });
        qreal left = room;
        for (size_t i = 0; i < order.size(); ++i) {
            const qreal share = left / qreal(order.size() - i);
            if (need[order[i]] <= share) {
                left -= need[order[i]];
                continue;
            }
            for (size_t j = i; j < order.size(); ++j)
                width[order[j]] = share;
            break;
        }
    }
    std::vector<QRectF> out;
    qreal x = g.body.left();
    for (qreal w : width) {
        out.emplace_back(x, 0, w, g.rowHeight);
        x += w;
    }
    return out;
}

// The faces of a table's cells and of its header row: the design face at
// its size, or, for a table whose columns do not all fit across the page
// whole, smaller (down to 70 %), so that its short columns keep their
// text whole.
struct TableFaces
{
    QFont cells;
    QFont header;
};

TableFaces facesFor(const PrintTable &t, const PageGeometry &g, QPagedPaintDevice &device)
{
    TableFaces faces{cellFont(), cellFont()};
    faces.header.setBold(true);
    const std::vector<qreal> need =
        neededWidths(t, QFontMetricsF(faces.cells, &device), QFontMetricsF(faces.header, &device));
    const qreal total = std::accumulate(need.begin(), need.end(), qreal(0));
    if (total > g.body.width()) {
        const qreal scale = std::max(0.7, g.body.width() / total);
        for (QFont *f : {&faces.cells, &faces.header})
            f->setPointSizeF(f->pointSizeF() * scale);
    }
    return faces;
}

void paintFrame(QPainter &p, const PrintJob &job, const PageGeometry &g, int page, int pages)
{
    p.setFont(titleFont());
    p.setPen(Qt::black);
    const QRectF header(g.page.left(), g.page.top(), g.page.width(), g.body.top() - g.page.top());
    p.drawText(header, Qt::AlignLeft | Qt::AlignTop, job.title);
    p.setFont(cellFont());
    p.drawText(header, Qt::AlignRight | Qt::AlignTop, job.date);
    const qreal line = g.body.top() - g.rowHeight * 0.3;
    p.drawLine(QPointF(g.page.left(), line), QPointF(g.page.right(), line));
    const QRectF footer(g.page.left(), g.body.bottom(), g.page.width(),
                        g.page.bottom() - g.body.bottom());
    p.drawText(footer, Qt::AlignHCenter | Qt::AlignBottom, u"%1 / %2"_s.arg(page).arg(pages));
}

void paintRow(QPainter &p, const QFontMetricsF &fm, const std::vector<QRectF> &columns,
              const std::vector<bool> &right, qreal top, const std::function<QString(int)> &text)
{
    const qreal pad = cellPadding(fm);
    const qreal baseline = top + (columns.front().height() + fm.ascent() - fm.descent()) / 2;
    for (size_t c = 0; c < columns.size(); ++c) {
        QString s = text(int(c));
        if (s.isEmpty())
            continue;
        const qreal room = columns[c].width() - 2 * pad;
        qreal width = fm.horizontalAdvance(s);
        if (width > room) {
            s = fm.elidedText(s, Qt::ElideRight, room);
            width = fm.horizontalAdvance(s);
        }
        const qreal x = c < right.size() && right[c] ? columns[c].right() - pad - width
                                                     : columns[c].left() + pad;
        p.drawText(QPointF(x, baseline), s);
    }
}

} // namespace

void setUp(QPagedPaintDevice &device, const PrintJob &job)
{
    device.setPageSize(QPageSize(QPageSize::A4));
    device.setPageOrientation(job.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    device.setPageMargins(QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter);
}

int printPages(QPagedPaintDevice &device, const PrintJob &job)
{
    const PageGeometry g = geometry(device);
    int pages = 0;
    for (const PrintTable &t : job.tables)
        pages += tablePages(t, g);
    return pages;
}

bool paintJob(QPagedPaintDevice &device, const PrintJob &job, const PrintProgress &progress)
{
    const PageGeometry g = geometry(device);
    const int pages = printPages(device, job);
    QPainter p;
    if (!p.begin(&device))
        return false;
    const QPen rule(QColor(160, 160, 160), 0);
    int page = 0;
    for (const PrintTable &t : job.tables) {
        const TableFaces faces = facesFor(t, g, device);
        const QFontMetricsF fm(faces.cells, &device);
        const QFontMetricsF boldMetrics(faces.header, &device);
        const std::vector<QRectF> columns = columnRects(t, g, fm, boldMetrics);
        const int tp = tablePages(t, g);
        for (int i = 0; i < tp; ++i) {
            if (page > 0 && !device.newPage())
                return false;
            ++page;
            paintFrame(p, job, g, page, pages);
            // The table's header row, shaded, on every page.
            qreal top = g.body.top();
            p.fillRect(QRectF(g.body.left(), top, g.body.width(), g.rowHeight),
                       QColor(225, 225, 225));
            p.setFont(faces.header);
            paintRow(p, boldMetrics, columns, {}, top, [&](int c) { return t.headers.value(c); });
            p.setFont(faces.cells);
            const int first = i * g.rowsPerPage;
            const int last = std::min(t.rows, first + g.rowsPerPage);
            for (int row = first; row < last; ++row) {
                top += g.rowHeight;
                paintRow(p, fm, columns, t.right, top, [&](int c) { return t.cell(row, c); });
            }
            p.setPen(rule);
            for (qreal y = g.body.top() + g.rowHeight; y <= top + g.rowHeight + 0.5;
                 y += g.rowHeight)
                p.drawLine(QPointF(g.body.left(), y), QPointF(g.body.right(), y));
            p.setPen(Qt::black);
            if (progress && !progress(page, pages))
                return false;
        }
    }
    return p.end();
}

QByteArray pdfBytes(const PrintJob &job, const PrintProgress &progress)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setTitle(job.title);
        writer.setCreator(u"ケルファ"_s);
        writer.setResolution(300);
        setUp(writer, job);
        if (!paintJob(writer, job, progress))
            return QByteArray();
    }
    return buffer.data();
}

namespace {

// A progress window for the pages, shown once painting takes a moment; its
// 中止 stops the painting.
class PageProgress
{
public:
    PageProgress(QWidget *parent, const QString &text) : m_dialog(text, u"中止"_s, 0, 1, parent)
    {
        m_dialog.setObjectName(u"printProgress"_s);
        m_dialog.setWindowTitle(Prompter::Title);
        // The whole program waits: no command writes KF.DAT meanwhile.
        m_dialog.setWindowModality(Qt::ApplicationModal);
        m_dialog.setMinimumDuration(300);
        m_dialog.setAutoClose(false);
        m_dialog.setAutoReset(false);
    }
    ~PageProgress() { m_dialog.close(); }
    PrintProgress callback()
    {
        return [this](int done, int total) {
            m_dialog.setMaximum(total);
            m_dialog.setValue(done);
            return !m_dialog.wasCanceled();
        };
    }
    bool canceled() const { return m_dialog.wasCanceled(); }

private:
    QProgressDialog m_dialog;
};

} // namespace

void exportPdf(QWidget *parent, Prompter &prompter, Disk &disk, const QString &startPath,
               const PrintJob &job)
{
    const Prompter::FileChoice choice = prompter.chooseSaveFile(
        parent, u"PDF に書き出す"_s, startPath, {u"PDF ファイル (*.pdf)"_s});
    if (choice.path.isEmpty())
        return;
    QByteArray bytes;
    {
        PageProgress progress(parent, u"PDF を作っています…"_s);
        bytes = pdfBytes(job, progress.callback());
        if (progress.canceled())
            return; // stopped by the user: nothing is written, nothing to say
    }
    const QFileInfo target(choice.path);
    if (bytes.isEmpty()) {
        prompter.error(parent, u"PDF を作れませんでした。"_s,
                       u"%1 は書き出していません。"_s.arg(QDir::toNativeSeparators(choice.path)));
        return;
    }
    const Result written = writeWholeFile(disk, target.absolutePath() + u'/', target.fileName(),
                                          WholeFileName::Exact, bytes);
    if (!written.ok()) {
        prompter.error(parent, written.errorString(), u"PDF は書き出していません。"_s);
        return;
    }
    prompter.info(parent,
                  u"PDF を %1 に書き出しました。"_s.arg(QDir::toNativeSeparators(choice.path)));
}

void printWithPreview(QWidget *parent, const PrintJob &job)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(job.title);
    printer.setCreator(u"ケルファ"_s);
    setUp(printer, job);
    QPrintPreviewDialog preview(&printer, parent);
    preview.setObjectName(u"printPreview"_s);
    preview.setWindowTitle(u"印刷プレビュー"_s);
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                     [&](QPrinter *device) {
                         PageProgress progress(&preview, u"ページを作っています…"_s);
                         paintJob(*device, job, progress.callback());
                     });
    preview.exec();
}
