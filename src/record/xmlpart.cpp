// SPDX-License-Identifier: GPL-2.0-or-later
#include "record/xmlpart.h"

#include "base/exception.h"
#include "record/sheetrows.h"
#include "record/zipentry.h"
#include "record/zippackage.h"

#include <QDir>

namespace brennix {

XmlPart::XmlPart(const ZipPackage &package, const QString &name, qint64 limit)
    : name_(name), entry_(package.open(name, limit))
{
    // After setDevice(), which sets the reader's options back.
    xml_.setDevice(entry_.get());
    xml_.setNamespaceProcessing(false);
    // A document type can only come before the root element.
    while (!xml_.atEnd() && xml_.readNext() != QXmlStreamReader::StartElement) {
        if (xml_.tokenType() == QXmlStreamReader::DTD)
            throw Exception(
                QStringLiteral("The table's part %1 declares a document type, which a table never does.")
                    .arg(name_));
    }
    throwIfFailed();
}

XmlPart::~XmlPart() = default;

void XmlPart::throwIfFailed()
{
    if (!entry_->failure().isEmpty())
        throw Exception(entry_->failure());
    if (xml_.hasError() || (xml_.atEnd() && xml_.tokenType() != QXmlStreamReader::EndDocument))
        throw Exception(QStringLiteral("The table's part %1 is not well-formed XML: %2 (line %3).")
                            .arg(name_, xml_.errorString().isEmpty() ? QStringLiteral("it ends early")
                                                                     : xml_.errorString())
                            .arg(xml_.lineNumber()));
}

void XmlPart::finish(bool toEnd)
{
    throwIfFailed();
    while (toEnd && !xml_.atEnd())
        xml_.readNext();
    throwIfFailed();
}

void XmlPart::appendText(QXmlStreamReader &xml, QString &into, qint64 cap)
{
    for (int depth = 0; !xml.atEnd();) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement: ++depth; break;
        case QXmlStreamReader::EndElement:
            if (depth-- == 0)
                return;
            break;
        case QXmlStreamReader::Characters:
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
    while (path.startsWith(QLatin1String("../")))
        path = path.mid(3);
    return path;
}

} // namespace brennix
