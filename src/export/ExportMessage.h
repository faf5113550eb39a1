#pragma once

#include "records/Disk.h"

#include <QString>

// The message for an export that could not be written: the file as the
// folder names it, whether an earlier export of it is still there, then the
// reason on a line of its own.
QString exportFailedText(const WholeFileWrite &write);
