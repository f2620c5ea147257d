// SPDX-License-Identifier: GPL-2.0-or-later
#include "record/xmlreader.h"

#include <QIODevice>

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brennix {
namespace {

constexpr qsizetype kChunkBytes = qsizetype(256) << 10;

bool isSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

constexpr bool isNameStart(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}

constexpr bool isNameChar(unsigned char c)
{
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

// Name bytes by what they ask of the name's scan: 0 ends it, 1 is plain,
// 2 is the colon, 3 begins a UTF-8 sequence.
constexpr std::array<unsigned char, 256> kNameByte = [] {
    std::array<unsigned char, 256> kinds{};
    for (int c = 0; c < 256; ++c)
        kinds[std::size_t(c)] = c >= 0x80                                   ? 3
                                : c == ':'                                  ? 2
                                : isNameChar(static_cast<unsigned char>(c)) ? 1
                                                                            : 0;
    return kinds;
}();

// The number of line feeds in [from, to).
qint64 lineFeeds(const char *from, const char *to)
{
    qint64 n = 0;
    while (const void *found = std::memchr(from, '\n', std::size_t(to - from))) {
        ++n;
        from = static_cast<const char *>(found) + 1;
    }
    return n;
}

// The characters XML allows in a document.
bool isXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// The same bytes: inline, where the view's own comparison is a call.
bool same(QByteArrayView a, QByteArrayView b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), std::size_t(a.size())) == 0;
}

// The first byte from `i` on, before `end`, that is below 0x20 or from 0x80
// on, or is one of `a`, `b`, `c`: sixteen bytes at a time where the
// processor can, since values and text are mostly plain.
qsizetype findSpecial(const unsigned char *p, qsizetype i, qsizetype end, char a, char b, char c)
{
#if defined(__SSE2__)
    const __m128i low = _mm_set1_epi8(0x20);
    const __m128i va = _mm_set1_epi8(a);
    const __m128i vb = _mm_set1_epi8(b);
    const __m128i vc = _mm_set1_epi8(c);
    for (; i + 16 <= end; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        // Signed: bytes from 0x80 on are below 0x20 too.
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmplt_epi8(x, low), _mm_cmpeq_epi8(x, va)),
                                         _mm_or_si128(_mm_cmpeq_epi8(x, vb), _mm_cmpeq_epi8(x, vc)));
        const int mask = _mm_movemask_epi8(hit);
        if (mask != 0)
            return i + __builtin_ctz(unsigned(mask));
    }
#endif
    for (; i < end; ++i) {
        const unsigned char x = p[i];
        if (x < 0x20 || x >= 0x80 || x == static_cast<unsigned char>(a) ||
            x == static_cast<unsigned char>(b) || x == static_cast<unsigned char>(c))
            return i;
    }
    return end;
}

// The first byte from `i` on, before `end`, that is not a plain name byte
// (kNameByte 1): letters and '-' sixteen at a time where the processor can,
// since a workbook's names are mostly those.
qsizetype skipPlainNameBytes(const unsigned char *p, qsizetype i, qsizetype end)
{
#if defined(__SSE2__)
    const __m128i caseBit = _mm_set1_epi8(0x20);
    const __m128i beforeA = _mm_set1_epi8('a' - 1);
    const __m128i afterZ = _mm_set1_epi8('z' + 1);
    const __m128i dash = _mm_set1_epi8('-');
    for (; i + 16 <= end; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        const __m128i lower = _mm_or_si128(x, caseBit);
        // Signed: bytes from 0x80 on are below 'a'.
        const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(lower, beforeA), _mm_cmplt_epi8(lower, afterZ));
        const unsigned plain = unsigned(_mm_movemask_epi8(_mm_or_si128(letter, _mm_cmpeq_epi8(x, dash))));
        if (plain != 0xFFFF) {
            i += __builtin_ctz(~plain);
            break;
        }
    }
#endif
    while (i < end && kNameByte[p[i]] == 1)
        ++i;
    return i;
}

