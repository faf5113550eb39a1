#include "export/CardCsvImport.h"

#include "export/CardCsv.h"
#include "records/Cp932.h"
#include "records/DataFile.h"
#include "records/Session.h"

#include <QDir>

#include <csv.h>

#include <algorithm>
#include <memory>

namespace {

// Bytes fed to the parser at a time, so that an error found in a row stops
// the reading soon after it.
constexpr qsizetype Block = 64 * 1024;

// Rows named in the summary before the rest are only counted.
constexpr int ShownRows = 10;
constexpr int ShownBlankRows = 20;
constexpr int ShownColumns = 20;

// Column kinds besides a field's index.
constexpr int IgnoredColumn = -1;
constexpr int NumberColumn = -2;

// Line breaks in `bytes`: each LF, and each CR that no LF follows (a file
// from an old Macintosh, or a lone CR inside a value).
int lineBreaks(QByteArrayView bytes)
{
    int n = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n'
            || (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n')))
            ++n;
    }
    return n;
}

int lineAt(QByteArrayView bytes, qsizetype offset)
{
    return 1 + lineBreaks(bytes.first(std::min(offset, bytes.size())));
}

// The offset of the first byte that does not belong to a well-formed UTF-8
// sequence (no overlong forms, no surrogates, nothing beyond U+10FFFF), or
// -1 when every byte does.
qsizetype firstNonUtf8(QByteArrayView bytes)
{
    const auto *b = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char c = b[i];
        int len = 0;
        unsigned char lo = 0x80;
        unsigned char hi = 0xBF;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            lo = c == 0xE0 ? 0xA0 : 0x80;
            hi = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            lo = c == 0xF0 ? 0x90 : 0x80;
            hi = c == 0xF4 ? 0x8F : 0xBF;
        } else {
            return i;
        }
        if (i + len > n)
            return i;
        for (int k = 1; k < len; ++k) {
            const unsigned char t = b[i + k];
            if (t < (k == 1 ? lo : 0x80) || t > (k == 1 ? hi : 0xBF))
                return i;
        }
        i += len;
    }
    return -1;
}

// The line of the first byte that is not UTF-8, or 0 when all are.
int firstNonUtf8Line(QByteArrayView bytes)
{
    const qsizetype at = firstNonUtf8(bytes);
    return at < 0 ? 0 : lineAt(bytes, at);
}

// A header name as it is compared: compatibility forms folded (full-width
// letters and brackets, as a user may type them again), spaces dropped,
// letter case ignored.
QString headerKey(const QString &name)
{
    QString key;
    for (QChar c : name.normalized(QString::NormalizationForm_KC)) {
        if (!c.isSpace())
            key += c;
    }
    return key.toCaseFolded();
}

// The value to store from a cell: the export's apostrophe taken off, and
// every line break as CR LF. A lone CR is kept as it is: older cards hold
// them, and the export gives them back as they were.
QString cellValue(const QString &cell)
{
    QString value = hasFormulaGuard(cell) ? cell.mid(1) : cell;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == u'\n' && (i == 0 || value[i - 1] != u'\r')) {
            value.insert(i, u'\r');
            ++i;
        }
    }
    return value;
}

bool fitsCodePage(QStringView text)
{
    for (QChar c : text) {
        if (c != u'?' && Cp932::code(c.unicode()) == quint16('?'))
            return false;
    }
    return true;
}

QString lineList(const QList<int> &lines, int shown)
{
    QStringList numbers;
    for (int i = 0; i < std::min<int>(shown, int(lines.size())); ++i)
        numbers << QString::number(lines[i]);
    QString text = numbers.join(QStringLiteral(", ")) + QStringLiteral(" 行目");
    if (lines.size() > shown)
        text += QStringLiteral("（ほか %1 行）").arg(lines.size() - shown);
    return text;
}

