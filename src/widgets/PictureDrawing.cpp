#include "widgets/PictureDrawing.h"

#include <QPainter>
#include <QPainterPath>

namespace {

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

QSize designSize(Drawing drawing)
{
    switch (drawing) {
    case Drawing::NewCard: return QSize(25, 25);
    case Drawing::Save: return QSize(42, 29);
    default: return QSize(32, 32);
    }
}

QImage drawPicture(Drawing drawing, QSize device)
{
    QImage img(device, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    const QSize design = designSize(drawing);
    const QSizeF fit = QSizeF(design).scaled(QSizeF(device), Qt::KeepAspectRatio);
    const qreal scale = fit.width() / design.width();
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate((device.width() - fit.width()) / 2, (device.height() - fit.height()) / 2);
    p.scale(scale, scale);
    switch (drawing) {
    case Drawing::JumpBack: triangle(p, true, false); break;
    case Drawing::Previous: triangle(p, false, false); break;
    case Drawing::Next: triangle(p, false, true); break;
    case Drawing::JumpForward: triangle(p, true, true); break;
    case Drawing::NewCard: blankSheet(p); break;
    case Drawing::Save: notebookAndPen(p); break;
    case Drawing::Icon: horseCard(p); break;
    }
    p.end();
    return img;
}

QImage greyedOut(QImage img)
{
    img = std::move(img).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < img.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = qUnpremultiply(line[x]);
            const int grey = 96 + qGray(c) / 2;
            line[x] = qPremultiply(qRgba(grey, grey, grey, qAlpha(c) / 2));
        }
    }
    return img;
}

QList<QSize> builtSizes(Drawing drawing)
{
    if (drawing == Drawing::Icon) {
        // The icon theme's and the window system's sizes, and the about
        // box's 32 x 32 and the small window icon's 16 x 16 at each scale.
        QList<QSize> sizes;
        for (int n : {16, 20, 24, 28, 32, 40, 48, 56, 64, 128, 256})
            sizes.append(QSize(n, n));
        return sizes;
    }
    // A button asks for its icon size times the screen's scale, each side
    // rounded as QSize rounds it.
    QList<QSize> sizes;
    for (qreal scale : {1.0, 1.25, 1.5, 1.75, 2.0})
        sizes.append(designSize(drawing) * scale);
    return sizes;
}