QString codePoint(char32_t c)
{
    return QString::number(uint(c), 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

QString quoted(QByteArrayView name)
{
    return QString::fromUtf8(name.first(std::min<qsizetype>(name.size(), 64)));
}

} // namespace

XmlReader::XmlReader(QIODevice &device, FailHandler fail)
    : device_(device), fail_(std::move(fail)), buffer_(std::size_t(kChunkBytes))
{
}

void XmlReader::fail(const QString &what, Failure kind) const
{
    const qint64 line = lineNumber();
    if (fail_)
        fail_(kind, what, line);
    // The handler must throw; if it did not, nothing more is read.
    std::terminate();
}

// The vocabularies of a workbook's parts name everything in ASCII; which
// other characters a name may hold is where XML readers part ways.
void XmlReader::failNameBeyondAscii(qsizetype at)
{
    pos_ = at;
    fail(QStringLiteral("a name holds a character beyond ASCII, which a workbook's markup never has"));
}

qint64 XmlReader::lineNumber() const
{
    return linesBefore_ + lineFeeds(buffer_.data(), buffer_.data() + std::min(pos_, end_)) + 1;
}

// Drops what has been read (before pos_) and reads more after what is left;
// grows the buffer when what is left fills half of it, so that a long tag is
// scanned again only a few times. False at the device's end.
bool XmlReader::refill()
{
    if (eof_)
        return false;
    if (pos_ > 0) {
        linesBefore_ += lineFeeds(buffer_.data(), buffer_.data() + pos_);
        std::memmove(buffer_.data(), buffer_.data() + pos_, std::size_t(end_ - pos_));
        end_ -= pos_;
        pos_ = 0;
    }
    const qsizetype most = kMaxTagBytes;
    if (end_ * 2 > qsizetype(buffer_.size()) && qsizetype(buffer_.size()) < most)
        buffer_.resize(std::size_t(std::min(qsizetype(buffer_.size()) * 2, most)));
    // Only a tag is held whole; all else is read as it comes.
    if (end_ == qsizetype(buffer_.size()))
        fail(QStringLiteral("a tag is longer than %1 MiB").arg(kMaxTagBytes >> 20));
    // One read: whatever the device gives is scanned before asking for more.
    const qint64 n = device_.read(buffer_.data() + end_, qint64(buffer_.size()) - end_);
    if (n <= 0) {
        eof_ = true;
        return false;
    }
    end_ += qsizetype(n);
    return true;
}

// ---- characters ----------------------------------------------------------------

// The UTF-8 sequence at `at`: its length, 0 when the buffer ends inside it.
// Fails on anything but the shortest encoding of a character XML allows.
qsizetype XmlReader::scanUtf8(qsizetype at, char32_t &character)
{
    const auto *p = reinterpret_cast<const unsigned char *>(buffer_.data() + at);
    const qsizetype left = end_ - at;
    const unsigned char b = p[0];
    qsizetype length = 0;
    char32_t c = 0;
    char32_t least = 0;
    if (b < 0x80) {
        length = 1;
        c = b;
    } else if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
        c = b & 0x1F;
        least = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        c = b & 0x0F;
        least = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        c = b & 0x07;
        least = 0x10000;
    } else {
        pos_ = at;
        fail(QStringLiteral("it is not UTF-8"));
    }
    for (qsizetype i = 1; i < length; ++i) {
        if (i >= left) {
            if (!eof_)
                return 0;
            pos_ = at;
            fail(QStringLiteral("it is not UTF-8"));
        }
        if ((p[i] & 0xC0) != 0x80) {
            pos_ = at;
            fail(QStringLiteral("it is not UTF-8"));
        }
        c = (c << 6) | (p[i] & 0x3F);
    }
    if (c < least || !isXmlChar(c)) {
        pos_ = at;
        fail(c < least || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF
                 ? QStringLiteral("it is not UTF-8")
                 : QStringLiteral("it holds the character U+%1, which XML does not allow").arg(codePoint(c)));
    }
    character = c;
    return length;
}

