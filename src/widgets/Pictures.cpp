#include "widgets/Pictures.h"

#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <functional>

namespace {

using Draw = std::function<void(QPainter &)>;

// An icon drawn by `draw` in a coordinate system of `design` pixels, scaled
// to whatever rectangle it is painted into (aspect ratio kept, centred).
class PaintedIconEngine : public QIconEngine
{
public:
    PaintedIconEngine(Draw draw, QSize design, QList<QSize> sizes)
        : m_draw(std::move(draw)), m_design(design), m_sizes(std::move(sizes))
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        if (mode == QIcon::Disabled) {
            // Greying needs the pixels: draw at the painter's resolution first.
            const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
            painter->drawImage(rect, render(rect.size(), dpr, mode));
            return;
        }
        drawInto(*painter, rect);
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        return m_design.scaled(size, Qt::KeepAspectRatio);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    // Qt asks with `size` already in device pixels (the icon's size times
    // `scale`).
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        QImage img = render(size, 1.0, mode);
        img.setDevicePixelRatio(scale);
        return QPixmap::fromImage(img);
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return m_sizes; }
    QIconEngine *clone() const override { return new PaintedIconEngine(*this); }
    QString key() const override { return QStringLiteral("KelphaPainted"); }

private:
    void drawInto(QPainter &p, const QRect &rect) const
    {
        const QSizeF fit = QSizeF(m_design).scaled(QSizeF(rect.size()), Qt::KeepAspectRatio);
        const qreal scale = fit.width() / m_design.width();
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(rect.x() + (rect.width() - fit.width()) / 2,
                    rect.y() + (rect.height() - fit.height()) / 2);
        p.scale(scale, scale);
        m_draw(p);
        p.restore();
    }

    // `size` in device-independent pixels, drawn at `dpr` device pixels each.
    QImage render(const QSize &size, qreal dpr, QIcon::Mode mode) const
    {
        const QSize device = (QSizeF(size) * dpr).toSize();
        QImage img(device, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        {
            QPainter p(&img);
            drawInto(p, QRect(QPoint(0, 0), device));
        }
        if (mode == QIcon::Disabled)
            greyOut(img);
        img.setDevicePixelRatio(dpr);
        return img;
    }

    static void greyOut(QImage &img)
    {
        for (int y = 0; y < img.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x) {
                const QRgb c = qUnpremultiply(line[x]);
                const int grey = 96 + qGray(c) / 2;
                line[x] = qPremultiply(qRgba(grey, grey, grey, qAlpha(c) / 2));
            }
        }
    }

    Draw m_draw;
    QSize m_design;
    QList<QSize> m_sizes;
};

QIcon paintedIcon(Draw draw, QSize design, QList<QSize> sizes = {})
{
    if (sizes.isEmpty())
        sizes = {design};
    return QIcon(new PaintedIconEngine(std::move(draw), design, std::move(sizes)));
}

const QColor ink(0, 0, 0);
const QColor yellow(255, 255, 0);

