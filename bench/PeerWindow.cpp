/*
 * Copies the look of a main window into a file and builds a plain Qt window from that file.
 * describeWindow walks the menus and named controls of a live window and streams their properties;
 * buildPeerWindow reads them back in the same order and makes stock Qt widgets with the same
 * names, geometry, texts and states. The stream carries no field tags, so the writing and reading
 * halves must change together, field for field. Controls are stored as a flat list in which a
 * parent stands before its children, and a child names its parent by its index in that list.
 * Pictures are not carried over: only their sizes are, and the peer draws plain ones.
 */
#include "PeerWindow.h"

#include <QAction>
#include <QComboBox>
#include <QCompleter>
#include <QDataStream>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

namespace {

// First field of the file, compared before any widget is made. Without a new value here, a change
// of the field layout would let an older description be read as if it were a current one.
const char Magic[] = "kelpha-peer-1";

// Stored in the file as a number (Widget is 0, Label 2, RadioButton 7), so the order is part of
// the format: a kind put in the middle shifts those after it.
enum class Kind : qint32 {
    Widget,
    GroupBox,
    Label,
    LineEdit,
    ComboBox,
    PlainTextEdit,
    PushButton,
    RadioButton
};

// The casts also accept subclasses, so a class derived from QLabel is described as a plain label.
Kind kindOf(const QWidget *w)
{
    if (qobject_cast<const QGroupBox *>(w))
        return Kind::GroupBox;
    if (qobject_cast<const QLabel *>(w))
        return Kind::Label;
    if (qobject_cast<const QLineEdit *>(w))
        return Kind::LineEdit;
    if (qobject_cast<const QComboBox *>(w))
        return Kind::ComboBox;
    if (qobject_cast<const QPlainTextEdit *>(w))
        return Kind::PlainTextEdit;
    if (qobject_cast<const QPushButton *>(w))
        return Kind::PushButton;
    if (qobject_cast<const QRadioButton *>(w))
        return Kind::RadioButton;
    // Compared by exact class name, since a cast to QWidget would succeed for every control and
    // hide those the peer cannot make.
    if (!strcmp(w->metaObject()->className(), "QWidget"))
        return Kind::Widget;
    // A control of a kind the peer cannot make would leave the two windows
    // unlike: the description refuses it.
    qFatal("the peer has no control like %s (%s)", w->metaObject()->className(),
           qPrintable(w->objectName()));
}

// The controls the program made and named; the parts a Qt control makes
// of itself (a combo box's line edit, a text box's scroll bars) are made
// again by the peer's own controls.
bool isControl(const QObject *o)
{
    // Unnamed objects and those with Qt's own qt_ prefix are left out; collect does not go into
    // them either, so whatever lies below them is left out too.
    return o->isWidgetType() && !o->objectName().isEmpty()
           && !o->objectName().startsWith(QLatin1String("qt_"));
}

// Lists the controls depth first, each with the index of its parent. A group box holding two
// labels, followed by a button, gives parents -1, 0, 0, -1: the labels point at entry 0, the box.
void collect(QWidget *parent, int parentIndex, QList<std::pair<QWidget *, int>> &out)
{
    for (QObject *o : parent->children()) {
        if (!isControl(o))
            continue;
        auto *w = static_cast<QWidget *>(o);
        // A dialog or other window can be a child by ownership without lying inside its parent.
        if (w->isWindow())
            continue;
        // Appended before the recursion, so that size() - 1 is this control's own index when its
        // children are listed.
        out.append({w, parentIndex});
        collect(w, int(out.size()) - 1, out);
    }
}

// Writes the number of actions, then one record for each; the contents of a submenu follow
// directly after the record of the action that opens it.
void writeMenu(QDataStream &s, const QList<QAction *> &actions)
{
    s << qint32(actions.size());
    for (const QAction *a : actions) {
        s << a->objectName() << a->text() << a->isSeparator() << a->isCheckable() << a->isChecked()
          << a->isEnabled() << a->shortcut() << bool(a->menu());
        if (QMenu *m = a->menu())
            writeMenu(s, m->actions());
    }
}

// The counterpart of writeMenu: hasMenu tells that a nested list comes next in the stream, and it
// must be read before the next action of this level.
void readMenu(QDataStream &s, QWidget *into)
{
    qint32 n = 0;
    s >> n;
    for (qint32 i = 0; i < n; ++i) {
        QString name, text;
        bool separator, checkable, checked, enabled, hasMenu;
        QKeySequence key;
        s >> name >> text >> separator >> checkable >> checked >> enabled >> key >> hasMenu;
        QAction *a = nullptr;
        if (hasMenu) {
            // QMenuBar and QMenu each have their own addMenu and share no base that declares it,
            // so the cast picks which one to call.
            auto *bar = qobject_cast<QMenuBar *>(into);
            QMenu *m = bar ? bar->addMenu(text) : static_cast<QMenu *>(into)->addMenu(text);
            m->setObjectName(name);
            // A submenu is reached through its menu action, which takes the name and the enabled
            // state below like any other action.
            a = m->menuAction();
            readMenu(s, m);
        } else if (separator) {
            a = static_cast<QMenu *>(into)->addSeparator();
        } else {
            a = static_cast<QMenu *>(into)->addAction(text);
            // Checkable comes first, because a checked state has effect only on a checkable
            // action.
            a->setCheckable(checkable);
            a->setChecked(checked);
            a->setShortcut(key);
        }
        a->setObjectName(name);
        a->setEnabled(enabled);
    }
}

// A plain picture of the size, with a transparent edge as the program's
// have: what the peer shows where the program shows its pictures.
QPixmap plainPicture(QSize size)
{
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    // The pixels of a new QImage are uninitialised, so the edge has to be cleared explicitly.
    img.fill(Qt::transparent);
    // For 16 × 16 the inner part runs from 1 to 14 both ways; bottom() and right() are inclusive,
    // hence the <= in the loops. At 2 × 2 nothing is left inside and the picture stays
    // transparent.
    const QRect inner = QRect(QPoint(0, 0), size).adjusted(1, 1, -1, -1);
    for (int y = inner.top(); y <= inner.bottom(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = inner.left(); x <= inner.right(); ++x)
            line[x] = qRgb(128, 96, 64);
    }
    return QPixmap::fromImage(img);
}

} // namespace

