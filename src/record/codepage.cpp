// SPDX-License-Identifier: GPL-2.0-or-later
#include "record/codepage.h"

#include <QStringDecoder>

#include <array>
#include <vector>

namespace brennix {
namespace {

// The byte <-> character tables, taken once from Qt's own Windows-1251 codec
// so that the mapping is the platform's, then used by plain table look-ups
// (the codec's per-call overhead would dominate on large buffers).
struct CodePageTables {
    std::array<char16_t, 256> toUnicode{};
    std::vector<unsigned char> fromUnicode; // indexed by UTF-16 unit; 0 = none
    std::vector<unsigned char> storable;    // indexed by UTF-16 unit; 1 = storable

    CodePageTables() : fromUnicode(0x10000, 0), storable(0x10000, 0)
    {
        QStringDecoder decoder("windows-1251");
        for (int b = 0; b < 256; ++b) {
            const char byte = char(b);
            const QString s = decoder.isValid() ? decoder.decode(QByteArrayView(&byte, 1)) : QString();
            // Without the codec (not expected on a supported system) the bytes
            // fall back to Latin-1, which still round-trips every byte.
            const char16_t u = s.size() == 1 ? s.at(0).unicode() : char16_t(b);
            toUnicode[std::size_t(b)] = u;
            fromUnicode[u] = static_cast<unsigned char>(b);
            storable[u] = 1;
        }
    }
};

const CodePageTables &tables()
{
    static const CodePageTables t;
    return t;
}

} // namespace

QString decodeCodePage(QByteArrayView bytes)
{
    const CodePageTables &t = tables();
    QString out(bytes.size(), Qt::Uninitialized);
    char16_t *dst = reinterpret_cast<char16_t *>(out.data());
    const auto *src = reinterpret_cast<const unsigned char *>(bytes.data());
    for (qsizetype i = 0, n = bytes.size(); i < n; ++i)
        dst[i] = t.toUnicode[src[i]];
    return out;
}

QByteArray encodeCodePage(QStringView text)
{
    const CodePageTables &t = tables();
    QByteArray out(text.size(), Qt::Uninitialized);
    char *dst = out.data();
    qsizetype n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (t.storable[u]) {
            dst[n++] = char(t.fromUnicode[u]);
            continue;
        }
        dst[n++] = '?';
        if (QChar::isHighSurrogate(u) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
    }
    out.truncate(n);
    return out;
}

bool isCodePageCharacter(QChar c)
{
    return tables().storable[c.unicode()];
}

qsizetype indexOfUnstorable(QStringView text)
{
    const CodePageTables &t = tables();
    const char16_t *p = text.utf16();
    for (qsizetype i = 0, n = text.size(); i < n; ++i) {
        // Below 0x80 every character is stored as itself.
        if (p[i] >= 0x80 && !t.storable[p[i]])
            return i;
    }
    return -1;
}

QString toCodePageText(const QString &text)
{
    const CodePageTables &t = tables();
    const qsizetype first = indexOfUnstorable(text);
    if (first < 0)
        return text;
    QString out = text.left(first);
    out.reserve(text.size());
    for (qsizetype i = first; i < text.size(); ++i) {
        const QChar c = text[i];
        if (t.storable[c.unicode()]) {
            out.append(c);
            continue;
        }
        out.append(QLatin1Char('?'));
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
    }
    return out;
}

} // namespace brennix
