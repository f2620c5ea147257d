// SPDX-License-Identifier: GPL-2.0-or-later
#include "base/outsidetext.h"

#include <QChar>

namespace brennix {

// Finds characters that would hide or disturb displayed text, writes them as visible escapes, and
// builds file paths from outside names. The test and the escaper both walk UTF-16 text, join
// surrogate pairs into one code point and ask the same classifier, so they agree on what is
// hidden. Path building stands apart and escapes nothing.
bool isHiddenCharacter(char32_t c)
{
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
        return true;
    if (c >= 0xD800 && c <= 0xDFFF)
        return true;
    switch (QChar::category(c)) {
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph: return true;
    default: return false;
    }
}

bool holdsHiddenCharacter(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text.at(i).unicode();
        // A high half at the end of the text, or before anything but a low half, stays unjoined
        // and so counts as hidden.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        if (isHiddenCharacter(c))
            return true;
    }
    return false;
}

QString escapeOutsideText(const QString &text)
{
    if (!holdsHiddenCharacter(text))
        return text;
    QString shown;
    shown.reserve(text.size() + 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text.at(i).unicode();
        qsizetype width = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            width = 2;
        }
        // The escape's width follows the value, not the category: a soft hyphen (U+00AD, a format
        // character) becomes "\xad".
        if (!isHiddenCharacter(c))
            shown += text.mid(i, width);
        else if (c <= 0xFF)
            shown += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
        else if (c <= 0xFFFF)
            shown += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
        else
            shown += QStringLiteral("\\U%1").arg(uint(c), 8, 16, QLatin1Char('0'));
        // The loop's own ++i adds the last step, so a pair moves on by two units.
        i += width - 1;
    }
    return shown;
}

QString outsideFilePath(const QString &name, const QString &folder)
{
    if (name.startsWith(QLatin1Char('/')))
        return name;
    // Without this, an empty name would give the folder with a slash added.
    if (name.isEmpty())
        return folder;
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

} // namespace brennix
