// SPDX-License-Identifier: GPL-2.0-or-later
// The workbooks' XML reader: the tokens of well-formed markup (and the same
// tokens as Qt's own stream reader gives), every kind of markup it refuses,
// and markup that reaches it a byte at a time.
#include "record/xmlreader.h"
#include "base/exception.h"
#include "support/trickledevice.h"

#include <QTest>
#include <QXmlStreamReader>

using namespace brennix;
using namespace Qt::StringLiterals;

namespace {

// Thrown by the failure callback that tokensOf gives the reader and caught in that same function.
// It unwinds out of readNext at the first failure, so the tokens gathered until then are dropped
// and the refusal line alone is returned.
struct Refusal {
    QString what;
    qint64 line;
    bool documentType;
};

// The tokens inside the root, one line each: "<name a=value ...>", "</name>",
// and text (its pieces joined) in quotes; or the refusal, as "! what".
QString tokensOf(QIODevice &device)
{
    QStringList out;
    try {
        // The callback throws instead of returning, so the reader never runs on after a failure.
        // It is built inside the try, so a refusal raised during construction would be reported
        // the same way.
        XmlReader xml(device, [](XmlReader::Failure kind, const QString &what, qint64 line) {
            throw Refusal{what, line, kind == XmlReader::Failure::DocumentType};
        });
        QString text;
        // Writes the text joined so far as one quoted line. Empty text gives no line, so two tags
        // in a row have nothing between them.
        const auto flush = [&] {
            if (!text.isEmpty())
                out << u'"' + text + u'"';
            text.clear();
        };
        while (xml.readNext() != XmlReader::Token::EndDocument) {
            if (xml.tokenType() == XmlReader::Token::Characters) {
                // A piece over the limit adds a line that no expected result holds, so the
                // comparison in the test fails and shows it.
                if (xml.text().size() > XmlReader::kTextPiece)
                    out << QStringLiteral("(a piece larger than promised)");
                // Skipping the flush is what joins neighbouring pieces: where the reader splits
                // text, or where a CDATA section starts, leaves no trace in the result.
                text += xml.text();
                continue;
            }
            // Has to come before the tag's own line, or the text would be listed after the tag
            // that ended it.
            flush();
            if (xml.tokenType() == XmlReader::Token::EndElement) {
                out << "</"_L1 + QString::fromUtf8(xml.qualifiedName()) + u'>';
                continue;
            }
            QString start = u'<' + QString::fromUtf8(xml.qualifiedName());
            // Attributes are written in the reader's order, with values neither quoted nor escaped
            // again: t:name="Party &amp; co" comes out as t:name=Party & co.
            for (int i = 0; i < xml.attributeCount(); ++i)
                start += u' ' + QString::fromUtf8(xml.attributeQualifiedName(i)) + u'=' +
                         xml.attributeValue(i).toString();
            out << start + u'>';
        }
        // In a well-formed document the root's end tag has already flushed the text, so this
        // writes nothing. Text that the reader gave after the root would show up here and fail the
        // comparison.
        flush();
    } catch (const Refusal &refusal) {
        return (refusal.documentType ? "! document type: "_L1 : "! "_L1) + refusal.what + " (line "_L1 +
               QString::number(refusal.line) + u')';
    }
    return out.join(u'\n');
}

// The default step, 1 GiB, is larger than the documents built here, so leaving it out hands the
// markup over whole; a small step cuts it into many reads.
QString tokensOf(const QByteArray &xml, qint64 step = qint64(1) << 30)
{
    test::TrickleDevice device(xml, step);
    return tokensOf(device);
}

// What Qt's reader gives for the same markup, in the same form; "!" when it
// refuses it.
QString qtTokensOf(const QByteArray &xml)
{
    QXmlStreamReader qt(xml);
    // With namespace processing on, Qt would take xmlns:t out of the attributes and refuse
    // undeclared prefixes. Off, it gives names and declarations as they are written, which is the
    // form tokensOf produces.
    qt.setNamespaceProcessing(false);
    QStringList out;
    QString text;
    const auto flush = [&] {
        if (!text.isEmpty())
            out << u'"' + text + u'"';
        text.clear();
    };
    // Counts the open elements, so that text Qt reports outside the root, such as the line end
    // after an XML declaration, is left out.
    int depth = 0;
    while (!qt.atEnd()) {
        switch (qt.readNext()) {
        case QXmlStreamReader::Characters:
        case QXmlStreamReader::EntityReference:
            if (depth > 0)
                text += qt.text();
            break;
        case QXmlStreamReader::StartElement: {
            flush();
            ++depth;
            QString start = u'<' + qt.qualifiedName().toString();
            for (const QXmlStreamAttribute &a : qt.attributes())
                start += u' ' + a.qualifiedName().toString() + u'=' + a.value().toString();
            out << start + u'>';
            break;
        }
        case QXmlStreamReader::EndElement:
            flush();
            --depth;
            out << "</"_L1 + qt.qualifiedName().toString() + u'>';
            break;
        // Comments, instructions and the document's start and end give no line. An invalid token
        // also lands here; the error behind it is looked at after the loop.
        default: break;
        }
    }
    // atEnd() is true after an error as well as at a proper end, so the two are told apart here.
    // Tokens read before the error are dropped, and Qt's own wording is not compared.
    if (qt.hasError())
        return QStringLiteral("!");
    return out.join(u'\n');
}

} // namespace

