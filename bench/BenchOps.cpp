#include "BenchOps.h"

#include "export/CardCsv.h"
#include "export/CardCsvImport.h"
#include "export/KfList.h"
#include "export/KfTxt.h"
#include "lists/ListLine.h"
#include "lists/ListLineSeams.h"
#include "listwindows/Form2.h"
#include "listwindows/Form3.h"
#include "listwindows/Form5.h"
#include "mainwin/Form1.h"
#include "records/Backups.h"
#include "records/DataSort.h"
#include "records/Session.h"
#include "tablewin/TablePrint.h"
#include "tablewin/frmTable.h"
#include "widgets/Prompter.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStringList>
#include <QTableView>

#include <algorithm>
#include <map>
#include <memory>

namespace {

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
        // On the device before the next row, as a user's file has long been
        // and as the copy floor's own file is: a flush timed in the row would
        // otherwise wait for these bytes too.
        const std::unique_ptr<DiskFile> copy =
            disk.open(dir + QStringLiteral("KF.DAT"), Disk::Mode::ReadWrite);
        if (!copy || !copy->sync())
            qFatal("cannot flush KF.DAT");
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

qint64 rowsOf(QWidget &w, const char *name)
{
    auto *view = w.findChild<QAbstractItemView *>(QLatin1String(name));
    if (!view || !view->model())
        qFatal("no list %s", name);
    return view->model()->rowCount();
}

// The card CSV of every card of `s`, as the export writes it, but for five
// rows spread over the file whose owner a spreadsheet changed.
QByteArray editedCardCsv(Session &s)
{
    QByteArray out = cardCsvHeaderBytes(CsvEncoding::Utf8Bom);
    std::vector<int> named;
    const int count = s.RecCount;
    const bool read = s.file.forEach(1, count, [&](int n, const HorseRec &rec) {
        if (!isBlankName(rec.text(Field::HorseName)))
            named.push_back(n);
        return true;
    });
    if (!read || named.size() < 5)
        qFatal("no cards to edit");
    std::vector<int> edited;
    for (size_t k = 0; k < 5; ++k)
        edited.push_back(named[(named.size() - 1) * k / 4]);
    s.file.forEach(1, count, [&](int n, const HorseRec &rec) {
        if (isBlankName(rec.text(Field::HorseName)))
            return true;
        HorseRec inSheet = rec;
        if (std::find(edited.begin(), edited.end(), n) != edited.end())
            inSheet.setText(Field::OwnerName, QStringLiteral("表計算で書き換えた %1").arg(n));
        appendCardCsvRow(out, n, inSheet, CsvEncoding::Utf8Bom);
        // The check is that of the card as exported.
        out.chop(19);
        out += cardCsvCheck(rec).toLatin1() + "\r\n";
        return true;
    });
    return out;
}

qint64 fileSize(const QString &path)
{
    return QFileInfo(path).size();
}

// The search as the search window makes it: its lines kept as the window
// keeps them (CardLines, each line made when shown).
qint64 countMatches(Session &s, const QString &text)
{
    CardLines lines;
    if (!searchListLines(s, text, lines))
        qFatal("search failed");
    return lines.size();
}

bool hasKatakana(const QString &t)
{
    return std::any_of(t.begin(), t.end(),
                       [](QChar c) { return c >= u'\u30A1' && c <= u'\u30FA'; });
}

} // namespace