// The reference at `at` ('&'): its length up to the ';', 0 when the buffer
// ends inside it. Only the five predefined entities and character references
// to characters XML allows are references.
qsizetype XmlReader::scanReference(qsizetype at, char32_t &character)
{
    constexpr qsizetype kLongest = 12; // "&#x0010FFFF;"
    const char *p = buffer_.data() + at;
    const qsizetype left = std::min(end_ - at, kLongest);
    const char *semicolon = static_cast<const char *>(std::memchr(p, ';', std::size_t(left)));
    if (!semicolon) {
        if (!eof_ && end_ - at < kLongest)
            return 0;
        pos_ = at;
        fail(QStringLiteral("an '&' begins no reference"));
    }
    const QByteArrayView name(p + 1, semicolon - p - 1);
    char32_t c = 0;
    if (name == "lt")
        c = '<';
    else if (name == "gt")
        c = '>';
    else if (name == "amp")
        c = '&';
    else if (name == "quot")
        c = '"';
    else if (name == "apos")
        c = '\'';
    else if (name.size() >= 2 && name[0] == '#') {
        const bool hex = name[1] == 'x';
        const QByteArrayView digits = name.sliced(hex ? 2 : 1);
        bool ok = !digits.isEmpty() && digits.size() <= 8;
        for (const char d : digits) {
            const int v = d >= '0' && d <= '9'   ? d - '0'
                          : !hex                 ? -1
                          : d >= 'a' && d <= 'f' ? d - 'a' + 10
                          : d >= 'A' && d <= 'F' ? d - 'A' + 10
                                                 : -1;
            ok = ok && v >= 0;
            c = ok ? c * (hex ? 16 : 10) + char32_t(v) : 0;
        }
        if (!ok || !isXmlChar(c)) {
            pos_ = at;
            fail(QStringLiteral("the reference &%1; is to no character XML allows").arg(quoted(name)));
        }
    } else {
        pos_ = at;
        fail(name.isEmpty() ? QStringLiteral("an '&' begins no reference")
                            : QStringLiteral("the entity &%1; is not defined").arg(quoted(name)));
    }
    character = c;
    return semicolon - p + 1;
}

// At `i`, a byte that text does not pass as it is: a line end (CR LF or CR
// alone is a line feed) or a UTF-8 sequence. Its length, 0 when the buffer
// ends inside it; fails on a control character.
qsizetype XmlReader::scanLineEndOrSequence(qsizetype i, char32_t &character)
{
    const auto c = static_cast<unsigned char>(buffer_[std::size_t(i)]);
    if (c == '\r') {
        if (i + 1 == end_ && !eof_)
            return 0;
        character = '\n';
        return i + 1 < end_ && buffer_[std::size_t(i + 1)] == '\n' ? 2 : 1;
    }
    if (c >= 0x80)
        return scanUtf8(i, character);
    pos_ = i;
    fail(QStringLiteral("it holds the control character U+%1").arg(codePoint(c)));
}

void XmlReader::append(QString &to, char32_t c)
{
    if (c < 0x10000) {
        to.append(QChar(char16_t(c)));
    } else {
        const char16_t pair[2] = {QChar::highSurrogate(c), QChar::lowSurrogate(c)};
        to.append(QStringView(pair, 2));
    }
}

// ---- the document ----------------------------------------------------------------

void XmlReader::readProlog()
{
    // Enough to hold the declaration.
    while (end_ < 1024 && refill()) {
    }
    const auto starts = [&](const char *bytes, qsizetype n) {
        return end_ - pos_ >= n && std::memcmp(buffer_.data() + pos_, bytes, std::size_t(n)) == 0;
    };
    if (starts("\xEF\xBB\xBF", 3))
        pos_ += 3;
    else if (starts("\xFE\xFF", 2) || starts("\xFF\xFE", 2) || starts("\0<", 2) || starts("<\0", 2))
        fail(QStringLiteral("it is not UTF-8"));
    if (!starts("<?xml", 5) || end_ - pos_ < 6 || !isSpace(buffer_[std::size_t(pos_ + 5)]))
        return;
    // The declaration: version, encoding and standalone, within a few
    // hundred bytes.
    const char *from = buffer_.data() + pos_;
    const qsizetype window = std::min<qsizetype>(end_ - pos_, 1024);
    const QByteArrayView declaration(from, window);
    const qsizetype close = declaration.indexOf("?>");
    if (close < 0)
        fail(QStringLiteral("its XML declaration does not end"));
    // version="1.x", then encoding="..." and standalone="yes|no" if at
    // all, in that order, each after white space.
    const QByteArrayView inside = declaration.sliced(5, close - 5);
    qsizetype i = 0;
    const auto pseudoAttribute = [&](const char *name, QByteArray &value) {
        const qsizetype from = i;
        while (i < inside.size() && isSpace(inside[i]))
            ++i;
        const QByteArrayView rest = inside.sliced(i);
        const qsizetype n = qsizetype(std::strlen(name));
        if (i == from || !rest.startsWith(name)) {
            i = from;
            return false;
        }
        i += n;
        while (i < inside.size() && isSpace(inside[i]))
            ++i;
        if (i >= inside.size() || inside[i] != '=')
            fail(QStringLiteral("its XML declaration is not well-formed"));
        ++i;
        while (i < inside.size() && isSpace(inside[i]))
            ++i;
        const char quote = i < inside.size() ? inside[i] : 0;
        const qsizetype valueEnd = quote == '"' || quote == '\'' ? inside.indexOf(quote, i + 1) : -1;
        if (valueEnd < 0)
            fail(QStringLiteral("its XML declaration is not well-formed"));
        value = inside.sliced(i + 1, valueEnd - i - 1).toByteArray();
        i = valueEnd + 1;
        return true;
    };
    QByteArray version;
    QByteArray encoding;
    QByteArray standalone;
    // XML 1.0, which is what workbooks are written in.
    if (!pseudoAttribute("version", version) || version != "1.0")
        fail(QStringLiteral("its XML declaration is not well-formed, or not of XML 1.0"));
    if (pseudoAttribute("encoding", encoding)) {
        encoding = encoding.toLower();
        if (encoding != "utf-8" && encoding != "utf8" && encoding != "us-ascii")
            fail(QStringLiteral("it declares the encoding %1, not UTF-8").arg(QString::fromLatin1(encoding)));
    }
    if (pseudoAttribute("standalone", standalone) && standalone != "yes" && standalone != "no")
        fail(QStringLiteral("its XML declaration is not well-formed"));
    while (i < inside.size() && isSpace(inside[i]))
        ++i;
    if (i != inside.size())
        fail(QStringLiteral("its XML declaration is not well-formed"));
    pos_ += close + 2;
}

