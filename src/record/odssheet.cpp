// SPDX-License-Identifier: GPL-2.0-or-later
#include "record/odssheet.h"

#include "base/exception.h"
#include "record/datatable.h"
#include "record/sheetcount.h"
#include "record/sheetrowbuilder.h"
#include "record/xmlpart.h"
#include "record/zippackage.h"

#include <QSet>

#include <map>

namespace brennix {
namespace {

const QString kTableNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:table:1.0");
const QString kTextNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0");
const QString kOfficeNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0");
const QString kDrawNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:drawing:1.0");
const QString kStyleNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:style:1.0");

} // namespace

bool OdsSheet::isSpreadsheet(const ZipPackage &package)
{
    if (!package.contains(QStringLiteral("mimetype")))
        return false;
    try {
        // Trimmed, so that a line break after the type does not spoil the comparison.
        return package.readAll(QStringLiteral("mimetype"), qint64(1) << 20).trimmed() ==
               "application/vnd.oasis.opendocument.spreadsheet";
    } catch (const Exception &) {
        // A mimetype part that fails to read means "not this kind", not an error for the caller.
        return false;
    }
}

namespace {

// The prefixes a document gives the namespaces it uses, from its root
// element's declarations (spreadsheet programs declare them all there).
struct Prefixes {
    QByteArray table = "table";
    QByteArray text = "text";
    QByteArray office = "office";
    QByteArray draw = "draw";
    QByteArray style = "style";

    void read(XmlReader &xml)
    {
        for (int i = 0; i < xml.attributeCount(); ++i) {
            if (xml.attributePrefix(i) != "xmlns")
                continue;
            const QStringView uri = xml.attributeValue(i);
            QByteArray *prefix = uri == kTableNs    ? &table
                                 : uri == kTextNs   ? &text
                                 : uri == kOfficeNs ? &office
                                 : uri == kDrawNs   ? &draw
                                 : uri == kStyleNs  ? &style
                                                    : nullptr;
            if (prefix)
                *prefix = xml.attributeName(i).toByteArray();
        }
    }
};

// The document's content (content.xml): its styles, then its tables,
// each of rows (table:table-row, in groups or not) of cells
// (table:table-cell) whose paragraphs (text:p) hold what the cell shows.
class Content {
public:
    Content(const SheetChoice &choice, const SheetRowSink &sink) : choice_(choice), row_(sink) {}

    void read(const ZipPackage &package)
    {
        XmlPart part(package, QStringLiteral("content.xml"), kMaxPackagePartBytes);
        XmlReader &xml = part.xml();
        ns_.read(xml);
        readDocument(xml);
        part.finish(!done_);
        if (!done_)
            throw TableHeaderError(choice_.missingMessage(names_));
    }

private:
    static Exception tooLarge()
    {
        return Exception(QStringLiteral("The table is larger than %1 MiB.").arg(kMaxSheetText >> 20));
    }

    // The value of the start element's attribute prefix:name; a null view
    // when it has none. Valid until the reader moves on.
    static QStringView attribute(XmlReader &xml, const QByteArray &prefix, QByteArrayView name)
    {
        for (int i = 0; i < xml.attributeCount(); ++i)
            if (xml.attributeName(i) == name && xml.attributePrefix(i) == prefix)
                return xml.attributeValue(i);
        return QStringView();
    }

    qint64 countOf(XmlReader &xml, QByteArrayView name, qint64 cap) const
    {
        const QStringView value = attribute(xml, ns_.table, name);
        return value.isNull() ? qint64(1) : SheetCount::parse(value, cap);
    }

    struct CellCounts {
        qint64 repeat = 1;
        qint64 columnSpan = 1;
        qint64 rowSpan = 1;
    };

