// SPDX-License-Identifier: GPL-2.0-or-later
#include "record/xlsxsheet.h"

#include "base/exception.h"
#include "record/cellformat.h"
#include "record/datatable.h"
#include "record/sheetcount.h"
#include "record/sheetrowbuilder.h"
#include "record/xmlpart.h"
#include "record/zippackage.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace brennix {
namespace {

// The small parts that lead to the sheet: types, relationships, the
// workbook's list of sheets.
constexpr qint64 kMaxIndexPartBytes = qint64(16) << 20;

const QString kContentTypes = QStringLiteral("[Content_Types].xml");

// Accepts the main-part content types of plain and macro-enabled workbooks and templates. The
// match is exact and case-sensitive, so other parts of a workbook, such as its worksheets, do not
// pass.
bool isWorkbookType(QStringView type)
{
    return type == u"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml" ||
           type == u"application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml" ||
           type == u"application/vnd.ms-excel.sheet.macroEnabled.main+xml" ||
           type == u"application/vnd.ms-excel.template.macroEnabled.main+xml";
}

// The workbook part [Content_Types].xml names, or nothing.
std::optional<QString> workbookPart(const ZipPackage &package)
{
    if (!package.contains(kContentTypes))
        return std::nullopt;
    XmlPart part(package, kContentTypes, kMaxIndexPartBytes);
    XmlReader &xml = part.xml();
    while (xml.readNextStartElement()) {
        if (xml.nameIs("Override") && isWorkbookType(xml.attribute("ContentType"))) {
            const QString target = XmlPart::resolveTarget(QString(), xml.attribute("PartName").toString());
            part.finish(false);
            return target;
        }
        xml.skipCurrentElement();
    }
    part.finish();
    return std::nullopt;
}

struct Relationship {
    QString type;
    QString target; // the part's name in the package
};

// The relationships of `part`, by their ids.
QHash<QString, Relationship> relationshipsOf(const ZipPackage &package, const QString &part)
{
    const qsizetype slash = part.lastIndexOf(QLatin1Char('/'));
    const QString rels =
        part.left(slash + 1) + QStringLiteral("_rels/") + part.mid(slash + 1) + QStringLiteral(".rels");
    QHash<QString, Relationship> found;
    XmlPart relsPart(package, rels, kMaxIndexPartBytes);
    XmlReader &xml = relsPart.xml();
    while (xml.readNextStartElement()) {
        if (xml.nameIs("Relationship") && xml.attribute("TargetMode") != u"External")
            found.insert(xml.attribute("Id").toString(),
                         {xml.attribute("Type").toString(),
                          XmlPart::resolveTarget(part, xml.attribute("Target").toString())});
        xml.skipCurrentElement();
    }
    relsPart.finish();
    return found;
}

// The workbook's sheets in order, and its date system.
struct WorkbookSheets {
    struct Sheet {
        QString name;
        QString id; // the relationship's
        bool hidden = false;
    };
    std::vector<Sheet> sheets;
    bool date1904 = false;
};

// <sheet name="..." r:id="..." state="hidden"/>
WorkbookSheets::Sheet readSheetEntry(XmlReader &xml)
{
    WorkbookSheets::Sheet sheet;
    // r:id, in whichever namespace (transitional or strict) it is written.
    for (int i = 0; i < xml.attributeCount(); ++i) {
        const QByteArrayView name = xml.attributeName(i);
        const bool prefixed = !xml.attributePrefix(i).isEmpty();
        if (name == "id" && prefixed) {
            sheet.id = xml.attributeValue(i).toString();
        } else if (name == "name" && !prefixed) {
            sheet.name = xml.attributeValue(i).toString();
        } else if (name == "state") {
            const QStringView state = xml.attributeValue(i);
            sheet.hidden = state == u"hidden" || state == u"veryHidden";
        }
    }
    xml.skipCurrentElement();
    return sheet;
}

// <sheets>: one <sheet> for each sheet.
void readSheets(XmlReader &xml, WorkbookSheets &found)
{
    while (xml.readNextStartElement()) {
        if (xml.nameIs("sheet") && found.sheets.size() < std::size_t(kMaxSheetColumns))
            found.sheets.push_back(readSheetEntry(xml));
        else
            xml.skipCurrentElement();
    }
}

// <workbook>: <workbookPr date1904="1"/> and <sheets>.
WorkbookSheets sheetsOf(const ZipPackage &package, const QString &workbook)
{
    WorkbookSheets found;
    XmlPart part(package, workbook, kMaxIndexPartBytes);
    XmlReader &xml = part.xml();
    while (xml.readNextStartElement()) {
        if (xml.nameIs("workbookPr")) {
            const QStringView v = xml.attribute("date1904");
            found.date1904 = v == u"1" || v == u"true";
            xml.skipCurrentElement();
        } else if (xml.nameIs("sheets")) {
            readSheets(xml, found);
        } else {
            xml.skipCurrentElement();
        }
    }
    part.finish();
    return found;
}

qint64 numFmtId(XmlReader &xml)
{
    return SheetCount::parse(xml.attribute("numFmtId"), kMaxSheetLine, 0);
}

// Each cell style's number format code (cellXfs in order), from the styles
// part (<styleSheet>: <numFmts> and <cellXfs>); an empty code is General.
std::vector<QString> cellFormats(const ZipPackage &package, const QString &name)
{
    QHash<qint64, QString> custom;
    std::vector<qint64> ids;
    XmlPart part(package, name, kMaxIndexPartBytes);
    XmlReader &xml = part.xml();
    while (xml.readNextStartElement()) {
        const bool numFmts = xml.nameIs("numFmts");
        if (!numFmts && !xml.nameIs("cellXfs")) {
            xml.skipCurrentElement();
            continue;
        }
        while (xml.readNextStartElement()) {
            if (numFmts && xml.nameIs("numFmt"))
                custom.insert(numFmtId(xml), xml.attribute("formatCode").toString());
            else if (!numFmts && xml.nameIs("xf"))
                ids.push_back(numFmtId(xml));
            xml.skipCurrentElement();
        }
    }
    part.finish();
    std::vector<QString> codes;
    codes.reserve(ids.size());
    for (qint64 id : ids)
        codes.push_back(custom.contains(id) ? custom.value(id)
                                            : CellFormat::builtinCode(int(qMin<qint64>(id, 1000))));
    return codes;
}

// The text a string element (<si>, <is>) shows: that of its <t> elements,
// in runs or not, but not of phonetic runs (<rPh>), which a cell does not
// show; its _xHHHH_ escapes decoded. Appends to `into` up to `cap`
// characters (see XmlPart::appendText).
void appendStringText(XmlReader &xml, QString &into, qint64 cap)
{
    if (xml.nameIs("t"))
        return XmlPart::appendText(xml, into, cap);
    if (xml.nameIs("rPh"))
        return xml.skipCurrentElement();
    for (int depth = 0; !xml.atEnd();) {
        const XmlReader::Token token = xml.readNext();
        if (token == XmlReader::Token::EndElement && depth-- == 0)
            return;
        if (token != XmlReader::Token::StartElement)
            continue;
        if (xml.nameIs("t")) {
            XmlPart::appendText(xml, into, cap);
        } else if (xml.nameIs("rPh")) {
            xml.skipCurrentElement();
        } else {
            ++depth; // a run (<r>), whose <t> shows
        }
    }
}

// The shared strings, read on a thread of their own (with a reader of the
// package of its own) while the sheet that refers to them is read: a cell
// waits only for a string that is not read yet, and on two cores the sheet
// costs little more than its own markup. The strings are kept in blocks of
// kBlock, each block's one after another in one string: a string of its
// own for each costs several times its text.
class SharedStrings {
public:
    SharedStrings() = default;
    SharedStrings(const SharedStrings &) = delete;
    SharedStrings &operator=(const SharedStrings &) = delete;
    ~SharedStrings()
    {
        stopping_ = true;
        if (thread_.joinable())
            thread_.join();
    }

