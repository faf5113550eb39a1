#include "records/SingleInstance.h"

SingleInstance::SingleInstance(const QString &dir) : m_lock(dir + lockFileName())
{
    // Only a lock whose process is gone counts as stale, never one that is
    // merely old: the program may run for days.
    m_lock.setStaleLockTime(0);
}

bool SingleInstance::acquire()
{
    if (m_lock.tryLock(0))
        return true;
    return m_lock.error() != QLockFile::LockFailedError;
}
