#include "mainwin/Form1.h"

#include "mainwin/FieldFit.h"
#include "mainwin/ImeOffLineEdit.h"
#include "records/Suggestions.h"
#include "widgets/AppSetup.h"
#include "widgets/Modeless.h"
#include "widgets/Pictures.h"
#include "widgets/Place.h"
#include "widgets/Prompter.h"
#include "widgets/Twips.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QWindow>

#include <algorithm>
#include <tuple>

using namespace Qt::StringLiterals;

namespace {

const QColor windowGrey(192, 192, 192);
const QColor captionGrey(224, 224, 224);

void giveBorder(QLabel *l)
{
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    l->setLineWidth(1);
}

void fillBackground(QWidget *w, const QColor &colour)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, colour);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}

// Every combo box is an editable drop-down: the user picks an entry or types
// any text. Typing never adds to the list, and nothing completes the text
// behind the user's back.
//
// setEditable(true) would build the drop-down list at once and give the box
// a completer only to have it taken away again, and entries added to an
// editable box put the first one in its line edit on the way (laid out in
// the window's faces) before the box is emptied again: a third of the
// window's making. So the entries go into the box first, before it has a
// line edit, and the line edit is given to it directly: the box is just as
// editable, and Qt builds the list when it is first needed (opened, or
// asked for). The line edit lends a completer of the window's while it is
// handed over, so that Qt makes none of its own; it is taken back at once.
// A number box's line edit has the input method off and takes full-width
// digits as half-width ones (see numberBox).
enum class Entry { Text, Number };

QComboBox *combo(QWidget *parent, const QString &name, int left, int top, int width, int height,
                 const QStringList &entries, Entry entry = Entry::Text)
{
    auto *c = place<QComboBox>(parent, name, left, top, width, height);
    c->setInsertPolicy(QComboBox::NoInsert);
    c->addItems(entries);
    c->setCurrentIndex(-1);
    QWidget *window = parent->window();
    auto *lent = window->findChild<QCompleter *>(u"LentCompleter"_s, Qt::FindDirectChildrenOnly);
    if (!lent) {
        lent = new QCompleter(window);
        lent->setObjectName(u"LentCompleter"_s);
    }
    QLineEdit *edit = entry == Entry::Number ? new ImeOffLineEdit(c) : new QLineEdit(c);
    if (entry == Entry::Number)
        FieldFit::takeHalfWidthDigits(edit);
    edit->setPalette(c->palette()); // as setEditable does
    edit->setCompleter(lent);
    c->setLineEdit(edit);
    c->setCompleter(nullptr);
    return c;
}

// A box of a field that holds a number (a weight, a price, a count): the
// input method is switched off in it, as in the mail and URL boxes, so that
// digits come in as typed, one byte each; full-width ones that arrive all
// the same go in half-width.
ImeOffLineEdit *numberBox(QWidget *parent, const QString &name, int left, int top, int width,
                          int height)
{
    auto *box = place<ImeOffLineEdit>(parent, name, left, top, width, height);
    FieldFit::takeHalfWidthDigits(box);
    return box;
}

QMenu *menu(QMenuBar *bar, const QString &name, const QString &caption)
{
    QMenu *m = bar->addMenu(caption);
    m->setObjectName(name);
    m->menuAction()->setObjectName(name);
    return m;
}

QAction *command(QMenu *m, const QString &name, const QString &caption)
{
    QAction *a = m->addAction(caption);
    a->setObjectName(name);
    return a;
}

void separator(QMenu *m, const QString &name)
{
    m->addSeparator()->setObjectName(name);
}

void setBoxText(QWidget *box, const QString &text)
{
    // The text keeps its padding; the cursor goes to the start so that a
    // box narrower than its padded text shows the beginning, not the spaces.
    if (auto *e = qobject_cast<QLineEdit *>(box)) {
        e->setText(text);
        e->setCursorPosition(0);
    } else if (auto *c = qobject_cast<QComboBox *>(box)) {
        // The list opens at the entry the field holds; the entries carry no
        // padding, the field does.
        c->setCurrentIndex(c->findText(text.left(FieldFit::textEnd(text)),
                                       Qt::MatchExactly | Qt::MatchCaseSensitive));
        c->setEditText(text);
        c->lineEdit()->setCursorPosition(0);
    } else if (auto *t = qobject_cast<QPlainTextEdit *>(box))
        t->setPlainText(text); // breaks lines at CR LF, CR and LF alike
    else
        qobject_cast<QLabel *>(box)->setText(text);
}

bool isDate(Field f)
{
    return f == Field::RegDate || f == Field::ModDate;
}

// What the start-up says after a reason it cannot go on.
const QString programEnds = u"ケルファを終了します。"_s;

} // namespace

QString Form1::shownText(const QWidget *box)
{
    if (auto *e = qobject_cast<const QLineEdit *>(box))
        return e->text();
    if (auto *c = qobject_cast<const QComboBox *>(box))
        return c->currentText();
    if (auto *t = qobject_cast<const QPlainTextEdit *>(box))
        return t->toPlainText();
    return qobject_cast<const QLabel *>(box)->text();
}

QString Form1::storedText(const QWidget *box)
{
    QString text = shownText(box);
    // Line breaks are stored as CR LF, as the older Windows program wrote
    // them; the multi-line box itself keeps LF only.
    if (qobject_cast<const QPlainTextEdit *>(box))
        text.replace(u'\n', u"\r\n"_s);
    return text;
}

void Form1::setFieldText(Field field, const QString &text)
{
    if (QWidget *box = m_fieldBox[size_t(field)])
        setBoxText(box, text);
    else
        m_unmadeText[size_t(field)] = text;
}

QString Form1::fieldShownText(Field field) const
{
    const QWidget *box = m_fieldBox[size_t(field)];
    return box ? shownText(box) : m_unmadeText[size_t(field)];
}

QString Form1::fieldStoredText(Field field) const
{
    // A box not made yet is one of the foal view's line edits and combo
    // boxes, which store what they show.
    const QWidget *box = m_fieldBox[size_t(field)];
    return box ? storedText(box) : m_unmadeText[size_t(field)];
}