    // Starts reading the part `name` (<sst>: one <si> for each string).
    void start(const ZipPackage &package, const QString &name)
    {
        done_ = false;
        try {
            thread_ = std::thread(&SharedStrings::run, this, package.another(), name);
        } catch (const std::system_error &) {
            run(package.another(), name); // no thread to be had: read them first
        }
    }

    // The string `index`, waiting for it to be read; nothing when the part
    // holds no such string. Throws the part's own failure when its reading
    // failed before that string.
    std::optional<QString> at(qint64 index)
    {
        const auto block = std::size_t(index / kBlock);
        while (block >= seen_.size())
            if (!fetch())
                return std::nullopt;
        const Block &b = *seen_[block];
        const auto k = std::size_t(index % kBlock);
        if (k >= b.ends.size())
            return std::nullopt;
        const qsizetype from = k == 0 ? 0 : qsizetype(b.ends[k - 1]);
        // A string that shares the block's text, one more user of it: no
        // allocation and no copy for each cell. Written to, it is copied
        // first, as any shared string is; the block's text is never
        // written once it is published.
        QString::DataPointer slice = b.text.data_ptr();
        slice.setBegin(slice.data() + from);
        slice.size = qsizetype(b.ends[k]) - from;
        return QString(std::move(slice));
    }

