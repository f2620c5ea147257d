// SPDX-License-Identifier: GPL-2.0-or-later
#include "record/odssheet.h"

#include "base/exception.h"
#include "record/datatable.h"
#include "record/sheetcount.h"
#include "record/sheetrowbuilder.h"
#include "record/xmlpart.h"
#include "record/zippackage.h"

#include <QSet>
#include <QXmlStreamReader>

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
        return package.readAll(QStringLiteral("mimetype"), qint64(1) << 20).trimmed() ==
               "application/vnd.oasis.opendocument.spreadsheet";
    } catch (const Exception &) {
        return false;
    }
}

namespace {

// The prefixes a document gives the namespaces it uses, from its root
// element's declarations (spreadsheet programs declare them all there).
struct Prefixes {
    QString table = QStringLiteral("table");
    QString text = QStringLiteral("text");
    QString office = QStringLiteral("office");
    QString draw = QStringLiteral("draw");
    QString style = QStringLiteral("style");

    void read(const QXmlStreamAttributes &attributes)
    {
        for (const QXmlStreamAttribute &a : attributes) {
            if (a.prefix() != u"xmlns")
                continue;
            const QStringView uri = a.value();
            QString *prefix = uri == kTableNs    ? &table
                              : uri == kTextNs   ? &text
                              : uri == kOfficeNs ? &office
                              : uri == kDrawNs   ? &draw
                              : uri == kStyleNs  ? &style
                                                 : nullptr;
            if (prefix)
                *prefix = a.name().toString();
        }
    }
};

} // namespace

