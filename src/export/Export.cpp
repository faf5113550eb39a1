/*
 * Runs an export in fixed steps, where a refusal or a failed bytes() returns early, so nothing is
 * written and finished() is not called.
 */
#include "export/Export.h"

#include "records/Paths.h"

Export::Export(Disk &disk, const QString &dir, QString name, WholeFileName match)
    : m_disk(disk), m_dir(withTrailingSeparator(dir)), m_name(std::move(name)), m_match(match)
{
}

Result Export::write()
{
    if (Result refused = refusal(); !refused.ok())
        return refused;
    const ResultOf<QByteArray> made = bytes();
    if (!made.ok())
        return made;
    return finished(writeWholeFile(m_disk, m_dir, m_name, m_match, *made));
}
