#pragma once

#include "mainwin/InputMode.h"
#include "records/Backups.h"
#include "records/DataSort.h"
#include "records/Session.h"
#include "records/Settings.h"

#include <QMainWindow>
#include <QPoint>
#include <QPointer>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class Disk;
class Prompter;
class ImeOffLineEdit;
class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

// The main window: one card at a time, the menus through which everything
// else is reached, and the start-up and end of the program. It owns the
// session that every other window works on.
class Form1 : public QMainWindow
{
    Q_OBJECT

public:
    // `dataDir` is the data folder, which holds KF.DAT and the exports.
    Form1(const QString &dataDir, Prompter &prompter, Disk &disk, QWidget *parent = nullptr);
    ~Form1() override;

    // The start-up: places the window, opens (or creates) KF.DAT, shows the
    // first card and opens in the registered-horse view. Returns false, after
    // telling the user why, when the data file cannot be opened or read, or
    // another copy of the program has it open; the program then ends.
    bool load();

    Session &session() { return m_session; }

    // Makes the foal view's controls, hidden, unless they are made: start-up
    // leaves them unmade, and the view's first showing makes them. Their
    // boxes then show what the card on show holds; until then the card keeps
    // those fields as they were read, for the save and for the question
    // about edits not saved. Public for a caller that needs the controls
    // before the view is first shown (the window tests).
    void buildFoalView();

    // The folder of help.htm and Readme.txt (ending with a separator); the
    // data folder unless set. An installed program keeps them apart from
    // the user's data.
    void setDocumentFolder(const QString &dir) { m_documentDir = dir; }

public slots:
    // Shows record CurRec (0 counts as 1; RecCount + 1 shows an empty card).
    void Hyoji();
    // Saves the card on screen as record CurRec.
    void Command1_Click();
    // 終了: closes every window and ends the program, saving nothing.
    void M_End_Click();
    // Brings the window forward, back from the task bar if minimised: a
    // second start of the program asks for it.
    void comeForward();

signals:
    // The exit command has closed every window; the program should end.
    void ended();
    // A command has written KF.DAT (a save, a new card, a KF mark, a
    // delete, a sort, an erase-all, an import or a restore), or tried to: the
    // cards and their numbers may no longer be what a window read before.
    // Windows that show cards read them again (or stop opening them);
    // RecCount is the count taken after the write.
    void cardsChanged();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createMenus();
    void createTopRow(QWidget *client);
    void createFrame4(QWidget *client);
    void createFrame1(QWidget *client);
    // The registered-horse view's boxes of Frame1: their names for a screen
    // reader, their captions and their access keys.
    void nameFrame1Boxes();
    void createFrame5();
    void createFoalView();
    void createFrame3(QWidget *client);
    void createFrame2(QWidget *client);
    std::vector<QWidget *> bindFields();
    void describePictureButtons();
    void watchBoxes(const std::vector<QWidget *> &boxes);

    // The two views of the card, the temperament options, the comment buttons
    // and the KF buttons; in Form1Views.cpp.
public slots:
    // 仔馬情報: shows the foal view. The menu command M_kouma runs it too.
    void Command7_Click();
    // 登録馬情報: shows the registered-horse view. M_touroku runs it too.
    void Command8_Click();
    // Writes the word of the first selected temperament option into Text11,
    // or empties it when none is selected.
    void Option1_Click(int index);
    // ＫＦ登録 and ＫＦ登録抹消: set or clear the mark in Text24, then save
    // the card as Command1 does.
    void Command26_Click();
    void Command27_Click();

private:
    enum class View { Registered, Foal };
    void setTabOrders(View view);
    void connectViewCommands();
    void connectFoalCommands();
    void showView(View view);
    // Hides the foal view's controls: the start-up shows the
    // registered-horse view.
    void hideFoalView();
    // Every control that belongs to one view only, with that view.
    std::vector<std::pair<QWidget *, View>> viewControls() const;
    // Every comment button with the box it writes its word into.
    std::vector<std::pair<QPushButton *, QLineEdit *>> commentTargets() const;

    // The start-up's opening of KF.DAT, with the question when an empty one
    // would stand beside a sorted copy it does not take. False, after
    // telling the user (or on the answer No), when the program must end.
    bool openDataFile();
    bool display();
    // Puts the window's frame at m_framePlace.
    void placeFrame();
    // Label14: "card/count", fitted to the label.
    void showCounter();
    QList<QPointer<QWidget>> otherWindows() const;