QString rowList(const QList<CardCsvRow> &rows)
{
    QString text;
    for (int i = 0; i < std::min<int>(ShownRows, int(rows.size())); ++i) {
        QStringList names;
        for (Field f : rows[i].fields)
            names << cardCsvColumnName(f);
        text += QStringLiteral("\n　%1 行目 %2: %3")
                    .arg(rows[i].line)
                    .arg(rows[i].name.trimmed(), names.join(QStringLiteral("、")));
    }
    if (rows.size() > ShownRows)
        text += QStringLiteral("\n　（ほか %1 行）").arg(rows.size() - ShownRows);
    return text;
}

// The parser's callbacks run here. Lines are counted from what the parser
// hands back: the line breaks inside each value, and each CR or LF between
// rows (CSV_REPALL_NL reports every one, blank lines included), so that
// `line` is always the line the parser has reached.
class Reader
{
public:
    Reader(CardCsvImport &out, QByteArrayView bytes, const QString &today)
        : m_out(out), m_bytes(bytes), m_today(today)
    {
    }

    static void onField(void *data, size_t len, void *self)
    {
        static_cast<Reader *>(self)->field(
            QByteArrayView(static_cast<const char *>(data), qsizetype(len)));
    }
    static void onRowEnd(int c, void *self) { static_cast<Reader *>(self)->rowEnd(c); }

    bool failed() const { return !m_error.isEmpty(); }
    QString error() const { return m_error; }
    void fail(const QString &text)
    {
        if (m_error.isEmpty())
            m_error = text;
    }
    // The line the parser has reached: where the value it is reading began.
    int line() const { return m_line; }
    bool sawHeader() const { return m_sawHeader; }

private:
    void field(QByteArrayView bytes)
    {
        if (failed())
            return;
        if (m_cells.isEmpty())
            m_rowLine = m_line;
        const int startLine = m_line;
        m_line += lineBreaks(bytes);
        m_afterCr = false;

        if (m_out.utf8) {
            m_cells.append(QString::fromUtf8(bytes));
            return;
        }
        QString text = Cp932::decode(bytes);
        if (text.contains(QChar(Cp932::Replacement))) {
            // Of the two readings, the one that got further is the likely
            // one: its line is where the file goes wrong.
            return fail(
                QStringLiteral("%1 行目に、UTF-8 としても Shift-JIS としても読めないバイトが"
                               "あります。")
                    .arg(std::max(startLine, firstNonUtf8Line(m_bytes))));
        }
        m_cells.append(text);
    }

    void rowEnd(int c)
    {
        // CR LF is one line break: the LF after a CR adds none.
        if (c == '\r' || (c == '\n' && !m_afterCr))
            ++m_line;
        m_afterCr = c == '\r';
        if (m_cells.isEmpty() || failed()) {
            m_cells.clear();
            return; // a blank line
        }
        if (!m_sawHeader)
            header();
        else
            row();
        m_cells.clear();
    }

