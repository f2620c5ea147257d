// SPDX-License-Identifier: GPL-2.0-or-later
#include "record/cellformat.h"

#include <QDate>
#include <QStringList>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <vector>

namespace brennix {
namespace {

// One piece of a section.
enum class Kind {
    Literal,
    Digit,   // 0 # ?
    Point,   // '.'
    Comma,   // ','
    Percent, // '%'
    Exponent,
    Slash, // '/' between a fraction's placeholders
    Year,
    // Each run of 'm' starts as a Month; parseSection turns it into Minute once its neighbours are
    // known.
    Month,
    Day,
    Hour,
    Minute,
    Second,
    SecondFraction, // the digits after a second's '.'
    AmPm,
    // The elapsed kinds count from the start of the value and do not wrap at a day, an hour or a
    // minute.
    ElapsedHours,
    ElapsedMinutes,
    ElapsedSeconds,
    Text,    // '@'
    General, // the word General
};

// For an Exponent the text is the letter with its sign ("E+"), and formatNumber reads that sign
// later. General carries no text.
struct Token {
    Kind kind = Kind::Literal;
    QString text; // a literal's text; the placeholder or field as written
};

// `op` and `bound` mean something only when `hasCondition` is set. `isDate` sends the section to
// formatDate instead of formatNumber, unless it holds General or '@'.
struct Section {
    std::vector<Token> tokens;
    bool hasCondition = false;
    QString op; // < > = <= >= <>
    double bound = 0;
    bool isDate = false;
};

bool matches(const Section &s, double v)
{
    if (s.op == u"<")
        return v < s.bound;
    if (s.op == u">")
        return v > s.bound;
    if (s.op == u"=")
        return v == s.bound;
    if (s.op == u"<=")
        return v <= s.bound;
    if (s.op == u">=")
        return v >= s.bound;
    if (s.op == u"<>")
        return v != s.bound;
    return true;
}

// The code cut into its sections, at ';' outside quotes, escapes and
// brackets.
QStringList splitSections(const QString &code)
{
    // Quotes, escapes and brackets are copied through unchanged, because parseSection has to read
    // them again. The result has at least one section, and empty ones are kept: "0;;" gives "0",
    // "" and "".
    QStringList sections;
    QString current;
    bool quoted = false;
    int bracket = 0;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (quoted) {
            quoted = c != u'"';
        } else if (c == u'"') {
            quoted = true;
        } else if ((c == u'\\' || c == u'_' || c == u'*') && i + 1 < code.size()) {
            // The pair is copied as one unit, so an escaped ';' does not split and an escaped
            // quote does not open a quotation.
            current += c;
            current += code[++i];
            continue;
        } else if (c == u'[') {
            ++bracket;
        } else if (c == u']' && bracket > 0) {
            --bracket;
        } else if (c == u';' && bracket == 0) {
            sections << current;
            current.clear();
            continue;
        }
        current += c;
    }
    sections << current;
    return sections;
}

// Keeps neighbouring literal text in one token. The fraction code in formatNumber needs this: the
// 1 and 6 of "?/16" arrive one by one and must become the single literal "16". An empty quotation
// can still make an empty token.
void addLiteral(Section &s, const QString &text)
{
    if (!s.tokens.empty() && s.tokens.back().kind == Kind::Literal)
        s.tokens.back().text += text;
    else
        s.tokens.push_back({Kind::Literal, text});
}

// Cuts one section into tokens from left to right; each branch moves `i` past what it has read.
// What an 'm' means depends on both of its neighbours, so it is settled in a second pass, after
// all the tokens are there.
Section parseSection(const QString &code)
{
    Section s;
    const qsizetype n = code.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = code[i];
        const QChar lower = c.toLower();
        // The length of the run of one letter at `i`, in either case: 4 for "YYyy".
        const auto run = [&](QChar of) {
            qsizetype j = i;
            while (j < n && code[j].toLower() == of)
                ++j;
            return j - i;
        };
        if (c == u'"') {
            // A quotation that is not closed reaches to the end of the section.
            const qsizetype end = code.indexOf(u'"', i + 1);
            addLiteral(s, code.mid(i + 1, (end < 0 ? n : end) - i - 1));
            i = end < 0 ? n : end + 1;
        } else if (c == u'\\' && i + 1 < n) {
            addLiteral(s, code.mid(i + 1, 1));
            i += 2;
        } else if (c == u'_' && i + 1 < n) {
            // The code asks for a gap as wide as the next character; in plain text that is one
            // space.
            addLiteral(s, QStringLiteral(" "));
            i += 2;
        } else if (c == u'*' && i + 1 < n) {
            i += 2; // a fill: nothing in a cell's text
        } else if (c == u'[') {
            const qsizetype end = code.indexOf(u']', i);
            const QString inside = code.mid(i + 1, (end < 0 ? n : end) - i - 1);
            i = end < 0 ? n : end + 1;
            const QString low = inside.toLower();
            if (inside.startsWith(u'$')) {
                // "[$€-407]" gives "€", the text between '$' and '-'. "[$-409]" gives an empty
                // literal, and without a dash everything after '$' is taken.
                const qsizetype dash = inside.indexOf(u'-');
                addLiteral(s, inside.mid(1, dash < 0 ? -1 : dash - 1));
            } else if (!low.isEmpty() && (low[0] == u'<' || low[0] == u'>' || low[0] == u'=')) {
                // The leading run of comparison signs is the operator and the rest the bound:
                // ">=100" gives ">=" and 100. A bound that is not a number becomes 0.
                qsizetype k = 0;
                while (k < inside.size() && (inside[k] == u'<' || inside[k] == u'>' || inside[k] == u'='))
                    ++k;
                s.hasCondition = true;
                s.op = inside.left(k);
                s.bound = inside.mid(k).trimmed().toDouble();
            } else if (!low.isEmpty() && low.count(low[0]) == low.size() &&
                       (low[0] == u'h' || low[0] == u'm' || low[0] == u's')) {
                // Only a run of one letter counts as elapsed time, so [h] and [mm] match while a
                // word such as [Red] falls through and leaves no token.
                s.tokens.push_back({low[0] == u'h'   ? Kind::ElapsedHours
                                    : low[0] == u'm' ? Kind::ElapsedMinutes
                                                     : Kind::ElapsedSeconds,
                                    low});
                s.isDate = true;
            }
            // Anything else in brackets is a colour: no text.
        } else if (c == u'0' || c == u'#' || c == u'?') {
            // One token for each placeholder, since formatNumber counts them and fills them
            // singly.
            s.tokens.push_back({Kind::Digit, QString(c)});
            ++i;
        } else if (c == u'.') {
            // After seconds, the digits of a second's fraction.
            if (s.isDate) {
                // In "mm:ss.000" the point and its zeros become one SecondFraction token with the
                // text "000". Without a zero after it, the point stays a Point here and becomes a
                // literal in the second pass.
                qsizetype j = i + 1;
                while (j < n && code[j] == u'0')
                    ++j;
                if (j > i + 1) {
                    s.tokens.push_back({Kind::SecondFraction, code.mid(i + 1, j - i - 1)});
                    i = j;
                    continue;
                }
            }
            s.tokens.push_back({Kind::Point, QStringLiteral(".")});
            ++i;
        } else if (c == u',') {
            s.tokens.push_back({Kind::Comma, QStringLiteral(",")});
            ++i;
        } else if (c == u'%') {
            s.tokens.push_back({Kind::Percent, QStringLiteral("%")});
            ++i;
        } else if (lower == u'e' && i + 1 < n && (code[i + 1] == u'+' || code[i + 1] == u'-')) {
            // An 'e' counts as an exponent only with a sign right after it; otherwise it ends up
            // as a literal.
            s.tokens.push_back({Kind::Exponent, code.mid(i, 2)});
            i += 2;
        } else if (c == u'/') {
            s.tokens.push_back({Kind::Slash, QStringLiteral("/")});
            ++i;
        } else if (c == u'@') {
            s.tokens.push_back({Kind::Text, QStringLiteral("@")});
            ++i;
        } else if (code.mid(i, 7).compare(u"General", Qt::CaseInsensitive) == 0) {
            s.tokens.push_back({Kind::General, QString()});
            i += 7;
        } else if (code.mid(i, 5).compare(u"AM/PM", Qt::CaseInsensitive) == 0) {
            // The text keeps its case, because formatDate takes the case of its answer from the
            // first letter. This test also has to take the whole marker at once, or its 'M' would
            // be read as a month.
            s.tokens.push_back({Kind::AmPm, code.mid(i, 5)});
            s.isDate = true;
            i += 5;
        } else if (code.mid(i, 3).compare(u"A/P", Qt::CaseInsensitive) == 0) {
            s.tokens.push_back({Kind::AmPm, code.mid(i, 3)});
            s.isDate = true;
            i += 3;
        } else if (lower == u'y' || lower == u'm' || lower == u'd' || lower == u'h' || lower == u's') {
            const qsizetype len = run(lower);
            const Kind kind = lower == u'y'   ? Kind::Year
                              : lower == u'm' ? Kind::Month
                              : lower == u'd' ? Kind::Day
                              : lower == u'h' ? Kind::Hour
                                              : Kind::Second;
            s.tokens.push_back({kind, code.mid(i, len).toLower()});
            s.isDate = true;
            i += len;
        } else {
            // Spaces, colons, hyphens, parentheses and the digits 1 to 9 are among the characters
            // that stand for themselves.
            addLiteral(s, QString(c));
            ++i;
        }
    }
    if (s.isDate) {
        // A number's pieces in a date are its literals; 'm' next to hours
        // or seconds is minutes.
        for (std::size_t k = 0; k < s.tokens.size(); ++k) {
            Token &t = s.tokens[k];
            if (t.kind == Kind::Digit || t.kind == Kind::Point || t.kind == Kind::Comma ||
                t.kind == Kind::Slash || t.kind == Kind::Percent || t.kind == Kind::Exponent) {
                // The token keeps its text, so the slashes of "m/d/yyyy" and the comma of "mmm d,
                // yyyy" show as written.
                t.kind = Kind::Literal;
                continue;
            }
            // Three or more letters name a month and cannot be minutes.
            if (t.kind != Kind::Month || t.text.size() > 2)
                continue;
            bool minute = false;
            // Looks back to the nearest token that is not a literal: in "h:mm" that is the hour.
            // The test comes before the decrement, so the unsigned index runs from k - 1 down to 0
            // and a first token has nothing to look at.
            for (std::size_t b = k; b-- > 0;) {
                const Kind kb = s.tokens[b].kind;
                if (kb == Kind::Literal)
                    continue;
                minute = kb == Kind::Hour || kb == Kind::ElapsedHours;
                break;
            }
            // Looks ahead only when the hour test failed: in "mm:ss" the seconds make the 'mm'
            // minutes. In "m/d/yyyy" neither side does, and it stays a month.
            for (std::size_t a = k + 1; !minute && a < s.tokens.size(); ++a) {
                const Kind ka = s.tokens[a].kind;
                if (ka == Kind::Literal)
                    continue;
                minute = ka == Kind::Second || ka == Kind::ElapsedSeconds;
                break;
            }
            if (minute)
                t.kind = Kind::Minute;
        }
        // Merge neighbouring literals again.
        std::vector<Token> merged;
        // The pieces just turned into literals may now stand beside others, so addLiteral's rule
        // of one token for adjoining text is restored.
        for (Token &t : s.tokens) {
            if (t.kind == Kind::Literal && !merged.empty() && merged.back().kind == Kind::Literal)
                merged.back().text += t.text;
            else
                merged.push_back(std::move(t));
        }
        s.tokens = std::move(merged);
    }
    return s;
}

