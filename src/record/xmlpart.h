// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "record/xmlreader.h"

#include <QString>

#include <memory>

namespace brennix {

class ZipEntry;
class ZipPackage;

// An XML part of a package, pulled as it unpacks by an XmlReader over the
// part's ZipEntry. Packages written by spreadsheet programs never declare a
// document type, so one that does is refused outright: no entity of a DTD
// is ever expanded and nothing outside the part is ever read. Namespaces
// are not processed: an element's prefix() and name() are as written
// (resolving every element's namespace costs a third of the reading).
class XmlPart {
public:
    // Opens the part `name` and reads on to its root element, at which
    // xml() then is. Throws Exception "The table's part NAME ..." for what
    // ZipPackage::read throws, a document type declaration, and XML that is
    // not well-formed (what is wrong, and the line).
    XmlPart(const ZipPackage &package, const QString &name, qint64 limit);
    ~XmlPart();
    XmlPart(const XmlPart &) = delete;
    XmlPart &operator=(const XmlPart &) = delete;

    XmlReader &xml() { return xml_; }

    // Ends the reading. With `toEnd`, reads on to the part's end first, so
    // that all of it is checked; throws, as the constructor does, for what
    // ended it early (a limit of the part).
    void finish(bool toEnd = true);

    // Appends the text of the element the reader is at (its children's
    // text too) to `into`, reading to the element's end. Throws Exception
    // "The table is larger than 64 MiB." when `into` would pass `cap`
    // characters.
    static void appendText(XmlReader &xml, QString &into, qint64 cap);

    // The name a relationship's target gives, from the part `source` that
    // holds the relationship: "worksheets/sheet1.xml" from "xl/workbook.xml"
    // is "xl/worksheets/sheet1.xml"; "/xl/a.xml" is "xl/a.xml".
    static QString resolveTarget(const QString &source, const QString &target);

private:
    [[noreturn]] void fail(XmlReader::Failure kind, const QString &what, qint64 line) const;

    QString name_;
    std::unique_ptr<ZipEntry> entry_;
    XmlReader xml_;
};

} // namespace brennix