Form1::Form1(const QString &dataDir, Prompter &prompter, Disk &disk, QWidget *parent)
    : QMainWindow(parent), m_session(disk, dataDir), m_prompter(prompter),
      m_documentDir(m_session.DataDir)
{
    setObjectName(u"Form1"_s);
    setWindowTitle(u"ケルファ"_s);
    // The program's icon is the application's, which a window shows unless
    // it has one of its own: the window gets its own only where the
    // application has none (a test's). X11 is sent an icon at every size
    // it is offered at, for each icon a window is given.
    if (QGuiApplication::windowIcon().isNull())
        setWindowIcon(kelphaIcon());
    setFont(designFont(PGothicFamily, 9));
    // The designed grey, and with it the designed black text: the grey is
    // forced, so the theme's text colour cannot be trusted on it (a dark
    // theme's is light, and the captions would be light on light). Every
    // label, option and frame of the window draws on this pair; the boxes
    // and buttons keep the theme's own colours, which match each other.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, windowGrey);
    pal.setColor(QPalette::WindowText, Qt::black);
    pal.setColor(QPalette::Disabled, QPalette::WindowText, QColor(96, 96, 96));
    setPalette(pal);

    createMenus();

    auto *client = new QWidget(this);
    client->setObjectName(u"Form1Client"_s);
    client->setFixedSize(px(7560), px(6540));
    setCentralWidget(client);

    createFrame4(client);
    createTopRow(client);
    createFrame1(client);
    createFrame5();
    // The foal view is made when it is first shown (buildFoalView).
    createFrame3(client);
    createFrame2(client);
    const std::vector<QWidget *> boxes = bindFields();
    setTabOrders(View::Registered);
    watchBoxes(boxes);
    connectViewCommands();
    connectHelpCommands();
    keepMenuSelection(boxes);

    // A fixed single border: the window keeps the size of its client area
    // plus the menu bar, and has no maximise button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    // Enter on a focused button presses it, as on the desktop the older
    // program ran on; in a box it presses Command7 (see eventFilter). Qt
    // does that only for the buttons of a dialog unless told.
    for (QPushButton *b : client->findChildren<QPushButton *>())
        b->setAutoDefault(true);
    describePictureButtons();
    // F10 opens the menu bar, as on the desktops the program runs on; Alt
    // and the menus' letters work as they always did.
    auto *f10 = new QShortcut(QKeySequence(Qt::Key_F10), this);
    f10->setObjectName(u"MenuKey"_s);
    connect(f10, &QShortcut::activated, this,
            [this] { menuBar()->setActiveAction(M_File->menuAction()); });

    connect(Command1, &QPushButton::clicked, this, &Form1::Command1_Click);
    connect(M_End, &QAction::triggered, this, &Form1::M_End_Click);
    connectRecordCommands();
    connectListCommands();
    createSafetyCommands();
    connectCsvCommands();
    createTableCommands();
}

Form1::~Form1() = default;

void Form1::createMenus()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName(u"Form1MenuBar"_s);
    // The bar lies on the window's grey too: black titles, whatever the
    // theme draws them in (a dark theme's light button text would be lost
    // there). The menus that open are windows of their own, in the theme's
    // colours.
    {
        QPalette pal = bar->palette();
        pal.setColor(QPalette::ButtonText, Qt::black);
        pal.setColor(QPalette::WindowText, Qt::black);
        bar->setPalette(pal);
    }

    M_File = menu(bar, u"M_File"_s, u"ファイル(&F)"_s);
    M_kakidasi = command(M_File, u"M_kakidasi"_s, u"テキスト出力(&T)"_s);
    M_CsvOut = command(M_File, u"M_CsvOut"_s, u"表計算用 CSV に書き出す(&C)…"_s);
    M_CsvIn = command(M_File, u"M_CsvIn"_s, u"CSV から取り込む(&I)…"_s);
    M_DataFolder = command(M_File, u"M_DataFolder"_s, u"データフォルダを開く(&O)"_s);
    separator(M_File, u"M_Dmy1"_s);
    M_End = command(M_File, u"M_End"_s, u"終了(&X)"_s);

    M_Hyoji = menu(bar, u"M_Hyoji"_s, u"表示(&V)"_s);
    M_Hyoitiran = command(M_Hyoji, u"M_Hyoitiran"_s, u"一覧表示(&I)"_s);
    M_Kensaku = command(M_Hyoji, u"M_Kensaku"_s, u"検索表示(&F)"_s);
    separator(M_Hyoji, u"M_Dmy7"_s);
    M_Kf = command(M_Hyoji, u"M_Kf"_s, u"KF登録馬表示(&B)"_s);
    M_KfC = command(M_Hyoji, u"M_KfC"_s, u"KF登録馬全抹消(&C)"_s);
    separator(M_Hyoji, u"M_Dmy9"_s);
    M_kouma = command(M_Hyoji, u"M_kouma"_s, u"仔馬情報(&K)"_s);
    M_touroku = command(M_Hyoji, u"M_touroku"_s, u"登録馬情報(&T)"_s);

    M_Hensyu = menu(bar, u"M_Hensyu"_s, u"編集(&E)"_s);
    M_Return = command(M_Hensyu, u"M_Return"_s, u"元に戻す(&U)"_s);
    separator(M_Hensyu, u"M_Dmy2"_s);
    M_Cut = command(M_Hensyu, u"M_Cut"_s, u"切り取り(&T)"_s);
    M_Copy = command(M_Hensyu, u"M_Copy"_s, u"コピー(&C)"_s);
    M_Paste = command(M_Hensyu, u"M_Paste"_s, u"貼付け(&P)"_s);
    separator(M_Hensyu, u"M_Dmy5"_s);
    M_Sort = command(M_Hensyu, u"M_Sort"_s, u"ソート(&S)"_s);

    M_Sakusei = menu(bar, u"M_Sakusei"_s, u"作成(&C)"_s);
    M_Sinki = command(M_Sakusei, u"M_Sinki"_s, u"新規登録(&N)"_s);
    separator(M_Sakusei, u"M_Dmy3"_s);
    M_Delete = command(M_Sakusei, u"M_Delete"_s, u"削除(&D)"_s);

    M_Help = menu(bar, u"M_Help"_s, u"ヘルプ(&H)"_s);
    M_AddHelp = command(M_Help, u"M_AddHelp"_s, u"ヘルプ(&H)"_s);
    M_AddRead = command(M_Help, u"M_AddRead"_s, u"Readmeテキスト(&R)"_s);
    separator(M_Help, u"M_Dmy8"_s);
    M_Ver = command(M_Help, u"M_Ver"_s, u"バージョン情報(&V)"_s);
}

void Form1::createTopRow(QWidget *client)
{
    Command4 = pictureButton(client, u"Command4"_s, ButtonPicture::JumpBack, 3720, 120, 495, 495);
    Command2 = pictureButton(client, u"Command2"_s, ButtonPicture::Previous, 4320, 120, 495, 495);
    Command3 = pictureButton(client, u"Command3"_s, ButtonPicture::Next, 4800, 120, 495, 495);
    Command5 =
        pictureButton(client, u"Command5"_s, ButtonPicture::JumpForward, 5400, 120, 495, 495);
    Command7 = button(client, u"Command7"_s, u"仔馬情報"_s, 6240, 240, 1215, 375);
    Command8 = button(client, u"Command8"_s, u"登録馬情報"_s, 6240, 240, 1215, 375);
    Command6 = pictureButton(client, u"Command6"_s, ButtonPicture::NewCard, 6480, 5400, 855, 495);
    Command1 = pictureButton(client, u"Command1"_s, ButtonPicture::Save, 6480, 6000, 855, 495);
}

