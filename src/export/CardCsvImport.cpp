#include "export/CardCsvImport.h"

#include "export/CardCsv.h"
#include "records/Cp932.h"
#include "records/DataFile.h"
#include "records/Paths.h"
#include "records/Session.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>

#include <csv.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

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
constexpr int CheckColumn = -3;

using Values = std::array<QString, Fields.size()>;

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

// The card that a row's values give, stored by the card's rule: a
// registration date that is empty gets `today`, as does the modification
// date. The fields whose values are cut or lose characters go to `cut` and
// `lost`.
HorseRec storedCard(Values &values, const QString &today, QList<Field> *cut = nullptr,
                    QList<Field> *lost = nullptr)
{
    HorseRec rec;
    for (const FieldInfo &f : Fields) {
        QString &value = values[size_t(f.field)];
        if (f.field == Field::ModDate
            || (f.field == Field::RegDate && withoutPadding(value).isEmpty()))
            value = today;
        const QStringView kept = withoutPadding(value);
        if (cut && Cp932::byteLength(kept) > f.width)
            cut->append(f.field);
        if (lost && !fitsCodePage(kept))
            lost->append(f.field);
        rec.setText(f.field, value);
    }
    return rec;
}

// A record number as a spreadsheet may give it back (full-width digits,
// spaces around it), or 0.
int recordNumber(const QString &cell)
{
    bool ok = false;
    const int n = cell.normalized(QString::NormalizationForm_KC).trimmed().toInt(&ok);
    return ok && n >= 1 && n <= DataFile::MaxRecords ? n : 0;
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
        else if (rowFitsHeader())
            row();
        m_cells.clear();
    }

    void header()
    {
        m_sawHeader = true;
        const QString numberKey = headerKey(QString::fromUtf16(CardCsvNumberColumn));
        const QString checkKey = headerKey(QString::fromUtf16(CardCsvCheckColumn));
        std::array<QString, Fields.size()> keys;
        for (const FieldInfo &f : Fields)
            keys[size_t(f.field)] = headerKey(cardCsvColumnName(f.field));

        for (qsizetype i = 0; i < m_cells.size(); ++i) {
            const QString key = headerKey(m_cells[i]);
            const auto known = std::find(keys.begin(), keys.end(), key);
            if (key == numberKey) {
                m_columns.push_back(NumberColumn);
                m_out.numbered = true;
            } else if (key == checkKey) {
                m_columns.push_back(CheckColumn);
            } else if (key.isEmpty() || known == keys.end()) {
                m_columns.push_back(IgnoredColumn);
                m_out.unknownColumns << (m_cells[i].trimmed().isEmpty()
                                             ? QStringLiteral("（見出しのない %1 列目）").arg(i + 1)
                                             : m_cells[i].trimmed());
            } else {
                const size_t f = size_t(known - keys.begin());
                if (m_out.columns[f])
                    return fail(QStringLiteral("%1 行目の見出しに「%2」の列が二つあります。どちらを"
                                               "使うか決められません。")
                                    .arg(m_rowLine)
                                    .arg(cardCsvColumnName(Field(f))));
                m_out.columns[f] = true;
                m_columns.push_back(int(f));
            }
        }
        if (!m_out.columns[size_t(Field::HorseName)])
            fail(noNameColumn());
    }

    QString noNameColumn() const
    {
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
        return text;
    }

    bool rowFitsHeader()
    {
        // A value whose line break was not quoted splits its row in two:
        // the second half's values would land in the wrong fields.
        if (m_cells.size() < qsizetype(m_columns.size()))
            fail(QStringLiteral("%1 行目には値が %2 個しかなく、見出しの列の数（%3）より少なく"
                                "なっています。値の中の改行が引用符（\"）で囲まれていない"
                                "ようです。どの行にも、見出しと同じ数の値が要ります。")
                     .arg(m_rowLine)
                     .arg(m_cells.size())
                     .arg(m_columns.size()));
        else if (m_cells.size() > qsizetype(m_columns.size()))
            fail(QStringLiteral("%1 行目には値が %2 個あり、見出しの列の数（%3）より多くなって"
                                "います。値の中の区切り（,）が引用符（\"）で囲まれていない"
                                "ようです。")
                     .arg(m_rowLine)
                     .arg(m_cells.size())
                     .arg(m_columns.size()));
        return !failed();
    }

    void row()
    {
        Values values;
        CardCsvOrigin origin;
        for (qsizetype i = 0; i < m_cells.size(); ++i) {
            const int column = m_columns[size_t(i)];
            if (column >= 0)
                values[size_t(column)] = cellValue(m_cells[i]);
            else if (column == NumberColumn)
                origin.number = recordNumber(m_cells[i]);
            else if (column == CheckColumn)
                origin.check = m_cells[i].trimmed().toUpper();
        }
        const QString name = values[size_t(Field::HorseName)];
        // The same blank test as the save, on the name as it would be
        // stored: spaces that fill its 20 bytes leave nothing of what
        // follows, and the sort would drop the card.
        HorseRec named;
        named.setText(Field::HorseName, name);
        if (isBlankName(named.text(Field::HorseName))) {
            m_out.blankRows.append(m_rowLine);
            return;
        }
        CardCsvRow cut{m_rowLine, name, {}};
        CardCsvRow lost{m_rowLine, name, {}};
        m_out.cards.push_back(storedCard(values, m_today, &cut.fields, &lost.fields));
        if (!cut.fields.isEmpty())
            m_out.cut.append(cut);
        if (!lost.fields.isEmpty())
            m_out.unmappable.append(lost);
        m_out.cardLines.append(m_rowLine);
        m_out.origins.push_back(origin);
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

namespace {

// Why `bytes` cannot be a CSV of either encoding, by what they are and with
// what to do, before they are parsed; an empty text when they can.
QString refusal(QByteArrayView bytes)
{
    if (bytes.size() > CardCsvMaxBytes)
        return QStringLiteral("ファイルが %1 MB を超えています。取り込めるのは %1 MB までです。")
            .arg(CardCsvMaxBytes / (1024 * 1024));
    // Files a spreadsheet writes that are no CSV of either encoding.
    const QString saveAs = QStringLiteral("表計算ソフトで「CSV UTF-8」か「CSV」として保存し直した"
                                          "ファイルを選んで下さい。");
    if (bytes.startsWith("PK\x03\x04"))
        return QStringLiteral("表計算ソフトのブック（.xlsx や .ods）のようです。CSV ではないため"
                              "取り込めません。")
               + saveAs;
    if (isUtf16(bytes))
        return QStringLiteral("UTF-16 のテキスト（Excel の「Unicode テキスト」など）のようです。"
                              "この文字コードは取り込めません。")
               + saveAs;
    return QString();
}

// The line of the first control byte that marks `bytes` (after any BOM) as
// no text, as an error; an empty text when there is none. Text has no
// control bytes but tab, LF and CR. A spreadsheet's own file or an image
// stops here. Inside a quoted value other control bytes are data (the
// export quotes the ones older cards hold); a zero byte never is. A quote
// is never a byte of a longer character in either encoding, so counting
// quotes tells where the quoted values are: a doubled quote inside one
// counts twice.
QString controlByteError(QByteArrayView bytes)
{
    bool quoted = false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b == '"')
            quoted = !quoted;
        if (b < 0x20 && b != '\t' && b != '\n' && b != '\r' && (b == 0 || !quoted))
            return QStringLiteral("%1 行目に文字ではないバイト（0x%2）があります。テキストの CSV "
                                  "ファイルではないようです。表計算ソフトで「CSV」（UTF-8 か "
                                  "Shift-JIS）として保存したファイルを選んで下さい。")
                .arg(lineAt(bytes, i))
                .arg(b, 2, 16, QLatin1Char('0'));
    }
    return QString();
}