    // Waits until the part is read; throws its failure, if it failed.
    void finish()
    {
        while (fetch()) {
        }
    }

private:
    static constexpr qint64 kBlock = 4096;
    struct Block {
        QString text;
        std::vector<quint32> ends; // where each string ends in text
    };

    // Takes the blocks read since the last call, waiting for one; false
    // when the part has ended and every block is taken.
    bool fetch()
    {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return published_.size() > seen_.size() || done_; });
        if (published_.size() > seen_.size()) {
            seen_.insert(seen_.end(), published_.begin() + qsizetype(seen_.size()), published_.end());
            return true;
        }
        if (failure_)
            std::rethrow_exception(failure_);
        return false;
    }

    void publish(std::shared_ptr<const Block> block)
    {
        const std::lock_guard lock(mutex_);
        published_.push_back(std::move(block));
        ready_.notify_one();
    }

    // <si>: appends its text (see appendStringText), its _xHHHH_ escapes
    // decoded. Throws Exception "The table is larger than 64 MiB." when the
    // strings pass kMaxSheetText characters in all.
    static void readString(XmlReader &xml, Block &block, qint64 before)
    {
        QString &text = block.text;
        const qsizetype start = text.size();
        appendStringText(xml, text, start + kMaxSheetText);
        if (QStringView(text).sliced(start).contains(u"_x")) {
            const QString decoded = CellFormat::unescape(text.sliced(start));
            text.truncate(start);
            text += decoded;
        }
        if (before + text.size() > kMaxSheetText)
            throw Exception(QStringLiteral("The table is larger than %1 MiB.").arg(kMaxSheetText >> 20));
        block.ends.push_back(quint32(text.size()));
    }

    void run(const std::unique_ptr<ZipPackage> &package, const QString &name)
    {
        std::exception_ptr failure;
        try {
            XmlPart part(*package, name, kMaxPackagePartBytes);
            XmlReader &xml = part.xml();
            auto block = std::make_shared<Block>();
            qint64 before = 0; // the characters of the blocks published
            while (!stopping_ && xml.readNextStartElement()) {
                if (!xml.nameIs("si")) {
                    xml.skipCurrentElement();
                    continue;
                }
                readString(xml, *block, before);
                if (qint64(block->ends.size()) == kBlock) {
                    before += block->text.size();
                    publish(std::exchange(block, std::make_shared<Block>()));
                }
            }
            if (!stopping_)
                part.finish();
            if (!block->ends.empty())
                publish(std::move(block));
        } catch (...) {
            failure = std::current_exception();
        }
        const std::lock_guard lock(mutex_);
        failure_ = failure;
        done_ = true;
        ready_.notify_one();
    }

    std::vector<std::shared_ptr<const Block>> seen_; // the sheet's side: no lock needed
    std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<std::shared_ptr<const Block>> published_;
    bool done_ = true; // a workbook without shared strings has none to wait for
    std::exception_ptr failure_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

char16_t unitOf(QChar c)
{
    return c.unicode();
}

char16_t unitOf(char c)
{
    return uchar(c);
}

