// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <array>

namespace brennix {

// The number of values in a record: Edit1 ... Edit16.
constexpr int kRecordValueCount = 16;

// A hero's record: sixteen text values in the fields' order (value k is the
// text of Edit<k+1> and line k of the text buffer and of a record file). A
// value is free single-line text; the empty text is a value too. The fields
// and the buffer show a record; a record file holds the buffer's whole text,
// which is a record's text when the buffer was last filled from the fields.
class Record {
public:
    // Sixteen empty values.
    Record() = default;
    explicit Record(const std::array<QString, kRecordValueCount> &values) : values_(values) {}

    // Value `k` (0 ... 15).
    const QString &value(int k) const { return values_[std::size_t(k)]; }
    void setValue(int k, const QString &value) { values_[std::size_t(k)] = value; }
    const std::array<QString, kRecordValueCount> &values() const { return values_; }

    // The record a text holds: value k is line k of `text` (lines as the
    // buffer counts them, see record/bufferlines.h; the text ends at its
    // first NUL). Missing lines give empty values; lines after the sixteenth
    // are not read.
    static Record fromText(QStringView text);

    // The record a record file's bytes hold: fromText of the text the bytes
    // give the buffer (recordFileText).
    static Record fromBytes(QByteArrayView bytes);

    // The text filling the buffer from the fields gives: each value followed
    // by CR LF, the last one included.
    QString text() const;

    // text() as a record file stores it (Windows-1251): what "Сохранить"
    // writes right after "Генерация". A character the code page cannot store
    // is written as '?'.
    QByteArray toBytes() const;

    friend bool operator==(const Record &a, const Record &b) { return a.values_ == b.values_; }
    friend bool operator!=(const Record &a, const Record &b) { return !(a == b); }

private:
    std::array<QString, kRecordValueCount> values_;
};

} // namespace brennix