void Form1::describePictureButtons()
{
    // The keys: none of them is one a box uses (the combo boxes take
    // Ctrl+PageUp and Ctrl+PageDown, the boxes Ctrl+arrows for words).
    Command1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    Command2->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Left));
    Command3->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Right));
    // The big jumps beside them; PageUp and PageDown alone, and with Ctrl,
    // belong to the boxes.
    Command4->setShortcut(QKeySequence(Qt::ALT | Qt::Key_PageUp));
    Command5->setShortcut(QKeySequence(Qt::ALT | Qt::Key_PageDown));
    // The new card's key belongs to the menu command, which shows it.
    M_Sinki->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    // A button's own key clicks it at once (see eventFilter).
    for (QPushButton *b : {Command1, Command2, Command3, Command4, Command5})
        b->installEventFilter(this);
    const std::pair<QPushButton *, QString> names[] = {
        {Command4, u"大きく前に戻る"_s}, {Command2, u"前のカード"_s}, {Command3, u"次のカード"_s},
        {Command5, u"大きく先に進む"_s}, {Command6, u"新規登録"_s},   {Command1, u"保存"_s},
    };
    for (const auto &[button, name] : names) {
        button->setAccessibleName(name);
        const QKeySequence key = button == Command6 ? M_Sinki->shortcut() : button->shortcut();
        button->setToolTip(key.isEmpty()
                               ? name
                               : name + u"（"_s + key.toString(QKeySequence::NativeText) + u"）"_s);
    }
}

void Form1::createFrame4(QWidget *client)
{
    Frame4 = frame(client, u"Frame4"_s, 120, 0, 3255, 615);
    Label1 = designLabel(Frame4, u"Label1"_s, u"馬  名"_s, 120, 240, 840, 240, 9.75, false);
    Text1 = place<QLineEdit>(Frame4, u"Text1"_s, 1080, 240, 2040, 285);
    Text1->setFont(designFont(PGothicFamily, 9.75));
    nameControl(Text1, u"馬名"_s, Label1);
    giveAccessKey(Text1, QKeySequence(Qt::ALT | Qt::Key_N));
}

void Form1::createFrame1(QWidget *client)
{
    Frame1 = frame(client, u"Frame1"_s, 120, 600, 6015, 4575);

    Label6 = designLabel(Frame1, u"Label6"_s, u"父"_s, 495, 360, 225, 195, 9.75, true);
    Combo6 = combo(Frame1, u"Combo6"_s, 1080, 360, 2295, 300, Suggestions::sires());
    Label7 = designLabel(Frame1, u"Label7"_s, u"母（父）"_s, 180, 720, 780, 195, 9.75, true);
    Combo7 = combo(Frame1, u"Combo7"_s, 1080, 720, 2295, 300, Suggestions::sires());
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
    Label15 = designLabel(Frame1, u"Label15"_s, u"登　 録　 日"_s, 3600, 600, 1065, 240, 8.25,
                          false, left);
    Label16 = label(Frame1, u"Label16"_s, QString(), 4800, 600, 720, 165);
    Label17 = designLabel(Frame1, u"Label17"_s, u"修 　正　 日"_s, 3600, 840, 1065, 240, 8.25,
                          false, left);
    Label18 = label(Frame1, u"Label18"_s, QString(), 4800, 840, 720, 165);
    // The dates are stamped as "yyyy/MM/dd", two characters longer than the
    // "98/08/31" the labels were drawn for: they are widened to fit it.
    for (QLabel *date : {Label16, Label18}) {
        date->setFont(designFont(MinchoFamily, 8.25));
        const QFontMetrics fm(date->font());
        date->resize(qMax(date->width(), fm.horizontalAdvance(u"0000/00/00"_s) + 2),
                     qMax(date->height(), fm.height()));
    }
    Label14 = label(Frame1, u"Label14"_s, QString(), 4440, 1200, 1080, 255);
    Label14->setFont(designFont(PGothicFamily, 9, true));
    Label14->setAlignment(Qt::AlignCenter);
    // Read out as its text ("3/120"); the description says what it counts.
    Label14->setAccessibleDescription(u"表示中のカードの番号 / カードの件数"_s);
    giveBorder(Label14);
    {
        QPalette pal = Label14->palette();
        pal.setColor(QPalette::Window, Qt::black);
        pal.setColor(QPalette::WindowText, QColor(0, 255, 0));
        Label14->setPalette(pal);
        Label14->setAutoFillBackground(true);
    }

    // The registered-horse view.
    Label5[0] = designLabel(Frame1, u"Label5(0)"_s, u"性　齢"_s, 120, 1280, 615, 255, 9.75, true);
    Combo1 = combo(Frame1, u"Combo1"_s, 1080, 1200, 1095, 300, Suggestions::sexAge());
    Label5[1] = designLabel(Frame1, u"Label5(1)"_s, u"脚　質"_s, 120, 1680, 615, 195, 9.75, true);
    Combo2 = combo(Frame1, u"Combo2"_s, 1080, 1560, 1095, 300, Suggestions::runStyle());
    Label5[2] = designLabel(Frame1, u"Label5(2)"_s, u"騎　手"_s, 120, 2040, 615, 195, 9.75, true);
    Combo3 = combo(Frame1, u"Combo3"_s, 1080, 1920, 1095, 300, Suggestions::jockeys());
    Label5[3] = designLabel(Frame1, u"Label5(3)"_s, u"馬体重"_s, 120, 2400, 615, 195, 9.75, true);
    Text5 = numberBox(Frame1, u"Text5"_s, 1080, 2280, 1095, 270);
    Label5[4] = designLabel(Frame1, u"Label5(4)"_s, u"パ　ス"_s, 120, 3240, 615, 195, 9.75, true);
    Text12 = place<QPlainTextEdit>(Frame1, u"Text12"_s, 1080, 3240, 4785, 500);
    Text12->setFont(designFont(MinchoFamily, 9.75));
    Text12->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Text12->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Text12->setTabChangesFocus(true);
    Label5[5] = designLabel(Frame1, u"Label5(5)"_s, u"生　産"_s, 3120, 1680, 615, 195, 9.75, true);
    Combo4 = combo(Frame1, u"Combo4"_s, 4440, 1680, 1095, 300, Suggestions::platform());
    Label5[6] = designLabel(Frame1, u"Label5(6)"_s, u"戦　績"_s, 3120, 2040, 615, 195, 9.75, true);
    Text6 = numberBox(Frame1, u"Text6"_s, 4440, 2040, 375, 270);
    Label5[8] = designLabel(Frame1, u"Label5(8)"_s, u"/"_s, 4920, 2080, 135, 195, 9.75, true);
    Text7 = numberBox(Frame1, u"Text7"_s, 5160, 2040, 375, 270);
    Label5[7] = designLabel(Frame1, u"Label5(7)"_s, u"コード"_s, 3120, 2400, 615, 195, 9.75, true);
    Text8 = place<QLineEdit>(Frame1, u"Text8"_s, 4440, 2400, 1095, 270);
    Label5[9] = designLabel(Frame1, u"Label5(9)"_s, u"装着品"_s, 3120, 2760, 615, 195, 9.75, true);
    Combo10 = combo(Frame1, u"Combo10"_s, 3960, 2760, 1575, 300, Suggestions::equipment());
    Frame5 = frame(Frame1, u"Frame5"_s, 120, 3720, 5775, 735);
    nameFrame1Boxes();
}