const char *const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};
// Starts on Monday, as QDate::dayOfWeek() counts from 1 for Monday; the lookup subtracts 1.
const char *const kDays[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

// `width` is a minimum: padded(7, 2) is "07", while padded(123, 2) stays "123".
QString padded(qint64 n, int width)
{
    return QStringLiteral("%1").arg(n, width, 10, QLatin1Char('0'));
}

// Turns the day count into one whole number of the smallest unit shown and takes every field from
// it by division. Since rounding happens once, before the split, a carry reaches the seconds,
// minutes, hours and date together, and no field can show 60 seconds.
QString formatDate(double value, const Section &s, bool date1904)
{
    int fractionDigits = 0;
    bool ampm = false;
    // Both facts are needed before the first field is written: the marker usually follows the hour
    // it changes, and the longest fraction, capped at 3 digits, sets the unit for the whole value.
    for (const Token &t : s.tokens) {
        if (t.kind == Kind::SecondFraction)
            fractionDigits = qMax(fractionDigits, int(qMin<qsizetype>(t.text.size(), 3)));
        ampm = ampm || t.kind == Kind::AmPm;
    }
    // Dates beyond year 9999 or before the epoch show as General would not
    // help either: the spreadsheet shows an error mark.
    if (!std::isfinite(value) || value < 0 || value > 2958466.0)
        return QStringLiteral("###");
    // Runs after parseSection has told minutes from months, so "mm:ss" counts as having no date.
    bool hasDate = false;
    for (const Token &t : s.tokens)
        hasDate = hasDate || t.kind == Kind::Year || t.kind == Kind::Month || t.kind == Kind::Day;
    const double scale = std::pow(10.0, fractionDigits);
    // In 1/scale seconds. A clock time without fractions of a second is cut
    // to the second it is in (23:59:59.6 stays on its day), allowing for the
    // error of the stored double; otherwise it is rounded.
    const double raw = value * 86400.0 * scale;
    // The small allowance lets a product such as 3599.9999999999 count as 3600 seconds instead of
    // being cut to 3599.
    const auto units = !hasDate && fractionDigits == 0 ? qint64(std::floor(raw + 1e-9 * qMax(1.0, value)))
                                                       : qint64(std::llround(raw));
    const qint64 perSecond = qint64(scale);
    // For 1.5 days in whole seconds this is 129600: one day and 43200 seconds of the next, so 'h'
    // shows 12 while [h] shows 36.
    const qint64 totalSeconds = units / perSecond;
    const qint64 fraction = units % perSecond;
    const qint64 days = totalSeconds / 86400;
    const qint64 secondOfDay = totalSeconds % 86400;
    // Day 0 is 30 December 1899, which puts day 61 on 1 March 1900 and day 45292 on 1 January
    // 2024. In the 1904 system day 0 is 1 January 1904.
    const QDate date = (date1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30)).addDays(days);
    const qint64 hour = secondOfDay / 3600;
    const qint64 minute = secondOfDay / 60 % 60;
    const qint64 second = secondOfDay % 60;
    QString out;
    for (const Token &t : s.tokens) {
        const int len = int(t.text.size());
        switch (t.kind) {
        case Kind::Year: out += len <= 2 ? padded(date.year() % 100, 2) : padded(date.year(), 4); break;
        // One or two letters give the number, three the short name, five the initial, and four or
        // more than five the full name.
        case Kind::Month:
            if (len <= 2)
                out += padded(date.month(), len);
            else if (len == 3)
                out += QString::fromLatin1(kMonths[date.month() - 1]).left(3);
            else if (len == 5)
                out += QString::fromLatin1(kMonths[date.month() - 1]).left(1);
            else
                out += QString::fromLatin1(kMonths[date.month() - 1]);
            break;
        case Kind::Day:
            if (len <= 2)
                out += padded(date.day(), len);
            else if (len == 3)
                out += QString::fromLatin1(kDays[date.dayOfWeek() - 1]).left(3);
            else
                out += QString::fromLatin1(kDays[date.dayOfWeek() - 1]);
            break;
        case Kind::Hour: {
            // On the 12-hour clock hours 0 and 12 both show as 12, and 13 shows as 1.
            qint64 h = hour;
            if (ampm)
                h = h % 12 == 0 ? 12 : h % 12;
            out += padded(h, qMin(len, 2));
            break;
        }
        case Kind::Minute: out += padded(minute, qMin(len, 2)); break;
        case Kind::Second: out += padded(second, qMin(len, 2)); break;
        case Kind::SecondFraction:
            // The fraction is padded to the full unit before it is cut to this field's own length:
            // 45 thousandths are "045", so a one-digit field shows ".0" and not ".4".
            out += QLatin1Char('.') + padded(fraction, fractionDigits).left(qMin(len, fractionDigits));
            break;
        case Kind::AmPm: {
            // Uses the 24-hour value; the 12-hour one shown by the Hour field no longer tells
            // morning from afternoon.
            const bool pm = hour >= 12;
            if (len == 5)
                out += t.text.at(0).isLower() ? (pm ? QStringLiteral("pm") : QStringLiteral("am"))
                                              : (pm ? QStringLiteral("PM") : QStringLiteral("AM"));
            else
                out += t.text.at(0).isLower() ? (pm ? QStringLiteral("p") : QStringLiteral("a"))
                                              : (pm ? QStringLiteral("P") : QStringLiteral("A"));
            break;
        }
        // The number of letters is only a minimum width here, so 100 hours under [h] show in full.
        case Kind::ElapsedHours: out += padded(totalSeconds / 3600, len); break;
        case Kind::ElapsedMinutes: out += padded(totalSeconds / 60, len); break;
        case Kind::ElapsedSeconds: out += padded(totalSeconds, len); break;
        case Kind::Literal: out += t.text; break;
        // Not reached by number tokens, which parseSection made literals in a date, nor by General
        // and '@', which format() deals with first.
        default: break;
        }
    }
    return out;
}

