// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <cstring>
#include <functional>
#include <vector>

class QIODevice;

namespace brennix {

// A strict pull reader for the XML of a workbook's parts, as the parts come
// from their device (UTF-8, unpacked as it is read). Its calls are shaped as
// Qt's QXmlStreamReader's (readNext, readNextStartElement,
// skipCurrentElement), but it reads only what a workbook needs, at the speed
// of the unpacking:
//  - the five predefined entities and character references, nothing else:
//    a document type declaration is refused, so no entity is ever defined,
//    expanded or fetched;
//  - UTF-8 only (a declaration naming another encoding is refused), checked
//    as it is decoded, with the characters XML allows;
//  - namespaces are not resolved: names are as written, prefix and local
//    part split at the colon;
//  - everything XML requires of well-formed markup is checked: tags that
//    match, one root, quoted and unique attributes, no markup in values,
//    nothing but white space, comments and processing instructions outside
//    the root.
// Text comes in pieces of at most kTextPiece characters, so that one long
// text never needs more memory than its reader chose to keep. A failure
// calls the handler given, which must throw; the reader never reads past it.
class XmlReader {
public:
    enum class Token { None, StartElement, EndElement, Characters, EndDocument };
    enum class Failure { Malformed, DocumentType };
    // Called with what is wrong ("the end tag </b> does not match <a>") and
    // the line it is on (counted from 1). It must throw.
    using FailHandler = std::function<void(Failure, const QString &what, qint64 line)>;

    static constexpr qsizetype kTextPiece = qsizetype(1) << 20;
    // A tag (its name and attributes) is held whole while it is read.
    static constexpr qsizetype kMaxTagBytes = qsizetype(64) << 20;

    XmlReader(QIODevice &device, FailHandler fail);
    XmlReader(const XmlReader &) = delete;
    XmlReader &operator=(const XmlReader &) = delete;

    // The next token: the document's prolog (its declaration, comments,
    // processing instructions) is read on the way and not returned;
    // EndDocument once the root has ended and the device holds nothing more.
    Token readNext();
    Token tokenType() const { return token_; }
    bool atEnd() const { return token_ == Token::EndDocument; }
    bool isStartElement() const { return token_ == Token::StartElement; }

    // Reads on to the next start element within the current element (true),
    // or to the current element's end (false).
    bool readNextStartElement();
    // Reads on past the end of the current element (from its start, or from
    // anywhere in it), its text checked but not kept.
    void skipCurrentElement();

    // A start or end element's name as written, and its two parts: "table"
    // and "name" of "table:name". UTF-8; valid until the next read.
    QByteArrayView qualifiedName() const { return qualifiedName_; }
    QByteArrayView prefix() const;
    QByteArrayView name() const;
    // Whether the element is `prefix`:`name` (or `name`, without a prefix):
    // inline, as a sheet asks it of every element.
    bool is(QByteArrayView prefix, QByteArrayView name) const
    {
        const qsizetype colon = nameColon_ < 0 ? 0 : nameColon_ + 1;
        return qualifiedName_.size() - colon == name.size() &&
               (nameColon_ < 0 ? 0 : nameColon_) == prefix.size() &&
               std::memcmp(qualifiedName_.data() + colon, name.data(), std::size_t(name.size())) == 0 &&
               std::memcmp(qualifiedName_.data(), prefix.data(), std::size_t(prefix.size())) == 0;
    }
    // Whether the element's name, whatever its prefix, is `name`.
    bool nameIs(QByteArrayView name) const
    {
        const qsizetype colon = nameColon_ < 0 ? 0 : nameColon_ + 1;
        return qualifiedName_.size() - colon == name.size() &&
               std::memcmp(qualifiedName_.data() + colon, name.data(), std::size_t(name.size())) == 0;
    }

    // A start element's attributes, in the order written.
    int attributeCount() const { return int(attributes_.size()); }
    QByteArrayView attributeQualifiedName(int i) const;
    QByteArrayView attributePrefix(int i) const;
    QByteArrayView attributeName(int i) const;
    // The value, its references replaced and its white space normalised as
    // XML says; valid until the next read.
    QStringView attributeValue(int i);
    // The value of the attribute written `qualifiedName`, or a null view when
    // the element has none.
    QStringView attribute(QByteArrayView qualifiedName);
    // The same value as it is written, when that is the value (ASCII, no
    // reference, no white space to normalise), as a sheet writes its cell
    // references, types and counts: nothing to convert. `plain` is false
    // when the value must be read with attribute(); an attribute that is
    // not there is a null view.
    QByteArrayView plainAttribute(QByteArrayView qualifiedName, bool &plain) const;

    // A Characters token's text (a piece of it, see kTextPiece).
    QStringView text() const { return text_; }

    // The line the reader is on, counted from 1.
    qint64 lineNumber() const;

private:
    struct Attribute {
        qsizetype name = 0; // offsets into buffer_
        int nameLength = 0;
        int colon = -1; // in the name, or -1
        qsizetype value = 0;
        qsizetype valueLength = 0;
        bool plain = true; // ASCII, no reference, no white space to normalise
    };
    enum class Scan { Done, NeedMore };

    // Out of the way of the scans that call it.
    [[noreturn, gnu::cold, gnu::noinline]] void fail(const QString &what,
                                                     Failure kind = Failure::Malformed) const;
    [[noreturn, gnu::cold, gnu::noinline]] void failNameBeyondAscii(qsizetype at);
    bool refill();
    bool need(qsizetype at, qsizetype count);

    void readProlog();
    Scan scanStartTag(qsizetype &length, bool &empty);
    Scan scanEndTag(qsizetype &length);
    void readMarkupDeclaration(); // <!-- -->, <![CDATA[ ]]>, <!DOCTYPE
    void readProcessingInstruction();
    void skipPast(const char *end, int endLength, bool comment);
    bool readText(); // true when a Characters token is ready
    bool readCData();
    qsizetype scanReference(qsizetype at, char32_t &character);
    qsizetype scanUtf8(qsizetype at, char32_t &character);
    qsizetype scanLineEndOrSequence(qsizetype at, char32_t &character);
    static void append(QString &to, char32_t character);
    void checkAttributesUnique() const;

    QIODevice &device_;
    FailHandler fail_;
    std::vector<char> buffer_;
    qsizetype pos_ = 0;
    qsizetype end_ = 0;
    bool eof_ = false;
    qint64 linesBefore_ = 0; // lines in the bytes already dropped from buffer_

    Token token_ = Token::None;
    bool started_ = false;
    bool rootEnded_ = false;
    bool pendingEnd_ = false; // an empty element's end is still to come
    bool keepText_ = true;
    bool inCData_ = false;
    std::vector<char> openNames_;       // the open elements' names, one after another
    std::vector<qsizetype> openStarts_; // where each begins in openNames_
    QByteArrayView qualifiedName_;
    int nameColon_ = -1;
    std::vector<Attribute> attributes_;
    std::vector<QString> values_;
    std::vector<char> decoded_; // whether values_[i] is attributes_[i]'s
    QString text_;
};

} // namespace brennix
