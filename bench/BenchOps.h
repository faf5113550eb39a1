#pragma once

#include "widgets/Prompter.h"

#include <QString>

#include <functional>
#include <vector>

// What an operation's time is set against: the read floor for operations
// that only read the file, read + copy(n) for those that write n bytes,
// where n is the size of what the operation wrote (its result).
enum class Floor { Read, ReadCopy };

struct Op
{
    QString name;
    Floor floor;
    // Runs the operation once and returns the size of its result: lines
    // found, or bytes written for the operations that write a file.
    std::function<qint64()> run;
    // Run before each repetition and after the last one, not timed, so that
    // every later row finds the file as generated.
    std::function<void()> restore;
    bool textOnly = false; // a reference row, left out of --json
    QString text;          // what a search row searched for
    bool search = false;
};

// The texts the search rows look for, chosen from the file itself.
struct SearchTexts
{
    QString name;  // a horse name that exists (katakana where there is one)
    QString one;   // a text found in one card
    QString some;  // about one card in seven (the KF mark)
    QString most;  // found in most cards
    QString worst; // the slowest text found: a long prefix of every card, then no match
};

// Chooses the search texts from KF.DAT in `dir`.
SearchTexts chooseSearchTexts(const QString &dir);

// The operations of the program on KF.DAT in `dir`; `master` holds the file
// as generated (or given), from which KF.DAT is restored where an operation
// changes it.
std::vector<Op> programOps(const QString &dir, const QString &master, int cards,
                           const SearchTexts &texts);

// Writes the searched text of every card of KF.DAT in `dir` to `path` as
// UTF-8, one line a card: what the grep reference rows search.
bool writeSearchableUtf8(const QString &dir, const QString &path);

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