// Runs the parser over `bytes` (text, without its BOM) into `reader`; an
// empty text when the whole file was read, else why not.
QString parseRows(QByteArrayView bytes, Reader &reader)
{
    std::unique_ptr<csv_parser, ParserDeleter> parser(new csv_parser);
    if (csv_init(parser.get(), CSV_STRICT | CSV_STRICT_FINI | CSV_REPALL_NL) != 0) {
        delete parser.release();
        return QStringLiteral("CSV を読む準備ができません（メモリーが足りません）。");
    }
    csv_set_space_func(parser.get(), noSpace);

    for (qsizetype at = 0; at < bytes.size() && !reader.failed(); at += Block) {
        const QByteArrayView block = bytes.sliced(at, std::min(Block, bytes.size() - at));
        const size_t done = csv_parse(parser.get(), block.data(), size_t(block.size()),
                                      Reader::onField, Reader::onRowEnd, &reader);
        if (done == size_t(block.size()))
            continue;
        if (csv_error(parser.get()) != CSV_EPARSE)
            return QStringLiteral("CSV を読み込めません（%1）。")
                .arg(QString::fromLatin1(csv_strerror(csv_error(parser.get()))));
        // Strict parsing stops at a quote inside an unquoted value, or at a
        // character right after a closing quote. The latter is most often a
        // value whose quote was never closed, from the line it began on.
        const int at_line = lineAt(bytes, at + qsizetype(done));
        if (reader.line() != at_line)
            return QStringLiteral("%1 行目で始まる引用符（\"）付きの値が閉じていないか、%2 行目の"
                                  "引用符の使い方が正しくありません。")
                .arg(reader.line())
                .arg(at_line);
        return QStringLiteral("%1 行目の引用符（\"）の使い方が正しくありません。引用符を含む値は"
                              "全体を引用符で囲み、中の引用符は二つ重ねて書きます。")
            .arg(at_line);
    }
    if (reader.failed())
        return reader.error();
    if (csv_fini(parser.get(), Reader::onField, Reader::onRowEnd, &reader) != 0)
        return QStringLiteral("%1 行目で始まる値の引用符（\"）が、ファイルの終わりまで閉じられて"
                              "いません。")
            .arg(reader.line());
    if (reader.failed())
        return reader.error();
    if (!reader.sawHeader())
        return QStringLiteral("ファイルが空です。見出しの行がありません。");
    return QString();
}

} // namespace

