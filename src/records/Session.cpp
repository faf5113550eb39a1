#include "records/Session.h"

Session::Session(Disk &d, const QString &dataDir)
    : disk(d), DataDir(withTrailingSeparator(dataDir)), file(d)
{
}

bool Session::DatOpen()
{
    if (!file.open(DataDir))
        return false;
    return recount();
}

bool Session::recount()
{
    const auto n = file.count();
    if (!n)
        return false;
    RecCount = *n;
    return true;
}

QString withTrailingSeparator(const QString &dir)
{
    if (dir.endsWith(QLatin1Char('/')))
        return dir;
    return dir + QLatin1Char('/');
}
