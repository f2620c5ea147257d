// SPDX-License-Identifier: GPL-2.0-or-later
#include "record/xlsxsheet.h"

#include "base/exception.h"
#include "record/sheetrowbuilder.h"
#include "record/xmlpart.h"
#include "record/zippackage.h"

#include <QHash>
#include <QXmlStreamReader>

#include <cmath>
#include <optional>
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
    // A missing part is answered with nothing here, because XmlPart::read would throw for it. A
    // part that is there but malformed still throws.
    if (!package.contains(kContentTypes))
        return std::nullopt;
    std::optional<QString> found;
    XmlPart::read(package, kContentTypes, kMaxIndexPartBytes, [&found](QXmlStreamReader &xml) {
        if (xml.isStartElement() && xml.name() == u"Override" &&
            isWorkbookType(xml.attributes().value(QLatin1String("ContentType")))) {
            // PartName is absolute, so the empty source plays no role: "/xl/workbook.xml" becomes
            // "xl/workbook.xml", the form in which zip entries are looked up.
            found = XmlPart::resolveTarget(QString(),
                                           xml.attributes().value(QLatin1String("PartName")).toString());
            // The first matching Override wins, and the rest of the part is not parsed.
            return false;
        }
        return true;
    });
    return found;
}

struct Relationship {
    QString type;
    QString target; // the part's name in the package
};

// The relationships of `part`, by their ids.
QHash<QString, Relationship> relationshipsOf(const ZipPackage &package, const QString &part)
{
    // Builds the name of the relationships part beside `part`: "xl/workbook.xml" gives
    // "xl/_rels/workbook.xml.rels". Without a slash lastIndexOf returns -1, so left(0) is empty
    // and mid(0) is the whole name, giving "_rels/NAME.rels".
    const qsizetype slash = part.lastIndexOf(QLatin1Char('/'));
    const QString rels =
        part.left(slash + 1) + QStringLiteral("_rels/") + part.mid(slash + 1) + QStringLiteral(".rels");
    QHash<QString, Relationship> found;
    XmlPart::read(package, rels, kMaxIndexPartBytes, [&](QXmlStreamReader &xml) {
        if (xml.isStartElement() && xml.name() == u"Relationship") {
            const QXmlStreamAttributes a = xml.attributes();
            // External targets lie outside the package and name no part, so they get no entry. An
            // id that occurs twice keeps its last relationship.
            if (a.value(QLatin1String("TargetMode")) != u"External")
                found.insert(a.value(QLatin1String("Id")).toString(),
                             {a.value(QLatin1String("Type")).toString(),
                              XmlPart::resolveTarget(part, a.value(QLatin1String("Target")).toString())});
        }
        return true;
    });
    return found;
}

// The relationship id of the workbook's first sheet.
QString firstSheetId(const ZipPackage &package, const QString &workbook)
{
    QString id;
    XmlPart::read(package, workbook, kMaxIndexPartBytes, [&id](QXmlStreamReader &xml) {
        if (!xml.isStartElement() || xml.name() != u"sheet")
            return true;
        // r:id, in whichever namespace (transitional or strict) it is written.
        for (const QXmlStreamAttribute &a : xml.attributes())
            if (a.name() == u"id" && !a.prefix().isEmpty())
                id = a.value().toString();
        // Parsing ends at the first <sheet> in document order, whether or not it carried an id. If
        // it did not, or there is no sheet at all, the empty string goes back and read() turns it
        // into an exception.
        return false;
    });
    return id;
}

// Text of <t> elements, but not of phonetic runs (<rPh>), which a cell does
// not show.
class StringText {
public:
    // Returns true when `xml` was a token of the string's text.
    void take(QXmlStreamReader &xml)
    {
        if (xml.isStartElement()) {
            // A <t> inside <rPh> sets inText_ just like any other, so the separate depth counter
            // is what keeps its characters out.
            if (xml.name() == u"rPh")
                ++phonetic_;
            else if (xml.name() == u"t")
                inText_ = true;
        } else if (xml.isEndElement()) {
            if (xml.name() == u"rPh")
                --phonetic_;
            else if (xml.name() == u"t")
                inText_ = false;
        } else if (xml.isCharacters() && inText_ && phonetic_ == 0) {
            // Appended, not assigned: one string may be made of several <t> runs, and the reader
            // may split a single text over several tokens. The size is tested after each addition,
            // so one huge string is stopped while it grows.
            text_ += xml.text();
            if (text_.size() > kMaxSheetText)
                throw Exception(QStringLiteral("The table is larger than %1 MiB.").arg(kMaxSheetText >> 20));
        }
    }
    // Hands over the collected text and resets all state, so the same object can serve the next
    // string. Callers also use it just to discard leftovers.
    QString take()
    {
        inText_ = false;
        phonetic_ = 0;
        return std::exchange(text_, QString());
    }

private:
    QString text_;
    bool inText_ = false;
    int phonetic_ = 0;
};