XmlReader::Token XmlReader::readNext()
{
    if (token_ == Token::EndDocument)
        return token_;
    if (!started_) {
        started_ = true;
        readProlog();
    }
    attributes_.clear();
    if (!text_.isEmpty())
        text_.truncate(0);
    if (pendingEnd_) {
        pendingEnd_ = false;
        const qsizetype start = openStarts_.back();
        qualifiedName_ = QByteArrayView(openNames_.data() + start, qsizetype(openNames_.size()) - start);
        nameColon_ = int(qualifiedName_.indexOf(':'));
        openNames_.resize(std::size_t(start));
        openStarts_.pop_back();
        rootEnded_ = openStarts_.empty();
        return token_ = Token::EndElement;
    }
    if (inCData_ && readCData())
        return token_ = Token::Characters;
    for (;;) {
        if (pos_ == end_ && !refill()) {
            if (!openStarts_.empty()) {
                const qsizetype start = openStarts_.back();
                fail(QStringLiteral("it ends before the element <%1> does")
                         .arg(quoted(QByteArrayView(openNames_.data() + start,
                                                    qsizetype(openNames_.size()) - start))));
            }
            if (!rootEnded_)
                fail(QStringLiteral("it holds no element"));
            return token_ = Token::EndDocument;
        }
        if (buffer_[std::size_t(pos_)] != '<') {
            if (readText())
                return token_ = Token::Characters;
            continue;
        }
        if (end_ - pos_ < 2 && !refill())
            fail(QStringLiteral("it ends inside a tag"));
        const char next = buffer_[std::size_t(pos_ + 1)];
        if (next == '!') {
            readMarkupDeclaration();
            if (inCData_ && readCData())
                return token_ = Token::Characters;
            continue;
        }
        if (next == '?') {
            readProcessingInstruction();
            continue;
        }
        qsizetype length = 0;
        if (next == '/') {
            while (scanEndTag(length) == Scan::NeedMore)
                if (!refill())
                    fail(QStringLiteral("it ends inside a tag"));
            pos_ += length;
            return token_ = Token::EndElement;
        }
        bool empty = false;
        while (scanStartTag(length, empty) == Scan::NeedMore)
            if (!refill())
                fail(QStringLiteral("it ends inside a tag"));
        if (rootEnded_)
            fail(QStringLiteral("it has a second root element <%1>").arg(quoted(qualifiedName_)));
        checkAttributesUnique();
        // The name is kept for its end tag: the buffer moves on.
        openStarts_.push_back(qsizetype(openNames_.size()));
        openNames_.insert(openNames_.end(), qualifiedName_.begin(), qualifiedName_.end());
        values_.resize(std::max(values_.size(), attributes_.size()));
        decoded_.assign(attributes_.size(), 0);
        pendingEnd_ = empty;
        pos_ += length;
        return token_ = Token::StartElement;
    }
}

bool XmlReader::readNextStartElement()
{
    while (readNext() != Token::EndDocument) {
        if (token_ == Token::EndElement)
            return false;
        if (token_ == Token::StartElement)
            return true;
    }
    return false;
}

void XmlReader::skipCurrentElement()
{
    const bool keep = keepText_;
    keepText_ = false;
    for (int depth = 1; depth > 0 && readNext() != Token::EndDocument;) {
        if (token_ == Token::EndElement)
            --depth;
        else if (token_ == Token::StartElement)
            ++depth;
    }
    keepText_ = keep;
}