void Form1::nameFrame1Boxes()
{
    // The names a screen reader gives the boxes, and the keys that reach
    // them (the foal view's boxes that stand in their place share a key).
    const std::tuple<QWidget *, QString, QLabel *, Qt::Key> named[] = {
        {Combo6, u"父"_s, Label6, Qt::Key_S},
        {Combo7, u"母（父）"_s, Label7, Qt::Key_D},
        {Combo1, u"性齢"_s, Label5[0], Qt::Key_A},
        {Combo2, u"脚質"_s, Label5[1], Qt::Key_R},
        {Combo3, u"騎手"_s, Label5[2], Qt::Key_J},
        {Text5, u"馬体重"_s, Label5[3], Qt::Key_W},
        {Text12, u"パス"_s, Label5[4], Qt::Key_P},
        {Combo4, u"生産"_s, Label5[5], Qt::Key_M},
        {Text6, u"戦績（/ の左）"_s, Label5[6], Qt::Key_K},
        {Text7, u"戦績（/ の右）"_s, nullptr, Qt::Key_unknown},
        {Text8, u"コード"_s, Label5[7], Qt::Key_I},
        {Combo10, u"装着品"_s, Label5[9], Qt::Key_Q},
    };
    for (const auto &[box, name, caption, key] : named) {
        nameControl(box, name, caption);
        if (key != Qt::Key_unknown)
            giveAccessKey(box, QKeySequence(Qt::ALT | key));
    }
}

void Form1::createFrame5()
{
    Command26 = button(Frame5, u"Command26"_s, u"ＫＦ登録"_s, 960, 240, 1215, 375);
    Command27 = button(Frame5, u"Command27"_s, u"ＫＦ登録抹消"_s, 2400, 240, 1215, 375);
    Text24 = place<QLineEdit>(Frame5, u"Text24"_s, 4080, 300, 1335, 270);
    Text24->setEnabled(false);
    Text24->setAlignment(Qt::AlignCenter);
    // Read out as its text, the mark or nothing.
    nameControl(Text24, u"ＫＦ登録の状態"_s);
    // The box only shows the mark, but the mark must be readable: black on
    // the white forced here, whatever the theme's text colour (a dark
    // theme's is light, and the mark would be white on white), and not the
    // greyed-out text of a disabled box.
    QPalette pal = Text24->palette();
    for (const QPalette::ColorGroup group :
         {QPalette::Disabled, QPalette::Active, QPalette::Inactive}) {
        pal.setColor(group, QPalette::Base, Qt::white);
        pal.setColor(group, QPalette::Text, Qt::black);
    }
    Text24->setPalette(pal);
}

void Form1::createFoalView()
{
    // Sized to their text; items 0, 4 and 5 head a block, with a border on
    // a lighter grey.
    auto foalLabel = [this](int index, const QString &caption, int left, int top, int width,
                            int height) {
        QLabel *l = label(Frame1, u"Label21(%1)"_s.arg(index), caption, left, top, width, height);
        if (index == 0 || index == 4 || index == 5) {
            giveBorder(l);
            fillBackground(l, captionGrey);
        }
        // The foal view is hidden until asked for.
        sizeToTextWhenShown(l);
        Label21[size_t(index)] = l;
    };
    foalLabel(2, u"入厩許可週"_s, 120, 1320, 900, 180);
    Combo5 =
        combo(Frame1, u"Combo5"_s, 1080, 1200, 735, 300, Suggestions::admitAge(), Entry::Number);
    foalLabel(6, u"歳"_s, 1800, 1320, 180, 180);
    Combo8 =
        combo(Frame1, u"Combo8"_s, 2160, 1200, 735, 300, Suggestions::admitMonth(), Entry::Number);
    foalLabel(7, u"月"_s, 2880, 1320, 180, 180);
    Combo9 =
        combo(Frame1, u"Combo9"_s, 3120, 1200, 735, 300, Suggestions::admitWeek(), Entry::Number);
    foalLabel(8, u"週"_s, 3840, 1320, 180, 180);
    foalLabel(3, u"入厩馬体重"_s, 120, 1680, 900, 180);
    Text9 = numberBox(Frame1, u"Text9"_s, 1080, 1680, 855, 270);
    foalLabel(1, u"売却価格"_s, 120, 2040, 720, 180);
    Text10 = numberBox(Frame1, u"Text10"_s, 1080, 2040, 855, 270);
    foalLabel(0, u"当歳コメント"_s, 120, 2760, 975, 240);
    // Each box stands where a box of the other view stands, and shares its
    // key.
    nameControl(Combo5, u"入厩許可週（歳）"_s, Label21[2]);
    giveAccessKey(Combo5, QKeySequence(Qt::ALT | Qt::Key_A));
    nameControl(Combo8, u"入厩許可週（月）"_s);
    nameControl(Combo9, u"入厩許可週（週）"_s);
    nameControl(Text9, u"入厩馬体重"_s, Label21[3]);
    giveAccessKey(Text9, QKeySequence(Qt::ALT | Qt::Key_W));
    nameControl(Text10, u"売却価格"_s, Label21[1]);
    giveAccessKey(Text10, QKeySequence(Qt::ALT | Qt::Key_P));

    const QStringList temperaments{u"やんちゃ"_s, u"元気"_s, u"おとなしい"_s};
    for (int i = 0; i < 3; ++i) {
        Option1[size_t(i)] =
            place<QRadioButton>(Frame1, u"Option1(%1)"_s.arg(i), 1080, 3120 + 240 * i, 1215, 255);
        Option1[size_t(i)]->setText(temperaments[i]);
    }

    foalLabel(4, u"二歳コメント"_s, 2520, 1680, 975, 240);
    Command9 = button(Frame1, u"Command9"_s, u"素質"_s, 2520, 2040, 855, 255);
    Command10 = button(Frame1, u"Command10"_s, u"脚元疲れ"_s, 2520, 2400, 855, 255);
    Command11 = button(Frame1, u"Command11"_s, u"賢い"_s, 3600, 2040, 855, 255);
    Command12 = button(Frame1, u"Command12"_s, u"うるさい"_s, 3600, 2400, 855, 255);
    Command13 = button(Frame1, u"Command13"_s, u"食欲旺盛"_s, 4680, 2040, 855, 255);
    Command14 = button(Frame1, u"Command14"_s, u"きゃしゃ"_s, 4680, 2400, 855, 255);
    foalLabel(5, u"三歳コメント"_s, 2520, 2760, 975, 240);
    Command15 = button(Frame1, u"Command15"_s, u"スピード"_s, 2520, 3120, 975, 255);
    Command16 = button(Frame1, u"Command16"_s, u"スタミナ"_s, 3720, 3120, 975, 255);
    Command17 = button(Frame1, u"Command17"_s, u"勝負根性"_s, 4920, 3120, 975, 255);
    Command18 = button(Frame1, u"Command18"_s, u"丈夫"_s, 2520, 3480, 855, 255);
    Command20 = button(Frame1, u"Command20"_s, u"落ち着き"_s, 3720, 3480, 855, 255);
    Command22 = button(Frame1, u"Command22"_s, u"早熟型"_s, 4920, 3480, 855, 255);
    Command19 = button(Frame1, u"Command19"_s, u"脚元不安"_s, 2520, 3840, 855, 255);
    Command21 = button(Frame1, u"Command21"_s, u"気性難"_s, 3720, 3840, 855, 255);
    Command23 = button(Frame1, u"Command23"_s, u"晩成型"_s, 4920, 3840, 855, 255);
    Command24 = button(Frame1, u"Command24"_s, u"父親似"_s, 2520, 4200, 855, 255);
    Command25 = button(Frame1, u"Command25"_s, u"母親似"_s, 3720, 4200, 855, 255);
}