// The placeholders' text for the digits `digits` (most significant first),
// right-aligned: surplus digits go before the first placeholder; missing
// ones are '0' for 0, a space for ?, nothing for #.
QString fillInteger(const QString &digits, const std::vector<QChar> &holders)
{
    QString out;
    // Positive when there are more digits than placeholders, negative when there are fewer. "123"
    // in one '0' has 2 extra: "12" goes first and the placeholder shows "3". "5" in "00" has -1,
    // so the first placeholder shows its own '0' and the result is "05".
    const qsizetype extra = digits.size() - qsizetype(holders.size());
    if (extra > 0)
        out += digits.left(extra);
    for (qsizetype k = 0; k < qsizetype(holders.size()); ++k) {
        const qsizetype d = k + extra; // index into digits
        if (d >= 0)
            out += digits[d];
        else if (holders[std::size_t(k)] == u'0')
            out += u'0';
        else if (holders[std::size_t(k)] == u'?')
            out += u' ';
    }
    return out;
}

// A number's section: its placeholders filled from left to right in the
// order they are written, literals kept where they are.
QString formatNumber(double value, const Section &s)
{
    const std::vector<Token> &t = s.tokens;
    // Where the parts are.
    qsizetype point = -1, exponent = -1, slash = -1;
    int percents = 0;
    // The first point, exponent and slash split the section. A point counts only before the
    // exponent.
    for (qsizetype k = 0; k < qsizetype(t.size()); ++k) {
        if (t[std::size_t(k)].kind == Kind::Point && point < 0 && exponent < 0)
            point = k;
        else if (t[std::size_t(k)].kind == Kind::Exponent && exponent < 0)
            exponent = k;
        else if (t[std::size_t(k)].kind == Kind::Slash && slash < 0)
            slash = k;
        else if (t[std::size_t(k)].kind == Kind::Percent)
            ++percents;
    }
    // However many signs, the spreadsheet multiplies once.
    if (percents > 0)
        value *= 100;
    // Thousands and scaling: a comma between digit placeholders groups; one
    // after the last placeholder of the integer part divides by 1000.
    const qsizetype integerEnd = point >= 0 ? point : exponent >= 0 ? exponent : qsizetype(t.size());
    // Both stay -1 when there is no integer placeholder, as in ".00"; no comma can group then.
    qsizetype lastDigit = -1, firstDigit = -1;
    for (qsizetype k = 0; k < integerEnd; ++k)
        if (t[std::size_t(k)].kind == Kind::Digit) {
            lastDigit = k;
            if (firstDigit < 0)
                firstDigit = k;
        }
    // Commas after the number's last placeholder (before any exponent)
    // scale; the others, among the integer placeholders, group.
    const qsizetype mantissaEnd = exponent >= 0 ? exponent : qsizetype(t.size());
    // Takes in the decimals too, so that the commas of "0.0,," come after it and scale.
    qsizetype lastMantissaDigit = -1;
    for (qsizetype k = 0; k < mantissaEnd; ++k)
        if (t[std::size_t(k)].kind == Kind::Digit)
            lastMantissaDigit = k;
    bool grouping = false;
    for (qsizetype k = 0; k < mantissaEnd; ++k) {
        // In "#,##0," the first comma groups and the last one divides: 1234567 becomes 1234.567
        // and shows as "1,235". Each further comma at the end divides by 1000 again.
        if (t[std::size_t(k)].kind != Kind::Comma)
            continue;
        if (k > lastMantissaDigit && lastMantissaDigit >= 0)
            value /= 1000;
        else if (k < integerEnd && k > firstDigit && k < lastDigit && firstDigit >= 0)
            grouping = true;
    }

    if (slash >= 0) {
        // A fraction: [integer placeholders] numerator / denominator.
        qsizetype numStart = slash, denEnd = slash + 1;
        // The placeholders directly before the slash are the numerator; those further left, past a
        // literal, are the integer part. In "# ?/?" that makes the '#' integer and the first '?'
        // numerator.
        while (numStart > 0 && t[std::size_t(numStart - 1)].kind == Kind::Digit)
            --numStart;
        QString fixedDenominator;
        int denHolders = 0;
        while (denEnd < qsizetype(t.size()) &&
               (t[std::size_t(denEnd)].kind == Kind::Digit ||
                (t[std::size_t(denEnd)].kind == Kind::Literal && !t[std::size_t(denEnd)].text.isEmpty() &&
                 t[std::size_t(denEnd)].text.at(0).isDigit()))) {
            // A denominator can be given as a number. In "?/100" the 1 is a literal and the zeros
            // are placeholders, and together they make "100". A '#' or '?' asks for a denominator
            // to be found instead.
            if (t[std::size_t(denEnd)].kind == Kind::Digit && t[std::size_t(denEnd)].text != u"0")
                ++denHolders;
            else
                fixedDenominator += t[std::size_t(denEnd)].text;
            ++denEnd;
        }
        bool hasInteger = false;
        for (qsizetype k = 0; k < numStart; ++k)
            hasInteger = hasInteger || t[std::size_t(k)].kind == Kind::Digit;
        const double magnitude = std::fabs(value);
        // Without integer placeholders the whole value goes into the fraction: 1.5 under "?/?" is
        // 3/2.
        double whole = hasInteger ? std::floor(magnitude) : 0;
        const double rest = magnitude - whole;
        qint64 num = 0, den = 1;
        bool fixed = false;
        const qint64 givenDen = fixedDenominator.toLongLong(&fixed);
        if (fixed && givenDen > 0) {
            // A given denominator is kept and not reduced: 0.5 under "# ?/16" is 8/16, and 0.3
            // rounds from 4.8 to 5/16.
            den = givenDen;
            num = std::llround(rest * double(den));
        } else {
            const qint64 maxDen = denHolders >= 3 ? 999 : denHolders == 2 ? 99 : 9;
            // Greater than any error the first try can have, so d = 1 is taken to begin with.
            double best = 2;
            for (qint64 d = 1; d <= maxDen; ++d) {
                const qint64 nn = std::llround(rest * double(d));
                const double err = std::fabs(rest - double(nn) / double(d));
                // Only a real gain replaces the best fraction, so the smallest denominator wins:
                // 0.5 stays 1/2 when 2/4 comes up. For 0.75 the errors fall from 0.25 at d = 1 to
                // about 0.083 at d = 3 and to 0 at d = 4, which gives 3/4.
                if (err < best - 1e-12) {
                    best = err;
                    num = nn;
                    den = d;
                }
            }
        }
        // The fraction rounded up to one whole: 2.99 under "# ?/?" finds 1/1, which must show as 3
        // and not as "2 1/1".
        if (hasInteger && num == den) {
            whole += 1;
            num = 0;
        }
        // Without integer placeholders a zero fraction still has to show, as 0/1, or nothing would
        // stand for the value.
        const bool showFraction = num != 0 || !hasInteger;
        std::vector<QChar> intHolders, numHolders, denHoldersList;
        for (qsizetype k = 0; k < qsizetype(t.size()); ++k) {
            if (t[std::size_t(k)].kind != Kind::Digit)
                continue;
            const QChar h = t[std::size_t(k)].text.at(0);
            if (k < numStart)
                intHolders.push_back(h);
            else if (k < slash)
                numHolders.push_back(h);
            else if (k < denEnd)
                denHoldersList.push_back(h);
        }
        // "# ?/?" shows 0.75 as " 3/4", 12 as "12    ", 0 as "0    ".
        QString integerText = whole > 0 ? QString::number(qint64(whole)) : QString();
        // A '#' shows no zero, so an exact 0 needs its digit put in here. When a fraction follows,
        // the integer part stays empty instead.
        if (hasInteger && whole == 0 && !showFraction)
            integerText = QStringLiteral("0");
        const QString integerPart = fillInteger(integerText, intHolders);
        // Keeps the width of a part that is not shown, so that whole numbers line up with
        // fractions in a column; '#' takes no width.
        const auto blank = [](const std::vector<QChar> &holders) {
            QString out;
            for (QChar h : holders)
                if (h != u'#')
                    out += u' ';
            return out;
        };
        QString numerator = showFraction ? fillInteger(QString::number(num), numHolders) : blank(numHolders);
        QString denominator;
        if (!showFraction) {
            denominator = fixed ? QString(fixedDenominator.size(), u' ') : blank(denHoldersList);
        } else {
            denominator = QString::number(den);
            if (!fixed)
                while (denominator.size() < qsizetype(denHoldersList.size()))
                    denominator += u' ';
        }
        QString out;
        if (value < 0)
            out += u'-';
        bool integerDone = false;
        // Each part is written whole at its first token, and the other placeholders of that part
        // add nothing. Literals outside the numerator and denominator keep their places.
        for (qsizetype k = 0; k < qsizetype(t.size()); ++k) {
            const Token &token = t[std::size_t(k)];
            if (token.kind == Kind::Digit && k < numStart) {
                if (!integerDone)
                    out += integerPart;
                integerDone = true;
            } else if (k == numStart) {
                out += numerator;
            } else if (k == slash) {
                out += showFraction ? QStringLiteral("/") : QStringLiteral(" ");
            } else if (k == slash + 1) {
                out += denominator;
            } else if ((k > numStart && k < slash) || (k > slash + 1 && k < denEnd)) {
            } else if (token.kind == Kind::Literal) {
                out += token.text;
            } else if (token.kind == Kind::Percent) {
                out += u'%';
            }
        }
        return out;
    }

    // Placeholders of the integer part, of the decimals, of the exponent.
    std::vector<QChar> intHolders, fracHolders, expHolders;
    for (qsizetype k = 0; k < qsizetype(t.size()); ++k) {
        if (t[std::size_t(k)].kind != Kind::Digit)
            continue;
        const QChar h = t[std::size_t(k)].text.at(0);
        // The exponent is tested first, because its placeholders also come after the point.
        if (exponent >= 0 && k > exponent)
            expHolders.push_back(h);
        else if (point >= 0 && k > point)
            fracHolders.push_back(h);
        else
            intHolders.push_back(h);
    }
    const int decimals = int(fracHolders.size());
    double magnitude = std::fabs(value);
    qint64 exp10 = 0;
    // Zero keeps exponent 0; its logarithm is not finite.
    if (exponent >= 0 && magnitude != 0) {
        // The mantissa keeps as many integer digits as there are integer
        // placeholders; with several '#'s the exponent is a multiple of them.
        const int intCount = qMax(1, int(intHolders.size()));
        // For 12345 under "0.00E+00" this is 4, the mantissa becomes 1.2345 and the text
        // "1.23E+04".
        exp10 = qint64(std::floor(std::log10(magnitude)));
        // Under "##0.0E+0" the exponent goes down to a multiple of 3: 12345 has 4, which becomes
        // 3, and shows as "12.3E+3". In C++ the remainder of a negative number is not positive, so
        // that side is corrected first: 0.00012 goes from -4 to -6 and shows as "120.0E-6".
        const bool engineering = intHolders.size() > 1 && intHolders.front() == u'#';
        if (engineering)
            exp10 =
                exp10 >= 0 ? exp10 - exp10 % intCount : exp10 - ((exp10 % intCount) + intCount) % intCount;
        else
            exp10 -= intCount - 1;
        magnitude /= std::pow(10.0, double(exp10));
        // Rounding may carry into one more digit.
        const double rounded = std::round(magnitude * std::pow(10.0, decimals)) / std::pow(10.0, decimals);
        // 9.999 with two decimals would round to 10.00, so the mantissa is divided once more and
        // the exponent raised: "1.00E+01".
        if (!engineering && rounded >= std::pow(10.0, intCount)) {
            magnitude /= 10;
            ++exp10;
        }
    }
    // Fixed notation would write out hundreds of digits here, and the multiplication for a percent
    // sign can overflow to infinity.
    if (!std::isfinite(magnitude) || magnitude >= 1e300)
        return CellFormat::general(value);
    // The rounding to the number of decimals happens here; everything after it only places digits.
    QString fixed = QString::number(magnitude, 'f', decimals);
    QString intDigits = decimals > 0 ? fixed.left(fixed.indexOf(u'.')) : fixed;
    QString fracDigits = decimals > 0 ? fixed.mid(fixed.indexOf(u'.') + 1) : QString();
    if (intDigits == u"0")
        intDigits.clear(); // a '#' shows no zero; a '0' placeholder does
    // Judged on the rounded digits, so -0.001 under "0.00" shows "0.00" without a minus sign.
    bool allZero = true;
    for (QChar c : intDigits + fracDigits)
        allZero = allZero && c == u'0';
    // Each integer placeholder's text, right-aligned: surplus digits go to
    // the first; literals between placeholders stay between them.
    std::vector<QString> intPieces(intHolders.size());
    {
        const qsizetype count = qsizetype(intHolders.size());
        const qsizetype extra = intDigits.size() - count;
        for (qsizetype k = 0; k < count; ++k) {
            // The first placeholder also takes the surplus. 1234567 under "#,##0" has 7 digits for
            // 4 placeholders, so extra is 3: the first one shows "1,234," and the others 5, 6 and
            // 7.
            const qsizetype first = k == 0 ? 0 : k + extra;
            const qsizetype last = k + extra; // the digit this placeholder shows
            QString piece;
            for (qsizetype d = qMax<qsizetype>(first, 0); d <= last; ++d) {
                piece += intDigits[d];
                // Separators depend on the digits still to come, not on where the comma stands in
                // the code.
                const qsizetype right = intDigits.size() - 1 - d; // digits after it
                if (grouping && right > 0 && right % 3 == 0)
                    piece += u',';
            }
            if (last < 0)
                piece = intHolders[std::size_t(k)] == u'0'   ? QStringLiteral("0")
                        : intHolders[std::size_t(k)] == u'?' ? QStringLiteral(" ")
                                                             : QString();
            intPieces[std::size_t(k)] = piece;
        }
    }
    // Decimals: trailing zeros drop for '#', become spaces for '?'.
    QString fracText;
    {
        qsizetype keep = fracDigits.size();
        while (keep > 0 && fracDigits[keep - 1] == u'0' && fracHolders[std::size_t(keep - 1)] != u'0')
            --keep;
        for (qsizetype k = 0; k < fracDigits.size(); ++k)
            fracText += k < keep                              ? fracDigits[k]
                        : fracHolders[std::size_t(k)] == u'?' ? QChar(u' ')
                                                              : QChar();
        // A null character stood for each '#' that shows nothing; here they all go.
        fracText.remove(QChar());
    }
    QString expText;
    if (exponent >= 0) {
        // "E+" always shows a sign, "E-" only a minus.
        const QString sign = exp10 < 0                                     ? QStringLiteral("-")
                             : t[std::size_t(exponent)].text.at(1) == u'+' ? QStringLiteral("+")
                                                                           : QString();
        const QString digits = QString::number(std::llabs(exp10));
        expText = t[std::size_t(exponent)].text.left(1).toUpper() + sign + fillInteger(digits, expHolders);
    }
    QString out;
    // The sign goes before everything, literals included: -5 under "$0.00" is "-$5.00". For the
    // later sections format() has already passed the magnitude.
    if (value < 0 && !allZero)
        out += u'-';
    std::size_t intIndex = 0;
    bool fracDone = false, expDone = false;
    for (qsizetype k = 0; k < qsizetype(t.size()); ++k) {
        const Token &token = t[std::size_t(k)];
        switch (token.kind) {
        case Kind::Digit:
            if (exponent >= 0 && k > exponent) {
                // The complete exponent is written at its first placeholder, and the rest add
                // nothing.
                if (!expDone)
                    out += expText;
                expDone = true;
            } else if (point >= 0 && k > point) {
                // All the decimals come out at the first placeholder after the point, so literals
                // between decimals follow them.
                if (!fracDone)
                    out += fracText;
                fracDone = true;
            } else if (intIndex < intPieces.size()) {
                out += intPieces[intIndex++];
            }
            break;
        case Kind::Point:
            if (k == point)
                out += u'.';
            break;
        case Kind::Exponent:
            // With no placeholder after it to carry the exponent, it is written here.
            if (!expDone && expHolders.empty())
                out += expText;
            break;
        // Each sign is shown, though the value was multiplied only once.
        case Kind::Percent: out += u'%'; break;
        case Kind::Literal: out += token.text; break;
        // Grouping separators are already in the integer pieces, and a section with a slash has
        // returned from the fraction branch.
        case Kind::Comma:
        case Kind::Slash:
        default: break;
        }
    }
    return out;
}

