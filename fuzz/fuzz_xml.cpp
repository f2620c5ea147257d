// SPDX-License-Identifier: GPL-2.0-or-later
// The workbooks' XML reader on its own, the markup handed over a few bytes
// at a time (the first byte says how many). What it accepts, Qt's own
// stream reader must accept too, with the same elements, attributes and
// text: the reader may refuse more, never read differently.
#include "record/xmlreader.h"
#include "support/trickledevice.h"

#include <QStringList>
#include <QXmlStreamReader>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Runs the same markup through two readers and compares what they saw as flat lists of strings.
// ours() and qts() write entries of one form: a start tag's name followed by its attributes, a
// slash and the name for an end tag, and a leading quote for a run of text. The entry point stops
// once ours() refuses, so qts() runs only on accepted markup; a refusal there or any differing
// entry aborts. Refused carries a failure out of the reader's callback and is caught within
// ours().
struct Refused {};

QStringList ours(const QByteArray &xml, qint64 step, bool &accepted)
{
    QStringList out;
    brennix::test::TrickleDevice device(xml, step);
    accepted = false;
    try {
        // The callback throws, so the first failure leaves the loop at once with accepted still
        // false.
        brennix::XmlReader reader(
            device, [](brennix::XmlReader::Failure, const QString &, qint64) { throw Refused{}; });
        QString text;
        while (reader.readNext() != brennix::XmlReader::Token::EndDocument) {
            if (reader.tokenType() == brennix::XmlReader::Token::Characters) {
                if (reader.text().size() > brennix::XmlReader::kTextPiece)
                    abort();
                // Text may arrive in several pieces; they are joined until the next tag, so where
                // the reader cuts them cannot change the list.
                text += reader.text();
                continue;
            }
            if (!text.isEmpty())
                out << QLatin1Char('"') + text;
            text.clear();
            if (reader.tokenType() == brennix::XmlReader::Token::EndElement) {
                out << QLatin1String("/") + QString::fromUtf8(reader.qualifiedName());
                continue;
            }
            QString start = QString::fromUtf8(reader.qualifiedName());
            for (int i = 0; i < reader.attributeCount(); ++i)
                start += QLatin1Char(' ') + QString::fromUtf8(reader.attributeQualifiedName(i)) +
                         QLatin1Char('=') + reader.attributeValue(i).toString();
            out << start;
        }
        accepted = true;
    } catch (const Refused &) {
    }
    return out;
}

QStringList qts(const QByteArray &xml, bool &accepted)
{
    QXmlStreamReader qt(xml);
    // Names stay as written, prefix included, and a prefix without a declaration is no error.
    qt.setNamespaceProcessing(false);
    QStringList out;
    QString text;
    int depth = 0;
    while (!qt.atEnd()) {
        const QXmlStreamReader::TokenType token = qt.readNext();
        if (token == QXmlStreamReader::Characters || token == QXmlStreamReader::EntityReference) {
            // Characters outside the root element are left out, so blanks around it make no entry.
            if (depth > 0)
                text += qt.text();
            continue;
        }
        // Comments and processing instructions are passed over without ending the text:
        // "a<!--c-->b" gives the single entry "ab" behind its quote.
        if (token != QXmlStreamReader::StartElement && token != QXmlStreamReader::EndElement)
            continue;
        if (!text.isEmpty())
            out << QLatin1Char('"') + text;
        text.clear();
        if (token == QXmlStreamReader::EndElement) {
            --depth;
            out << QLatin1String("/") + qt.qualifiedName().toString();
            continue;
        }
        ++depth;
        QString start = qt.qualifiedName().toString();
        for (const QXmlStreamAttribute &a : qt.attributes())
            start +=
                QLatin1Char(' ') + a.qualifiedName().toString() + QLatin1Char('=') + a.value().toString();
        out << start;
    }
    // atEnd() is also true after an error, so leaving the loop does not by itself mean the markup
    // was accepted.
    accepted = !qt.hasError();
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // A first byte of 0 stands for 1 << 30 bytes a step; 1 to 255 are taken as they are.
    const qint64 step = data[0] == 0 ? qint64(1) << 30 : qint64(data[0]);
    const QByteArray xml(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    bool accepted = false;
    const QStringList mine = ours(xml, step, accepted);
    if (!accepted)
        return 0;
    bool qtAccepted = false;
    const QStringList theirs = qts(xml, qtAccepted);
    if (!qtAccepted || mine != theirs) {
        fprintf(stderr, "accepted %s\nours:  %s\nQt's (%s): %s\n", xml.left(300).constData(),
                mine.join(QLatin1String(" | ")).left(300).toUtf8().constData(),
                qtAccepted ? "accepted" : "refused",
                theirs.join(QLatin1String(" | ")).left(300).toUtf8().constData());
        abort();
    }
    return 0;
}