void Form1::createFrame3(QWidget *client)
{
    Frame3 = frame(client, u"Frame3"_s, 6240, 600, 1215, 4575);
    auto heading = [this](int index, const QString &caption, int top) {
        QLabel *l = label(Frame3, u"Label21(%1)"_s.arg(index), caption, 120, top, 975, 240);
        giveBorder(l);
        l->adjustSize();
        Label21[size_t(index)] = l;
    };
    auto box = [this](const QString &name, int top) {
        return place<QLineEdit>(Frame3, name, 120, top, 975, 270);
    };
    heading(9, u"当歳コメント"_s, 240);
    Text11 = box(u"Text11"_s, 600);
    heading(10, u"二歳コメント"_s, 960);
    Text13 = box(u"Text13"_s, 1320);
    Text14 = box(u"Text14"_s, 1560);
    Text15 = box(u"Text15"_s, 1800);
    heading(11, u"三歳コメント"_s, 2280);
    Text16 = box(u"Text16"_s, 2640);
    Text17 = box(u"Text17"_s, 2880);
    Text18 = box(u"Text18"_s, 3120);
    Text19 = box(u"Text19"_s, 3480);
    Text20 = box(u"Text20"_s, 3720);
    Text21 = box(u"Text21"_s, 3960);
    Text22 = box(u"Text22"_s, 4200);

    // One caption heads each block of boxes; a box is named by the block
    // and its line in it. Alt+0, Alt+2 and Alt+3 reach each block's first.
    nameControl(Text11, u"当歳コメント"_s, Label21[9]);
    giveAccessKey(Text11, QKeySequence(Qt::ALT | Qt::Key_0));
    const std::pair<QString, QList<QLineEdit *>> blocks[] = {
        {u"二歳コメント"_s, {Text13, Text14, Text15}},
        {u"三歳コメント"_s, {Text16, Text17, Text18, Text19, Text20, Text21, Text22}},
    };
    for (const auto &[caption, boxes] : blocks) {
        for (qsizetype i = 0; i < boxes.size(); ++i)
            nameControl(boxes[i], u"%1 %2 段目"_s.arg(caption).arg(i + 1));
    }
    Label21[10]->setBuddy(Text13);
    Label21[11]->setBuddy(Text16);
    giveAccessKey(Text13, QKeySequence(Qt::ALT | Qt::Key_2));
    giveAccessKey(Text16, QKeySequence(Qt::ALT | Qt::Key_3));
}

void Form1::createFrame2(QWidget *client)
{
    Frame2 = frame(client, u"Frame2"_s, 120, 5160, 6015, 1335);
    Label2 = designLabel(Frame2, u"Label2"_s, u"馬 主 名"_s, 120, 240, 840, 240, 9.75, false);
    Text2 = place<QLineEdit>(Frame2, u"Text2"_s, 1200, 240, 2295, 270);
    Label8 = designLabel(Frame2, u"Label8"_s, u"馬主NO"_s, 3810, 240, 600, 195, 9.75, true);
    Text23 = numberBox(Frame2, u"Text23"_s, 4680, 240, 1095, 270);
    Label3 = designLabel(Frame2, u"Label3"_s, u"E-Mail"_s, 120, 600, 840, 240, 9.75, false);
    Text3 = place<ImeOffLineEdit>(Frame2, u"Text3"_s, 1200, 600, 4575, 270);
    Label4 = designLabel(Frame2, u"Label4"_s, u"U R L"_s, 120, 960, 840, 240, 9.75, false);
    Text4 = place<ImeOffLineEdit>(Frame2, u"Text4"_s, 1200, 960, 4575, 270);

    const std::tuple<QWidget *, QString, QLabel *, Qt::Key> named[] = {
        {Text2, u"馬主名"_s, Label2, Qt::Key_O},
        {Text23, u"馬主NO"_s, Label8, Qt::Key_B},
        {Text3, u"E-Mail"_s, Label3, Qt::Key_L},
        {Text4, u"URL"_s, Label4, Qt::Key_U},
    };
    for (const auto &[box, name, caption, key] : named) {
        nameControl(box, name, caption);
        giveAccessKey(box, QKeySequence(Qt::ALT | key));
    }
}

// One table ties every field to its box, so display and save walk the same
// binding and cannot drift apart. Binds the boxes made since the last call
// (the foal view's come later) and returns them.
std::vector<QWidget *> Form1::bindFields()
{
    const std::pair<Field, QWidget *> binding[] = {
        {Field::HorseName, Text1},   {Field::OwnerName, Text2},   {Field::EMail, Text3},
        {Field::Url, Text4},         {Field::SexAge, Combo1},     {Field::Sire, Combo6},
        {Field::DamSire, Combo7},    {Field::RunStyle, Combo2},   {Field::BodyWeight, Text5},
        {Field::Jockey, Combo3},     {Field::Platform, Combo4},   {Field::Pass, Text12},
        {Field::RegDate, Label16},   {Field::ModDate, Label18},   {Field::Code, Text8},
        {Field::ResultA, Text6},     {Field::ResultB, Text7},     {Field::Equipment, Combo10},
        {Field::AdmitAge, Combo5},   {Field::AdmitMonth, Combo8}, {Field::AdmitWeek, Combo9},
        {Field::AdmitWeight, Text9}, {Field::SalePrice, Text10},  {Field::Comment0, Text11},
        {Field::Comment2a, Text13},  {Field::Comment2b, Text14},  {Field::Comment2c, Text15},
        {Field::Comment3a, Text16},  {Field::Comment3b, Text17},  {Field::Comment3c, Text18},
        {Field::Comment3d, Text19},  {Field::Comment3e, Text20},  {Field::Comment3f, Text21},
        {Field::Comment3g, Text22},  {Field::OwnerNo, Text23},    {Field::KfMark, Text24},
    };
    static_assert(std::size(binding) == Fields.size(), "every field needs its box");
    std::vector<QWidget *> bound;
    for (const auto &[field, box] : binding) {
        QWidget *&slot = m_fieldBox[size_t(field)];
        Q_ASSERT_X(!slot || slot == box, "Form1::bindFields", "each field is bound once");
        if (box && !slot) {
            slot = box;
            bound.push_back(box);
        }
    }
    return bound;
}

