// SPDX-License-Identifier: GPL-2.0-or-later
#include "record/xmlpart.h"

#include "base/exception.h"
#include "record/sheetrows.h"
#include "record/zipentry.h"
#include "record/zippackage.h"

#include <QDir>

namespace brennix {

// Pulls one XML part through a reader while its entry unpacks, turning failures into exceptions.
// The reader reports through a callback to fail(), which gives the entry's own failure precedence;
// finish() checks that failure once more. The reader draws on entry_ and the callback uses name_
// and entry_, so both must be initialised before xml_.
XmlPart::XmlPart(const ZipPackage &package, const QString &name, qint64 limit)
    : name_(name), entry_(package.open(name, limit)),
      xml_(*entry_,
           [this](XmlReader::Failure kind, const QString &what, qint64 line) { fail(kind, what, line); })
{
    // The prolog is read on the way to the root element.
    xml_.readNext();
}

// Defined here, where ZipEntry is complete, as unique_ptr needs that to delete it.
XmlPart::~XmlPart() = default;

void XmlPart::fail(XmlReader::Failure kind, const QString &what, qint64 line) const
{
    // A part cut short by its limits ends early: the limit is the reason.
    if (!entry_->failure().isEmpty())
        throw Exception(entry_->failure());
    if (kind == XmlReader::Failure::DocumentType)
        throw Exception(
            QStringLiteral("The table's part %1 declares a document type, which a table never does.")
                .arg(name_));
    throw Exception(QStringLiteral("The table's part %1 is not well-formed XML: %2 (line %3).")
                        .arg(name_, what)
                        .arg(line));
}

void XmlPart::finish(bool toEnd)
{
    while (toEnd && !xml_.atEnd())
        xml_.readNext();
    // Checked without toEnd too, since what was read may already have met a limit.
    if (!entry_->failure().isEmpty())
        throw Exception(entry_->failure());
}

void XmlPart::appendText(XmlReader &xml, QString &into, qint64 cap)
{
    // Counts the child elements still open, so an end tag met at depth 0 is the element's own.
    for (int depth = 0; !xml.atEnd();) {
        switch (xml.readNext()) {
        case XmlReader::Token::StartElement: ++depth; break;
        case XmlReader::Token::EndElement:
            if (depth-- == 0)
                return;
            break;
        case XmlReader::Token::Characters:
            // Tested before appending: with a cap of 10 and 8 characters held, 3 more throw.
            if (xml.text().size() > cap - into.size())
                throw Exception(QStringLiteral("The table is larger than %1 MiB.").arg(kMaxSheetText >> 20));
            into += xml.text();
            break;
        default: break;
        }
    }
}

QString XmlPart::resolveTarget(const QString &source, const QString &target)
{
    if (target.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(target.mid(1));
    const qsizetype slash = source.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QString() : source.left(slash + 1);
    QString path = QDir::cleanPath(folder + target);
    // cleanPath keeps any ../ that climbs above the root; dropping it turns ../../a.xml from
    // xl/workbook.xml into a.xml.
    while (path.startsWith(QLatin1String("../")))
        path = path.mid(3);
    return path;
}

} // namespace brennix