    // A cell's table:number-columns-repeated, -columns-spanned and
    // -rows-spanned, in one pass over its attributes: a sheet's cells
    // mostly have none of them.
    CellCounts cellCounts(XmlReader &xml) const
    {
        CellCounts counts;
        for (int i = 0; i < xml.attributeCount(); ++i) {
            const QByteArrayView name = xml.attributeName(i);
            if (name.size() < 19 || name[0] != 'n')
                continue;
            qint64 *count = nullptr;
            qint64 cap = kMaxSheetColumns + 1;
            if (name == "number-columns-repeated") {
                count = &counts.repeat;
            } else if (name == "number-columns-spanned") {
                count = &counts.columnSpan;
            } else if (name == "number-rows-spanned") {
                count = &counts.rowSpan;
                cap = kMaxSheetLine;
            }
            if (count && xml.attributePrefix(i) == ns_.table)
                *count = SheetCount::parse(xml.attributeValue(i), cap);
        }
        return counts;
    }

    static bool is(const XmlReader &xml, const QByteArray &prefix, QByteArrayView name)
    {
        return xml.is(prefix, name);
    }

    // What a cell does not show: drawings, notes, a table inside it.
    bool hidesText(const XmlReader &xml) const
    {
        return xml.prefix() == ns_.draw || is(xml, ns_.office, "annotation") || is(xml, ns_.table, "table");
    }

    // The whole document down to its tables (office:body,
    // office:spreadsheet), with the styles on the way, until the chosen
    // table has been read.
    void readDocument(XmlReader &xml)
    {
        for (int depth = 0; !done_ && !xml.atEnd();) {
            const XmlReader::Token token = xml.readNext();
            if (token == XmlReader::Token::EndElement && depth-- == 0)
                return;
            if (token != XmlReader::Token::StartElement)
                continue;
            if (is(xml, ns_.style, "style"))
                readStyle(xml);
            else if (is(xml, ns_.table, "table"))
                readTable(xml);
            else
                ++depth;
        }
    }

    // style:style: a table style may hide its tables
    // (style:table-properties table:display="false").
    void readStyle(XmlReader &xml)
    {
        const QString name = attribute(xml, ns_.style, "name").toString();
        while (xml.readNextStartElement()) {
            if (is(xml, ns_.style, "table-properties") && attribute(xml, ns_.table, "display") == u"false")
                hiddenStyles_.insert(name);
            xml.skipCurrentElement();
        }
    }

    // table:table: its rows when it is the chosen one.
    void readTable(XmlReader &xml)
    {
        const QString tableName = attribute(xml, ns_.table, "name").toString();
        const bool hidden = hiddenStyles_.contains(attribute(xml, ns_.table, "style-name").toString());
        names_ << tableName;
        if (!choice_.picks(tables_++, tableName, hidden))
            return xml.skipCurrentElement();
        done_ = true;
        for (int depth = 0; !xml.atEnd();) {
            const XmlReader::Token token = xml.readNext();
            if (token == XmlReader::Token::EndElement && depth-- == 0)
                return;
            if (token != XmlReader::Token::StartElement)
                continue;
            if (is(xml, ns_.table, "table-row")) {
                if (!readRow(xml))
                    return;
            } else if (is(xml, ns_.table, "table")) {
                xml.skipCurrentElement();
            } else {
                ++depth; // row groups, header rows
            }
        }
    }

    // table:table-row, repeated table:number-rows-repeated times. Returns
    // false when the rows' sink asked to stop.
    bool readRow(XmlReader &xml)
    {
        const qint64 repeat = countOf(xml, "number-rows-repeated", kMaxSheetLine);
        row_.startRow(line_);
        qint64 column = 0;
        while (xml.readNextStartElement()) {
            if (is(xml, ns_.table, "table-cell") || is(xml, ns_.table, "covered-table-cell"))
                column = readCell(xml, column);
            else
                xml.skipCurrentElement();
        }
        // The ranges begun on rows above fill their columns here too.
        for (auto s = spans_.begin(); s != spans_.end();) {
            if (s->second.lastLine < line_) {
                s = spans_.erase(s);
                continue;
            }
            if (s->second.firstLine < line_)
                fill(s->first, s->second.columns, s->second.text);
            ++s;
        }
        const bool more = row_.endRow(repeat);
        line_ = SheetCount::add(line_, repeat, kMaxSheetLine);
        return more;
    }