// Returns the number of controls described, or -1 if the file cannot be opened or written. A
// window that is no QMainWindow, has no central widget or holds an unknown kind of control ends
// the program instead.
int describeWindow(QWidget *window, const QString &path)
{
    auto *main = qobject_cast<QMainWindow *>(window);
    if (!main || !main->centralWidget())
        qFatal("the peer is described from a main window");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return -1;
    QDataStream s(&f);
    QWidget *client = main->centralWidget();
    const QWidget *focus = window->focusWidget();
    // The focus may rest in an inner part, such as the line edit of a combo box, which the file
    // does not list; the nearest named ancestor stands for it.
    while (focus && !isControl(focus))
        focus = focus->parentWidget();
    s << QByteArray(Magic) << window->windowTitle() << qint32(window->windowFlags())
      << window->font() << window->palette() << window->windowIcon().availableSizes()
      << client->objectName() << client->size() << (focus ? focus->objectName() : QString());
    writeMenu(s, main->menuBar()->actions());

    QList<std::pair<QWidget *, int>> controls;
    // Parent -1 means the central widget itself, whose name and size are already in the header.
    collect(client, -1, controls);
    s << qint32(controls.size());
    for (const auto &[w, parent] : controls) {
        const Kind kind = kindOf(w);
        // Fonts and palettes are written only where the control set its own; the others inherit in
        // the peer as they do here.
        const bool ownFont = w->testAttribute(Qt::WA_SetFont);
        const bool ownPalette = w->testAttribute(Qt::WA_SetPalette);
        // isHidden rather than isVisible: a control in a window not yet shown is not visible,
        // though nobody hid it.
        s << qint32(kind) << qint32(parent) << w->objectName() << w->geometry() << w->isHidden()
          << w->isEnabled() << w->autoFillBackground() << ownFont << ownPalette;
        if (ownFont)
            s << w->font();
        if (ownPalette)
            s << w->palette();
        // The fields particular to a kind close the record; each case must match the one in
        // buildPeerWindow.
        switch (kind) {
        case Kind::Widget: break;
        case Kind::GroupBox: s << static_cast<QGroupBox *>(w)->title(); break;
        case Kind::Label: {
            auto *l = static_cast<QLabel *>(w);
            s << l->text() << qint32(l->alignment()) << qint32(l->frameStyle())
              << qint32(l->lineWidth()) << qint32(l->textFormat());
            break;
        }
        case Kind::LineEdit: {
            auto *e = static_cast<QLineEdit *>(w);
            s << e->text() << qint32(e->alignment()) << qint32(e->cursorPosition());
            break;
        }
        case Kind::ComboBox: {
            auto *c = static_cast<QComboBox *>(w);
            QStringList items;
            for (int i = 0; i < c->count(); ++i)
                items << c->itemText(i);
            // The text is stored beside the index because an editable box can hold text that is
            // none of its items.
            s << items << qint32(c->currentIndex()) << c->currentText()
              << qint32(c->lineEdit() ? c->lineEdit()->cursorPosition() : 0);
            break;
        }
        case Kind::PlainTextEdit: {
            auto *t = static_cast<QPlainTextEdit *>(w);
            s << t->toPlainText() << qint32(t->verticalScrollBarPolicy())
              << qint32(t->horizontalScrollBarPolicy()) << t->tabChangesFocus();
            break;
        }
        case Kind::PushButton: {
            auto *b = static_cast<QPushButton *>(w);
            s << b->text() << !b->icon().isNull() << b->iconSize() << b->autoDefault();
            break;
        }
        case Kind::RadioButton: {
            auto *r = static_cast<QRadioButton *>(w);
            s << r->text() << r->isChecked();
            break;
        }
        }
    }
    // Closing flushes what is still buffered, so the error checked afterwards covers the last
    // bytes as well.
    f.close();
    return f.error() == QFile::NoError ? int(controls.size()) : -1;
}

