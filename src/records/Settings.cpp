#include "records/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace {

// askToSave=false alone, as files written before the choice of saving
// without asking hold it, drops the edits: that is what it meant then.
const QString AskToSaveKey = QStringLiteral("edits/askToSave");
const QString WithoutAskingKey = QStringLiteral("edits/withoutAsking");
const QString SaveValue = QStringLiteral("save");
const QString DiscardValue = QStringLiteral("discard");
const QString TolerantSearchKey = QStringLiteral("search/tolerant");
const QString TableColumnsKey = QStringLiteral("table/columns");

// A value as QSettings writes a bool, or the default for anything else.
bool boolOr(const QVariant &value, bool byDefault)
{
    const QString text = value.toString().trimmed().toLower();
    if (text == u"true" || text == u"1")
        return true;
    if (text == u"false" || text == u"0")
        return false;
    return byDefault;
}

} // namespace

Settings::Settings(const QString &dataDir) : m_path(dataDir + FileName)
{
    // QSettings reads nothing from a file it cannot open, and flags one it
    // cannot parse: either way the defaults stand.
    const QSettings file(m_path, QSettings::IniFormat);
    if (file.status() != QSettings::NoError)
        return;
    if (!boolOr(file.value(AskToSaveKey), true)) {
        const QString without = file.value(WithoutAskingKey).toString().trimmed().toLower();
        m_unsavedEdits = without == SaveValue ? UnsavedEdits::Save : UnsavedEdits::Discard;
    }
    m_tolerantSearch = boolOr(file.value(TolerantSearchKey), m_tolerantSearch);
    // A list written by hand as one text is taken as one entry; the table
    // ignores what it cannot read.
    const QVariant columns = file.value(TableColumnsKey);
    m_tableColumns = columns.metaType().id() == QMetaType::QStringList
                         ? columns.toStringList()
                         : QStringList{columns.toString()};
    m_tableColumns.removeAll(QString());
}

bool Settings::setUnsavedEdits(UnsavedEdits choice)
{
    m_unsavedEdits = choice;
    switch (choice) {
    case UnsavedEdits::Ask: return write({{AskToSaveKey, true}});
    case UnsavedEdits::Save: return write({{AskToSaveKey, false}, {WithoutAskingKey, SaveValue}});
    case UnsavedEdits::Discard: break;
    }
    return write({{AskToSaveKey, false}, {WithoutAskingKey, DiscardValue}});
}

bool Settings::setTolerantSearch(bool on)
{
    m_tolerantSearch = on;
    return write({{TolerantSearchKey, on}});
}

bool Settings::setTableColumns(const QStringList &columns)
{
    m_tableColumns = columns;
    return write({{TableColumnsKey, columns}});
}

bool Settings::write(std::initializer_list<std::pair<QString, QVariant>> values)
{
    m_error.clear();
    const QString shown = QDir::toNativeSeparators(m_path);
    // A folder of that name (or anything but a file) cannot be written over;
    // QSettings would say nothing about it.
    const QFileInfo info(m_path);
    if (info.exists() && !info.isFile()) {
        m_error = QStringLiteral("設定ファイル %1 と同じ名前のフォルダーなどがあるため、"
                                 "設定を書き込めません。")
                      .arg(shown);
        return false;
    }
    auto writeOnce = [&] {
        QSettings file(m_path, QSettings::IniFormat);
        for (const auto &[key, value] : values)
            file.setValue(key, value);
        file.sync();
        return file.status();
    };
    // QSettings reads the file again as it writes, and a file it cannot
    // parse reports the damage after every write: such a file is started
    // afresh.
    QSettings::Status status = writeOnce();
    if (status == QSettings::FormatError) {
        QFile::remove(m_path);
        status = writeOnce();
    }
    if (status == QSettings::NoError)
        return true;
    // QSettings tells no reason: the file and its folder are looked at.
    const QFileInfo after(m_path);
    if (after.exists() && !after.isWritable())
        m_error = QStringLiteral("設定ファイル %1 は読み取り専用のため、設定を書き込めません。")
                      .arg(shown);
    else
        m_error = QStringLiteral("設定ファイル %1 に設定を書き込めません（フォルダーに書き込めない"
                                 "か、ディスクがいっぱいです）。")
                      .arg(shown);
    return false;
}
