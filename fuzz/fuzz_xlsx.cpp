// SPDX-License-Identifier: GPL-2.0-or-later
// An .xlsx workbook whose worksheet, shared strings and styles come from
// the input (split at its first two NULs), in a package that leads to them
// as a spreadsheet program's does.
#include "fuzztables.h"

namespace {

const char kTypes[] =
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Override PartName=\"/xl/workbook.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/></Types>";
const char kWorkbook[] = "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                         "<sheets><sheet name=\"a\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
const char kRels[] =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
    "Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
    "Target=\"sharedStrings.xml\"/><Relationship Id=\"rId3\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
    "Target=\"styles.xml\"/></Relationships>";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto [sheet, rest] = brennix::fuzz::splitAtNul(data, size);
    const auto [strings, styles] = brennix::fuzz::splitAtNul(
        reinterpret_cast<const uint8_t *>(rest.constData()), std::size_t(rest.size()));
    std::vector<std::pair<const char *, QByteArray>> parts = {{"[Content_Types].xml", kTypes},
                                                              {"xl/workbook.xml", kWorkbook},
                                                              {"xl/_rels/workbook.xml.rels", kRels},
                                                              {"xl/worksheets/sheet1.xml", sheet},
                                                              {"xl/sharedStrings.xml", strings}};
    // Without a third part the workbook has no styles, as some writers' do.
    if (!styles.isEmpty())
        parts.emplace_back("xl/styles.xml", styles);
    return brennix::fuzz::readTableOnce(brennix::fuzz::storedPackage(parts));
}
