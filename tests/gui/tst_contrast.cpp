// The main window's text must stay readable whatever the desktop's colours:
// the window forces its grey, so it forces the black text that goes with it,
// and the KF mark's white box its black. Measured on the drawn window, under
// a light and a dark palette, against the 4.5:1 that text needs.

#include "common/Fixtures.h"
#include "common/WindowHarness.h"
#include "widgets/AppSetup.h"

#include <QApplication>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Relative luminance of an sRGB colour, 0 (black) to 1 (white).
double luminance(QRgb rgb)
{
    auto channel = [](int c) {
        const double v = c / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb))
           + 0.0722 * channel(qBlue(rgb));
}

double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// What the text in `area` of `image` reaches: its background is the colour
// most of the area has, its text the pixel that stands out most from it
// (the middle of a stroke, where anti-aliasing leaves the text's own
// colour). `inked` counts the pixels that stand out at 3:1 at least, so
// that an area with no text showing cannot pass.
struct Measure
{
    double ratio = 1;
    int inked = 0;
};

Measure measure(const QImage &image, const QRect &area)
{
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y) & 0xFFFFFF];
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    }
    Measure m;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double c = contrast(background, it.key());
        m.ratio = std::max(m.ratio, c);
        if (c >= 3)
            m.inked += it.value();
    }
    return m;
}

QPalette darkPalette()
{
    // As a dark desktop theme gives it (qt6ct's darker, Adwaita dark):
    // light text on dark surfaces.
    QPalette p;
    p.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
    p.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    p.setColor(QPalette::Base, QColor(0x24, 0x24, 0x24));
    p.setColor(QPalette::AlternateBase, QColor(0x30, 0x30, 0x30));
    p.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
    p.setColor(QPalette::Button, QColor(0x40, 0x40, 0x40));
    p.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
    p.setColor(QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    p.setColor(QPalette::Disabled, QPalette::Base, QColor(0x30, 0x30, 0x30));
    return p;
}

} // namespace

class TestContrast : public QObject, protected WindowHarness
{
    Q_OBJECT

private slots:
    void initTestCase() { registerFontSubstitutions(); }
    void init() { setUpWindowTest(); }
    void cleanup()
    {
        tearDownWindowTest();
        QApplication::setPalette(QApplication::style()->standardPalette());
    }

    void textReadsOnTheWindow_data();
    void textReadsOnTheWindow();
};

void TestContrast::textReadsOnTheWindow_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("foal");
    QTest::newRow("light palette, registered-horse view") << false << false;
    QTest::newRow("dark palette, registered-horse view") << true << false;
    QTest::newRow("light palette, foal view") << false << true;
    QTest::newRow("dark palette, foal view") << true << true;
}

void TestContrast::textReadsOnTheWindow()
{
    QFETCH(bool, dark);
    QFETCH(bool, foal);
    QApplication::setPalette(dark ? darkPalette() : QApplication::style()->standardPalette());
    QVERIFY(start({fullCard(), card(u"Bering"_s)}));
    if (foal)
        click(u"Command7"_s);
    // Drawn at twice the size, as on a HiDPI screen: a thin stroke (the "/"
    // between the race record's boxes) then has pixels of its full colour.
    constexpr int scale = 2;
    QImage image(m_w->size() * scale, QImage::Format_RGB32);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::magenta);
    m_w->render(&image);
    // For a human to look at: the window in this palette.
    image.save(picturePath(KELPHA_BUILD_DIR, u"contrast-%1-%2.png"_s.arg(dark ? "dark" : "light",
                                                                         foal ? "foal" : "card")));
    auto areaOf = [&](QWidget *w, const QRect &inner) {
        const QRect r(w->mapTo(m_w, inner.topLeft()) * scale, inner.size() * scale);
        return r.intersected(QRect(QPoint(), image.size()));
    };

    QStringList faults;
    int measured = 0;
    auto check = [&](QWidget *w, const QRect &area) {
        const Measure m = measure(image, area);
        ++measured;
        if (m.ratio < 4.5 || m.inked < 4)
            faults << u"%1 %2:1 (%3 px of text)"_s.arg(w->objectName())
                          .arg(m.ratio, 0, 'f', 2)
                          .arg(m.inked);
    };
    for (QLabel *l : m_w->findChildren<QLabel *>()) {
        if (l->isVisible() && !l->text().trimmed().isEmpty() && l->pixmap().isNull())
            check(l, areaOf(l, l->contentsRect()));
    }
    for (QRadioButton *o : m_w->findChildren<QRadioButton *>()) {
        if (!o->isVisible())
            continue;
        QStyleOptionButton option;
        option.initFrom(o);
        check(o, areaOf(o, o->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, o)));
    }
    // The menu bar's titles, on the same grey.
    for (QAction *a : m_w->menuBar()->actions()) {
        const QRect r = m_w->menuBar()->actionGeometry(a);
        check(m_w->menuBar(), areaOf(m_w->menuBar(), r.adjusted(2, 2, -2, -2)));
    }
    // The KF mark, in its white box.
    auto *mark = find<QLineEdit>(u"Text24"_s);
    if (mark->isVisible())
        check(mark, areaOf(mark, mark->rect().adjusted(3, 3, -3, -3)));
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u"; "_s)));
    // The captions, the dates, the counter, the menus and the mark, or the
    // options.
    QVERIFY2(measured >= 25, qPrintable(QString::number(measured)));
}

QTEST_MAIN(TestContrast)
#include "tst_contrast.moc"