// Text up to the next '<': inside the root, a Characters token (or a piece of
// one) unless the reader is skipping; outside it, only white space.
bool XmlReader::readText()
{
    const bool inside = !openStarts_.empty();
    const bool keep = inside && keepText_;
    for (;;) {
        const auto *p = reinterpret_cast<const unsigned char *>(buffer_.data());
        // A piece ends at kTextPiece characters (and a byte is at most one).
        const qsizetype stop = keep ? std::min(end_, pos_ + (kTextPiece - 1 - text_.size())) : end_;
        qsizetype i = pos_;
        for (;;) {
            i = findSpecial(p, i, stop, '<', '&', ']');
            // Tab and line feed are plain, if rarer.
            if (i == stop || (p[i] != '\t' && p[i] != '\n'))
                break;
            ++i;
        }
        if (!inside) {
            for (qsizetype k = pos_; k < i; ++k)
                if (!isSpace(char(p[k]))) {
                    pos_ = k;
                    fail(QStringLiteral("it has text outside its root element"));
                }
        } else if (keep) {
            text_.append(QLatin1StringView(buffer_.data() + pos_, i - pos_));
        }
        pos_ = i;
        // Room for one more character, a pair of surrogates at most.
        if (keep && text_.size() >= kTextPiece - 1)
            return true;
        if (i == end_) {
            if (!refill())
                return keep && !text_.isEmpty();
            continue;
        }
        const unsigned char c = p[i];
        if (c == '<')
            return keep && !text_.isEmpty();
        if (!inside && c != '\r')
            fail(QStringLiteral("it has text outside its root element"));
        qsizetype length = 0;
        char32_t character = 0;
        if (c == '&') {
            length = scanReference(i, character);
        } else if (c == ']') {
            if (end_ - i < 3 && !eof_) {
                length = 0;
            } else {
                if (end_ - i >= 3 && p[i + 1] == ']' && p[i + 2] == '>')
                    fail(QStringLiteral("it has ']]>' in text"));
                length = 1;
                character = ']';
            }
        } else {
            length = scanLineEndOrSequence(i, character);
        }
        if (length == 0) {
            if (!refill())
                fail(QStringLiteral("it ends inside a reference or character"));
            continue;
        }
        if (keep)
            append(text_, character);
        pos_ += length;
    }
}

// The text of a CDATA section, from pos_ on, up to its "]]>": true when a
// piece of it is ready.
bool XmlReader::readCData()
{
    const bool keep = keepText_;
    for (;;) {
        const char *p = buffer_.data();
        const qsizetype stop = keep ? std::min(end_, pos_ + (kTextPiece - 1 - text_.size())) : end_;
        qsizetype i = pos_;
        while (i < stop) {
            const auto c = static_cast<unsigned char>(p[i]);
            if (c == ']') {
                if (end_ - i < 3)
                    break;
                if (p[i + 1] == ']' && p[i + 2] == '>')
                    break;
            } else if (c >= 0x80 || c == '\r' || (c < 0x20 && c != '\t' && c != '\n')) {
                break;
            }
            ++i;
        }
        if (keep)
            text_.append(QLatin1StringView(p + pos_, i - pos_));
        pos_ = i;
        if (i + 3 <= end_ && p[i] == ']' && p[i + 1] == ']' && p[i + 2] == '>') {
            pos_ += 3;
            inCData_ = false;
            return keep && !text_.isEmpty();
        }
        if (keep && text_.size() >= kTextPiece - 1)
            return true;
        qsizetype length = 0;
        char32_t character = 0;
        // A ']' here has fewer than three bytes after it: more are needed.
        if (i < end_ && p[i] != ']')
            length = scanLineEndOrSequence(i, character);
        if (length == 0) {
            if (!refill())
                fail(QStringLiteral("it ends inside a CDATA section"));
            continue;
        }
        if (keep)
            append(text_, character);
        pos_ += length;
    }
}

// "<!" at pos_: a comment, a CDATA section (whose text readCData then reads),
// or a document type, which a table never has.
void XmlReader::readMarkupDeclaration()
{
    while (end_ - pos_ < 9 && !eof_)
        refill();
    const QByteArrayView head(buffer_.data() + pos_, std::min<qsizetype>(end_ - pos_, 9));
    if (head.startsWith("<!--")) {
        pos_ += 4;
        skipPast("--", 2, true);
    } else if (head.startsWith("<![CDATA[")) {
        if (openStarts_.empty())
            fail(QStringLiteral("it has a CDATA section outside its root element"));
        pos_ += 9;
        inCData_ = true;
    } else if (head.startsWith("<!DOCTYPE")) {
        fail(QStringLiteral("it declares a document type"), Failure::DocumentType);
    } else {
        fail(QStringLiteral("it has markup that is not XML's"));
    }
}

