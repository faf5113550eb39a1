// The button pictures and the icon that the build drew: the same pixels as
// the curves give now, at every size a window asks for at the usual screen
// scales, normal and disabled; and every size asked for at start-up is one
// the build made, so that the program draws nothing then.

#include "widgets/PictureDrawing.h"
#include "widgets/Pictures.h"

#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QTest>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(Drawing)

namespace {

const qreal scales[] = {1.0, 1.25, 1.5, 1.75, 2.0};

QIcon iconOf(Drawing drawing)
{
    return drawing == Drawing::Icon ? kelphaIcon() : buttonPicture(ButtonPicture(int(drawing)));
}

// Empty when the two images are alike; else where they first differ.
QString difference(const QImage &got, const QImage &drawn)
{
    if (got.size() != drawn.size())
        return u"size %1x%2, drawn %3x%4"_s.arg(got.width())
            .arg(got.height())
            .arg(drawn.width())
            .arg(drawn.height());
    const QImage a = got.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage b = drawn.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y))
                return u"pixel (%1, %2) is %3, drawn %4"_s.arg(x)
                    .arg(y)
                    .arg(a.pixel(x, y), 8, 16, QChar(u'0'))
                    .arg(b.pixel(x, y), 8, 16, QChar(u'0'));
        }
    }
    return QString();
}

} // namespace

class TestPictures : public QObject
{
    Q_OBJECT

private slots:
    void builtPicturesAreTheDrawnOnes_data();
    void builtPicturesAreTheDrawnOnes();
    void sizesAskedForAtStartUpAreBuilt();
};

void TestPictures::builtPicturesAreTheDrawnOnes_data()
{
    QTest::addColumn<Drawing>("drawing");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<qreal>("scale");
    QTest::addColumn<bool>("built");
    const char *const names[] = {"jump back", "previous", "next", "jump forward",
                                 "new card",  "save",     "icon"};
    for (Drawing d : AllDrawings) {
        const char *name = names[int(d)];
        // A button at its icon size on each screen scale; the icon at every
        // size it is offered at and at the about box's 32 x 32 on each scale.
        const QList<QSize> sizes =
            d == Drawing::Icon ? iconOf(d).availableSizes() : QList<QSize>{designSize(d)};
        for (const QSize &size : sizes)
            QTest::addRow("%s %dx%d", name, size.width(), size.height())
                << d << size << 1.0 << true;
        for (qreal scale : scales) {
            const QSize size = d == Drawing::Icon ? QSize(32, 32) : designSize(d);
            QTest::addRow("%s %dx%d at %g", name, size.width(), size.height(), scale)
                << d << size << scale << true;
        }
        // Sizes the build did not make are drawn as they are asked for: the
        // same pixels still, and no picture scaled from another size.
        QTest::addRow("%s at 300 %%, not built", name) << d << designSize(d) << 3.0 << false;
        QTest::addRow("%s at 100x60, not built", name) << d << QSize(100, 60) << 1.0 << false;
    }
}

void TestPictures::builtPicturesAreTheDrawnOnes()
{
    QFETCH(Drawing, drawing);
    QFETCH(QSize, size);
    QFETCH(qreal, scale);
    QFETCH(bool, built);
    // QIcon asks its engine for the size times the scale, rounded as QSize
    // rounds it.
    const QSize device = size * scale;
    const QImage drawn = drawPicture(drawing, device);
    QCOMPARE(drawn.size(), device);
    const QImage carried = builtPicture(drawing, device);
    QCOMPARE(!carried.isNull(), built);
    if (built)
        QVERIFY2(difference(carried, drawn).isEmpty(), qPrintable(difference(carried, drawn)));

    const QIcon icon = iconOf(drawing);

    const QPixmap normal = icon.pixmap(size, scale);
    QCOMPARE(normal.size(), device);
    QVERIFY2(difference(normal.toImage(), drawn).isEmpty(),
             qPrintable(difference(normal.toImage(), drawn)));
    const QPixmap disabled = icon.pixmap(size, scale, QIcon::Disabled);
    QVERIFY2(difference(disabled.toImage(), greyedOut(drawn)).isEmpty(),
             qPrintable(difference(disabled.toImage(), greyedOut(drawn))));
    // Greyed, it is another picture; and asked for again, the same one.
    QVERIFY(!difference(disabled.toImage(), drawn).isEmpty());
    QVERIFY(difference(icon.pixmap(size, scale).toImage(), drawn).isEmpty());
    // A picture, not an empty image: a good part of the room it fits in
    // is ink.
    const QSize fit = designSize(drawing).scaled(device, Qt::KeepAspectRatio);
    int inked = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x)
            inked += qAlpha(drawn.pixel(x, y)) > 0;
    }
    QVERIFY2(inked > fit.width() * fit.height() / 10, qPrintable(QString::number(inked)));
}

void TestPictures::sizesAskedForAtStartUpAreBuilt()
{
    // The buttons at their icon size on a screen of scale 1, and the window
    // icon at every size it is offered at, which X11 asks for all at once.
    for (int i = 0; i <= int(ButtonPicture::Save); ++i) {
        const QSize size = buttonPicture(ButtonPicture(i)).availableSizes().value(0);
        QCOMPARE(size, buttonPictureSize(ButtonPicture(i)));
        QVERIFY2(!builtPicture(Drawing(i), size).isNull(), qPrintable(QString::number(i)));
    }
    const QList<QSize> iconSizes = kelphaIcon().availableSizes();
    QVERIFY(iconSizes.contains(QSize(16, 16)) && iconSizes.contains(QSize(256, 256)));
    for (const QSize &size : iconSizes)
        QVERIFY2(!builtPicture(Drawing::Icon, size).isNull(),
                 qPrintable(QString::number(size.width())));
    // The sizes built are those the build says it makes, each of one picture.
    for (Drawing d : AllDrawings) {
        for (const QSize &size : builtSizes(d))
            QCOMPARE(builtPicture(d, size).size(), size);
    }
}

QTEST_MAIN(TestPictures)
#include "tst_pictures.moc"
