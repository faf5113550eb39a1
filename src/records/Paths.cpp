/*
 * Appends '/' only when it is missing; empty input gives "/".
 */
#include "records/Paths.h"

QString withTrailingSeparator(const QString &dir)
{
    if (dir.endsWith(QLatin1Char('/')))
        return dir;
    return dir + QLatin1Char('/');
}