// "<?" at pos_: a processing instruction, whose content is skipped. An XML
// declaration anywhere but at the start is refused.
void XmlReader::readProcessingInstruction()
{
    // The target, a name, then white space or the end.
    qsizetype end = pos_ + 2;
    for (;;) {
        while (end < end_ && kNameByte[static_cast<unsigned char>(buffer_[std::size_t(end)])] == 1)
            ++end;
        if (end < end_ || eof_)
            break;
        end -= pos_;
        refill(); // keeps the bytes from pos_ on
        end += pos_;
    }
    const char *p = buffer_.data() + pos_ + 2;
    const QByteArrayView target(p, end - pos_ - 2);
    if (target.isEmpty() || !isNameStart(static_cast<unsigned char>(p[0])) ||
        (end < end_ && !isSpace(buffer_[std::size_t(end)]) && buffer_[std::size_t(end)] != '?'))
        fail(QStringLiteral("a processing instruction has no target, or one that is not a name"));
    if (target.compare("xml", Qt::CaseInsensitive) == 0)
        fail(QStringLiteral("it has an XML declaration that is not at its start"));
    pos_ += 2;
    skipPast("?>", 2, false);
}

// Reads on past `end` ("--" for a comment, where it must be followed by '>';
// "?>"), keeping nothing; the bytes on the way must be characters XML allows.
void XmlReader::skipPast(const char *end, int endLength, bool comment)
{
    for (;;) {
        const auto *p = reinterpret_cast<const unsigned char *>(buffer_.data());
        qsizetype i = pos_;
        for (; i + endLength <= end_; ++i) {
            if (std::memcmp(p + i, end, std::size_t(endLength)) == 0)
                break;
            const unsigned char c = p[i];
            if (c >= 0x80) {
                char32_t character = 0;
                const qsizetype length = scanUtf8(i, character);
                if (length == 0)
                    break;
                i += length - 1;
            } else if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
                pos_ = i;
                fail(QStringLiteral("it holds the control character U+%1").arg(codePoint(c)));
            }
        }
        pos_ = i;
        if (i + endLength <= end_ && std::memcmp(p + i, end, std::size_t(endLength)) == 0) {
            if (!comment) {
                pos_ += endLength;
                return;
            }
            if (end_ - i < 3 && !eof_) {
                if (!refill())
                    fail(QStringLiteral("it ends inside a comment"));
                continue;
            }
            if (end_ - i < 3 || p[i + 2] != '>')
                fail(QStringLiteral("it has '--' inside a comment"));
            pos_ += 3;
            return;
        }
        if (!refill())
            fail(comment ? QStringLiteral("it ends inside a comment")
                         : QStringLiteral("it ends inside a processing instruction"));
    }
}