class XmlReaderTest : public QObject {
    Q_OBJECT

private slots:
    void wellFormed_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("tokens");
        QTest::newRow("empty root") << QByteArray("<a/>") << u"<a>\n</a>"_s;
        // The byte order mark, the declaration, the comments and the instructions all give no
        // token, so the root's two tags are the whole result.
        QTest::newRow("declaration, comments, instructions")
            << QByteArray("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                          "<!-- a - b? one dash - only -->"
                          "<?mso-application progid=\"x\"?><r><!--in--><?pi x?></r>\n<!--after-->")
            << u"<r>\n</r>"_s;
        QTest::newRow("prefixes and attributes")
            << QByteArray("<t:table xmlns:t='urn:t' t:name=\"Party &amp; co\" x = 'a\"b'><t:row/></t:table>")
            << u"<t:table xmlns:t=urn:t t:name=Party & co x=a\"b>\n<t:row>\n</t:row>\n</t:table>"_s;
        // &#x416; and &#1046; are the same character, since 4 * 256 + 22 = 1046. U+10FFFF is the
        // last code point there is, the upper edge of what a reference may name.
        QTest::newRow("references")
            << QByteArray(
                   "<a v='&lt;&gt;&amp;&quot;&apos;&#65;&#x416;&#x1F600;'>&lt;b&gt; &#1046;&#x10FFFF;</a>")
            << u"<a v=<>&\"'A\u0416\U0001F600>\n\"<b> \u0416\U0010FFFF\"\n</a>"_s;
        // In the value CR LF becomes a single space, as the tab and the lone LF do; in text CR LF
        // and a lone CR each become LF. The characters take two, three and four bytes, so small
        // steps cut through them.
        QTest::newRow("UTF-8 and line ends")
            << QByteArray("<a v='x\r\ny\tz\nw'>\xD0\x96\xD0\xBE\xE2\x82\xAC\xF0\x9F\x98\x80 a\r\nb\rc</a>")
            << u"<a v=x y z w>\n\"\u0416\u043E\u20AC\U0001F600 a\nb\nc\"\n</a>"_s;
        // Only an unbroken ]]> ends the section, so "]] ]>" stays text, and &amp; inside it is not
        // resolved. The text before, inside and after the section joins into one line.
        QTest::newRow("CDATA, with markup and a lone bracket")
            << QByteArray("<a>x<![CDATA[<b>&amp;]] ]>]]>y]z</a>") << u"<a>\n\"x<b>&amp;]] ]>y]z\"\n</a>"_s;
        QTest::newRow("nested, whitespace kept") << QByteArray("<a>\n <b c='1'> x </b>\n</a>")
                                                 << u"<a>\n\"\n \"\n<b c=1>\n\" x \"\n</b>\n\"\n\"\n</a>"_s;
    }

    // Tokens as expected, the same as Qt's reader gives, and the same when
    // the markup comes a byte, or a few bytes, at a time.
    void wellFormed()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QString, tokens);
        QCOMPARE(tokensOf(xml), tokens);
        QCOMPARE(qtTokensOf(xml), tokens);
        // A step of 1 parts each multi-byte character, CR LF pair and delimiter; the other steps
        // move the cuts to different places.
        for (const qint64 step : {1, 2, 3, 7})
            QCOMPARE(tokensOf(xml, step), tokens);
    }

    void refused_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<bool>("qtRefuses");
        // The last argument says whether Qt refuses the markup too. It defaults to true, so a row
        // passes false just where the two readers differ.
        const auto row = [](const char *name, const QByteArray &xml, const QString &refusal, bool qt = true) {
            QTest::newRow(name) << xml << refusal << qt;
        };
        row("nothing", "", u"! it holds no element (line 1)"_s);
        row("only a comment", "<!-- x -->", u"! it holds no element (line 1)"_s);
        row("unclosed", "<a><b></b>", u"! it ends before the element <a> does (line 1)"_s);
        // The line is that of the offending end tag, here 2; the element left open may have begun
        // earlier.
        row("mismatch", "<a>\n<b></a>", u"! the end tag </a> does not match <b> (line 2)"_s);
        row("end without start", "<a/></a>", u"! the end tag </a> ends no element (line 1)"_s);
        row("second root", "<a/><b/>", u"! it has a second root element <b> (line 1)"_s);
        row("text before the root", "x<a/>", u"! it has text outside its root element (line 1)"_s);
        row("text after the root", "<a/>\n\nx", u"! it has text outside its root element (line 3)"_s);
        row("reference outside the root", "<a/>&amp;", u"! it has text outside its root element (line 1)"_s);
        // Qt reads this document and resolves &e;, hence false. It is also the one row whose
        // refusal carries the "document type: " prefix, which comes from the failure's kind.
        row("document type", "<!DOCTYPE a [<!ENTITY e 'x'>]><a>&e;</a>",
            u"! document type: it declares a document type (line 1)"_s, false);
        row("undefined entity", "<a>&e;</a>", u"! the entity &e; is not defined (line 1)"_s);
        row("entity in a value", "<a v='&nbsp;'/>", u"! the entity &nbsp; is not defined (line 1)"_s);
        row("bare ampersand", "<a>a & b</a>", u"! an '&' begins no reference (line 1)"_s);
        row("reference to NUL", "<a>&#0;</a>",
            u"! the reference &#0; is to no character XML allows (line 1)"_s);
        row("reference to a surrogate", "<a>&#xD800;</a>",
            u"! the reference &#xD800; is to no character XML allows (line 1)"_s);
        row("reference past Unicode", "<a>&#x110000;</a>",
            u"! the reference &#x110000; is to no character XML allows (line 1)"_s);
        row("reference with no digits", "<a>&#x;</a>",
            u"! the reference &#x; is to no character XML allows (line 1)"_s);
        row("control character", QByteArray("<a>\x01</a>"),
            u"! it holds the control character U+0001 (line 1)"_s);
        // The length is given because a QByteArray made from a plain C string would stop at the
        // NUL. The 10 counts all the bytes from '<' to '>'.
        row("NUL in a value", QByteArray("<a v='\0'/>", 10),
            u"! it holds the control character U+0000 (line 1)"_s);
        // C0 AF would decode to '/', which fits in one byte; UTF-8 allows only the shortest form.
        row("overlong UTF-8", "<a>\xC0\xAF</a>", u"! it is not UTF-8 (line 1)"_s);
        // ED A0 80 has the shape of a three-byte sequence but decodes to U+D800, a surrogate,
        // which UTF-8 may not encode.
        row("encoded surrogate", "<a>\xED\xA0\x80</a>", u"! it is not UTF-8 (line 1)"_s);
        row("cut sequence", "<a>\xD0</a>", u"! it is not UTF-8 (line 1)"_s);
        // After the root the stray byte is reported as text outside it, not as broken UTF-8, so
        // the order of those two checks shows in the message.
        row("sequence at the end", "<a/>\xD0", u"! it has text outside its root element (line 1)"_s, false);
        row("U+FFFE", "<a>\xEF\xBF\xBE</a>",
            u"! it holds the character U+FFFE, which XML does not allow (line 1)"_s);
        // A byte order mark and <a/> in little-endian UTF-16, 10 bytes with the zeros, hence the
        // explicit length. Qt recognises the encoding by the mark and reads it.
        row("UTF-16", QByteArray("\xFF\xFE<\0a\0/\0>\0", 10), u"! it is not UTF-8 (line 1)"_s, false);
        row("another encoding", "<?xml version='1.0' encoding='ISO-8859-1'?><a/>",
            u"! it declares the encoding iso-8859-1, not UTF-8 (line 1)"_s, false);
        row("declaration without version", "<?xml encoding='UTF-8'?><a/>",
            u"! its XML declaration is not well-formed, or not of XML 1.0 (line 1)"_s);
        row("another version", "<?xml version='1.8'?><a/>",
            u"! its XML declaration is not well-formed, or not of XML 1.0 (line 1)"_s);
        row("declaration out of order", "<?xml version='1.0' standalone='yes' encoding='UTF-8'?><a/>",
            u"! its XML declaration is not well-formed (line 1)"_s);
        row("declaration with more", "<?xml version='1.0' x='1'?><a/>",
            u"! its XML declaration is not well-formed (line 1)"_s);
        row("instruction target not a name", "<?xml(v?><a/>",
            u"! a processing instruction has no target, or one that is not a name (line 1)"_s);
        row("instruction without target", "<a><? x?></a>",
            u"! a processing instruction has no target, or one that is not a name (line 1)"_s);
        // A single space in front is enough: the declaration must be the very first thing in the
        // document.
        row("declaration later", " <?xml version='1.0'?><a/>",
            u"! it has an XML declaration that is not at its start (line 1)"_s);
        row("]]> in text", "<a>x]]>y</a>", u"! it has ']]>' in text (line 1)"_s);
        row("-- in a comment", "<a><!-- a -- b --></a>", u"! it has '--' inside a comment (line 1)"_s);
        row("unended comment", "<a><!-- x</a>", u"! it ends inside a comment (line 1)"_s);
        row("unended CDATA", "<a><![CDATA[x</a>", u"! it ends inside a CDATA section (line 1)"_s);
        row("CDATA outside", "<![CDATA[x]]><a/>",
            u"! it has a CDATA section outside its root element (line 1)"_s);
        row("other declarations", "<a><!ELEMENT a ANY></a>", u"! it has markup that is not XML's (line 1)"_s);
        row("unquoted value", "<a v=1/>", u"! the tag <a> has a value without quotes (line 1)"_s);
        row("attribute without value", "<a v/>",
            u"! the tag <a> has an attribute without a value (line 1)"_s);
        row("no space between attributes", "<a x='1'y='2'/>",
            u"! the tag <a> has no space before an attribute (line 1)"_s);
        // The repeated x is not next to the first one, so comparing neighbouring attributes alone
        // would miss it.
        row("attribute twice", "<a x='1' y='2' x='3'/>",
            u"! the tag <a> has the attribute x twice (line 1)"_s);
        row("'<' in a value", "<a v='<'/>", u"! the tag <a> has a '<' in a value (line 1)"_s);
        row("stray slash", "<a / >", u"! the tag <a> has a '/' that does not end it (line 1)"_s);
        row("no name", "< a/>", u"! a tag has no name, or a name that is not XML's (line 1)"_s);
        row("name from a digit", "<1a/>", u"! a tag has no name, or a name that is not XML's (line 1)"_s);
        row("name beyond ASCII", "<a \xD0\xB1='1'/>",
            u"! a name holds a character beyond ASCII, which a workbook's markup never has (line 1)"_s,
            false);
        row("two colons", "<a:b:c/>", u"! a name has a colon where a name cannot (line 1)"_s);
        row("colon at the end", "<a x:='1'/>", u"! a name has a colon where a name cannot (line 1)"_s);
        row("end tag with more", "<a></a x>", u"! an end tag has more than a name (line 1)"_s);
        row("cut tag", "<a><b x='1'", u"! it ends inside a tag (line 1)"_s);
        row("unended instruction", "<a><?pi x</a>", u"! it ends inside a processing instruction (line 1)"_s);
    }

    // Each refused with what is wrong and its line, as a whole and a byte at
    // a time; and Qt's reader refuses each too, but for what it reads and a
    // table never holds (a document type, other encodings) and what it lets
    // by (bytes after the root).
    void refused()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QString, refusal);
        QFETCH(bool, qtRefuses);
        QCOMPARE(tokensOf(xml), refusal);
        QCOMPARE(tokensOf(xml, 1), refusal);
        // Qt's result is "!" only for an error, because the tokens of a document it accepts begin
        // with '<'. The comparison runs both ways: a row marked false fails if Qt starts to refuse
        // it.
        QCOMPARE(qtTokensOf(xml) == u"!", qtRefuses);
    }

    // Long text comes in pieces that add up to it; a tag longer than the
    // reader's first buffer is read whole; a tag past the bound is refused.
    void longTokens()
    {
        // Three full pieces and 5 characters more, so the reader has to give the text in at least
        // four pieces.
        const QByteArray text(3 * XmlReader::kTextPiece + 5, 'x');
        const QByteArray value(700 << 10, 'v');
        const QByteArray xml = "<a><b v='" + value + "'>" + text + "</b></a>";
        const QString expected = "<a>\n<b v="_L1 + QString::fromLatin1(value) + ">\n\""_L1 +
                                 QString::fromLatin1(text) + "\"\n</b>\n</a>"_L1;
        const QString whole = tokensOf(xml);
        // Size and both ends are compared first, so that a failure prints something short; the
        // full comparison uses QVERIFY, which does not print the long strings.
        QCOMPARE(whole.size(), expected.size());
        QCOMPARE(whole.left(200), expected.left(200));
        QCOMPARE(whole.right(200), expected.right(200));
        QVERIFY(whole == expected);
        // 4093 is just under 4096, so the ends of the reads drift against any power-of-two
        // boundary.
        QVERIFY(tokensOf(xml, 4093) == expected);

        // The value alone is one byte over the bound, so the tag exceeds it whatever its name and
        // quotes add. The exact edge is not tried here.
        const QByteArray huge = "<a v='" + QByteArray(XmlReader::kMaxTagBytes + 1, 'v') + "'/>";
        QCOMPARE(tokensOf(huge), u"! a tag is longer than 64 MiB (line 1)"_s);
    }
};

// Runs the tests on a QCoreApplication, so no display or GUI platform is needed.
QTEST_GUILESS_MAIN(XmlReaderTest)
#include "xmlreadertest.moc"
