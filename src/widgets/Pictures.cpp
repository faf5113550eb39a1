#include "widgets/Pictures.h"

#include "widgets/PictureDrawing.h"

#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <map>
#include <tuple>
#include <utility>

namespace {

// The pictures the build drew (make_pictures): the pixels of one picture
// at one size in device pixels, row by row, premultiplied ARGB.
struct BuiltPicture
{
    int drawing;
    int width;
    int height;
    const quint32 *pixels;
};
#include "BuiltPictures.inc"

QImage builtImage(Drawing drawing, QSize device)
{
    for (const BuiltPicture &b : builtPictures) {
        if (b.drawing == int(drawing) && QSize(b.width, b.height) == device)
            return QImage(reinterpret_cast<const uchar *>(b.pixels), b.width, b.height, b.width * 4,
                          QImage::Format_ARGB32_Premultiplied);
    }
    return QImage();
}

// The picture at `device` pixels: the one the build drew when it made that
// size, else drawn from its curves now. The two have the same pixels.
QImage pictureImage(Drawing drawing, QSize device)
{
    QImage img = builtImage(drawing, device);
    return img.size() == device ? img : drawPicture(drawing, device);
}

// A picture as an icon, at whatever size and device pixel ratio it is asked
// for: crisp on a high-DPI screen, never scaled from another size. Each
// size is made once for the icon and kept.
class PictureEngine : public QIconEngine
{
public:
    PictureEngine(Drawing drawing, QList<QSize> sizes)
        : m_drawing(drawing), m_sizes(std::move(sizes))
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QSize fit = actualSize(rect.size(), mode, QIcon::Off);
        QImage img = image((QSizeF(fit) * dpr).toSize(), mode);
        img.setDevicePixelRatio(dpr);
        const QRect target(rect.x() + (rect.width() - fit.width()) / 2,
                           rect.y() + (rect.height() - fit.height()) / 2, fit.width(),
                           fit.height());
        painter->drawImage(target, img);
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        return designSize(m_drawing).scaled(size, Qt::KeepAspectRatio);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    // Qt asks with `size` already in device pixels (the icon's size times
    // `scale`).
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        QPixmap &kept = m_kept[{size.width(), size.height(), mode == QIcon::Disabled}];
        if (kept.isNull())
            kept = QPixmap::fromImage(image(size, mode));
        QPixmap out = kept;
        out.setDevicePixelRatio(scale);
        return out;
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return m_sizes; }
    QIconEngine *clone() const override { return new PictureEngine(*this); }
    QString key() const override { return QStringLiteral("KelphaPicture"); }

private:
    QImage image(QSize device, QIcon::Mode mode) const
    {
        QImage img = pictureImage(m_drawing, device);
        return mode == QIcon::Disabled ? greyedOut(std::move(img)) : img;
    }

    Drawing m_drawing;
    QList<QSize> m_sizes;
    std::map<std::tuple<int, int, bool>, QPixmap> m_kept;
};

} // namespace

static_assert(int(ButtonPicture::JumpBack) == int(Drawing::JumpBack)
                  && int(ButtonPicture::Save) == int(Drawing::Save),
              "a button's picture is the drawing of the same number");

QSize buttonPictureSize(ButtonPicture picture)
{
    return designSize(Drawing(int(picture)));
}

QIcon buttonPicture(ButtonPicture picture)
{
    return QIcon(new PictureEngine(Drawing(int(picture)), {buttonPictureSize(picture)}));
}

QIcon kelphaIcon()
{
    return QIcon(new PictureEngine(Drawing::Icon,
                                   {QSize(16, 16), QSize(24, 24), QSize(32, 32), QSize(48, 48),
                                    QSize(64, 64), QSize(128, 128), QSize(256, 256)}));
}

QImage builtPicture(Drawing drawing, QSize device)
{
    return builtImage(drawing, device);
}