// The sections a number may be shown in (the text section left out), as
// parsed from `code`. A sheet uses a few codes for many cells: the last
// codes parsed are kept (a bounded number of them, per thread).
const std::vector<Section> &numericSections(const QString &code)
{
    // The reference returned points into this map. It holds until a later call on the same thread
    // empties the map, so callers must not keep it across calls.
    thread_local std::map<QString, std::vector<Section>> parsed;
    if (const auto found = parsed.find(code); found != parsed.end())
        return found->second;
    if (parsed.size() >= 64)
        parsed.clear();
    std::vector<Section> numeric;
    for (const QString &part : splitSections(code)) {
        Section s = parseSection(part);
        bool text = false;
        for (const Token &t : s.tokens)
            text = text || t.kind == Kind::Text;
        // The first section is kept even when it is a text section, so the list has at least one
        // entry; format() indexes it without checking.
        if (!text || numeric.empty())
            numeric.push_back(std::move(s));
        if (numeric.size() == 3)
            break;
    }
    return parsed.emplace(code, std::move(numeric)).first->second;
}

// `text` read as the number a workbook stores (C notation: "1250", "-0.5",
// "1.5E+20", white space around it and a '+' before it allowed); false for
// anything else or a number out of range. Qt's toDouble() reads the same
// but through its locale machinery, at several times the cost.
bool storedNumber(QStringView text, double &value)
{
    // std::from_chars accepts neither leading white space nor a leading '+', so both are taken off
    // first.
    text = text.trimmed();
    if (text.startsWith(u'+'))
        text = text.sliced(1);
    // Bounds the buffer on the stack; longer text is refused before anything is copied.
    constexpr qsizetype kLongest = 400;
    if (text.isEmpty() || text.size() > kLongest)
        return false;
    char bytes[kLongest];
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // Must come before the narrowing: U+0131 cut to 8 bits would pass for the digit '1'.
        if (c >= 0x80)
            return false;
        bytes[i] = char(c);
    }
    const auto [end, error] = std::from_chars(bytes, bytes + text.size(), value);
    // The whole text must be used up, so "12abc" is refused.
    return error == std::errc() && end == bytes + text.size();
}

} // namespace

