#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <initializer_list>
#include <utility>

// The user's choices, kept in kelpha.ini (INI form) in the data folder beside
// KF.DAT. A settings file that is missing, empty, damaged or cannot be read
// gives the defaults; one that cannot be written keeps the choice for this
// run only, and the window that made the choice says so (once a run).
// Neither is ever an error that stops the program.
class Settings
{
public:
    static inline const QString FileName = QStringLiteral("kelpha.ini");

    // Reads the file in `dataDir` (ending with a separator).
    explicit Settings(const QString &dataDir);

    // What a command that replaces the card on show does with edits that
    // were not saved: ask (the default), save them without asking, or drop
    // them without asking (the question turned off, as the program was
    // first made).
    enum class UnsavedEdits { Ask, Save, Discard };
    UnsavedEdits unsavedEdits() const { return m_unsavedEdits; }
    // Changes the choice for this run and writes it to the file. Returns
    // false when the file could not be written; the choice holds anyway.
    bool setUnsavedEdits(UnsavedEdits choice);

    // Whether the search window folds width, kana and case before it
    // compares. Off by default, the exact search.
    bool tolerantSearch() const { return m_tolerantSearch; }
    bool setTolerantSearch(bool on);

    // The card table's columns in their shown order, each "name:width", a
    // hidden one with a "-" before its name. Empty by default: the table's
    // own order and widths.
    QStringList tableColumns() const { return m_tableColumns; }
    bool setTableColumns(const QStringList &columns);

    QString path() const { return m_path; }

    // Why the last choice could not be written, in Japanese, naming the
    // file; empty after a write that worked.
    QString errorString() const { return m_error; }
    // What that means for the user, to go after errorString().
    static inline const QString NotKept =
        QStringLiteral("この設定は今回だけ使われ、次に起動したときは元に戻ります。");

private:
    // Writes the values into the file, keeping the others.
    bool write(std::initializer_list<std::pair<QString, QVariant>> values);

    QString m_path;
    QString m_error;
    UnsavedEdits m_unsavedEdits = UnsavedEdits::Ask;
    bool m_tolerantSearch = false;
    QStringList m_tableColumns;
};
