// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/workbookfiles.h"

#include <QHash>
#include <QRegularExpression>

#include <zip.h>

namespace brennix::test {
namespace {

// The text is escaped before it is encoded, so the markup signs in a cell become entities while
// Cyrillic and other letters go out as plain UTF-8. The result fits both between tags and inside a
// double-quoted attribute.
QByteArray escaped(const QString &text)
{
    return text.toHtmlEscaped().toUtf8();
}

// Decides whether a cell is stored as a number or as text in both formats. Only a spelling that a
// number would give back unchanged counts, so a text such as "007" or "+1" keeps its exact form by
// staying a string.
bool isNumber(const QString &cell)
{
    // "0", "-12" and "0.5" match; "1.50" fails because the last decimal must not be 0, "1."
    // because a point needs digits after it, and an empty cell because one digit is required.
    static const QRegularExpression number(QStringLiteral("^-?(0|[1-9][0-9]*)(\\.[0-9]*[1-9])?$"));
    return number.match(cell).hasMatch();
}

// Turns a zero-based column into its letters: 0 gives "A", 25 gives "Z", 26 gives "AA".
QByteArray columnName(int column)
{
    QByteArray name;
    // The letters have no zero digit, so 1 is taken off before each division. For column 27, c is
    // 28: 27 % 26 gives "B", then c becomes 1 and gives "A" in front of it, which makes "AB".
    for (int c = column + 1; c > 0; c = (c - 1) / 26)
        name.prepend(char('A' + (c - 1) % 26));
    return name;
}

// Whether (row, column) is in a merged range: 1 its first cell, 2 covered.
int mergedPart(const WorkbookExtras &extras, int row, int column)
{
    // A range starts at its first cell and ends before row + rows and column + columns. With row
    // 1, column 2, two rows and three columns, (1, 2) gives 1, (2, 4) gives 2 and (3, 2) gives 0.
    // The first range that holds the cell decides.
    for (const WorkbookExtras::Range &m : extras.merged)
        if (row >= m.row && row < m.row + m.rows && column >= m.column && column < m.column + m.columns)
            return row == m.row && column == m.column ? 1 : 2;
    return 0;
}

// Lets odsSpreadsheet keep a row without text out of its run of empty rows when a merge crosses
// it, since such a row still needs its own spanned or covered cells.
bool rowInMerge(const WorkbookExtras &extras, int row)
{
    for (const WorkbookExtras::Range &m : extras.merged)
        if (row >= m.row && row < m.row + m.rows)
            return true;
    return false;
}

// Starts each XML part of the xlsx package. It is a plain character array, so it has to be wrapped
// in a QByteArray before strings can be added to it with +.
const char kXmlHead[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";

} // namespace

// Builds a zip archive in memory, with the parts in the order given, and returns its bytes. The
// result stays empty when the finished archive cannot be opened or measured.
QByteArray zipPackage(const std::vector<std::pair<QString, QByteArray>> &parts)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t *archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    // The archive takes over the source and lets go of it when closed. This extra reference keeps
    // the source alive past zip_close, so that the finished bytes can still be read from it.
    zip_source_keep(buffer);
    for (const auto &[name, bytes] : parts) {
        // With 0 as the last argument libzip neither copies nor frees the bytes; it reads them
        // when the archive is closed. The arrays in `parts` must therefore stay unchanged until
        // then.
        zip_source_t *data = zip_source_buffer(archive, bytes.constData(), zip_uint64_t(bytes.size()), 0);
        const zip_int64_t index = zip_file_add(archive, name.toUtf8().constData(), data, ZIP_FL_ENC_UTF_8);
        // OpenDocument wants its "mimetype" entry uncompressed, so that the type can be read
        // straight from the start of the file. Other parts are deflated.
        zip_set_file_compression(archive, zip_uint64_t(index),
                                 name == QLatin1String("mimetype") ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
    }
    // Only now is the archive written into the buffer source; reading the source earlier would not
    // give the new contents.
    zip_close(archive);
    QByteArray result;
    zip_stat_t info;
    if (zip_source_open(buffer) == 0 && zip_source_stat(buffer, &info) == 0) {
        result.resize(qsizetype(info.size));
        zip_source_read(buffer, result.data(), info.size);
        zip_source_close(buffer);
    }
    // Gives back the reference taken by zip_source_keep.
    zip_source_free(buffer);
    zip_error_fini(&error);
    return result;
}

// Builds the sheet first, because its loop collects the shared strings, and then the parts that
// describe it. A cell takes the first form that fits: a formatted value, a plain number, an inline
// string in `inlineColumn` (counted from zero), or a shared string. An `inlineColumn` that matches
// no column leaves all texts shared.
QByteArray xlsxWorkbook(const QList<QStringList> &rows, int inlineColumn, const WorkbookExtras &extras)
{
    // One cell style per format code, after the default one.
    QStringList codes;
    // Equal codes share one style. The position in this list, k, ties three places together: the
    // cell's style k + 1, the number format id 164 + k and the order of the entries in the style
    // sheet.
    for (const auto &[at, cell] : extras.formatted)
        if (!codes.contains(cell.second))
            codes << cell.second;
    // Shared strings in order of first use, as the program writes them.
    QStringList strings;
    // Gives the position of a text in `strings`, so that a repeated text is found without
    // searching the list.
    QHash<QString, int> index;
    // Counts the cells that point to a shared string, repeats included: "a", "b", "a" gives 3 uses
    // of 2 strings. The string table states both numbers.
    qsizetype uses = 0;
    // The dimension says A1 whatever the rows hold, so the table's real extent shows only in its
    // cells. mc:Ignorable lets a reader that does not know the x14ac attributes pass over them.
    QByteArray sheet =
        QByteArray(kXmlHead) +
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
        "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
        "mc:Ignorable=\"x14ac\" "
        "xmlns:x14ac=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac\">"
        "<dimension ref=\"A1\"/><sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"/>"
        "</sheetViews><sheetFormatPr defaultRowHeight=\"15\" x14ac:dyDescent=\"0.25\"/>"
        "<sheetData>";
    for (int r = 0; r < rows.size(); ++r) {
        // Skipping a row leaves a gap in the numbers and does not move later rows up: with text in
        // rows 0 and 2 only, the sheet has r="1" and r="3".
        bool any = false;
        for (const QString &cell : rows[r])
            any = any || !cell.isEmpty();
        if (!any)
            continue; // empty rows are not written
        sheet += "<row r=\"" + QByteArray::number(r + 1) +
                 "\" spans=\"1:" + QByteArray::number(rows[r].size()) + "\" x14ac:dyDescent=\"0.25\">";
        for (int c = 0; c < rows[r].size(); ++c) {
            const QString &cell = rows[r][c];
            const QByteArray ref = columnName(c) + QByteArray::number(r + 1);
            // This comes before the look-up of formatted cells, so an entry in `extras.formatted`
            // takes effect only where `rows` has a text too. Cells covered by a merge are left out
            // even when they have one.
            if (cell.isEmpty() || mergedPart(extras, r, c) == 2)
                continue;
            // The stored value comes from `extras`, not from `rows`, so the two can differ, as a
            // date's number differs from its shown text. It is written unescaped and must hold no
            // markup signs. Style 0 is the default one, hence the + 1.
            if (const auto f = extras.formatted.find({r, c}); f != extras.formatted.end()) {
                sheet += "<c r=\"" + ref + "\" s=\"" +
                         QByteArray::number(codes.indexOf(f->second.second) + 1) + "\"><v>" +
                         f->second.first.toUtf8() + "</v></c>";
            } else if (isNumber(cell)) {
                // A cell without a type attribute is a number. isNumber lets through only digits,
                // a minus and a point, so nothing needs escaping.
                sheet += "<c r=\"" + ref + "\"><v>" + cell.toUtf8() + "</v></c>";
            } else if (c == inlineColumn) {
                // The text stands in the cell itself and does not enter the string table or its
                // counts. xml:space keeps blanks at its ends.
                sheet += "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">" +
                         escaped(cell) + "</t></is></c>";
            } else {
                // The size is taken before the text is appended, so it is the position the text is
                // about to get.
                if (!index.contains(cell)) {
                    index.insert(cell, int(strings.size()));
                    strings << cell;
                }
                ++uses;
                sheet += "<c r=\"" + ref + "\" t=\"s\"><v>" + QByteArray::number(index[cell]) + "</v></c>";
            }
        }
        sheet += "</row>";
    }
    sheet += "</sheetData>";
    // The merges must stand between sheetData and pageMargins, as the format fixes the order of
    // these elements. Without merges the element is left out, because it may not be empty.
    if (!extras.merged.empty()) {
        sheet += "<mergeCells count=\"" + QByteArray::number(qsizetype(extras.merged.size())) + "\">";
        // Rows and columns count from zero here and from one in the file. Row 1, column 0, two
        // rows and three columns give "A2:C3": the last row needs no - 1, as the step to counting
        // from one cancels it.
        for (const WorkbookExtras::Range &m : extras.merged)
            sheet += "<mergeCell ref=\"" + columnName(m.column) + QByteArray::number(m.row + 1) + ":" +
                     columnName(m.column + m.columns - 1) + QByteArray::number(m.row + m.rows) + "\"/>";
        sheet += "</mergeCells>";
    }
    sheet += "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
             "footer=\"0.3\"/></worksheet>";

    // Made after the sheet loop, when the counts and the list are final.
    QByteArray shared = QByteArray(kXmlHead) +
                        "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"" +
                        QByteArray::number(uses) + "\" uniqueCount=\"" + QByteArray::number(strings.size()) +
                        "\">";
    for (const QString &s : strings) {
        // A string with a space is saved as two formatted runs, as after
        // making a word bold; the shown text is the runs' text.
        const qsizetype space = s.indexOf(QLatin1Char(' '));
        // "Hero Name" becomes a bold "Hero" and a plain " Name", whose leading blank xml:space
        // keeps. The phonetic text is no part of the cell: a reader that gathers every t element
        // would get "Hero NamePHONETIC". A text that begins with a space takes the plain form,
        // since its first run would be empty.
        if (space > 0)
            shared += "<si><r><rPr><b/><sz val=\"11\"/></rPr><t>" + escaped(s.left(space)) +
                      "</t></r><r><rPr><sz val=\"11\"/></rPr><t xml:space=\"preserve\">" +
                      escaped(s.mid(space)) + "</t></r><rPh sb=\"0\" eb=\"1\"><t>PHONETIC</t></rPh></si>";
        else
            shared += "<si><t>" + escaped(s) + "</t></si>";
    }
    shared += "</sst>";

    // The content of the "Notes" sheet. Its part is named sheet1.xml, so a reader that picks the
    // table by part name instead of by relationship gets 42. B1 points into the same string table
    // as the main sheet but is not included in `uses`.
    const QByteArray other =
        QByteArray(kXmlHead) +
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        "<sheetData><row r=\"1\"><c r=\"A1\"><v>42</v></c><c r=\"B1\" t=\"s\"><v>0</v></c>"
        "</row></sheetData></worksheet>";
    const QByteArray main = "application/vnd.openxmlformats-officedocument.spreadsheetml";
    // Each XML part is named here with its own type; the .rels parts get theirs from their
    // extension. A part added to the package needs an entry here as well.
    const QByteArray types =
        QByteArray(kXmlHead) +
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/xl/workbook.xml\" ContentType=\"" +
        main + ".sheet.main+xml\"/><Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"" + main +
        ".worksheet+xml\"/><Override PartName=\"/xl/worksheets/sheet2.xml\" ContentType=\"" + main +
        ".worksheet+xml\"/><Override PartName=\"/xl/theme/theme1.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.theme+xml\"/>"
        "<Override PartName=\"/xl/styles.xml\" ContentType=\"" +
        main + ".styles+xml\"/><Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"" + main +
        ".sharedStrings+xml\"/><Override PartName=\"/docProps/core.xml\" "
        "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
        "<Override PartName=\"/docProps/app.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/></Types>";
    // The common beginning of the relationship types. The workbook also binds its r prefix to it,
    // which its r:id attributes need.
    const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const QByteArray rootRels =
        QByteArray(kXmlHead) +
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId3\" Type=\"" +
        rel +
        "/extended-properties\" Target=\"docProps/app.xml\"/><Relationship Id=\"rId2\" "
        "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" "
        "Target=\"docProps/core.xml\"/><Relationship Id=\"rId1\" Type=\"" +
        rel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
    // The table is the first sheet but was made second: its part is
    // sheet2.xml, as after moving a sheet to the front.
    const QByteArray workbook =
        QByteArray(kXmlHead) +
        "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:r=\"" + rel +
        "\"><fileVersion appName=\"xl\" lastEdited=\"7\" lowestEdited=\"7\" rupBuild=\"27328\"/>"
        "<workbookPr " +
        QByteArray(extras.date1904 ? "date1904=\"1\" " : "") +
        "defaultThemeVersion=\"166925\"/><bookViews><workbookView xWindow=\"-120\" "
        "yWindow=\"-120\" "
        "windowWidth=\"29040\" windowHeight=\"15840\"/></bookViews><sheets>"
        "<sheet name=\"Party\" sheetId=\"2\" r:id=\"rId2\"" +
        QByteArray(extras.tableHidden ? " state=\"hidden\"" : "") +
        "/><sheet name=\"Notes\" sheetId=\"1\" "
        "r:id=\"rId1\"/>"
        "</sheets><calcPr calcId=\"191029\"/></workbook>";
    // The workbook's r:id values are resolved here: "Party" has rId2, which leads to sheet2.xml.
    // The entries are not in id order, so they have to be found by Id. Targets are relative to the
    // xl folder.
    const QByteArray workbookRels =
        QByteArray(kXmlHead) +
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId3\" Type=\"" +
        rel + "/theme\" Target=\"theme/theme1.xml\"/><Relationship Id=\"rId2\" Type=\"" + rel +
        "/worksheet\" Target=\"worksheets/sheet2.xml\"/><Relationship Id=\"rId1\" Type=\"" + rel +
        "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId5\" Type=\"" + rel +
        "/sharedStrings\" Target=\"sharedStrings.xml\"/><Relationship Id=\"rId4\" Type=\"" + rel +
        "/styles\" Target=\"styles.xml\"/></Relationships>";
    // Both stay empty when no cell is formatted, and the style sheet then has the default style
    // alone and no numFmts element.
    QByteArray numFormats;
    QByteArray formatXfs;
    if (!codes.isEmpty()) {
        numFormats = "<numFmts count=\"" + QByteArray::number(codes.size()) + "\">";
        for (qsizetype k = 0; k < codes.size(); ++k) {
            // An apostrophe needs no escaping inside double quotes, so the entity is turned back
            // and a format code with apostrophes is written as it was given.
            numFormats += "<numFmt numFmtId=\"" + QByteArray::number(164 + k) + "\" formatCode=\"" +
                          escaped(codes[k]).replace("&#39;", "'") + "\"/>";
            formatXfs += "<xf numFmtId=\"" + QByteArray::number(164 + k) +
                         "\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>";
        }
        numFormats += "</numFmts>";
    }
    // The default style comes first and so has index 0, which cells without an s attribute use.
    // The styles made from `codes` follow from index 1 on, and the count includes the default.
    const QByteArray styles =
        QByteArray(kXmlHead) +
        "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" + numFormats +
        "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
        "<cellXfs count=\"" +
        QByteArray::number(codes.size() + 1) +
        "\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" "
        "xfId=\"0\"/>" +
        formatXfs + "</cellXfs></styleSheet>";
    const QByteArray theme = QByteArray(kXmlHead) +
                             "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                             "name=\"Office Theme\"/>";
    const QByteArray core =
        QByteArray(kXmlHead) +
        "<cp:coreProperties "
        "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:creator>Tester</dc:creator></cp:coreProperties>";
    const QByteArray app =
        QByteArray(kXmlHead) +
        "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\">"
        "<Application>Microsoft Excel</Application></Properties>";
    // The list lives until zipPackage returns, which keeps the borrowed bytes valid. The rows go
    // into sheet2.xml, in line with the workbook's relationships.
    return zipPackage({{QStringLiteral("[Content_Types].xml"), types},
                       {QStringLiteral("_rels/.rels"), rootRels},
                       {QStringLiteral("docProps/app.xml"), app},
                       {QStringLiteral("docProps/core.xml"), core},
                       {QStringLiteral("xl/workbook.xml"), workbook},
                       {QStringLiteral("xl/_rels/workbook.xml.rels"), workbookRels},
                       {QStringLiteral("xl/worksheets/sheet1.xml"), other},
                       {QStringLiteral("xl/worksheets/sheet2.xml"), sheet},
                       {QStringLiteral("xl/theme/theme1.xml"), theme},
                       {QStringLiteral("xl/styles.xml"), styles},
                       {QStringLiteral("xl/sharedStrings.xml"), shared}});
}

// Writes the same kind of table as an OpenDocument package, filled up to 1024 columns and 1048576
// rows by repeat counts. Of `extras` only the merges and the hidden flag matter here; formatted
// values and the 1904 date setting are not looked at.
QByteArray odsSpreadsheet(const QList<QStringList> &rows, const WorkbookExtras &extras)
{
    const QByteArray namespaces =
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
        "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
        "xmlns:calcext=\"urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0\" "
        "office:version=\"1.3\"";
    // Writes one cell that stands for `repeat` equal neighbours; the attribute is left out for a
    // single one. An empty cell has neither type nor paragraph.
    const auto cellXml = [](const QString &cell, int repeat) {
        QByteArray xml = "<table:table-cell";
        if (repeat > 1)
            xml += " table:number-columns-repeated=\"" + QByteArray::number(repeat) + "\"";
        if (cell.isEmpty())
            return xml + "/>";
        // A number is held twice, as the value and as the shown paragraph, both with the same
        // spelling.
        if (isNumber(cell))
            xml += " office:value-type=\"float\" office:value=\"" + cell.toUtf8() +
                   "\" calcext:value-type=\"float\">";
        else
            xml += " office:value-type=\"string\" calcext:value-type=\"string\">";
        // Runs of spaces are written as <text:s/>, as the program does.
        QByteArray text = escaped(cell);
        // XML readers of this format fold a run of blanks into one, so the second blank of each
        // pair becomes an element. This has to follow the escaping, which would otherwise turn the
        // new tag into text.
        text.replace("  ", " <text:s/>");
        return xml + "<text:p>" + text + "</text:p></table:table-cell>";
    };
    int width = 0;
    for (const QStringList &row : rows)
        width = qMax(width, int(row.size()));
    QByteArray table = "<table:table table:name=\"Party\" table:style-name=\"" +
                       QByteArray(extras.tableHidden ? "ta2" : "ta1") +
                       "\">"
                       "<table:table-column table:style-name=\"co1\" table:number-columns-repeated=\"" +
                       QByteArray::number(width) + "\" table:default-cell-style-name=\"Default\"/>";
    int emptyRows = 0;
    // Writes the empty rows counted so far as one element and starts the count again: three of
    // them give number-rows-repeated="3", one gives no such attribute.
    const auto flushEmpty = [&] {
        if (emptyRows > 0)
            table += "<table:table-row table:style-name=\"ro1\"" +
                     (emptyRows > 1 ? " table:number-rows-repeated=\"" + QByteArray::number(emptyRows) + "\""
                                    : QByteArray()) +
                     "><table:table-cell table:number-columns-repeated=\"1024\"/></table:table-row>";
        emptyRows = 0;
    };
    for (int r = 0; r < rows.size(); ++r) {
        const QStringList &row = rows[r];
        // A row crossed by a merge counts as filled even when its texts are all empty.
        bool any = rowInMerge(extras, r);
        for (const QString &cell : row)
            any = any || !cell.isEmpty();
        if (!any) {
            ++emptyRows;
            continue;
        }
        // The waiting empty rows must be written before this row, or it would move up.
        flushEmpty();
        table += "<table:table-row table:style-name=\"ro1\">";
        int used = 0;
        // The body moves c itself, by one for a covered cell and by the whole run for repeated
        // ones; `used` follows as the number of columns written.
        for (int c = 0; c < qMax(int(row.size()), used);) {
            const int part = mergedPart(extras, r, c);
            if (part == 2) {
                table += "<table:covered-table-cell/>";
                used = ++c;
                continue;
            }
            // Equal neighbours outside merges are folded: "7", "7", "7" becomes one cell repeated
            // three times. The first cell of a merge stays single, and a run stops before a merge
            // begins.
            int repeat = 1;
            while (part == 0 && c + repeat < row.size() && row[c + repeat] == row[c] &&
                   mergedPart(extras, r, c + repeat) == 0)
                ++repeat;
            // The cells after the last one that holds text are padded below.
            bool rest = true;
            // True when nothing but empty cells outside merges is left. For "a", "", "" the loop
            // ends after the first cell, with `used` at 1.
            for (int k = c; k < row.size(); ++k)
                rest = rest && row[k].isEmpty() && mergedPart(extras, r, k) == 0;
            if (rest)
                break;
            QByteArray xml = cellXml(c < row.size() ? row[c] : QString(), repeat);
            // The span goes in by rewriting the opening tag. It is the only match in `xml`: the
            // closing tag begins with "</", and the cell's own text is escaped.
            if (part == 1)
                for (const WorkbookExtras::Range &m : extras.merged)
                    if (m.row == r && m.column == c)
                        xml.replace("<table:table-cell", "<table:table-cell table:number-columns-spanned=\"" +
                                                             QByteArray::number(m.columns) +
                                                             "\" table:number-rows-spanned=\"" +
                                                             QByteArray::number(m.rows) + "\"");
            table += xml;
            c += repeat;
            used = c;
        }
        // Fills the row up to 1024 columns: after 3 used ones the last cell repeats 1021 times.
        // This relies on fewer than 1024 columns being used.
        table += cellXml(QString(), 1024 - used) + "</table:table-row>";
    }
    // Empty rows at the end have no later row to write them out.
    flushEmpty();
    // Five rows leave 1048571 for this one element. Empty rows already written are part of
    // rows.size(), so they are not counted twice. A reader that expands repeated rows one by one
    // would make over a million here.
    table += "<table:table-row table:style-name=\"ro1\" table:number-rows-repeated=\"" +
             QByteArray::number(1048576 - rows.size()) +
             "\"><table:table-cell table:number-columns-repeated=\"1024\"/></table:table-row></table:table>";
    // A second sheet, which is not read.
    table +=
        "<table:table table:name=\"Notes\"><table:table-row><table:table-cell office:value-type=\"float\" "
        "office:value=\"42\"><text:p>42</text:p></table:table-cell></table:table-row></table:table>";
    // The hidden state of the table lies in its style, not in the table element: "ta1" is
    // displayed and "ta2" is not, so a reader has to follow the style name.
    const QByteArray content =
        QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content ") + namespaces +
        "><office:scripts/><office:font-face-decls/><office:automatic-styles>"
        "<style:style style:name=\"ta1\" style:family=\"table\"><style:table-properties "
        "table:display=\"true\"/>"
        "</style:style><style:style style:name=\"ta2\" style:family=\"table\"><style:table-properties "
        "table:display=\"false\"/></style:style></office:automatic-styles>"
        "<office:body><office:spreadsheet><table:calculation-settings "
        "table:automatic-find-labels=\"false\"/>" +
        table +
        "<table:named-expressions/></office:spreadsheet></office:body>"
        "</office:document-content>";
    // Names the package itself and its three XML documents; the type given for "/" is the same as
    // the text of the mimetype part.
    const QByteArray manifest =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
        "manifest:version=\"1.3\"><manifest:file-entry manifest:full-path=\"/\" manifest:version=\"1.3\" "
        "manifest:media-type=\"application/vnd.oasis.opendocument.spreadsheet\"/>"
        "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
        "<manifest:file-entry manifest:full-path=\"styles.xml\" manifest:media-type=\"text/xml\"/>"
        "<manifest:file-entry manifest:full-path=\"meta.xml\" manifest:media-type=\"text/xml\"/>"
        "</manifest:manifest>";
    const QByteArray styles = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-styles " +
                              namespaces + "><office:styles/></office:document-styles>";
    const QByteArray meta = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-meta " +
                            namespaces + "><office:meta/></office:document-meta>";
    // The mimetype part has to be the first entry of an OpenDocument package, and zipPackage keeps
    // the order of this list. Its name also makes zipPackage store it uncompressed.
    return zipPackage({{QStringLiteral("mimetype"), "application/vnd.oasis.opendocument.spreadsheet"},
                       {QStringLiteral("meta.xml"), meta},
                       {QStringLiteral("styles.xml"), styles},
                       {QStringLiteral("content.xml"), content},
                       {QStringLiteral("META-INF/manifest.xml"), manifest}});
}

} // namespace brennix::test