ResultOf<CardCsvImport> parseCardCsv(QByteArrayView bytes, const QString &today)
{
    if (const QString refused = refusal(bytes); !refused.isEmpty())
        return Result::failure(refused);
    const bool bom = bytes.startsWith(QByteArrayView(Utf8Bom));
    if (bom)
        bytes = bytes.sliced(3);
    if (const QString control = controlByteError(bytes); !control.isEmpty())
        return Result::failure(control);

    // A BOM says UTF-8; so do bytes that are UTF-8 throughout (code page
    // 932 Japanese almost never is). Anything else is read as the code page.
    const int nonUtf8 = firstNonUtf8Line(bytes);
    if (bom && nonUtf8 > 0)
        return Result::failure(
            QStringLiteral("%1 行目に UTF-8 として読めないバイトがあります。").arg(nonUtf8));
    CardCsvImport out;
    out.utf8 = bom || nonUtf8 == 0;
    Reader reader(out, bytes, today);
    if (const QString error = parseRows(bytes, reader); !error.isEmpty())
        return Result::failure(error);
    return out;
}

ResultOf<CardCsvImport> readCardCsv(Disk &disk, const QString &path, const QString &today)
{
    const QString shown = QDir::toNativeSeparators(path);
    auto fail = [&shown](const QString &text, const QString &reason = QString()) {
        return Result::failure(
            joinLines(QStringLiteral("%1 を取り込めません。\n%2").arg(shown, text), reason));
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

    ResultOf<CardCsvImport> out = parseCardCsv(bytes, today);
    if (!out.ok())
        return fail(out.errorString());
    return out;
}

namespace {

// `text` with every line break (CR LF, a lone CR, a lone LF) as LF: a
// spreadsheet gives a value's line breaks back as it likes.
QString breaksAlike(QStringView text)
{
    QString out = text.toString();
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(u'\r', u'\n');
    return out;
}

// True when the row's value of `f`, as stored, is what the export writes for
// the card `now` read back: the user left that cell as it was.
bool sameCell(const HorseRec &now, const HorseRec &row, Field f, const QString &today)
{
    if (now.bytes(f) == row.bytes(f))
        return true;
    QString exported = cellValue(csvCellText(now.text(f)));
    if (f == Field::RegDate && withoutPadding(exported).isEmpty())
        exported = today;
    HorseRec back;
    back.setText(f, exported);
    return back.bytes(f) == row.bytes(f)
           || breaksAlike(withoutPadding(back.text(f))) == breaksAlike(withoutPadding(row.text(f)));
}

const CardCsvRow *rowAt(const QList<CardCsvRow> &rows, const QHash<int, qsizetype> &index, int line)
{
    const qsizetype i = index.value(line, -1);
    return i < 0 ? nullptr : &rows[i];
}

QHash<int, qsizetype> indexByLine(const QList<CardCsvRow> &rows)
{
    QHash<int, qsizetype> index;
    for (qsizetype i = 0; i < rows.size(); ++i)
        index.insert(rows[i].line, i);
    return index;
}

// The cards of the file as they are now, and the number where each check
// value is first found.
struct Current
{
    std::vector<HorseRec> cards;
    std::vector<QString> checks; // empty for a blank-named card, which no export holds
    QHash<QString, int> where;
};

std::optional<Current> currentCards(DataFile &file, int count)
{
    Current c;
    c.cards.resize(size_t(count));
    c.checks.resize(size_t(count));
    const bool read = file.forEach(1, count, [&c](int n, const HorseRec &rec) {
        c.cards[size_t(n - 1)] = rec;
        if (!isBlankName(rec.text(Field::HorseName))) {
            c.checks[size_t(n - 1)] = cardCsvCheck(rec);
            // A later card of the very same bytes is its twin: the first is taken.
            if (!c.where.contains(c.checks[size_t(n - 1)]))
                c.where.insert(c.checks[size_t(n - 1)], n);
        }
        return true;
    });
    if (!read)
        return std::nullopt;
    return c;
}

// Puts into `plan` the update of card `n`, `now`, from the row `row`: the
// fields whose cells changed, and then today's modification date; an
// unchanged row only counts.
void mergeRow(CardCsvPlan &plan, const CardCsvImport &csv, size_t i, const HorseRec &now, int n,
              const QString &today, const CardCsvRow *cut, const CardCsvRow *lost)
{
    const HorseRec &row = csv.cards[i];
    HorseRec merged = now;
    CardCsvRow cutHere{csv.cardLines[int(i)], cut ? cut->name : QString(), {}};
    CardCsvRow lostHere{cutHere.line, lost ? lost->name : QString(), {}};
    bool changed = false;
    for (const FieldInfo &f : Fields) {
        if (f.field == Field::ModDate || !csv.columns[size_t(f.field)]
            || sameCell(now, row, f.field, today))
            continue;
        std::memcpy(merged.data() + f.offset, row.data() + f.offset, size_t(f.width));
        changed = true;
        if (cut && cut->fields.contains(f.field))
            cutHere.fields.append(f.field);
        if (lost && lost->fields.contains(f.field))
            lostHere.fields.append(f.field);
    }
    if (!changed) {
        ++plan.unchanged;
        return;
    }
    merged.setText(Field::ModDate, today);
    plan.updates.push_back({n, merged, cardCsvCheck(now)});
    if (!cutHere.fields.isEmpty())
        plan.cut.append(cutHere);
    if (!lostHere.fields.isEmpty())
        plan.unmappable.append(lostHere);
}

} // namespace

CardCsvPlan appendPlan(const CardCsvImport &csv, int recCount)
{
    CardCsvPlan plan;
    plan.recCount = recCount;
    plan.appends = csv.cards;
    plan.cut = csv.cut;
    plan.unmappable = csv.unmappable;
    return plan;
}

ResultOf<CardCsvPlan> updatePlan(const CardCsvImport &csv, DataFile &file, const QString &today)
{
    const ResultOf<qint16> count = file.count();
    if (!count)
        return Result::failure(count.errorString());
    const std::optional<Current> current = currentCards(file, *count);
    if (!current)
        return Result::failure(file.errorString());
    CardCsvPlan plan;
    plan.update = true;
    plan.recCount = *count;
    const QHash<int, qsizetype> cutIndex = indexByLine(csv.cut);
    const QHash<int, qsizetype> lostIndex = indexByLine(csv.unmappable);
    std::vector<bool> taken(size_t(*count) + 1);

    for (size_t i = 0; i < csv.cards.size(); ++i) {
        const CardCsvOrigin &o = csv.origins[i];
        const int line = csv.cardLines[int(i)];
        const CardCsvRow *cut = rowAt(csv.cut, cutIndex, line);
        const CardCsvRow *lost = rowAt(csv.unmappable, lostIndex, line);
        const int n = o.number;
        const bool there = n >= 1 && n <= *count && !current->checks[size_t(n - 1)].isEmpty();
        const QString name = withoutPadding(csv.cards[i].text(Field::HorseName)).toString();
        if (there && !o.check.isEmpty() && current->checks[size_t(n - 1)] == o.check) {
            if (taken[size_t(n)]) {
                plan.conflicts.append({line, n, name, CardCsvConflict::Why::Twice, 0});
                continue;
            }
            taken[size_t(n)] = true;
            mergeRow(plan, csv, i, current->cards[size_t(n - 1)], n, today, cut, lost);
            continue;
        }
        const int moved = n == 0 || o.check.isEmpty() ? 0 : current->where.value(o.check, 0);
        if (n != 0 && (there || moved != 0)) {
            const auto why = moved != 0          ? CardCsvConflict::Why::Moved
                             : o.check.isEmpty() ? CardCsvConflict::Why::NoCheck
                                                 : CardCsvConflict::Why::Changed;
            plan.conflicts.append({line, n, name, why, moved});
            continue;
        }
        // No number, or no card there any more (nor anywhere else).
        plan.appends.push_back(csv.cards[i]);
        if (cut)
            plan.cut.append(*cut);
        if (lost)
            plan.unmappable.append(*lost);
    }
    return plan;
}

QString CardCsvPlan::limitError() const
{
    return cardLimitError(recCount, qint64(appends.size()));
}

namespace {

QString conflictList(const QList<CardCsvConflict> &conflicts)
{
    QString text;
    for (int i = 0; i < std::min<int>(ShownRows, int(conflicts.size())); ++i) {
        const CardCsvConflict &c = conflicts[i];
        QString why;
        switch (c.why) {
        case CardCsvConflict::Why::Changed:
            why = QStringLiteral("書き出した後に修正されたか、並べ替えなどで別のカードになって"
                                 "います");
            break;
        case CardCsvConflict::Why::Moved:
            why = QStringLiteral("並べ替えなどで %1 番に動いています").arg(c.movedTo);
            break;
        case CardCsvConflict::Why::Twice:
            why = QStringLiteral("同じカードの行が前にもあります");
            break;
        case CardCsvConflict::Why::NoCheck:
            why = QStringLiteral("「%1」の値がなく、書き出したときのカードか確かめられません")
                      .arg(QString::fromUtf16(CardCsvCheckColumn));
            break;
        }
        text +=
            QStringLiteral("\n　%1 行目 %2 番 %3: %4").arg(c.line).arg(c.number).arg(c.name, why);
    }
    if (conflicts.size() > ShownRows)
        text += QStringLiteral("\n　（ほか %1 行）").arg(conflicts.size() - ShownRows);
    return text;
}

// The first lines of the question: what is written where.
QString planText(const CardCsvImport &csv, const CardCsvPlan &plan, const QString &shownPath)
{
    const QString encoding = csv.utf8 ? QStringLiteral("UTF-8") : QStringLiteral("Shift-JIS");
    const int added = int(plan.appends.size());
    const QString where =
        QStringLiteral("%1 番から %2 番").arg(plan.recCount + 1).arg(plan.recCount + added);
    if (!plan.update)
        return QStringLiteral("%1 から %2 枚のカードを取り込みます（文字コード %3）。\n"
                              "今ある %4 枚の後に、%5として追加します。")
            .arg(shownPath)
            .arg(added)
            .arg(encoding)
            .arg(plan.recCount)
            .arg(where);
    QString text = QStringLiteral("%1 の %2 行で、書き出したカードを更新します（文字コード %3）。\n"
                                  "　更新するカード: %4 枚\n"
                                  "　変わりのないカード: %5 枚（そのままにします）\n"
                                  "　追加するカード: %6 枚")
                       .arg(shownPath)
                       .arg(csv.cards.size())
                       .arg(encoding)
                       .arg(plan.updates.size())
                       .arg(plan.unchanged)
                       .arg(added);
    if (added > 0)
        text += QStringLiteral("（番号がないか、そのカードがもうない行。今ある %1 枚の後に、%2）")
                    .arg(plan.recCount)
                    .arg(where);
    text += QStringLiteral("\n　取り込まない行: %1 行").arg(plan.conflicts.size());
    if (!plan.conflicts.isEmpty())
        text += QStringLiteral("\n\n書き出した後にカードが変わったか動いたため、次の行は取り込み"
                               "ません（カードはケルファにあるままです）:")
                + conflictList(plan.conflicts);
    return text;
}

} // namespace

QString cardCsvSummary(const CardCsvImport &csv, const CardCsvPlan &plan, const QString &shownPath)
{
    QString text = planText(csv, plan, shownPath);
    if (!plan.cut.isEmpty())
        text += QStringLiteral(
                    "\n\n欄の幅に収まらないため、後ろを切り詰めて保存する値があります（%1 行）:")
                    .arg(plan.cut.size())
                + rowList(plan.cut);
    if (!plan.unmappable.isEmpty())
        text += QStringLiteral(
                    "\n\nShift-JIS で表せない文字を「?」として保存する値があります（%1 行）:")
                    .arg(plan.unmappable.size())
                + rowList(plan.unmappable);
    if (!csv.blankRows.isEmpty())
        text += QStringLiteral("\n\n馬名が空のため取り込まない行があります（%1 行）: %2")
                    .arg(csv.blankRows.size())
                    .arg(lineList(csv.blankRows, ShownBlankRows));
    if (!csv.unknownColumns.isEmpty()) {
        text += QStringLiteral("\n\nケルファの欄にない列は使いません（%1 列）: %2")
                    .arg(csv.unknownColumns.size())
                    .arg(csv.unknownColumns.mid(0, ShownColumns).join(QStringLiteral("、")));
        if (csv.unknownColumns.size() > ShownColumns)
            text += QStringLiteral("（ほか %1 列）").arg(csv.unknownColumns.size() - ShownColumns);
    }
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

namespace {

// The import's copy of KF.DAT waits beside the file it replaces, where its
// rename is one step, under a name no user's file has.
const QString CopyPrefix = QStringLiteral("~KF-import-");
const QString CopySuffix = QStringLiteral(".part");

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

const QString NotImported = QStringLiteral("カードは取り込んでいません。データファイルは取り込む"
                                           "前のままです。");

// Writes a plan through a copy of KF.DAT renamed over it.
class PlanWriter
{
public:
    PlanWriter(Session &s, const CardCsvPlan &plan) : m_s(s), m_plan(plan) {}

    ResultOf<CardCsvWritten> run()
    {
        if (!m_s.file.isOpen())
            return Result::failure(QStringLiteral("データファイルが開かれていません。\n\n")
                                   + NotImported);
        if (!prepare() || !writeCopy() || !replaceFile())
            return Result::failure(m_error);
        return m_written;
    }

private:
    bool prepare();
    bool writeCopy();
    bool copyCards();
    bool replaceFile();

    // A failure before the rename: the data file is untouched.
    bool keepOld(const QString &what, const QString &reason)
    {
        m_s.recount();
        m_error = joinLines(what, reason) + QStringLiteral("\n\n") + NotImported;
        return false;
    }
    // The same once the copy exists: it is removed first.
    bool dropTemp(const QString &what, const QString &reason)
    {
        m_temp.reset();
        m_s.disk.remove(m_tempPath);
        return keepOld(what, reason);
    }

    Session &m_s;
    const CardCsvPlan &m_plan;
    int m_count = 0;
    QString m_dataPath;
    QString m_targetPath; // KF.DAT, or the file a link of that name leads to
    QString m_targetDir;
    QString m_tempPath;
    std::unique_ptr<DiskFile> m_temp;
    HorseRec m_last; // the file's last record, whole even when the file ends inside it
    CardCsvWritten m_written;
    QString m_error;
};

bool PlanWriter::prepare()
{
    Session &s = m_s;
    // The new cards go after the last card the file holds now, those another
    // program added since the plan was made too.
    const ResultOf<qint16> count = s.file.count();
    if (!count)
        return keepOld(count.errorString(), QString());
    m_count = *count;
    // A save whose flush failed is flushed now, and its journal removed:
    // played back at the next start, it would write the old card into the
    // imported file.
    if (!s.file.settle())
        return keepOld(
            QStringLiteral("データファイル %1 の前回の書き込みを、まだディスクに書き出せて"
                           "いません。")
                .arg(shown(s.file.path())),
            QString());
    if (const QString limit = cardLimitError(m_count, qint64(m_plan.appends.size()));
        !limit.isEmpty())
        return keepOld(limit, QString());
    // A card to be replaced must still be the card the plan was made on.
    for (const CardCsvPlan::Change &c : m_plan.updates) {
        HorseRec now;
        if (!s.file.read(c.number, now))
            return keepOld(s.file.errorString(), QString());
        if (c.number > m_count || cardCsvCheck(now) != c.check)
            return keepOld(QStringLiteral("取り込みを確かめた後に、%1 番のカード（%2）がほかの"
                                          "プログラムで変えられました。もう一度取り込んで下さい。")
                               .arg(c.number)
                               .arg(withoutPadding(now.text(Field::HorseName))),
                           QString());
    }
    if (m_count > 0 && !s.file.read(m_count, m_last))
        return keepOld(s.file.errorString(), QString());

    // A KF.DAT that is a symbolic link stays one: the file it points to is
    // replaced, as the sort does, with the copy beside that file.
    m_dataPath = s.file.path();
    const ResultOf<QString> target = DataFile::replaceTarget(m_dataPath);
    if (!target)
        return keepOld(target.errorString(), QString());
    m_targetPath = *target;
    m_targetDir = withTrailingSeparator(QFileInfo(m_targetPath).absolutePath());
    return true;
}

bool PlanWriter::writeCopy()
{
    Disk &disk = m_s.disk;
    // Copies that an import stopped half way left behind: no one else
    // would ever remove them.
    if (const ResultOf<QStringList> names = disk.entries(m_targetDir); names.ok()) {
        for (const QString &name : *names) {
            if (name.startsWith(CopyPrefix) && name.endsWith(CopySuffix))
                disk.remove(m_targetDir + name);
        }
    }
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 16 && !m_temp; ++attempt) {
        QString name = CopyPrefix;
        for (int i = 0; i < 8; ++i)
            name +=
                QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)]);
        m_tempPath = m_targetDir + name + CopySuffix;
        m_temp = disk.open(m_tempPath, Disk::Mode::CreateExclusive);
        if (!m_temp && !disk.nameTaken())
            break;
    }
    const QString tempShown = shown(m_tempPath);
    if (!m_temp)
        return keepOld(QStringLiteral("一時ファイル %1 を作れません。").arg(tempShown),
                       disk.errorString());
    // The copy becomes KF.DAT, and its lock is taken now, not after the
    // rename: at no moment may a second copy of the program open it.
    if (const Result locked = m_temp->lock(); !locked.ok())
        return dropTemp(QStringLiteral("一時ファイル %1 をロックできません。").arg(tempShown),
                        locked.errorString());
    if (!copyCards())
        return false;
    // Only a file that is on the device and whole may take KF.DAT's place.
    if (const Result synced = m_temp->sync(); !synced.ok())
        return dropTemp(
            QStringLiteral("一時ファイル %1 をディスクに書き出せません。").arg(tempShown),
            synced.errorString());
    const qint64 expected = (qint64(m_count) + qint64(m_plan.appends.size())) * HorseRec::Size;
    const ResultOf<qint64> size = m_temp->size();
    if (!size.ok())
        return dropTemp(QStringLiteral("一時ファイル %1 の大きさを調べられません。").arg(tempShown),
                        size.errorString());
    if (*size != expected)
        return dropTemp(QStringLiteral("一時ファイル %1 の大きさが %2 バイトになるはずが、%3 "
                                       "バイトです。")
                            .arg(tempShown)
                            .arg(expected)
                            .arg(*size),
                        QString());
    return true;
}