bool isAsciiLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// "AB12" -> 27 (columns counted from 0); -1 when `ref` starts with no letter.
template <typename View> qint64 columnOf(View ref)
{
    qint64 column = 0;
    qsizetype i = 0;
    for (; i < ref.size() && isAsciiLetter(unitOf(ref[i])); ++i)
        column = qMin(column * 26 + ((unitOf(ref[i]) & ~0x20) - 'A' + 1), kMaxSheetColumns * 26);
    return i == 0 ? -1 : column - 1;
}

// What a cell's t attribute says it holds.
enum class CellType { Number, Shared, Inline, Boolean, Formula, Other };

CellType cellTypeOf(QByteArrayView t)
{
    if (t.isEmpty() || t == "n")
        return CellType::Number;
    if (t == "s")
        return CellType::Shared;
    if (t == "inlineStr")
        return CellType::Inline;
    if (t == "b")
        return CellType::Boolean;
    if (t == "str")
        return CellType::Formula;
    return CellType::Other; // e (an error value), d (a date)
}

CellType cellTypeOf(QStringView t)
{
    for (const QChar c : t)
        if (c.unicode() >= 0x80)
            return CellType::Other;
    return cellTypeOf(QByteArrayView(t.toLatin1()));
}

// The number a shared string's index states: decimal digits, a sign
// before them allowed (a negative one is no index). `ok` is false for
// anything else, or more than 18 digits.
qint64 indexOf(QStringView text, bool &ok)
{
    const bool negative = text.startsWith(u'-');
    if (negative || text.startsWith(u'+'))
        text = text.sliced(1);
    ok = !text.isEmpty() && text.size() <= 18;
    qint64 n = 0;
    for (qsizetype i = 0; ok && i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        ok = c >= u'0' && c <= u'9';
        n = n * 10 + (c - u'0');
    }
    return ok ? (negative ? -n : n) : 0;
}

qint64 rowNumber(QStringView text)
{
    return SheetCount::parse(text, kMaxSheetLine, -1);
}

// "B3" -> {column 1, row 3}; a missing part is -1.
std::pair<qint64, qint64> cellOf(QStringView ref)
{
    const qint64 column = columnOf(ref);
    qsizetype i = 0;
    while (i < ref.size() && isAsciiLetter(unitOf(ref[i])))
        ++i;
    return {column, rowNumber(ref.mid(i))};
}

// A row as the worksheet gave it, kept until its merged ranges are known
// (they follow the rows): the cells that hold text, by column, so that a
// row whose one cell is far to the right takes no room for the cells
// before it.
struct BufferedRow {
    qint64 line = 0;
    std::vector<std::pair<qint64, QString>> cells; // in the order of their columns
    qint64 width = 0;                              // the columns up to the last cell with text

    static BufferedRow from(qint64 line, const std::vector<QString> &dense)
    {
        BufferedRow row;
        row.line = line;
        row.width = qint64(dense.size());
        for (std::size_t c = 0; c < dense.size(); ++c)
            if (!dense[c].isEmpty())
                row.cells.emplace_back(qint64(c), dense[c]);
        return row;
    }

    std::vector<QString> dense() const
    {
        std::vector<QString> result(static_cast<std::size_t>(width));
        for (const auto &[column, text] : cells)
            result[std::size_t(column)] = text;
        return result;
    }

    QString at(qint64 column) const
    {
        const auto found = std::lower_bound(cells.begin(), cells.end(), column,
                                            [](const auto &cell, qint64 c) { return cell.first < c; });
        return found != cells.end() && found->first == column ? found->second : QString();
    }

    // The cells `first` to `last` set to `text`.
    void fill(qint64 first, qint64 last, const QString &text)
    {
        const auto lower = [](const auto &cell, qint64 c) { return cell.first < c; };
        const auto from = std::lower_bound(cells.begin(), cells.end(), first, lower);
        const auto to = std::lower_bound(from, cells.end(), last + 1, lower);
        std::vector<std::pair<qint64, QString>> filled;
        filled.reserve(cells.size() - std::size_t(to - from) + std::size_t(last - first + 1));
        filled.insert(filled.end(), std::make_move_iterator(cells.begin()), std::make_move_iterator(from));
        for (qint64 c = first; c <= last; ++c)
            filled.emplace_back(c, text);
        filled.insert(filled.end(), std::make_move_iterator(to), std::make_move_iterator(cells.end()));
        cells = std::move(filled);
        width = qMax(width, last + 1);
    }
};