    // Another program may have added cards to KF.DAT, or cut it short,
    // since the count was taken. Every command that writes takes it again
    // first. When it has changed, `*changed` gets a text that tells the user
    // so, and CurRec follows the card on screen: a card this window read
    // keeps its number while the file still holds it; the new card, or one
    // the file no longer reaches, moves to one past the last record (0 when
    // that is beyond the limit). Returns false, after telling the user with
    // `outcome` below the reason, when the count cannot be taken or the
    // file has grown beyond what a record number reaches.
    bool recountBeforeWriting(const QString &outcome, QString *changed);
    // Before a save writes over the card on show: when its record no longer
    // holds the horse shown (another program deleted a card before it, or
    // sorted the file), CurRec moves to one past the last record so that
    // the card goes in as a new one, and `*changed` gets a line that says
    // so. Returns false, after telling the user with `outcome`, when the
    // record cannot be read or no new card fits.
    bool keepOtherCard(const QString &outcome, QString *changed);
    // Reads record CurRec (one of the file's records): when it no longer
    // holds the horse shown, `*moved` gets a line that says so, and is
    // empty otherwise. Returns false, after telling the user with
    // `outcome`, when the record cannot be read.
    bool shownCardMoved(const QString &outcome, QString *moved);
    // After a command could not write because KF.DAT has gone while its cards
    // are still readable here: asks whether to write them back, and does so.
    // `outcome` says what the command did not do. False, asking nothing,
    // when KF.DAT has not gone; the caller then shows its own message.
    bool offerWriteBack(const QString &outcome);

    // Delete, sort and erase-all-KF need three cards or more.
    void applyRecordCommandRule();

    // Paging and the record commands, in Form1Records.cpp.

    // Sorts KF.DAT by name under the wait cursor, dropping blank-named cards,
    // and shows record 1 of whatever file is open afterwards; a failure is
    // told to the user. Leaves the record commands' enabled state alone,
    // unless it writes back a KF.DAT that another program deleted (see
    // offerWriteBack), which applies the rule to the count it takes again.
    // `edits` are those of delete and erase-all, made in the sorted copy, so
    // that KF.DAT goes from the cards before the command to the cards after
    // it in one rename; when the sort fails before that, `notDone` (if
    // given) is added to the message.
    bool DataSort(const SortEdits &edits = {}, const QString &notDone = {});
    void connectRecordCommands();
    void showRecord(int n);
    // After a sort or a restore has replaced KF.DAT: shows its record 1.
    // False when that card cannot be read; the boxes then keep theirs, as a
    // new card. A data file that could not be opened again shows nothing.
    bool showFirstAfterReplace();
    void Command2_Click();
    void Command3_Click();
    void Command4_Click();
    void Command5_Click();
    void Command6_Click();
    void M_Sort_Click();
    void M_Delete_Click();
    // Delete's work once the user has said yes: blanks the name of record
    // CurRec and sorts, after the recount and the backup; a failure is told.
    void deleteShownRecord();
    void M_KfC_Click();

    Session m_session;
    Prompter &m_prompter;
    // Where the window's frame goes when it is first shown.
    std::optional<QPoint> m_framePlace;
    // The record whose text the boxes hold, for putting CurRec back when the
    // card asked for cannot be read.
    qint16 m_shownRec = 0;
    // The horse name's bytes as record m_shownRec held them when the card
    // was shown or last saved: a save checks that the record still holds
    // that horse before it writes over it.
    QByteArray m_shownName;
    // The password text as the last display read it, and as its box then
    // held it. The box breaks lines at a lone CR or LF as at CR LF and gives
    // LF back, so an untouched password is saved from the text read, not
    // from the box: older cards keep their bytes.
    QString m_passShown;
    QString m_passInBox;
    // The box (or, for the two dates, the label) of every field, in record order.
    std::array<QWidget *, Fields.size()> m_fieldBox{};
    // What such a box shows; a multi-line box gives its line breaks as LF.
    static QString shownText(const QWidget *box);
    // The same as the card stores it, line breaks as CR LF.
    static QString storedText(const QWidget *box);
    // The same for a field: the box's, or for a box of the foal view not
    // made yet, the text it is to show (held in m_unmadeText).
    void setFieldText(Field field, const QString &text);
    QString fieldShownText(Field field) const;
    QString fieldStoredText(Field field) const;
    std::array<QString, Fields.size()> m_unmadeText;
    std::vector<std::pair<QWidget *, InputMode::Mode>> m_inputModes;

    // The list windows and the exports (Form1Lists.cpp). Each list window
    // lives from its command until it is closed.
    void connectListCommands();
    void itiranhyoji1();
    void M_Kensaku_Click();
    void M_Kf_Click();
    void M_kakidasi_Click();
    void kakidasi();
    void openListedCard(qint16 n);
    template <typename Window>
    Window *listWindow(QPointer<Window> &window);
    QPointer<class Form5> m_form5;
    QPointer<class Form2> m_form2;
    QPointer<class Form3> m_form3;