SearchTexts chooseSearchTexts(const QString &dir)
{
    LocalDisk disk;
    Session s(disk, dir);
    if (!s.DatOpen())
        qFatal("%s", qPrintable(s.file.errorString()));
    const int count = s.RecCount;
    SearchTexts t;
    t.some = QString::fromUtf16(KfFilterText);

    // Names from the middle of the file on: the first katakana one is the
    // name searched for, the first found in one card only the single hit.
    std::map<QString, int> names;
    std::map<QString, int> firstChars;
    QString pass;
    s.file.forEach(1, count, [&](int n, const HorseRec &r) {
        const QString name = r.text(Field::HorseName).trimmed();
        if (!name.isEmpty())
            ++names[name];
        const QString sexAge = r.text(Field::SexAge).trimmed();
        if (!sexAge.isEmpty())
            ++firstChars[sexAge.left(1)];
        if (n == std::max(1, count / 2))
            pass = r.text(Field::Pass);
        return true;
    });
    s.file.forEach(std::max(1, count / 2), count, [&](int, const HorseRec &r) {
        const QString name = r.text(Field::HorseName).trimmed();
        if (name.isEmpty())
            return true;
        if (t.name.isEmpty() && hasKatakana(name))
            t.name = name;
        if (t.one.isEmpty() && names[name] == 1 && name.size() >= 4 && countMatches(s, name) == 1)
            t.one = name;
        return t.name.isEmpty() || t.one.isEmpty();
    });
    if (t.name.isEmpty() && !names.empty())
        t.name = names.begin()->first;
    // "example" is in every generated card's mail address; elsewhere the
    // commonest first character of sex-age (牡, say) is in most cards.
    if (countMatches(s, QStringLiteral("example")) * 2 > count)
        t.most = QStringLiteral("example");
    else if (!firstChars.empty())
        t.most = std::max_element(firstChars.begin(), firstChars.end(),
                                  [](const auto &a, const auto &b) { return a.second < b.second; })
                     ->first;
    // A long text every card starts to match and none holds: the middle
    // card's Pass with one character more.
    const QString trimmedPass = pass.trimmed();
    t.worst =
        (trimmedPass.isEmpty() ? QStringLiteral("あいうえおかきくけこさしすせそ") : trimmedPass)
        + QStringLiteral("ん");
    return t;
}

bool writeSearchableUtf8(const QString &dir, const QString &path)
{
    LocalDisk disk;
    Session s(disk, dir);
    if (!s.DatOpen())
        return false;
    QByteArray out;
    const bool ok = s.file.forEach(1, s.RecCount, [&](int, const HorseRec &r) {
        out += searchableText(r).toUtf8();
        out += '\n';
        return true;
    });
    QFile f(path);
    return ok && f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(out) == out.size();
}