// Fills every merged range's cells with the value of its first cell,
// adding the rows a range reaches that held nothing. Rows are then in the
// order of their numbers.
void fillMergedRanges(std::vector<BufferedRow> &rows, const std::vector<std::array<qint64, 4>> &ranges)
{
    if (ranges.empty())
        return;
    std::map<qint64, std::size_t> byLine; // the first row of each number
    for (std::size_t i = 0; i < rows.size(); ++i)
        byLine.emplace(rows[i].line, i);
    std::map<qint64, BufferedRow> added;
    const auto rowAt = [&](qint64 line, bool make) -> BufferedRow * {
        if (const auto at = byLine.find(line); at != byLine.end())
            return &rows[at->second];
        if (const auto at = added.find(line); at != added.end())
            return &at->second;
        if (!make)
            return nullptr;
        BufferedRow &row = added[line];
        row.line = line;
        return &row;
    };
    qint64 filled = 0;
    for (const auto &[firstColumn, firstLine, lastColumn, lastLine] : ranges) {
        const BufferedRow *top = rowAt(firstLine, false);
        const QString value = top ? top->at(firstColumn) : QString();
        if (value.isEmpty())
            continue;
        for (qint64 line = firstLine; line <= lastLine; ++line) {
            BufferedRow &row = *rowAt(line, true);
            // Counted as the row's cells up to the range's last one, or as
            // the cells the row holds, whichever is more: what filling it
            // may cost.
            filled += qMax(lastColumn + 1, qint64(row.cells.size()));
            if (filled > kMaxMergedCells)
                throw Exception(QStringLiteral("The table's merged cells cover more than %1 cells.")
                                    .arg(kMaxMergedCells));
            row.fill(firstColumn, lastColumn, value);
        }
    }
    for (auto &[line, row] : added)
        rows.push_back(std::move(row));
    std::stable_sort(rows.begin(), rows.end(),
                     [](const BufferedRow &x, const BufferedRow &y) { return x.line < y.line; });
}

// The worksheet part: <worksheet> holds <sheetData>, its <row>s and their
// <c>ells, and then <mergeCells>.
struct Worksheet {
    Worksheet(const ZipPackage &package, const QString &name, bool date1904)
        : package(package), name(name), date1904(date1904)
    {
    }

    const ZipPackage &package;
    QString name;
    bool date1904 = false;
    SharedStrings strings;
    std::vector<QString> formats;

    // The rows are kept until the merged ranges, which follow them, are
    // known; no more of them than a table can have (one more is refused).
    std::vector<BufferedRow> rows;
    std::vector<std::array<qint64, 4>> merged;
    QString value_;
    QString inlineText_;

    // Whether the part's markup names merged cells at all (unpacking it
    // once more to look).
    bool mayMerge() const
    {
        static constexpr QByteArrayView kTag("mergeCell");
        QByteArray tail;
        bool found = false;
        package.read(name, kMaxPackagePartBytes, [&](QByteArrayView piece) {
            // The tag may straddle two pieces.
            found = (tail + piece.first(qMin(piece.size(), kTag.size())).toByteArray()).contains(kTag) ||
                    piece.contains(kTag);
            tail = piece.last(qMin(piece.size(), kTag.size() - 1)).toByteArray();
            return !found;
        });
        return found;
    }

    // One reading of the part, each row handed to `sink` as it ends;
    // returns false when the sink asked to stop.
    bool readPart(const SheetRowSink &sink)
    {
        SheetRowBuilder row(sink);
        XmlPart part(package, name, kMaxPackagePartBytes);
        XmlReader &xml = part.xml();
        bool more = true;
        while (more && xml.readNextStartElement()) {
            if (xml.nameIs("sheetData"))
                more = readSheetData(xml, row);
            else if (xml.nameIs("mergeCells"))
                readMergeCells(xml);
            else
                xml.skipCurrentElement();
        }
        part.finish(more);
        return more;
    }