    // The card table, the progeny and the sire's card (Form1Table.cpp).
    void createTableCommands();
    class frmTable *tableWindow();
    void M_Itiranhyo_Click();
    void M_Sanku_Click();
    void M_TitiCard_Click();
    QPointer<class frmTable> m_table;
    QAction *M_Itiranhyo = nullptr;
    QAction *M_Sanku = nullptr;
    QAction *M_TitiCard = nullptr;
    // The card on show, for print and PDF.
    struct PrintJob cardPrintJob() const;
    QAction *M_Insatu = nullptr;
    QAction *M_CardPdf = nullptr;

    // The spreadsheet CSV of every card and the import of cards from one
    // (Form1Csv.cpp).
    void connectCsvCommands();
    void M_CsvOut_Click();
    void M_CsvIn_Click();

    // Menus
    QMenu *M_File = nullptr;
    QAction *M_kakidasi = nullptr;
    QAction *M_DataFolder = nullptr;
    QAction *M_CsvOut = nullptr;
    QAction *M_CsvIn = nullptr;
    QAction *M_End = nullptr;
    QMenu *M_Hyoji = nullptr;
    QAction *M_Hyoitiran = nullptr;
    QAction *M_Kensaku = nullptr;
    QAction *M_Kf = nullptr;
    QAction *M_KfC = nullptr;
    QAction *M_kouma = nullptr;
    QAction *M_touroku = nullptr;
    QMenu *M_Hensyu = nullptr;
    QAction *M_Return = nullptr;
    QAction *M_Cut = nullptr;
    QAction *M_Copy = nullptr;
    QAction *M_Paste = nullptr;
    QAction *M_Sort = nullptr;
    QMenu *M_Sakusei = nullptr;
    QAction *M_Sinki = nullptr;
    QAction *M_Delete = nullptr;
    QMenu *M_Help = nullptr;
    QAction *M_AddHelp = nullptr;
    QAction *M_AddRead = nullptr;
    QAction *M_Ver = nullptr;

    // The help and edit menus (Form1Help.cpp). The Readme viewer and the
    // about box are owned by this window and delete themselves when closed,
    // so the pointers read null once they are gone.
    void connectHelpCommands();
    // The edit menu keeps the selection of these boxes while it is open.
    void keepMenuSelection(const std::vector<QWidget *> &boxes);
    void M_DataFolder_Click();
    void M_AddHelp_Click();
    void M_AddRead_Click();
    void M_Ver_Click();
    void M_Return_Click();
    void M_Cut_Click();
    void M_Copy_Click();
    void M_Paste_Click();
    QString m_documentDir;
    QPointer<class Form7> m_readme;
    QPointer<class frmVer> m_about;

    // Edits not saved, the backups before the commands that rewrite KF.DAT as
    // a whole, and the restore from them (Form1Safety.cpp).
public:
    // True when a box holds another text than the last display or save
    // left in it, the spaces after the text apart (the save pads with
    // them). Typing a change and typing it back is no change.
    bool hasUnsavedEdits() const;

private:
    void createSafetyCommands();
    // Takes the texts of the boxes as those of the card on show, as it is
    // stored.
    void rememberShownCard();
    // Comes before every command that replaces the card on screen. With
    // edits not saved, and the question on, asks whether to save them:
    // Yes saves as the save button does, No drops them, Cancel stays. The
    // question turned off saves or drops them without a word, as chosen.
    // Returns false when the command must not go on (Cancel, or a save
    // that did not happen); the edits and the focus are then as they were.
    // `question`, when given, is asked in place of the usual one.
    bool mayReplaceCard(const QString &question = QString());
    // Saves the edits before the card is replaced; false, with the user
    // told why and the focus given back to `focus`, when nothing was saved.
    // `whyNot` is what the user is told of a blank name.
    bool saveBeforeReplace(const QPointer<QWidget> &focus, const QString &whyNot);
    // Keeps KF.DAT as a backup generation before `cause`. When it cannot be
    // made the user is told why, after `notDone`, and it returns false; when
    // the disk is too full for it, the user may have the oldest generations
    // removed to make room, and it is made again.
    bool backUpBefore(BackupCause cause, const QString &notDone);
    // After `backups` failed for want of room, with `failed` the message so
    // far: asks whether to remove the oldest generations that would make
    // it, and removes them. False, the user told why, when nothing was
    // removed (No, no room to be had, or a removal that failed).
    bool madeRoom(Backups &backups, QWidget *parent, const QString &failed);
    void M_Restore_Click();
    // The choice of the File menu's 保存していない変更 kept, and shown.
    void setUnsavedEdits(Settings::UnsavedEdits choice);
    // Ticks the menu's item for the choice in force.
    void showUnsavedEdits();
    void restoreGeneration(const QString &fileName);
    // Looks at the generation `fileName` and asks whether to restore it:
    // its description for the user when the answer is yes, empty (after
    // saying why) when it cannot be restored or the answer is no.
    QString confirmRestore(QWidget *window, Backups &backups, const QString &fileName);
    std::unique_ptr<Settings> m_settings;
    QStringList m_shownTexts;
    // The box that last had the focus, to give it back when a question is
    // answered Cancel: the button that was clicked has taken it meanwhile.
    QPointer<QWidget> m_lastBox;
    QPointer<class frmBackup> m_backupWindow;
    QAction *M_Restore = nullptr;
    QMenu *M_UnsavedEdits = nullptr;
    QAction *M_AskSave = nullptr;
    QAction *M_SaveUnasked = nullptr;
    QAction *M_DropUnasked = nullptr;