// Collects the <si> items in document order, since cells refer to them by position. Each single
// item is limited by StringText while it grows; `total` limits their sum.
std::vector<QString> sharedStrings(const ZipPackage &package, const QString &part)
{
    std::vector<QString> strings;
    StringText text;
    bool inItem = false;
    qint64 total = 0;
    XmlPart::read(package, part, kMaxPackagePartBytes, [&](QXmlStreamReader &xml) {
        if (xml.isStartElement() && xml.name() == u"si") {
            inItem = true;
            text.take();
        } else if (xml.isEndElement() && xml.name() == u"si") {
            inItem = false;
            // An item without text is stored as an empty string too. Skipping it would shift the
            // index of every later string.
            strings.push_back(text.take());
            total += strings.back().size();
            if (total > kMaxSheetText)
                throw Exception(QStringLiteral("The table is larger than %1 MiB.").arg(kMaxSheetText >> 20));
        } else if (inItem) {
            text.take(xml);
        }
        return true;
    });
    return strings;
}

// "AB12" -> 27 (columns counted from 0); -1 when `ref` starts with no letter.
qint64 columnOf(QStringView ref)
{
    // Reads the letters as a base-26 number with digits 1 to 26: for "AB", A gives 1, then B gives
    // 1 * 26 + 2 = 28, and 28 - 1 = 27. The cap keeps a long run of letters from overflowing,
    // while the result stays far beyond the last permitted column.
    qint64 column = 0;
    qsizetype i = 0;
    for (; i < ref.size() && ref[i].isLetter() && ref[i].unicode() < 0x80; ++i)
        column = qMin(column * 26 + (ref[i].toUpper().unicode() - 'A' + 1), kMaxSheetColumns * 26);
    return i == 0 ? -1 : column - 1;
}

// Returns -1 for a missing, non-numeric, zero or negative row number, which read() takes as "use
// the next line".
qint64 rowNumber(QStringView text)
{
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    return ok && n > 0 ? n : -1;
}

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

QString XlsxSheet::generalNumber(const QString &value)
{
    bool ok = false;
    const double number = value.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(number))
        return value;
    // Zero must leave before log10, which has no finite result for it. This covers "-0" as well,
    // since -0.0 equals 0.
    if (number == 0)
        return QStringLiteral("0");
    const double magnitude = std::fabs(number);
    if (magnitude >= 1e-5 && magnitude < 1e15) {
        // Fixed notation with at most 15 significant digits, no trailing zeros.
        const int digitsBefore = int(std::floor(std::log10(magnitude))) + 1;
        // Decimals are what 15 digits leave after the integer part. 1250 has 4 digits before the
        // point, so 11 decimals, trimmed to "1250". 0.00001 gives -4, so 19 decimals, within the
        // bound of 20. 0.30000000000000004 gets 15 decimals and becomes "0.3".
        QString text = QString::number(number, 'f', qBound(0, 15 - digitsBefore, 20));
        // Zeros are cut only behind a decimal point; 100000000000000 is printed without one and
        // must keep its zeros.
        if (text.contains(QLatin1Char('.'))) {
            while (text.endsWith(QLatin1Char('0')))
                text.chop(1);
            if (text.endsWith(QLatin1Char('.')))
                text.chop(1);
        }
        return text == QLatin1String("-0") ? QStringLiteral("0") : text;
    }
    // 1.5E+20, 1E-07: a mantissa without trailing zeros, a two-digit exponent
    // at least.
    QString text = QString::number(number, 'E', 14);
    // The exponent is split off first so its own zeros survive: "1.50000000000000E+20" becomes
    // "1.5" and "E+20".
    const qsizetype e = text.indexOf(QLatin1Char('E'));
    QString mantissa = text.left(e);
    while (mantissa.endsWith(QLatin1Char('0')))
        mantissa.chop(1);
    if (mantissa.endsWith(QLatin1Char('.')))
        mantissa.chop(1);
    return mantissa + text.mid(e);
}

