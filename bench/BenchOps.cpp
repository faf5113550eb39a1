#include "BenchOps.h"

#include "export/KfList.h"
#include "export/KfTxt.h"
#include "lists/ListLine.h"
#include "listwindows/Form2.h"
#include "listwindows/Form3.h"
#include "listwindows/Form5.h"
#include "mainwin/Form1.h"
#include "records/Backups.h"
#include "records/DataSort.h"
#include "records/RecordEdits.h"
#include "records/Session.h"
#include "widgets/Prompter.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStringList>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>

namespace {

// The benchmark runs unattended: any question or message is a failure.
class FailingPrompter : public Prompter
{
public:
    Answer ask(QWidget *, const QString &, const QString &text, Answer) override
    {
        qFatal("unexpected question: %s", qPrintable(text));
    }
    void tell(QWidget *, Icon, const QString &, const QString &text) override
    {
        qFatal("unexpected message: %s", qPrintable(text));
    }
    Choice askWithCheckBox(QWidget *, const QString &, const QString &text, const QString &, bool &,
                           Choice) override
    {
        qFatal("unexpected question: %s", qPrintable(text));
    }
};

struct Fixture
{
    LocalDisk disk;
    std::unique_ptr<Session> session;
    QString dir;
    QString master;
    FailingPrompter prompter;
    std::unique_ptr<Form1> window;

    Form1 &mainWindow()
    {
        if (!window) {
            session.reset();
            window = std::make_unique<Form1>(dir, prompter, disk);
            if (!window->load())
                qFatal("the main window cannot start");
            window->show();
        }
        return *window;
    }

    void restore()
    {
        window.reset();
        session.reset();
        QFile::remove(dir + QStringLiteral("KF.DAT"));
        if (!QFile::copy(master, dir + QStringLiteral("KF.DAT")))
            qFatal("cannot restore KF.DAT");
        open();
    }
    Session &open()
    {
        if (!session) {
            // KF.DAT is locked while open: the window's copy goes first.
            window.reset();
            session = std::make_unique<Session>(disk, dir);
            if (!session->DatOpen())
                qFatal("%s", qPrintable(session->file.errorString()));
        }
        return *session;
    }
};

// The tolerant search on the texts of the exact rows, and typing into the
// search window as a player does (printed, not set against a floor).
void addTolerantSearchOps(std::vector<Op> &ops, const std::shared_ptr<Fixture> &fx);

} // namespace

