#pragma once

#include <QByteArray>
#include <QString>

// Bytes written by hand as a commented table of hex (the golden files of
// tests/data; its README says how a table reads). The converter knows
// nothing of what the bytes mean: the blocks and fields a table is split
// into are its writer's, for a reader to check against the record layout.
// It checks only the table's own sums (each field's offset and width, each
// block's size), so that a byte left out or typed twice is caught here and
// not taken for a fault of the program.
struct HexTable
{
    QByteArray bytes;
    QString error; // the line and what is wrong with it; empty when read

    bool ok() const { return error.isEmpty(); }
};

// The bytes of a table's text.
HexTable hexTableBytes(const QByteArray &text);

// The bytes of the table in the file `path`.
HexTable readHexTable(const QString &path);