// Ids without a case give an empty code, which format() treats as General.
QString CellFormat::builtinCode(int id)
{
    switch (id) {
    case 1: return QStringLiteral("0");
    case 2: return QStringLiteral("0.00");
    case 3: return QStringLiteral("#,##0");
    case 4: return QStringLiteral("#,##0.00");
    case 5: return QStringLiteral("$#,##0_);($#,##0)");
    case 6: return QStringLiteral("$#,##0_);[Red]($#,##0)");
    case 7: return QStringLiteral("$#,##0.00_);($#,##0.00)");
    case 8: return QStringLiteral("$#,##0.00_);[Red]($#,##0.00)");
    case 9: return QStringLiteral("0%");
    case 10: return QStringLiteral("0.00%");
    case 11: return QStringLiteral("0.00E+00");
    case 12: return QStringLiteral("# ?/?");
    case 13: return QStringLiteral("# ?\?/??");
    case 14: return QStringLiteral("m/d/yyyy");
    case 15: return QStringLiteral("d-mmm-yy");
    case 16: return QStringLiteral("d-mmm");
    case 17: return QStringLiteral("mmm-yy");
    case 18: return QStringLiteral("h:mm AM/PM");
    case 19: return QStringLiteral("h:mm:ss AM/PM");
    case 20: return QStringLiteral("h:mm");
    case 21: return QStringLiteral("h:mm:ss");
    case 22: return QStringLiteral("m/d/yyyy h:mm");
    case 37: return QStringLiteral("#,##0 ;(#,##0)");
    case 38: return QStringLiteral("#,##0 ;[Red](#,##0)");
    case 39: return QStringLiteral("#,##0.00;(#,##0.00)");
    case 40: return QStringLiteral("#,##0.00;[Red](#,##0.00)");
    // Sections for positive, negative, zero and text. "_(" and "_)" become spaces and "* "
    // disappears, so 1234 shows as " 1,234 ".
    case 41: return QStringLiteral("_(* #,##0_);_(* \\(#,##0\\);_(* \"-\"_);_(@_)");
    case 42: return QStringLiteral("_(\"$\"* #,##0_);_(\"$\"* \\(#,##0\\);_(\"$\"* \"-\"_);_(@_)");
    case 43: return QStringLiteral("_(* #,##0.00_);_(* \\(#,##0.00\\);_(* \"-\"??_);_(@_)");
    case 44: return QStringLiteral("_(\"$\"* #,##0.00_);_(\"$\"* \\(#,##0.00\\);_(\"$\"* \"-\"??_);_(@_)");
    case 45: return QStringLiteral("mm:ss");
    case 46: return QStringLiteral("[h]:mm:ss");
    case 47: return QStringLiteral("mm:ss.0");
    case 48: return QStringLiteral("##0.0E+0");
    case 49: return QStringLiteral("@");
    default: return {};
    }
}

