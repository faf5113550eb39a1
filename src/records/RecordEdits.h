#pragma once

#include "records/DataFile.h"
#include "records/Result.h"

#include <QString>

struct Session;

// The two edits that the delete and erase-all commands make before they sort.
// Neither recounts; the window takes the count before the edit, and the sort
// that follows collects every record of the file.

// Reads record n into Rec, blanks its horse name and writes it back as
// record n, flushed. Record RecCount + 1 (the new-card position) reads as an
// empty card, so a blank-named card is appended there, which the sort drops
// with every other blank name. On failure the Japanese message says whether
// the name may have been blanked. With `undo`, the record as it was is kept
// there first, for restoreHorseName().
Result blankHorseName(Session &s, int n, DataFile::Backup *undo = nullptr);

// Puts back, flushed, the record that blankHorseName() blanked, byte for
// byte (an appended blank card is cut off again), and recounts: for a delete
// whose sort failed before it replaced KF.DAT, so that the delete does not
// happen at all. On failure the Japanese message says the name is still
// blank.
Result restoreHorseName(Session &s, const DataFile::Backup &undo);

// Blanks the KF mark of records 1 to RecCount, a block of cards at a time, and
// flushes the file once at the end. Blocks whose marks are all blank already
// are not written. On failure the Japanese message says how far the erase
// got; the block being written when it failed is left as it was.
Result eraseKfMarks(Session &s);