std::vector<Op> programOps(const QString &dir, const QString &master, int cards,
                           const SearchTexts &texts)
{
    auto fx = std::make_shared<Fixture>();
    fx->dir = dir;
    fx->master = master;
    auto restore = [fx] { fx->restore(); };

    std::vector<Op> ops;
    ops.push_back({QStringLiteral("DatOpen"),
                   Floor::Read,
                   [fx] {
                       Session s(fx->disk, fx->dir);
                       if (!s.DatOpen())
                           qFatal("DatOpen failed");
                       return qint64(s.RecCount);
                   },
                   {}});
    // One card on show and saved, in the middle of the file. The save
    // flushes the record to the device; its own share is the time over that.
    ops.push_back({QStringLiteral("Hyoji"),
                   Floor::Read,
                   [fx, cards] {
                       Form1 &w = fx->mainWindow();
                       w.session().CurRec = qint16(std::max(1, cards / 2));
                       w.Hyoji();
                       return qint64(1);
                   },
                   {}});
    ops.push_back({QStringLiteral("save"), Floor::Read,
                   [fx] {
                       fx->mainWindow().Command1_Click();
                       return qint64(HorseRec::Size);
                   },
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
                       return qint64(HorseRec::Size);
                   },
                   restore, true});
    ops.push_back({QStringLiteral("DataSort"), Floor::ReadCopy,
                   [fx] {
                       DataSorter sorter(fx->open());
                       if (!sorter.run())
                           qFatal("DataSort: %s", qPrintable(sorter.errorString()));
                       return fileSize(fx->dir + QStringLiteral("KF.DAT"));
                   },
                   restore});
    // The backup that comes before sort, delete, erase-all and the CSV
    // import: one copy of KF.DAT, flushed and renamed into the backup
    // folder, the folder flushed. Each run finds the folder there and empty,
    // as it stands once the program has made its first generation.
    auto lastBackup = std::make_shared<QString>();
    ops.push_back({QStringLiteral("backup"), Floor::ReadCopy,
                   [fx, lastBackup] {
                       Backups backups(fx->disk, fx->dir);
                       if (!backups.make(fx->open().file, BackupCause::Sort,
                                         QDateTime(QDate(2026, 12, 20), QTime(15, 30, 12))))
                           qFatal("backup: %s", qPrintable(backups.errorString()));
                       *lastBackup = backups.lastMade();
                       return fileSize(*lastBackup);
                   },
                   [fx] {
                       QDir folder(fx->dir + Backups::FolderName);
                       folder.mkpath(QStringLiteral("."));
                       for (const QString &name : folder.entryList(QDir::Files))
                           folder.remove(name);
                       fx->restore();
                   }});
    // The backup of a file unchanged since the newest generation (a sort
    // after a sort): both read and compared to the last byte, no copy
    // written, the generation's name given the command. Each run finds that
    // one generation there, a copy of KF.DAT.
    ops.push_back(
        {QStringLiteral("backup_unchanged"), Floor::Read,
         [fx] {
             Backups backups(fx->disk, fx->dir);
             if (!backups.make(fx->open().file, BackupCause::Sort,
                               QDateTime(QDate(2026, 12, 20), QTime(15, 30, 12))))
                 qFatal("backup: %s", qPrintable(backups.errorString()));
             if (!backups.lastMade().contains(QStringLiteral("-sort2.DAT")))
                 qFatal("backup_unchanged: a copy was made");
             return fileSize(backups.lastMade());
         },
         [fx] {
             QDir folder(fx->dir + Backups::FolderName);
             folder.mkpath(QStringLiteral("."));
             for (const QString &name : folder.entryList(QDir::Files))
                 folder.remove(name);
             fx->restore();
             if (!QFile::copy(fx->dir + QStringLiteral("KF.DAT"),
                              folder.filePath(QStringLiteral("KF-20261220-153000-sort.DAT"))))
                 qFatal("backup_unchanged: cannot put the generation in place");
         }});
    // The spreadsheet round trip of every card: the CSV the export writes,
    // with five rows edited as in a spreadsheet, read, planned as an update
    // of the cards it came from (every card read and compared) and written
    // as a new KF.DAT renamed over the old. The CSV is made before the
    // first run, untimed.
    auto csv = std::make_shared<QByteArray>();
    ops.push_back({QStringLiteral("CardCsv_update"), Floor::ReadCopy,
                   [fx, csv] {
                       Session &s = fx->open();
                       const ResultOf<CardCsvImport> in = parseCardCsv(*csv, s.todayText());
                       if (!in.ok())
                           qFatal("CSV: %s", qPrintable(in.errorString()));
                       const ResultOf<CardCsvPlan> plan = updatePlan(*in, s.file, s.todayText());
                       if (!plan.ok() || plan->updates.size() != 5 || !plan->appends.empty())
                           qFatal("CSV update: %s", qPrintable(plan.errorString()));
                       const ResultOf<CardCsvWritten> written = writeCardCsvPlan(s, *plan);
                       if (!written.ok())
                           qFatal("CSV update: %s", qPrintable(written.errorString()));
                       return fileSize(fx->dir + QStringLiteral("KF.DAT"));
                   },
                   [fx, csv] {
                       fx->restore();
                       if (csv->isEmpty())
                           *csv = editedCardCsv(fx->open());
                   }});
    // Erase-all: the sort with every KF mark blanked in its copy, the cards
    // passing through the program on the way.
    ops.push_back({QStringLiteral("DataSort_eraseKf"), Floor::ReadCopy,
                   [fx] {
                       SortEdits edits;
                       edits.eraseKf = true;
                       DataSorter sorter(fx->open(), edits);
                       if (!sorter.run())
                           qFatal("DataSort_eraseKf: %s", qPrintable(sorter.errorString()));
                       return fileSize(fx->dir + QStringLiteral("KF.DAT"));
                   },
                   restore});
    ops.push_back({QStringLiteral("list_lines"),
                   Floor::Read,
                   [fx] {
                       CardLines lines;
                       if (!allListLines(fx->open(), lines))
                           qFatal("list lines failed");
                       return qint64(lines.size());
                   },
                   {}});
    // The same lines made as text, every one of them (the list windows make
    // only those they show).
    ops.push_back({QStringLiteral("list_lines_text"),
                   Floor::Read,
                   [fx] {
                       QStringList lines;
                       if (!allListLines(fx->open(), lines))
                           qFatal("list lines failed");
                       return qint64(lines.size());
                   },
                   {},
                   true});

    const std::pair<const char *, QString> searches[] = {
        {"search_none", QStringLiteral("該当なし")},
        {"search_kana_none", QStringLiteral("ナイナイナイ")},
        {"search_one", texts.one},
        {"search_name", texts.name},
        {"search_some", texts.some},
        {"search_most", texts.most},
        {"search_worst", texts.worst},
        {"search_empty", QString()},
    };
    for (const auto &[name, text] : searches) {
        Op op{QString::fromLatin1(name),
              Floor::Read,
              [fx, text = text] { return countMatches(fx->open(), text); },
              {}};
        op.text = text;
        op.search = true;
        ops.push_back(op);
    }
    // The same texts through the tolerant search (width, kana and case
    // folded), which has no grep reference of its own.
    for (const auto &[name, text] : searches) {
        Op op{QString::fromLatin1(name).replace(QStringLiteral("search_"),
                                                QStringLiteral("search_tolerant_")),
              Floor::Read,
              [fx, text = text] {
                  CardLines lines;
                  if (!searchListLines(fx->open(), text, lines, SearchMode::Tolerant))
                      qFatal("tolerant search failed");
                  return qint64(lines.size());
              },
              {}};
        op.text = text;
        ops.push_back(op);
    }
    ops.push_back({QStringLiteral("kf_list"),
                   Floor::Read,
                   [fx] {
                       KfList list;
                       if (!kfListLines(fx->open(), KfFilterText, list))
                           qFatal("KF list failed");
                       return qint64(list.lines.size());
                   },
                   {}});
    ops.push_back({QStringLiteral("kakidasi"),
                   Floor::ReadCopy,
                   [fx] {
                       if (!KfTxtExport(fx->open()).write().ok())
                           qFatal("KF.TXT failed");
                       return fileSize(fx->dir + QStringLiteral("KF.TXT"));
                   },
                   {}});
    // The KF list window builds its lists when it opens; the two exports
    // then write what it holds, so building them is not part of the time.
    auto kf = std::make_shared<KfList>();
    ops.push_back(
        {QStringLiteral("kakidasu_kakidaso"), Floor::ReadCopy,
         [fx, kf] {
             Result written = KfListTxtExport(fx->disk, fx->dir, kf->lines).write();
             if (written.ok())
                 written = KfListCsvExport(fx->disk, fx->dir, kf->lines, kf->exportLines).write();
             if (!written.ok())
                 qFatal("KF list export: %s", qPrintable(written.errorString()));
             return fileSize(fx->dir + QString::fromUtf16(KfListTxtName))
                    + fileSize(fx->dir + QString::fromUtf16(KfListCsvName));
         },
         [fx, kf] {
             if (kf->lines.isEmpty() && !kfListLines(fx->open(), KfFilterText, *kf))
                 qFatal("KF list failed");
         }});

    // The list windows as the user meets them: the walk and filling the
    // list, window shown.
    auto prompter = std::make_shared<FailingPrompter>();
    ops.push_back({QStringLiteral("Form5_fill"),
                   Floor::Read,
                   [fx, prompter] {
                       Form5 w(fx->open(), *prompter);
                       w.fill();
                       w.show();
                       return rowsOf(w, "List1");
                   },
                   {}});
    ops.push_back({QStringLiteral("Form2_empty_search"),
                   Floor::Read,
                   [fx, prompter] {
                       Form2 w(fx->open(), *prompter);
                       w.readyForSearch();
                       w.Command1_Click();
                       return rowsOf(w, "List1");
                   },
                   {},
                   true});
    // Ten characters committed into the search box 30 ms apart, with the
    // tolerant search on, until the count shows what the last one finds: a
    // window that keeps up takes 9 × 30 ms, the pause and one search.
    ops.push_back({QStringLiteral("Form2_typing_10_keys"),
                   Floor::Read,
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
                       return rowsOf(w, "List1");
                   },
                   {},
                   true});
    ops.push_back({QStringLiteral("Form3_load"),
                   Floor::Read,
                   [fx, prompter] {
                       Form3 w(fx->open(), *prompter);
                       w.show();
                       return rowsOf(w, "List1");
                   },
                   {},
                   true});

    // The card table. Each repetition gets a fresh window, made before it
    // is timed (restore); the window of the last stays until the rows end.
    auto table = std::make_shared<std::unique_ptr<frmTable>>();
    auto freshTable = [fx, prompter, table](std::function<void(frmTable &)> prepare) {
        return [fx, prompter, table, prepare] {
            table->reset();
            *table = std::make_unique<frmTable>(fx->open(), *prompter);
            (*table)->reload();
            (*table)->show();
            QCoreApplication::processEvents();
            if (prepare)
                prepare(**table);
        };
    };
    auto grid = [](frmTable &w) {
        auto *g = w.findChild<QTableView *>(QStringLiteral("Grid1"));
        if (!g)
            qFatal("the card table has changed");
        return g;
    };
    // Opening it as the menu command does: made, every card read, shown;
    // as the list windows' rows time it, and again up to its first frame.
    for (const bool painted : {false, true}) {
        ops.push_back(
            {painted ? QStringLiteral("table_open_painted") : QStringLiteral("table_open"),
             Floor::Read,
             [fx, prompter, table, painted] {
                 table->reset();
                 *table = std::make_unique<frmTable>(fx->open(), *prompter);
                 (*table)->reload();
                 (*table)->show();
                 // Up to its first frame: what the event loop does next
                 // (polish, layout, paint).
                 if (painted)
                     QCoreApplication::processEvents();
                 return qint64((*table)->model().shownRows());
             },
             {}});
    }
    // A click on a header: the first of a column makes its keys, once; a
    // second click (the other way) uses them. These rows and the ones below
    // time the table's update, not the frame drawn after it, as the list
    // windows' rows do.
    const std::pair<const char *, TableColumn> sorted[] = {
        {"name", TableColumn::HorseName},
        {"weight", TableColumn::BodyWeight},
    };
    for (const auto &[what, column] : sorted) {
        const int c = int(column);
        ops.push_back({QStringLiteral("table_sort_%1_first").arg(QLatin1String(what)), Floor::Read,
                       [table, grid, c] {
                           grid(**table)->sortByColumn(c, Qt::AscendingOrder);
                           return qint64((*table)->model().shownRows());
                       },
                       freshTable({})});
        ops.push_back(
            {QStringLiteral("table_sort_%1_again").arg(QLatin1String(what)), Floor::Read,
             [table, grid, c] {
                 grid(**table)->sortByColumn(c, Qt::DescendingOrder);
                 QCoreApplication::processEvents();
                 return qint64((*table)->model().shownRows());
             },
             freshTable([grid, c](frmTable &w) { grid(w)->sortByColumn(c, Qt::AscendingOrder); })});
    }
    // The filter's update once typing has paused: Enter in the box runs the
    // same update at once. The table sorted by name, a card selected.
    for (const auto &[what, text] :
         {std::pair{"name", texts.name}, std::pair{"most", texts.most}}) {
        ops.push_back({QStringLiteral("table_filter_%1").arg(QLatin1String(what)), Floor::Read,
                       [table, text = text] {
                           auto *box = (*table)->findChild<QLineEdit *>(QStringLiteral("Text1"));
                           box->setText(text);
                           QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                           QCoreApplication::sendEvent(box, &enter);
                           return qint64((*table)->model().shownRows());
                       },
                       freshTable([grid](frmTable &w) {
                           grid(w)->sortByColumn(int(TableColumn::HorseName), Qt::AscendingOrder);
                           grid(w)->selectRow(100);
                       }),
                       false, text});
    }
    // The group list, chosen from the box as the keyboard chooses it.
    for (const auto &[what, steps] : {std::pair{"sire", 1}, std::pair{"cross", 3}}) {
        ops.push_back({QStringLiteral("table_groups_%1").arg(QLatin1String(what)), Floor::Read,
                       [table, steps = steps] {
                           auto *box = (*table)->findChild<QComboBox *>(QStringLiteral("Combo1"));
                           for (int i = 0; i < steps; ++i) {
                               QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
                               QCoreApplication::sendEvent(box, &down);
                           }
                           auto *groups =
                               (*table)->findChild<QTableView *>(QStringLiteral("Grid2"));
                           return qint64(groups->model()->rowCount());
                       },
                       freshTable({})});
    }
    // The PDF of every card, as 「PDF に書き出す」 makes it (its bytes).
    ops.push_back({QStringLiteral("table_pdf"), Floor::Read,
                   [table] { return qint64(pdfBytes((*table)->printJob(), {}).size()); },
                   freshTable({})});
    return ops;
}