    // On the window itself
    QGroupBox *Frame4 = nullptr;
    QPushButton *Command4 = nullptr;
    QPushButton *Command2 = nullptr;
    QPushButton *Command3 = nullptr;
    QPushButton *Command5 = nullptr;
    QPushButton *Command7 = nullptr;
    QPushButton *Command8 = nullptr;
    QGroupBox *Frame1 = nullptr;
    QGroupBox *Frame3 = nullptr;
    QGroupBox *Frame2 = nullptr;
    QPushButton *Command6 = nullptr;
    QPushButton *Command1 = nullptr;

    // Frame4
    QLabel *Label1 = nullptr;
    QLineEdit *Text1 = nullptr;

    // Frame1, both views
    QLabel *Label6 = nullptr;
    QComboBox *Combo6 = nullptr;
    QLabel *Label7 = nullptr;
    QComboBox *Combo7 = nullptr;
    QLabel *Label15 = nullptr;
    QLabel *Label16 = nullptr;
    QLabel *Label17 = nullptr;
    QLabel *Label18 = nullptr;
    QLabel *Label14 = nullptr;

    // Frame1, registered-horse view
    std::array<QLabel *, 10> Label5{};
    QComboBox *Combo1 = nullptr;
    QComboBox *Combo2 = nullptr;
    QComboBox *Combo3 = nullptr;
    QLineEdit *Text5 = nullptr;
    QPlainTextEdit *Text12 = nullptr;
    QComboBox *Combo4 = nullptr;
    QLineEdit *Text6 = nullptr;
    QLineEdit *Text7 = nullptr;
    QLineEdit *Text8 = nullptr;
    QComboBox *Combo10 = nullptr;
    QGroupBox *Frame5 = nullptr;
    QPushButton *Command26 = nullptr;
    QPushButton *Command27 = nullptr;
    QLineEdit *Text24 = nullptr;

    // Frame1, foal view; Label21 items 9 to 11 head the comment column
    std::array<QLabel *, 12> Label21{};
    QComboBox *Combo5 = nullptr;
    QComboBox *Combo8 = nullptr;
    QComboBox *Combo9 = nullptr;
    QLineEdit *Text9 = nullptr;
    QLineEdit *Text10 = nullptr;
    std::array<QRadioButton *, 3> Option1{};
    QPushButton *Command9 = nullptr;
    QPushButton *Command10 = nullptr;
    QPushButton *Command11 = nullptr;
    QPushButton *Command12 = nullptr;
    QPushButton *Command13 = nullptr;
    QPushButton *Command14 = nullptr;
    QPushButton *Command15 = nullptr;
    QPushButton *Command16 = nullptr;
    QPushButton *Command17 = nullptr;
    QPushButton *Command18 = nullptr;
    QPushButton *Command19 = nullptr;
    QPushButton *Command20 = nullptr;
    QPushButton *Command21 = nullptr;
    QPushButton *Command22 = nullptr;
    QPushButton *Command23 = nullptr;
    QPushButton *Command24 = nullptr;
    QPushButton *Command25 = nullptr;

    // Frame3, the comment column
    QLineEdit *Text11 = nullptr;
    QLineEdit *Text13 = nullptr;
    QLineEdit *Text14 = nullptr;
    QLineEdit *Text15 = nullptr;
    QLineEdit *Text16 = nullptr;
    QLineEdit *Text17 = nullptr;
    QLineEdit *Text18 = nullptr;
    QLineEdit *Text19 = nullptr;
    QLineEdit *Text20 = nullptr;
    QLineEdit *Text21 = nullptr;
    QLineEdit *Text22 = nullptr;

    // Frame2, the owner
    QLabel *Label2 = nullptr;
    QLineEdit *Text2 = nullptr;
    QLabel *Label8 = nullptr;
    QLineEdit *Text23 = nullptr;
    QLabel *Label3 = nullptr;
    ImeOffLineEdit *Text3 = nullptr;
    QLabel *Label4 = nullptr;
    ImeOffLineEdit *Text4 = nullptr;
};