    // table:table-cell at `column`, repeated and spanning as its
    // attributes say; a covered cell (table:covered-table-cell) shows the
    // value of the range that covers it. Returns the next cell's column.
    qint64 readCell(XmlReader &xml, qint64 column)
    {
        const bool covered = xml.is(ns_.table, "covered-table-cell");
        const auto [repeat, columnSpan, rowSpan] = cellCounts(xml);
        const qint64 next = SheetCount::add(column, repeat, kMaxSheetColumns + 1);
        if (covered) {
            xml.skipCurrentElement();
            return next;
        }
        QString text;
        int paragraphs = 0;
        for (int depth = 0; !xml.atEnd();) {
            const XmlReader::Token token = xml.readNext();
            if (token == XmlReader::Token::EndElement && depth-- == 0)
                break;
            if (token != XmlReader::Token::StartElement)
                continue;
            if (is(xml, ns_.text, "p") || is(xml, ns_.text, "h")) {
                if (paragraphs++ > 0)
                    text += QLatin1Char('\n');
                readParagraph(xml, text);
            } else if (hidesText(xml)) {
                xml.skipCurrentElement();
            } else {
                ++depth; // lists and their items
            }
        }
        row_.setCell(column, text, repeat);
        // A merged range: its value in every cell it spans.
        if (!text.isEmpty() && columnSpan > 1)
            fill(column + 1, columnSpan - 1, text);
        if (!text.isEmpty() && rowSpan > 1)
            spans_[column] = {columnSpan, line_, SheetCount::add(line_, rowSpan - 1, kMaxSheetLine), text};
        return next;
    }

    // text:p or text:h: its text, spans and links included, spaces
    // (text:s text:c="N"), tabs and line breaks written out.
    void readParagraph(XmlReader &xml, QString &text)
    {
        for (int depth = 0; !xml.atEnd();) {
            const XmlReader::Token token = xml.readNext();
            if (token == XmlReader::Token::EndElement && depth-- == 0)
                return;
            if (token == XmlReader::Token::Characters) {
                if (xml.text().size() > kMaxSheetText - text.size())
                    throw tooLarge();
                text += xml.text();
                continue;
            }
            if (token != XmlReader::Token::StartElement)
                continue;
            if (is(xml, ns_.text, "s")) {
                const QStringView count = attribute(xml, ns_.text, "c");
                const qint64 spaces = count.isNull() ? 1 : SheetCount::parse(count, kMaxSheetText + 1);
                if (spaces > kMaxSheetText - text.size())
                    throw tooLarge();
                text += QString(qsizetype(spaces), QLatin1Char(' '));
                xml.skipCurrentElement();
            } else if (is(xml, ns_.text, "tab")) {
                text += QLatin1Char('\t');
                xml.skipCurrentElement();
            } else if (is(xml, ns_.text, "line-break")) {
                text += QLatin1Char('\n');
                xml.skipCurrentElement();
            } else if (hidesText(xml)) {
                xml.skipCurrentElement();
            } else {
                ++depth; // spans, links
            }
        }
    }

    void fill(qint64 first, qint64 count, const QString &value)
    {
        mergedCells_ += qMin(count, kMaxSheetColumns + 1);
        if (mergedCells_ > kMaxMergedCells)
            throw Exception(
                QStringLiteral("The table's merged cells cover more than %1 cells.").arg(kMaxMergedCells));
        row_.setCell(first, value, count);
    }

    const SheetChoice &choice_;
    SheetRowBuilder row_;
    Prefixes ns_;
    QSet<QString> hiddenStyles_; // table styles that hide their table
    int tables_ = 0;             // top-level tables begun
    QStringList names_;          // their names
    bool done_ = false;          // the chosen table has been read
    qint64 line_ = 1;            // the next row's number
    // Merged ranges still to come in later rows, by their first column.
    struct Span {
        qint64 columns = 1;
        qint64 firstLine = 0;
        qint64 lastLine = 0;
        QString text;
    };
    std::map<qint64, Span> spans_;
    qint64 mergedCells_ = 0;
};

} // namespace

void OdsSheet::read(const ZipPackage &package, const SheetChoice &choice, const SheetRowTarget &rows)
{
    try {
        Content(choice, rows.sink).read(package);
    } catch (...) {
        // Past the rows' stop, where the reading would have ended.
        if (!rows.stopped())
            throw;
    }
}

} // namespace brennix
