#include "listwindows/SearchSetting.h"

#include <QSettings>

namespace {

const QString Key = QStringLiteral("search/tolerant");

QString iniPath(const QString &dataDir)
{
    return dataDir + QStringLiteral("kelpha.ini");
}

} // namespace

bool readTolerantSearch(const QString &dataDir)
{
    const QSettings settings(iniPath(dataDir), QSettings::IniFormat);
    if (settings.status() != QSettings::NoError)
        return false;
    return settings.value(Key, false).toBool();
}

void writeTolerantSearch(const QString &dataDir, bool on)
{
    QSettings settings(iniPath(dataDir), QSettings::IniFormat);
    // A file that cannot be read as settings is not written over: what else
    // it holds is not ours to drop.
    if (settings.status() != QSettings::NoError)
        return;
    settings.setValue(Key, on);
    settings.sync();
}
