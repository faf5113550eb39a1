// Runs the main window on a folder and drives its commands, for the fault
// tests that need a process of their own: one that runs as an ordinary user,
// under a file-size limit or in a mount namespace of its own.
//
//   fault_child <folder> [--fsize=<bytes>] <command>...
//
// Every question is answered Yes. What the program says is printed on
// standard output, one line each (line breaks in a text written as "\n"):
//
//   start: ok <Label14>            or   start: failed
//   > <command>                         before each command
//   question: <title>
//   message: <text>
//   lines: <count>                      after a list or a search
//   file: <name> <bytes> <sha1>         after "hash"
//   state: <Label14> count=<RecCount> name=<Text1 without trailing blanks>
//
// Commands:
//   new:<name>   new card, <name> typed into the name box, saved
//   save         save the card on show as it is
//   next         the next-card button
//   sort         the sort command
//   delete       delete the card on show
//   erase        erase every KF mark
//   kftxt        the all-cards text export (KF.TXT)
//   list         the all-cards list
//   search:<t>   the search window, <t> typed and searched for
//   kflist-txt   the KF list window and its text export
//   kflist-csv   the KF list window and its CSV export
//   restore      the restore window, its newest generation restored
//   asksave      the menu command that turns the question about edits not
//                saved off (they are dropped without asking); prints
//                "asksave: on" or "asksave: off"
//   hash         prints the size and SHA-1 of KF.DAT
//   free         deletes <folder>/filler and lifts the file-size limit
//   wait:<file>  waits (a minute at most) until <file> exists, with the
//                window and its data file open, for a second copy to meet
//
// --fsize sets the soft limit on the size of files this process writes,
// after the start-up and before the first command, with SIGXFSZ ignored so
// that a write beyond it fails with EFBIG as the program expects.
//
// Exit codes: 0 every command ran, 2 the start-up failed, 3 bad use.

#include "common/WindowHarness.h"
#include "mainwin/Form1.h"
#include "records/Disk.h"
#include "records/Paths.h"
#include "records/Session.h"
#include "widgets/AppSetup.h"
#include "widgets/Prompter.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QThread>

#include <csignal>
#include <cstdio>
#ifndef Q_OS_WIN
#include <sys/resource.h>
#endif