// "<name attributes>" or "<name attributes/>" at pos_: its length, whether
// it is empty, its name and attributes (offsets into the buffer).
XmlReader::Scan XmlReader::scanStartTag(qsizetype &length, bool &empty)
{
    const auto *p = reinterpret_cast<const unsigned char *>(buffer_.data());
    attributes_.clear();
    qsizetype i = pos_ + 1;
    const auto readName = [&](int &colon) -> bool {
        // At i, which is before end_; false when the buffer ends in the name.
        if (!isNameStart(p[i]) || p[i] == ':') {
            pos_ = i;
            fail(QStringLiteral("a tag has no name, or a name that is not XML's"));
        }
        colon = -1;
        const qsizetype start = i;
        for (;;) {
            i = skipPlainNameBytes(p, i, end_);
            if (i >= end_ || kNameByte[p[i]] == 0)
                break;
            if (p[i] == ':') {
                // A prefix and a local part, as namespaces have them.
                if (colon >= 0 || i + 1 >= end_ || !isNameStart(p[i + 1]) || p[i + 1] == ':') {
                    if (i + 1 >= end_ && !eof_)
                        return false;
                    pos_ = i;
                    fail(QStringLiteral("a name has a colon where a name cannot"));
                }
                colon = int(i - start);
            }
            if (p[i] >= 0x80)
                failNameBeyondAscii(i);
            ++i;
        }
        return i < end_;
    };
    if (i >= end_)
        return Scan::NeedMore;
    int colon = -1;
    if (!readName(colon))
        return Scan::NeedMore;
    qualifiedName_ = QByteArrayView(buffer_.data() + pos_ + 1, i - pos_ - 1);
    nameColon_ = colon;
    for (;;) {
        const qsizetype before = i;
        while (i < end_ && isSpace(char(p[i])))
            ++i;
        if (i >= end_)
            return Scan::NeedMore;
        if (p[i] == '>') {
            empty = false;
            length = i + 1 - pos_;
            return Scan::Done;
        }
        if (p[i] == '/') {
            if (i + 1 >= end_)
                return Scan::NeedMore;
            if (p[i + 1] != '>') {
                pos_ = i;
                fail(QStringLiteral("the tag <%1> has a '/' that does not end it")
                         .arg(quoted(qualifiedName_)));
            }
            empty = true;
            length = i + 2 - pos_;
            return Scan::Done;
        }
        if (i == before) {
            pos_ = i;
            fail(QStringLiteral("the tag <%1> has no space before an attribute").arg(quoted(qualifiedName_)));
        }
        // Filled where it is kept: an attribute built aside and copied in
        // stalls on its own fresh stores. A scan that needs more bytes
        // starts over, its attributes cleared.
        Attribute &a = attributes_.emplace_back();
        a.name = i;
        if (!readName(a.colon))
            return Scan::NeedMore;
        a.nameLength = int(i - a.name);
        while (i < end_ && isSpace(char(p[i])))
            ++i;
        if (i >= end_)
            return Scan::NeedMore;
        if (p[i] != '=') {
            pos_ = i;
            fail(QStringLiteral("the tag <%1> has an attribute without a value").arg(quoted(qualifiedName_)));
        }
        ++i;
        while (i < end_ && isSpace(char(p[i])))
            ++i;
        if (i >= end_)
            return Scan::NeedMore;
        const unsigned char quote = p[i];
        if (quote != '"' && quote != '\'') {
            pos_ = i;
            fail(QStringLiteral("the tag <%1> has a value without quotes").arg(quoted(qualifiedName_)));
        }
        a.value = ++i;
        for (;;) {
            i = findSpecial(p, i, end_, char(quote), '<', '&');
            if (i >= end_)
                return Scan::NeedMore;
            const unsigned char c = p[i];
            if (c == quote)
                break;
            qsizetype n = 1;
            char32_t character = 0;
            if (c == '<') {
                pos_ = i;
                fail(QStringLiteral("the tag <%1> has a '<' in a value").arg(quoted(qualifiedName_)));
            } else if (c == '&') {
                n = scanReference(i, character);
            } else if (c >= 0x80) {
                n = scanUtf8(i, character);
            } else if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
                pos_ = i;
                fail(QStringLiteral("it holds the control character U+%1").arg(codePoint(c)));
            }
            if (n == 0)
                return Scan::NeedMore;
            if (c != '"' && c != '\'')
                a.plain = false;
            i += n;
        }
        a.valueLength = i - a.value;
        ++i; // the closing quote
    }
}

// "</name>" at pos_, which must end the open element.
XmlReader::Scan XmlReader::scanEndTag(qsizetype &length)
{
    const auto *p = reinterpret_cast<const unsigned char *>(buffer_.data());
    const char *close = static_cast<const char *>(std::memchr(p + pos_, '>', std::size_t(end_ - pos_)));
    if (!close)
        return Scan::NeedMore;
    qsizetype nameEnd = pos_ + 2;
    const qsizetype stop = close - buffer_.data();
    nameColon_ = -1;
    for (; nameEnd < stop && !isSpace(char(p[nameEnd])); ++nameEnd)
        if (p[nameEnd] == ':' && nameColon_ < 0)
            nameColon_ = int(nameEnd - pos_ - 2);
    for (qsizetype k = nameEnd; k < stop; ++k)
        if (!isSpace(char(p[k])))
            fail(QStringLiteral("an end tag has more than a name"));
    qualifiedName_ = QByteArrayView(buffer_.data() + pos_ + 2, nameEnd - pos_ - 2);
    if (openStarts_.empty())
        fail(QStringLiteral("the end tag </%1> ends no element").arg(quoted(qualifiedName_)));
    const qsizetype start = openStarts_.back();
    const QByteArrayView open(openNames_.data() + start, qsizetype(openNames_.size()) - start);
    if (!same(open, qualifiedName_))
        fail(QStringLiteral("the end tag </%1> does not match <%2>")
                 .arg(quoted(qualifiedName_), quoted(open)));
    // The name now lives in the buffer; the copy kept for the match goes.
    openNames_.resize(std::size_t(start));
    openStarts_.pop_back();
    rootEnded_ = openStarts_.empty();
    length = stop + 1 - pos_;
    return Scan::Done;
}