    void header()
    {
        m_sawHeader = true;
        const QString numberKey = headerKey(QString::fromUtf16(CardCsvNumberColumn));
        std::array<QString, Fields.size()> keys;
        for (const FieldInfo &f : Fields)
            keys[size_t(f.field)] = headerKey(cardCsvColumnName(f.field));
        std::array<bool, Fields.size()> seen{};

        for (qsizetype i = 0; i < m_cells.size(); ++i) {
            const QString key = headerKey(m_cells[i]);
            const auto known = std::find(keys.begin(), keys.end(), key);
            if (key == numberKey) {
                m_columns.push_back(NumberColumn);
            } else if (key.isEmpty() || known == keys.end()) {
                m_columns.push_back(IgnoredColumn);
                m_out.unknownColumns << (m_cells[i].trimmed().isEmpty()
                                             ? QStringLiteral("（見出しのない %1 列目）").arg(i + 1)
                                             : m_cells[i].trimmed());
            } else {
                const size_t f = size_t(known - keys.begin());
                if (seen[f])
                    return fail(QStringLiteral("%1 行目の見出しに「%2」の列が二つあります。どちらを"
                                               "使うか決められません。")
                                    .arg(m_rowLine)
                                    .arg(cardCsvColumnName(Field(f))));
                seen[f] = true;
                m_columns.push_back(int(f));
            }
        }
        if (!seen[size_t(Field::HorseName)]) {
            QString text =
                QStringLiteral("%1 行目の見出しに「%2」の列がありません。最初の行には、表計算用 "
                               "CSV に書き出したファイルと同じ見出し（%3 など）が要ります。")
                    .arg(m_rowLine)
                    .arg(cardCsvColumnName(Field::HorseName),
                         cardCsvHeader().mid(0, 4).join(QStringLiteral("、")));
            // A header of one value that holds the column names between
            // semicolons or tabs: the file was saved with another separator.
            if (m_cells.size() == 1) {
                const QString &only = m_cells.first();
                const QString separator = only.contains(u'\t') ? QStringLiteral("タブ")
                                          : only.contains(u';') ? QStringLiteral("セミコロン（;）")
                                                                : QString();
                if (!separator.isEmpty())
                    text += QStringLiteral("\n値の区切りがコンマ（,）ではなく%1のようです。"
                                           "表計算ソフトで区切りをコンマにして「CSV」として"
                                           "保存し直して下さい。")
                                .arg(separator);
            }
            fail(text);
        }
    }

    void row()
    {
        // A value whose line break was not quoted splits its row in two:
        // the second half's values would land in the wrong fields.
        if (m_cells.size() < qsizetype(m_columns.size()))
            return fail(
                QStringLiteral("%1 行目には値が %2 個しかなく、見出しの列の数（%3）より少なく"
                               "なっています。値の中の改行が引用符（\"）で囲まれていない"
                               "ようです。どの行にも、見出しと同じ数の値が要ります。")
                    .arg(m_rowLine)
                    .arg(m_cells.size())
                    .arg(m_columns.size()));
        if (m_cells.size() > qsizetype(m_columns.size()))
            return fail(
                QStringLiteral("%1 行目には値が %2 個あり、見出しの列の数（%3）より多くなって"
                               "います。値の中の区切り（,）が引用符（\"）で囲まれていない"
                               "ようです。")
                    .arg(m_rowLine)
                    .arg(m_cells.size())
                    .arg(m_columns.size()));

        HorseRec rec;
        for (const FieldInfo &f : Fields)
            rec.setBlank(f.field);
        std::array<QString, Fields.size()> values;
        for (qsizetype i = 0; i < m_cells.size(); ++i) {
            if (m_columns[size_t(i)] >= 0)
                values[size_t(m_columns[size_t(i)])] = cellValue(m_cells[i]);
        }
        const QString name = values[size_t(Field::HorseName)];
        // The same blank test as the save, on the name as it would be
        // stored: spaces that fill its 20 bytes leave nothing of what
        // follows, and the sort would drop the card.
        rec.setText(Field::HorseName, name);
        if (isBlankName(rec.text(Field::HorseName))) {
            m_out.blankRows.append(m_rowLine);
            return;
        }
        CardCsvRow cut{m_rowLine, name, {}};
        CardCsvRow lost{m_rowLine, name, {}};
        for (const FieldInfo &f : Fields) {
            QString &value = values[size_t(f.field)];
            if (f.field == Field::ModDate
                || (f.field == Field::RegDate && withoutPadding(value).isEmpty()))
                value = m_today;
            const QStringView kept = withoutPadding(value);
            if (Cp932::byteLength(kept) > f.width)
                cut.fields.append(f.field);
            if (!fitsCodePage(kept))
                lost.fields.append(f.field);
            rec.setText(f.field, value);
        }
        if (!cut.fields.isEmpty())
            m_out.cut.append(cut);
        if (!lost.fields.isEmpty())
            m_out.unmappable.append(lost);
        m_out.cards.push_back(rec);
        m_out.cardLines.append(m_rowLine);
    }