void Form1::setTabOrders(View view)
{
    // Each view in its entry order: the name and the sires, the view's own
    // controls (its left column top to bottom, then its right-hand block row
    // by row), the owner, the comment column and the buttons. The other
    // view's controls come last; hidden, Tab passes them by.
    const QList<QWidget *> registered{
        Combo1, Combo2, Combo3,  Text5,  Combo4,    Text6,
        Text7,  Text8,  Combo10, Text12, Command26, Command27,
    };
    const QList<QWidget *> foal{
        Combo5,     Combo8,    Combo9,    Text9,     Text10,    Option1[0], Option1[1],
        Option1[2], Command9,  Command11, Command13, Command10, Command12,  Command14,
        Command15,  Command16, Command17, Command18, Command20, Command22,  Command19,
        Command21,  Command23, Command24, Command25,
    };
    QList<QWidget *> order{Text1, Combo6, Combo7};
    order += view == View::Foal ? foal : registered;
    order += {Text2,    Text23,   Text3,    Text4,    Text11,   Text13,   Text14,  Text15,
              Text16,   Text17,   Text18,   Text19,   Text20,   Text21,   Text22,  Command4,
              Command2, Command3, Command5, Command7, Command8, Command6, Command1};
    order += view == View::Foal ? registered : foal;
    // Before the foal view is made its controls are not there to order.
    order.removeAll(nullptr);
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void Form1::watchBoxes(const std::vector<QWidget *> &boxes)
{
    using InputMode::Mode;
    m_inputModes = {
        {Text1, Mode::FullWidthKatakana}, {Text8, Mode::Hiragana},  {Text12, Mode::Hiragana},
        {Combo1, Mode::Hiragana},         {Combo2, Mode::Hiragana}, {Combo10, Mode::Hiragana},
    };
    for (QWidget *box : boxes) {
        if (!qobject_cast<QLabel *>(box))
            box->installEventFilter(this);
    }
    // Installed after the window's own filter, so it sees a key first: a
    // line break that does not fit is refused before the window inserts it.
    for (const FieldInfo &f : Fields) {
        QWidget *box = m_fieldBox[size_t(f.field)];
        if (std::find(boxes.begin(), boxes.end(), box) == boxes.end())
            continue;
        if (auto *e = qobject_cast<QLineEdit *>(box))
            FieldFit::attach(e, f.width);
        else if (auto *c = qobject_cast<QComboBox *>(box))
            FieldFit::attach(c, f.width);
        else if (auto *t = qobject_cast<QPlainTextEdit *>(box))
            FieldFit::attach(t, f.width);
    }
}

bool Form1::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Expose && m_framePlace && watched == windowHandle()
        && windowHandle()->isExposed()) {
        placeFrame();
        m_framePlace.reset();
        windowHandle()->removeEventFilter(this);
        return false;
    }
    if (auto *b = qobject_cast<QPushButton *>(watched)) {
        // A button shows its key's press for a moment and clicks only then,
        // by which time the next key may have run its command: Ctrl+S and
        // at once Ctrl+N would show the new card first, and the late save
        // find it empty; letters typed after Alt+Right would go into the
        // card it leaves. The click is made before the next key is read.
        if (event->type() == QEvent::Shortcut) {
            const auto *shortcut = static_cast<QShortcutEvent *>(event);
            if (!shortcut->isAmbiguous() && shortcut->key() == b->shortcut()) {
                b->click();
                return true;
            }
        }
        return QMainWindow::eventFilter(watched, event);
    }
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
            if (mods == Qt::NoModifier) {
                // Command7 is this window's default button. A QMainWindow has
                // no default button (setDefault only works inside a QDialog),
                // so Enter in the boxes is sent to it here, in one place.
                // While it is hidden (the foal view) Enter does nothing.
                if (Command7->isVisible())
                    Command7->click();
                return true;
            }
            if (watched == Text12 && (mods == Qt::ControlModifier || mods == Qt::ShiftModifier)) {
                // Ctrl+Enter breaks the line in the password box, as it did in
                // the older program's multi-line box beside a default button.
                // Shift+Enter does the same: left to the box, it would put in
                // a break of its own that the field's width does not make
                // way for, and taking that back would take the letters typed
                // before it too.
                Text12->insertPlainText(u"\n"_s);
                return true;
            }
        }
    } else if (event->type() == QEvent::FocusIn) {
        for (const auto &[box, mode] : m_inputModes) {
            if (box == watched)
                InputMode::requestInputMode(box, mode);
        }
    } else if (event->type() == QEvent::FocusOut) {
        // A box left for another one shows its text from the start again,
        // not scrolled into its padding where the cursor was. A menu, a
        // message box or another window takes the focus only for a while,
        // and the box keeps its cursor and selection for the edit commands.
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason != Qt::PopupFocusReason && reason != Qt::MenuBarFocusReason
            && reason != Qt::ActiveWindowFocusReason) {
            auto *edit = qobject_cast<QLineEdit *>(watched);
            if (auto *c = qobject_cast<QComboBox *>(watched))
                edit = c->lineEdit();
            if (edit)
                edit->setCursorPosition(0);
        }
    } else if (event->type() == QEvent::InputMethod) {
        // An input method that commits its text on Alt+Left (or any key with
        // Alt held) keeps the key itself, so the menu bar sees Alt pressed
        // and released alone and takes the focus, as if the user had asked
        // for the menus. A key release of no key tells it that Alt was not
        // alone; without Alt held it does nothing.
        QKeyEvent notAlone(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier);
        QCoreApplication::sendEvent(menuBar(), &notAlone);
    }
    return QMainWindow::eventFilter(watched, event);
}

void Form1::applyRecordCommandRule()
{
    const bool enabled = m_session.recordCommandsEnabled();
    M_Delete->setEnabled(enabled);
    M_Sort->setEnabled(enabled);
    M_KfC->setEnabled(enabled);
}