void XmlReader::checkAttributesUnique() const
{
    const auto nameOf = [this](const Attribute &a) {
        return QByteArrayView(buffer_.data() + a.name, a.nameLength);
    };
    const std::size_t n = attributes_.size();
    if (n < 2)
        return;
    if (n <= 16) {
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t k = i + 1; k < n; ++k)
                if (same(nameOf(attributes_[i]), nameOf(attributes_[k])))
                    fail(QStringLiteral("the tag <%1> has the attribute %2 twice")
                             .arg(quoted(qualifiedName_), quoted(nameOf(attributes_[i]))));
        return;
    }
    std::vector<QByteArrayView> names;
    names.reserve(n);
    for (const Attribute &a : attributes_)
        names.push_back(nameOf(a));
    std::sort(names.begin(), names.end());
    const auto twice = std::adjacent_find(names.begin(), names.end());
    if (twice != names.end())
        fail(QStringLiteral("the tag <%1> has the attribute %2 twice")
                 .arg(quoted(qualifiedName_), quoted(*twice)));
}

// ---- names and values -----------------------------------------------------------

QByteArrayView XmlReader::prefix() const
{
    return nameColon_ < 0 ? QByteArrayView() : qualifiedName_.first(nameColon_);
}

QByteArrayView XmlReader::name() const
{
    return nameColon_ < 0 ? qualifiedName_ : qualifiedName_.sliced(nameColon_ + 1);
}

QByteArrayView XmlReader::attributeQualifiedName(int i) const
{
    const Attribute &a = attributes_[std::size_t(i)];
    return QByteArrayView(buffer_.data() + a.name, a.nameLength);
}

QByteArrayView XmlReader::attributePrefix(int i) const
{
    const Attribute &a = attributes_[std::size_t(i)];
    return a.colon < 0 ? QByteArrayView() : QByteArrayView(buffer_.data() + a.name, a.colon);
}

QByteArrayView XmlReader::attributeName(int i) const
{
    const Attribute &a = attributes_[std::size_t(i)];
    return a.colon < 0 ? attributeQualifiedName(i)
                       : QByteArrayView(buffer_.data() + a.name + a.colon + 1, a.nameLength - a.colon - 1);
}

QStringView XmlReader::attributeValue(int i)
{
    const std::size_t k = std::size_t(i);
    const Attribute &a = attributes_[k];
    QString &value = values_[k];
    if (decoded_[k])
        return value;
    decoded_[k] = 1;
    value.truncate(0);
    if (a.plain) {
        value.append(QLatin1StringView(buffer_.data() + a.value, a.valueLength));
        return value;
    }
    // Checked as the tag was read: each reference and sequence is whole.
    const auto *p = reinterpret_cast<const unsigned char *>(buffer_.data());
    for (qsizetype at = a.value, end = a.value + a.valueLength; at < end;) {
        const unsigned char c = p[at];
        char32_t character = c;
        qsizetype n = 1;
        if (c == '&') {
            n = scanReference(at, character);
        } else if (c >= 0x80) {
            n = scanUtf8(at, character);
        } else if (c == '\r') {
            // A line end, CR LF or CR alone, then white space, is a space.
            n = at + 1 < end && p[at + 1] == '\n' ? 2 : 1;
            character = ' ';
        } else if (c == '\t' || c == '\n') {
            character = ' ';
        }
        append(value, character);
        at += n;
    }
    return value;
}

QByteArrayView XmlReader::plainAttribute(QByteArrayView qualifiedName, bool &plain) const
{
    for (const Attribute &a : attributes_) {
        if (same(QByteArrayView(buffer_.data() + a.name, a.nameLength), qualifiedName)) {
            plain = a.plain;
            return plain ? QByteArrayView(buffer_.data() + a.value, a.valueLength) : QByteArrayView();
        }
    }
    plain = true;
    return QByteArrayView();
}

QStringView XmlReader::attribute(QByteArrayView qualifiedName)
{
    for (int i = 0; i < attributeCount(); ++i)
        if (same(attributeQualifiedName(i), qualifiedName))
            return attributeValue(i);
    return QStringView();
}

} // namespace brennix