    CardCsvImport &m_out;
    const QByteArrayView m_bytes;
    const QString m_today;
    QString m_error;
    int m_line = 1;
    bool m_afterCr = false;
    int m_rowLine = 1;
    bool m_sawHeader = false;
    QStringList m_cells;
    std::vector<int> m_columns;
};

// No character counts as a space: RFC 4180 keeps the spaces around an
// unquoted value, and libcsv would otherwise drop them.
int noSpace(unsigned char)
{
    return 0;
}

struct ParserDeleter
{
    void operator()(csv_parser *p) const
    {
        csv_free(p);
        delete p;
    }
};

// UTF-16 text: a byte-order mark of it, or a zero byte in every other
// place of its first bytes, as Latin letters, digits and separators have.
bool isUtf16(QByteArrayView bytes)
{
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        return true;
    const qsizetype n = std::min<qsizetype>(bytes.size() & ~qsizetype(1), 64);
    if (n < 4)
        return false;
    int even = 0;
    int odd = 0;
    for (qsizetype i = 0; i < n; i += 2) {
        even += bytes[i] == 0;
        odd += bytes[i + 1] == 0;
    }
    // Japanese in UTF-16 has few zero bytes; its commas and line breaks
    // still have one each.
    return std::max(even, odd) * 4 >= int(n / 2) && std::min(even, odd) == 0;
}

} // namespace

CardCsvImport parseCardCsv(QByteArrayView bytes, const QString &today)
{
    CardCsvImport out;
    auto fail = [&out](const QString &text) {
        out = CardCsvImport();
        out.error = text;
        return out;
    };
    if (bytes.size() > CardCsvMaxBytes)
        return fail(
            QStringLiteral("ファイルが %1 MB を超えています。取り込めるのは %1 MB までです。")
                .arg(CardCsvMaxBytes / (1024 * 1024)));

    // Files a spreadsheet writes that are no CSV of either encoding: said
    // by what they are, with what to do, before the bytes are looked at.
    const QString saveAs = QStringLiteral("表計算ソフトで「CSV UTF-8」か「CSV」として保存し直した"
                                          "ファイルを選んで下さい。");
    if (bytes.startsWith("PK\x03\x04"))
        return fail(
            QStringLiteral("表計算ソフトのブック（.xlsx や .ods）のようです。CSV ではないため"
                           "取り込めません。")
            + saveAs);
    if (isUtf16(bytes))
        return fail(
            QStringLiteral("UTF-16 のテキスト（Excel の「Unicode テキスト」など）のようです。"
                           "この文字コードは取り込めません。")
            + saveAs);

    const bool bom = bytes.startsWith(QByteArrayView(Utf8Bom));
    if (bom)
        bytes = bytes.sliced(3);

    // Text has no control bytes but tab, LF and CR. A spreadsheet's own
    // file, an image or a UTF-16 text (every other byte zero) stops here.
    // Inside a quoted value other control bytes are data (the export quotes
    // the ones older cards hold); a zero byte never is. A quote is never a
    // byte of a longer character in either encoding, so counting quotes
    // tells where the quoted values are: a doubled quote inside one counts
    // twice.
    bool quoted = false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b == '"')
            quoted = !quoted;
        if (b < 0x20 && b != '\t' && b != '\n' && b != '\r' && (b == 0 || !quoted))
            return fail(
                QStringLiteral("%1 行目に文字ではないバイト（0x%2）があります。テキストの CSV "
                               "ファイルではないようです。表計算ソフトで「CSV」（UTF-8 か "
                               "Shift-JIS）として保存したファイルを選んで下さい。")
                    .arg(lineAt(bytes, i))
                    .arg(b, 2, 16, QLatin1Char('0')));
    }

    // A BOM says UTF-8; so do bytes that are UTF-8 throughout (code page
    // 932 Japanese almost never is). Anything else is read as the code page.
    const int nonUtf8 = firstNonUtf8Line(bytes);
    if (bom && nonUtf8 > 0)
        return fail(
            QStringLiteral("%1 行目に UTF-8 として読めないバイトがあります。").arg(nonUtf8));
    out.utf8 = bom || nonUtf8 == 0;

    std::unique_ptr<csv_parser, ParserDeleter> parser(new csv_parser);
    if (csv_init(parser.get(), CSV_STRICT | CSV_STRICT_FINI | CSV_REPALL_NL) != 0) {
        delete parser.release();
        return fail(QStringLiteral("CSV を読む準備ができません（メモリーが足りません）。"));
    }
    csv_set_space_func(parser.get(), noSpace);

    Reader reader(out, bytes, today);
    for (qsizetype at = 0; at < bytes.size() && !reader.failed(); at += Block) {
        const QByteArrayView block = bytes.sliced(at, std::min(Block, bytes.size() - at));
        const size_t done = csv_parse(parser.get(), block.data(), size_t(block.size()),
                                      Reader::onField, Reader::onRowEnd, &reader);
        if (done == size_t(block.size()))
            continue;
        if (csv_error(parser.get()) != CSV_EPARSE)
            return fail(QStringLiteral("CSV を読み込めません（%1）。")
                            .arg(QString::fromLatin1(csv_strerror(csv_error(parser.get())))));
        // Strict parsing stops at a quote inside an unquoted value, or at a
        // character right after a closing quote. The latter is most often a
        // value whose quote was never closed, from the line it began on.
        const int at_line = lineAt(bytes, at + qsizetype(done));
        if (reader.line() != at_line)
            return fail(
                QStringLiteral("%1 行目で始まる引用符（\"）付きの値が閉じていないか、%2 行目の"
                               "引用符の使い方が正しくありません。")
                    .arg(reader.line())
                    .arg(at_line));
        return fail(
            QStringLiteral("%1 行目の引用符（\"）の使い方が正しくありません。引用符を含む値は"
                           "全体を引用符で囲み、中の引用符は二つ重ねて書きます。")
                .arg(at_line));
    }
    if (reader.failed())
        return fail(reader.error());
    if (csv_fini(parser.get(), Reader::onField, Reader::onRowEnd, &reader) != 0)
        return fail(
            QStringLiteral("%1 行目で始まる値の引用符（\"）が、ファイルの終わりまで閉じられて"
                           "いません。")
                .arg(reader.line()));
    if (reader.failed())
        return fail(reader.error());
    if (!reader.sawHeader())
        return fail(QStringLiteral("ファイルが空です。見出しの行がありません。"));
    return out;
}

