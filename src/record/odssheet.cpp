// SPDX-License-Identifier: GPL-2.0-or-later
#include "record/odssheet.h"

#include "base/exception.h"
#include "record/sheetrowbuilder.h"
#include "record/xmlpart.h"
#include "record/zippackage.h"

#include <QXmlStreamReader>

namespace brennix {
namespace {

const QString kTableNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:table:1.0");
const QString kTextNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0");
const QString kOfficeNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0");
const QString kDrawNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:drawing:1.0");

// A repeat count as written; 1 when there is none or it is not a number.
qint64 repeatCount(const QXmlStreamAttributes &attributes, QLatin1String name)
{
    bool ok = false;
    const qint64 n = attributes.value(kTableNs, name).toLongLong(&ok);
    return ok && n > 0 ? n : 1;
}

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

void OdsSheet::read(const ZipPackage &package, const SheetRowSink &sink)
{
    SheetRowBuilder row(sink);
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
    bool stop = false;
    XmlPart::read(package, QStringLiteral("content.xml"), kMaxPackagePartBytes, [&](QXmlStreamReader &xml) {
        if (xml.isStartElement()) {
            const QStringView ns = xml.namespaceUri();
            const QStringView name = xml.name();
            if (ns == kTableNs && name == u"table") {
                ++tableDepth;
            } else if (tableDepth != 1 || tableDone) {
            } else if (skipped > 0 ||
                       (inCell && (ns == kDrawNs || (ns == kOfficeNs && name == u"annotation")))) {
                ++skipped;
            } else if (ns == kTableNs && name == u"table-row") {
                inRow = true;
                rowRepeat = repeatCount(xml.attributes(), QLatin1String("number-rows-repeated"));
                row.startRow(line);
                column = 0;
            } else if (inRow && ns == kTableNs && (name == u"table-cell" || name == u"covered-table-cell")) {
                inCell = true;
                cellRepeat = repeatCount(xml.attributes(), QLatin1String("number-columns-repeated"));
                paragraphs = 0;
                text.clear();
            } else if (inCell && ns == kTextNs) {
                if (name == u"p" || name == u"h") {
                    if (inParagraph == 0 && paragraphs++ > 0)
                        text += QLatin1Char('\n');
                    ++inParagraph;
                } else if (inParagraph > 0 && name == u"s") {
                    const qint64 spaces =
                        qMax<qint64>(1, xml.attributes().value(kTextNs, QLatin1String("c")).toLongLong());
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
            const QStringView ns = xml.namespaceUri();
            const QStringView name = xml.name();
            if (ns == kTableNs && name == u"table") {
                if (--tableDepth == 0)
                    tableDone = true;
                stop = tableDone;
            } else if (tableDepth != 1 || tableDone) {
            } else if (skipped > 0) {
                --skipped;
            } else if (inCell && ns == kTableNs && (name == u"table-cell" || name == u"covered-table-cell")) {
                inCell = false;
                row.setCell(column, text, cellRepeat);
                column = qMin(column + cellRepeat, kMaxSheetColumns + 1);
            } else if (inRow && ns == kTableNs && name == u"table-row") {
                inRow = false;
                stop = !row.endRow(rowRepeat);
                line = qMin(line + rowRepeat, qint64(1) << 40);
            } else if (inCell && ns == kTextNs && (name == u"p" || name == u"h")) {
                --inParagraph;
            }
        } else if (xml.isCharacters() && inCell && inParagraph > 0 && skipped == 0 && tableDepth == 1) {
            text += xml.text();
            if (text.size() > kMaxSheetText)
                throw tooLarge();
        }
        return !stop;
    });
}

} // namespace brennix