// The cards of KF.DAT with the updates in their places, then the new ones,
// in one copy: the unchanged cards go from file to file in the system's
// hands where it allows it (DataFile::copyTo).
bool PlanWriter::copyCards()
{
    std::vector<const CardCsvPlan::Change *> byNumber;
    for (const CardCsvPlan::Change &c : m_plan.updates)
        byNumber.push_back(&c);
    std::sort(byNumber.begin(), byNumber.end(),
              [](auto *a, auto *b) { return a->number < b->number; });
    std::vector<DataFile::RecordRun> runs;
    int next = 1;
    // Records `next` to `end` - 1 as they are (end <= m_count + 1). The
    // last record comes from its own read, whole: a file that ends inside
    // it does not hold all its bytes.
    auto copyUpTo = [&](int end) {
        const int fromFile = std::min(end, m_count);
        if (fromFile > next)
            runs.push_back({next, fromFile - next, nullptr});
        if (end == m_count + 1 && next <= m_count)
            runs.push_back({m_count, 1, &m_last});
        next = end;
    };
    for (const CardCsvPlan::Change *c : byNumber) {
        copyUpTo(c->number);
        runs.push_back({c->number, 1, &c->card});
        next = c->number + 1;
    }
    copyUpTo(m_count + 1);
    if (!m_plan.appends.empty())
        runs.push_back({m_count + 1, int(m_plan.appends.size()), m_plan.appends.data()});

    const Result copied = m_s.file.copyTo(
        *m_temp, QStringLiteral("一時ファイル %1 に書き込めません。").arg(shown(m_tempPath)), 1,
        runs.data(), qsizetype(runs.size()));
    m_s.file.endCopies();
    if (!copied.ok())
        return dropTemp(copied.errorString(), QString());
    return true;
}

