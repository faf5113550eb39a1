#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

// The login name of the current user, as the about box shows it. The name
// comes from the system's account database, never from the environment.
namespace UserName {

// The name is taken from a buffer of this many characters.
inline constexpr int BufferSize = 255;

// The name held in `buffer`: the characters before its first NUL, looking
// only at the first 255 positions. Empty when none of them is a NUL: a name
// that filled the buffer, or a lookup that failed and left no name there.
QString fromBuffer(QStringView buffer);

// The 255 bytes that the lookup leaves for the account name `name`: the
// name and a NUL when they fit, all NULs when they do not (a name of 255
// bytes or more) or when there is no name (nullptr).
QByteArray bufferFor(const char *name);

// The name of the account the program runs as (POSIX: the account database
// entry of the effective user id; Windows: GetUserNameA), taken from the
// 255-byte buffer the system fills as fromBuffer() does, decoded from the
// system's encoding. Empty when the lookup fails.
QString loginName();

} // namespace UserName