// Returns a window not yet shown, which has no parent and belongs to the caller, or null if the
// file cannot be opened or does not read as a description. controls may be null, and is set only
// on success.
QWidget *buildPeerWindow(const QString &path, int *controls)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return nullptr;
    QDataStream s(&f);
    QByteArray magic;
    QString title, clientName, focusName;
    qint32 flags = 0;
    QFont font;
    QPalette palette;
    QList<QSize> iconSizes;
    QSize clientSize;
    s >> magic >> title >> flags >> font >> palette >> iconSizes >> clientName >> clientSize
        >> focusName;
    if (magic != Magic)
        return nullptr;

    auto *window = new QMainWindow;
    window->setObjectName(QStringLiteral("Peer"));
    window->setWindowTitle(title);
    QIcon icon;
    for (const QSize &size : iconSizes)
        icon.addPixmap(plainPicture(size));
    window->setWindowIcon(icon);
    window->setFont(font);
    window->setPalette(palette);
    window->menuBar()->setObjectName(QStringLiteral("PeerMenuBar"));
    readMenu(s, window->menuBar());

    auto *client = new QWidget(window);
    client->setObjectName(clientName);
    client->setFixedSize(clientSize);
    window->setCentralWidget(client);

    qint32 n = 0;
    s >> n;
    QList<QWidget *> made;
    QWidget *focus = nullptr;
    // One completer lent to the combo boxes while each gets its line edit,
    // so that Qt makes none of its own: they end with none, as the
    // program's do.
    auto *lent = new QCompleter(window);
    for (qint32 i = 0; i < n; ++i) {
        qint32 kind, parent;
        QString name;
        QRect geometry;
        bool hidden, enabled, autoFill, ownFont, ownPalette;
        s >> kind >> parent >> name >> geometry >> hidden >> enabled >> autoFill >> ownFont
            >> ownPalette;
        // value() gives null for an index outside the list, so a parent that does not come earlier
        // in the file is refused.
        QWidget *into = parent < 0 ? client : made.value(parent);
        if (!into)
            return nullptr;
        // Read here because they precede the kind's own fields in the stream, though they can be
        // applied only once the widget exists.
        QFont ownF;
        QPalette ownP;
        if (ownFont)
            s >> ownF;
        if (ownPalette)
            s >> ownP;
        QWidget *w = nullptr;
        switch (Kind(kind)) {
        case Kind::Widget: w = new QWidget(into); break;
        case Kind::GroupBox: {
            QString t;
            s >> t;
            w = new QGroupBox(t, into);
            break;
        }
        case Kind::Label: {
            QString text;
            qint32 alignment, frameStyle, lineWidth, format;
            s >> text >> alignment >> frameStyle >> lineWidth >> format;
            auto *l = new QLabel(into);
            l->setTextFormat(Qt::TextFormat(format));
            l->setText(text);
            l->setAlignment(Qt::Alignment(alignment));
            l->setFrameStyle(frameStyle);
            l->setLineWidth(lineWidth);
            w = l;
            break;
        }
        case Kind::LineEdit: {
            QString text;
            qint32 alignment, cursor;
            s >> text >> alignment >> cursor;
            auto *e = new QLineEdit(into);
            e->setText(text);
            e->setAlignment(Qt::Alignment(alignment));
            // After setText, which moves the cursor to the end.
            e->setCursorPosition(cursor);
            w = e;
            break;
        }
        case Kind::ComboBox: {
            QStringList items;
            qint32 current, cursor;
            QString text;
            s >> items >> current >> text >> cursor;
            auto *c = new QComboBox(into);
            c->setInsertPolicy(QComboBox::NoInsert);
            c->addItems(items);
            c->setCurrentIndex(current);
            auto *edit = new QLineEdit(c);
            edit->setPalette(c->palette());
            edit->setCompleter(lent);
            c->setLineEdit(edit);
            // Only after setLineEdit, which would make a completer for an edit that has none.
            c->setCompleter(nullptr);
            // The new line edit shows the current item, so the stored text goes in after it, and
            // the cursor after the text.
            c->setEditText(text);
            edit->setCursorPosition(cursor);
            w = c;
            break;
        }
        case Kind::PlainTextEdit: {
            QString text;
            qint32 vertical, horizontal;
            bool tabFocus;
            s >> text >> vertical >> horizontal >> tabFocus;
            auto *t = new QPlainTextEdit(into);
            t->setVerticalScrollBarPolicy(Qt::ScrollBarPolicy(vertical));
            t->setHorizontalScrollBarPolicy(Qt::ScrollBarPolicy(horizontal));
            t->setTabChangesFocus(tabFocus);
            t->setPlainText(text);
            w = t;
            break;
        }
        case Kind::PushButton: {
            QString text;
            bool hasIcon, autoDefault;
            QSize iconSize;
            s >> text >> hasIcon >> iconSize >> autoDefault;
            auto *b = new QPushButton(text, into);
            if (hasIcon) {
                b->setIcon(QIcon(plainPicture(iconSize)));
                b->setIconSize(iconSize);
            }
            b->setAutoDefault(autoDefault);
            w = b;
            break;
        }
        case Kind::RadioButton: {
            QString text;
            bool checked;
            s >> text >> checked;
            auto *r = new QRadioButton(text, into);
            r->setChecked(checked);
            w = r;
            break;
        }
        // A kind number outside the enum: the length of its fields is unknown, so nothing after it
        // could be read.
        default: return nullptr;
        }
        w->setObjectName(name);
        // Relative to the parent, which is why the nesting has to be rebuilt as well as the
        // positions.
        w->setGeometry(geometry);
        if (ownFont)
            w->setFont(ownF);
        if (ownPalette)
            w->setPalette(ownP);
        w->setAutoFillBackground(autoFill);
        if (!enabled)
            w->setEnabled(false);
        if (hidden)
            w->hide();
        if (name == focusName)
            focus = w;
        // Appended in file order, hidden controls included, so that positions here equal the
        // parent indices written by collect.
        made.append(w);
    }
    // The stream keeps its first error and later reads yield empty values, so this one check
    // covers a file cut short at an earlier point.
    if (s.status() != QDataStream::Ok)
        return nullptr;
    // Set before the caller shows the window, since changing the flags hides a window that is on
    // show.
    window->setWindowFlags(Qt::WindowFlags(flags));
    // Together with the fixed client size this makes the window just large enough for client and
    // menu bar, and not resizable.
    window->layout()->setSizeConstraint(QLayout::SetFixedSize);
    if (QScreen *screen = window->screen())
        window->move(screen->availableGeometry().topLeft());
    // The window is not active yet; Qt remembers the widget and gives it the focus on activation.
    if (focus)
        focus->setFocus();
    if (controls)
        *controls = int(made.size());
    return window;
}
