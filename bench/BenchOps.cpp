#include "BenchOps.h"

#include "export/KfList.h"
#include "export/KfTxt.h"
#include "lists/Form2.h"
#include "lists/Form3.h"
#include "lists/Form5.h"
#include "lists/ListLine.h"
#include "mainwin/Prompter.h"
#include "records/DataSort.h"
#include "records/Session.h"

#include <QStringList>

#include <QFile>

#include <memory>

namespace {

// The windows' error messages end the run: a benchmark of a failed fill
// would time nothing.
class FatalPrompter : public Prompter
{
public:
    Answer ask(QWidget *, const QString &, const QString &text, Answer) override
    {
        qFatal("unexpected question: %s", qPrintable(text));
    }
    void tell(QWidget *, Icon, const QString &, const QString &text) override
    {
        qFatal("%s", qPrintable(text));
    }
};

struct Fixture
{
    LocalDisk disk;
    std::unique_ptr<Session> session;
    QString dir;
    QString master;

    void restore()
    {
        session.reset();
        QFile::remove(dir + QStringLiteral("KF.DAT"));
        if (!QFile::copy(master, dir + QStringLiteral("KF.DAT")))
            qFatal("cannot restore KF.DAT");
        open();
    }
    Session &open()
    {
        if (!session) {
            session = std::make_unique<Session>(disk, dir);
            if (!session->DatOpen())
                qFatal("%s", qPrintable(session->file.errorString()));
        }
        return *session;
    }
};

} // namespace

std::vector<Op> programOps(const QString &dir, const QString &master, int)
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
    ops.push_back({QStringLiteral("DataSort"), Floor::ReadCopy,
                   [fx] {
                       QString error;
                       if (!DataSort(fx->open(), &error))
                           qFatal("DataSort: %s", qPrintable(error));
                   },
                   [fx] { fx->restore(); }});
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
    ops.push_back({QStringLiteral("kf_list"), Floor::Read,
                   [fx] {
                       KfList list;
                       if (!kfListLines(fx->open(), KfFilterText, list))
                           qFatal("KF list failed");
                   },
                   {}});
    ops.push_back({QStringLiteral("kakidasi"), Floor::ReadCopy,
                   [fx] {
                       if (!writeKfTxt(fx->open()).ok())
                           qFatal("KF.TXT failed");
                   },
                   {}});
    // The KF list window builds its lists when it opens; the two exports
    // then write what it holds, so building them is not part of the time.
    auto kf = std::make_shared<KfList>();
    ops.push_back({QStringLiteral("kakidasu_kakidaso"), Floor::ReadCopy,
                   [fx, kf] {
                       QString error;
                       if (!writeKfListTxt(fx->disk, fx->dir, kf->lines, &error)
                           || !writeKfListCsv(fx->disk, fx->dir, kf->lines, kf->exportLines, &error))
                           qFatal("KF list export: %s", qPrintable(error));
                   },
                   [fx, kf] {
                       if (kf->lines.isEmpty() && !kfListLines(fx->open(), KfFilterText, *kf))
                           qFatal("KF list failed");
                   }});

    // The list windows as the user meets them: the walk and filling the
    // list box, which must stay in one batch to keep up with the walk.
    auto prompter = std::make_shared<FatalPrompter>();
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
                   {}});
    ops.push_back({QStringLiteral("Form3_load"), Floor::Read,
                   [fx, prompter] {
                       Form3 w(fx->open(), *prompter);
                       w.show();
                   },
                   {}});
    return ops;
}
