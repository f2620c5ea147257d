// SPDX-License-Identifier: GPL-2.0-or-later
#include "picture/svgallowlist.h"

#include "picture/metafilebudget.h"

#include <QString>
#include <QStringList>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace brennix {
namespace {

// Copies an SVG token by token from a stream reader to a stream writer, passing on only elements
// that are on a fixed list and whose attributes pass the reference checks. A rejected element is
// skipped with its subtree, which a depth counter tracks. This function judges one attribute
// value: after each "url(" it steps over spaces and quotes and wants a '#', so "url( '#a')" passes
// and "url(b.png)" fails, as does a value that ends there.
bool referencesInsideOnly(QStringView value)
{
    for (qsizetype at = value.indexOf(u"url("); at >= 0; at = value.indexOf(u"url(", at + 4)) {
        qsizetype p = at + 4;
        while (p < value.size() && (value[p] == u' ' || value[p] == u'\'' || value[p] == u'"'))
            ++p;
        if (p >= value.size() || value[p] != u'#')
            return false;
    }
    return true;
}

} // namespace

CheckedSvg checkedSvg(const QByteArray &svg)
{
    static const QStringList kept = {QStringLiteral("svg"),
                                     QStringLiteral("g"),
                                     QStringLiteral("defs"),
                                     QStringLiteral("path"),
                                     QStringLiteral("rect"),
                                     QStringLiteral("circle"),
                                     QStringLiteral("ellipse"),
                                     QStringLiteral("line"),
                                     QStringLiteral("polyline"),
                                     QStringLiteral("polygon"),
                                     QStringLiteral("text"),
                                     QStringLiteral("tspan"),
                                     QStringLiteral("image"),
                                     QStringLiteral("use"),
                                     QStringLiteral("clipPath"),
                                     QStringLiteral("pattern"),
                                     QStringLiteral("mask"),
                                     QStringLiteral("linearGradient"),
                                     QStringLiteral("radialGradient"),
                                     QStringLiteral("stop"),
                                     QStringLiteral("title"),
                                     QStringLiteral("desc")};
    static const QStringList drawing = {QStringLiteral("path"),    QStringLiteral("rect"),
                                        QStringLiteral("circle"),  QStringLiteral("ellipse"),
                                        QStringLiteral("line"),    QStringLiteral("polyline"),
                                        QStringLiteral("polygon"), QStringLiteral("text"),
                                        QStringLiteral("image"),   QStringLiteral("use")};

    CheckedSvg checked;
    QXmlStreamReader reader(svg);
    // Names are then compared and copied exactly as written, prefix included, and xmlns
    // declarations come through as ordinary attributes, so the copy keeps them.
    reader.setNamespaceProcessing(false);
    QXmlStreamWriter writer(&checked.svg);
    writer.writeStartDocument();
    int skipDepth = 0; // inside an element that was left out
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (skipDepth > 0) {
                ++skipDepth;
                continue;
            }
            const QString name = reader.qualifiedName().toString();
            const QXmlStreamAttributes attributes = reader.attributes();
            // The match is exact and case-sensitive, so a prefixed name such as "svg:path" is left
            // out. The attribute checks below can only turn this to false, not back to true.
            bool safe = kept.contains(name);
            for (const QXmlStreamAttribute &a : attributes) {
                const QStringView attributeName = a.qualifiedName();
                // Trimmed only for the checks; the untrimmed value is what gets written.
                const QStringView value = a.value().trimmed();
                if (attributeName == u"href" || attributeName.endsWith(u":href")) {
                    const bool inlineImage = name == u"image" && value.startsWith(u"data:image/");
                    safe = safe && (value.startsWith(u'#') || inlineImage);
                }
                safe = safe && referencesInsideOnly(value);
            }
            if (!safe) {
                // Counts open elements in the skipped subtree. For a rejected a holding one b, the
                // depth goes 1, 2, then 1 at b's end and 0 at a's end, so neither end tag is
                // written and the output stays balanced.
                skipDepth = 1;
                continue;
            }
            // Counted only after the checks, so rejected elements and their children do not add to
            // the total. Shapes inside defs do count.
            if (drawing.contains(name))
                ++checked.drawnElements;
            writer.writeStartElement(name);
            for (const QXmlStreamAttribute &a : attributes)
                writer.writeAttribute(a.qualifiedName().toString(), a.value().toString());
        } else if (token == QXmlStreamReader::EndElement) {
            if (skipDepth > 0)
                --skipDepth;
            else
                writer.writeEndElement();
        } else if (token == QXmlStreamReader::Characters && skipDepth == 0) {
            QString text = reader.text().toString();
            // Done only after parsing, when a bracket can no longer end a character data section;
            // the writer then emits the text escaped rather than as such a section.
            text.replace(QChar(kBracketStandIn), QChar(kClosingBracket));
            writer.writeCharacters(text);
        }
        // Comments, processing instructions, document types and entity
        // declarations are left out.
    }
    // A parse error also ends the loop, so this check keeps a partly copied document from being
    // returned. Empty input ends here too, as a premature end.
    if (reader.hasError())
        kMetafileFields.throwNotValid();
    writer.writeEndDocument();
    return checked;
}

QByteArray svgWithoutOutsideReferences(const QByteArray &svg)
{
    return checkedSvg(svg).svg;
}

} // namespace brennix