CardCsvImport readCardCsv(Disk &disk, const QString &path, const QString &today)
{
    const QString shown = QDir::toNativeSeparators(path);
    auto fail = [&shown](const QString &text, const QString &reason = QString()) {
        CardCsvImport out;
        out.error = QStringLiteral("%1 を取り込めません。\n%2").arg(shown, text);
        if (!reason.isEmpty())
            out.error += QLatin1Char('\n') + reason;
        return out;
    };
    auto file = disk.open(path, Disk::Mode::ReadOnly);
    if (!file)
        return fail(QStringLiteral("ファイルを開けません。"), disk.errorString());
    const ResultOf<qint64> sized = file->size();
    if (!sized.ok())
        return fail(QStringLiteral("ファイルの大きさを調べられません。"), sized.errorString());
    const qint64 size = *sized;
    if (size > CardCsvMaxBytes)
        return fail(
            QStringLiteral("ファイルが %1 MB を超えています（%2 バイト）。取り込めるのは %1 MB "
                           "までです。")
                .arg(CardCsvMaxBytes / (1024 * 1024))
                .arg(size));
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    const ResultOf<qint64> got = file->readAt(0, bytes.data(), size);
    if (!got.ok())
        return fail(QStringLiteral("ファイルを読み込めません。"), got.errorString());
    bytes.truncate(qsizetype(*got));

    CardCsvImport out = parseCardCsv(bytes, today);
    if (!out.ok())
        out.error = QStringLiteral("%1 を取り込めません。\n%2").arg(shown, out.errorString());
    return out;
}