QString CellFormat::number(const QString &stored, const QString &code, bool date1904)
{
    // A whole number of up to 15 digits, without a leading zero, shows in
    // General as it is stored: the common cell, spared the double.
    const bool general = code.isEmpty() || code.compare(u"General", Qt::CaseInsensitive) == 0 || code == u"@";
    // The check for a leading zero sends "007" through the double, which shows 7; a lone "0"
    // passes. More than 15 digits also go the long way, where general() decides the notation.
    if (general && !stored.isEmpty() && stored.size() <= 15 &&
        (stored.front() != u'0' || stored.size() == 1) &&
        std::all_of(stored.cbegin(), stored.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return stored;
    double value = 0;
    // Text that is no number is shown as stored. The finite check is needed as well, because
    // std::from_chars also reads "inf" and "nan".
    if (!storedNumber(stored, value) || !std::isfinite(value))
        return stored;
    return format(value, code, date1904);
}

QString CellFormat::format(double value, const QString &code, bool date1904)
{
    if (code.isEmpty() || code.compare(u"General", Qt::CaseInsensitive) == 0 || code == u"@")
        return general(value);
    const std::vector<Section> &numeric = numericSections(code);
    bool conditions = false;
    for (const Section &s : numeric)
        conditions = conditions || s.hasCondition;
    std::size_t chosen = 0;
    if (conditions) {
        // With conditions, the first section that accepts the value wins. One without a condition
        // accepts only as the last or the third. Under "[>=100]0;0.0", 150 takes the first and 50
        // the second; when none accepts, the last is used.
        chosen = numeric.size() - 1;
        for (std::size_t k = 0; k < numeric.size(); ++k)
            if (numeric[k].hasCondition ? matches(numeric[k], value) : k + 1 == numeric.size() || k >= 2) {
                chosen = k;
                break;
            }
    } else if (numeric.size() >= 3) {
        // With three sections zero has its own; with two it shares the first with the positive
        // numbers.
        chosen = value > 0 ? 0 : value < 0 ? 1 : 2;
    } else if (numeric.size() == 2) {
        chosen = value < 0 ? 1 : 0;
    }
    // The sections after the first show the magnitude: their own literals
    // say the sign.
    const Section &s = numeric[chosen];
    // Under "0;(0)" the value -5 shows as "(5)"; with its sign kept it would be "(-5)".
    if (chosen > 0)
        value = std::fabs(value);
    for (const Token &t : s.tokens)
        if (t.kind == Kind::General || t.kind == Kind::Text) {
            // General and '@' both stand for the number in general notation, literals stay, and
            // other tokens add nothing: 2.5 under General" kg" is "2.5 kg".
            QString out;
            for (const Token &u : s.tokens)
                out += u.kind == Kind::General || u.kind == Kind::Text ? general(value)
                       : u.kind == Kind::Literal                       ? u.text
                                                                       : QString();
            return out;
        }
    if (s.isDate)
        return formatDate(value, s, date1904);
    return formatNumber(value, s);
}

QString CellFormat::text(const QString &text, const QString &code)
{
    if (!code.contains(u'@'))
        return text;
    const QStringList parts = splitSections(code);
    for (qsizetype k = 0; k < parts.size(); ++k) {
        const Section s = parseSection(parts[k]);
        bool holdsText = false;
        for (const Token &t : s.tokens)
            holdsText = holdsText || t.kind == Kind::Text;
        // Takes the first section with an '@', or the fourth, which is the text section even
        // without one. "_(@_)" puts a space on each side of the text.
        if (!holdsText && k != 3)
            continue;
        QString out;
        for (const Token &t : s.tokens)
            out += t.kind == Kind::Text ? text : t.kind == Kind::Literal ? t.text : QString();
        return out;
    }
    // Reached when the '@' was only quoted or escaped and there is no fourth section.
    return text;
}

QString CellFormat::general(double number)
{
    if (!std::isfinite(number))
        return QString::number(number);
    if (number == 0)
        return QStringLiteral("0");
    const double magnitude = std::fabs(number);
    // Whole numbers the double holds exactly are shown whole.
    if (magnitude >= 1e15 && magnitude < 9007199254740992.0)
        return QString::number(qint64(std::llround(number)));
    const int exponent = int(std::floor(std::log10(magnitude)));
    // Fixed notation with at most 15 significant digits, no trailing zeros,
    // unless the number is tiny or its decimals run long.
    if (magnitude < 1e15 && exponent >= -9) {
        // 14 minus the exponent leaves 15 significant digits: 123.456 has exponent 2 and gets 12
        // decimals. This also hides the error of a sum such as 0.1 + 0.2, which shows as 0.3.
        QString text = QString::number(number, 'f', qBound(0, 14 - exponent, 30));
        // Zeros are trimmed only after a point; otherwise 100 would become 1.
        if (text.contains(QLatin1Char('.'))) {
            while (text.endsWith(QLatin1Char('0')))
                text.chop(1);
            if (text.endsWith(QLatin1Char('.')))
                text.chop(1);
        }
        const qsizetype point = text.indexOf(QLatin1Char('.'));
        const qsizetype decimals = point < 0 ? 0 : text.size() - point - 1;
        // From 0.0001 up fixed notation is always used. Below that it must fit in 15 decimals:
        // 0.00001 stays fixed, while 0.0000123456789012 needs 16 and becomes 1.23456789012E-05.
        if (exponent >= -4 || decimals <= 15)
            return text == QLatin1String("-0") ? QStringLiteral("0") : text;
    }
    // 1.5E+020, 1E-10: a mantissa of up to 15 significant digits without
    // trailing zeros; the exponent in three digits when positive, two when
    // negative.
    QString text = QString::number(number, 'E', 14);
    const qsizetype e = text.indexOf(QLatin1Char('E'));
    QString mantissa = text.left(e);
    // The mantissa has 14 decimals, so trimming stops at the point at the latest and cannot reach
    // the digit before it.
    while (mantissa.endsWith(QLatin1Char('0')))
        mantissa.chop(1);
    if (mantissa.endsWith(QLatin1Char('.')))
        mantissa.chop(1);
    const int shown = text.mid(e + 1).toInt();
    return mantissa + (shown < 0 ? QStringLiteral("E-%1").arg(-shown, 2, 10, QLatin1Char('0'))
                                 : QStringLiteral("E+%1").arg(shown, 3, 10, QLatin1Char('0')));
}

// Replaces each "_xHHHH_" by the UTF-16 unit with that hexadecimal number: "_x000D_" is a carriage
// return. Anything that does not match in full is copied as it stands.
QString CellFormat::unescape(const QString &text)
{
    if (!text.contains(QLatin1String("_x")))
        return text;
    QString out;
    out.reserve(text.size());
    const auto hex = [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'_' && i + 6 < text.size() && text[i + 1] == u'x' && hex(text[i + 2]) &&
            hex(text[i + 3]) && hex(text[i + 4]) && hex(text[i + 5]) && text[i + 6] == u'_') {
            out += QChar(char16_t(text.mid(i + 2, 4).toUShort(nullptr, 16)));
            // With the loop's own step this passes all seven characters, so a decoded underscore
            // cannot start another escape: "_x005F_x000D_" gives the text "_x000D_" and not a
            // carriage return.
            i += 6;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace brennix
