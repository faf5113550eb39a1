#pragma once

#include <QString>

// The user's choices, kept in kelpha.ini (INI form) in the data folder beside
// KF.DAT. A settings file that is missing, empty, damaged or cannot be read
// gives the defaults; one that cannot be written keeps the choice for this
// run only. Neither is ever an error that stops the program.
class Settings
{
public:
    static inline const QString FileName = QStringLiteral("kelpha.ini");

    // Reads the file in `dataDir` (ending with a separator).
    explicit Settings(const QString &dataDir);

    // Whether the main window asks before a command drops edits that were
    // not saved. On by default.
    bool askToSaveEdits() const { return m_askToSaveEdits; }
    // Changes the choice for this run and writes it to the file. Returns
    // false when the file could not be written; the choice holds anyway.
    bool setAskToSaveEdits(bool ask);

    // Whether the search window folds width, kana and case before it
    // compares. Off by default, the exact search.
    bool tolerantSearch() const { return m_tolerantSearch; }
    bool setTolerantSearch(bool on);

    QString path() const { return m_path; }

private:
    // Writes one value into the file, keeping the others.
    bool write(const QString &key, bool value);

    QString m_path;
    bool m_askToSaveEdits = true;
    bool m_tolerantSearch = false;
};
