// SPDX-License-Identifier: GPL-2.0-or-later
#include "record/odssheet.h"

#include "base/exception.h"
#include "record/sheetrowbuilder.h"
#include "record/xmlpart.h"
#include "record/zippackage.h"

#include <QXmlStreamReader>

namespace brennix {
namespace {

// Recognises an OpenDocument spreadsheet by its mimetype part and streams the first table of
// content.xml into a SheetRowBuilder, which passes the rows on to the sink. Elements are matched
// by prefix and local name, so the root element's declarations are read before any element is
// matched. From there the reading is a state machine kept in flags and depth counters: start tags
// open a row, cell or paragraph, characters gather in one string, and end tags store the cell and
// hand on the row.
const QString kTableNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:table:1.0");
const QString kTextNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0");
const QString kOfficeNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0");
const QString kDrawNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:drawing:1.0");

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
    // These defaults hold for a namespace the root element does not declare.
    QString table = QStringLiteral("table");
    QString text = QStringLiteral("text");
    QString office = QStringLiteral("office");
    QString draw = QStringLiteral("draw");

    // Relies on the declarations arriving as plain attributes, which QXmlStreamReader does only
    // with namespace processing off. With xmlns:t bound to the table namespace, `table` becomes
    // "t" and t:table-row is matched as a row.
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
                                                 : nullptr;
            if (prefix)
                *prefix = a.name().toString();
        }
    }
};

} // namespace

void OdsSheet::read(const ZipPackage &package, const SheetRowSink &sink)
{
    SheetRowBuilder row(sink);
    Prefixes ns;
    bool rootSeen = false;
    int tableDepth = 0; // table:table elements open; the first table only is read
    bool tableDone = false;
    qint64 line = 1; // the next row's number
    qint64 rowRepeat = 1;
    bool inRow = false;
    qint64 column = 0; // the next cell's column
    bool inCell = false;
    qint64 cellRepeat = 1;
    int paragraphs = 0;  // text:p elements begun in the cell
    int inParagraph = 0; // text:p depth
    int skipped = 0;     // depth inside what a cell does not show (notes, drawings)
    QString text;
    const auto tooLarge = [] {
        return Exception(QStringLiteral("The table is larger than %1 MiB.").arg(kMaxSheetText >> 20));
    };
    // An attribute that is missing, malformed, zero or negative counts as 1, so a row or cell
    // always takes up at least one place.
    const auto repeatOf = [&ns](const QXmlStreamAttributes &attributes, QLatin1String name) {
        for (const QXmlStreamAttribute &a : attributes)
            if (a.name() == name && a.prefix() == ns.table) {
                bool ok = false;
                const qint64 n = a.value().toLongLong(&ok);
                return ok && n > 0 ? n : qint64(1);
            }
        return qint64(1);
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
            if (inTable && name == u"table") {
                // Counted ahead of the other branches, so that a table nested in a cell raises the
                // depth to 2 and its rows and cells stay out of the outer row.
                ++tableDepth;
            } else if (tableDepth != 1 || tableDone) {
            } else if (skipped > 0 ||
                       (inCell && (prefix == ns.draw || (prefix == ns.office && name == u"annotation")))) {
                // Each start tag in here adds one and each end tag takes one off: a note holding
                // one paragraph runs 1, 2, 1, 0, and the cell's own text resumes at 0.
                ++skipped;
            } else if (inTable && name == u"table-row") {
                // Elements that merely group rows match no branch, so the rows inside them are
                // read like the others.
                inRow = true;
                rowRepeat = repeatOf(xml.attributes(), QLatin1String("number-rows-repeated"));
                row.startRow(line);
                column = 0;
            } else if (inRow && inTable && (name == u"table-cell" || name == u"covered-table-cell")) {
                // A cell covered by a merged one still occupies its column; passing over it would
                // shift the later cells to the left.
                inCell = true;
                cellRepeat = repeatOf(xml.attributes(), QLatin1String("number-columns-repeated"));
                paragraphs = 0;
                text.clear();
            } else if (inCell && inText) {
                if (name == u"p" || name == u"h") {
                    // Only an outermost paragraph counts, and the first gets no break: paragraphs
                    // "a", "" and "b" give "a", two line breaks, "b".
                    if (inParagraph == 0 && paragraphs++ > 0)
                        text += QLatin1Char('\n');
                    ++inParagraph;
                } else if (inParagraph > 0 && name == u"s") {
                    // A missing, zero or unreadable count leaves one space; a count of 3 gives
                    // three.
                    qint64 spaces = 1;
                    for (const QXmlStreamAttribute &a : xml.attributes())
                        if (a.name() == u"c" && a.prefix() == ns.text)
                            spaces = qMax<qint64>(1, a.value().toLongLong());
                    if (text.size() + spaces > kMaxSheetText)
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
                if (--tableDepth == 0)
                    tableDone = true;
                stop = tableDone;
            } else if (tableDepth != 1 || tableDone) {
            } else if (skipped > 0) {
                // Tested before the cell and paragraph ends, so a paragraph closing inside a note
                // does not lower inParagraph.
                --skipped;
            } else if (inCell && inTable && (name == u"table-cell" || name == u"covered-table-cell")) {
                inCell = false;
                row.setCell(column, text, cellRepeat);
                // Moves on for empty cells too, which setCell ignores. Beyond column 16384 the
                // exact position no longer matters, since setCell keeps all such cells in one
                // place.
                column = qMin(column + cellRepeat, kMaxSheetColumns + 1);
            } else if (inRow && inTable && name == u"table-row") {
                inRow = false;
                stop = !row.endRow(rowRepeat);
                // Empty rows advance the number as well: after row 1 and an empty row repeated 3
                // times, the next row is 5.
                line = qMin(line + rowRepeat, qint64(1) << 40);
            } else if (inCell && prefix == ns.text && (name == u"p" || name == u"h")) {
                --inParagraph;
            }
        } else if (xml.isCharacters() && inCell && inParagraph > 0 && skipped == 0 && tableDepth == 1) {
            // White space between elements lies outside any paragraph and is dropped, while text
            // in spans or links within a paragraph is kept.
            text += xml.text();
            if (text.size() > kMaxSheetText)
                throw tooLarge();
        }
        return !stop;
    });
}

} // namespace brennix