    // The merged ranges follow the rows. So the rows go to `sink` as they
    // are read, and only a sheet that merges cells (or whose reading the
    // sink stopped, which may have been before its ranges) is read again,
    // once the target has forgotten them, keeping its rows until its ranges fill them: a
    // sheet that merges nothing is unpacked once and its rows are not kept.
    void read(const SheetRowTarget &target)
    {
        const SheetRowSink &sink = target.sink;
        bool ended = false;
        try {
            ended = readPart(sink);
        } catch (...) {
            // Past the rows' stop, where the reading would have ended.
            if (!target.stopped())
                throw;
        }
        if (ended ? merged.empty() : !mayMerge())
            return;
        target.forget();
        merged.clear();
        const SheetRowSink keep = [this](qint64 line, std::vector<QString> &&cells, qint64 repeat) {
            for (qint64 k = 0; k < repeat; ++k) {
                rows.push_back(BufferedRow::from(line + k, cells));
                if (rows.size() >= std::size_t(kMaxTableRows) + 2)
                    return false;
            }
            return true;
        };
        if (readPart(keep))
            fillMergedRanges(rows, merged);
        // The rows are handed on from here, as they were kept.
        for (BufferedRow &r : rows)
            if (!sink(r.line, r.dense(), 1))
                return;
    }

    // Returns false when the rows' sink asked to stop.
    bool readSheetData(XmlReader &xml, SheetRowBuilder &row)
    {
        while (xml.readNextStartElement()) {
            if (!xml.nameIs("row"))
                xml.skipCurrentElement();
            else if (!readRow(xml, row))
                return false;
        }
        return true;
    }

    // <row r="3">: its row number, or the one after the row before.
    bool readRow(XmlReader &xml, SheetRowBuilder &row)
    {
        const qint64 n = rowNumber(xml.attribute("r"));
        row.startRow(n > 0 ? n : row.nextLine());
        qint64 column = -1;
        while (xml.readNextStartElement()) {
            if (xml.nameIs("c"))
                readCell(xml, row, column);
            else
                xml.skipCurrentElement();
        }
        return row.endRow();
    }

    // <c r="B3" t="s" s="2"><v>...</v></c>: its column (or the one after
    // the cell before), type and style; the value in <v>, an inline
    // string's text in <is>.
    void readCell(XmlReader &xml, SheetRowBuilder &row, qint64 &column)
    {
        // Read as written where that is their value, as a sheet writes them.
        bool plain = true;
        const QByteArrayView ref = xml.plainAttribute("r", plain);
        const qint64 c = plain ? columnOf(ref) : columnOf(xml.attribute("r"));
        column = c >= 0 ? c : qMin(column + 1, kMaxSheetColumns * 26);
        // The type is read before the cell's children move the reader on.
        const QByteArrayView t = xml.plainAttribute("t", plain);
        const CellType type = plain ? cellTypeOf(t) : cellTypeOf(xml.attribute("t"));
        const QByteArrayView s = xml.plainAttribute("s", plain);
        const qint64 style = plain ? SheetCount::parse(s, kMaxSheetLine, 0)
                                   : SheetCount::parse(xml.attribute("s"), kMaxSheetLine, 0);
        static const QString general;
        const QString &format = style < qint64(formats.size()) ? formats[std::size_t(style)] : general;
        // Kept from cell to cell, with the room they have grown to.
        QString &value = value_;
        QString &inlineText = inlineText_;
        value.truncate(0);
        inlineText.truncate(0);
        while (xml.readNextStartElement()) {
            if (xml.nameIs("v"))
                XmlPart::appendText(xml, value, kMaxSheetText);
            else
                appendStringText(xml, inlineText, kMaxSheetText);
        }
        QString text;
        switch (type) {
        case CellType::Shared: {
            // A shared string without a value shows as an empty cell.
            const QStringView trimmed = QStringView(value).trimmed();
            if (!trimmed.isEmpty()) {
                bool ok = false;
                const qint64 index = indexOf(trimmed, ok);
                std::optional<QString> shared = ok && index >= 0 ? strings.at(index) : std::nullopt;
                if (!shared)
                    throw Exception(QStringLiteral("The table's part %1 refers to a shared string that is "
                                                   "missing (%2).")
                                        .arg(name, value.left(20)));
                text = std::move(*shared);
            }
            break;
        }
        case CellType::Inline: text = CellFormat::unescape(inlineText); break;
        case CellType::Boolean:
            text = value.trimmed() == u"1" ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
            break;
        case CellType::Number: text = CellFormat::number(value, format, date1904); break;
        case CellType::Formula: text = CellFormat::unescape(value); break; // a formula's text
        case CellType::Other: text = value; break;
        }
        if (!format.isEmpty() &&
            (type == CellType::Shared || type == CellType::Inline || type == CellType::Formula))
            text = CellFormat::text(text, format);
        row.setCell(column, std::move(text));
    }