bool PlanWriter::replaceFile()
{
    Session &s = m_s;
    // As in the sort: a KF.DAT put there by another program since it was
    // opened is not renamed over, nor one another program added cards to.
    if (!s.file.isInPlace())
        return dropTemp(s.file.errorString(), QString());
    const ResultOf<qint16> now = s.file.count();
    if (!now)
        return dropTemp(now.errorString(), QString());
    if (*now != m_count)
        return dropTemp(QStringLiteral("取り込んでいる間に、ほかのプログラムがデータファイル %1 の"
                                       "件数を %2 件から %3 件に変えました。もう一度取り込んで"
                                       "下さい。")
                            .arg(shown(m_dataPath))
                            .arg(m_count)
                            .arg(*now),
                        QString());
    const QString dataName = QFileInfo(m_dataPath).fileName();
    if (!s.disk.replaceHeld(m_tempPath, m_targetPath, [&s] { s.file.close(); })) {
        const QString reason = s.disk.errorString();
        const QString what = QStringLiteral("一時ファイル %1 を %2 に置き換えられません。")
                                 .arg(shown(m_tempPath), shown(m_targetPath));
        if (s.file.isOpen() || s.file.open(s.DataDir, dataName))
            return dropTemp(what, reason);
        m_temp.reset();
        s.disk.remove(m_tempPath);
        m_error = joinLines(QStringLiteral("カードは取り込んでいません。データファイル %1 は"
                                           "取り込む前のままですが、開き直せません。プログラムを"
                                           "終了して、起動し直してください。")
                                .arg(shown(m_dataPath)),
                            joinLines(joinLines(what, reason), s.file.errorString()));
        return false;
    }

    // From here KF.DAT holds the imported cards whatever else fails.
    m_written.updated = int(m_plan.updates.size());
    m_written.appended = int(m_plan.appends.size());
    m_written.first = m_written.appended > 0 ? m_count + 1 : 0;
    QString problem;
    if (!s.disk.syncFolder(m_targetDir))
        problem = joinLines(
            QStringLiteral("カードは取り込みましたが、フォルダー %1 をディスクに書き出せません。"
                           "停電などで電源が切れると、取り込む前のファイルに戻ることがあります。")
                .arg(shown(m_targetDir)),
            s.disk.errorString());
    s.file.adopt(std::move(m_temp), m_dataPath);
    if (!s.recount())
        problem = joinLines(problem, joinLines(QStringLiteral("カードは %1 に取り込みましたが、"
                                                              "件数を数え直せません。")
                                                   .arg(shown(m_dataPath)),
                                               s.file.errorString()));
    m_error = problem;
    return problem.isEmpty();
}

} // namespace

ResultOf<CardCsvWritten> writeCardCsvPlan(Session &s, const CardCsvPlan &plan)
{
    return PlanWriter(s, plan).run();
}