QString CardCsvImport::summary(const QString &shownPath, int recCount) const
{
    const int n = int(cards.size());
    QString text = QStringLiteral("%1 から %2 枚のカードを取り込みます（文字コード %3）。\n"
                                  "今ある %4 枚の後に、%5 番から %6 番として追加します。")
                       .arg(shownPath)
                       .arg(n)
                       .arg(utf8 ? QStringLiteral("UTF-8") : QStringLiteral("Shift-JIS"))
                       .arg(recCount)
                       .arg(recCount + 1)
                       .arg(recCount + n);
    if (!cut.isEmpty())
        text += QStringLiteral(
                    "\n\n欄の幅に収まらないため、後ろを切り詰めて保存する値があります（%1 行）:")
                    .arg(cut.size())
                + rowList(cut);
    if (!unmappable.isEmpty())
        text += QStringLiteral(
                    "\n\nShift-JIS で表せない文字を「?」として保存する値があります（%1 行）:")
                    .arg(unmappable.size())
                + rowList(unmappable);
    if (!blankRows.isEmpty())
        text += QStringLiteral("\n\n馬名が空のため取り込まない行があります（%1 行）: %2")
                    .arg(blankRows.size())
                    .arg(lineList(blankRows, ShownBlankRows));
    if (!unknownColumns.isEmpty()) {
        text += QStringLiteral("\n\nケルファの欄にない列は使いません（%1 列）: %2")
                    .arg(unknownColumns.size())
                    .arg(unknownColumns.mid(0, ShownColumns).join(QStringLiteral("、")));
        if (unknownColumns.size() > ShownColumns)
            text += QStringLiteral("（ほか %1 列）").arg(unknownColumns.size() - ShownColumns);
    }
    text += QStringLiteral("\n\n取り込みますか？");
    return text;
}

QString cardLimitError(int recCount, qint64 adding)
{
    const qint64 total = qint64(recCount) + adding;
    if (total <= DataFile::MaxRecords)
        return QString();
    return QStringLiteral("今ある %1 枚に %2 枚を加えると %3 枚になり、記録できる上限の %4 枚を"
                          "超えます。")
        .arg(recCount)
        .arg(adding)
        .arg(total)
        .arg(DataFile::MaxRecords);
}

QString CardCsvImport::limitError(int recCount) const
{
    return cardLimitError(recCount, qint64(cards.size()));
}

CardAppend appendCards(Session &s, const std::vector<HorseRec> &cards)
{
    CardAppend result;
    // The count from the file as it is now, not as it was when the window
    // last counted: the new cards go right after the last one.
    const QString notAdded = QStringLiteral("\n\nカードは取り込んでいません。");
    if (!s.recount()) {
        result.error = s.errorString() + notAdded;
        return result;
    }
    if (cards.empty())
        return result;
    if (const QString limit = cardLimitError(s.RecCount, qint64(cards.size())); !limit.isEmpty()) {
        result.error = limit + notAdded;
        return result;
    }
    const int before = s.RecCount;
    const int first = before + 1;
    if (!s.file.appendBlock(first, int(cards.size()), cards.data())) {
        result.error = s.file.errorString();
        // The file has been put back unless the data file says otherwise;
        // the count tells which.
        const bool counted = s.recount();
        if (counted && s.RecCount == before)
            result.error +=
                QStringLiteral("\n\nカードは取り込んでいません。データファイルは取り込む"
                               "前のままです。");
        else if (counted)
            result.error +=
                QStringLiteral("\n\nデータファイルは %1 枚になっています。取り込みかけの"
                               "カードが最後に残っているかもしれません。")
                    .arg(s.RecCount);
        else
            result.error += QStringLiteral("\n\n") + s.errorString();
        return result;
    }
    result.first = first;
    result.count = int(cards.size());
    if (!s.recount())
        result.error = s.errorString()
                       + QStringLiteral("\nカードは追加しましたが、件数を数え直せませんでした。");
    return result;
}
