// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>
#include <QXmlStreamReader>

#include <functional>

namespace brennix {

class ZipPackage;

// An XML part of a package, read as it unpacks with Qt's QXmlStreamReader.
// Packages written by spreadsheet programs never declare a document type,
// so one that does is refused outright: no entity of a DTD is ever expanded
// and nothing outside the part is ever read.
class XmlPart {
public:
    // Hands every start element, end element and text of the part `name`
    // to `token` (the reader at that token, namespaces not processed: an
    // element's prefix() and name() are as written) until the part ends or `token`
    // returns false. Throws Exception "The table's part NAME ..." for what
    // ZipPackage::read throws, a document type declaration, an entity
    // reference the reader does not know, and XML that is not well-formed
    // (the reader's message and line).
    static void read(const ZipPackage &package, const QString &name, qint64 limit,
                     const std::function<bool(QXmlStreamReader &)> &token);

    // The name a relationship's target gives, from the part `source` that
    // holds the relationship: "worksheets/sheet1.xml" from "xl/workbook.xml"
    // is "xl/worksheets/sheet1.xml"; "/xl/a.xml" is "xl/a.xml".
    static QString resolveTarget(const QString &source, const QString &target);
};

} // namespace brennix