void OdsSheet::read(const ZipPackage &package, const SheetChoice &choice, const SheetRowSink &sink)
{
    SheetRowBuilder row(sink);
    Prefixes ns;
    bool rootSeen = false;
    QSet<QString> hiddenStyles; // table styles that hide their table
    QString styleName;          // the automatic style being read
    int tableDepth = 0;         // table:table elements open
    int tables = 0;             // top-level tables begun
    QStringList names;          // their names
    bool chosen = false;        // the open top-level table is the chosen one
    bool tableDone = false;
    qint64 line = 1; // the next row's number
    qint64 rowRepeat = 1;
    bool inRow = false;
    qint64 column = 0; // the next cell's column
    bool inCell = false;
    bool covered = false; // a cell a merged range covers: it shows the range's value
    qint64 cellRepeat = 1;
    qint64 columnSpan = 1;
    qint64 rowSpan = 1;
    int paragraphs = 0;  // text:p elements begun in the cell
    int inParagraph = 0; // text:p depth
    int skipped = 0;     // depth inside what a cell does not show (notes, drawings)
    QString text;
    // Merged ranges still to come in later rows, by their first column.
    struct Span {
        qint64 columns = 1;
        qint64 firstLine = 0;
        qint64 lastLine = 0;
        QString text;
    };
    std::map<qint64, Span> spans;
    qint64 mergedCells = 0;
    const auto tooLarge = [] {
        return Exception(QStringLiteral("The table is larger than %1 MiB.").arg(kMaxSheetText >> 20));
    };
    const auto fill = [&](qint64 first, qint64 count, const QString &value) {
        mergedCells += qMin(count, kMaxSheetColumns + 1);
        if (mergedCells > kMaxMergedCells)
            throw Exception(
                QStringLiteral("The table's merged cells cover more than %1 cells.").arg(kMaxMergedCells));
        row.setCell(first, value, count);
    };
    const auto countOf = [&ns](const QXmlStreamAttributes &attributes, QLatin1String name, qint64 cap) {
        for (const QXmlStreamAttribute &a : attributes)
            if (a.name() == name && a.prefix() == ns.table)
                return SheetCount::parse(a.value(), cap);
        return qint64(1);
    };
    const auto attribute = [](const QXmlStreamAttributes &attributes, const QString &prefix,
                              QLatin1String name) {
        for (const QXmlStreamAttribute &a : attributes)
            if (a.name() == name && a.prefix() == prefix)
                return a.value().toString();
        return QString();
    };
    bool stop = false;
    XmlPart::read(package, QStringLiteral("content.xml"), kMaxPackagePartBytes, [&](QXmlStreamReader &xml) {
        if (xml.isStartElement()) {
            if (!rootSeen) {
                rootSeen = true;
                ns.read(xml.attributes());
            }
            const QStringView prefix = xml.prefix();
            const QStringView name = xml.name();
            const bool inTable = prefix == ns.table;
            const bool inText = prefix == ns.text;
            if (tableDepth == 0 && prefix == ns.style && name == u"style") {
                styleName = attribute(xml.attributes(), ns.style, QLatin1String("name"));
            } else if (tableDepth == 0 && prefix == ns.style && name == u"table-properties") {
                if (attribute(xml.attributes(), ns.table, QLatin1String("display")) == u"false")
                    hiddenStyles.insert(styleName);
            } else if (inTable && name == u"table") {
                if (++tableDepth == 1) {
                    const QXmlStreamAttributes a = xml.attributes();
                    const QString tableName = attribute(a, ns.table, QLatin1String("name"));
                    const bool hidden =
                        hiddenStyles.contains(attribute(a, ns.table, QLatin1String("style-name")));
                    chosen = choice.picks(tables++, tableName, hidden);
                    names << tableName;
                }
            } else if (tableDepth != 1 || !chosen) {
            } else if (skipped > 0 ||
                       (inCell && (prefix == ns.draw || (prefix == ns.office && name == u"annotation")))) {
                ++skipped;
            } else if (inTable && name == u"table-row") {
                inRow = true;
                rowRepeat = countOf(xml.attributes(), QLatin1String("number-rows-repeated"), kMaxSheetLine);
                row.startRow(line);
                column = 0;
            } else if (inRow && inTable && (name == u"table-cell" || name == u"covered-table-cell")) {
                inCell = true;
                covered = name == u"covered-table-cell";
                const QXmlStreamAttributes a = xml.attributes();
                cellRepeat = countOf(a, QLatin1String("number-columns-repeated"), kMaxSheetColumns + 1);
                columnSpan =
                    covered ? 1 : countOf(a, QLatin1String("number-columns-spanned"), kMaxSheetColumns + 1);
                rowSpan = covered ? 1 : countOf(a, QLatin1String("number-rows-spanned"), kMaxSheetLine);
                paragraphs = 0;
                text.clear();
            } else if (inCell && inText) {
                if (name == u"p" || name == u"h") {
                    if (inParagraph == 0 && paragraphs++ > 0)
                        text += QLatin1Char('\n');
                    ++inParagraph;
                } else if (inParagraph > 0 && name == u"s") {
                    qint64 spaces = 1;
                    for (const QXmlStreamAttribute &a : xml.attributes())
                        if (a.name() == u"c" && a.prefix() == ns.text)
                            spaces = SheetCount::parse(a.value(), kMaxSheetText + 1);
                    if (spaces > kMaxSheetText - text.size())
                        throw tooLarge();
                    text += QString(qsizetype(spaces), QLatin1Char(' '));
                } else if (inParagraph > 0 && name == u"tab") {
                    text += QLatin1Char('\t');
                } else if (inParagraph > 0 && name == u"line-break") {
                    text += QLatin1Char('\n');
                }
            }
        } else if (xml.isEndElement()) {
            const QStringView prefix = xml.prefix();
            const QStringView name = xml.name();
            const bool inTable = prefix == ns.table;
            if (inTable && name == u"table") {
                if (--tableDepth == 0 && chosen)
                    tableDone = true;
                stop = tableDone;
            } else if (tableDepth != 1 || !chosen) {
            } else if (skipped > 0) {
                --skipped;
            } else if (inCell && inTable && (name == u"table-cell" || name == u"covered-table-cell")) {
                inCell = false;
                if (!covered) {
                    row.setCell(column, text, cellRepeat);
                    // A merged range: its value in every cell it spans.
                    if (!text.isEmpty() && columnSpan > 1)
                        fill(column + 1, columnSpan - 1, text);
                    if (!text.isEmpty() && rowSpan > 1)
                        spans[column] = {columnSpan, line, SheetCount::add(line, rowSpan - 1, kMaxSheetLine),
                                         text};
                }
                column = SheetCount::add(column, cellRepeat, kMaxSheetColumns + 1);
            } else if (inRow && inTable && name == u"table-row") {
                inRow = false;
                // The ranges begun on rows above fill their columns here too.
                for (auto s = spans.begin(); s != spans.end();) {
                    if (s->second.lastLine < line) {
                        s = spans.erase(s);
                        continue;
                    }
                    if (s->second.firstLine < line)
                        fill(s->first, s->second.columns, s->second.text);
                    ++s;
                }
                stop = !row.endRow(rowRepeat);
                tableDone = tableDone || stop;
                line = SheetCount::add(line, rowRepeat, kMaxSheetLine);
            } else if (inCell && prefix == ns.text && (name == u"p" || name == u"h")) {
                --inParagraph;
            }
        } else if (xml.isCharacters() && inCell && !covered && inParagraph > 0 && skipped == 0 &&
                   tableDepth == 1 && chosen) {
            text += xml.text();
            if (text.size() > kMaxSheetText)
                throw tooLarge();
        }
        return !stop;
    });
    if (!tableDone)
        throw TableHeaderError(choice.missingMessage(names));
}

} // namespace brennix
