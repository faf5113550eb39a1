/*
 * Turns a text table of hex bytes into one byte array, checking on the way that the sizes, offsets
 * and widths written in the text agree with the bytes given. hexTableBytes feeds the text line by
 * line to one Reader, which appends to table.bytes and remembers the block and field still open. A
 * new heading or field first closes what is open, and closing is when the sizes are compared. The
 * first failure stops the reading and leaves its message in table.error, beside the bytes read so
 * far.
 */
#include "common/HexTable.h"

#include <QFile>
#include <QList>
#include <QRegularExpression>

namespace {

// One token of a field's bytes: an even run of hex digits ("83", "836C"),
// or one byte and a count ("20*16", sixteen blanks).
bool appendToken(const QByteArray &token, QByteArray &out)
{
    static const QRegularExpression run(QStringLiteral("^([0-9A-Fa-f]{2})+$"));
    static const QRegularExpression repeat(QStringLiteral("^([0-9A-Fa-f]{2})\\*([0-9]+)$"));
    const QString t = QString::fromLatin1(token);
    if (run.match(t).hasMatch()) {
        out += QByteArray::fromHex(token);
        return true;
    }
    const QRegularExpressionMatch m = repeat.match(t);
    if (!m.hasMatch())
        return false;
    // The byte is hex but the count is decimal: "20*16" gives sixteen bytes of 0x20, while "2016"
    // matched above as the two bytes 0x20 and 0x16.
    out += QByteArray(m.captured(2).toInt(), char(m.captured(1).toInt(nullptr, 16)));
    return true;
}

struct Reader
{
    HexTable table;
    bool inBlock = false;
    QByteArray title;
    qsizetype blockStart = 0;
    qsizetype blockSize = -1; // -1: any size
    bool inField = false;
    int fieldWidth = 0;
    int fieldLine = 0;
    // Like blockStart, an index into table.bytes, which holds the blocks one after another;
    // lengths are differences from it.
    qsizetype fieldStart = 0;
    int lineNo = 0;

    bool fail(const QString &what)
    {
        table.error = QStringLiteral("line %1: %2").arg(lineNo).arg(what);
        return false;
    }

    qsizetype blockLength() const { return table.bytes.size() - blockStart; }

    bool endField()
    {
        // Nothing open counts as success, so callers need not ask first.
        if (!inField)
            return true;
        inField = false;
        const qsizetype given = table.bytes.size() - fieldStart;
        if (given == fieldWidth)
            return true;
        // The mismatch shows only when a later line closes the field, so the message is pointed
        // back to the line where the field began.
        lineNo = fieldLine;
        return fail(QStringLiteral("width %1, but %2 bytes given").arg(fieldWidth).arg(given));
    }

    bool endBlock()
    {
        // The field goes first, so that a wrong width is reported rather than the wrong block size
        // it may cause.
        if (!endField())
            return false;
        if (inBlock && blockSize >= 0 && blockLength() != blockSize)
            return fail(QStringLiteral("block \"%1\" holds %2 bytes, its heading says %3")
                            .arg(QString::fromUtf8(title))
                            .arg(blockLength())
                            .arg(blockSize));
        return true;
    }

    // "== SIZE TITLE": SIZE in bytes, or "*" for a block of any size.
    bool startBlock(const QByteArray &line)
    {
        if (!endBlock())
            return false;
        const QList<QByteArray> words = line.mid(2).simplified().split(' ');
        bool number = false;
        const int size = words.value(0).toInt(&number);
        if (words.value(0) != "*" && (!number || size < 0))
            return fail(QStringLiteral("a block heading begins with its size or *"));
        inBlock = true;
        // "*" does not parse as a number and so becomes -1, which endBlock does not check; a size
        // of 0 is checked and demands an empty block.
        blockSize = number ? size : -1;
        title = line.mid(2).simplified();
        blockStart = table.bytes.size();
        return true;
    }

    bool appendBytes(const QByteArray &tokens)
    {
        for (const QByteArray &token : tokens.simplified().split(' ')) {
            // Splitting an empty text still gives one empty token; skipping it lets a field have
            // nothing after its colon and all its bytes on continued lines.
            if (token.isEmpty())
                continue;
            if (!appendToken(token, table.bytes))
                return fail(
                    QStringLiteral("\"%1\" is not hex bytes").arg(QString::fromUtf8(token)));
        }
        return true;
    }

    // "OFFSET WIDTH NAME : BYTES": OFFSET from the start of the block. A
    // line that begins with the colon goes on with the field above.
    bool field(const QByteArray &line)
    {
        // Tested before endField, which would close the very field this line adds to.
        if (line.startsWith(':')) {
            if (!inField)
                return fail(QStringLiteral("a continued line without a field above it"));
            return appendBytes(line.mid(1));
        }
        if (!endField())
            return false;
        if (!inBlock)
            return fail(QStringLiteral("bytes before the first block heading"));
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            return fail(QStringLiteral("no colon between the field and its bytes"));
        const QList<QByteArray> head = line.left(colon).simplified().split(' ');
        bool offsetOk = false;
        bool widthOk = false;
        const int offset = head.value(0).toInt(&offsetOk);
        const int width = head.value(1).toInt(&widthOk);
        if (head.size() < 3 || !offsetOk || !widthOk)
            return fail(QStringLiteral("a field begins with its offset, its width and its name"));
        // Fields must follow one another without gap or overlap: after a field at offset 0 of
        // width 20, the next must say 20.
        if (offset != blockLength())
            return fail(QStringLiteral("offset %1, but the block's bytes so far are %2")
                            .arg(offset)
                            .arg(blockLength()));
        inField = true;
        fieldWidth = width;
        fieldLine = lineNo;
        fieldStart = table.bytes.size();
        // The width is not compared yet, since continued lines may still add bytes.
        return appendBytes(line.mid(colon + 1));
    }

    bool line(QByteArray text)
    {
        ++lineNo;
        const qsizetype hash = text.indexOf('#');
        if (hash >= 0)
            text.truncate(hash);
        text = text.trimmed();
        // Blank and comment-only lines leave the field open, so they may stand between a field and
        // its continued lines.
        if (text.isEmpty())
            return true;
        return text.startsWith("==") ? startBlock(text) : field(text);
    }
};

} // namespace

HexTable hexTableBytes(const QByteArray &text)
{
    Reader r;
    for (const QByteArray &line : text.split('\n')) {
        if (!r.line(line))
            return r.table;
    }
    // No later line closes the last field and block, so it is done here; a failure is already in
    // r.table.error.
    r.endBlock();
    return r.table;
}

HexTable readHexTable(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        HexTable none;
        none.error = QStringLiteral("cannot read %1: %2").arg(path, f.errorString());
        return none;
    }
    HexTable t = hexTableBytes(f.readAll());
    if (!t.ok())
        t.error = path + QStringLiteral(", ") + t.error;
    return t;
}