    // <mergeCells>: one <mergeCell ref="A1:B2"/> for each range.
    void readMergeCells(XmlReader &xml)
    {
        while (xml.readNextStartElement()) {
            if (xml.nameIs("mergeCell")) {
                const QStringView ref = xml.attribute("ref");
                const qsizetype colon = ref.indexOf(u':');
                const auto [c1, r1] = cellOf(ref.left(colon));
                const auto [c2, r2] = colon < 0 ? std::pair(c1, r1) : cellOf(ref.mid(colon + 1));
                if (c1 >= 0 && r1 > 0 && c2 >= c1 && r2 >= r1)
                    merged.push_back({qMin(c1, kMaxSheetColumns), r1, qMin(c2, kMaxSheetColumns), r2});
                if (qint64(merged.size()) > kMaxMergedCells)
                    throw Exception(QStringLiteral("The table's merged cells cover more than %1 cells.")
                                        .arg(kMaxMergedCells));
            }
            xml.skipCurrentElement();
        }
    }
};

} // namespace

bool XlsxSheet::isWorkbook(const ZipPackage &package)
{
    // Here a content types part that cannot be read simply means "no workbook". read() lets the
    // same exception through, so its caller learns the reason.
    try {
        return workbookPart(package).has_value();
    } catch (const Exception &) {
        return false;
    }
}

void XlsxSheet::read(const ZipPackage &package, const SheetChoice &choice, const SheetRowTarget &rows)
{
    const std::optional<QString> workbook = workbookPart(package);
    if (!workbook)
        throw Exception(QStringLiteral("The table's part %1 names no workbook.").arg(kContentTypes));
    const QHash<QString, Relationship> relationships = relationshipsOf(package, *workbook);
    const WorkbookSheets book = sheetsOf(package, *workbook);
    QString sheetId;
    QStringList names;
    // A sheet's name first: "--sheet 2024" is the sheet named so, if any.
    for (std::size_t i = 0; i < book.sheets.size(); ++i) {
        names << book.sheets[i].name;
        if (sheetId.isEmpty() && choice.picksName(book.sheets[i].name))
            sheetId = book.sheets[i].id;
    }
    for (std::size_t i = 0; i < book.sheets.size() && sheetId.isEmpty(); ++i)
        if (choice.picks(int(i), book.sheets[i].name, book.sheets[i].hidden))
            sheetId = book.sheets[i].id;
    if (sheetId.isEmpty() && (!choice.isDefault() || !book.sheets.empty()))
        throw TableHeaderError(choice.missingMessage(names));
    const auto sheet = relationships.constFind(sheetId);
    if (sheetId.isEmpty() || sheet == relationships.constEnd())
        throw Exception(QStringLiteral("The table's part %1 names no worksheet.").arg(*workbook));
    Worksheet worksheet(package, sheet->target, book.date1904);
    for (const Relationship &r : relationships) {
        if (r.type.endsWith(QLatin1String("/styles")) && package.contains(r.target))
            worksheet.formats = cellFormats(package, r.target);
    }
    // The shared strings are read beside the sheet; a failure of theirs
    // comes first, as if they had been read before it.
    // Should a workbook relate more than one, the first by its id.
    std::optional<QString> stringsId;
    for (auto r = relationships.constBegin(); r != relationships.constEnd(); ++r)
        if (r->type.endsWith(QLatin1String("/sharedStrings")) && (!stringsId || r.key() < *stringsId))
            stringsId = r.key();
    if (stringsId)
        worksheet.strings.start(package, relationships.value(*stringsId).target);
    try {
        worksheet.read(rows);
    } catch (...) {
        worksheet.strings.finish();
        throw;
    }
    worksheet.strings.finish();
}

} // namespace brennix