void XlsxSheet::read(const ZipPackage &package, const SheetRowSink &sink)
{
    const std::optional<QString> workbook = workbookPart(package);
    if (!workbook)
        throw Exception(QStringLiteral("The table's part %1 names no workbook.").arg(kContentTypes));
    const QHash<QString, Relationship> relationships = relationshipsOf(package, *workbook);
    const QString sheetId = firstSheetId(package, *workbook);
    const auto sheet = relationships.constFind(sheetId);
    if (sheetId.isEmpty() || sheet == relationships.constEnd())
        throw Exception(QStringLiteral("The table's part %1 names no worksheet.").arg(*workbook));
    std::vector<QString> strings;
    // Loaded before the sheet, because its cells hold only indices into this list. Matching the
    // end of the type accepts whatever namespace precedes it. Without such a relationship the list
    // stays empty, and a cell that refers to it throws below.
    for (const Relationship &r : relationships)
        if (r.type.endsWith(QLatin1String("/sharedStrings")))
            strings = sharedStrings(package, r.target);

    SheetRowBuilder row(sink);
    // The callback sees one token at a time, so its place in the row, cell and value is kept in
    // these variables between calls.
    bool inRow = false;
    bool inCell = false;
    qint64 column = -1;
    QString type;
    QString value;
    bool inValue = false;
    StringText inlineText;
    bool stop = false;
    XmlPart::read(package, sheet->target, kMaxPackagePartBytes, [&](QXmlStreamReader &xml) {
        if (xml.isStartElement()) {
            const QStringView name = xml.name();
            if (name == u"row") {
                const qint64 n = rowNumber(xml.attributes().value(QLatin1String("r")));
                row.startRow(n > 0 ? n : row.nextLine());
                inRow = true;
                column = -1;
            } else if (inRow && name == u"c") {
                inCell = true;
                const QXmlStreamAttributes attributes = xml.attributes();
                const qint64 c = columnOf(attributes.value(QLatin1String("r")));
                // A cell without a usable reference follows its predecessor: references A1, none,
                // D1 give columns 0, 1, 3. The -1 set at the row's start puts a first cell without
                // one in column 0.
                column = c >= 0 ? c : column + 1;
                type = attributes.value(QLatin1String("t")).toString();
                value.clear();
                inlineText.take();
            } else if (inCell && name == u"v") {
                inValue = true;
            } else if (inCell) {
                // Any other element in the cell goes to StringText, which reacts only to <t> and
                // <rPh>. A formula's <f> text is therefore dropped.
                inlineText.take(xml);
            }
        } else if (xml.isEndElement()) {
            const QStringView name = xml.name();
            if (name == u"v") {
                inValue = false;
            } else if (name == u"c" && inCell) {
                inCell = false;
                QString text;
                if (type == u"s") {
                    bool ok = false;
                    // The index counts from 0 and is checked against the list before use: with 3
                    // strings, "2" is the last valid value and "3" throws.
                    const qint64 index = value.trimmed().toLongLong(&ok);
                    if (!ok || index < 0 || index >= qint64(strings.size()))
                        throw Exception(
                            QStringLiteral("The table's part %1 refers to a shared string that is "
                                           "missing (%2).")
                                .arg(sheet->target, value.left(20)));
                    text = strings[std::size_t(index)];
                } else if (type == u"inlineStr") {
                    text = inlineText.take();
                } else if (type == u"b") {
                    text = value.trimmed() == u"1" ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
                } else if (type.isEmpty() || type == u"n") {
                    text = generalNumber(value);
                } else {
                    text = value; // str (a formula's text), e (an error value), d (a date)
                }
                row.setCell(column, text);
            } else if (name == u"row" && inRow) {
                inRow = false;
                // endRow() returning false ends the reading: the callback then returns false, and
                // XmlPart::read takes no further tokens.
                stop = !row.endRow();
            } else if (inCell) {
                inlineText.take(xml);
            }
        } else if (xml.isCharacters()) {
            if (inValue) {
                value += xml.text();
                if (value.size() > kMaxSheetText)
                    throw Exception(
                        QStringLiteral("The table is larger than %1 MiB.").arg(kMaxSheetText >> 20));
            } else if (inCell) {
                inlineText.take(xml);
            }
        }
        return !stop;
    });
}

} // namespace brennix