bool Form1::load()
{
    if (QScreen *s = screen()) {
        // The frame, title bar and all, at the top left of the screen's free
        // area. A window moved before it is shown has its client area put
        // there on X11 (the title bar then lies off the screen, out of the
        // mouse's reach): the native window asks for its frame's place.
        m_framePlace = s->availableGeometry().topLeft();
        move(*m_framePlace);
    }
    if (!openDataFile())
        return false;
    // KF.DAT was missing but an interrupted sort had left its sorted copy.
    if (m_session.recoveredFromTemp)
        m_prompter.info(this, m_session.recoveredMessage());
    // A save, new card or import that a crash or a power cut stopped has
    // been undone as the file opened.
    if (const QString undone = m_session.file.recoveredMessage(); !undone.isEmpty())
        m_prompter.info(this, undone);
    // A backup, restore or import that a crash stopped left KF.DAT as it was.
    if (!m_session.leftoverMessage().isEmpty())
        m_prompter.info(this, m_session.leftoverMessage());
    applyRecordCommandRule();
    if (!display()) {
        m_prompter.error(this, m_session.file.errorString(), programEnds);
        return false;
    }
    hideFoalView();
    M_touroku->setEnabled(false);
    Text1->setFocus();
    return true;
}

bool Form1::openDataFile()
{
    if (m_session.DatOpen())
        return true;
    if (!m_session.tempRefused) {
        m_prompter.error(this, m_session.errorString(), programEnds);
        return false;
    }
    // What stands where the sorted copy would be is left as it is; an empty
    // KF.DAT beside it only with the user's word.
    if (m_prompter.ask(this, Prompter::Title,
                       Prompter::paragraphs(m_session.errorString(),
                                            u"空のデータファイルを作って起動しますか？"
                                            "「いいえ」を選ぶと、ケルファを終了します。"_s),
                       Prompter::Answer::No)
        != Prompter::Answer::Yes)
        return false;
    if (!m_session.DatOpen(true)) {
        m_prompter.error(this, m_session.errorString(), programEnds);
        return false;
    }
    return true;
}

void Form1::Hyoji()
{
    if (!display())
        m_prompter.error(this, m_session.file.errorString(),
                         u"このカードは表示できません。画面には前のカードが残っています。"_s);
}

bool Form1::display()
{
    Session &s = m_session;
    if (s.CurRec == 0)
        s.CurRec = 1;
    if (!s.file.read(s.CurRec, s.Rec)) {
        // The boxes keep the card they show, and CurRec goes back to it: a
        // save must never write one card's text over another record.
        s.CurRec = m_shownRec;
        return false;
    }
    for (const FieldInfo &f : Fields) {
        if (!isDate(f.field))
            setFieldText(f.field, s.Rec.text(f.field));
    }
    m_passShown = s.Rec.text(Field::Pass);
    m_passInBox = Text12->toPlainText();
    showCounter();
    Label16->setText(s.Rec.text(Field::RegDate));
    Label18->setText(s.Rec.text(Field::ModDate));
    m_shownRec = s.CurRec;
    m_shownName = s.Rec.bytes(Field::HorseName).toByteArray();
    rememberShownCard();
    return true;
}

void Form1::Command1_Click()
{
    // A blank name (empty or half-width spaces only) saves nothing and says
    // nothing: that is how a card is left without storing it.
    if (isBlankName(Text1->text()))
        return;

    Session &s = m_session;
    for (const FieldInfo &f : Fields) {
        if (!isDate(f.field))
            s.Rec.setText(f.field, fieldStoredText(f.field));
    }
    if (Text12->toPlainText() == m_passInBox)
        s.Rec.setText(Field::Pass, m_passShown);
    // The registration date is the one this card was shown with, whatever
    // other windows have read into Rec since; a new card gets today's.
    const QString today = s.todayText();
    const QString registered = Label16->text();
    s.Rec.setText(Field::RegDate, registered.isEmpty() ? today : registered);
    s.Rec.setText(Field::ModDate, today);

    const QString notSaved = u"カードは保存されていません。入力した内容は画面に残っています。"_s;
    // A new card goes after the last record the file holds now, not after
    // the last one counted: it must not land on a card another program added.
    QString changed;
    if (!recountBeforeWriting(notSaved, &changed) || !keepOtherCard(notSaved, &changed))
        return;
    const QString before = changed.isEmpty() ? QString() : changed + u'\n';

    // A failed write leaves the file as it was (DataFile puts back or cuts
    // off what it wrote) and the edits on screen, so the user can try again.
    if (!s.file.write(s.CurRec, s.Rec)) {
        if (!offerWriteBack(notSaved))
            m_prompter.error(this, before + s.file.errorString(), notSaved);
        return;
    }
    m_shownName = s.Rec.bytes(Field::HorseName).toByteArray();
    // A flush that fails has still left the card in the file, where every
    // read finds it: the card is then the one on show, at its number, so
    // that saving again writes the same record instead of appending it a
    // second time. Only a card the file does not hold is "not saved".
    QString unsafe;
    if (!s.file.sync()) {
        const QString why = s.file.errorString();
        HorseRec stored;
        if (!s.file.read(s.CurRec, stored) || stored != s.Rec) {
            s.recount();
            emit cardsChanged();
            m_prompter.error(this, before + why, notSaved);
            return;
        }
        unsafe = why;
    }
    const bool counted = s.recount();
    // Other windows read the file again with the count taken: the card is
    // in it now.
    emit cardsChanged();
    if (!counted)
        m_prompter.error(this, s.errorString(),
                         u"カードは保存しましたが、件数を数え直せませんでした。"_s);
    // The card is in the file: the counter and the dates say so at once.
    m_shownRec = s.CurRec;
    showCounter();
    Label16->setText(s.Rec.text(Field::RegDate));
    Label18->setText(s.Rec.text(Field::ModDate));
    // What the boxes hold is stored now: no longer an edit to ask about.
    rememberShownCard();
    if (!unsafe.isEmpty())
        m_prompter.error(this, before + unsafe,
                         u"カードは %1 番に書き込みましたが、ディスクに書き出せたかどうか分かり"
                         "ません。停電などで電源が切れると、書き込む前の内容に戻ることがあります。"
                         "もう一度保存すると、同じ %1 番に書き込み直します。"_s.arg(s.CurRec));
    else if (!changed.isEmpty())
        m_prompter.info(this, before + u"入力したカードは %1 番に保存しました。"_s.arg(s.CurRec));
    applyRecordCommandRule();
}

