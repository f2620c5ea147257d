// SPDX-License-Identifier: GPL-2.0-or-later
#include "record/xmlpart.h"

#include "base/exception.h"
#include "record/zippackage.h"

#include <QDir>

namespace brennix {

void XmlPart::read(const ZipPackage &package, const QString &name, qint64 limit,
                   const std::function<bool(QXmlStreamReader &)> &token)
{
    QXmlStreamReader xml;
    // Only the five predefined entities and character references: a part
    // declares no others (a DTD is refused below). Namespaces are left to
    // the readers, which match prefixes: resolving every element's
    // namespace costs a third of the reading.
    xml.setNamespaceProcessing(false);
    const auto fail = [&name](const QString &what) {
        return Exception(QStringLiteral("The table's part %1 %2").arg(name, what));
    };
    bool stopped = false;
    // Tokens are taken as far as the bytes so far allow; the reader asks for
    // more with PrematureEndOfDocumentError.
    const auto drain = [&]() {
        while (!stopped) {
            const QXmlStreamReader::TokenType type = xml.readNext();
            switch (type) {
            case QXmlStreamReader::Invalid:
                if (xml.error() == QXmlStreamReader::PrematureEndOfDocumentError)
                    return;
                throw fail(QStringLiteral("is not well-formed XML: %1 (line %2).")
                               .arg(xml.errorString())
                               .arg(xml.lineNumber()));
            case QXmlStreamReader::DTD:
                throw fail(QStringLiteral("declares a document type, which a table never does."));
            case QXmlStreamReader::EntityReference:
                throw fail(QStringLiteral("refers to an unknown entity \"%1\".").arg(xml.name()));
            case QXmlStreamReader::StartElement:
            case QXmlStreamReader::EndElement:
            case QXmlStreamReader::Characters: stopped = !token(xml); break;
            case QXmlStreamReader::EndDocument: stopped = true; break;
            default: break;
            }
        }
    };
    package.read(name, limit, [&](QByteArrayView piece) {
        xml.addData(QByteArray(piece.data(), piece.size()));
        drain();
        return !stopped;
    });
    if (!stopped) {
        // The part ended: what the reader still waits for is missing.
        drain();
        if (!stopped)
            throw fail(
                QStringLiteral("is not well-formed XML: %1 (line %2).")
                    .arg(xml.errorString().isEmpty() ? QStringLiteral("it ends early") : xml.errorString())
                    .arg(xml.lineNumber()));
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