std::vector<Op> programOps(const QString &dir, const QString &master, int cards)
{
    auto fx = std::make_shared<Fixture>();
    fx->dir = dir;
    fx->master = master;

    std::vector<Op> ops;
    ops.push_back({QStringLiteral("DatOpen"), Floor::Read,
                   [fx] {
                       Session s(fx->disk, fx->dir);
                       if (!s.DatOpen())
                           qFatal("DatOpen failed");
                   },
                   {}});
    // One card on show and saved, in the middle of the file. The save
    // flushes the record to the device; its own share is the time over that.
    ops.push_back({QStringLiteral("Hyoji"), Floor::Read,
                   [fx, cards] {
                       Form1 &w = fx->mainWindow();
                       w.session().CurRec = qint16(std::max(1, cards / 2));
                       w.Hyoji();
                   },
                   {}});
    ops.push_back({QStringLiteral("save"), Floor::Read,
                   [fx] { fx->mainWindow().Command1_Click(); },
                   [fx, cards] {
                       Form1 &w = fx->mainWindow();
                       w.session().CurRec = qint16(std::max(1, cards / 2));
                       w.Hyoji();
                   }});
    ops.push_back({QStringLiteral("save_flush_only"), Floor::Read,
                   [fx] {
                       Session &s = fx->mainWindow().session();
                       if (!s.file.write(std::max<int>(1, s.CurRec), s.Rec) || !s.file.sync())
                           qFatal("flush failed");
                   },
                   {},
                   true});
    ops.push_back({QStringLiteral("DataSort"), Floor::ReadCopy,
                   [fx] {
                       QString error;
                       if (!DataSort(fx->open(), &error))
                           qFatal("DataSort: %s", qPrintable(error));
                   },
                   [fx] { fx->restore(); }});
    // The backup that comes before sort, delete and erase-all: one copy of
    // KF.DAT, flushed and renamed into the backup folder, the folder flushed.
    // KF.DAT is the generated file again before each run, and the folder is
    // there and empty, as it stands once the program has made its first
    // generation.
    auto lastBackup = std::make_shared<QString>();
    ops.push_back({QStringLiteral("backup"), Floor::Copy,
                   [fx, lastBackup] {
                       Backups backups(fx->disk, fx->dir);
                       if (!backups.make(fx->open().file, BackupCause::Sort,
                                         QDateTime(QDate(2026, 12, 20), QTime(15, 30, 12))))
                           qFatal("backup: %s", qPrintable(backups.errorString()));
                       *lastBackup = backups.lastMade();
                   },
                   [fx] {
                       QDir folder(fx->dir + Backups::FolderName);
                       folder.mkpath(QStringLiteral("."));
                       for (const QString &name : folder.entryList(QDir::Files))
                           folder.remove(name);
                       fx->restore();
                   },
                   false,
                   [lastBackup] { return QFileInfo(*lastBackup).size(); }});
    // The erase alone, in place; the sort that follows it in the program is
    // timed above.
    ops.push_back({QStringLiteral("eraseKfMarks"), Floor::ReadCopy,
                   [fx] {
                       const Result erased = eraseKfMarks(fx->open());
                       if (!erased.ok())
                           qFatal("eraseKfMarks: %s", qPrintable(erased.errorString()));
                   },
                   [fx] { fx->restore(); },
                   true});
    ops.push_back({QStringLiteral("list_lines"), Floor::Read,
                   [fx] {
                       QStringList lines;
                       if (!allListLines(fx->open(), lines))
                           qFatal("list lines failed");
                   },
                   {}});

    // A search text that no card holds, one that about one card in seven
    // holds (the KF mark), and the empty text, which lists every card.
    const std::pair<const char *, QString> searches[] = {
        {"search_none", QStringLiteral("該当なし")},
        {"search_some", QStringLiteral("ＫＦ登録済み")},
        {"search_empty", QString()},
    };
    for (const auto &[name, text] : searches) {
        ops.push_back({QString::fromLatin1(name), Floor::Read,
                       [fx, text = text] {
                           QStringList lines;
                           if (!searchListLines(fx->open(), text, lines))
                               qFatal("search failed");
                       },
                       {}});
    }
    addTolerantSearchOps(ops, fx);
    ops.push_back({QStringLiteral("kf_list"), Floor::Read,
                   [fx] {
                       KfList list;
                       if (!kfListLines(fx->open(), KfFilterText, list))
                           qFatal("KF list failed");
                   },
                   {}});
    ops.push_back({QStringLiteral("kakidasi"), Floor::ReadCopy,
                   [fx] {
                       if (!KfTxtExport().write(fx->open()))
                           qFatal("KF.TXT failed");
                   },
                   {}});
    // The KF list window builds its lists when it opens; the two exports
    // then write what it holds, so building them is not part of the time.
    auto kf = std::make_shared<KfList>();
    ops.push_back({QStringLiteral("kakidasu_kakidaso"), Floor::ReadCopy,
                   [fx, kf] {
                       Result written = writeKfListTxt(fx->disk, fx->dir, kf->lines);
                       if (written.ok())
                           written = writeKfListCsv(fx->disk, fx->dir, kf->lines, kf->exportLines);
                       if (!written.ok())
                           qFatal("KF list export: %s", qPrintable(written.errorString()));
                   },
                   [fx, kf] {
                       if (kf->lines.isEmpty() && !kfListLines(fx->open(), KfFilterText, *kf))
                           qFatal("KF list failed");
                   }});

    // The list windows as the user meets them: the walk and filling the
    // list box, which must stay in one batch to keep up with the walk.
    auto prompter = std::make_shared<FailingPrompter>();
    ops.push_back({QStringLiteral("Form5_fill"), Floor::Read,
                   [fx, prompter] {
                       Form5 w(fx->open(), *prompter);
                       w.fill();
                       w.show();
                   },
                   {}});
    ops.push_back({QStringLiteral("Form2_empty_search"), Floor::Read,
                   [fx, prompter] {
                       Form2 w(fx->open(), *prompter);
                       w.readyForSearch();
                       w.Command1_Click();
                   },
                   {},
                   true});
    ops.push_back({QStringLiteral("Form3_load"), Floor::Read,
                   [fx, prompter] {
                       Form3 w(fx->open(), *prompter);
                       w.show();
                   },
                   {},
                   true});
    return ops;
}

namespace {

void addTolerantSearchOps(std::vector<Op> &ops, const std::shared_ptr<Fixture> &fx)
{
    const std::pair<const char *, QString> searches[] = {
        {"search_tolerant_none", QStringLiteral("該当なし")},
        {"search_tolerant_some", QStringLiteral("ＫＦ登録済み")},
        {"search_tolerant_empty", QString()},
    };
    for (const auto &[name, text] : searches) {
        ops.push_back({QString::fromLatin1(name), Floor::Read,
                       [fx, text = text] {
                           QStringList lines;
                           if (!searchListLines(fx->open(), text, lines, SearchMode::Tolerant))
                               qFatal("tolerant search failed");
                       },
                       {}});
    }

    // Ten characters committed into the search box 30 ms apart, with the
    // tolerant search on, until the list shows what the last one finds: a
    // window that keeps up takes 9 × 30 ms, the pause and one search.
    auto prompter = std::make_shared<FailingPrompter>();
    ops.push_back({QStringLiteral("Form2_typing_10_keys"), Floor::Read,
                   [fx, prompter] {
                       Form2 w(fx->open(), *prompter);
                       w.readyForSearch();
                       auto *box = w.findChild<QLineEdit *>(QStringLiteral("Text1"));
                       auto *check = w.findChild<QCheckBox *>(QStringLiteral("Check1"));
                       auto *count = w.findChild<QLabel *>(QStringLiteral("Label3"));
                       if (!box || !check || !count)
                           qFatal("the search window has changed");
                       check->setChecked(true);
                       count->clear();
                       const QString keys = QStringLiteral("ｷﾀｻﾝﾌﾞﾗｯｸ1");
                       for (QChar key : keys) {
                           QInputMethodEvent commit;
                           commit.setCommitString(QString(key));
                           QCoreApplication::sendEvent(box, &commit);
                           QElapsedTimer gap;
                           gap.start();
                           while (gap.elapsed() < 30)
                               QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                       }
                       while (count->text().isEmpty())
                           QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                   },
                   {},
                   true});
}

} // namespace