namespace {

void say(const QString &line)
{
    // A backslash is doubled first, so that the "\r" of a Windows path such
    // as C:\users\root is not read back as a line end.
    QString text = line;
    text.replace(u'\\', QStringLiteral("\\\\"))
        .replace(u'\r', QStringLiteral("\\r"))
        .replace(u'\n', QStringLiteral("\\n"));
    std::fputs(text.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class PrintingPrompter : public Prompter
{
public:
    Answer ask(QWidget *, const QString &title, const QString &, Answer) override
    {
        say(QStringLiteral("question: ") + title);
        return Answer::Yes;
    }
    void tell(QWidget *, Icon, const QString &, const QString &text) override
    {
        say(QStringLiteral("message: ") + text);
    }
    Choice askWithCheckBox(QWidget *, const QString &title, const QString &, const QString &,
                           bool &, Choice) override
    {
        say(QStringLiteral("question: ") + title);
        return Choice::Yes;
    }
};

// The limit of a file's size for this process, in bytes (a negative number:
// none). Windows has no such limit: false there.
bool setFileSizeLimit(qint64 bytes)
{
#ifdef Q_OS_WIN
    return bytes < 0;
#else
    struct rlimit lim;
    if (getrlimit(RLIMIT_FSIZE, &lim) != 0)
        return false;
    lim.rlim_cur = bytes < 0 ? RLIM_INFINITY : rlim_t(bytes);
    return setrlimit(RLIMIT_FSIZE, &lim) == 0;
#endif
}

class Driver
{
public:
    Driver(Form1 &w, const QString &folder) : m_w(w), m_folder(folder) {}

    bool run(const QString &command)
    {
        say(QStringLiteral("> ") + command);
        const QString arg = command.section(u':', 1);
        const QString verb = command.section(u':', 0, 0);
        if (verb == u"new") {
            clickButton(&m_w, QStringLiteral("Command6"));
            typeInto(child<QLineEdit>(&m_w, QStringLiteral("Text1")), arg);
            clickButton(&m_w, QStringLiteral("Command1"));
        } else if (verb == u"save") {
            clickButton(&m_w, QStringLiteral("Command1"));
        } else if (verb == u"next") {
            clickButton(&m_w, QStringLiteral("Command3"));
        } else if (verb == u"sort" || verb == u"delete" || verb == u"erase" || verb == u"kftxt"
                   || verb == u"list") {
            const char *action = verb == u"sort"     ? "M_Sort"
                                 : verb == u"delete" ? "M_Delete"
                                 : verb == u"erase"  ? "M_KfC"
                                 : verb == u"kftxt"  ? "M_kakidasi"
                                                     : "M_Hyoitiran";
            if (!trigger(action))
                return false;
            if (verb == u"list")
                printLines(QStringLiteral("Form5"));
        } else if (verb == u"search") {
            if (!trigger("M_Kensaku"))
                return false;
            QWidget *form2 = visibleWindow(QStringLiteral("Form2"));
            typeInto(child<QLineEdit>(form2, QStringLiteral("Text1")), arg);
            clickButton(form2, QStringLiteral("Command1"));
            printLines(QStringLiteral("Form2"));
        } else if (verb == u"kflist-txt" || verb == u"kflist-csv") {
            if (!trigger("M_Kf"))
                return false;
            clickButton(visibleWindow(QStringLiteral("Form3")), verb == u"kflist-txt"
                                                                    ? QStringLiteral("Command1")
                                                                    : QStringLiteral("Command2"));
        } else if (verb == u"restore") {
            if (!trigger("M_Restore"))
                return false;
            QWidget *w = m_w.findChild<QWidget *>(QStringLiteral("frmBackup"));
            if (!w || !w->isVisible()) {
                say(QStringLiteral("no restore window"));
                return false;
            }
            clickButton(w, QStringLiteral("Command1"));
        } else if (verb == u"asksave") {
            if (!trigger("M_DropUnasked"))
                return false;
            say(QStringLiteral("asksave: ")
                + (child<QAction>(&m_w, QStringLiteral("M_AskSave"))->isChecked()
                       ? QStringLiteral("on")
                       : QStringLiteral("off")));
        } else if (verb == u"hash") {
            QFile f(m_folder + QStringLiteral("KF.DAT"));
            if (!f.open(QIODevice::ReadOnly)) {
                say(QStringLiteral("file: KF.DAT missing"));
            } else {
                const QByteArray bytes = f.readAll();
                say(QStringLiteral("file: KF.DAT %1 %2").arg(bytes.size()).arg(sha1Hex(bytes)));
            }
        } else if (verb == u"wait") {
            QElapsedTimer waited;
            waited.start();
            while (!QFileInfo::exists(arg) && waited.elapsed() < 60000) {
                QCoreApplication::processEvents();
                QThread::msleep(20);
            }
        } else if (verb == u"free") {
            QFile::remove(m_folder + QStringLiteral("filler"));
            setFileSizeLimit(-1);
        } else {
            say(QStringLiteral("unknown command ") + command);
            return false;
        }
        const Session &s = m_w.session();
        QString name = child<QLineEdit>(&m_w, QStringLiteral("Text1"))->text();
        while (name.endsWith(u' '))
            name.chop(1);
        say(QStringLiteral("state: %1 count=%2 name=%3")
                .arg(child<QLabel>(&m_w, QStringLiteral("Label14"))->text())
                .arg(s.RecCount)
                .arg(name));
        return true;
    }

private:
    // A disabled command is reported, not chosen: the parent sees the line.
    bool trigger(const char *name)
    {
        QAction *a = child<QAction>(&m_w, QString::fromLatin1(name));
        if (!a->isEnabled()) {
            say(QStringLiteral("disabled: ") + QString::fromLatin1(name));
            return false;
        }
        a->trigger();
        return true;
    }

    static void printLines(const QString &window)
    {
        QWidget *w = visibleWindow(window);
        say(QStringLiteral("lines: %1")
                .arg(w ? child<QListView>(w, QStringLiteral("List1"))->model()->rowCount() : -1));
    }

    Form1 &m_w;
    QString m_folder;
};

} // namespace

int main(int argc, char **argv)
{
#ifndef Q_OS_WIN
    // A file-size limit must make a write fail, not end the process.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    QApplication app(argc, argv);
    registerFontSubstitutions();

    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty())
        return 3;
    const QString folder = withTrailingSeparator(args.takeFirst());
    qint64 fsize = -1;
    if (!args.isEmpty() && args.first().startsWith(QStringLiteral("--fsize="))) {
        fsize = args.takeFirst().mid(8).toLongLong();
        if (fsize < 0)
            return 3;
    }

    LocalDisk disk;
    PrintingPrompter prompter;
    Form1 w(folder, prompter, disk);
    if (!w.load()) {
        say(QStringLiteral("start: failed"));
        return 2;
    }
    w.show();
    say(QStringLiteral("start: ok ") + child<QLabel>(&w, QStringLiteral("Label14"))->text());

    if (fsize >= 0 && !setFileSizeLimit(fsize)) {
        say(QStringLiteral("cannot set the file-size limit"));
        return 3;
    }
    Driver driver(w, folder);
    for (const QString &command : args) {
        if (!driver.run(command))
            return 3;
    }
    return 0;
}