void Form1::showCounter()
{
    const QString text =
        QString::number(m_session.CurRec) + u'/' + QString::number(m_session.RecCount);
    // The label was drawn for short counters; a long one such as
    // "32767/32767" is drawn condensed (the same face, narrower) so that it
    // shows whole, still centred. Should the platform not condense the face,
    // a smaller size does it.
    QFont font = designFont(PGothicFamily, 9, true);
    const int room = Label14->contentsRect().width() - 2;
    const int wide = QFontMetrics(font).horizontalAdvance(text);
    if (wide > room) {
        font.setStretch(std::max(50, 100 * room / wide));
        for (qreal points = 9; QFontMetrics(font).horizontalAdvance(text) > room && points > 5;) {
            points -= 0.5;
            font.setPointSizeF(points);
        }
    }
    Label14->setFont(font);
    Label14->setText(text);
}

bool Form1::recountBeforeWriting(const QString &outcome, QString *changed)
{
    Session &s = m_session;
    changed->clear();
    const int before = s.RecCount;
    if (!s.recount()) {
        m_prompter.error(this, s.errorString(), outcome);
        return false;
    }
    const int now = s.RecCount;
    if (now == before)
        return true;

    const QString shown = QDir::toNativeSeparators(s.file.path());
    *changed = (now > before ? u"ケルファが件数を数えた後で、ほかのプログラムがデータファイル %1 に"
                               "カードを追加しました。"_s
                             : u"ケルファが件数を数えた後で、ほかのプログラムがデータファイル %1 を"
                               "短くしました。"_s)
                   .arg(shown)
               + u"件数は %1 件から %2 件になりました。"_s.arg(before).arg(now);
    const int cur = s.CurRec;
    const int place = cur == before + 1 ? now + 1 : std::min(cur, now + 1);
    s.CurRec = place <= DataFile::MaxRecords ? qint16(place) : qint16(0);
    m_shownRec = s.CurRec;
    showCounter();
    return true;
}

bool Form1::shownCardMoved(const QString &outcome, QString *moved)
{
    Session &s = m_session;
    moved->clear();
    HorseRec stored;
    if (!s.file.read(s.CurRec, stored)) {
        m_prompter.error(this, s.file.errorString(), outcome);
        return false;
    }
    if (stored.bytes(Field::HorseName) != QByteArrayView(m_shownName))
        *moved = u"データファイル %1 の %2 番は、ケルファがカードを表示した後で別のカードに"
                 "なりました。"_s.arg(QDir::toNativeSeparators(s.file.path()))
                     .arg(s.CurRec);
    return true;
}

bool Form1::keepOtherCard(const QString &outcome, QString *changed)
{
    Session &s = m_session;
    if (s.CurRec < 1 || s.CurRec > s.RecCount)
        return true; // a new card: it goes after the last one
    // Another program may have deleted a card before this one, or sorted
    // the file: the number now holds another horse, which the save must not
    // write over. The same horse, changed in its place, is written over.
    QString moved;
    if (!shownCardMoved(outcome, &moved))
        return false;
    if (moved.isEmpty())
        return true;
    if (s.RecCount >= DataFile::MaxRecords) {
        m_prompter.error(this,
                         moved
                             + u"カードは %1 件までしか登録できないため、新しいカードとしても"
                               "追加できません。"_s.arg(DataFile::MaxRecords),
                         outcome);
        return false;
    }
    if (!changed->isEmpty())
        *changed += u'\n';
    *changed +=
        moved + u"そのカードには書き込まず、入力したカードを新しいカードとして追加します。"_s;
    s.CurRec = qint16(s.RecCount + 1);
    m_shownRec = s.CurRec;
    showCounter();
    return true;
}

bool Form1::offerWriteBack(const QString &outcome)
{
    Session &s = m_session;
    if (!s.file.canWriteBack())
        return false;
    const QString shown = QDir::toNativeSeparators(s.file.path());
    const int cards = s.file.count().value_or(s.RecCount);
    const QString question = Prompter::paragraphs(
        u"データファイル %1 が見つかりません。ケルファが開いた後で、削除されたか名前を変えられたようです。"_s
                .arg(shown)
            + u'\n' + outcome,
        u"ケルファが開いたままのファイルからは、%1 件のカードがまだ読めます。これを %2 に書き戻しますか？\n"
        "書き戻さずにケルファを終了すると、次に起動したときには空のデータファイルが作られ、"
        "カードは失われます。"_s.arg(cards)
            .arg(shown));
    if (m_prompter.ask(this, u"データファイルの書き戻し"_s, question, Prompter::Answer::Yes)
        != Prompter::Answer::Yes)
        return true;
    if (!s.file.writeBack()) {
        m_prompter.error(this, s.file.errorString(),
                         u"カードは書き戻せませんでした。ケルファが開いたままのファイルから"
                         "は、これまでどおりカードを読めます。\n"_s
                             + outcome);
        return true;
    }
    s.recount();
    applyRecordCommandRule();
    m_prompter.info(
        this,
        u"%1 件のカードを %2 に書き戻しました。ケルファはこのまま使えます。\n"_s.arg(cards).arg(
            shown)
            + outcome);
    return true;
}

QList<QPointer<QWidget>> Form1::otherWindows() const
{
    auto isWindowOfOurs = [](const QWidget *w) {
        const Qt::WindowType type = w->windowType();
        return w->isWindow() && (type == Qt::Window || type == Qt::Dialog || type == Qt::Tool);
    };
    QList<QPointer<QWidget>> out;
    // Windows made with this one as their parent, in the order they were made.
    for (QObject *child : children()) {
        auto *w = qobject_cast<QWidget *>(child);
        if (w && isWindowOfOurs(w))
            out.append(w);
    }
    // Then any window without a parent.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w != this && !w->parentWidget() && isWindowOfOurs(w))
            out.append(w);
    }
    return out;
}

void Form1::M_End_Click()
{
    // With the question turned off nothing is saved and nothing is asked:
    // edits not saved with Command1 are dropped.
    if (!mayReplaceCard())
        return;
    for (const QPointer<QWidget> &w : otherWindows()) {
        if (w)
            w->close();
        if (w && !w->testAttribute(Qt::WA_DeleteOnClose))
            w->deleteLater();
    }
    close();
    emit ended();
}

void Form1::comeForward()
{
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    showModeless(this);
}

void Form1::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // The frame is known once the window is on the screen.
    if (m_framePlace && windowHandle())
        windowHandle()->installEventFilter(this);
}

void Form1::placeFrame()
{
    QWindow *w = windowHandle();
    const QMargins frame = w->frameMargins();
    const QPoint client = *m_framePlace + QPoint(frame.left(), frame.top());
    if (w->position() != client)
        w->setPosition(client);
}

void Form1::closeEvent(QCloseEvent *event)
{
    // The close box, the window menu's Close and Alt+F4 are refused without a
    // word, as intended: 終了 in the File menu is the only way out. A close by
    // the program itself or by the session manager (log-off, shutdown) is not
    // spontaneous and goes through. A log-off is never held up by a question:
    // edits not saved are dropped, as they always were.
    if (event->spontaneous()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}