// Triangles on a 32 x 32 grid, pointing left; `mirror` turns them right.
void triangle(QPainter &p, bool filled, bool mirror)
{
    if (mirror) {
        p.translate(32, 0);
        p.scale(-1, 1);
    }
    QPolygonF shape;
    if (filled) {
        shape << QPointF(5, 16) << QPointF(26, 4) << QPointF(26, 28);
        p.setPen(QPen(ink, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(yellow);
    } else {
        shape << QPointF(8, 16) << QPointF(24, 6.5) << QPointF(24, 25.5);
        p.setPen(QPen(ink, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
    }
    p.drawPolygon(shape);
}

// A sheet of paper on a 25 x 25 grid, its top right corner folded over.
void blankSheet(QPainter &p)
{
    p.setPen(QPen(ink, 1.0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(Qt::white);
    QPolygonF sheet;
    sheet << QPointF(5.5, 2.5) << QPointF(15, 2.5) << QPointF(19.5, 7) << QPointF(19.5, 22.5)
          << QPointF(5.5, 22.5);
    p.drawPolygon(sheet);
    QPolygonF fold;
    fold << QPointF(15, 2.5) << QPointF(15, 7) << QPointF(19.5, 7);
    p.setBrush(QColor(192, 192, 192));
    p.drawPolygon(fold);
}

// An open notebook with a pen lying across its right page, on a 42 x 29 grid.
void notebookAndPen(QPainter &p)
{
    const QColor cover(40, 70, 140);
    const QColor rule(110, 140, 210);

    // The cover shows below and beside the pages.
    QPainterPath back;
    back.moveTo(21, 11);
    back.lineTo(1.5, 9);
    back.lineTo(1.5, 27.5);
    back.lineTo(21, 28);
    back.lineTo(40.5, 27.5);
    back.lineTo(40.5, 9);
    back.closeSubpath();
    p.setPen(QPen(ink, 0.8));
    p.setBrush(cover);
    p.drawPath(back);

    QPainterPath left;
    left.moveTo(21, 9);
    left.cubicTo(15, 6, 8, 6, 3, 8);
    left.lineTo(3, 25);
    left.cubicTo(8, 23, 15, 23.5, 21, 26.5);
    left.closeSubpath();
    QPainterPath right;
    right.moveTo(21, 9);
    right.cubicTo(27, 6, 34, 6, 39, 8);
    right.lineTo(39, 25);
    right.cubicTo(34, 23, 27, 23.5, 21, 26.5);
    right.closeSubpath();
    p.setBrush(Qt::white);
    p.drawPath(left);
    p.drawPath(right);

    p.setPen(QPen(rule, 0.8));
    for (qreal y = 12; y <= 22; y += 3.3) {
        p.drawLine(QPointF(6, y), QPointF(18.5, y + 1));
        p.drawLine(QPointF(23.5, y + 1), QPointF(36, y));
    }

    // The pen, from its point on the right page up to the top right corner.
    p.save();
    p.translate(26, 20);
    p.rotate(-52);
    p.setPen(QPen(ink, 0.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPolygonF tip;
    tip << QPointF(0, 0) << QPointF(5, -2) << QPointF(5, 2);
    p.setBrush(QColor(235, 215, 160));
    p.drawPolygon(tip);
    p.setBrush(ink);
    p.drawEllipse(QPointF(0.6, 0), 0.7, 0.7);
    p.setBrush(QColor(200, 30, 30));
    p.drawRect(QRectF(5, -2, 15, 4));
    p.setBrush(QColor(170, 170, 170));
    p.drawRect(QRectF(20, -2, 2.5, 4));
    p.restore();
}

// The program's icon on a 32 x 32 grid: a record card with a horse's head.
void horseCard(QPainter &p)
{
    const QColor brown(110, 62, 25);

    p.setPen(QPen(QColor(90, 60, 30), 1.0));
    p.setBrush(QColor(252, 242, 214));
    p.drawRoundedRect(QRectF(1.5, 3.5, 29, 25), 3, 3);
    p.setPen(QPen(QColor(60, 110, 60), 1.6));
    p.drawLine(QPointF(2.5, 7), QPointF(29.5, 7));

    // The head faces left: two ears, the face sloping down to the muzzle,
    // the jaw and the front of the neck.
    QPainterPath head;
    head.moveTo(23.5, 27);
    head.cubicTo(23.5, 20, 22.5, 14, 19.5, 10.5);
    head.lineTo(19.8, 5.8);
    head.lineTo(17.6, 9.0);
    head.lineTo(16.4, 5.4);
    head.lineTo(15.0, 9.4);
    head.cubicTo(12.5, 10.5, 9.5, 14, 7.5, 17.5);
    head.cubicTo(6.3, 19.5, 6.2, 21.3, 7.6, 22.0);
    head.cubicTo(9.0, 22.7, 10.6, 22.0, 11.8, 21.0);
    head.cubicTo(13.5, 19.8, 15.0, 19.6, 15.8, 20.6);
    head.cubicTo(15.3, 23.0, 14.3, 25.2, 13.0, 27);
    head.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(brown);
    p.drawPath(head);

    // The mane along the back of the neck, the eye and a nostril.
    QPainterPath mane;
    mane.moveTo(19.5, 10.5);
    mane.cubicTo(22.8, 13.5, 24.6, 19, 24.9, 27);
    mane.lineTo(23.5, 27);
    mane.cubicTo(23.5, 20, 22.5, 14, 19.5, 10.5);
    p.setBrush(QColor(55, 30, 10));
    p.drawPath(mane);
    p.drawEllipse(QPointF(8.4, 19.7), 0.6, 0.6);
    p.setBrush(QColor(252, 242, 214));
    p.drawEllipse(QPointF(14.4, 13.4), 0.9, 0.9);

    // Lines of writing on the card.
    p.setPen(QPen(QColor(90, 60, 30), 1.2, Qt::SolidLine, Qt::RoundCap));
    for (qreal y : {12.0, 16.0, 20.0, 24.0})
        p.drawLine(QPointF(26.5, y), QPointF(28.5, y));
}

} // namespace

QSize buttonPictureSize(ButtonPicture picture)
{
    switch (picture) {
    case ButtonPicture::NewCard: return QSize(25, 25);
    case ButtonPicture::Save: return QSize(42, 29);
    default: return QSize(32, 32);
    }
}

QIcon buttonPicture(ButtonPicture picture)
{
    const QSize size = buttonPictureSize(picture);
    switch (picture) {
    case ButtonPicture::JumpBack:
        return paintedIcon([](QPainter &p) { triangle(p, true, false); }, size);
    case ButtonPicture::Previous:
        return paintedIcon([](QPainter &p) { triangle(p, false, false); }, size);
    case ButtonPicture::Next:
        return paintedIcon([](QPainter &p) { triangle(p, false, true); }, size);
    case ButtonPicture::JumpForward:
        return paintedIcon([](QPainter &p) { triangle(p, true, true); }, size);
    case ButtonPicture::NewCard: return paintedIcon(blankSheet, size);
    case ButtonPicture::Save: return paintedIcon(notebookAndPen, size);
    }
    return QIcon();
}

QIcon kelphaIcon()
{
    return paintedIcon(horseCard, QSize(32, 32),
                       {QSize(16, 16), QSize(24, 24), QSize(32, 32), QSize(48, 48), QSize(64, 64),
                        QSize(128, 128), QSize(256, 256)});
}
