#include "auxiliary/frmVer.h"

#include "auxiliary/UserName.h"
#include "widgets/AppSetup.h"
#include "widgets/Place.h"
#include "widgets/Twips.h"

#include <QCloseEvent>
#include <QFont>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>

namespace {
// Drawn in black, whatever the style's text colour.
template <typename W>
W *inBlack(W *w)
{
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, Qt::black);
    w->setPalette(p);
    return w;
}

// Image1: a strip of turf with the white rail and a horse at full gallop,
// 39 × 12 pixels.
QPixmap turfPicture()
{
    QPixmap pm(px(585), px(180));
    pm.fill(QColor(0x9c, 0xd4, 0xf0));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(QRect(0, 7, pm.width(), pm.height() - 7), QColor(0x2e, 0x8b, 0x3a));
    p.setPen(QPen(Qt::white, 1));
    p.drawLine(0, 6, pm.width(), 6);
    for (int x = 2; x < pm.width(); x += 6)
        p.drawLine(x, 6, x, 8);
    // The horse, facing right: body, neck and head, then four legs.
    QPainterPath horse;
    horse.moveTo(12, 6);
    horse.lineTo(22, 5);
    horse.lineTo(26, 2);
    horse.lineTo(29, 2);
    horse.lineTo(27, 4);
    horse.lineTo(24, 7);
    horse.lineTo(13, 8);
    horse.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x5a, 0x32, 0x14));
    p.drawPath(horse);
    p.setPen(QPen(QColor(0x5a, 0x32, 0x14), 1.2));
    p.drawLine(QPointF(14, 7.5), QPointF(10, 10));
    p.drawLine(QPointF(15, 7.5), QPointF(13, 11));
    p.drawLine(QPointF(22, 7), QPointF(26, 10));
    p.drawLine(QPointF(21, 7.5), QPointF(22, 11));
    p.setPen(QPen(QColor(0x5a, 0x32, 0x14), 1));
    p.drawLine(QPointF(12, 6), QPointF(9, 5));
    // The jockey's cap.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xe0, 0x20, 0x20));
    p.drawEllipse(QPointF(20, 3.5), 1.6, 1.6);
    return pm;
}
} // namespace

frmVer::frmVer(const QIcon &icon, QWidget *parent, std::function<QString()> userName)
    // No control box: a title bar with neither close nor maximise button.
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("frmVer"));
    setAttribute(Qt::WA_DeleteOnClose);
    // The title bar shows nothing. An empty title would not do: Qt then
    // gives the window system the program's name ("kelpha") to show.
    setWindowTitle(QStringLiteral(" "));
    setFixedSize(px(4680), px(2010));

    // Sized to its 32 × 32 picture inside a sunken border of two pixels.
    Picture1 =
        place<QLabel>(this, QStringLiteral("Picture1"), QRect(px(360), px(120), 32 + 4, 32 + 4));
    Picture1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Picture1->setLineWidth(2);
    Picture1->setAlignment(Qt::AlignCenter);
    Picture1->setPixmap(icon.pixmap(32, 32));

    // The labels take the size of their text; a login name is data, shown
    // as the characters it holds.
    Label1 = autoSizeLabel(this, QStringLiteral("Label1"), 1320, 150);
    // Character set 128 (Shift-JIS) has no counterpart in Qt; the face
    // itself covers Japanese.
    Label1->setFont(designFont(PGothicVerticalFamily, 14.25, true));
    setLabelText(Label1, QStringLiteral("★Kelpha★"));

    Label2 = inBlack(autoSizeLabel(this, QStringLiteral("Label2"), 1920, 480,
                                   QStringLiteral("ケルファ　　Ver." KELPHA_VERSION)));

    // A one-pixel rule from 120, 720 to 4560, 720, both ends included.
    Line1 = inBlack(place<QFrame>(this, QStringLiteral("Line1"),
                                  QRect(px(120), px(720), px(4560) - px(120) + 1, 1)));
    Line1->setFrameStyle(QFrame::HLine | QFrame::Plain);
    Line1->setLineWidth(1);

    const QString name = userName ? userName() : UserName::loginName();
    Label8 = autoSizeLabel(this, QStringLiteral("Label8"), 240, 840,
                           QStringLiteral("Username：") + name);
    Label5 = inBlack(autoSizeLabel(this, QStringLiteral("Label5"), 360, 1080,
                                   QStringLiteral("ご意見・ご要望・不具合のご報告は下記まで")));
    Label6 = inBlack(autoSizeLabel(this, QStringLiteral("Label6"), 360, 1320,
                                   QStringLiteral("E-Mail：support@kelpha.example")));
    Label4 = inBlack(autoSizeLabel(this, QStringLiteral("Label4"), 240, 1680,
                                   QStringLiteral("http://kelpha.example/")));

    Image1 = place<QLabel>(this, QStringLiteral("Image1"), 2760, 1680, 585, 180);
    Image1->setPixmap(turfPicture());

    Command1 =
        button(this, QStringLiteral("Command1"), QStringLiteral("OK"), 3480, 1680, 1095, 255);
    Command1->setDefault(true);

    connect(Command1, &QPushButton::clicked, this, &frmVer::Command1_Click);
}

void frmVer::reject()
{
    // A keyboard user puts the box away with Escape as with any other; it
    // has no cancel, so Escape is its OK.
    Command1_Click();
}

void frmVer::closeEvent(QCloseEvent *event)
{
    // The window manager's close (no close button, but Alt+F4 still asks) is
    // refused. A close from the program itself, by OK or when the
    // program ends, goes through.
    if (event->spontaneous())
        event->ignore();
    else
        event->accept();
}

void frmVer::Command1_Click()
{
    close();
    emit closedByOk();
}
